// OpenCV's work on pictures, done inside the codec module (libcvcodecs.so, see
// core/QXCodecModule.h) and nowhere in the program itself: matrices and bitmaps turned
// into each other, and the similar-image features made from a picture. The program
// reaches these through the module's entry points, so a run that reads no picture maps
// no OpenCV library.
//
// Free functions without state; any thread, for different pictures at once.
#pragma once

#include <optional>

// OpenCV's inline headers mix enumeration types, which C++20 deprecates.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#pragma GCC diagnostic pop

#include "core/QXBitmap.h"
#include "rule/QXSimilarImage.h"

namespace quenrix {

// A matrix as a bitmap, its width cut down to a multiple of 4 (resized, linear); none when
// nothing is left. Matrices of 1, 3 or 4 channels; depths other than 8 bits are brought
// to 8 bits (16-bit values divided by 256).
std::optional<QXBitmap> MatToBitmap(const cv::Mat& mat);

// An 8-bit three-channel matrix as a bitmap of its own size; empty for any other matrix.
QXBitmap BitmapOfMat(const cv::Mat& mat);

// A bitmap as an 8-bit three-channel image of its size (a copy; empty for an empty
// bitmap).
cv::Mat BitmapToAnalysisImage(const QXBitmap& bitmap);

// The bitmap's rows seen as an 8-bit three-channel matrix; nothing is copied, so the
// matrix lives no longer than the bitmap. Empty for an empty bitmap.
cv::Mat MatOfBitmap(const QXBitmap& bitmap);

// Histogram and pattern of a picture (8-bit, three channels, BGR), and the pattern at the
// median grey level when `medianPattern` is given; false for an empty image or another type.
bool computeImageFeatures(const cv::Mat& image, QXImageFeatures::Histogram& histogram,
                          QXImageFeatures::Pattern& pattern,
                          QXImageFeatures::Pattern* medianPattern = nullptr);
// The strict colour and hue histograms of a picture; false as above.
bool computeStrictHistograms(const cv::Mat& image, QXImageFeatures::StrictHistograms& colour,
                             QXImageFeatures::StrictHistograms& hue);

}  // namespace quenrix
