/*
 * Finds and loads the decoder shared object of each picture format once. PictureModule runs
 * LoadPictureModule under a per-format once flag over each folder from ModuleFolders until one
 * succeeds, and stores the entry points in a static slot. When every folder fails, each folder's
 * reason is joined into one log line. Later calls, and PictureModuleLoaded, only read the slot's
 * loaded flag.
 */
#include "core/QXPictureModule.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "core/QXCodecModule.h"
#include "core/QXLog.h"
#include "tovy/TovUtf8.h"

namespace quenrix {

namespace {

// loaded is set inside call_once but read by PictureModuleLoaded without the once flag, hence
// atomic.
struct ModuleSlot {
    std::once_flag once;
    QXPictureEntries entries;
    std::atomic<bool> loaded{false};
};

ModuleSlot& slotOf(QXPictureFormat format) {
    static ModuleSlot slots[3];
    // kNone would share slot 2 with kRaw; both callers turn kNone away before calling this.
    return slots[format == QXPictureFormat::kHeif ? 0 : format == QXPictureFormat::kJxl ? 1 : 2];
}

const wchar_t* formatLabel(QXPictureFormat format) {
    switch (format) {
        case QXPictureFormat::kHeif:
            return L"HEIF";
        case QXPictureFormat::kJxl:
            return L"JPEG XL";
        default:
            return L"RAW";
    }
}

}  // namespace

const char* PictureModuleName(QXPictureFormat format) {
    switch (format) {
        case QXPictureFormat::kHeif:
            return "libheifcodec.so";
        case QXPictureFormat::kJxl:
            return "libjxlcodec.so";
        case QXPictureFormat::kRaw:
            return "librawcodec.so";
        default:
            return "";
    }
}

bool LoadPictureModule(const std::string& folder, const char* name, QXPictureEntries& entries,
                       std::string& error) {
    // Cleared first, so a failure returns empty entries even when the caller's slot was filled.
    entries = QXPictureEntries();
    void* handle = OpenModuleFile(folder, name, error);
    if (!handle) return false;
    const std::string path = folder + "/" + name;
    auto version = reinterpret_cast<QXPictureInterfaceFn>(::dlsym(handle, kPictureInterfaceName));
    auto size = reinterpret_cast<QXPictureReadSizeFn>(::dlsym(handle, kPictureReadSizeName));
    auto decode = reinterpret_cast<QXPictureDecodeFn>(::dlsym(handle, kPictureDecodeName));
    auto exif = reinterpret_cast<QXPictureReadExifFn>(::dlsym(handle, kPictureReadExifName));
    if (!version || !size || !decode || !exif) {
        error = path + ": an entry point is missing";
        return false;
    }
    // Checked before the entries are stored, so a module of another interface is never called.
    if (version() != kPictureInterface) {
        error = path + ": another interface version";
        return false;
    }
    entries.readSize = size;
    entries.decode = decode;
    entries.readExif = exif;
    return true;
}

const QXPictureEntries* PictureModule(QXPictureFormat format) {
    if (format == QXPictureFormat::kNone) return nullptr;
    ModuleSlot& slot = slotOf(format);
    std::call_once(slot.once, [&slot, format] {
        std::string errors;
        for (const std::string& folder : ModuleFolders()) {
            std::string error;
            if (LoadPictureModule(folder, PictureModuleName(format), slot.entries, error)) {
                slot.loaded = true;
                return;
            }
            // Reasons are joined with "; " in folder order, e.g. two failing folders give "first;
            // second".
            if (!errors.empty()) errors += "; ";
            errors += error;
        }
        QXLog::Write(L"QXPictureModule : load : Failed to load the %s module. (%s)",
                     formatLabel(format), tovy::fromUtf8(errors).c_str());
    });
    return slot.loaded ? &slot.entries : nullptr;
}

bool PictureModuleLoaded(QXPictureFormat format) {
    return format != QXPictureFormat::kNone && slotOf(format).loaded;
}

}  // namespace quenrix
