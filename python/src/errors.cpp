// pigmo.Error and its subclasses, from a library status.
#include "python/src/errors.h"

#include "pigmo.h"

namespace py = pybind11;

namespace pigmo_python {

namespace {

// Owned by the module, which lives until the interpreter ends; created
// once, when the module is first imported.
PyObject* baseError = nullptr;
PyObject* inputError = nullptr;
PyObject* saveError = nullptr;
PyObject* memoryError = nullptr;

PyObject* NewError(py::module_& module, const char* name, const char* doc, PyObject* bases) {
    // Python wants a dotted name here and takes the part before the last dot as the class's
    // module, so tracebacks show pigmo.Error and not pigmo._pigmo.Error.
    const std::string qualified = std::string("pigmo.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases, nullptr);
    if (type == nullptr) throw py::error_already_set();
    // The module keeps a reference of its own, so the one returned stays ours.
    module.add_object(name, py::reinterpret_borrow<py::object>(type));
    return type;
}

// Returns a borrowed reference. A status without a case of its own, such as a cancellation with no
// Python exception pending, gets the base class.
PyObject* ErrorFor(int status) {
    switch (status) {
    case PIGMO_EINVAL: return PyExc_ValueError;
    case PIGMO_ELIMIT:
    case PIGMO_EREAD: return inputError;
    case PIGMO_EWRITE: return saveError;
    case PIGMO_ENOMEM: return memoryError;
    default: return baseError;
    }
}

}  // namespace

// The base class must be made first, since the others take it as their base.
void AddErrors(py::module_& module) {
    baseError = NewError(module, "Error",
                         "A failure reported by libpigmo. str() gives the reason (after the file's path when a "
                         "file is concerned); .status is the library's status number, .reason its text and "
                         ".path the file concerned or None.",
                         PyExc_Exception);
    inputError = NewError(module, "InputError",
                          "The input was refused: a file that cannot be read or decoded, or an image over "
                          "the pixel or side limits.",
                          baseError);
    saveError = NewError(module, "SaveError",
                         "The output could not be written. An existing file at that path is left as it was.",
                         baseError);
    // With two bases, both `except pigmo.Error` and `except MemoryError` catch it. The tuple is a
    // named local so that it lives through the NewError call, which gets a bare pointer.
    py::tuple memoryBases = py::make_tuple(py::handle(baseError), py::handle(PyExc_MemoryError));
    memoryError = NewError(module, "OutOfMemoryError",
                           "Not enough memory for the image. Also a MemoryError.", memoryBases.ptr());
}

void RaiseStatus(int status, const std::string& reason, const py::object& path) {
    PyObject* type = ErrorFor(status);
    // A bad argument becomes a plain ValueError with the reason alone: no path in the message, and
    // no .status, .reason or .path.
    if (type == PyExc_ValueError) throw py::value_error(reason);
    // Python's own format turns the path into text, so a str or a PathLike object works as given:
    // "a.png" with "bad header" reads "a.png: bad header".
    py::str message = path.is_none() ? py::str(reason) : py::str("{}: {}").format(path, reason);
    // The instance is built by hand so that its attributes are in place before it is raised.
    py::object error = py::reinterpret_borrow<py::object>(type)(message);
    error.attr("status") = status;
    error.attr("reason") = reason;
    error.attr("path") = path;
    // error_already_set takes over the exception pending in the interpreter, so this has to come
    // before the throw.
    PyErr_SetObject(type, error.ptr());
    throw py::error_already_set();
}

void RaiseOutOfMemory(const std::string& reason) { RaiseStatus(PIGMO_ENOMEM, reason, py::none()); }

// The order of the arguments is their priority. The text is copied into the returned string, so it
// outlives the handle that held it.
std::string ReasonOf(int status, const char* first, const char* second, const char* third) {
    for (const char* reason : {first, second, third}) {
        if (reason != nullptr && *reason != '\0') return reason;
    }
    return pigmo_strerror(status);
}

}  // namespace pigmo_python
