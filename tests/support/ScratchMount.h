// A file system of its own for one test, mounted in a temporary folder and taken down
// again (unmounted, its loop device detached, its folder removed) when the object goes
// away: an XFS image with reflinks in a loop file, for the tests of shared extents, or a
// small tmpfs, for the tests across file systems. Mounting needs root and the tools
// (mkfs.xfs of xfsprogs, mount, losetup); without root the tmpfs is a folder in /dev/shm
// where that is another file system. Where neither works the object stays empty and
// skipReason() says why, for GTEST_SKIP. One test thread.
#pragma once

#include <string>

namespace quenrix::test {

class ScratchMount {
public:
    enum Kind { kReflinkXfs, kTmpfs };
    explicit ScratchMount(Kind kind);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool ok() const { return m_usable; }
    const std::string& skipReason() const { return m_reason; }
    // The mounted folder, without a trailing slash.
    const std::string& path() const { return m_mountPoint; }
    std::string operator/(const std::string& rel) const { return m_mountPoint + "/" + rel; }

private:
    std::string m_base;  // the temporary folder holding the image and the mount point
    std::string m_mountPoint;
    std::string m_image;
    bool m_mounted = false;  // mounted by this object
    bool m_usable = false;   // path() names a file system of its own
    std::string m_reason;
};

}  // namespace quenrix::test
