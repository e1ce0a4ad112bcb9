// One file found by a search (or made from a single path, or read from CSV). Always held
// through std::shared_ptr; a record lives as long as any list holds it.
//
// The record keeps its native path bytes (the exact bytes the file system gave, so a
// name in any legacy encoding is reached again) in two parts: the folder's part, shared by
// the records of one folder (QXFolderEntry), and its own name, kept in the same shared
// block; the full path is made when asked for. Beside them a compact stat of the
// directory entry. Wide texts and the Windows find data are made on demand. The costly
// per-file values (digests, image features, tags, thumbnail) live in extras made on first
// need.
//
// Not thread-safe: during a search only the search worker touches records; afterwards
// the user-interface thread and one worker at a time. A folder entry is never changed once
// a record refers to it, and its reference count is atomic, so records of one folder may
// be used and released on different threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileStat.h"
#include "platform/WinTypes.h"

namespace quenrix {

struct QXFileExtras;  // core/QXFileExtras.h
class QXFolderRef;

// A digest of at most eight bytes (CRC-32 or XXH64, the kinds a search makes for most of its
// files) kept in the record itself, so such a record needs no extras. Its form and rules
// belong to the digest texts (digest/QXDigest.h), which alone read and write it.
struct QXShortDigest {
    static constexpr uint8_t kNone = 0xFF;
    uint8_t kind = kNone;  // a QXDigestKind, or kNone
    uint8_t length = 0;    // bytes of key
    uint8_t compared = 0;  // the record's comparison text follows this digest
    char key[9];           // the stored form of its text, as QXDigestRecord keeps it
};

// The part of a path before the names of one folder's records (the folder's path with its
// final "/"), followed by those names, one after another, in one block. The enumeration
// makes one for each folder it lists, with room for the names of all its records, and
// adds each name before the record that uses it is made; a record made from a path alone
// gets one of its own. Only the thread that makes an entry adds names; once a record
// refers to a name the bytes before the entry's end stay as they are.
class QXFolderEntry {
public:
    // An entry for the prefix with room for nameBytes more bytes of names. Throws
    // std::bad_alloc when memory runs out, std::length_error past 4 GiB.
    static QXFolderRef make(std::string_view prefix, size_t nameBytes);

    std::string_view prefix() const { return {bytes(), m_prefixLength}; }
    // Adds a name within the room made for it (std::length_error beyond it); the name as
    // the entry keeps it.
    std::string_view addName(std::string_view name);
    const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }

private:
    friend class QXFolderRef;
    QXFolderEntry() = default;
    char* writable() { return reinterpret_cast<char*>(this + 1); }

    std::atomic<uint32_t> m_refs{1};
    uint32_t m_prefixLength = 0;
    uint32_t m_used = 0;      // bytes of the prefix and the names added so far
    uint32_t m_capacity = 0;  // bytes the block holds after this header
};

// A counted reference to a folder entry (as std::shared_ptr, in one pointer).
class QXFolderRef {
public:
    QXFolderRef() = default;
    QXFolderRef(const QXFolderRef& o) : m_entry(o.m_entry) { retain(); }
    QXFolderRef(QXFolderRef&& o) noexcept : m_entry(o.m_entry) { o.m_entry = nullptr; }
    QXFolderRef& operator=(QXFolderRef o) noexcept {
        std::swap(m_entry, o.m_entry);
        return *this;
    }
    ~QXFolderRef() { release(); }

    QXFolderEntry* get() const { return m_entry; }
    QXFolderEntry* operator->() const { return m_entry; }
    explicit operator bool() const { return m_entry != nullptr; }

private:
    friend class QXFolderEntry;
    explicit QXFolderRef(QXFolderEntry* adopted) : m_entry(adopted) {}
    void retain() const {
        if (m_entry) m_entry->m_refs.fetch_add(1, std::memory_order_relaxed);
    }
    void release();

    QXFolderEntry* m_entry = nullptr;
};

class QXFileInfo {
public:
    // Flag word.
    static constexpr uint32_t kCheck = 0x00000001;
    static constexpr uint32_t kDone = 0x00000002;
    static constexpr uint32_t kMatched = 0x00000004;
    static constexpr uint32_t kInGroup = 0x00000008;
    static constexpr uint32_t kNewestInGroup = 0x00000010;
    static constexpr uint32_t kExamined = 0x00000020;
    static constexpr uint32_t kSimilarWork1 = 0x00000040;
    static constexpr uint32_t kSimilarWork2 = 0x00000080;
    static constexpr uint32_t kImageSize = 0x00000100;
    static constexpr uint32_t kIconKnown = 0x00000200;
    static constexpr uint32_t kDecided = 0x00000400;
    // The record's group was made by content (a duplicate rule comparing the bytes or a
    // digest): the only groups whose files may be replaced by links. Set with the group.
    static constexpr uint32_t kContentGroup = 0x00001000;
    // The record lies under a reference target (参照): compared like any file, never
    // ticked, never acted on, the preferred file to keep. Set when a search starts.
    static constexpr uint32_t kReference = 0x00002000;
    static constexpr uint32_t kCrc32Computed = 0x00010000;
    static constexpr uint32_t kMd5Computed = 0x00020000;
    static constexpr uint32_t kSha1Computed = 0x00040000;
    static constexpr uint32_t kSha256Computed = 0x00080000;
    static constexpr uint32_t kSha512Computed = 0x00400000;
    static constexpr uint32_t kXxh64Computed = 0x00800000;

    // A record for a directory entry met by the enumeration: flags = matched mark only.
    static std::shared_ptr<QXFileInfo> fromEnumeration(std::string nativePath,
                                                       const platform::FileStat& st,
                                                       int32_t targetIndex);
    // The same for a name the folder entry keeps (what its addName returned).
    static std::shared_ptr<QXFileInfo> fromEnumeration(const QXFolderRef& folder,
                                                       std::string_view name,
                                                       const platform::FileStat& st,
                                                       int32_t targetIndex);
    // A record for an existing path (flags 0, target index 0); none when the path does
    // not exist or is not absolute.
    static std::shared_ptr<QXFileInfo> fromPath(const std::string& nativePath);

    QXFileInfo();
    QXFileInfo(std::string_view nativePath, const platform::FileStat& st);
    QXFileInfo(const QXFolderRef& folder, std::string_view name, const platform::FileStat& st);
    ~QXFileInfo();
    QXFileInfo(const QXFileInfo&) = delete;
    QXFileInfo& operator=(const QXFileInfo&) = delete;

    // Unique among the records alive at the same time.
    uint64_t id() const { return m_id; }

    // The exact path bytes; use these for every file operation. Made on each call.
    std::string nativePath() const;
    // The same appended to out.
    void appendNativePath(std::string& out) const;
    // The path's bytes before the name (the folder with its final "/"; empty for a path
    // without one), and the name: together the path. Valid while the record lives and
    // keeps its path.
    std::string_view nativeFolder() const {
        return m_folder ? m_folder->prefix() : std::string_view();
    }
    std::string_view nativeName() const {
        return m_folder ? std::string_view(m_folder->bytes() + m_nameOffset, m_nameLength)
                        : std::string_view();
    }
    const QXFolderRef& folderEntry() const { return m_folder; }
    // Wide texts through the lossless codec.
    std::wstring fullPath() const;
    std::wstring fileName() const;
    // Replaces path and name (CSV import).
    void setNativePath(std::string_view path);

    const platform::FileStat& stat() const { return m_stat; }
    platform::FileStat& stat() { return m_stat; }
    uint32_t attributes() const { return m_stat.attributes; }
    uint64_t size() const { return m_stat.size; }
    platform::FILETIME creationTime() const;
    platform::FILETIME lastAccessTime() const;
    platform::FILETIME lastWriteTime() const;
    // The find data the Windows file search would have reported.
    platform::WIN32_FIND_DATAW findData() const;

    uint32_t flags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    bool hasFlag(uint32_t f) const { return (m_flags & f) != 0; }
    void addFlags(uint32_t f) { m_flags |= f; }
    void clearFlags(uint32_t f) { m_flags &= ~f; }

    // The record's short digest (see QXShortDigest).
    const QXShortDigest& shortDigest() const { return m_shortDigest; }
    QXShortDigest& shortDigest() { return m_shortDigest; }

    // The extras, made on first need by whoever asks for them.
    QXFileExtras& extras();
    QXFileExtras* extrasIfAny() const { return m_extras.get(); }

    // Asks the processor for the lines a search visits (the state; the flags, group,
    // position and extras), for a record whose turn comes a little later.
    void prefetch() const {
        __builtin_prefetch(&m_stat);
        __builtin_prefetch(&m_flags);
        __builtin_prefetch(&m_shortDigest);
    }

    // A search keeps up to millions of records at once: with make_shared's 16 bytes of
    // counts a record fills one 160-byte block of the allocator, the state and the flags,
    // group, position, extras and short digest that a search visits close together.
private:
    uint64_t m_id;
    QXFolderRef m_folder;
    platform::FileStat m_stat;
    uint32_t m_nameOffset = 0;  // of the name in the folder entry's bytes
    uint32_t m_nameLength = 0;
    uint32_t m_flags = 0;

public:
    int32_t groupNumber = 0;
    // The record's position in the list a duplicate rule pass was given (while the pass
    // runs, the number it gives the record for its own bookkeeping).
    uint32_t inputPosition = 0;
    int32_t iconIndex = 0;

private:
    std::unique_ptr<QXFileExtras> m_extras;

public:
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    int32_t targetIndex = 0;

private:
    QXShortDigest m_shortDigest;
};

// Orders records as their full paths' bytes would, without making the paths: below zero
// when a comes first, zero when the paths are equal.
int compareNativePaths(const QXFileInfo& a, const QXFileInfo& b);

using QXFileInfoPtr = std::shared_ptr<QXFileInfo>;
using QXFileList = std::vector<QXFileInfoPtr>;

}  // namespace quenrix
