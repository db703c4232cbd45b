// pigmo.Error and its subclasses, and the one way a library status becomes
// a Python exception.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

namespace pigmo_python {

// Creates the exception classes and adds them to the module.
void AddErrors(pybind11::module_& module);

// Raises the exception for a status that is not PIGMO_OK: ValueError for a
// bad argument, pigmo.InputError for input the library refuses,
// pigmo.SaveError, pigmo.OutOfMemoryError, or pigmo.Error. The message is
// "PATH: REASON" when a file is concerned, else the reason alone; the
// instance carries .status, .reason and .path (None without a file).
[[noreturn]] void RaiseStatus(int status, const std::string& reason, const pybind11::object& path);

// The reason for an allocation failure of this module's own.
[[noreturn]] void RaiseOutOfMemory(const std::string& reason);

// The first non-empty text among the handles' reasons, else the status's.
std::string ReasonOf(int status, const char* first, const char* second = nullptr, const char* third = nullptr);

}  // namespace pigmo_python
