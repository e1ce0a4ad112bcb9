/*
 * Decodes a non-interlaced PNG held in memory into a bitmap of three bytes a pixel, blue first.
 * ReadPngFast walks the chunks, keeping the header, the palette and the joined IDAT bodies. It
 * inflates them with one libdeflate zlib call into a buffer of exactly height × (rowBytes + 1)
 * bytes, undoes each row's filter in place through unfilter, and converts the samples row by row,
 * through smallSample for depths below 8. Any check that fails gives no picture instead of an
 * error.
 */
#include "core/QXPngReader.h"

#include <libdeflate.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tovy/support_susie/PictureFile.h"

namespace quenrix {

namespace {

// The eight bytes IsPng compares; the first chunk starts right after them, at offset 8.
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The IHDR fields the reader uses; channels is not read from the file but set by validHeader from
// the colour type.
struct Header {
    uint32_t width = 0;
    uint32_t height = 0;
    int depth = 0;
    int colourType = 0;
    int channels = 0;  // samples a pixel
};

// Colour types and the bit depths each allows, with their samples a pixel.
bool validHeader(Header& h) {
    auto depthIn = [&](std::initializer_list<int> allowed) {
        for (int d : allowed) {
            if (h.depth == d) return true;
        }
        return false;
    };
    // channels is set before the depth is checked, so it is filled in even when false is returned;
    // colour types 1, 5 and above 6 are refused.
    switch (h.colourType) {
        case 0:  // grey
            h.channels = 1;
            return depthIn({1, 2, 4, 8, 16});
        case 2:  // red, green, blue
            h.channels = 3;
            return depthIn({8, 16});
        case 3:  // palette index
            h.channels = 1;
            return depthIn({1, 2, 4, 8});
        case 4:  // grey, alpha
            h.channels = 2;
            return depthIn({8, 16});
        case 6:  // red, green, blue, alpha
            h.channels = 4;
            return depthIn({8, 16});
        default:
            return false;
    }
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Each thread gets its own decompressor, made on its first call and freed by the deleter when the
// thread ends, so parallel reads never share one.
libdeflate_decompressor* decompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(
        libdeflate_alloc_decompressor());
    return d.get();
}

// Picks whichever of left, up and upper-left is nearest to left + up − upper-left, with ties going
// to left, then up. Example: a 10, b 20, c 15 gives p 15 and distances 5, 5 and 0, so c wins.
uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return pb <= pc ? uint8_t(b) : uint8_t(c);
}

// Undoes the filters of `rows` rows of `rowBytes` bytes, each after its filter byte;
// false for an unknown filter.
bool unfilter(uint8_t* data, size_t rows, size_t rowBytes, size_t step) {
    // A zero row stands in for the row above the first, so filters 2 to 4 see up bytes of zero on
    // row 0; after that, prev points at the row just unfiltered.
    std::vector<uint8_t> zeros(rowBytes, 0);
    const uint8_t* prev = zeros.data();
    for (size_t y = 0; y < rows; ++y) {
        uint8_t* line = data + y * (rowBytes + 1);
        const uint8_t filter = line[0];
        uint8_t* cur = line + 1;
        switch (filter) {
            case 0:
                break;
            case 1:
                for (size_t i = step; i < rowBytes; ++i) cur[i] = uint8_t(cur[i] + cur[i - step]);
                break;
            case 2:
                for (size_t i = 0; i < rowBytes; ++i) cur[i] = uint8_t(cur[i] + prev[i]);
                break;
            case 3:
                // In the first step bytes the left neighbour counts as zero, so the average comes
                // down to half of up.
                for (size_t i = 0; i < step && i < rowBytes; ++i) {
                    cur[i] = uint8_t(cur[i] + (prev[i] >> 1));
                }
                for (size_t i = step; i < rowBytes; ++i) {
                    cur[i] = uint8_t(cur[i] + ((int(cur[i - step]) + int(prev[i])) >> 1));
                }
                break;
            case 4:
                for (size_t i = 0; i < step && i < rowBytes; ++i) {
                    cur[i] = uint8_t(cur[i] + prev[i]);  // Paeth of (0, up, 0) is up
                }
                for (size_t i = step; i < rowBytes; ++i) {
                    // step is the byte size of one pixel (1 below 8 bits), so left and upper-left
                    // are the same byte of the previous pixel.
                    cur[i] = uint8_t(cur[i] + paeth(cur[i - step], prev[i], prev[i - step]));
                }
                break;
            default:
                return false;
        }
        prev = cur;
    }
    return true;
}

// Sample `x` of a row of samples of `depth` bits (below 8), spread over 0..255 for grey.
uint8_t smallSample(const uint8_t* row, uint32_t x, int depth, bool spread) {
    // Samples are packed from the high bits down. Example: depth 2 and x 5 give bit 10, byte 1,
    // shift 4 and mask 3; a value of 2, spread, becomes 2 × 255 / 3 = 170.
    const uint32_t bit = x * uint32_t(depth);
    const int shift = 8 - depth - int(bit % 8);
    const int mask = (1 << depth) - 1;
    const int v = (row[bit / 8] >> shift) & mask;
    return spread ? uint8_t(v * 255 / mask) : uint8_t(v);
}

}  // namespace

bool IsPng(const uint8_t* data, size_t size) {
    return data && size >= sizeof kSignature && std::memcmp(data, kSignature, 8) == 0;
}

std::optional<QXBitmap> ReadPngFast(const uint8_t* data, size_t size) {
    if (!IsPng(data, size)) return std::nullopt;
    Header h;
    bool haveHeader = false, ended = false;
    std::array<uint8_t, 256 * 3> palette{};
    size_t paletteEntries = 0;
    std::vector<uint8_t> compressed;
    size_t at = 8;
    while (!ended) {
        // Each chunk is 12 bytes longer than its body: a length, a type and a four-byte trailer
        // after the body.
        if (size - at < 12) return std::nullopt;
        const uint32_t length = bigEndian32(data + at);
        const uint8_t* type = data + at + 4;
        // The length is compared with the room that is left, so a huge length cannot make at +
        // length + 12 wrap around.
        if (length > size - at - 12) return std::nullopt;
        const uint8_t* body = data + at + 8;
        if (!haveHeader) {
            // The header comes first, and only once.
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) return std::nullopt;
            h.width = bigEndian32(body);
            h.height = bigEndian32(body + 4);
            h.depth = body[8];
            h.colourType = body[9];
            // Compression 0, filter method 0, no interlace: anything else goes elsewhere.
            if (body[10] != 0 || body[11] != 0 || body[12] != 0 || !validHeader(h)) {
                return std::nullopt;
            }
            // Both sides must fit int32_t for QXBitmap::make and out.row, and their product must
            // stay within the pixel limit, which also bounds the raw buffer.
            if (h.width == 0 || h.height == 0 || h.width > INT32_MAX || h.height > INT32_MAX ||
                uint64_t(h.width) * h.height > tovy::support_susie::kMaxPicturePixels) {
                return std::nullopt;
            }
            haveHeader = true;
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            // At most 256 three-byte entries are allowed; a later PLTE replaces an earlier one,
            // and chunk types not named here are skipped.
            if (length % 3 != 0 || length > palette.size()) return std::nullopt;
            std::memcpy(palette.data(), body, length);
            paletteEntries = length / 3;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            compressed.insert(compressed.end(), body, body + length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
        } else if (std::memcmp(type, "CgBI", 4) == 0) {
            return std::nullopt;  // Apple's variant: raw deflate, channels swapped
        }
        at += size_t(length) + 12;
    }
    // A palette picture needs a PLTE chunk, and every picture needs at least one byte of IDAT
    // data.
    if (compressed.empty() || (h.colourType == 3 && paletteEntries == 0)) return std::nullopt;

    const size_t bitsPerPixel = size_t(h.channels) * size_t(h.depth);
    // Example: width 10, grey at depth 2 gives 2 bits a pixel, rowBytes (20 + 7) / 8 = 3 and step
    // 1; RGBA at depth 16 gives 64 bits and step 8.
    const size_t rowBytes = (size_t(h.width) * bitsPerPixel + 7) / 8;
    const size_t step = bitsPerPixel >= 8 ? bitsPerPixel / 8 : 1;
    std::vector<uint8_t> raw;
    try {
        // The extra byte on each row holds its filter type; a failed allocation gives no picture.
        raw.resize(size_t(h.height) * (rowBytes + 1));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    size_t produced = 0;
    // The inflated data must fill the buffer exactly. A shorter stream fails on produced, and a
    // longer one finds no room in an output buffer of exact size.
    if (libdeflate_zlib_decompress(decompressor(), compressed.data(), compressed.size(), raw.data(),
                                   raw.size(), &produced) != LIBDEFLATE_SUCCESS ||
        produced != raw.size()) {
        return std::nullopt;
    }
    // The compressed copy is freed before the output bitmap is made.
    compressed = std::vector<uint8_t>();
    if (!unfilter(raw.data(), h.height, rowBytes, step)) return std::nullopt;

    QXBitmap out = QXBitmap::make(int32_t(h.width), int32_t(h.height));
    const size_t sampleBytes = h.depth == 16 ? 2 : 1;
    const size_t pixelBytes = size_t(h.channels) * sampleBytes;
    for (uint32_t y = 0; y < h.height; ++y) {
        const uint8_t* row = raw.data() + size_t(y) * (rowBytes + 1) + 1;
        uint8_t* dst = out.row(int32_t(y));
        if (h.depth < 8) {
            for (uint32_t x = 0; x < h.width; ++x, dst += 3) {
                if (h.colourType == 3) {
                    const size_t index = smallSample(row, x, h.depth, false);
                    // An index past the palette's end leaves these three bytes as QXBitmap::make
                    // left them.
                    if (index < paletteEntries) {
                        // PLTE entries are stored red, green, blue, and are written out in
                        // reverse.
                        dst[0] = palette[index * 3 + 2];
                        dst[1] = palette[index * 3 + 1];
                        dst[2] = palette[index * 3];
                    }
                } else {
                    dst[0] = dst[1] = dst[2] = smallSample(row, x, h.depth, true);
                }
            }
            continue;
        }
        // 8 or 16 bits: the first (high) byte of each sample.
        for (uint32_t x = 0; x < h.width; ++x, row += pixelBytes, dst += 3) {
            switch (h.colourType) {
                case 0:
                case 4:
                    dst[0] = dst[1] = dst[2] = row[0];
                    break;
                case 3:
                    if (row[0] < paletteEntries) {
                        dst[0] = palette[size_t(row[0]) * 3 + 2];
                        dst[1] = palette[size_t(row[0]) * 3 + 1];
                        dst[2] = palette[size_t(row[0]) * 3];
                    }
                    break;
                // Colour types 2 and 6: red is at 0, green at sampleBytes and blue at twice that,
                // so with 16 bits blue is byte 4; pixelBytes steps over any alpha.
                default:
                    dst[0] = row[2 * sampleBytes];
                    dst[1] = row[sampleBytes];
                    dst[2] = row[0];
                    break;
            }
        }
    }
    return out;
}

}  // namespace quenrix
