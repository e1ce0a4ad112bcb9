// Feeds arbitrary bitmap headers and pixels to the picture plug-in host's conversion
// (bitmapFromDib), as a plug-in's GetPicture returns them. A plug-in allocates the
// BITMAPINFO its header describes and the rows its header describes; the conversion may
// read nothing beyond them (AddressSanitizer watches both blocks, each allocated to its
// exact size), must not crash or hang, and must read the bit masks right: a channel whose
// bits under its mask are all set reads 255, one with none of them set reads 0.
//
// Input: the 40-byte BitmapInfoHeader, then the bytes that fill what follows it in the
// BITMAPINFO (the rest of a longer header, the colour table or the masks), then the rows
// (repeated as needed).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "tovy/support_susie/PluginManager.h"

namespace {

using tovy::support_susie::BitmapInfoHeader;

void fail(const char* what) {
    std::fprintf(stderr, "plugin_bitmap_fuzz: %s\n", what);
    std::abort();
}

// Headers of 52 bytes and more (the V2 to V5 headers) hold the masks themselves at 40;
// after the 40-byte header, three masks follow it.
constexpr uint32_t kMasksInHeader = 52;

uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void checkChannel(uint32_t value, uint32_t mask, uint8_t channel) {
    if (mask == 0) return;
    if ((value & mask) == mask && channel != 255) fail("a full channel does not read 255");
    if ((value & mask) == 0 && channel != 0) fail("an empty channel does not read 0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BitmapInfoHeader h;
    if (size < sizeof h) return 0;
    std::memcpy(&h, data, sizeof h);

    // What the plug-in allocated for the header it describes. A header of an impossible
    // size or a picture too large to convert here is skipped.
    if (h.biSize > 1024) return 0;
    const uint32_t headerBytes = h.biSize < sizeof h ? uint32_t(sizeof h) : h.biSize;
    size_t tableBytes = 0;
    const uint16_t bpp = h.biBitCount;
    const bool masks =
        h.biCompression == tovy::support_susie::kBiBitfields && (bpp == 16 || bpp == 32);
    if (bpp >= 1 && bpp <= 8) {
        const uint32_t most = 1u << bpp;
        tableBytes = 4 * size_t(h.biClrUsed == 0 || h.biClrUsed > most ? most : h.biClrUsed);
    } else if (masks && h.biSize < kMasksInHeader) {
        tableBytes = 12;
    }
    const int64_t width = h.biWidth;
    const int64_t height = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    if (width > (1 << 16) || height > (1 << 16) || width * height > (1 << 20)) return 0;
    const size_t stride = width > 0 ? ((size_t(width) * bpp + 31) / 32) * 4 : 0;
    const size_t rowBytes = stride * size_t(height > 0 ? height : 0);
    if (rowBytes > (size_t(16) << 20)) return 0;

    const size_t infoBytes = headerBytes + tableBytes;
    auto info = std::make_unique<uint8_t[]>(infoBytes);
    std::memset(info.get(), 0, infoBytes);
    std::memcpy(info.get(), data, sizeof h);
    size_t at = sizeof h;
    const size_t tail = infoBytes - sizeof h;
    const size_t given = size - at < tail ? size - at : tail;
    std::memcpy(info.get() + sizeof h, data + at, given);
    at += given;
    // At least one byte, so that an empty picture still has a block of its own.
    auto bits = std::make_unique<uint8_t[]>(rowBytes > 0 ? rowBytes : 1);
    for (size_t i = 0; i < rowBytes; ++i) bits[i] = at < size ? data[at + i % (size - at)] : 0;

    const std::optional<quenrix::QXBitmap> bitmap =
        tovy::support_susie::bitmapFromDib(info.get(), bits.get());
    if (!bitmap) return 0;
    if (bitmap->width != width || bitmap->height != height) fail("a bitmap of another size");
    if (bpp != 16 && bpp != 32) return 0;

    // The first pixel of the top row.
    const uint8_t* row = bits.get() + size_t(h.biHeight > 0 ? height - 1 : 0) * stride;
    uint32_t value = 0;
    std::memcpy(&value, row, bpp / 8);
    const uint8_t* out = bitmap->row(0);
    if (!masks) {
        if (bpp == 16) {
            checkChannel(value, 0x7C00, out[2]);
            checkChannel(value, 0x03E0, out[1]);
            checkChannel(value, 0x001F, out[0]);
        }
        return 0;
    }
    const uint8_t* maskBytes = info.get() + (h.biSize < kMasksInHeader ? headerBytes : 40);
    checkChannel(value, u32(maskBytes), out[2]);
    checkChannel(value, u32(maskBytes + 4), out[1]);
    checkChannel(value, u32(maskBytes + 8), out[0]);
    return 0;
}
