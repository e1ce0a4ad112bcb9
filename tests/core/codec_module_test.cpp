// The codec module's loader: folders without a usable module are refused with a reason
// and nothing to call; the module the build made is found by the program's lookup.
#include <gtest/gtest.h>

#include <string>

#include "core/QXCodecModule.h"
#include "support/ModuleFolders.h"
#include "support/TempDir.h"

namespace quenrix {
namespace {

using test::TempDir;

TEST(CodecModule, FoldersWithoutAUsableModuleAreRefused) {
    for (const auto& c : test::unusableModuleFolders(kCodecModuleName)) {
        TempDir dir;
        c.make(dir);
        QXCodecEntries entries;
        std::string error;
        EXPECT_FALSE(LoadCodecModule(dir.path(), entries, error)) << c.name;
        EXPECT_EQ(entries.decodePicture, nullptr) << c.name;
        EXPECT_EQ(entries.readVideo, nullptr) << c.name;
        EXPECT_EQ(entries.scale, nullptr) << c.name;
        EXPECT_NE(error.find(kCodecModuleName), std::string::npos) << c.name << ": " << error;
    }
}

TEST(CodecModule, TheBuiltModuleIsFoundAndSurvivesBadInput) {
    ASSERT_NE(CodecModule(), nullptr) << "libcvcodecs.so was not found";
    QXBitmap image = QXBitmap::make(4, 4);
    const uint8_t junk[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0};
    EXPECT_FALSE(CodecDecodePicture(junk, sizeof junk, image));
    EXPECT_TRUE(image.empty());
    // Bitmaps whose layout does not hold what their sides say are refused, not read.
    QXBitmap forged = QXBitmap::make(8, 8);
    forged.height = 1 << 20;
    EXPECT_TRUE(CodecScale(forged, 4, 4, true).empty());
    int32_t histogram[64], pattern[225];
    EXPECT_FALSE(CodecImageFeatures(forged, histogram, pattern));
    EXPECT_TRUE(CodecScale(QXBitmap::make(8, 8), 30000, 30000, false).empty());
    QXCodecVideo video;
    EXPECT_FALSE(CodecReadVideo("/nonexistent/video.mp4", video));
}

}  // namespace
}  // namespace quenrix
