// The codec module, libcvcodecs.so (src/modules/cvcodecs): OpenCV's picture decoders, its
// video reader and its image processing (scaling, the similar-image features). OpenCV and
// what it pulls in (its decoders alone bring a few hundred shared libraries: GDAL, HEIF,
// FFmpeg, GStreamer, ...; its core brings LAPACK) are not linked by the program: the
// module is loaded the first time a picture or a video needs it, and stays loaded to the
// end of the process (OpenCV keeps threads and state of its own). A run that reads no
// picture maps no OpenCV library.
//
// The module exports these C functions, named below; pictures cross the boundary as
// bitmaps (core/QXBitmap.h), 8-bit blue, green, red rows:
//
//   int QXCodecInterface();
//       kCodecInterface; a module answering anything else is not used.
//   int QXCodecDecodePicture(const uint8_t* data, size_t size, int reduction,
//                            QXBitmap* picture);
//       decodes a picture held in memory (cv::IMREAD_COLOR, turned upright by its Exif
//       orientation) into a bitmap of its own size; `reduction` 2, 4 or 8 asks for a
//       JPEG's picture at that fraction of its sides (cv::IMREAD_REDUCED_COLOR_*, decoded
//       at that scale, much cheaper), 1 for the full picture. No matrix above the picture
//       limit (tovy/support_susie/PictureFile.h) is allocated while it decodes. 1 when a
//       picture came out, else 0 with `picture` empty.
//   int QXCodecReadVideo(const char* path, QXCodecVideo* video);
//       opens the file with OpenCV's FFmpeg back end and fills `video`; 1 when it opened
//       as a video whose container names a codec (a four-character code), else 0.
//   int QXCodecScale(const QXBitmap* source, int32_t width, int32_t height, int area,
//                    QXBitmap* scaled);
//       the bitmap resized to width × height, by pixel area (cv::INTER_AREA) when `area`
//       is not 0, else linearly; 1 on success, else 0 with `scaled` empty.
//   int QXCodecImageFeatures(const QXBitmap* image, int32_t* histogram, int32_t* pattern,
//                            int32_t* medianPattern);
//       the similar-image histogram (64 values) and pattern (225) of a picture, and its
//       pattern at the median grey level (225) when `medianPattern` is not null
//       (rule/QXSimilarImage.h); 1 on success.
//   int QXCodecStrictHistograms(const QXBitmap* image, int32_t* colour, int32_t* hue);
//       its strict colour and hue histograms (4,096 values each); 1 on success.
//
// Nothing throws across the boundary; a bitmap is freed by the side that holds it (both
// sides use the one C++ library). The host functions below are thread-safe: the module is
// looked for once, under std::call_once; its entry points may be called from any thread
// at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/QXBitmap.h"

namespace quenrix {

inline constexpr int kCodecInterface = 3;
inline constexpr const char* kCodecModuleName = "libcvcodecs.so";
inline constexpr const char* kCodecInterfaceName = "QXCodecInterface";
inline constexpr const char* kCodecDecodePictureName = "QXCodecDecodePicture";
inline constexpr const char* kCodecReadVideoName = "QXCodecReadVideo";
inline constexpr const char* kCodecScaleName = "QXCodecScale";
inline constexpr const char* kCodecImageFeaturesName = "QXCodecImageFeatures";
inline constexpr const char* kCodecStrictHistogramsName = "QXCodecStrictHistograms";

// A video's properties as OpenCV reports them. Width and height are those of the first
// frame; both 0 when no frame with pixels could be read.
struct QXCodecVideo {
    double fourcc = 0;
    double framesPerSecond = 0;
    double frameCount = 0;
    int32_t width = 0;
    int32_t height = 0;
};

using QXCodecInterfaceFn = int (*)();
using QXCodecDecodePictureFn = int (*)(const uint8_t* data, size_t size, int reduction,
                                       QXBitmap* picture);
using QXCodecReadVideoFn = int (*)(const char* path, QXCodecVideo* video);
using QXCodecScaleFn = int (*)(const QXBitmap* source, int32_t width, int32_t height, int area,
                               QXBitmap* scaled);
using QXCodecImageFeaturesFn = int (*)(const QXBitmap* image, int32_t* histogram, int32_t* pattern,
                                       int32_t* medianPattern);
using QXCodecStrictHistogramsFn = int (*)(const QXBitmap* image, int32_t* colour, int32_t* hue);

// The entry points of a loaded module.
struct QXCodecEntries {
    QXCodecDecodePictureFn decodePicture = nullptr;
    QXCodecReadVideoFn readVideo = nullptr;
    QXCodecScaleFn scale = nullptr;
    QXCodecImageFeaturesFn imageFeatures = nullptr;
    QXCodecStrictHistogramsFn strictHistograms = nullptr;
};

// The folders the program's modules are looked for in, in order: the program's module
// folder (beside the executable, or where the install put it), then the folder the build
// put them in.
std::vector<std::string> ModuleFolders();

// Opens the shared object `name` in `folder` (a regular file); null, with the reason in
// `error`, when it is missing or cannot be loaded.
void* OpenModuleFile(const std::string& folder, const char* name, std::string& error);

// Loads kCodecModuleName from `folder`. False, with the reason in `error`, when the file
// is missing or no regular file, cannot be loaded, lacks an export or speaks another
// interface. A module once opened is never closed.
bool LoadCodecModule(const std::string& folder, QXCodecEntries& entries, std::string& error);

// The program's module: on the first call looked for in ModuleFolders(); null when neither holds a
// usable one (one log line says so).
const QXCodecEntries* CodecModule();

// Decodes through the module (`reduction` as for QXCodecDecodePicture); false when it is
// missing or decoded nothing.
bool CodecDecodePicture(const uint8_t* data, size_t size, QXBitmap& picture, int reduction = 1);
// Reads a video's properties through the module; false when it is missing or the file
// did not open as a video with a codec.
bool CodecReadVideo(const std::string& path, QXCodecVideo& video);
// The bitmap scaled to width × height through the module (by pixel area, else linearly);
// empty when the module is missing or fails.
QXBitmap CodecScale(const QXBitmap& source, int32_t width, int32_t height, bool area);
// The similar-image features through the module; false when it is missing or fails.
bool CodecImageFeatures(const QXBitmap& image, int32_t* histogram, int32_t* pattern,
                        int32_t* medianPattern = nullptr);
bool CodecStrictHistograms(const QXBitmap& image, int32_t* colour, int32_t* hue);

}  // namespace quenrix
