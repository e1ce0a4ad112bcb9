/*
 * Turns OpenCV matrices and program bitmaps into each other and computes the similar-image
 * features from a picture. MatOfBitmap only wraps a bitmap's rows, so its matrix must not outlive
 * the bitmap; BitmapOfMat and MatToBitmap copy into a new bitmap. computeImageFeatures shrinks the
 * picture to 120 × 120 for a colour histogram and one or two binary cell patterns.
 * computeStrictHistograms shrinks it to 128 × 128 and keeps a colour and a hue histogram per
 * 16-pixel block. No state is shared between calls.
 */
#include "modules/cvcodecs/CvPictures.h"

#include <array>
#include <cstring>
#include <new>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/imgproc.hpp>
#pragma GCC diagnostic pop

namespace quenrix {

namespace {

// 120 is 15 cells of 8 pixels; cellsOf reads exactly kPatternSide cells of kCellSide pixels each
// way, so these sides must stay in step or it reads past the matrix.
constexpr int kFeatureSide = 120;
constexpr int kCellSide = 8;
// 128 splits into 8 × 8 blocks of 16 pixels, each owning its own run of kHistogramBins counters.
constexpr int kStrictSide = 128;
constexpr int kBlockSide = 16;

int colourBin(const cv::Vec3b& px) {
    // The top two bits of each channel give 64 bins: B 200, G 70, R 10 gives 3·16 + 1·4 + 0 = 52.
    return (px[0] / 64) * 16 + (px[1] / 64) * 4 + px[2] / 64;
}

bool usableImage(const cv::Mat& image) {
    return !image.empty() && image.type() == CV_8UC3 && image.cols > 0 && image.rows > 0;
}

cv::Mat resized(const cv::Mat& image, int side) {
    // A picture already at the side is returned sharing its data, not copied.
    if (image.cols == side && image.rows == side) return image;
    cv::Mat out;
    cv::resize(image, out, cv::Size(side, side), 0, 0, cv::INTER_LINEAR);
    return out;
}

// The 15 × 15 cells of a binarised 120 × 120 picture: 1 where at least half the pixels
// are set.
void cellsOf(const cv::Mat& binary, QXImageFeatures::Pattern& pattern) {
    const int cells = int(QXImageFeatures::kPatternSide);
    for (int cy = 0; cy < cells; ++cy) {
        for (int cx = 0; cx < cells; ++cx) {
            int set = 0;
            for (int y = 0; y < kCellSide; ++y) {
                const uint8_t* row = binary.ptr<uint8_t>(cy * kCellSide + y) + cx * kCellSide;
                for (int x = 0; x < kCellSide; ++x) set += row[x] != 0;
            }
            // At least 32 of the 64 pixels must be set.
            pattern[size_t(cy * cells + cx)] = set >= kCellSide * kCellSide / 2 ? 1 : 0;
        }
    }
}

// The lowest grey level that at least half the pixels of an 8-bit picture do not exceed.
int medianLevel(const cv::Mat& grey) {
    std::array<int, 256> counts{};
    for (int y = 0; y < grey.rows; ++y) {
        const uint8_t* row = grey.ptr<uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x) ++counts[row[x]];
    }
    // Half rounded up: 120 × 120 gives 7200, and 5 pixels give 3.
    const int half = (grey.rows * grey.cols + 1) / 2;
    int seen = 0;
    for (int level = 0; level < 256; ++level) {
        seen += counts[size_t(level)];
        if (seen >= half) return level;
    }
    return 255;
}

}  // namespace

// ---- matrices and bitmaps

std::optional<QXBitmap> MatToBitmap(const cv::Mat& mat) {
    if (mat.empty() || mat.dims != 2) return std::nullopt;
    try {
        // Eight-bit matrices are used as they are; 16-bit values are scaled so 65535 saturates to
        // 255.
        cv::Mat bytes = mat;
        if (mat.depth() == CV_16U) {
            mat.convertTo(bytes, CV_8U, 1.0 / 256);
        } else if (mat.depth() != CV_8U) {
            mat.convertTo(bytes, CV_8U);
        }
        cv::Mat bgr;
        switch (bytes.channels()) {
            case 1:
                cv::cvtColor(bytes, bgr, cv::COLOR_GRAY2BGR);
                break;
            case 3:
                bgr = bytes;
                break;
            case 4:
                cv::cvtColor(bytes, bgr, cv::COLOR_BGRA2BGR);
                break;
            default:
                return std::nullopt;
        }
        // Rows of three-byte pixels end on a 4-byte boundary without fill bytes.
        const int width = bgr.cols / 4 * 4;
        // A matrix narrower than 4 columns leaves width 0 and gives no bitmap; 1023 columns become
        // 1020.
        if (width <= 0 || bgr.rows <= 0) return std::nullopt;
        cv::Mat sized = bgr;
        if (width != bgr.cols) {
            cv::resize(bgr, sized, cv::Size(width, bgr.rows), 0, 0, cv::INTER_LINEAR);
        }
        return BitmapOfMat(sized);
    } catch (const cv::Exception&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

QXBitmap BitmapOfMat(const cv::Mat& mat) {
    if (mat.empty() || mat.dims != 2 || mat.type() != CV_8UC3) return {};
    QXBitmap out = QXBitmap::make(mat.cols, mat.rows);
    for (int32_t y = 0; y < out.height; ++y) {
        // Copied row by row, since the matrix's step and the bitmap's stride may differ.
        std::memcpy(out.row(y), mat.ptr<uint8_t>(y), size_t(out.width) * 3);
    }
    return out;
}

cv::Mat BitmapToAnalysisImage(const QXBitmap& bitmap) {
    return MatOfBitmap(bitmap).clone();
}

cv::Mat MatOfBitmap(const QXBitmap& bitmap) {
    if (bitmap.empty()) return cv::Mat();
    // The const_cast lets a write through the matrix change the bitmap's bytes.
    return cv::Mat(bitmap.height, bitmap.width, CV_8UC3, const_cast<uint8_t*>(bitmap.bits.data()),
                   size_t(bitmap.stride));
}

// ---- the similar-image features

bool computeImageFeatures(const cv::Mat& image, QXImageFeatures::Histogram& histogram,
                          QXImageFeatures::Pattern& pattern,
                          QXImageFeatures::Pattern* medianPattern) {
    if (!usableImage(image)) return false;
    const cv::Mat small = resized(image, kFeatureSide);
    histogram.fill(0);
    for (int y = 0; y < small.rows; ++y) {
        const cv::Vec3b* row = small.ptr<cv::Vec3b>(y);
        for (int x = 0; x < small.cols; ++x) ++histogram[size_t(colourBin(row[x]))];
    }
    cv::Mat grey, smooth, binary;
    cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
    // Blurring first keeps single noisy pixels from flipping cells.
    cv::GaussianBlur(grey, smooth, cv::Size(5, 5), 0);
    // With THRESH_OTSU the given 0 is ignored and the level is chosen from the histogram.
    cv::threshold(smooth, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    cellsOf(binary, pattern);
    if (medianPattern) {
        // THRESH_BINARY sets only pixels strictly above the median level.
        cv::threshold(smooth, binary, medianLevel(smooth), 255, cv::THRESH_BINARY);
        cellsOf(binary, *medianPattern);
    }
    return true;
}

bool computeStrictHistograms(const cv::Mat& image, QXImageFeatures::StrictHistograms& colour,
                             QXImageFeatures::StrictHistograms& hue) {
    if (!usableImage(image)) return false;
    cv::Mat small, smooth;
    cv::resize(image, small, cv::Size(kStrictSide, kStrictSide), 0, 0, cv::INTER_LINEAR);
    cv::GaussianBlur(small, smooth, cv::Size(5, 5), 0);
    colour.fill(0);
    hue.fill(0);
    const int blocks = kStrictSide / kBlockSide;
    for (int y = 0; y < kStrictSide; ++y) {
        const cv::Vec3b* row = smooth.ptr<cv::Vec3b>(y);
        for (int x = 0; x < kStrictSide; ++x) {
            // Pixel (x 100, y 40) falls in block 2·8 + 6 = 22, whose bins start at 22 ·
            // kHistogramBins.
            const size_t block = size_t((y / kBlockSide) * blocks + x / kBlockSide);
            const size_t base = block * QXImageFeatures::kHistogramBins;
            const cv::Vec3b& px = row[x];
            ++colour[base + size_t(colourBin(px))];
            // The BGR pixel is passed to hueDegrees as red, green, blue; every 6 degrees make one
            // bin.
            ++hue[base + size_t(hueDegrees(px[2], px[1], px[0]) / 6)];
        }
    }
    return true;
}

}  // namespace quenrix
