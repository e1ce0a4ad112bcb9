// libcvcodecs.so: OpenCV's picture decoders, video reader and image processing behind the
// C entry points of core/QXCodecModule.h. Every exception stays in here.
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>

// OpenCV's inline headers mix enumeration types, which C++20 deprecates.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#pragma GCC diagnostic pop

#include "core/QXCodecModule.h"
#include "modules/cvcodecs/CvPictures.h"
#include "tovy/support_susie/PictureFile.h"

namespace {

// ---- OpenCV's allocations while it decodes ----------------------------------------
//
// OpenCV reads a picture's header and then allocates the whole matrix before it decodes
// a single row, trusting whatever size the header claims. Its own guard (one gigapixel
// by default, set by environment variables read when the library loads) lets a forged
// header take several gigabytes. So every matrix goes through this allocator, which, on
// a thread that is decoding a picture in QXCodecDecodePicture, refuses any matrix above
// the picture limit; the refusal surfaces as a cv::Exception inside the decoding call,
// which turns it into a failed decoding. On every other thread, and outside the decoding
// calls, it only passes the request on.

thread_local bool t_limitMatrices = false;

class LimitingMatAllocator final : public cv::MatAllocator {
public:
    explicit LimitingMatAllocator(cv::MatAllocator* next) : m_next(next) {}

    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        if (t_limitMatrices && !data) {
            uint64_t elements = 1;
            for (int i = 0; i < dims; ++i) {
                if (sizes[i] <= 0) break;
                if (__builtin_mul_overflow(elements, uint64_t(sizes[i]), &elements) ||
                    elements > tovy::support_susie::kMaxPicturePixels) {
                    CV_Error(cv::Error::StsNoMem, "picture above the size limit");
                }
            }
        }
        return m_next->allocate(dims, sizes, type, data, step, flags, usage);
    }
    bool allocate(cv::UMatData* data, cv::AccessFlag flags,
                  cv::UMatUsageFlags usage) const override {
        return m_next->allocate(data, flags, usage);
    }
    void deallocate(cv::UMatData* data) const override { m_next->deallocate(data); }

private:
    cv::MatAllocator* m_next;
};

// Installed while the module loads, before any of its entry points can be called: the
// allocator pointer is not guarded by OpenCV, and nothing else in the process uses
// OpenCV before the module. Matrices made by the standard allocator name it as theirs,
// so they are freed through it whichever allocator is the default.
struct AllocatorInstaller {
    AllocatorInstaller() {
        static LimitingMatAllocator limiting(cv::Mat::getStdAllocator());
        cv::Mat::setDefaultAllocator(&limiting);
    }
};
const AllocatorInstaller g_installAllocator;

class MatrixLimit {
public:
    MatrixLimit() { t_limitMatrices = true; }
    ~MatrixLimit() { t_limitMatrices = false; }
    MatrixLimit(const MatrixLimit&) = delete;
    MatrixLimit& operator=(const MatrixLimit&) = delete;
};

// OpenCV otherwise reports every file that is no video on standard error. Set through
// the call, not the environment: another thread may be reading the environment.
void quietOpenCv() {
    static std::once_flag once;
    std::call_once(once,
                   [] { cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR); });
}

// Within the picture limit, both sides positive (the module has no part of the program's
// own code, so the check is made here again).
bool sizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 &&
           uint64_t(width) * uint64_t(height) <= tovy::support_susie::kMaxPicturePixels;
}

// A bitmap from the program is checked before its layout is relied on.
bool wellFormed(const quenrix::QXBitmap* bitmap) {
    return bitmap && !bitmap->empty() && sizeAllowed(bitmap->width, bitmap->height) &&
           bitmap->stride == quenrix::QXBitmap::strideFor(bitmap->width) &&
           bitmap->bits.size() == size_t(bitmap->stride) * size_t(bitmap->height);
}

}  // namespace

#define QX_CODEC_EXPORT extern "C" __attribute__((visibility("default")))

QX_CODEC_EXPORT int QXCodecInterface() {
    return quenrix::kCodecInterface;
}

QX_CODEC_EXPORT int QXCodecDecodePicture(const uint8_t* data, size_t size, int reduction,
                                         quenrix::QXBitmap* picture) {
    if (!picture) return 0;
    *picture = quenrix::QXBitmap();
    if (!data || size == 0 || size > size_t(INT_MAX)) return 0;
    int flags = cv::IMREAD_COLOR;
    switch (reduction) {
        case 1:
            break;
        case 2:
            flags = cv::IMREAD_REDUCED_COLOR_2;
            break;
        case 4:
            flags = cv::IMREAD_REDUCED_COLOR_4;
            break;
        case 8:
            flags = cv::IMREAD_REDUCED_COLOR_8;
            break;
        default:
            return 0;
    }
    try {
        cv::Mat image;
        {
            MatrixLimit limit;
            image = cv::imdecode(cv::_InputArray(data, int(size)), flags);
        }
        if (image.empty() || image.type() != CV_8UC3 || !sizeAllowed(image.cols, image.rows)) {
            return 0;
        }
        *picture = quenrix::BitmapOfMat(image);
    } catch (...) {
        // The size limit on matrices, memory, or a decoder's own error.
        *picture = quenrix::QXBitmap();
        return 0;
    }
    return picture->empty() ? 0 : 1;
}

QX_CODEC_EXPORT int QXCodecReadVideo(const char* path, quenrix::QXCodecVideo* video) {
    if (!path || !video) return 0;
    *video = quenrix::QXCodecVideo();
    quietOpenCv();
    try {
        cv::VideoCapture capture;
        if (!capture.open(path, cv::CAP_FFMPEG) || !capture.isOpened()) return 0;
        const double fourcc = capture.get(cv::CAP_PROP_FOURCC);
        // A container that names no codec (the code cuts to 0) is no video to us.
        if (!std::isfinite(fourcc) || std::trunc(fourcc) == 0) return 0;
        cv::Mat frame;
        capture.read(frame);
        quenrix::QXCodecVideo read;
        read.fourcc = fourcc;
        read.framesPerSecond = capture.get(cv::CAP_PROP_FPS);
        read.frameCount = capture.get(cv::CAP_PROP_FRAME_COUNT);
        if (!frame.empty() && frame.data) {
            read.width = frame.cols;
            read.height = frame.rows;
        }
        *video = read;
    } catch (...) {
        *video = quenrix::QXCodecVideo();
        return 0;
    }
    return 1;
}

QX_CODEC_EXPORT int QXCodecScale(const quenrix::QXBitmap* source, int32_t width, int32_t height,
                                 int area, quenrix::QXBitmap* scaled) {
    if (!scaled) return 0;
    *scaled = quenrix::QXBitmap();
    if (!wellFormed(source) || width <= 0 || height <= 0 || !sizeAllowed(width, height)) {
        return 0;
    }
    try {
        cv::Mat out;
        cv::resize(quenrix::MatOfBitmap(*source), out, cv::Size(width, height), 0, 0,
                   area ? cv::INTER_AREA : cv::INTER_LINEAR);
        *scaled = quenrix::BitmapOfMat(out);
    } catch (...) {
        *scaled = quenrix::QXBitmap();
        return 0;
    }
    return scaled->empty() ? 0 : 1;
}

QX_CODEC_EXPORT int QXCodecImageFeatures(const quenrix::QXBitmap* image, int32_t* histogram,
                                         int32_t* pattern, int32_t* medianPattern) {
    if (!wellFormed(image) || !histogram || !pattern) return 0;
    try {
        quenrix::QXImageFeatures::Histogram h;
        quenrix::QXImageFeatures::Pattern p, m;
        if (!quenrix::computeImageFeatures(quenrix::MatOfBitmap(*image), h, p,
                                           medianPattern ? &m : nullptr)) {
            return 0;
        }
        std::copy(h.begin(), h.end(), histogram);
        std::copy(p.begin(), p.end(), pattern);
        if (medianPattern) std::copy(m.begin(), m.end(), medianPattern);
    } catch (...) {
        return 0;
    }
    return 1;
}

QX_CODEC_EXPORT int QXCodecStrictHistograms(const quenrix::QXBitmap* image, int32_t* colour,
                                            int32_t* hue) {
    if (!wellFormed(image) || !colour || !hue) return 0;
    try {
        auto c = std::make_unique<quenrix::QXImageFeatures::StrictHistograms>();
        auto h = std::make_unique<quenrix::QXImageFeatures::StrictHistograms>();
        if (!quenrix::computeStrictHistograms(quenrix::MatOfBitmap(*image), *c, *h)) return 0;
        std::copy(c->begin(), c->end(), colour);
        std::copy(h->begin(), h->end(), hue);
    } catch (...) {
        return 0;
    }
    return 1;
}
