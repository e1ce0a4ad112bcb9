// Feeds arbitrary bytes to the fast PNG reader and aborts when a picture it answers with
// breaks the bitmap's promises (positive sides within the pixel limit, rows of the
// stride, every byte there).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/QXPngReader.h"
#include "tovy/support_susie/PictureFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<quenrix::QXBitmap> bitmap = quenrix::ReadPngFast(data, size);
    if (!bitmap) return 0;
    const bool sound = bitmap->width > 0 && bitmap->height > 0 &&
                       uint64_t(bitmap->width) * uint64_t(bitmap->height) <=
                           tovy::support_susie::kMaxPicturePixels &&
                       bitmap->stride == quenrix::QXBitmap::strideFor(bitmap->width) &&
                       bitmap->bits.size() == size_t(bitmap->stride) * size_t(bitmap->height);
    if (!sound) {
        std::fprintf(stderr, "png_reader_fuzz: a bitmap that breaks its promises\n");
        std::abort();
    }
    return 0;
}
