/*
 * Builds and tears down a scratch file system for one test. Without root, the tmpfs kind uses a
 * folder under /dev/shm. With root, it mounts a 16 MB tmpfs or formats and loop-mounts a sparse
 * XFS image with reflinks, storing in m_reason why it stopped at the first failing step. The
 * destructor undoes whatever the constructor reached, guided by m_usable, m_mounted and m_image:
 * it unmounts, detaches any loop device still bound to the image, and removes the temporary folder
 * once nothing is mounted inside it. Shell commands go through std::system with their output
 * silenced and their paths single-quoted.
 */
#include "support/ScratchMount.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace quenrix::test {

namespace {

namespace fs = std::filesystem;

// True only when the command's exit status is 0; its standard output and errors are sent to
// /dev/null.
bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Wraps a path in single quotes for the shell; an embedded quote closes the quoted run, adds an
// escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& path) {
    std::string out = "'";
    for (char c : path) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

}  // namespace

ScratchMount::ScratchMount(Kind kind) {
    // /dev/shm is accepted only when its st_dev differs from the temporary directory's, so it
    // really is another file system, and mkdtemp succeeds; m_mounted stays false, so the
    // destructor just removes the folder.
    if (kind == kTmpfs && geteuid() != 0) {
        // Without root a folder in /dev/shm serves, where that is a tmpfs of its own.
        std::string shm = "/dev/shm/quenrix-test-XXXXXX";
        struct stat probe {
        }, tmp{};
        if (::stat(fs::temp_directory_path().c_str(), &tmp) == 0 &&
            ::stat("/dev/shm", &probe) == 0 && probe.st_dev != tmp.st_dev && mkdtemp(shm.data())) {
            m_base = m_mountPoint = shm;
            m_usable = true;
            return;
        }
        m_reason = "mounting a file system of its own needs root, and /dev/shm is not one";
        return;
    }
    if (geteuid() != 0) {
        m_reason = "mounting a file system of its own needs root";
        return;
    }
    // The XFS kind probes for mkfs.xfs, the tmpfs kind for mount; `command -v` exits nonzero when
    // the tool is not on PATH.
    const char* tool = kind == kReflinkXfs ? "mkfs.xfs" : "mount";
    if (!run(std::string("command -v ") + tool)) {
        m_reason = std::string(tool) + " is missing (Debian xfsprogs, mount)";
        return;
    }
    // mkdtemp replaces the trailing XXXXXX in place, so the string's buffer is passed; once m_base
    // is set, the destructor will try to remove it.
    std::string base = (fs::temp_directory_path() / "quenrix-mount-XXXXXX").string();
    if (!mkdtemp(base.data())) {
        m_reason = "no temporary folder";
        return;
    }
    m_base = base;
    m_mountPoint = m_base + "/mnt";
    fs::create_directory(m_mountPoint);
    if (kind == kTmpfs) {
        // Mounted directly through the mount system call, capped at 16 MB; m_usable follows
        // m_mounted so the destructor unmounts before removing the folder.
        m_mounted = ::mount("quenrix-test", m_mountPoint.c_str(), "tmpfs", 0, "size=16m") == 0;
        m_usable = m_mounted;
        if (!m_mounted) m_reason = "tmpfs could not be mounted";
        return;
    }
    // Set before the image exists, so the destructor looks for a bound loop device even when
    // formatting fails partway.
    m_image = m_base + "/xfs.img";
    // 300 MB is the least mkfs.xfs accepts; the file stays sparse.
    if (!run("truncate -s 300M " + shellQuoted(m_image)) ||
        !run("mkfs.xfs -q -f -m reflink=1 " + shellQuoted(m_image))) {
        m_reason = "mkfs.xfs could not make an image with reflinks";
        return;
    }
    // The mount command attaches the loop device itself, which is why no losetup call precedes it.
    m_mounted = run("mount -o loop " + shellQuoted(m_image) + " " + shellQuoted(m_mountPoint));
    m_usable = m_mounted;
    if (!m_mounted) m_reason = "the XFS image could not be mounted on a loop device";
}

ScratchMount::~ScratchMount() {
    // The /dev/shm folder: usable but never mounted, so it is only removed.
    if (m_usable && !m_mounted) {
        std::error_code ec;
        fs::remove_all(m_base, ec);
        return;
    }
    if (m_mounted) {
        // A busy mount (a file left open) is detached lazily, so nothing stays behind.
        if (::umount(m_mountPoint.c_str()) != 0) ::umount2(m_mountPoint.c_str(), MNT_DETACH);
    }
    if (!m_image.empty()) {
        // "mount -o loop" frees its loop device on unmount; one still bound is detached.
        FILE* list = ::popen(("losetup -j " + shellQuoted(m_image) + " 2>/dev/null").c_str(), "r");
        if (list) {
            // Each line from losetup -j begins with a device path followed by a colon; the text
            // before the first colon is the device to detach.
            char line[512];
            while (std::fgets(line, sizeof line, list)) {
                std::string device(line);
                const size_t colon = device.find(':');
                if (colon != std::string::npos)
                    run("losetup -d " + shellQuoted(device.substr(0, colon)));
            }
            ::pclose(list);
        }
    }
    if (!m_base.empty()) {
        // Removed only once nothing is mounted there any more.
        struct stat base {
        }, point{};
        // The mount point's st_dev equals the base's only when nothing is mounted on it, and a
        // point that cannot be stat-ed also allows removal; otherwise the folder is kept so
        // remove_all does not descend into a still-mounted file system.
        if (::stat(m_base.c_str(), &base) == 0 &&
            (::stat(m_mountPoint.c_str(), &point) != 0 || point.st_dev == base.st_dev)) {
            std::error_code ec;
            fs::remove_all(m_base, ec);
        }
    }
}

}  // namespace quenrix::test
