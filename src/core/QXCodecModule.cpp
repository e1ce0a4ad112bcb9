/*
 * Finds, loads and calls the codec shared object at run time. CodecModule resolves it once, under
 * std::call_once, by trying each folder from ModuleFolders in turn through LoadCodecModule. That
 * function opens the file with OpenModuleFile and checks every export and the interface version.
 * The first folder that passes wins, and its entry table stays in a function-local static. The
 * Codec* wrappers each ask CodecModule for that table and treat a missing module like a failed
 * call, giving false or an empty bitmap.
 */
#include "core/QXCodecModule.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <mutex>
#include <vector>

#include "core/QXLog.h"
#include "platform/SpecialFolders.h"
#include "tovy/TovUtf8.h"

namespace quenrix {

std::vector<std::string> ModuleFolders() {
    std::vector<std::string> folders;
    const std::string beside = platform::programModuleFolder();
    if (!beside.empty()) folders.push_back(beside);
#ifdef QUENRIX_CODEC_MODULE_DIR
    // The build folder is skipped when it equals the program's folder, so one location is never
    // tried twice.
    if (std::string(QUENRIX_CODEC_MODULE_DIR) != beside) {
        folders.emplace_back(QUENRIX_CODEC_MODULE_DIR);
    }
#endif
    return folders;
}

void* OpenModuleFile(const std::string& folder, const char* name, std::string& error) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    struct stat st;
    // Checking first gives a plain "not found" reason instead of the loader's message, and refuses
    // a folder or device that carries the module's name.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": not found";
        return nullptr;
    }
    // RTLD_NOW resolves every symbol at load time, so a broken dependency fails here rather than
    // at a later call; RTLD_LOCAL keeps the module's symbols out of the global namespace.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        error = why ? why : path + ": cannot be loaded";
    }
    return handle;
}

bool LoadCodecModule(const std::string& folder, QXCodecEntries& entries, std::string& error) {
    // Cleared first, so a refused folder leaves no pointers behind from an earlier attempt.
    entries = QXCodecEntries();
    void* handle = OpenModuleFile(folder, kCodecModuleName, error);
    if (!handle) return false;
    const std::string path = folder + "/" + kCodecModuleName;
    // From here the module stays loaded even when it is refused: its libraries may have
    // started threads while they loaded.
    auto version = reinterpret_cast<QXCodecInterfaceFn>(::dlsym(handle, kCodecInterfaceName));
    auto decode =
        reinterpret_cast<QXCodecDecodePictureFn>(::dlsym(handle, kCodecDecodePictureName));
    auto video = reinterpret_cast<QXCodecReadVideoFn>(::dlsym(handle, kCodecReadVideoName));
    auto scale = reinterpret_cast<QXCodecScaleFn>(::dlsym(handle, kCodecScaleName));
    auto features =
        reinterpret_cast<QXCodecImageFeaturesFn>(::dlsym(handle, kCodecImageFeaturesName));
    auto strict =
        reinterpret_cast<QXCodecStrictHistogramsFn>(::dlsym(handle, kCodecStrictHistogramsName));
    // The version export is required but not kept; the other five pointers are stored only after
    // the version matches.
    if (!version || !decode || !video || !scale || !features || !strict) {
        error = path + ": an entry point is missing";
        return false;
    }
    if (version() != kCodecInterface) {
        error = path + ": another interface version";
        return false;
    }
    entries.decodePicture = decode;
    entries.readVideo = video;
    entries.scale = scale;
    entries.imageFeatures = features;
    entries.strictHistograms = strict;
    return true;
}

const QXCodecEntries* CodecModule() {
    static std::once_flag once;
    static QXCodecEntries entries;
    static bool loaded = false;
    std::call_once(once, [] {
        const std::vector<std::string> folders = ModuleFolders();
        std::string errors;
        // Each failing folder adds its reason, joined by "; ", for example "a/libcvcodecs.so: not
        // found; b/libcvcodecs.so: another interface version"; the log line is written only when
        // no folder succeeded.
        for (const std::string& folder : folders) {
            std::string error;
            if (LoadCodecModule(folder, entries, error)) {
                loaded = true;
                return;
            }
            if (!errors.empty()) errors += "; ";
            errors += error;
        }
        QXLog::Write(L"QXCodecModule : load : Failed to load the codec module. (%s)",
                     tovy::fromUtf8(errors).c_str());
    });
    // Read after call_once has returned, so every caller sees loaded and entries as the lambda
    // left them.
    return loaded ? &entries : nullptr;
}

bool CodecDecodePicture(const uint8_t* data, size_t size, QXBitmap& picture, int reduction) {
    const QXCodecEntries* module = CodecModule();
    // Only a return of exactly 1 counts as success; on anything else the picture is reset, so the
    // caller never keeps a partial bitmap.
    if (module && module->decodePicture(data, size, reduction, &picture) == 1) return true;
    picture = QXBitmap();
    return false;
}

bool CodecReadVideo(const std::string& path, QXCodecVideo& video) {
    const QXCodecEntries* module = CodecModule();
    return module && module->readVideo(path.c_str(), &video) == 1;
}

QXBitmap CodecScale(const QXBitmap& source, int32_t width, int32_t height, bool area) {
    QXBitmap scaled;
    const QXCodecEntries* module = CodecModule();
    if (!module || module->scale(&source, width, height, area ? 1 : 0, &scaled) != 1) return {};
    return scaled;
}

bool CodecImageFeatures(const QXBitmap& image, int32_t* histogram, int32_t* pattern,
                        int32_t* medianPattern) {
    const QXCodecEntries* module = CodecModule();
    return module && module->imageFeatures(&image, histogram, pattern, medianPattern) == 1;
}

bool CodecStrictHistograms(const QXBitmap& image, int32_t* colour, int32_t* hue) {
    const QXCodecEntries* module = CodecModule();
    return module && module->strictHistograms(&image, colour, hue) == 1;
}

}  // namespace quenrix
