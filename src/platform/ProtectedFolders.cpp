/*
 * Turns a list of folder paths into device and inode pairs once, so a search can test a folder by
 * the identity its stat gives rather than by how its path is spelled. system() adds fixed system
 * paths and the user's configuration and data folders. of() and add() stat each path and keep the
 * path and its id side by side in two parallel vectors.
 */
#include "platform/ProtectedFolders.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/SpecialFolders.h"

namespace platform {

ProtectedFolders ProtectedFolders::system() {
    std::vector<std::string> paths = {"/proc", "/sys", "/dev",   "/run",   "/boot",
                                      "/etc",  "/usr", "/opt",   "/var",   "/bin",
                                      "/sbin", "/lib", "/lib32", "/lib64", "/snap"};
    paths.push_back(configFolder());
    paths.push_back(dataFolder());
    return of(paths);
}

ProtectedFolders ProtectedFolders::of(const std::vector<std::string>& paths) {
    ProtectedFolders folders;
    folders.add(paths);
    return folders;
}

void ProtectedFolders::add(const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        // stat, not lstat: a linked /bin or home folder protects the folder it leads to.
        struct stat st;
        // An empty path or one that fails stat goes into neither vector, so m_paths and m_ids stay
        // the same length.
        if (path.empty() || ::stat(path.c_str(), &st) != 0) continue;
        m_paths.push_back(path);
        m_ids.push_back(Id{uint64_t(st.st_dev), uint64_t(st.st_ino)});
    }
}

bool ProtectedFolders::contains(uint64_t dev, uint64_t ino) const {
    return std::any_of(m_ids.begin(), m_ids.end(),
                       [&](const Id& id) { return id.dev == dev && id.ino == ino; });
}

bool ProtectedFolders::containsPath(const std::string& path) const {
    struct stat st;
    // A path that cannot be stat'ed counts as not protected.
    if (::stat(path.c_str(), &st) != 0) return false;
    return contains(uint64_t(st.st_dev), uint64_t(st.st_ino));
}

}  // namespace platform
