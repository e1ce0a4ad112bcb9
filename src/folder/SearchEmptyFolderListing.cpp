/*
 * Reads directories through descriptors for the two workers. A folder is opened relative to a
 * parent that is already open, so no path is looked up again between checks. Each listed entry is
 * stat'ed relative to the same descriptor. A mount root is recognised by a change of device or by
 * the kernel's mount-root attribute. Target identities are collected as (device, inode) pairs.
 */
#include "folder/SearchEmptyFolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Quenrix {

int openFolderAt(int parentFd, const std::string& name, bool followLink) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // With O_NOFOLLOW, openat fails on a final symbolic link instead of opening the folder it
    // points to.
    if (!followLink) flags |= O_NOFOLLOW;
    return ::openat(parentFd, name.c_str(), flags);
}

bool readFolder(int fd, std::vector<SearchEmptyFolderItem>& items, int* err) {
    items.clear();
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // handed over and the caller's descriptor stays open.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        if (err) *err = errno;
        return false;
    }
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        if (err) *err = errno;
        ::close(own);
        return false;
    }
    ::rewinddir(dir);
    // readdir returns null both at the end and on an error; clearing errno before each call tells
    // the two apart.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        SearchEmptyFolderItem item;
        item.name = entry->d_name;
        if (!platform::statAt(fd, entry->d_name, item.st, &item.statError)) {
            // A failed stat leaves an empty FileStat and a nonzero statError, so callers never see
            // a partial stat.
            item.st = platform::FileStat{};
        } else {
            item.statError = 0;
        }
        items.push_back(std::move(item));
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        if (err) *err = readError;
        return false;
    }
    return true;
}

bool isMountPoint(int parentFd, const std::string& name, uint64_t parentDev, uint64_t dev) {
    // A device other than the parent's is enough. The same device can still be a bind mount, hence
    // the statx test.
    if (dev != parentDev) return true;
    struct statx stx;
    if (::statx(parentFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, 0, &stx) != 0) {
        return true;  // unknown: treated as the safe answer
    }
    // Both the mask bit and the attribute bit must be set. A kernel or file system that does not
    // report the attribute leaves the mask bit clear, and the entry then counts as no mount point.
    return (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

FolderIds folderIdsOf(const std::vector<std::string>& paths) {
    FolderIds ids;
    for (const std::string& path : paths) {
        struct stat st;
        // stat follows symbolic links. Empty paths, paths that cannot be stat'ed and non-folders
        // add no id.
        if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            ids.emplace(uint64_t(st.st_dev), uint64_t(st.st_ino));
        }
    }
    return ids;
}

}  // namespace Quenrix
