// One picture module's entry points (HEIF, JPEG XL or camera RAW; the module's source is
// compiled into the target) on arbitrary bytes, and the Exif blocks it finds through the
// Exif reader; the format sniffing on the same bytes. The first byte picks the decoding: full size,
// or a small picture (the stored thumbnail or preview, a half-size development).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/QXExifReader.h"
#include "core/QXMetadata.h"
#include "core/QXPictureModule.h"

extern "C" int QXPictureReadSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
extern "C" int QXPictureDecode(const uint8_t* data, size_t size, int32_t minSide,
                               quenrix::QXPictureDecoded* out);
extern "C" int QXPictureReadExif(const uint8_t* data, size_t size, std::vector<uint8_t>* tiff);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quenrix;
    // Told by the first bytes: any answer, no read past them.
    (void)SniffPictureFormat(data, size);
    int32_t width = -1, height = -1;
    const bool sized = QXPictureReadSize(data, size, &width, &height) == 1;
    if (sized && (width <= 0 || height <= 0)) std::abort();

    QXPictureDecoded decoded;
    const int32_t minSide = size > 0 && (data[0] & 1) ? 64 : 0;
    if (QXPictureDecode(data, size, minSide, &decoded) == 1) {
        const QXBitmap& b = decoded.bitmap;
        if (decoded.jpeg.empty()) {
            // The layout the program relies on.
            if (b.width <= 0 || b.height <= 0 || b.stride != QXBitmap::strideFor(b.width) ||
                b.bits.size() != size_t(b.stride) * size_t(b.height)) {
                std::abort();
            }
        } else if (!b.empty() || decoded.orientation < 1 || decoded.orientation > 8) {
            std::abort();
        }
    } else if (!decoded.bitmap.empty() || !decoded.jpeg.empty()) {
        std::abort();
    }

    std::vector<uint8_t> tiff;
    if (QXPictureReadExif(data, size, &tiff) == 1) {
        if (tiff.size() < 2 ||
            !((tiff[0] == 'I' && tiff[1] == 'I') || (tiff[0] == 'M' && tiff[1] == 'M'))) {
            std::abort();
        }
        QXExifHolder holder;
        ReadExifTiff(tiff.data(), tiff.size(), holder);
    } else if (!tiff.empty()) {
        std::abort();
    }
    return 0;
}
