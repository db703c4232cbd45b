#include "python/src/pixels.h"

#include <sched.h>

#include <algorithm>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "python/src/errors.h"
#include "pigmo.h"

namespace py = pybind11;

namespace pigmo_python {

namespace {

std::string ShapeText(const py::buffer_info& buffer) {
    std::string text = "(";
    for (std::size_t i = 0; i < buffer.shape.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(buffer.shape[i]);
    }
    return text + (buffer.shape.size() == 1 ? ",)" : ")");
}

// struct-module codes for one unsigned byte, with or without a byte order.
bool IsUnsignedByte(const py::buffer_info& buffer) {
    if (buffer.itemsize != 1) return false;
    const std::string& format = buffer.format;
    return format == "B" || format == "<B" || format == ">B" || format == "=B" || format == "@B";
}

// The library's own limits, applied before a copy is made so that a huge
// view (a broadcast one, for instance) is refused without allocating.
void CheckLimits(std::size_t width, std::size_t height) {
    if (width <= PIGMO_MAX_SIDE && height <= PIGMO_MAX_SIDE && width * height <= PIGMO_MAX_PIXELS) return;
    RaiseStatus(PIGMO_ELIMIT,
                "image of " + std::to_string(width) + " × " + std::to_string(height) +
                    " pixels is over the limit of 65535 × 65535 or 2^30 pixels",
                py::none());
}

// Rows the library reads in place: four adjacent bytes a pixel, pixels
// adjacent in a row, rows in order and apart by at least a row's length.
bool ReadableInPlace(const PixelView& view) {
    if (view.channels != 4 || view.strides[2] != 1) return false;
    if (view.width > 1 && view.strides[1] != 4) return false;
    if (view.height > 1 && view.strides[0] < static_cast<std::ptrdiff_t>(4 * view.width)) return false;
    return true;
}

void PackRow(const PixelView& view, std::size_t y, std::uint8_t* out) {
    const std::uint8_t* row = view.data + static_cast<std::ptrdiff_t>(y) * view.strides[0];
    const std::ptrdiff_t step = view.strides[1];
    const std::ptrdiff_t channel = view.strides[2];
    if (view.channels == 3 && step == 3 && channel == 1) {  // packed RGB, as Pillow and numpy hand it out
        for (std::size_t x = 0; x < view.width; ++x, out += 4, row += 3) {
            out[0] = row[0];
            out[1] = row[1];
            out[2] = row[2];
            out[3] = 255;
        }
        return;
    }
    for (std::size_t x = 0; x < view.width; ++x, out += 4) {
        const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * step;
        out[0] = p[0];
        out[1] = p[channel];
        out[2] = p[2 * channel];
        out[3] = view.channels == 4 ? p[3 * channel] : 255;
    }
}

// Every CPU the calling thread may run on, for a thread count of 0.
unsigned CpusFor(unsigned threads) {
    if (threads != 0) return threads;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
    const int count = CPU_COUNT(&allowed);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

// Packs the rows in bands, one a thread, the caller's thread taking the
// first: a photograph's copy is written, and its fresh pages taken, on all
// of them at once. A thread that cannot be started leaves its band to the
// caller.
void PackRows(const PixelView& view, std::uint8_t* copy, std::size_t stride, unsigned threads) {
    constexpr std::size_t kLeastPixelsPerBand = std::size_t{1} << 18;
    const std::size_t most = std::max<std::size_t>(1, view.width * view.height / kLeastPixelsPerBand);
    const std::size_t bands = std::min<std::size_t>({CpusFor(threads), most, view.height});
    auto pack = [&](std::size_t band) {
        for (std::size_t y = view.height * band / bands; y < view.height * (band + 1) / bands; ++y)
            PackRow(view, y, copy + y * stride);
    };
    std::vector<std::thread> workers;
    std::vector<std::size_t> left;
    for (std::size_t band = 1; band < bands; ++band) {
        try {
            workers.emplace_back(pack, band);
        } catch (const std::system_error&) {
            left.push_back(band);
        } catch (const std::bad_alloc&) {
            left.push_back(band);
        }
    }
    pack(0);
    for (std::size_t band : left) pack(band);
    for (std::thread& worker : workers) worker.join();
}

}  // namespace

PixelView ViewOf(const py::buffer_info& buffer) {
    if (!IsUnsignedByte(buffer)) {
        throw py::type_error("pixels must be unsigned bytes (numpy.uint8), not items of format '" + buffer.format +
                             "' and size " + std::to_string(buffer.itemsize));
    }
    if (buffer.ndim != 3 || (buffer.shape[2] != 3 && buffer.shape[2] != 4)) {
        throw py::value_error("pixels must be of shape (height, width, 4) for RGBA or (height, width, 3) for RGB, "
                              "not " + ShapeText(buffer));
    }
    if (buffer.shape[0] == 0 || buffer.shape[1] == 0) {
        throw py::value_error("pixels must hold at least one row and one column, not shape " + ShapeText(buffer));
    }
    PixelView view;
    view.data = static_cast<const std::uint8_t*>(buffer.ptr);
    view.height = static_cast<std::size_t>(buffer.shape[0]);
    view.width = static_cast<std::size_t>(buffer.shape[1]);
    view.channels = static_cast<std::size_t>(buffer.shape[2]);
    for (int i = 0; i < 3; ++i) view.strides[i] = buffer.strides[i];
    CheckLimits(view.width, view.height);
    return view;
}

bool RowsOf(const PixelView& view, Rows& rows, unsigned threads) {
    if (ReadableInPlace(view)) {
        rows.data = view.data;
        rows.stride = view.height > 1 ? static_cast<std::size_t>(view.strides[0]) : 4 * view.width;
        return true;
    }
    // Within the limits checked by ViewOf, so the size cannot overflow.
    const std::size_t stride = 4 * view.width;
    rows.copy.reset(new (std::nothrow) std::uint8_t[stride * view.height]);
    if (!rows.copy) return false;
    PackRows(view, rows.copy.get(), stride, threads);
    rows.data = rows.copy.get();
    rows.stride = stride;
    return true;
}

}  // namespace pigmo_python
