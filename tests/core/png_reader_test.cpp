// The fast PNG reader: the same pixels as stb_image for every colour type and bit depth
// (files written by OpenCV, and by ffmpeg where it is installed, whose encoder is told
// to use every row filter), and no answer for what it leaves to the general decoders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <stb/stb_image.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/PictureFixtures.h"
#include "core/QXPngReader.h"
#include "support/TempDir.h"

namespace quenrix {
namespace {

std::vector<uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// stb_image's answer, as a bitmap.
std::optional<QXBitmap> stbAnswer(const std::vector<uint8_t>& png) {
    int w = 0, h = 0, n = 0;
    stbi_uc* pixels = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 3);
    if (!pixels) return std::nullopt;
    QXBitmap out = QXBitmap::make(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const stbi_uc* px = pixels + (size_t(y) * size_t(w) + size_t(x)) * 3;
            uint8_t* dst = out.row(y) + size_t(x) * 3;
            dst[0] = px[2];
            dst[1] = px[1];
            dst[2] = px[0];
        }
    }
    stbi_image_free(pixels);
    return out;
}

TEST(PngReader, SamePixelsAsTheGeneralDecoderForEveryKind) {
    test::TempDir dir;
    const cv::Mat scene = test::drawScene(11, 203, 97);  // an odd width: rows of odd length
    cv::Mat grey, wide, alpha, greyWide;
    cv::cvtColor(scene, grey, cv::COLOR_BGR2GRAY);
    scene.convertTo(wide, CV_16UC3, 257.0, 3.0);  // low bytes that differ from the high ones
    cv::cvtColor(scene, alpha, cv::COLOR_BGR2BGRA);
    for (int y = 0; y < alpha.rows; ++y) {
        for (int x = 0; x < alpha.cols; ++x) alpha.at<cv::Vec4b>(y, x)[3] = uint8_t(x + y);
    }
    grey.convertTo(greyWide, CV_16UC1, 257.0, 1.0);
    cv::Mat alphaWide;
    alpha.convertTo(alphaWide, CV_16UC4, 257.0);
    std::vector<std::pair<std::string, cv::Mat>> pictures = {
        {"rgb8", scene},      {"grey8", grey},  {"rgb16", wide},
        {"grey16", greyWide}, {"rgba8", alpha}, {"rgba16", alphaWide}};
    std::vector<std::string> files;
    for (const auto& [name, picture] : pictures) {
        const std::string path = dir / (name + ".png");
        ASSERT_TRUE(cv::imwrite(path, picture)) << name;
        files.push_back(path);
    }
    // Palette, 1-bit grey, grey with alpha, with every row filter.
    if (std::system("command -v ffmpeg >/dev/null 2>&1") == 0) {
        ASSERT_TRUE(cv::imwrite(dir / "source.png", scene));
        for (const char* format : {"pal8", "monob", "ya8", "gray16be", "rgb48be"}) {
            const std::string path = dir / (std::string("ffmpeg-") + format + ".png");
            const std::string command = "ffmpeg -loglevel error -y -i " + (dir / "source.png") +
                                        " -pix_fmt " + format + " -pred mixed " + path;
            ASSERT_EQ(std::system(command.c_str()), 0) << format;
            files.push_back(path);
        }
    } else {
        std::cout << "palette and 1-bit files skipped: ffmpeg is not installed\n";
    }
    for (const std::string& path : files) {
        const std::vector<uint8_t> png = bytesOf(path);
        const std::optional<QXBitmap> ours = ReadPngFast(png.data(), png.size());
        const std::optional<QXBitmap> theirs = stbAnswer(png);
        ASSERT_TRUE(ours) << path;
        ASSERT_TRUE(theirs) << path;
        EXPECT_EQ(ours->width, 203) << path;
        EXPECT_EQ(ours->height, 97) << path;
        EXPECT_TRUE(ours->bits == theirs->bits) << path;
    }
}

TEST(PngReader, LeavesWhatItDoesNotReadToTheOthers) {
    test::TempDir dir;
    const std::string path = dir / "scene.png";
    ASSERT_TRUE(cv::imwrite(path, test::drawScene(12, 64, 48)));
    const std::vector<uint8_t> png = bytesOf(path);
    ASSERT_TRUE(ReadPngFast(png.data(), png.size()));
    EXPECT_TRUE(IsPng(png.data(), png.size()));

    auto changed = [&](auto change) {
        std::vector<uint8_t> copy = png;
        change(copy);
        return ReadPngFast(copy.data(), copy.size()).has_value();
    };
    // The IHDR body starts at byte 16: width, height, depth, colour type, compression,
    // filter method, interlace.
    EXPECT_FALSE(changed([](auto& b) { b[28] = 1; })) << "interlaced";
    EXPECT_FALSE(changed([](auto& b) { b[24] = 7; })) << "a bit depth PNG does not have";
    EXPECT_FALSE(changed([](auto& b) { b[25] = 5; })) << "an unknown colour type";
    EXPECT_FALSE(changed([](auto& b) { b[16] = b[17] = b[18] = b[19] = 0; })) << "no width";
    EXPECT_FALSE(changed([](auto& b) { b[16] = 0x7F; })) << "above the pixel limit";
    EXPECT_FALSE(changed([](auto& b) { b[12] = 'X'; })) << "no header first";
    EXPECT_FALSE(changed([](auto& b) { b.resize(b.size() / 2); })) << "cut in half";
    EXPECT_FALSE(changed([](auto& b) { b.resize(b.size() - 12); })) << "no end";
    EXPECT_FALSE(changed([](auto& b) { b[0] = 0; })) << "no signature";
    EXPECT_FALSE(ReadPngFast(nullptr, 0));

    // Junk after a valid start, and random bytes: no answer, no fault.
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> junk = png;
        const size_t from = 8 + rng() % (junk.size() - 8);
        for (size_t i = from; i < junk.size() && i < from + 1 + rng() % 16; ++i) {
            junk[i] = uint8_t(rng());
        }
        (void)ReadPngFast(junk.data(), junk.size());
    }
}

}  // namespace
}  // namespace quenrix
