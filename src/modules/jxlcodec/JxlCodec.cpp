// libjxlcodec.so: JPEG XL through libjxl, behind the entry points of
// core/QXPictureModule.h. libjxl turns the picture upright as its header says; the size
// comes from the basic information, before any pixel is decoded; the Exif block from the
// file's "Exif" box.
#include <jxl/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "modules/common/PictureModuleExports.h"

namespace {

using quenrix::QXPictureDecoded;
using namespace quenrix::modules;

struct DecoderDeleter {
    void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
using Decoder = std::unique_ptr<JxlDecoder, DecoderDeleter>;

// The upright size from the basic information: orientations 5 to 8 turn the picture by a
// quarter, which swaps its sides.
void uprightSize(const JxlBasicInfo& info, int64_t* width, int64_t* height) {
    const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
    *width = turned ? info.ysize : info.xsize;
    *height = turned ? info.xsize : info.ysize;
}

// Runs the decoder over the bytes. With `out` null it stops at the basic information.
bool decode(const uint8_t* data, size_t size, int64_t* width, int64_t* height,
            quenrix::QXBitmap* out) {
    if (!data || size == 0) return false;
    Decoder decoder(JxlDecoderCreate(nullptr));
    if (!decoder) return false;
    JxlDecoder* dec = decoder.get();
    int events = JXL_DEC_BASIC_INFO;
    if (out) events |= JXL_DEC_FULL_IMAGE;
    if (JxlDecoderSubscribeEvents(dec, events) != JXL_DEC_SUCCESS) return false;
    if (JxlDecoderSetInput(dec, data, size) != JXL_DEC_SUCCESS) return false;
    JxlDecoderCloseInput(dec);
    const JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::vector<uint8_t> pixels;
    JxlBasicInfo info = {};
    bool haveInfo = false;
    for (;;) {
        switch (JxlDecoderProcessInput(dec)) {
            case JXL_DEC_BASIC_INFO:
                if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS) return false;
                uprightSize(info, width, height);
                if (!sizeAllowed(*width, *height)) return false;
                haveInfo = true;
                if (!out) return true;
                break;
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                size_t bytes = 0;
                if (!haveInfo ||
                    JxlDecoderImageOutBufferSize(dec, &format, &bytes) != JXL_DEC_SUCCESS ||
                    bytes != size_t(*width) * size_t(*height) * 3) {
                    return false;
                }
                pixels.resize(bytes);
                if (JxlDecoderSetImageOutBuffer(dec, &format, pixels.data(), pixels.size()) !=
                    JXL_DEC_SUCCESS) {
                    return false;
                }
                break;
            }
            case JXL_DEC_FULL_IMAGE:
                // The first frame is the picture; an animation's later frames are not read.
                return !pixels.empty() &&
                       copyRows(pixels.data(), *width, *height, size_t(*width) * 3, 3, *out);
            default:
                // An error, or the input ended before the picture did.
                return false;
        }
    }
}

// The TIFF structure of the file's "Exif" box (its contents decompressed when the box is
// stored compressed); false when the file has none.
bool exifBox(const uint8_t* data, size_t size, std::vector<uint8_t>& tiff) {
    // An Exif block is far smaller; a larger one is refused rather than inflated.
    constexpr size_t kMaxExifBytes = size_t(16) << 20;
    if (!data || size == 0) return false;
    Decoder decoder(JxlDecoderCreate(nullptr));
    if (!decoder) return false;
    JxlDecoder* dec = decoder.get();
    if (JxlDecoderSubscribeEvents(dec, JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
        JxlDecoderSetDecompressBoxes(dec, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec, data, size) != JXL_DEC_SUCCESS) {
        return false;
    }
    JxlDecoderCloseInput(dec);
    std::vector<uint8_t> box;
    bool inExif = false;
    // The Exif box ends where the next box starts, or with the file.
    auto finish = [&] {
        box.resize(box.size() - JxlDecoderReleaseBoxBuffer(dec));
        return exifBlockTiff(box, tiff);
    };
    for (;;) {
        switch (JxlDecoderProcessInput(dec)) {
            case JXL_DEC_BOX: {
                if (inExif) return finish();
                JxlBoxType type;
                if (JxlDecoderGetBoxType(dec, type, JXL_TRUE) != JXL_DEC_SUCCESS) return false;
                if (std::memcmp(type, "Exif", 4) == 0) {
                    inExif = true;
                    box.resize(64 * 1024);
                    if (JxlDecoderSetBoxBuffer(dec, box.data(), box.size()) != JXL_DEC_SUCCESS) {
                        return false;
                    }
                }
                break;
            }
            case JXL_DEC_BOX_NEED_MORE_OUTPUT: {
                const size_t used = box.size() - JxlDecoderReleaseBoxBuffer(dec);
                if (box.size() >= kMaxExifBytes) return false;
                box.resize(box.size() * 2);
                if (JxlDecoderSetBoxBuffer(dec, box.data() + used, box.size() - used) !=
                    JXL_DEC_SUCCESS) {
                    return false;
                }
                break;
            }
            case JXL_DEC_SUCCESS:
                return inExif && finish();
            default:
                return false;
        }
    }
}

}  // namespace

QX_PICTURE_EXPORT int QXPictureReadSize(const uint8_t* data, size_t size, int32_t* width,
                                        int32_t* height) {
    return readSizeEntry(
        width, height, [&](int64_t& w, int64_t& h) { return decode(data, size, &w, &h, nullptr); });
}

QX_PICTURE_EXPORT int QXPictureDecode(const uint8_t* data, size_t size, int32_t,
                                      QXPictureDecoded* out) {
    return decodeEntry(out, [&](QXPictureDecoded& decoded) {
        int64_t w = 0, h = 0;
        return decode(data, size, &w, &h, &decoded.bitmap);
    });
}

QX_PICTURE_EXPORT int QXPictureReadExif(const uint8_t* data, size_t size,
                                        std::vector<uint8_t>* tiff) {
    return readExifEntry(tiff,
                         [&](std::vector<uint8_t>& block) { return exifBox(data, size, block); });
}
