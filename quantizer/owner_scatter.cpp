// A band's counted pixels sorted into their owners' buckets.
#include "quantizer/owner_scatter.h"

#include <cstring>

#include "quantizer/row_reader.h"

namespace pigmo::quantizer {

// Everything the loop reads comes in as a value: the words it stores may
// alias any object it would otherwise read again after every pixel. A
// loop of sixteen pixels at a time in AVX-512, each owner's packed and
// stored at once, was measured no faster: on 15 threads the pass waits on
// memory (Dragonfly: 3.0 ms either way).
void ScatterToOwners(const PixelRows& pixels, std::uint32_t first, std::uint32_t last, const std::uint8_t* keyOwner,
                     int alphaThreshold, PixelBuckets::Writer& buckets) {
    const ChannelOffsets at = OffsetsOf(pixels);
    const std::uint32_t width = pixels.width;
    RowReader reader(pixels);
    for (std::uint32_t y = first; y < last; ++y) {
        const std::uint8_t* row = reader.Row(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* pixel = row + 4 * std::size_t{x};
            std::uint32_t word;
            std::memcpy(&word, pixel, sizeof word);
            buckets.Add(keyOwner[OwnerKey(pixel, at)], word, static_cast<int>(pixel[3]) > alphaThreshold);
        }
    }
}

}  // namespace pigmo::quantizer
