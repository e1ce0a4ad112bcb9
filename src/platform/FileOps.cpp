#include "platform/FileOps.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace platform {

namespace {

constexpr size_t kCopyBufferSize = 1 << 20;

// Keeps errno across clean-up calls that may change it.
class ErrnoKeeper {
public:
    ErrnoKeeper() : m_saved(errno) {}
    ~ErrnoKeeper() { errno = m_saved; }

private:
    int m_saved;
};

// What a test asks the file system to lack (setRenameFaultsForTests).
std::atomic<bool> g_noRenameNoReplace{false};
std::atomic<bool> g_noHardLinks{false};
std::atomic<bool> g_noExchange{false};

int renameNoReplace(const char* from, const char* to) {
    if (g_noRenameNoReplace.load()) {
        errno = EINVAL;
        return -1;
    }
#ifdef RENAME_NOREPLACE
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
    return int(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1u /* NOREPLACE */));
#endif
}

void closeKeepingErrno(int fd) {
    ErrnoKeeper keep;
    ::close(fd);
}

// Removes `path` only while it is still the file we created (dev, ino), keeping errno.
void removeOwnFile(const std::string& path, dev_t dev, ino_t ino) {
    ErrnoKeeper keep;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino) {
        ::unlink(path.c_str());
    }
}

// Opens a file for reading its content: never through a link, never blocking on a FIFO,
// and only when it is a regular file (EISDIR for a folder, EINVAL for anything else).
int openSource(const std::string& path, struct stat& st) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0) {
        closeKeepingErrno(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool copyData(int in, int out) {
    std::unique_ptr<char[]> buffer(new char[kCopyBufferSize]);
    for (;;) {
        ssize_t n = ::read(in, buffer.get(), kCopyBufferSize);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        if (!writeAll(out, buffer.get(), size_t(n))) return false;
    }
}

// Copies the open regular file `in` (whose stat is `st`) into the new file `to`: data,
// mode, access and write times, synced to disk. The target is created exclusively, so
// nothing is replaced. On failure no target is left and errno tells why. On success
// *created holds the new file's stat.
bool copyInto(int in, const struct stat& st, const std::string& to, struct stat* created) {
    // Owner-only until the copy is complete; the source's mode is applied at the end.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return false;
    struct stat outSt;
    if (::fstat(out, &outSt) != 0) {
        ErrnoKeeper keep;
        ::close(out);
        ::unlink(to.c_str());  // O_EXCL just made it; nobody else's file can be here
        return false;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    bool ok = copyData(in, out) && ::fchmod(out, st.st_mode & 07777) == 0 &&
              ::futimens(out, times) == 0 && ::fsync(out) == 0;
    if (!ok) closeKeepingErrno(out);
    if (ok && ::close(out) != 0) ok = false;
    if (!ok) {
        removeOwnFile(to, outSt.st_dev, outSt.st_ino);
        return false;
    }
    if (created) *created = outSt;
    return true;
}

// The folder part of `path`: "." without a slash, "/" for an entry of the root.
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a new directory entry durable (best effort: some file systems refuse fsync on
// a folder).
void syncParentFolder(const std::string& path) {
    const std::string folder = folderOf(path);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A move between file systems: copy, sync, and remove the source only once the copy is
// safe. The source must not have changed meanwhile (EBUSY otherwise), or removing it
// would lose what the copy missed.
bool moveByCopy(const std::string& from, const std::string& to) {
    struct stat st;
    int in = openSource(from, st);
    if (in < 0) return false;
    struct stat created;
    if (!copyInto(in, st, to, &created)) {
        closeKeepingErrno(in);
        return false;
    }
    syncParentFolder(to);
    struct stat after, now;
    bool unchanged =
        ::fstat(in, &after) == 0 && after.st_size == st.st_size &&
        after.st_mtim.tv_sec == st.st_mtim.tv_sec && after.st_mtim.tv_nsec == st.st_mtim.tv_nsec &&
        ::lstat(from.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
    ::close(in);
    if (!unchanged) {
        errno = EBUSY;
        removeOwnFile(to, created.st_dev, created.st_ino);
        return false;
    }
    if (::unlink(from.c_str()) != 0) {
        removeOwnFile(to, created.st_dev, created.st_ino);
        return false;
    }
    return true;
}

// Where renameat2 cannot refuse to replace: link the new name (which fails when it
// exists), then drop the old one. Folders cannot be linked. On a file system without
// hard links a regular file is copied when `copyWithoutLinks` allows it.
bool moveByLink(const std::string& from, const std::string& to, bool copyWithoutLinks) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    bool linked = false;
    if (g_noHardLinks.load()) {
        errno = EPERM;
    } else {
        linked = ::link(from.c_str(), to.c_str()) == 0;
    }
    if (!linked) {
        // A file system without hard links: an exclusive copy keeps the guarantee.
        if (copyWithoutLinks && S_ISREG(st.st_mode) && (errno == EPERM || errno == EOPNOTSUPP)) {
            return moveByCopy(from, to);
        }
        return false;
    }
    if (::unlink(from.c_str()) != 0) {
        removeOwnFile(to, st.st_dev, st.st_ino);
        return false;
    }
    return true;
}

// Defined with the test hook below.
void callActHook(ActStage stage, const std::string& path, const std::string& aside);

}  // namespace

bool deleteFile(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
        errno = EACCES;
        return false;
    }
    return ::unlink(path.c_str()) == 0;
}

bool moveFile(const std::string& from, const std::string& to) {
    if (renameNoReplace(from.c_str(), to.c_str()) == 0) return true;
    switch (errno) {
        case EINVAL:
        case ENOSYS:
        case EOPNOTSUPP:
            return moveByLink(from, to, true);
        case EXDEV: {
            struct stat st;
            if (::lstat(from.c_str(), &st) != 0) return false;
            if (!S_ISREG(st.st_mode)) {
                errno = EXDEV;
                return false;
            }
            return moveByCopy(from, to);
        }
        default:
            return false;
    }
}

bool renameFile(const std::string& from, const std::string& to) {
    if (renameNoReplace(from.c_str(), to.c_str()) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        return moveByLink(from, to, false);
    }
    return false;
}

bool renameKeepingFile(const std::string& from, const std::string& to) {
    if (renameFile(from, to)) return true;
    if (errno != EPERM && errno != EOPNOTSUPP) return false;
    // Neither a refusing rename nor hard links (vfat, some network file systems): a plain
    // rename, once the name is seen to be free.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void setRenameFaultsForTests(bool noRenameNoReplace, bool noHardLinks) {
    g_noRenameNoReplace.store(noRenameNoReplace);
    g_noHardLinks.store(noHardLinks);
}

bool copyFile(const std::string& from, const std::string& to) {
    struct stat st;
    int in = openSource(from, st);
    if (in < 0) return false;
    bool ok = copyInto(in, st, to, nullptr);
    closeKeepingErrno(in);
    if (ok) callActHook(ActStage::kCopied, from, to);
    return ok;
}

bool createFolder(const std::string& path) {
    return ::mkdir(path.c_str(), 0777) == 0;
}

bool removeFolder(const std::string& path) {
    return ::rmdir(path.c_str()) == 0;
}

std::string createTempFileName(const std::string& folder) {
    if (folder.empty()) {
        errno = ENOENT;
        return {};
    }
    std::string prefix = folder.back() == '/' ? folder : folder + "/";
    // Start somewhere different each call so that concurrent callers rarely collide.
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint32_t start = uint32_t(ts.tv_nsec ^ (ts.tv_sec << 8) ^ (uint32_t(getpid()) * 2654435761u));
    for (uint32_t i = 0; i < 0x10000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "___%04X.TMP", unsigned((start + i) & 0xFFFF));
        std::string path = prefix + name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

bool stillSameFile(const std::string& path, const FileStat& recorded) {
    FileStat now;
    if (!statPath(path, now)) return false;
    return now.dev == recorded.dev && now.ino == recorded.ino && now.size == recorded.size &&
           now.writeNs == recorded.writeNs && now.changeNs == recorded.changeNs;
}

namespace {

// How many names actOnSameFile tries before it gives up on taking a file aside; only a
// folder that fills with our own names as fast as we choose them gets there.
constexpr int kAsideAttempts = 64;

ActHook& actHook() {
    static ActHook hook;
    return hook;
}

void callActHook(ActStage stage, const std::string& path, const std::string& aside) {
    if (actHook()) actHook()(stage, path, aside);
}

// A name for a file taken aside in `folder`: "___QX" and eight hex digits, ".TMP", from a
// counter shared by the threads of this process mixed with the process id and the clock,
// so that concurrent callers and processes rarely pick the same one.
std::string asideCandidate(const std::string& folder) {
    static std::atomic<uint32_t> counter{0};
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint32_t value = (counter.fetch_add(1) * 2654435761u) ^ uint32_t(getpid() << 16) ^
                           uint32_t(ts.tv_nsec) ^ uint32_t(ts.tv_sec);
    char name[24];
    std::snprintf(name, sizeof name, "___QX%08X.TMP", unsigned(value));
    return folder == "/" ? "/" + std::string(name) : folder + "/" + name;
}

// Whether the open file `fd` is the file `expected` describes, leaving out the change time.
bool sameInodeAs(int fd, const FileStat& expected, struct stat& now) {
    return ::fstat(fd, &now) == 0 && uint64_t(now.st_dev) == expected.dev &&
           uint64_t(now.st_ino) == expected.ino &&
           (now.st_mode & S_IFMT) == (expected.mode & S_IFMT) &&
           uint64_t(now.st_size) == expected.size &&
           int64_t(now.st_mtim.tv_sec) * 1000000000 + now.st_mtim.tv_nsec == expected.writeNs;
}

// The change time of the inode open as `fd`, or 0 when its last name is gone.
int64_t changeTimeOf(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) return 0;
    return int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

}  // namespace

void setActHookForTests(ActHook hook) {
    actHook() = std::move(hook);
}

ActResult actOnSameFile(const std::string& path, const FileStat& expected, const AsideAct& act,
                        ActReport* report) {
    ActReport own;
    ActReport& out = report ? *report : own;
    out = ActReport{};
    if (!stillSameFile(path, expected)) {
        errno = ESTALE;
        return ActResult::kChanged;
    }
    callActHook(ActStage::kChecked, path, std::string());

    const std::string folder = folderOf(path);
    std::string aside;
    for (int attempt = 0; attempt < kAsideAttempts && aside.empty(); ++attempt) {
        std::string candidate = asideCandidate(folder);
        if (renameFile(path, candidate)) {
            aside = std::move(candidate);
        } else if (errno != EEXIST) {
            return errno == ENOENT ? ActResult::kChanged : ActResult::kFailed;
        }
    }
    if (aside.empty()) {
        errno = EEXIST;
        return ActResult::kFailed;
    }
    out.aside = aside;
    callActHook(ActStage::kAside, path, aside);

    // Puts the file back; the errno of the failed step is kept when that succeeds.
    auto putBack = [&](int err, ActResult result) {
        if (!renameFile(aside, path)) return ActResult::kNotRestored;
        errno = err;
        return result;
    };
    // The check and everything after it go through this handle, so that the change time
    // read at the end is the one of the inode that was checked.
    const int fd = ::open(aside.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat now;
    if (fd < 0 || !sameInodeAs(fd, expected, now)) {
        if (fd >= 0) ::close(fd);
        return putBack(ESTALE, ActResult::kChanged);
    }
    ActResult result = ActResult::kDone;
    if (!act(aside)) result = putBack(errno, ActResult::kFailed);
    ErrnoKeeper keep;
    out.changeNs = changeTimeOf(fd);
    ::close(fd);
    return result;
}

namespace {

constexpr size_t kCompareBufferSize = 1 << 18;

int renameExchange(const char* from, const char* to) {
    if (g_noExchange.load()) {
        errno = EINVAL;
        return -1;
    }
#ifdef RENAME_EXCHANGE
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
#else
    return int(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 2u /* EXCHANGE */));
#endif
}

bool readFully(int fd, char* data, size_t size, uint64_t offset, size_t* got) {
    *got = 0;
    while (*got < size) {
        const ssize_t n = ::pread(fd, data + *got, size - *got, off_t(offset + *got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        *got += size_t(n);
    }
    return true;
}

// The new name of a link or clone of `keptFd` (the kept file `kept`) in `folder`, made
// under a fresh name. kChanged when a hard link turned out to name another inode than the
// one checked; kFailed with errno set otherwise. `ticked` is the stat of the file the new
// name replaces (a clone takes its mode, owner and times).
LinkResult makeLinkNamed(const std::string& folder, const std::string& kept, int keptFd,
                         const struct stat& keptSt, const struct stat& ticked, LinkKind kind,
                         const std::string& linkText, std::string* made) {
    for (int attempt = 0; attempt < kAsideAttempts; ++attempt) {
        const std::string candidate = asideCandidate(folder);
        if (kind == LinkKind::kSymbolic) {
            if (::symlink(linkText.c_str(), candidate.c_str()) == 0) {
                *made = candidate;
                return LinkResult::kDone;
            }
        } else if (kind == LinkKind::kHard) {
            if (::link(kept.c_str(), candidate.c_str()) == 0) {
                struct stat st;
                if (::lstat(candidate.c_str(), &st) != 0 || st.st_dev != keptSt.st_dev ||
                    st.st_ino != keptSt.st_ino) {
                    // The kept path was swapped after it was opened: the link is not ours
                    // to keep; the name is ours (link never replaces), so it goes.
                    ::unlink(candidate.c_str());
                    errno = ESTALE;
                    return LinkResult::kChanged;
                }
                *made = candidate;
                return LinkResult::kDone;
            }
        } else {
            const int out = ::open(candidate.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (out >= 0) {
                struct stat outSt;
                const timespec times[2] = {ticked.st_atim, ticked.st_mtim};
                bool ok = ::fstat(out, &outSt) == 0 && ::ioctl(out, FICLONE, keptFd) == 0;
                if (ok && ::fchown(out, ticked.st_uid, ticked.st_gid) != 0 && errno != EPERM) {
                    ok = false;
                }
                // After the owner: a change of owner clears the set-id bits.
                ok = ok && ::fchmod(out, ticked.st_mode & 07777) == 0 &&
                     ::futimens(out, times) == 0 && ::fsync(out) == 0;
                if (!ok) closeKeepingErrno(out);
                if (ok && ::close(out) != 0) ok = false;
                if (!ok) {
                    removeOwnFile(candidate, outSt.st_dev, outSt.st_ino);
                    return LinkResult::kFailed;
                }
                *made = candidate;
                return LinkResult::kDone;
            }
        }
        if (errno != EEXIST) return LinkResult::kFailed;
    }
    errno = EEXIST;
    return LinkResult::kFailed;
}

// Removes the link or clone `made` (identity `st`), keeping errno.
void removeMade(const std::string& made, const struct stat& st) {
    removeOwnFile(made, st.st_dev, st.st_ino);
}

}  // namespace

bool sameBytes(int a, int b, uint64_t size) {
    std::unique_ptr<char[]> left(new char[kCompareBufferSize]);
    std::unique_ptr<char[]> right(new char[kCompareBufferSize]);
    uint64_t offset = 0;
    while (offset < size) {
        const size_t want = size_t(std::min<uint64_t>(kCompareBufferSize, size - offset));
        size_t gotLeft = 0, gotRight = 0;
        if (!readFully(a, left.get(), want, offset, &gotLeft) ||
            !readFully(b, right.get(), want, offset, &gotRight)) {
            return false;
        }
        if (gotLeft != want || gotRight != want ||
            std::memcmp(left.get(), right.get(), want) != 0) {
            errno = 0;
            return false;
        }
        offset += want;
    }
    // Neither may have grown past the size both were checked at.
    char extra;
    size_t gotLeft = 0, gotRight = 0;
    if (!readFully(a, &extra, 1, size, &gotLeft) || !readFully(b, &extra, 1, size, &gotRight)) {
        return false;
    }
    if (gotLeft != 0 || gotRight != 0) {
        errno = 0;
        return false;
    }
    return true;
}

void setExchangeFaultForTests(bool noExchange) {
    g_noExchange.store(noExchange);
}

LinkResult replaceByLink(const std::string& path, const FileStat& expected, const std::string& kept,
                         const FileStat& keptExpected, LinkKind kind, const std::string& linkText,
                         LinkReport* report) {
    LinkReport own;
    LinkReport& out = report ? *report : own;
    out = LinkReport{};
    if (expected.dev == keptExpected.dev && expected.ino == keptExpected.ino) {
        errno = EEXIST;
        return LinkResult::kFailed;
    }
    if (!stillSameFile(path, expected) || !stillSameFile(kept, keptExpected)) {
        errno = ESTALE;
        return LinkResult::kChanged;
    }
    // Both are read through descriptors checked to be the recorded inodes.
    struct stat tickedSt, keptSt, now;
    const int tickedFd = openSource(path, tickedSt);
    if (tickedFd < 0) return errno == ENOENT ? LinkResult::kChanged : LinkResult::kFailed;
    const int keptFd = openSource(kept, keptSt);
    if (keptFd < 0) {
        closeKeepingErrno(tickedFd);
        return errno == ENOENT ? LinkResult::kChanged : LinkResult::kFailed;
    }
    auto finish = [&](LinkResult result) {
        ErrnoKeeper keep;
        struct stat st;
        if (::fstat(keptFd, &st) == 0) {
            out.keptChangeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        }
        ::close(tickedFd);
        ::close(keptFd);
        return result;
    };
    if (!sameInodeAs(tickedFd, expected, now) || !sameInodeAs(keptFd, keptExpected, now)) {
        errno = ESTALE;
        return finish(LinkResult::kChanged);
    }
    if (!sameBytes(tickedFd, keptFd, expected.size)) {
        if (errno != 0) return finish(LinkResult::kFailed);
        return finish(LinkResult::kDiffers);
    }
    // A write during the comparison would leave it comparing two moments of a file.
    if (!sameInodeAs(tickedFd, expected, now) || !sameInodeAs(keptFd, keptExpected, now)) {
        errno = ESTALE;
        return finish(LinkResult::kChanged);
    }

    std::string made;
    const LinkResult linked =
        makeLinkNamed(folderOf(path), kept, keptFd, keptSt, tickedSt, kind, linkText, &made);
    if (linked != LinkResult::kDone) return finish(linked);
    struct stat madeSt;
    if (::lstat(made.c_str(), &madeSt) != 0) return finish(LinkResult::kFailed);
    callActHook(ActStage::kLinked, path, made);

    if (!stillSameFile(path, expected)) {
        removeMade(made, madeSt);
        errno = ESTALE;
        return finish(LinkResult::kChanged);
    }
    callActHook(ActStage::kReplacing, path, made);

    if (renameExchange(made.c_str(), path.c_str()) == 0) {
        // `made` now names what was at `path`: the checked file, unless another was put
        // there in the last moment; then the exchange is undone.
        const int fd = ::open(made.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        const bool checked = fd >= 0 && sameInodeAs(fd, expected, now);
        if (fd >= 0) ::close(fd);
        if (!checked) {
            if (renameExchange(made.c_str(), path.c_str()) == 0) {
                removeMade(made, madeSt);
            } else {
                out.leftAs = made;  // the other file; `path` holds the link
            }
            errno = ESTALE;
            return finish(LinkResult::kChanged);
        }
        // Should the unlink fail, the path is the link already and the old file stays
        // under the temporary name. The folder is not synced: after a crash either name
        // may come back, both naming the same bytes.
        ::unlink(made.c_str());
        return finish(LinkResult::kDone);
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        removeMade(made, madeSt);
        return finish(LinkResult::kFailed);
    }
    // No exchange on this file system: the rename over the path right after its check,
    // the only rename of the program that replaces a file.
    if (!stillSameFile(path, expected)) {
        removeMade(made, madeSt);
        errno = ESTALE;
        return finish(LinkResult::kChanged);
    }
    if (::rename(made.c_str(), path.c_str()) != 0) {
        removeMade(made, madeSt);
        return finish(LinkResult::kFailed);
    }
    return finish(LinkResult::kDone);
}

bool syncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    closeKeepingErrno(fd);
    return ok;
}

}  // namespace platform
