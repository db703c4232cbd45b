// The quantizer's result in the programs' destination, or the message box.
#include "programs/indexed_output.h"

#include "adapters/indexed_bitmap.h"
#include "platform/mfc/message_box.h"

using pigmo::adapters::IndexedWrite;
using pigmo::adapters::WriteIndexedBitmap;
using pigmo::imaging::BitmapHandle;
using pigmo::quantizer::QuantizedImage;

bool WriteIndexedImage(BitmapHandle& destination, const QuantizedImage& quantizedImage, unsigned threads) {
    // Only a failed lock brings up the box; other failures show in the return value alone.
    if (WriteIndexedBitmap(destination, quantizedImage, threads) == IndexedWrite::NotLocked) {
        AfxMessageBox("Cannot read image", MB_OK, 0);
        return false;
    }
    // Reading the status also resets it, so a caller that asks again afterwards won't see the
    // failure.
    return destination.GetLastStatus() == Gdiplus::Ok;
}
