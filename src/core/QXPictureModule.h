// The picture modules: decoders for the formats the program's own decoders do not read,
// each in a shared object of its own beside the executable, loaded the first time a file
// of its format is met (so a start maps none of their libraries, and a missing library
// only disables its formats):
//
//   libheifcodec.so   HEIC and AVIF (libheif)
//   libjxlcodec.so    JPEG XL (libjxl)
//   librawcodec.so    camera RAW: DNG, CR2, CR3, NEF, ARW, RAF, ORF, RW2, ... (LibRaw)
//
// The format is chosen by the file's first bytes (SniffPictureFormat), never by its
// extension. Every module exports the same C functions; all take the file's bytes in
// memory and survive arbitrary bytes:
//
//   int QXPictureInterface();
//       kPictureInterface; a module answering anything else is not used.
//   int QXPictureReadSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
//       the upright picture's size from the container, without decoding pixels; 1 on
//       success. The bytes may be only the file's start: 0 then asks for the whole file.
//   int QXPictureDecode(const uint8_t* data, size_t size, int32_t minSide,
//                       quenrix::QXPictureDecoded* out);
//       the picture, upright as its container says. minSide > 0 asks for a picture only
//       that large (its longer side at least minSide, or the full picture when smaller):
//       a module may then take a cheaper path (a stored thumbnail or preview, a reduced
//       decoding). 1 when out holds a bitmap or an embedded JPEG, else 0.
//   int QXPictureReadExif(const uint8_t* data, size_t size, std::vector<uint8_t>* tiff);
//       the picture's Exif block as a TIFF structure (starting with "II" or "MM"); 1 when
//       one was found.
//
// Nothing throws across the boundary. Both sides use the one C++ runtime, so the bitmap
// and the vectors filled in a module are freed by the program.
//
// The host functions are thread-safe: each module is looked for once, under
// std::call_once; its entry points may be called from any thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/QXBitmap.h"

namespace quenrix {

inline constexpr int kPictureInterface = 1;
inline constexpr const char* kPictureInterfaceName = "QXPictureInterface";
inline constexpr const char* kPictureReadSizeName = "QXPictureReadSize";
inline constexpr const char* kPictureDecodeName = "QXPictureDecode";
inline constexpr const char* kPictureReadExifName = "QXPictureReadExif";

enum class QXPictureFormat { kNone, kHeif, kJxl, kRaw };

// What a module decoded: a bitmap, or the JPEG a RAW file carries as its preview, which
// the program decodes and turns upright by `orientation` (an Exif orientation, 1 to 8).
struct QXPictureDecoded {
    QXBitmap bitmap;
    std::vector<uint8_t> jpeg;
    int32_t orientation = 1;
};

using QXPictureInterfaceFn = int (*)();
using QXPictureReadSizeFn = int (*)(const uint8_t* data, size_t size, int32_t* width,
                                    int32_t* height);
using QXPictureDecodeFn = int (*)(const uint8_t* data, size_t size, int32_t minSide,
                                  QXPictureDecoded* out);
using QXPictureReadExifFn = int (*)(const uint8_t* data, size_t size, std::vector<uint8_t>* tiff);

struct QXPictureEntries {
    QXPictureReadSizeFn readSize = nullptr;
    QXPictureDecodeFn decode = nullptr;
    QXPictureReadExifFn readExif = nullptr;
};

// The format the file's first bytes announce; kNone for every other file (a plain TIFF
// included: only a TIFF with a camera's raw data is kRaw).
QXPictureFormat SniffPictureFormat(const uint8_t* head, size_t size);

// The module's file name for a format (empty for kNone).
const char* PictureModuleName(QXPictureFormat format);

// Loads the module `name` from `folder`. False, with the reason in `error`, when the file
// is missing or no regular file, cannot be loaded (its library is missing), lacks an
// export or speaks another interface. A module once opened is never closed.
bool LoadPictureModule(const std::string& folder, const char* name, QXPictureEntries& entries,
                       std::string& error);

// The module of a format: on the first call looked for where the codec module is looked
// for; null when none is usable (one log line says so, once per format).
const QXPictureEntries* PictureModule(QXPictureFormat format);

// Whether the module of a format has been loaded by this process.
bool PictureModuleLoaded(QXPictureFormat format);

}  // namespace quenrix
