/*
 * Implements the per-test temporary folder and the file helpers tests use around it. The
 * constructor makes a unique folder with mkdtemp and aborts the process if it cannot. createFile
 * and createDir resolve their relative path through operator/ and return the full path. The
 * destructor first gives the owner full permissions on every non-link entry so read-only files and
 * folders do not block remove_all. dropFromPageCache confirms eviction with mincore after asking
 * the kernel to drop the pages.
 */
#include "support/TempDir.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace quenrix::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string base = fs::temp_directory_path().string() + "/quenrix-test-XXXXXX";
    if (!mkdtemp(base.data())) std::abort();
    m_path = base;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Errors land in ec and end the walk instead of throwing from a destructor; symlinks are
    // skipped because fs::permissions would otherwise change their targets, which may lie outside
    // the folder.
    for (auto it = fs::recursive_directory_iterator(m_path, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink()) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(m_path, ec);
}

std::string TempDir::createFile(std::string_view rel, std::string_view data,
                                int64_t mtimeSeconds) const {
    std::string full = *this / rel;
    fs::create_directories(fs::path(full).parent_path());
    // O_TRUNC makes a second call on the same path replace the content; 0644 is further narrowed
    // by the umask.
    int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    if (!data.empty() && ::write(fd, data.data(), data.size()) != ssize_t(data.size()))
        std::abort();
    ::close(fd);
    if (mtimeSeconds != 0) {
        // Access and modification times are both set to mtimeSeconds; since 0 means keep the
        // current time, the epoch itself cannot be chosen.
        struct timespec ts[2] = {{mtimeSeconds, 0}, {mtimeSeconds, 0}};
        ::utimensat(AT_FDCWD, full.c_str(), ts, 0);
    }
    return full;
}

std::string TempDir::createDir(std::string_view rel) const {
    std::string full = *this / rel;
    fs::create_directories(full);
    return full;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty string, which looks the same as an empty file.
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool pathExists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling symlink still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

bool dropFromPageCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // fdatasync first, since POSIX_FADV_DONTNEED does not drop pages still waiting to be written;
    // offset 0 with length 0 covers the whole file.
    bool dropped = ::fdatasync(fd) == 0 && ::fstat(fd, &st) == 0 &&
                   ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    // An empty file skips the residency check and counts as dropped when the flush and the advice
    // succeeded.
    if (dropped && st.st_size > 0) {
        // The read-only mapping exists only so mincore can report which pages are resident.
        void* map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            dropped = false;
        } else {
            const long page = ::sysconf(_SC_PAGESIZE);
            // One status byte per page, rounded up: a 5000-byte file with 4096-byte pages needs 2.
            std::vector<unsigned char> resident(size_t((st.st_size + page - 1) / page));
            dropped = ::mincore(map, size_t(st.st_size), resident.data()) == 0;
            // Bit 0 of each byte marks a resident page; a single one makes the result false.
            for (unsigned char r : resident) dropped = dropped && !(r & 1);
            ::munmap(map, size_t(st.st_size));
        }
    }
    ::close(fd);
    return dropped;
}

}  // namespace quenrix::test
