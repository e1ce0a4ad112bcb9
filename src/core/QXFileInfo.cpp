/*
 * Builds file records and the folder blocks that hold their path bytes. A folder entry is one raw
 * allocation: a header followed by the folder prefix, then names appended by addName. A record
 * keeps a counted reference to that block plus an offset and length for its own name. Full paths,
 * wide texts, times and find data are rebuilt from those parts and the stored stat on every call.
 * compareNativePaths orders two records' paths without joining them.
 */
#include "core/QXFileInfo.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "core/QXFileExtras.h"
#include "digest/QXDigest.h"
#include "platform/Times.h"
#include "tovy/TovUtf8.h"

namespace quenrix {

namespace {

// Ids start at 1. Relaxed order is enough because only distinct values are needed, not ordering
// against other memory.
std::atomic<uint64_t> g_nextId{1};

// The offset just past the last "/": "/a/b.jpg" gives 3, "b.jpg" gives 0, and "/a/" gives 3 with
// an empty name.
size_t nameOffsetOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

// ---- folder entries

QXFolderRef QXFolderEntry::make(std::string_view prefix, size_t nameBytes) {
    const size_t bytes = prefix.size() + nameBytes;
    // The limit keeps bytes within m_capacity's 32 bits with room left for the header.
    if (bytes > std::numeric_limits<uint32_t>::max() - sizeof(QXFolderEntry))
        throw std::length_error("folder entry");
    // The header is placed at the front of a raw block, and bytes() and writable() reach the data
    // through this + 1. That is why release destroys the entry in place and frees it with operator
    // delete.
    void* block = ::operator new(sizeof(QXFolderEntry) + bytes);
    auto* entry = new (block) QXFolderEntry();
    entry->m_prefixLength = uint32_t(prefix.size());
    entry->m_used = uint32_t(prefix.size());
    entry->m_capacity = uint32_t(bytes);
    if (!prefix.empty()) std::memcpy(entry->writable(), prefix.data(), prefix.size());
    return QXFolderRef(entry);
}

std::string_view QXFolderEntry::addName(std::string_view name) {
    // m_used never exceeds m_capacity, so the subtraction cannot wrap.
    if (name.size() > m_capacity - m_used) throw std::length_error("folder entry names");
    char* at = writable() + m_used;
    if (!name.empty()) std::memcpy(at, name.data(), name.size());
    m_used += uint32_t(name.size());
    return {at, name.size()};
}

void QXFolderRef::release() {
    // Only the holder that drops the count from 1 to 0 frees the block. Acquire-release ordering
    // makes the other threads' earlier uses happen before the free.
    if (m_entry && m_entry->m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_entry->~QXFolderEntry();
        ::operator delete(m_entry);
    }
    m_entry = nullptr;
}

// ---- records

// The layout in the class assumes a record and make_shared's 16 bytes of counts fit the
// allocator's 160-byte blocks.
static_assert(sizeof(QXFileInfo) + 16 <= 160, "a record no longer fits its block");

QXFileInfo::QXFileInfo() : m_id(g_nextId.fetch_add(1, std::memory_order_relaxed)) {}

QXFileInfo::QXFileInfo(std::string_view nativePath, const platform::FileStat& st)
    : m_id(g_nextId.fetch_add(1, std::memory_order_relaxed)), m_stat(st) {
    setNativePath(nativePath);
}

QXFileInfo::QXFileInfo(const QXFolderRef& folder, std::string_view name,
                       const platform::FileStat& st)
    : m_id(g_nextId.fetch_add(1, std::memory_order_relaxed)),
      m_folder(folder),
      m_stat(st),
      m_nameOffset(uint32_t(name.data() - folder->bytes())),
      m_nameLength(uint32_t(name.size())) {}

QXFileInfo::~QXFileInfo() = default;

std::shared_ptr<QXFileInfo> QXFileInfo::fromEnumeration(std::string nativePath,
                                                        const platform::FileStat& st,
                                                        int32_t targetIndex) {
    auto info = std::make_shared<QXFileInfo>(nativePath, st);
    // The flag word is replaced, not added to, so a new record starts with kMatched alone.
    info->m_flags = kMatched;
    info->targetIndex = targetIndex;
    return info;
}

std::shared_ptr<QXFileInfo> QXFileInfo::fromEnumeration(const QXFolderRef& folder,
                                                        std::string_view name,
                                                        const platform::FileStat& st,
                                                        int32_t targetIndex) {
    auto info = std::make_shared<QXFileInfo>(folder, name, st);
    info->m_flags = kMatched;
    info->targetIndex = targetIndex;
    return info;
}

std::shared_ptr<QXFileInfo> QXFileInfo::fromPath(const std::string& nativePath) {
    // Empty and relative paths are rejected before the file system is asked.
    if (nativePath.empty() || nativePath[0] != '/') return nullptr;
    platform::FileStat st;
    if (!platform::statPath(nativePath, st)) return nullptr;
    return std::make_shared<QXFileInfo>(nativePath, st);
}

void QXFileInfo::setNativePath(std::string_view path) {
    const size_t at = nameOffsetOf(path);
    // The entry is sized for the prefix plus exactly this one name, so addName below cannot run
    // out of room. For "/a/b.jpg" that is prefix "/a/" with room for 5 bytes.
    QXFolderRef folder = QXFolderEntry::make(path.substr(0, at), path.size() - at);
    const std::string_view name = folder->addName(path.substr(at));
    // Assigning drops this record's reference to its former entry, which frees that entry if it
    // was the last one.
    m_folder = std::move(folder);
    m_nameOffset = uint32_t(name.data() - m_folder->bytes());
    m_nameLength = uint32_t(name.size());
}

QXFileExtras& QXFileInfo::extras() {
    if (!m_extras) m_extras = std::make_unique<QXFileExtras>();
    return *m_extras;
}

std::string QXFileInfo::nativePath() const {
    std::string path;
    appendNativePath(path);
    return path;
}

void QXFileInfo::appendNativePath(std::string& out) const {
    const std::string_view folder = nativeFolder();
    const std::string_view name = nativeName();
    out.reserve(out.size() + folder.size() + name.size());
    out.append(folder);
    out.append(name);
}

int compareNativePaths(const QXFileInfo& a, const QXFileInfo& b) {
    std::string_view a1 = a.nativeFolder(), a2 = a.nativeName();
    std::string_view b1 = b.nativeFolder(), b2 = b.nativeName();
    // With a shared entry or an equal prefix, only the names can differ.
    if (a.folderEntry().get() == b.folderEntry().get() || a1 == b1) return a2.compare(b2);
    // Both paths in two parts, compared chunk by chunk as the bytes of a whole path are.
    for (;;) {
        if (a1.empty()) {
            // a has run out: the paths are equal if b has too, otherwise a is a proper prefix of b
            // and sorts first.
            if (a2.empty()) return b1.empty() && b2.empty() ? 0 : -1;
            a1 = std::exchange(a2, {});
            continue;
        }
        if (b1.empty()) {
            if (b2.empty()) return 1;
            b1 = std::exchange(b2, {});
            continue;
        }
        // Compares the overlapping part of the current chunks. For a "/ab/"+"c" against b
        // "/a/"+"bc", n is 3 and "/ab" beats "/a/" because 'b' sorts after '/'.
        const size_t n = std::min(a1.size(), b1.size());
        if (const int c = a1.substr(0, n).compare(b1.substr(0, n))) return c;
        a1.remove_prefix(n);
        b1.remove_prefix(n);
    }
}

std::wstring QXFileInfo::fullPath() const {
    return tovy::fromUtf8(nativePath());
}

std::wstring QXFileInfo::fileName() const {
    return tovy::fromUtf8(nativeName());
}

// The stat keeps Unix nanoseconds, and each accessor converts them on every call.
platform::FILETIME QXFileInfo::creationTime() const {
    return platform::fileTimeFromUnixNs(m_stat.createNs);
}

platform::FILETIME QXFileInfo::lastAccessTime() const {
    return platform::fileTimeFromUnixNs(m_stat.accessNs);
}

platform::FILETIME QXFileInfo::lastWriteTime() const {
    return platform::fileTimeFromUnixNs(m_stat.writeNs);
}

platform::WIN32_FIND_DATAW QXFileInfo::findData() const {
    return platform::toFindData(m_stat, fileName());
}

}  // namespace quenrix
