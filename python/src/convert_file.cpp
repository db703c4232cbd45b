// pigmo.convert_file.
#include "python/src/convert_file.h"

#include <string>

#include "python/src/errors.h"
#include "python/src/interrupt.h"
#include "python/src/handles.h"
#include "python/src/settings.h"

namespace py = pybind11;

namespace pigmo_python {

namespace {

// str, bytes or os.PathLike, as the file system's bytes.
std::string FileSystemPath(const py::object& path) {
    const py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
    std::string bytes = encoded;
    // The library takes the path as a C string, which would end at the null byte and name a
    // different, shorter path.
    if (bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte in path");
    return bytes;
}

}  // namespace

void ConvertFile(const py::object& source, const py::object& output, const py::object& alphaThreshold,
                 const py::object& threads, const py::object& refine, const py::object& maxColors,
                 const py::object& dither) {
    const Settings settings = MakeSettings(alphaThreshold, threads, {refine, maxColors, dither});
    // The watch may give the settings its own address for the progress callback, so it has to stay
    // alive until the library call returns.
    const InterruptWatch interrupts(settings.get());
    // Both paths are copied into C++ strings while the GIL is held, so the call below needs no
    // Python object.
    const std::string sourcePath = FileSystemPath(source);
    const std::string outputPath = FileSystemPath(output);
    const Result result(pigmo_result_new());
    if (!result) RaiseOutOfMemory("not enough memory for the result");

    int status;
    {
        // The inner block takes the GIL back as it ends, before the Python objects and exceptions
        // below are used.
        py::gil_scoped_release release;
        status = pigmo_convert_file(result.get(), settings.get(), sourcePath.c_str(), outputPath.c_str());
    }
    if (status == PIGMO_OK) return;
    // This comes before RaiseStatus, which would otherwise raise pigmo.Error for the canceled
    // status in place of the pending KeyboardInterrupt.
    InterruptWatch::RaiseIfInterrupted(status);
    // A save failure is about the output; everything else, about the input.
    const py::object& concerned = status == PIGMO_EWRITE ? output : source;
    // The result's own reason is preferred to the settings' one, and the status's general text
    // serves when both are empty.
    RaiseStatus(status, ReasonOf(status, pigmo_result_reason(result.get()), pigmo_settings_reason(settings.get())),
                concerned);
}

}  // namespace pigmo_python
