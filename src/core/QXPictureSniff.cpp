// SniffPictureFormat (core/QXPictureModule.h): the formats of the picture modules told by
// a file's first bytes. On its own, with no dependency, so the fuzz targets take it alone.
#include <algorithm>
#include <cstring>

#include "core/QXPictureModule.h"

namespace quenrix {

namespace {

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool startsWith(const uint8_t* head, size_t size, const char* prefix, size_t length) {
    return size >= length && std::memcmp(head, prefix, length) == 0;
}

// An ISO media file (HEIF, AVIF, CR3): the brands of its leading "ftyp" box.
QXPictureFormat sniffBrands(const uint8_t* head, size_t size) {
    if (size < 16 || std::memcmp(head + 4, "ftyp", 4) != 0) return QXPictureFormat::kNone;
    if (std::memcmp(head + 8, "crx ", 4) == 0) return QXPictureFormat::kRaw;
    static const char* const kHeifBrands[] = {"heic", "heix", "hevc", "hevx", "heim",
                                              "heis", "hevm", "hevs", "mif1", "msf1",
                                              "mif2", "avif", "avis", "avio"};
    const size_t boxEnd = std::min<size_t>(size, std::max<uint32_t>(be32(head), 16));
    for (size_t at = 8; at + 4 <= boxEnd; at += 4) {
        if (at == 12) continue;  // the minor version
        for (const char* brand : kHeifBrands) {
            if (std::memcmp(head + at, brand, 4) == 0) return QXPictureFormat::kHeif;
        }
    }
    return QXPictureFormat::kNone;
}

// A TIFF file that holds a camera's raw data: a DNG (its version tag), a CR2 (its marker
// after the header), or a first directory naming a maker and sub-images (NEF, ARW, PEF,
// ...). A plain TIFF is left to the other decoders.
bool tiffHoldsRaw(const uint8_t* head, size_t size) {
    const bool little = head[0] == 'I';
    auto get16 = [&](size_t at) {
        return little ? uint16_t(head[at] | head[at + 1] << 8)
                      : uint16_t(head[at] << 8 | head[at + 1]);
    };
    auto get32 = [&](size_t at) {
        return little ? uint32_t(head[at]) | uint32_t(head[at + 1]) << 8 |
                            uint32_t(head[at + 2]) << 16 | uint32_t(head[at + 3]) << 24
                      : be32(head + at);
    };
    if (size >= 10 && head[8] == 'C' && head[9] == 'R') return true;
    const uint32_t ifd = get32(4);
    if (ifd < 8 || ifd > size - 2) return false;
    const size_t count = get16(ifd);
    bool make = false, subImages = false;
    for (size_t i = 0; i < count && ifd + 2 + 12 * (i + 1) <= size; ++i) {
        const uint16_t tag = get16(ifd + 2 + 12 * i);
        if (tag == 0xC612) return true;  // DNGVersion
        make = make || tag == 0x010F;
        subImages = subImages || tag == 0x014A;
    }
    return make && subImages;
}

}  // namespace

QXPictureFormat SniffPictureFormat(const uint8_t* head, size_t size) {
    if (!head) return QXPictureFormat::kNone;
    if (startsWith(head, size, "\xFF\x0A", 2) ||
        startsWith(head, size, "\x00\x00\x00\x0CJXL \x0D\x0A\x87\x0A", 12)) {
        return QXPictureFormat::kJxl;
    }
    if (startsWith(head, size, "FUJIFILMCCD-RAW", 15) || startsWith(head, size, "IIRO", 4) ||
        startsWith(head, size, "IIRS", 4) || startsWith(head, size, "MMOR", 4) ||
        startsWith(head, size, "IIU\0", 4)) {
        return QXPictureFormat::kRaw;
    }
    if (startsWith(head, size, "II*\0", 4) || startsWith(head, size, "MM\0*", 4)) {
        return size >= 8 && tiffHoldsRaw(head, size) ? QXPictureFormat::kRaw
                                                     : QXPictureFormat::kNone;
    }
    return sniffBrands(head, size);
}

}  // namespace quenrix
