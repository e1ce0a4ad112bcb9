// libheifcodec.so: HEIC and AVIF through libheif, behind the entry points of
// core/QXPictureModule.h. The primary image is read upright (libheif applies the
// container's rotation and mirroring); a stored thumbnail stands in for it when the
// caller wants a small picture and the thumbnail is large enough.
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "modules/common/PictureModuleExports.h"

namespace {

using quenrix::QXPictureDecoded;
using namespace quenrix::modules;

// libheif's own limit on a side, which it applies to the pictures it assembles from tiles
// (whose size the file states apart from the item's, and which it allocates before any
// tile is decoded): the square of this side is about the program's pixel limit, so a
// forged tile grid cannot make it allocate more than a picture the program accepts.
constexpr int kMaxSide = 16384;

struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(const heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(const heif_image* i) const { heif_image_release(i); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<const heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<const heif_image, ImageDeleter>;

void initialiseOnce() {
    // Reference counted by libheif; never matched by heif_deinit, as the module stays
    // loaded to the end of the process.
    static const bool initialised = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)initialised;
}

// The file's primary image; null when the bytes are no HEIF file libheif reads.
Handle primaryImage(const uint8_t* data, size_t size, Context& context) {
    initialiseOnce();
    if (!data || size == 0) return nullptr;
    context.reset(heif_context_alloc());
    if (!context) return nullptr;
    heif_context_set_maximum_image_size_limit(context.get(), kMaxSide);
    if (heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr).code !=
        heif_error_Ok) {
        return nullptr;
    }
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok) {
        return nullptr;
    }
    return Handle(handle);
}

// The first stored thumbnail whose longer side is at least minSide; null when none is.
Handle largeEnoughThumbnail(const heif_image_handle* image, int32_t minSide) {
    const int count = heif_image_handle_get_number_of_thumbnails(image);
    if (count <= 0 || minSide <= 0) return nullptr;
    std::vector<heif_item_id> ids(size_t(std::min(count, 16)));
    const int listed =
        heif_image_handle_get_list_of_thumbnail_IDs(image, ids.data(), int(ids.size()));
    for (int i = 0; i < listed; ++i) {
        heif_image_handle* thumb = nullptr;
        if (heif_image_handle_get_thumbnail(image, ids[size_t(i)], &thumb).code != heif_error_Ok) {
            continue;
        }
        Handle held(thumb);
        if (std::max(heif_image_handle_get_width(thumb), heif_image_handle_get_height(thumb)) >=
            minSide) {
            return held;
        }
    }
    return nullptr;
}

bool decodeHandle(const heif_image_handle* handle, quenrix::QXBitmap& out) {
    if (!sizeAllowed(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle))) {
        return false;
    }
    heif_image* decoded = nullptr;
    if (heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          nullptr)
            .code != heif_error_Ok) {
        return false;
    }
    Image image(decoded);
    int stride = 0;
    const uint8_t* pixels =
        heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(decoded, heif_channel_interleaved);
    if (stride <= 0) return false;
    return copyRows(pixels, width, height, size_t(stride), 3, out);
}

}  // namespace

QX_PICTURE_EXPORT int QXPictureReadSize(const uint8_t* data, size_t size, int32_t* width,
                                        int32_t* height) {
    return readSizeEntry(width, height, [&](int64_t& w, int64_t& h) {
        Context context;
        Handle image = primaryImage(data, size, context);
        if (!image) return false;
        w = heif_image_handle_get_width(image.get());
        h = heif_image_handle_get_height(image.get());
        return true;
    });
}

QX_PICTURE_EXPORT int QXPictureDecode(const uint8_t* data, size_t size, int32_t minSide,
                                      QXPictureDecoded* out) {
    return decodeEntry(out, [&](QXPictureDecoded& decoded) {
        Context context;
        Handle image = primaryImage(data, size, context);
        if (!image) return false;
        if (Handle thumb = largeEnoughThumbnail(image.get(), minSide);
            thumb && decodeHandle(thumb.get(), decoded.bitmap)) {
            return true;
        }
        return decodeHandle(image.get(), decoded.bitmap);
    });
}

QX_PICTURE_EXPORT int QXPictureReadExif(const uint8_t* data, size_t size,
                                        std::vector<uint8_t>* tiff) {
    return readExifEntry(tiff, [&](std::vector<uint8_t>& block) {
        Context context;
        Handle image = primaryImage(data, size, context);
        if (!image) return false;
        heif_item_id id = 0;
        if (heif_image_handle_get_list_of_metadata_block_IDs(image.get(), "Exif", &id, 1) != 1) {
            return false;
        }
        const size_t length = heif_image_handle_get_metadata_size(image.get(), id);
        if (length == 0 || length > size) return false;
        std::vector<uint8_t> item(length);
        return heif_image_handle_get_metadata(image.get(), id, item.data()).code == heif_error_Ok &&
               exifBlockTiff(item, block);
    });
}
