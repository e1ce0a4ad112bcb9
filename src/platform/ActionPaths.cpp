/*
 * Places files for copy and move actions. It finds a name not yet taken in a folder by numbering
 * it, rebuilds a file's folder path from below a target inside a destination, and writes the text
 * of a relative link. freeNameIn only checks names with lstat, so placeUnderFreeName tries again
 * when another writer takes the chosen name before copyFile or moveFile uses it. keepTreeFolder
 * runs pathBelowTarget and then createSubfolders, and returns the folder and name to place the
 * file under.
 */
#include "platform/ActionPaths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "platform/FileOps.h"
#include "platform/Path.h"

namespace platform {

namespace {

// How often a copy or move chooses a new name after losing one to another writer before
// it gives up; only a folder that fills up as fast as we look gets there.
constexpr int kPlaceAttempts = 64;

// lstat answers whether `path` is taken: 1 taken, 0 free, -1 unknown (errno set).
int taken(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) return 1;
    return errno == ENOENT ? 0 : -1;
}

template <typename Op>
bool placeUnderFreeName(const std::string& from, const std::string& folder, const std::string& name,
                        std::string* placed, Op op) {
    // Each attempt asks freeNameIn again, because a name found free may be taken before op uses
    // it, which op reports as EEXIST.
    for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
        std::string target = freeNameIn(folder, name);
        if (target.empty()) return false;
        if (op(from, target)) {
            if (placed) *placed = target;
            return true;
        }
        // Any failure other than a taken name ends the placing at once.
        if (errno != EEXIST) return false;
        // The name appeared after we chose it; the source is untouched, so choose again.
        struct stat st;
        // If the source is gone, choosing again cannot help, so this lstat's errno is what the
        // caller sees.
        if (::lstat(from.c_str(), &st) != 0) return false;
    }
    // Only reached after losing kPlaceAttempts names in a row.
    errno = EEXIST;
    return false;
}

// Splits `path` at "/" into its components, dropping empty ones.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // The <= lets a last component without a trailing slash be taken; "/a//b/" gives "a" and "b".
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

}  // namespace

// The number goes before the last dot: "photo.jpg" with 2 gives "photo(2).jpg", "a.tar.gz" gives
// "a.tar(1).gz", and "notes" gives "notes(1)".
std::string numberedName(std::string_view name, uint32_t n) {
    size_t dot = name.rfind('.');
    std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
    std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    std::string result(base);
    result += '(';
    result += std::to_string(n);
    result += ')';
    if (!extension.empty()) {
        result += '.';
        result += extension;
    }
    return result;
}

std::string freeNameIn(const std::string& folder, const std::string& name) {
    std::string path = joinPath(folder, name);
    int state = taken(path);
    // A free plain name is used as it is; an lstat error gives an empty string with lstat's errno.
    if (state <= 0) return state == 0 ? path : std::string();
    for (uint32_t n = 1;; ++n) {
        path = joinPath(folder, numberedName(name, n));
        state = taken(path);
        if (state == 0) return path;
        if (state < 0) return {};
        // Stops before n would wrap to 0 and check names again.
        if (n == std::numeric_limits<uint32_t>::max()) break;
    }
    errno = EEXIST;
    return {};
}

bool copyToFreeName(const std::string& from, const std::string& folder, const std::string& name,
                    std::string* placed) {
    return placeUnderFreeName(from, folder, name, placed, copyFile);
}

bool moveToFreeName(const std::string& from, const std::string& folder, const std::string& name,
                    std::string* placed) {
    return placeUnderFreeName(from, folder, name, placed, moveFile);
}

// For example, target "/photos/" and file "/photos/trip/./a.jpg" give relative "trip/a.jpg".
bool pathBelowTarget(std::string_view file, std::string_view target, std::string* relative) {
    if (target.empty() || target.front() != '/') {
        errno = EINVAL;
        return false;
    }
    while (target.size() > 1 && target.back() == '/') target.remove_suffix(1);
    std::string_view rest;
    // With the root as target, every absolute file is below it and the whole path is the rest.
    if (target == "/") {
        if (file.empty() || file.front() != '/') {
            errno = EINVAL;
            return false;
        }
        rest = file;
    } else {
        // The '/' after the prefix keeps "/photosX/a.jpg" from counting as below "/photos".
        if (file.size() <= target.size() || file.compare(0, target.size(), target) != 0 ||
            file[target.size()] != '/') {
            errno = EINVAL;
            return false;
        }
        rest = file.substr(target.size());
    }
    std::string joined;
    for (std::string_view part : components(rest)) {
        if (part == ".") continue;
        // ".." is refused rather than resolved, so the relative path can never climb out of the
        // target.
        if (part == "..") {
            errno = EINVAL;
            return false;
        }
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    if (joined.empty()) {  // the target itself, or only "." below it
        errno = EINVAL;
        return false;
    }
    *relative = std::move(joined);
    return true;
}

bool createSubfolders(const std::string& base, std::string_view subfolders,
                      std::string* failedFolder) {
    const std::vector<std::string_view> parts = components(subfolders);
    for (std::string_view part : parts) {
        // Checked before any folder is made, so a refused path creates nothing.
        if (part == "..") {
            errno = EINVAL;
            return false;
        }
    }
    std::string current = base;
    for (std::string_view part : parts) {
        if (part == ".") continue;
        current = joinPath(current, part);
        if (!createFolder(current)) {
            int err = errno;
            struct stat st;
            // Already there: fine when it is a folder or a link to one.
            if (err == EEXIST && ::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                continue;
            }
            // Something other than a folder holds the name, so EEXIST is reported as ENOTDIR.
            errno = err == EEXIST ? ENOTDIR : err;
            if (failedFolder) *failedFolder = current;
            return false;
        }
    }
    return true;
}

bool keepTreeFolder(const std::string& destination, std::string_view file, std::string_view target,
                    std::string* folder, std::string* name, std::string* failedFolder) {
    std::string relative;
    if (!pathBelowTarget(file, target, &relative)) return false;
    // For relative "trip/day/a.jpg", the subfolders are "trip/day" and the name is "a.jpg". A file
    // directly below the target has no subfolders and goes in the destination itself.
    size_t slash = relative.rfind('/');
    std::string_view subfolders = slash == std::string::npos
                                      ? std::string_view()
                                      : std::string_view(relative).substr(0, slash);
    if (!createSubfolders(destination, subfolders, failedFolder)) return false;
    *folder = subfolders.empty() ? stripTrailingSlashes(std::string_view(destination))
                                 : joinPath(destination, subfolders);
    *name = relative.substr(slash == std::string::npos ? 0 : slash + 1);
    return true;
}

std::string relativeLinkText(std::string_view link, std::string_view kept) {
    auto split = [](std::string_view path) {
        std::vector<std::string_view> parts;
        size_t start = 0;
        while (start <= path.size()) {
            const size_t slash = std::min(path.find('/', start), path.size());
            if (slash > start) parts.push_back(path.substr(start, slash - start));
            start = slash + 1;
        }
        return parts;
    };
    const std::vector<std::string_view> from = split(link), to = split(kept);
    // The folders both lie in; the names themselves are never shared components.
    size_t common = 0;
    // The last component of each path is a name, so it is never counted. Link "/d/a/l" and kept
    // "/d/b/f" share only "d", so common is 1.
    while (common + 1 < from.size() && common + 1 < to.size() && from[common] == to[common]) {
        ++common;
    }
    std::string text;
    // One "../" for each folder of the link below the shared ones. The example gives "../b/f".
    for (size_t i = common; i + 1 < from.size(); ++i) text += "../";
    for (size_t i = common; i < to.size(); ++i) {
        text += to[i];
        if (i + 1 < to.size()) text += '/';
    }
    return text;
}

}  // namespace platform
