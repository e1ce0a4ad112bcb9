// Pictures as sizes, bitmaps and analysis images, through the decoders tried in a fixed
// order: stb_image, OpenCV, the picture modules for HEIF, JPEG XL and camera RAW
// (core/QXPictureModule.h, chosen by the file's first bytes), and the picture plug-ins
// (tovy/support_susie). Every picture comes out upright as its Exif or container
// orientation says, for thumbnails and the similar-image features alike.
//
// Every decoder reads the file the safe way (tovy/support_susie/PictureFile.h): opened
// without following a link, only a regular file, for a record only the file with the
// record's device and inode, read with pread. A picture above 250 megapixels is treated
// as one no decoder reads: its header is checked before anything is decoded, and while
// OpenCV decodes no matrix above that size can be allocated, so a decompression bomb
// cannot exhaust the memory. OpenCV decodes, in the codec module (core/QXCodecModule.h),
// from the file's bytes in memory (files up to 1 GiB that start like a picture format
// OpenCV knows), never by name.
//
// Safe to call from several threads at once (the plug-ins are entered under their
// list's mutex); a record is touched only by the thread that owns it at the time.
#pragma once

#include <optional>
#include <string>

#include "core/QXBitmap.h"
#include "platform/FileStat.h"

namespace quenrix {

class QXFileInfo;
struct QXExifHolder;

// The side the similar-image features need: they are made from the picture scaled to
// 120 and 128 pixels square, so a decoder may give a smaller picture than the file's
// when its longer side is at least this large (and, for a reduced JPEG, its shorter side
// at least half that).
inline constexpr int32_t kAnalysisSide = 128;

// Makes the record's image width and height known (the kImageSize mark); true on
// success. A file no decoder reads gets 0 × 0, one log line with its path, and the mark
// stays clear.
bool EnsureImageSize(QXFileInfo& file);

// stb_image decoding into a bitmap; none when it fails. `expected`, when given, is the
// file the caller found: another file at that path (other device or inode) is not read.
std::optional<QXBitmap> DecodeToBitmap(const std::wstring& path,
                                       const platform::FileStat* expected = nullptr);

// A large JPEG decoded at a reduced scale (1/2, 1/4 or 1/8 of its sides, by OpenCV's
// decoder, upright by its Exif orientation): the smallest whose longer side is still at
// least minSide and whose shorter side at least half that. None for any other file, a
// JPEG too small to reduce, or a failure: the caller then takes the full chain.
std::optional<QXBitmap> DecodeReduced(const std::wstring& path, const platform::FileStat* expected,
                                      int32_t minSide);

// Decoding through the picture module of the file's format, upright; none when the file
// is of no module's format, the module is missing or fails. minSide > 0 lets the module
// give a smaller picture whose longer side is at least minSide (a stored thumbnail or
// preview, a reduced decoding).
std::optional<QXBitmap> DecodeWithModule(const std::wstring& path,
                                         const platform::FileStat* expected, int32_t minSide = 0);

// The Exif values of a HEIF or camera RAW file (its Exif item, its own TIFF directories,
// or the values LibRaw read) into the holder; returns holder.ready. False for other
// files.
bool ReadPictureExif(const QXFileInfo& file, QXExifHolder& holder);

// The bitmap turned upright from an Exif orientation (1 to 8; others leave it as it is).
QXBitmap OrientBitmap(const QXBitmap& bitmap, int32_t orientation);

// OpenCV decoding, colour mode (8-bit blue, green, red), through the codec module: the
// picture at its own size; empty when it fails or the module is missing.
QXBitmap ReadWithOpenCv(const std::wstring& path, const platform::FileStat* expected = nullptr);

// The image the similar-image rule analyses: a large JPEG reduced (DecodeReduced for
// kAnalysisSide), else stb_image, then OpenCV (its width cut down to a multiple of 4,
// resized linearly), then a picture module (asked for kAnalysisSide), then a plug-in (only
// for a record whose thumbnail holder has not loaded yet); empty when none reads it.
QXBitmap LoadAnalysisImage(QXFileInfo& file);

}  // namespace quenrix
