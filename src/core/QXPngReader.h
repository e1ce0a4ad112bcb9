// A PNG reader for the pictures most PNG files are, faster than the general decoders: the
// compressed rows are inflated by libdeflate in one call into a buffer of their exact size
// and unfiltered in place.
//
// It reads pictures that are not interlaced, of every colour type and bit depth, and gives
// the pixels the general decoder (stb_image asked for three channels) gives: alpha is
// dropped, 16-bit samples keep their high byte, grey levels of 1, 2 or 4 bits are spread
// over 0..255, grey and palette colours go to blue, green and red alike. Anything else
// (interlaced, an Apple CgBI file, a damaged or truncated file, a picture above the pixel
// limit) gets no answer, and the caller hands the file to the general decoder, which then
// decides. Any bytes are safe to give it.
//
// No state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/QXBitmap.h"

namespace quenrix {

// Whether the bytes start with the PNG signature.
bool IsPng(const uint8_t* data, size_t size);

// The picture, or none as described above.
std::optional<QXBitmap> ReadPngFast(const uint8_t* data, size_t size);

}  // namespace quenrix
