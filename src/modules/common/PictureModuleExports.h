// What the picture modules (heifcodec, jxlcodec, rawcodec) share: the export macro, the
// interface version, the pixel limit, the copy of decoded rows into the program's bitmap
// and the bodies of the entry points. Header-only and included by the one source file of
// each module, so each stays one shared object with no link to the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/QXBitmap.h"
#include "core/QXPictureModule.h"
#include "tovy/support_susie/PictureFile.h"

#define QX_PICTURE_EXPORT extern "C" __attribute__((visibility("default")))

namespace quenrix::modules {

// Whether a picture of that size may be decoded (both sides positive, at most the
// program's pixel limit).
inline bool sizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX &&
           uint64_t(width) * uint64_t(height) <= tovy::support_susie::kMaxPicturePixels;
}

// Rows of 8-bit pixels (`channels` 1, 3 or 4, red first) as a bitmap; false when the
// size or the channel count is not usable.
inline bool copyRows(const uint8_t* pixels, int64_t width, int64_t height, size_t stride,
                     int channels, QXBitmap& out) {
    if (!pixels || !sizeAllowed(width, height) ||
        (channels != 1 && channels != 3 && channels != 4) ||
        stride < size_t(width) * size_t(channels)) {
        return false;
    }
    out = QXBitmap::make(int32_t(width), int32_t(height));
    for (int32_t y = 0; y < out.height; ++y) {
        const uint8_t* src = pixels + size_t(y) * stride;
        uint8_t* dst = out.row(y);
        for (int32_t x = 0; x < out.width; ++x, src += channels, dst += 3) {
            if (channels == 1) {
                dst[0] = dst[1] = dst[2] = src[0];
            } else {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
        }
    }
    return true;
}

// The TIFF structure of an Exif item or box as HEIF and JPEG XL files store it: four
// bytes giving the offset of the TIFF header from their end, then (usually) "Exif\0\0"
// and the header. Writers disagree on whether the offset counts those six bytes, so both
// places are tried.
inline bool exifBlockTiff(const std::vector<uint8_t>& item, std::vector<uint8_t>& tiff) {
    if (item.size() < 8) return false;
    const uint64_t skip =
        uint64_t(item[0]) << 24 | uint64_t(item[1]) << 16 | uint64_t(item[2]) << 8 | item[3];
    for (const uint64_t at : {4 + skip, 10 + skip, uint64_t(4), uint64_t(10)}) {
        if (at + 8 > item.size()) continue;
        const uint8_t* p = item.data() + at;
        if ((p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0) ||
            (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42)) {
            tiff.assign(item.begin() + std::ptrdiff_t(at), item.end());
            return true;
        }
    }
    return false;
}

// The bodies of the entry points. Each runs `body` and turns its answer, or an exception,
// into the C result; on failure the caller's output is left empty.

// body(int64_t& width, int64_t& height) -> bool.
template <class Body>
int readSizeEntry(int32_t* width, int32_t* height, Body&& body) noexcept {
    if (!width || !height) return 0;
    try {
        int64_t w = 0, h = 0;
        if (!body(w, h) || !sizeAllowed(w, h)) return 0;
        *width = int32_t(w);
        *height = int32_t(h);
        return 1;
    } catch (...) {
        return 0;
    }
}

// body(QXPictureDecoded& out) -> bool.
template <class Body>
int decodeEntry(QXPictureDecoded* out, Body&& body) noexcept {
    if (!out) return 0;
    try {
        *out = QXPictureDecoded();
        if (body(*out)) return 1;
        *out = QXPictureDecoded();
    } catch (...) {
        out->bitmap = QXBitmap();
        out->jpeg.clear();
    }
    return 0;
}

// body(std::vector<uint8_t>& tiff) -> bool.
template <class Body>
int readExifEntry(std::vector<uint8_t>* tiff, Body&& body) noexcept {
    if (!tiff) return 0;
    try {
        tiff->clear();
        if (body(*tiff) && !tiff->empty()) return 1;
    } catch (...) {
    }
    tiff->clear();
    return 0;
}

}  // namespace quenrix::modules

// Every module speaks the one interface version.
QX_PICTURE_EXPORT int QXPictureInterface() {
    return quenrix::kPictureInterface;
}
