/*
 * Reads and writes the process-wide preferences through an ini profile, and finds or makes the
 * folder that holds the settings file. locate and createFolder settle m_settingsFolder, which
 * settingsFilePath, load, save and the profile accessors all build on; until one of them (or
 * setSettingsFolder) has run, settingsFilePath is the bare file name. loadFrom and saveTo map each
 * member to a key of section General, plus the folder history and two counted lists of
 * SearchEmptyFolder; load and save wrap them around a file. The profile accessors re-read the file
 * on every call instead of caching it.
 */
#include "doc/QXAppSettings.h"

#include <sys/stat.h>

#include "core/QXLog.h"
#include "doc/QXFolderHistory.h"
#include "doc/QXIniFile.h"
#include "platform/FileOps.h"
#include "platform/SpecialFolders.h"
#include "tovy/TovUtf8.h"

namespace quenrix {

namespace {

constexpr const char* kGeneral = "General";
constexpr const char* kHistorySection = "Target MRU list";
constexpr const char* kEmptyFolderSection = "SearchEmptyFolder";

// stat follows symbolic links, so a link to a regular file counts as a file here and a link to a
// folder counts as a folder in isFolder.
bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the folder unless it is there already.
bool ensureFolder(const std::string& path) {
    // The second isFolder after a failed create still counts a folder that appeared in the
    // meantime as made.
    return isFolder(path) || platform::createFolder(path) || isFolder(path);
}

std::string withSlash(std::string folder) {
    // An empty folder stays empty rather than becoming "/"; "/opt/q" gives "/opt/q/", and
    // "/opt/q/" is returned unchanged.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// Sums as the 32-bit arithmetic of the stored values does, without overflow traps.
int32_t wrapAdd(int32_t a, int32_t b) {
    // Going through uint32_t avoids signed overflow: x = 2147483600 and w = 100 give -2147483596
    // instead of undefined behaviour.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t readInt(const QXIniFile& ini, const char* key, int32_t current) {
    return ini.getInt(kGeneral, key, current);
}
uint32_t readColor(const QXIniFile& ini, const char* key, uint32_t current) {
    // A colour passes through the signed int, so 0xFFFFFFFF is stored as -1 and cast back
    // unchanged; saveTo uses the matching int32_t cast.
    return static_cast<uint32_t>(ini.getInt(kGeneral, key, static_cast<int32_t>(current)));
}

// A counted list: the first non-empty value replaces the whole list, the first empty one
// ends it, so the current list stays when the count is 0 or the first value is empty.
void readList(const QXIniFile& ini, const std::string& countKey, const std::string& prefix,
              std::vector<std::wstring>& list) {
    // With count 3 and values "a", "", "c", the list becomes {a}. A count of 0 or below reads
    // nothing and keeps the current list.
    const int32_t count = ini.getInt(kEmptyFolderSection, countKey, 0);
    bool replaced = false;
    for (int32_t n = 1; n <= count; ++n) {
        std::string value = ini.getString(kEmptyFolderSection, prefix + std::to_string(n));
        if (value.empty()) break;
        if (!replaced) {
            list.clear();
            replaced = true;
        }
        list.push_back(tovy::fromUtf8(value));
    }
}

// Entries that cannot be stored (empty ones, and those with a line break) are left out;
// an empty entry would end the list when it is read back.
void writeList(QXIniFile& ini, const std::string& countKey, const std::string& prefix,
               const std::vector<std::wstring>& list) {
    // {L"a", L"", L"b"} is written as count 2 with PatternMatch_1=a and PatternMatch_2=b. Older
    // keys beyond the count stay in the file, but readList never reads past the count.
    std::vector<std::string> values;
    for (const std::wstring& entry : list) {
        std::string value = tovy::toUtf8(entry);
        if (!value.empty() && QXIniFile::isStorable(value)) values.push_back(std::move(value));
    }
    ini.setInt(kEmptyFolderSection, countKey, int32_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        ini.setString(kEmptyFolderSection, prefix + std::to_string(i + 1), values[i]);
    }
}

}  // namespace

QXAppSettings::Places QXAppSettings::defaultPlaces() {
    return Places{platform::executableFolder(), platform::logonName(), platform::configFolder()};
}

QXAppSettings& QXAppSettings::instance() {
    // A function-local static is built once on first use, and C++ makes that initialisation safe
    // against concurrent first calls.
    static QXAppSettings settings;
    return settings;
}

QXAppSettings::QXAppSettings() : m_exeFolder(withSlash(platform::executableFolder())) {}

void QXAppSettings::resetToDefaults() {
    // A fresh default instance supplies the values; only the stored parts are copied, so both
    // folders and the cmd switches keep their values.
    const QXAppSettings fresh;
    general() = fresh.general();
    folderHistory = fresh.folderHistory;
    patternMatch = fresh.patternMatch;
    ignoreFile = fresh.ignoreFile;
}

void QXAppSettings::setSettingsFolder(const std::string& folder) {
    m_settingsFolder = withSlash(folder);
}

bool QXAppSettings::locate(const Places& places) {
    // The order is the search order, and the first hit wins. With exeFolder "/opt/q" and logon
    // "ann", the candidates are "/opt/q/", "/opt/q/ann/", then the config folder's
    // Talvor/Quenrix/.
    std::vector<std::string> candidates;
    if (!places.exeFolder.empty()) {
        candidates.push_back(withSlash(places.exeFolder));
        if (!places.logonName.empty()) {
            candidates.push_back(withSlash(withSlash(places.exeFolder) + places.logonName));
        }
    }
    if (!places.configFolder.empty()) {
        candidates.push_back(withSlash(places.configFolder) + "Talvor/Quenrix/");
    }
    for (const std::string& folder : candidates) {
        if (isFile(folder + kFileName)) {
            m_settingsFolder = folder;
            return true;
        }
    }
    // When nothing is found, the settings folder keeps whatever it held before.
    return false;
}

std::string QXAppSettings::choiceFolder(int32_t choice, const Places& places) {
    switch (choice) {
        case kExeFolderLogon:
            // An empty logon name falls back to the executable's folder itself; if both are empty,
            // withSlash yields "".
            if (places.logonName.empty()) return withSlash(places.exeFolder);
            if (places.exeFolder.empty()) return {};
            return withSlash(withSlash(places.exeFolder) + places.logonName);
        case kExeFolder:
            return withSlash(places.exeFolder);
        // kUserConfig and any unknown choice both land here.
        default:
            if (places.configFolder.empty()) return {};
            return withSlash(places.configFolder) + "Talvor/Quenrix/";
    }
}

bool QXAppSettings::createFolder(int32_t choice, const Places& places) {
    // It is cleared first, so every failure path below leaves the settings folder empty.
    m_settingsFolder.clear();
    const std::string folder = choiceFolder(choice, places);
    if (folder.empty()) return false;
    bool ok = true;
    if (choice == kExeFolderLogon && !places.logonName.empty()) {
        // choiceFolder ends in a slash; substr drops it before the folder is made.
        ok = ensureFolder(folder.substr(0, folder.size() - 1));
    } else if (choice != kExeFolderLogon && choice != kExeFolder) {
        // The configuration folder itself may be missing on a fresh account.
        const std::string config = withSlash(places.configFolder);
        // Each level is made in turn, and && stops at the first level that fails.
        ok = ensureFolder(config.substr(0, config.size() - 1)) && ensureFolder(config + "Talvor") &&
             ensureFolder(config + "Talvor/Quenrix");
    } else {
        // The executable's own folder is only checked and never created.
        ok = isFolder(folder);
    }
    if (!ok) return false;
    m_settingsFolder = folder;
    return true;
}

void QXAppSettings::loadFrom(const QXIniFile& ini) {
    susiePath = ini.getString(kGeneral, "SusiePath", susiePath);
    colorBack = readColor(ini, "ColorBack", colorBack);
    colorBackOdd = readColor(ini, "ColorBackOdd", colorBackOdd);
    colorBackEven = readColor(ini, "ColorBackEven", colorBackEven);
    colorText = readColor(ini, "ColorText", colorText);
    recycle = readInt(ini, "Recycle", recycle);
    showGrid = readInt(ini, "ShowGrid", showGrid);
    showTotalFileSize = readInt(ini, "ShowTotalFileSize", showTotalFileSize);
    logging = readInt(ini, "Logging", logging);
    checkSubFolder = readInt(ini, "CheckSubFolder", checkSubFolder);
    // The window's place reads as -1 wherever it is missing, whatever was held before.
    const int32_t x = readInt(ini, "FrameWindowX", -1);
    const int32_t y = readInt(ini, "FrameWindowY", -1);
    const int32_t w = readInt(ini, "FrameWindowW", -1);
    const int32_t h = readInt(ini, "FrameWindowH", -1);
    // Stored width and height become right and bottom. When all four keys are missing, -1 each
    // gives {-1, -1, -2, -2}, the header's default.
    frameWindow = QXRect{x, y, wrapAdd(x, w), wrapAdd(y, h)};
    frameWindowShow = readInt(ini, "FrameWindowShow", -1);
    // The stored text is UTF-8; the current wide value, converted to UTF-8, serves as the default
    // when the key is absent.
    columns = tovy::fromUtf8(ini.getString(kGeneral, "Columns", tovy::toUtf8(columns)));
    columnWidth = tovy::fromUtf8(ini.getString(kGeneral, "ColumnWidth", tovy::toUtf8(columnWidth)));
    thumbnailSize = readInt(ini, "ThumbnailSize", thumbnailSize);
    thumbnailDispSize = readInt(ini, "ThumbnailDispSize", thumbnailDispSize);
    thumbnailMargin = readInt(ini, "ThumbnailMargin", thumbnailMargin);
    showThumbnail = readInt(ini, "ShowThumbnail", showThumbnail);
    enableZoomIn = readInt(ini, "EnableZoomIn", enableZoomIn);
    cache = readInt(ini, "Cache", cache);
    defaultRunMode = readInt(ini, "DefaultRunMode", defaultRunMode);
    scriptTimeLimit = readInt(ini, "ScriptTimeLimit", scriptTimeLimit);
    relativeSymlinks = readInt(ini, "RelativeSymlinks", relativeSymlinks);

    QXFolderHistory history;
    // The in-memory entries go in first and the file's Dir1..Dir10 after them, so the live list
    // takes precedence over the stored one in the merge.
    for (const std::string& path : folderHistory) history.loadAppend(path);
    for (size_t n = 1; n <= kHistoryLimit; ++n) {
        history.loadAppend(ini.getString(kHistorySection, "Dir" + std::to_string(n)));
    }
    folderHistory = history.entries();

    readList(ini, "PatternMatchCount", "PatternMatch_", patternMatch);
    readList(ini, "IgnoreFileCount", "IgnoreFile_", ignoreFile);
}

void QXAppSettings::saveTo(QXIniFile& ini) const {
    // Text with a line break cannot be stored; the file keeps what it had.
    ini.setString(kGeneral, "SusiePath", susiePath);
    ini.setInt(kGeneral, "ColorBack", int32_t(colorBack));
    ini.setInt(kGeneral, "ColorBackOdd", int32_t(colorBackOdd));
    ini.setInt(kGeneral, "ColorBackEven", int32_t(colorBackEven));
    ini.setInt(kGeneral, "ColorText", int32_t(colorText));
    ini.setInt(kGeneral, "Recycle", recycle);
    ini.setInt(kGeneral, "ShowGrid", showGrid);
    ini.setInt(kGeneral, "ShowTotalFileSize", showTotalFileSize);
    ini.setInt(kGeneral, "Logging", logging);
    ini.setInt(kGeneral, "CheckSubFolder", checkSubFolder);
    ini.setInt(kGeneral, "FrameWindowX", frameWindow.left);
    ini.setInt(kGeneral, "FrameWindowY", frameWindow.top);
    // wrapSub is the inverse of loadFrom's wrapAdd, so a rectangle read in and saved back gives
    // the same four stored numbers.
    ini.setInt(kGeneral, "FrameWindowW", wrapSub(frameWindow.right, frameWindow.left));
    ini.setInt(kGeneral, "FrameWindowH", wrapSub(frameWindow.bottom, frameWindow.top));
    ini.setInt(kGeneral, "FrameWindowShow", frameWindowShow);
    ini.setString(kGeneral, "Columns", tovy::toUtf8(columns));
    ini.setString(kGeneral, "ColumnWidth", tovy::toUtf8(columnWidth));
    ini.setInt(kGeneral, "ThumbnailSize", thumbnailSize);
    ini.setInt(kGeneral, "ThumbnailDispSize", thumbnailDispSize);
    ini.setInt(kGeneral, "ThumbnailMargin", thumbnailMargin);
    ini.setInt(kGeneral, "ShowThumbnail", showThumbnail);
    ini.setInt(kGeneral, "EnableZoomIn", enableZoomIn);
    ini.setInt(kGeneral, "Cache", cache);
    ini.setInt(kGeneral, "DefaultRunMode", defaultRunMode);
    ini.setInt(kGeneral, "ScriptTimeLimit", scriptTimeLimit);
    ini.setInt(kGeneral, "RelativeSymlinks", relativeSymlinks);

    // A folder whose name holds a line break is not written (it could not be read back,
    // and must not add a key).
    size_t n = 0;
    // n counts only the keys actually written, so skipped entries leave no gap and the keys run
    // Dir1..Dir n without holes.
    for (const std::string& path : folderHistory) {
        if (n == kHistoryLimit) break;
        if (path.empty() || !QXIniFile::isStorable(path)) continue;
        ini.setString(kHistorySection, "Dir" + std::to_string(++n), path);
    }
    // Places a longer list used before are emptied, or they would be read back.
    while (++n <= kHistoryLimit) {
        const std::string key = "Dir" + std::to_string(n);
        if (ini.hasKey(kHistorySection, key)) ini.setString(kHistorySection, key, "");
    }

    writeList(ini, "PatternMatchCount", "PatternMatch_", patternMatch);
    writeList(ini, "IgnoreFileCount", "IgnoreFile_", ignoreFile);
}

bool QXAppSettings::load() {
    QXIniFile ini;
    if (!ini.load(settingsFilePath())) {
        // Logging is applied even on failure, from the value held in memory.
        QXLog::setEnabled(logging != 0);
        return false;
    }
    loadFrom(ini);
    QXLog::setEnabled(logging != 0);
    return true;
}

bool QXAppSettings::save() const {
    const std::string path = settingsFilePath();
    QXIniFile ini;
    // A file that is there but cannot be read is not replaced: its other keys would go.
    if (!ini.load(path)) return false;
    saveTo(ini);
    return ini.store(path);
}

std::string QXAppSettings::profileString(std::string_view section, std::string_view key,
                                         std::string_view def) const {
    QXIniFile ini;
    // The load result is ignored, and the whole file is read again for each single value.
    ini.load(settingsFilePath());
    return ini.getString(section, key, def);
}

int32_t QXAppSettings::profileInt(std::string_view section, std::string_view key,
                                  int32_t def) const {
    QXIniFile ini;
    ini.load(settingsFilePath());
    return ini.getInt(section, key, def);
}

bool QXAppSettings::writeProfileString(std::string_view section, std::string_view key,
                                       std::string_view value) const {
    const std::string path = settingsFilePath();
    QXIniFile ini;
    // Nothing is stored unless both the load and the set succeed; otherwise the file stays
    // untouched.
    if (!ini.load(path) || !ini.setString(section, key, value)) return false;
    return ini.store(path);
}

bool QXAppSettings::writeProfileInt(std::string_view section, std::string_view key,
                                    int32_t value) const {
    // The integer is stored as decimal text through the string path, so it shares the same
    // load-set-store steps.
    return writeProfileString(section, key, std::to_string(value));
}

}  // namespace quenrix
