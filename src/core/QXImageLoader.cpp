#include "core/QXImageLoader.h"

#include <stb_image.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include "core/QXCodecModule.h"
#include "core/QXExifReader.h"
#include "core/QXFileExtras.h"
#include "core/QXFileInfo.h"
#include "core/QXLog.h"
#include "core/QXMetadata.h"
#include "core/QXPictureModule.h"
#include "core/QXPngReader.h"
#include "core/QXThumbHolder.h"
#include "tovy/TovUtf8.h"
#include "tovy/support_susie/PictureFile.h"
#include "tovy/support_susie/PluginManager.h"

namespace quenrix {

namespace {

using tovy::support_susie::kMaxPicturePixels;
using tovy::support_susie::PictureFile;
using tovy::support_susie::pictureSizeAllowed;

// A JPEG's Exif segment lies within its first 64 KiB after the start marker and at most
// a few small segments.
constexpr uint64_t kExifPrefixBytes = 128 * 1024;

// ---- stb_image over an open file ----------------------------------------------------

int stbRead(void* user, char* data, int size) {
    const ssize_t n = static_cast<PictureFile*>(user)->readNext(data, size_t(size));
    return n < 0 ? 0 : int(n);
}
void stbSkip(void* user, int n) {
    static_cast<PictureFile*>(user)->skip(n);
}
int stbEof(void* user) {
    return static_cast<PictureFile*>(user)->atEnd() ? 1 : 0;
}
const stbi_io_callbacks kStbCallbacks = {&stbRead, &stbSkip, &stbEof};

// The picture's size from its header; false when stb_image does not know the format or
// the picture is above the limit.
bool stbSize(PictureFile& file, int32_t* width, int32_t* height) {
    file.rewind();
    int w = 0, h = 0, components = 0;
    if (!stbi_info_from_callbacks(&kStbCallbacks, &file, &w, &h, &components)) return false;
    if (!pictureSizeAllowed(w, h)) return false;
    *width = w;
    *height = h;
    return true;
}

// Rows of red, green, blue bytes as a bitmap.
QXBitmap bitmapOfRgb(const stbi_uc* src, int width, int height) {
    QXBitmap bitmap = QXBitmap::make(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* dst = bitmap.row(y);
        for (int x = 0; x < width; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return bitmap;
}

std::optional<QXBitmap> stbDecode(PictureFile& file) {
    // Most PNG files go through the faster reader; the rest (interlaced, damaged) on below.
    std::array<uint8_t, tovy::support_susie::kHeaderBytes> header;
    std::vector<uint8_t> whole;
    if (file.readHeader(header) &&
        IsPng(header.data(), size_t(std::min<uint64_t>(file.size(), header.size()))) &&
        file.readAll(whole)) {
        if (std::optional<QXBitmap> bitmap = ReadPngFast(whole.data(), whole.size())) {
            return bitmap;
        }
    }
    int32_t w = 0, h = 0;
    // The header first, so that a picture above the limit is never allocated.
    if (!stbSize(file, &w, &h)) return std::nullopt;
    file.rewind();
    int width = 0, height = 0, components = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_callbacks(&kStbCallbacks, &file, &width, &height, &components, 3),
        &stbi_image_free);
    if (!pixels || !pictureSizeAllowed(width, height)) return std::nullopt;
    QXBitmap bitmap = bitmapOfRgb(pixels.get(), width, height);
    // A JPEG is turned upright as its Exif orientation says (OpenCV does the same).
    if (file.size() >= 2) {
        std::vector<uint8_t> head(size_t(std::min<uint64_t>(file.size(), kExifPrefixBytes)));
        const ssize_t got = file.readAt(0, head.data(), head.size());
        if (got >= 2 && head[0] == 0xFF && head[1] == 0xD8) {
            return OrientBitmap(bitmap, ReadExifOrientation(head.data(), size_t(got)));
        }
    }
    return bitmap;
}

// A JPEG held in memory (the preview a camera's raw file carries), turned by
// `orientation`; none when stb_image cannot read it.
std::optional<QXBitmap> stbDecodeMemory(const std::vector<uint8_t>& data, int32_t orientation) {
    if (data.size() > size_t(INT32_MAX)) return std::nullopt;
    int width = 0, height = 0, components = 0;
    if (!stbi_info_from_memory(data.data(), int(data.size()), &width, &height, &components) ||
        !pictureSizeAllowed(width, height)) {
        return std::nullopt;
    }
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(data.data(), int(data.size()), &width, &height, &components, 3),
        &stbi_image_free);
    if (!pixels || !pictureSizeAllowed(width, height)) return std::nullopt;
    return OrientBitmap(bitmapOfRgb(pixels.get(), width, height), orientation);
}

// ---- The picture modules over the file's bytes --------------------------------------

// The format of a picture module the file is in (kNone for every other file). A TIFF's
// first directory may lie anywhere in the file: when it is past the header, it is read
// from there and looked at as if it followed the header.
QXPictureFormat sniffFile(const PictureFile& file) {
    std::array<uint8_t, tovy::support_susie::kHeaderBytes> header;
    if (!file.readHeader(header)) return QXPictureFormat::kNone;
    const size_t headSize = size_t(std::min<uint64_t>(file.size(), header.size()));
    const QXPictureFormat format = SniffPictureFormat(header.data(), headSize);
    const bool little = std::memcmp(header.data(), "II*\0", 4) == 0;
    if (format != QXPictureFormat::kNone || headSize < 8 ||
        (!little && std::memcmp(header.data(), "MM\0*", 4) != 0)) {
        return format;
    }
    const uint32_t at = little ? uint32_t(header[4]) | uint32_t(header[5]) << 8 |
                                     uint32_t(header[6]) << 16 | uint32_t(header[7]) << 24
                               : uint32_t(header[4]) << 24 | uint32_t(header[5]) << 16 |
                                     uint32_t(header[6]) << 8 | header[7];
    if (at + uint64_t(2) <= headSize) return format;
    std::array<uint8_t, tovy::support_susie::kHeaderBytes> probe;
    probe.fill(0);
    std::memcpy(probe.data(), header.data(), 4);
    probe[little ? 4 : 7] = 8;
    const ssize_t got = file.readAt(at, probe.data() + 8, probe.size() - 8);
    if (got < 2) return format;
    return SniffPictureFormat(probe.data(), 8 + size_t(got));
}

// The picture module of the file's format; null when the file is of none of theirs or
// the module is missing.
const QXPictureEntries* moduleFor(const PictureFile& file) {
    return PictureModule(sniffFile(file));
}

// The container's size without decoding. For HEIF and JPEG XL the file's start is tried
// first (where their headers are); the whole file when the start did not do. A RAW file
// is always given whole: LibRaw tells some cameras' files by their length.
bool moduleSize(PictureFile& file, int32_t* width, int32_t* height) {
    const QXPictureFormat format = sniffFile(file);
    const QXPictureEntries* module = PictureModule(format);
    if (!module) return false;
    constexpr uint64_t kStartBytes = 256 * 1024;
    int32_t w = 0, h = 0;
    std::vector<uint8_t> data;
    bool known = false;
    if (format != QXPictureFormat::kRaw && file.size() > kStartBytes) {
        data.resize(size_t(kStartBytes));
        known = file.readAt(0, data.data(), data.size()) == ssize_t(data.size()) &&
                module->readSize(data.data(), data.size(), &w, &h) == 1;
    }
    if (!known) {
        known = file.readAll(data) && module->readSize(data.data(), data.size(), &w, &h) == 1;
    }
    if (!known || !pictureSizeAllowed(w, h)) return false;
    *width = w;
    *height = h;
    return true;
}

// A bitmap from a module is checked before the program relies on its layout.
bool wellFormed(const QXBitmap& bitmap) {
    return pictureSizeAllowed(bitmap.width, bitmap.height) &&
           bitmap.stride == QXBitmap::strideFor(bitmap.width) &&
           bitmap.bits.size() == size_t(bitmap.stride) * size_t(bitmap.height);
}

std::optional<QXBitmap> moduleDecode(PictureFile& file, int32_t minSide) {
    const QXPictureEntries* module = moduleFor(file);
    if (!module) return std::nullopt;
    std::vector<uint8_t> data;
    if (!file.readAll(data)) return std::nullopt;
    QXPictureDecoded decoded;
    if (module->decode(data.data(), data.size(), minSide, &decoded) != 1) return std::nullopt;
    if (!decoded.jpeg.empty()) return stbDecodeMemory(decoded.jpeg, decoded.orientation);
    if (!wellFormed(decoded.bitmap)) return std::nullopt;
    return std::move(decoded.bitmap);
}

// ---- OpenCV over the file's bytes ---------------------------------------------------

bool startsWith(const uint8_t* data, size_t size, std::initializer_list<uint8_t> prefix) {
    return size >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data);
}

// Whether the file starts like one of the formats OpenCV reads. Only such a file is
// read into memory as a whole; a large file of any other kind (a video, a disc image)
// would cost its whole size for nothing.
bool looksLikeOpenCvPicture(const uint8_t* h, size_t n) {
    if (startsWith(h, n, {'B', 'M'})) return true;                                     // BMP
    if (startsWith(h, n, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return true;  // PNG
    if (startsWith(h, n, {0xFF, 0xD8, 0xFF})) return true;                             // JPEG
    if (startsWith(h, n, {'I', 'I', 0x2A, 0x00}) || startsWith(h, n, {'M', 'M', 0x00, 0x2A}) ||
        startsWith(h, n, {'I', 'I', 0x2B, 0x00}) || startsWith(h, n, {'M', 'M', 0x00, 0x2B})) {
        return true;  // TIFF, BigTIFF
    }
    if (n >= 12 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WEBP", 4) == 0) {
        return true;
    }
    if (startsWith(h, n, {0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}) ||
        startsWith(h, n, {0xFF, 0x4F, 0xFF, 0x51})) {
        return true;  // JPEG 2000 file and code stream
    }
    if (n >= 2 && h[0] == 'P' && ((h[1] >= '1' && h[1] <= '7') || h[1] == 'F' || h[1] == 'f')) {
        return true;  // PBM, PGM, PPM, PAM, PFM
    }
    if (startsWith(h, n, {0x59, 0xA6, 0x6A, 0x95})) return true;  // Sun raster
    if (startsWith(h, n, {'#', '?'})) return true;                // Radiance HDR
    if (startsWith(h, n, {0x76, 0x2F, 0x31, 0x01})) return true;  // OpenEXR
    return false;
}

// `reduction` 2, 4 or 8 decodes a JPEG at that fraction of its sides.
QXBitmap openCvDecode(PictureFile& file, int reduction = 1) {
    std::array<uint8_t, tovy::support_susie::kHeaderBytes> header;
    if (!file.readHeader(header) ||
        !looksLikeOpenCvPicture(header.data(),
                                size_t(std::min<uint64_t>(file.size(), header.size())))) {
        return {};
    }
    // A camera's raw file is a TIFF too, whose first image is often a small preview: the
    // picture modules read it.
    if (sniffFile(file) != QXPictureFormat::kNone) return {};
    std::vector<uint8_t> data;
    if (!file.readAll(data)) return {};
    // A header stb_image understands is checked before OpenCV sees the bytes.
    int w = 0, h = 0, components = 0;
    if (stbi_info_from_memory(data.data(), int(std::min<size_t>(data.size(), INT32_MAX)), &w, &h,
                              &components) &&
        !pictureSizeAllowed(w, h)) {
        return {};
    }
    QXBitmap image;
    if (!CodecDecodePicture(data.data(), data.size(), image, reduction)) return {};
    if (!wellFormed(image)) return {};
    return image;
}

// A picture from OpenCV as the analysis takes it: its width cut down to a multiple of 4
// (resized, linear); none when nothing is left.
std::optional<QXBitmap> cutToFourColumns(QXBitmap image) {
    const int32_t width = image.width / 4 * 4;
    if (image.empty() || width <= 0) return std::nullopt;
    if (width == image.width) return image;
    QXBitmap cut = CodecScale(image, width, image.height, false);
    if (cut.empty()) return std::nullopt;
    return cut;
}

// The largest reduction (8, 4 or 2) at which a picture of w × h still has a longer side
// of at least minSide and a shorter one of at least half that; 1 when none has.
int reductionFor(int32_t w, int32_t h, int32_t minSide) {
    for (const int r : {8, 4, 2}) {
        if (std::max(w, h) / r >= minSide && std::min(w, h) / r >= minSide / 2) return r;
    }
    return 1;
}

std::optional<QXBitmap> decodeReduced(const std::string& nativePath,
                                      const platform::FileStat* expected, int32_t minSide) {
    if (minSide <= 0) return std::nullopt;
    PictureFile file;
    std::array<uint8_t, 3> mark = {0, 0, 0};
    if (!file.open(nativePath, expected) || file.readAt(0, mark.data(), mark.size()) != 3 ||
        mark[0] != 0xFF || mark[1] != 0xD8 || mark[2] != 0xFF) {
        return std::nullopt;
    }
    int32_t width = 0, height = 0;
    if (!stbSize(file, &width, &height)) return std::nullopt;
    const int reduction = reductionFor(width, height, minSide);
    if (reduction == 1) return std::nullopt;
    return cutToFourColumns(openCvDecode(file, reduction));
}

// The record's device and inode when it has them (records made from a path or by the
// enumeration always do).
const platform::FileStat* identityOf(const QXFileInfo& file) {
    const platform::FileStat& st = file.stat();
    return st.dev == 0 && st.ino == 0 ? nullptr : &st;
}

std::optional<QXBitmap> decodeToBitmap(const std::string& nativePath,
                                       const platform::FileStat* expected) {
    PictureFile file;
    if (!file.open(nativePath, expected)) return std::nullopt;
    return stbDecode(file);
}

QXBitmap readWithOpenCv(const std::string& nativePath, const platform::FileStat* expected) {
    PictureFile file;
    if (!file.open(nativePath, expected)) return {};
    return openCvDecode(file);
}

}  // namespace

bool EnsureImageSize(QXFileInfo& file) {
    if (file.hasFlag(QXFileInfo::kImageSize)) return true;
    const platform::FileStat* expected = identityOf(file);
    int32_t width = 0, height = 0;
    bool known = false;
    {
        PictureFile picture;
        if (picture.open(file.nativePath(), expected)) {
            known = stbSize(picture, &width, &height) || moduleSize(picture, &width, &height);
        }
    }
    if (!known) {
        known = tovy::support_susie::pluginHost().ReadPictureSize(file.fullPath(), &width, &height,
                                                                  expected);
    }
    if (!known) {
        const QXBitmap image = readWithOpenCv(file.nativePath(), expected);
        if (!image.empty()) {
            width = image.width;
            height = image.height;
            known = true;
        }
    }
    if (!known) {
        file.imageWidth = 0;
        file.imageHeight = 0;
        QXLog::Write(L"%s", file.fullPath().c_str());
        return false;
    }
    file.imageWidth = width;
    file.imageHeight = height;
    file.addFlags(QXFileInfo::kImageSize);
    return true;
}

std::optional<QXBitmap> DecodeToBitmap(const std::wstring& path,
                                       const platform::FileStat* expected) {
    return decodeToBitmap(tovy::toUtf8(path), expected);
}

QXBitmap ReadWithOpenCv(const std::wstring& path, const platform::FileStat* expected) {
    return readWithOpenCv(tovy::toUtf8(path), expected);
}

std::optional<QXBitmap> DecodeReduced(const std::wstring& path, const platform::FileStat* expected,
                                      int32_t minSide) {
    return decodeReduced(tovy::toUtf8(path), expected, minSide);
}

std::optional<QXBitmap> DecodeWithModule(const std::wstring& path,
                                         const platform::FileStat* expected, int32_t minSide) {
    PictureFile file;
    if (!file.open(tovy::toUtf8(path), expected)) return std::nullopt;
    return moduleDecode(file, minSide);
}

bool ReadPictureExif(const QXFileInfo& file, QXExifHolder& holder) {
    holder.values.clear();
    holder.ready = false;
    PictureFile picture;
    if (!picture.open(file.nativePath(), identityOf(file))) return false;
    const QXPictureFormat format = sniffFile(picture);
    if (format == QXPictureFormat::kNone) return false;
    // Most raw files are TIFF structures themselves, with the camera's directories near
    // their start: read there, they give every value the reader knows.
    std::array<uint8_t, 2> mark = {0, 0};
    if (format == QXPictureFormat::kRaw && picture.readAt(0, mark.data(), 2) == 2 &&
        (mark[0] == 'I' || mark[0] == 'M') && mark[0] == mark[1]) {
        std::vector<uint8_t> start(size_t(std::min<uint64_t>(picture.size(), 4 << 20)));
        const ssize_t got = picture.readAt(0, start.data(), start.size());
        if (got > 0) ReadExifTiff(start.data(), size_t(got), holder);
        if (!holder.values.empty()) return true;
    }
    const QXPictureEntries* module = PictureModule(format);
    std::vector<uint8_t> data, tiff;
    if (!module || !picture.readAll(data) ||
        module->readExif(data.data(), data.size(), &tiff) != 1) {
        holder.ready = false;
        return false;
    }
    ReadExifTiff(tiff.data(), tiff.size(), holder);
    return holder.ready;
}

QXBitmap OrientBitmap(const QXBitmap& bitmap, int32_t orientation) {
    if (bitmap.empty() || orientation <= 1 || orientation > 8) return bitmap;
    const int32_t w = bitmap.width, h = bitmap.height;
    // 5 to 8 swap the sides. Each case names the source pixel of the output pixel (x, y).
    const bool swapped = orientation >= 5;
    QXBitmap out = QXBitmap::make(swapped ? h : w, swapped ? w : h);
    for (int32_t y = 0; y < out.height; ++y) {
        uint8_t* dst = out.row(y);
        for (int32_t x = 0; x < out.width; ++x, dst += 3) {
            int32_t sx = x, sy = y;
            switch (orientation) {
                case 2:  // mirrored left to right
                    sx = w - 1 - x;
                    break;
                case 3:  // turned half round
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                    break;
                case 4:  // mirrored top to bottom
                    sy = h - 1 - y;
                    break;
                case 5:  // transposed
                    sx = y;
                    sy = x;
                    break;
                case 6:  // turned a quarter clockwise
                    sx = y;
                    sy = h - 1 - x;
                    break;
                case 7:  // transposed, then turned half round
                    sx = w - 1 - y;
                    sy = h - 1 - x;
                    break;
                default:  // 8: turned a quarter counter-clockwise
                    sx = w - 1 - y;
                    sy = x;
                    break;
            }
            std::memcpy(dst, bitmap.row(sy) + size_t(sx) * 3, 3);
        }
    }
    return out;
}

QXBitmap LoadAnalysisImage(QXFileInfo& file) {
    const platform::FileStat* expected = identityOf(file);
    if (auto bitmap = decodeReduced(file.nativePath(), expected, kAnalysisSide)) return *bitmap;
    if (auto bitmap = decodeToBitmap(file.nativePath(), expected)) return *bitmap;
    QXBitmap image = readWithOpenCv(file.nativePath(), expected);
    if (!image.empty()) {
        if (auto bitmap = cutToFourColumns(std::move(image))) return *bitmap;
        return {};
    }
    {
        PictureFile picture;
        if (picture.open(file.nativePath(), expected)) {
            if (auto bitmap = moduleDecode(picture, kAnalysisSide)) return *bitmap;
        }
    }
    // A plug-in is asked only for a record whose thumbnail holder exists and has not
    // loaded its picture yet.
    const QXFileExtras* extras = file.extrasIfAny();
    if (extras && extras->thumb && !extras->thumb->bitmapLoaded()) {
        if (auto bitmap =
                tovy::support_susie::pluginHost().LoadPicture(file.fullPath(), nullptr, expected)) {
            return *bitmap;
        }
    }
    return {};
}

}  // namespace quenrix
