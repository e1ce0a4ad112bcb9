// librawcodec.so: camera RAW files through LibRaw, behind the entry points of
// core/QXPictureModule.h. The size comes from LibRaw's reading of the file's metadata;
// a small picture comes from the preview the camera stored (a JPEG the program decodes)
// or from a half-size development; a full one from a full development. Every picture
// is upright as the camera's orientation says.
#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "modules/common/PictureModuleExports.h"

namespace {

using quenrix::QXPictureDecoded;
using namespace quenrix::modules;

// LibRaw's memory for one file, in megabytes: a real file needs a few hundred.
constexpr unsigned kMaxRawMemoryMb = 2048;

// A LibRaw object over the bytes with the file's metadata read; null when the bytes are
// no RAW file LibRaw knows, or the picture is above the pixel limit.
std::unique_ptr<LibRaw> openRaw(const uint8_t* data, size_t size) {
    if (!data || size == 0) return nullptr;
    // LibRaw is large; its error callbacks would write to the standard error.
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
    raw->imgdata.params.max_raw_memory_mb = kMaxRawMemoryMb;
    // LibRaw's buffer stream only reads the bytes it is given.
    if (raw->open_buffer(const_cast<uint8_t*>(data), size) != LIBRAW_SUCCESS) return nullptr;
    const libraw_image_sizes_t& s = raw->imgdata.sizes;
    if (!sizeAllowed(s.raw_width, s.raw_height) || !sizeAllowed(s.width, s.height)) {
        return nullptr;
    }
    return raw;
}

// LibRaw's flip as an Exif orientation.
int32_t orientationOf(int flip) {
    switch (flip) {
        case 3:
            return 3;
        case 5:
            return 8;
        case 6:
            return 6;
        default:
            return 1;
    }
}

// The camera's preview when it is a JPEG or an RGB bitmap with a longer side of at
// least minSide.
bool storedPreview(LibRaw& raw, int32_t minSide, QXPictureDecoded& out) {
    if (raw.unpack_thumb() != LIBRAW_SUCCESS) return false;
    const libraw_thumbnail_t& t = raw.imgdata.thumbnail;
    if (!t.thumb || t.tlength == 0 || std::max<int>(t.twidth, t.theight) < minSide) return false;
    if (t.tformat == LIBRAW_THUMBNAIL_JPEG) {
        out.jpeg.assign(reinterpret_cast<const uint8_t*>(t.thumb),
                        reinterpret_cast<const uint8_t*>(t.thumb) + t.tlength);
        out.orientation = orientationOf(raw.imgdata.sizes.flip);
        return true;
    }
    return false;
}

// Develops the raw data (camera white balance, 8 bits, upright); half size when that is
// still at least minSide on the longer side.
bool develop(LibRaw& raw, int32_t minSide, quenrix::QXBitmap& out) {
    const libraw_image_sizes_t& s = raw.imgdata.sizes;
    raw.imgdata.params.half_size = minSide > 0 && std::max<int>(s.width, s.height) / 2 >= minSide;
    raw.imgdata.params.use_camera_wb = 1;
    raw.imgdata.params.output_bps = 8;
    if (raw.unpack() != LIBRAW_SUCCESS || raw.dcraw_process() != LIBRAW_SUCCESS) return false;
    int error = 0;
    libraw_processed_image_t* image = raw.dcraw_make_mem_image(&error);
    if (!image) return false;
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> held(
        image, &LibRaw::dcraw_clear_mem);
    if (error != LIBRAW_SUCCESS || image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8) {
        return false;
    }
    const size_t stride = size_t(image->width) * image->colors;
    if (size_t(image->data_size) < stride * image->height) return false;
    return copyRows(image->data, image->width, image->height, stride, image->colors, out);
}

// ---- A small TIFF structure with the values LibRaw read ------------------------------

class TiffWriter {
public:
    struct Entry {
        uint16_t tag;
        uint16_t type;  // 2 text, 3 short, 5 rational
        std::vector<uint8_t> value;
        uint32_t count;
    };

    static Entry text(uint16_t tag, const std::string& s) {
        std::vector<uint8_t> v(s.begin(), s.end());
        v.push_back(0);
        return {tag, 2, v, uint32_t(v.size())};
    }
    static Entry shortValue(uint16_t tag, uint16_t n) {
        return {tag, 3, {uint8_t(n), uint8_t(n >> 8)}, 1};
    }
    static Entry rational(uint16_t tag, uint32_t num, uint32_t den) {
        std::vector<uint8_t> v;
        put32(v, num);
        put32(v, den);
        return {tag, 5, v, 1};
    }

    // Little-endian: header, the first directory (with a link to the Exif directory when
    // that has entries), the Exif directory, then the values that do not fit an entry.
    static std::vector<uint8_t> write(std::vector<Entry> first, const std::vector<Entry>& exif) {
        if (!exif.empty()) first.push_back({0x8769, 4, {}, 1});
        std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
        const size_t firstSize = 2 + 12 * first.size() + 4;
        const size_t exifAt = 8 + firstSize;
        size_t dataAt = exifAt + (exif.empty() ? 0 : 2 + 12 * exif.size() + 4);
        std::vector<uint8_t> data;
        auto directory = [&](const std::vector<Entry>& entries) {
            put16(out, uint16_t(entries.size()));
            for (const Entry& e : entries) {
                put16(out, e.tag);
                put16(out, e.type);
                put32(out, e.count);
                if (e.tag == 0x8769) {
                    put32(out, uint32_t(exifAt));
                } else if (e.value.size() <= 4) {
                    std::vector<uint8_t> v = e.value;
                    v.resize(4, 0);
                    out.insert(out.end(), v.begin(), v.end());
                } else {
                    put32(out, uint32_t(dataAt + data.size()));
                    data.insert(data.end(), e.value.begin(), e.value.end());
                }
            }
            put32(out, 0);
        };
        directory(first);
        if (!exif.empty()) directory(exif);
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }

private:
    static void put16(std::vector<uint8_t>& v, uint16_t n) {
        v.push_back(uint8_t(n));
        v.push_back(uint8_t(n >> 8));
    }
    static void put32(std::vector<uint8_t>& v, uint32_t n) {
        for (int i = 0; i < 4; ++i) v.push_back(uint8_t(n >> (8 * i)));
    }
};

// A positive value as a fraction: an exposure time below one second as 1/N.
TiffWriter::Entry fraction(uint16_t tag, float value) {
    if (value > 0 && value < 1)
        return TiffWriter::rational(tag, 1, uint32_t(std::lround(1 / value)));
    return TiffWriter::rational(tag, uint32_t(std::lround(value * 10)), 10);
}

std::vector<uint8_t> parsedExif(const LibRaw& raw) {
    const libraw_iparams_t& id = raw.imgdata.idata;
    const libraw_imgother_t& other = raw.imgdata.other;
    std::vector<TiffWriter::Entry> first, exif;
    const std::string make(id.make, strnlen(id.make, sizeof id.make));
    const std::string model(id.model, strnlen(id.model, sizeof id.model));
    if (!make.empty()) first.push_back(TiffWriter::text(0x010F, make));
    if (!model.empty()) first.push_back(TiffWriter::text(0x0110, model));
    if (other.shutter > 0 && std::isfinite(other.shutter) && other.shutter < 1e6f) {
        exif.push_back(fraction(0x829A, other.shutter));
    }
    if (other.aperture > 0 && std::isfinite(other.aperture) && other.aperture < 1e6f) {
        exif.push_back(fraction(0x829D, other.aperture));
    }
    if (other.iso_speed > 0 && other.iso_speed < 65536) {
        exif.push_back(TiffWriter::shortValue(0x8827, uint16_t(std::lround(other.iso_speed))));
    }
    if (other.timestamp > 0) {
        std::tm local = {};
        char text[32];
        const time_t stamp = other.timestamp;
        if (localtime_r(&stamp, &local) &&
            std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local) == 19) {
            exif.push_back(TiffWriter::text(0x9003, text));
        }
    }
    if (first.empty() && exif.empty()) return {};
    return TiffWriter::write(first, exif);
}

}  // namespace

QX_PICTURE_EXPORT int QXPictureReadSize(const uint8_t* data, size_t size, int32_t* width,
                                        int32_t* height) {
    return readSizeEntry(width, height, [&](int64_t& w, int64_t& h) {
        std::unique_ptr<LibRaw> raw = openRaw(data, size);
        if (!raw) return false;
        const libraw_image_sizes_t& s = raw->imgdata.sizes;
        const bool turned = s.flip & 4;
        w = turned ? s.height : s.width;
        h = turned ? s.width : s.height;
        return true;
    });
}

QX_PICTURE_EXPORT int QXPictureDecode(const uint8_t* data, size_t size, int32_t minSide,
                                      QXPictureDecoded* out) {
    return decodeEntry(out, [&](QXPictureDecoded& decoded) {
        std::unique_ptr<LibRaw> raw = openRaw(data, size);
        if (!raw) return false;
        if (minSide > 0 && storedPreview(*raw, minSide, decoded)) return true;
        decoded = QXPictureDecoded();
        return develop(*raw, minSide, decoded.bitmap);
    });
}

QX_PICTURE_EXPORT int QXPictureReadExif(const uint8_t* data, size_t size,
                                        std::vector<uint8_t>* tiff) {
    return readExifEntry(tiff, [&](std::vector<uint8_t>& block) {
        std::unique_ptr<LibRaw> raw = openRaw(data, size);
        if (!raw) return false;
        block = parsedExif(*raw);
        return true;
    });
}
