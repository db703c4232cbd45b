// One zlib inflate stream, ended with its owner. PNG's image data and the
// encoder's check of its own deflate pieces both inflate through it.
#pragma once

#include <zlib.h>

namespace Gdiplus {

class ZlibInflater {
public:
    // windowBits as inflateInit2 takes them: 15 for a zlib stream, which
    // then has the full window whatever its header declares, -15 for raw
    // deflate data. Ready() tells whether zlib had the memory.
    explicit ZlibInflater(int windowBits = 15) { ready_ = inflateInit2(&stream_, windowBits) == Z_OK; }
    ZlibInflater(const ZlibInflater&) = delete;
    ZlibInflater& operator=(const ZlibInflater&) = delete;
    ~ZlibInflater() {
        if (ready_) inflateEnd(&stream_);
    }

    bool Ready() const { return ready_; }
    z_stream& Stream() { return stream_; }

private:
    z_stream stream_{};
    bool ready_ = false;
};

}  // namespace Gdiplus
