/*
 * Loads picture plug-ins from shared objects, picks the first one that accepts a file's header,
 * and turns the bitmap it decodes into a QXBitmap. LoadFolder and LoadPlugin fill a list guarded
 * by one mutex. pluginFor opens the file and asks FindPlugin; ReadPictureSize and LoadPicture then
 * read the whole file into memory and call the plug-in's GetPictureInfo and GetPicture under that
 * same mutex. Entries are held by shared_ptr, so UnloadAll only drops the list's references and a
 * module closes when the last holder lets go. bitmapFromDib converts the returned DIB into three
 * bytes per pixel in blue, green, red order.
 */
#include "tovy/support_susie/PluginManager.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tovy/TovUtf8.h"

namespace tovy::support_susie {

namespace {

constexpr unsigned int kInputIsMemory = 1;

// Given C linkage to match SusieProgress; answering 0 lets the plug-in carry on decoding.
extern "C" int keepGoing(int, int, intptr_t) {
    return 0;
}

// Only the last three letters are folded with | 0x20, which maps 'S', 'P' and 'H' onto lower case,
// so "a.SPH" and "b.Sph" match while "sph" (shorter than 4) and "x.spx" do not.
bool endsWithSph(const std::string& name) {
    if (name.size() < 4) return false;
    const char* tail = name.c_str() + name.size() - 4;
    return tail[0] == '.' && (tail[1] | 0x20) == 's' && (tail[2] | 0x20) == 'p' &&
           (tail[3] | 0x20) == 'h';
}

// Bits of a channel under `mask`, scaled to 0..255 (in 64 bits: a mask may be 32 bits
// wide).
uint8_t maskedChannel(uint32_t value, uint32_t mask) {
    // __builtin_ctz is undefined for 0, so a zero mask is answered before it and such a channel
    // reads as 0.
    if (mask == 0) return 0;
    const int shift = __builtin_ctz(mask);
    const uint64_t max = mask >> shift;
    // Example: mask 0x7C00 and value 0x4000 give shift 10, max 31 and field 16, so 16*255/31 =
    // 131; a full field of 31 gives 255.
    return uint8_t(uint64_t((value & mask) >> shift) * 255u / max);
}

// Headers of this size and more (the V2 to V5 headers) hold the three masks themselves,
// at offset 40; after the 40-byte header they follow it.
constexpr uint32_t kHeaderWithMasks = 52;

}  // namespace

// The module stays mapped while any shared_ptr to this entry lives, including one a caller got
// from FindPlugin.
PluginEntry::~PluginEntry() {
    if (module) ::dlclose(module);
}

PluginManager::PluginManager() = default;

PluginManager::~PluginManager() {
    UnloadAll();
}

// Made on the first call and destroyed at exit, when ~PluginManager unloads every plug-in.
PluginManager& pluginHost() {
    static PluginManager host;
    return host;
}

// A repeated call keeps the existing list and its plug-ins.
bool PluginManager::Create() {
    if (!m_list) m_list = std::make_unique<List>();
    return true;
}

bool PluginManager::LoadFolder(const std::wstring& folder) {
    if (folder.empty() || !m_list) return false;
    std::string path = tovy::toUtf8(folder);
    if (path.empty()) return false;
    // The trailing slash lets path + name form each file's full path below.
    if (path.back() != '/') path += '/';
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return false;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!endsWithSph(name)) continue;
        struct stat st;
        // stat follows symbolic links, so a link to a regular file is loaded, while directories
        // and other non-regular entries named "*.sph" are skipped.
        if (::stat((path + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(name);
    }
    ::closedir(dir);
    // The listing's own order differs between file systems; the first plug-in that
    // accepts a file reads it, so the order has to be the same on every run.
    std::sort(names.begin(), names.end());
    // Each name goes back to the wide form LoadPlugin takes; a plug-in that fails to load is
    // skipped and the folder still counts as searched.
    for (const std::string& name : names) LoadPlugin(tovy::fromUtf8(path + name));
    return true;
}

bool PluginManager::LoadPlugin(const std::wstring& path) {
    if (!m_list) return false;
    const std::string native = tovy::toUtf8(path);
    if (native.empty()) return false;
    // RTLD_NOW resolves every symbol now, so a module with unresolved dependencies fails here
    // rather than in mid-call; RTLD_LOCAL keeps one plug-in's exports from binding another's, each
    // being looked up through its own handle.
    void* module = ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return false;
    auto entry = std::make_shared<PluginEntry>();
    entry->module = module;  // unloaded by the entry from here on
    entry->getPluginInfo = reinterpret_cast<GetPluginInfoProc>(::dlsym(module, "GetPluginInfo"));
    entry->isSupported = reinterpret_cast<IsSupportedProc>(::dlsym(module, "IsSupported"));
    entry->getPictureInfo = reinterpret_cast<GetPictureInfoProc>(::dlsym(module, "GetPictureInfo"));
    entry->getPicture = reinterpret_cast<GetPictureProc>(::dlsym(module, "GetPicture"));
    // Returning here drops the only reference to entry, whose destructor closes the module.
    if (!entry->getPluginInfo || !entry->isSupported || !entry->getPictureInfo ||
        !entry->getPicture) {
        return false;
    }
    entry->path = path;
    std::fprintf(stderr, "[debug] SusiePlugin : \"%s\" loaded.\n", native.c_str());
    // Only the append needs the lock; dlopen and dlsym above run without it.
    TovLock lock(m_list->mutex);
    m_list->entries.push_back(std::move(entry));
    return true;
}

void PluginManager::UnloadAll() {
    if (!m_list) return;
    std::vector<std::shared_ptr<const PluginEntry>> old;
    {
        TovLock lock(m_list->mutex);
        // Swapped out under the lock so the entries are destroyed after it is released, and any
        // dlclose runs outside the mutex.
        old.swap(m_list->entries);
    }
    // `old` unloads each plug-in that no call holds any more.
}

size_t PluginManager::pluginCount() const {
    if (!m_list) return 0;
    TovLock lock(m_list->mutex);
    return m_list->entries.size();
}

std::vector<std::wstring> PluginManager::pluginPaths() const {
    std::vector<std::wstring> paths;
    if (!m_list) return paths;
    TovLock lock(m_list->mutex);
    for (const auto& entry : m_list->entries) paths.push_back(entry->path);
    return paths;
}

std::shared_ptr<const PluginEntry> PluginManager::FindPlugin(const std::string& fileName,
                                                             const uint8_t* header) {
    if (!m_list) return nullptr;
    TovLock lock(m_list->mutex);
    // Plug-ins are tried in load order, which within a folder is name order.
    for (const auto& entry : m_list->entries) {
        // The plug-in only reads the buffer, but the interface takes a plain pointer.
        if (entry->isSupported(fileName.c_str(), const_cast<uint8_t*>(header)) != 0) {
            // The returned copy keeps the module loaded after the lock is released, even across
            // UnloadAll.
            return entry;
        }
    }
    return nullptr;
}

std::shared_ptr<const PluginEntry> PluginManager::pluginFor(const std::string& nativePath,
                                                            const platform::FileStat* expected,
                                                            PictureFile& file) {
    if (!m_list || nativePath.empty()) return nullptr;
    // Each call has a header buffer of its own, so calls on several threads share none.
    std::array<uint8_t, kHeaderBytes> header;
    // On success `file` stays open in the caller's object, so the bytes read next come from the
    // same file that was matched.
    if (!file.open(nativePath, expected) || !file.readHeader(header)) return nullptr;
    return FindPlugin(nativePath, header.data());
}

bool PluginManager::pictureInfo(const PluginEntry& plugin, const std::vector<uint8_t>& data,
                                int32_t* width, int32_t* height) {
    PictureInfo info;
    // Zeroed so hInfo stays null unless the plug-in sets it.
    std::memset(&info, 0, sizeof info);
    int result;
    {
        // m_list is not checked here; callers reach this only after pluginFor found a plug-in,
        // which needs the list.
        TovLock lock(m_list->mutex);
        result = plugin.getPictureInfo(reinterpret_cast<const char*>(data.data()),
                                       intptr_t(data.size()), kInputIsMemory, &info);
    }
    // Freed whatever GetPictureInfo returned, so a block set by a failing call is released too.
    if (info.hInfo) std::free(info.hInfo);
    if (result != 0) return false;
    *width = info.width;
    *height = info.height;
    return true;
}

bool PluginManager::ReadPictureSize(const std::wstring& path, int32_t* width, int32_t* height,
                                    const platform::FileStat* expected) {
    PictureFile file;
    auto plugin = pluginFor(tovy::toUtf8(path), expected, file);
    if (!plugin) return false;
    // An empty file is never handed to a plug-in (readAll refuses it).
    std::vector<uint8_t> data;
    if (!file.readAll(data)) return false;
    // The file is closed before the plug-in runs; it works only on the bytes in data.
    file.close();
    int32_t w = 0, h = 0;
    if (!pictureInfo(*plugin, data, &w, &h)) return false;
    // width and height are written only when every step succeeded.
    if (!pictureSizeAllowed(w, h)) return false;
    *width = w;
    *height = h;
    return true;
}

std::optional<quenrix::QXBitmap> PluginManager::LoadPicture(const std::wstring& path,
                                                            BitmapInfoHeader* header,
                                                            const platform::FileStat* expected) {
    PictureFile file;
    auto plugin = pluginFor(tovy::toUtf8(path), expected, file);
    if (!plugin) return std::nullopt;
    std::vector<uint8_t> data;
    if (!file.readAll(data)) return std::nullopt;
    file.close();
    // The size first: a plug-in is never asked to decode a picture above the limit.
    int32_t w = 0, h = 0;
    if (!pictureInfo(*plugin, data, &w, &h) || !pictureSizeAllowed(w, h)) return std::nullopt;

    void* bitmapInfo = nullptr;
    void* bits = nullptr;
    int result;
    {
        TovLock lock(m_list->mutex);
        result =
            plugin->getPicture(reinterpret_cast<const char*>(data.data()), intptr_t(data.size()),
                               kInputIsMemory, &bitmapInfo, &bits, &keepGoing, 0);
    }
    std::optional<quenrix::QXBitmap> bitmap;
    // Both pointers must be non-null for a result; the header is copied only when conversion
    // produced a bitmap.
    if (result == 0 && bitmapInfo && bits) {
        bitmap = bitmapFromDib(bitmapInfo, bits);
        if (bitmap && header) std::memcpy(header, bitmapInfo, sizeof(BitmapInfoHeader));
    }
    // Freed on every path; free of a null pointer does nothing.
    std::free(bitmapInfo);
    std::free(bits);
    return bitmap;
}

std::optional<quenrix::QXBitmap> bitmapFromDib(const void* bitmapInfo, const void* bits) {
    BitmapInfoHeader h;
    std::memcpy(&h, bitmapInfo, sizeof h);
    const int64_t width = h.biWidth;
    // A negative biHeight marks top-down rows; its magnitude is the row count.
    const int64_t height = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    if (h.biSize < sizeof h || !pictureSizeAllowed(width, height)) return std::nullopt;
    const uint16_t bpp = h.biBitCount;
    // Bit masks are taken only at 16 and 32 bits; BI_BITFIELDS at another depth is rejected by the
    // next test.
    const bool masks = h.biCompression == kBiBitfields && (bpp == 16 || bpp == 32);
    if (h.biCompression != kBiRgb && !masks) return std::nullopt;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        return std::nullopt;
    }

    const auto* extra = static_cast<const uint8_t*>(bitmapInfo) + h.biSize;
    // These 5-5-5 defaults serve 16-bit BI_RGB; 32-bit BI_RGB does not use them.
    uint32_t redMask = 0x7C00, greenMask = 0x03E0, blueMask = 0x001F;  // 16-bit 5-5-5
    if (masks) {
        // With biSize 40 the masks come right after the header; with 52 or more they sit inside it
        // at offset 40.
        const uint8_t* at = h.biSize >= kHeaderWithMasks
                                ? static_cast<const uint8_t*>(bitmapInfo) + sizeof h
                                : extra;
        std::memcpy(&redMask, at, 4);
        std::memcpy(&greenMask, at + 4, 4);
        std::memcpy(&blueMask, at + 8, 4);
    }
    uint32_t colours = 0;
    if (bpp <= 8) {
        const uint32_t most = 1u << bpp;
        // Example: 8 bits with biClrUsed 0 or 300 gives 256 entries; with 16 it gives 16.
        colours = h.biClrUsed == 0 || h.biClrUsed > most ? most : h.biClrUsed;
    }
    const uint8_t* palette = extra;  // blue, green, red, reserved per entry

    // Rows are padded to 32 bits: width 3 at 24 bits is 9 bytes, stored as 12; width 5 at 1 bit
    // fits in 4.
    const size_t srcStride = ((size_t(width) * bpp + 31) / 32) * 4;
    const bool bottomUp = h.biHeight > 0;
    quenrix::QXBitmap out = quenrix::QXBitmap::make(int32_t(width), int32_t(height));
    const auto* src = static_cast<const uint8_t*>(bits);
    for (int64_t y = 0; y < height; ++y) {
        // Bottom-up data stores the last row first, so output row 0 reads source row height-1.
        const uint8_t* row = src + size_t(bottomUp ? height - 1 - y : y) * srcStride;
        uint8_t* dst = out.row(int32_t(y));
        for (int64_t x = 0; x < width; ++x, dst += 3) {
            switch (bpp) {
                case 24:
                    std::memcpy(dst, row + x * 3, 3);
                    break;
                case 32:
                case 16: {
                    uint32_t v = 0;
                    std::memcpy(&v, row + x * (bpp / 8), bpp / 8);
                    if (bpp == 32 && !masks) {
                        // Without masks the first three bytes are already blue, green, red; the
                        // fourth is dropped.
                        std::memcpy(dst, row + x * 4, 3);
                    } else {
                        dst[0] = maskedChannel(v, blueMask);
                        dst[1] = maskedChannel(v, greenMask);
                        dst[2] = maskedChannel(v, redMask);
                    }
                    break;
                }
                default: {  // 1, 4 or 8 bits through the colour table
                    const size_t bit = size_t(x) * bpp;
                    const uint32_t index =
                        (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                    // An index past the colour table leaves the pixel as QXBitmap::make created
                    // it.
                    if (index < colours) std::memcpy(dst, palette + index * 4, 3);
                    break;
                }
            }
        }
    }
    return out;
}

}  // namespace tovy::support_susie
