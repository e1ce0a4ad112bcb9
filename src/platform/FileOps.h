// File operations with the guarantees of their Windows counterparts, and more: nothing
// is ever replaced, a failed step leaves the original in place. Each returns true on
// success, or false with errno set (read it with errorText). Thread-safe: no shared state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/FileStat.h"

namespace platform {

// DeleteFileW: unlink, refused with EACCES when the read-only attribute is set (no owner
// write bit). A folder is refused with EISDIR. A symbolic link is removed itself.
bool deleteFile(const std::string& path);

// MoveFileW: never replaces an existing target (EEXIST). Uses renameat2 with
// RENAME_NOREPLACE, or link + unlink where that is missing. Across file systems a regular
// file is copied (data, mode, times), synced, and only then the source removed; on any
// failure the partial copy is removed and the source stays. Folders do not cross file
// systems (EXDEV).
bool moveFile(const std::string& from, const std::string& to);

// moveFile without the copy: a rename that never replaces an existing target (EEXIST),
// failing with EXDEV across file systems. The entry itself moves, a symbolic link as the
// link. Where the file system cannot refuse to replace, a folder fails with EINVAL.
bool renameFile(const std::string& from, const std::string& to);

// renameFile that keeps the file (its inode) where the file system has neither a rename
// that refuses to replace nor hard links (vfat): then a plain rename once `to` is seen to
// be free. Only for a name the program has just chosen in a folder it has just listed,
// where nothing else makes names meanwhile.
bool renameKeepingFile(const std::string& from, const std::string& to);

// Makes the file system seem to lack renameat2's RENAME_NOREPLACE and hard links (EINVAL
// and EPERM), or gives them back. For tests only.
void setRenameFaultsForTests(bool noRenameNoReplace, bool noHardLinks);

// CopyFileW with fail-if-exists: data, mode and last-write time; the target is created
// exclusively (O_EXCL). Only regular files are copied. A failed copy leaves no target.
bool copyFile(const std::string& from, const std::string& to);

// CreateDirectoryW: mkdir 0777 (under the umask). RemoveDirectoryW: rmdir.
bool createFolder(const std::string& path);
bool removeFolder(const std::string& path);

// GetTempFileNameW: creates a new empty file "___XXXX.TMP" (four hex digits) in `folder`,
// never replacing anything, and returns its path; empty on failure.
std::string createTempFileName(const std::string& folder);

// True when `path` still names the file a search recorded: same device, inode, size,
// last-write time and change time (no links followed). The change time catches a file
// rewritten in place whose last-write time was set back; it also moves on a rename, a
// permission change and a new or removed hard link of the same inode.
bool stillSameFile(const std::string& path, const FileStat& recorded);

// How actOnSameFile ended.
enum class ActResult {
    kDone,         // the act succeeded
    kChanged,      // `path` did not name the expected file; nothing was done, it is in place
    kFailed,       // the act failed (errno set); the file is back under its name
    kNotRestored,  // the file could not be put back (errno set); it stays under the aside name
};

// What actOnSameFile did besides its result.
struct ActReport {
    // The temporary name the file was taken aside under; empty when it never was.
    std::string aside;
    // The inode's change time after our last step on it (our renames and the act move it,
    // and with it the change time of every other hard link of the file); 0 when the file
    // was never taken aside, or its last name is gone.
    int64_t changeNs = 0;
};

// The act on a file under its temporary name: true on success, or false with errno set
// and the file still under that name.
using AsideAct = std::function<bool(const std::string& aside)>;

// Acts on the file at `path` only while it is the file `expected` describes, closing the
// gap between a check and the act in which another file could be moved onto the path: the
// path is checked (stillSameFile), the file is renamed to a new unique name in its folder
// (renameat2 RENAME_NOREPLACE, so nothing is ever replaced), the file under that name is
// checked again, and only then `act` runs on the new name. The rename moves the change
// time, so the second check compares device, inode, type, size and last-write time, on
// the very inode the rename took. On a mismatch, or when the act fails, the file is
// renamed back to `path` (again never replacing anything). A symbolic link is taken aside
// as the link itself. Only `path`'s folder must be writable. Thread-safe.
ActResult actOnSameFile(const std::string& path, const FileStat& expected, const AsideAct& act,
                        ActReport* report = nullptr);

// Where a test steps into actOnSameFile.
enum class ActStage {
    kChecked,    // `path` passed the check; the file is not taken aside yet (aside is empty)
    kAside,      // the file was renamed to `aside`; that name is not checked yet
    kCopied,     // copyFile wrote `path`'s data to `aside`, the new copy
    kLinked,     // replaceByLink made the link or clone under `aside`; `path` not checked again
    kReplacing,  // replaceByLink checked `path` once more and is about to put `aside` there
};
using ActHook =
    std::function<void(ActStage stage, const std::string& path, const std::string& aside)>;
// Installs (or with an empty hook removes) a function actOnSameFile (and copyFile, once
// the data is copied) calls at each stage, so that a test can swap or change files
// between the check and the act. For tests only; set it while
// no actOnSameFile runs.
void setActHookForTests(ActHook hook);

// How replaceByLink makes the new name of a duplicate.
enum class LinkKind {
    kHard,      // a hard link to the kept file: the two paths share one inode
    kReflink,   // a clone of the kept file (ioctl FICLONE): own inode, shared extents
    kSymbolic,  // a symbolic link whose text is given by the caller
};

// How replaceByLink ended. Whatever the result but kDone, `path` still names the file it
// named before and no temporary is left.
enum class LinkResult {
    kDone,     // `path` is now the link or clone; the file it named is gone
    kChanged,  // `path` or `kept` did not name the checked file (at any of the checks)
    kDiffers,  // the two files differ in some byte
    kFailed,   // the link or clone could not be made, or a read failed (errno set):
               // EXDEV across file systems, EMLINK at the link limit, EOPNOTSUPP, EINVAL
               // or EXDEV where extents cannot be shared, EEXIST for one inode twice
};

// What replaceByLink did besides its result.
struct LinkReport {
    // The change time of the kept file's inode after the step (a hard link moves it);
    // 0 when the kept file was never opened.
    int64_t keptChangeNs = 0;
    // Set only when a file put on `path` in the last moment could not be given its name
    // back after the exchange: the temporary name it is under now.
    std::string leftAs;
};

// Replaces the regular file at `path` (which must still be `expected`) by a link of
// `kind` to the regular file `kept` (which must still be `keptExpected`), keeping the path
// in place: both are checked (stillSameFile), opened and compared byte for byte (a digest
// match alone never replaces a file), the link or clone is made under a new unique name in
// `path`'s folder, the file at `path` is checked once more, and the new name is exchanged
// with the path in one step (renameat2 RENAME_EXCHANGE); the file that comes out is
// checked to be the checked inode and only then removed, otherwise the exchange is
// undone. Where the file system cannot exchange, the new name is renamed over the path
// right after the last check. A reflink copy gets the replaced file's mode, owner (when
// the process may give it) and access and write times. `linkText` is the text of a
// symbolic link (ignored otherwise). Thread-safe.
LinkResult replaceByLink(const std::string& path, const FileStat& expected, const std::string& kept,
                         const FileStat& keptExpected, LinkKind kind,
                         const std::string& linkText = std::string(), LinkReport* report = nullptr);

// Whether the open regular files `a` and `b` hold the same bytes, read from offset 0 up
// to `size` bytes each (pread; the offsets of the descriptors do not move). false with
// errno 0 for a difference, with errno set when a read failed.
bool sameBytes(int a, int b, uint64_t size);

// Makes the file system seem to lack renameat2's RENAME_EXCHANGE (EINVAL), or gives it
// back. For tests only.
void setExchangeFaultForTests(bool noExchange);

// FlushFileBuffers on a path (fsync of the file).
bool syncFile(const std::string& path);

}  // namespace platform
