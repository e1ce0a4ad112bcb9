// Content digests of files (CRC-32, MD5, SHA-1, SHA-256, SHA-512, XXH64 with seed 0),
// computed on demand at most once per file record, kept on the record and, when a cache
// is given, looked up in and stored to the cache store. Also the byte-by-byte comparison
// of two files.
//
// Texts are the digest bytes as lower-case hexadecimal without separators. For CRC-32
// and XXH64 the bytes are those of the integer laid out least significant first, so the
// CRC-32 of "123456789" (0xCBF43926) reads "2639f4cb". An empty text means no digest
// could be made.
//
// Data safety: a file is opened with O_NOFOLLOW | O_NONBLOCK and read only when fstat
// shows a regular file (with the recorded device, inode, size, last-write and change time
// when a record is given), with read(), never mapped; a change of size, last-write or change
// time while it is read voids the result. A digest counts only when exactly the
// expected size was read and the end of the file followed; otherwise the text is empty.
//
// Thread-safe for distinct records: the functions keep no state, and the cache store
// serialises itself. A record belongs to one thread at a time.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileStat.h"

namespace quenrix {

class QXFileInfo;
class QXCacheServer;

enum class QXDigestKind { kCrc32, kMd5, kSha1, kSha256, kSha512, kXxh64 };

// The digest texts of one file record, owned through its extras; not thread-safe (a
// record belongs to one thread at a time).
//
// A search keeps a record on most of its files, so the record is small: the texts of the
// six kinds and the record's own comparison text lie one after another in a single
// buffer, each with its length. A text of ASCII characters (all a digest makes) is kept
// as its bytes; any other text (only an import or a script sets one) as the byte 0xFF
// followed by its raw wchar_t units, so it comes back exactly. That stored form is one
// and the same for a text wherever it is kept: two texts are equal exactly when their
// keys are.
//
// The comparison text is the text the last digest comparison of the file used. It
// either follows a kind (compareBy) or is a text of its own (setComparison); when the
// text of the kind it follows is replaced, it keeps the text it had.
//
// Setters may throw std::bad_alloc, leaving the texts as they read before.
class QXDigestRecord {
public:
    std::wstring text(QXDigestKind kind) const;
    // The stored form of the kind's text, for hashing and comparing; empty when the text
    // is. Valid until the record next changes.
    std::string_view key(QXDigestKind kind) const;
    bool empty(QXDigestKind kind) const { return m_length[slotOf(kind)] == 0; }
    void setText(QXDigestKind kind, std::wstring_view text);
    // The same for a text of bytes, each taken as the character of its value; a digest's
    // text (ASCII) is stored as it stands.
    void setAscii(QXDigestKind kind, std::string_view text);

    std::wstring comparison() const;
    // The comparison text becomes the kind's text; allocates nothing.
    void compareBy(QXDigestKind kind);
    void setComparison(std::wstring_view text);

private:
    static constexpr size_t kKinds = 6;
    static constexpr size_t kOwnSlot = kKinds;  // the record's own comparison text
    static constexpr size_t kSlots = kKinds + 1;

    static size_t slotOf(QXDigestKind kind) { return size_t(kind); }
    size_t offsetOf(size_t slot) const;
    std::string_view stored(size_t slot) const;
    void store(size_t slot, std::wstring_view text);
    void storeBytes(size_t slot, std::string_view bytes);
    template <class Char>
    void storePacked(size_t slot, std::basic_string_view<Char> text);
    void keepComparison(size_t slot);
    void dropOwnComparison();

    std::string m_texts;                      // the slots' stored forms, in slot order
    std::array<uint32_t, kSlots> m_length{};  // bytes of each slot
    uint8_t m_compareBy = kOwnSlot;           // the slot the comparison text reads
};

// The digest texts of a record wherever it keeps them: a single digest of at most eight
// bytes (as a search makes) in the record itself (QXFileInfo::shortDigest), anything more
// in the digest record of its extras. A record holds one or the other, never both. Same
// thread rules as the record.
//
// The kind's text; empty when the record has none.
std::wstring DigestText(const QXFileInfo& info, QXDigestKind kind);
// The comparison text (QXDigestRecord::comparison); empty when the record has none.
std::wstring DigestComparison(const QXFileInfo& info);
// Makes the comparison follow the kind and returns the kind's stored form, for hashing and
// comparing: equal stored forms are equal texts, wherever each is kept. Empty when the
// record has no digest text (unreadable: equals nothing). Valid until the record's digests
// next change.
std::string_view CompareByDigest(QXFileInfo& info, QXDigestKind kind);
// The record's digest record, for setting texts: made when missing, with the digest the
// record kept in itself until then. May throw std::bad_alloc, leaving the record as it was.
QXDigestRecord& DigestRecordOf(QXFileInfo& info);

// "crc32", "md5", "sha1", "sha256", "sha512", "xxhash64".
const char* digestCacheTag(QXDigestKind kind);
// The record flag that marks the kind as computed (QXFileInfo::kCrc32Computed...).
uint32_t digestComputedFlag(QXDigestKind kind);
// Length of the kind's text: 8, 32, 40, 64, 128, 16.
size_t digestTextLength(QXDigestKind kind);

// The cache stamp of a file state: its last-write time in local time to the minute
// ("%04d/%02d/%02d %02d:%02d"), a space, then the exact last-write time in nanoseconds,
// the size and the inode, separated by '.', and the change time after another '.' unless
// it equals the last-write time (as its distance from it). The numbers are written in
// base 64 (digits "0-9A-Za-z+_", a '-' before a negative one), so a stamp takes about 37
// bytes: it is kept in every row of the cache and in its packs. A cached value counts only
// when the whole stamp matches, so a file rewritten in place with its last-write time set
// back is read again; stamps of earlier versions (decimal numbers separated by spaces, or
// the minute alone) never match one of these.
std::string digestCacheStamp(const platform::FileStat& st);
// The same into a buffer of the caller; returns its length. Cheap enough to run for every
// lookup of a search. The longest stamp (five-digit fields of an out-of-range minute and
// four numbers of 12 characters) takes fewer than 80 bytes.
using DigestStampBuffer = std::array<char, 128>;
size_t formatDigestCacheStamp(const platform::FileStat& st, DigestStampBuffer& buf);

// Makes the digest of the kind available on the record: from the record when already
// computed, else from the cache (when cache is not null and its entry is valid), else by
// reading the file; a newly read, non-empty text is stored in the cache. Sets the
// computed mark also when the text stays empty, and then logs the path once. False only
// when the digest record or its text cannot be allocated (logs "Bad Alloc").
bool EnsureDigest(QXFileInfo& info, QXDigestKind kind, QXCacheServer* cache);
// The last steps of EnsureDigest for a text made elsewhere (DigestFile's, empty when the
// file could not be read): puts it on the record, sets the computed mark and logs the path
// of an empty text. False only when memory runs out (logs "Bad Alloc").
bool PutDigest(QXFileInfo& info, QXDigestKind kind, std::string_view text);
// Stores a digest text made for the record in the cache, with the record's stamp.
void StoreDigest(QXCacheServer& cache, const QXFileInfo& info, QXDigestKind kind,
                 std::string_view text);

// Makes the digest of the kind available on the record without reading the file: true
// when it was already computed or the cache holds a valid entry (which is then taken
// and the computed mark set); false otherwise, leaving the record as it was.
bool CachedDigest(QXFileInfo& info, QXDigestKind kind, QXCacheServer* cache);

// Runs task(i) for every i below count, on several threads where it can, and returns
// when all have finished.
using QXParallelFor = std::function<void(size_t count, const std::function<void(size_t)>& task)>;

// What CachedDigests may look up beside the digests, in the same pass over the records:
// the cached prefix hashes of `length` bytes; found(i, hash) for each records[i] with a
// valid one, called once per i, from the thread that found it.
struct QXPrefixLookup {
    size_t length = 0;
    std::function<void(size_t, uint64_t)> found;
};

// CachedDigest for many records at once, each taking the cache's valid entry when it
// has one. Much cheaper per record than single lookups when the records of one folder
// come one after another, as they do in the order the files were listed. With
// `parallel`, the lookups and the texts put on the records run on several threads (each
// record on one thread). With `prefixes`, the prefix hashes are looked up as well.
void CachedDigests(const std::vector<QXFileInfo*>& records, QXDigestKind kind, QXCacheServer* cache,
                   const QXParallelFor& parallel = nullptr,
                   const QXPrefixLookup* prefixes = nullptr);

// Opens the recorded file for content reading under the same safety as the digests
// (no final symbolic link, no blocking, a regular file with the recorded device, inode,
// size and last-write time). The descriptor, or -1; the caller closes it.
int OpenRecordedFile(const QXFileInfo& info);

// A 64-bit hash of the first `length` bytes of the recorded file (all of it when
// shorter), for telling apart files that cannot be equal without reading them in full.
// False when the file cannot be opened or read.
bool HashFilePrefix(const QXFileInfo& info, size_t length, uint64_t* hash);
// The same of the last `length` bytes of a file longer than that, read without read-ahead:
// files that share their start but not their end (a header in common, or a last byte
// apart) cannot be equal either.
bool HashFileTail(const QXFileInfo& info, size_t length, uint64_t* hash);
// The same two hashes, and the digest text (empty when the file cannot be read in full or
// changed since it was recorded), through a descriptor OpenRecordedFile gave for the
// record: the reads of one file in a comparison then open it once. The hashes advise the
// descriptor against read-ahead, the digest for reading in order.
bool HashOpenPrefix(int fd, const QXFileInfo& info, size_t length, uint64_t* hash);
bool HashOpenTail(int fd, const QXFileInfo& info, size_t length, uint64_t* hash);
std::string DigestOpenFile(QXDigestKind kind, int fd, const QXFileInfo& info,
                           const std::function<bool()>& stop = nullptr);
// Reads up to len bytes at offset, as many as come before the file's end, as the reads
// above do: counted in ContentReadsFromDisk when they had to wait for the disk. -1 on a
// read error.
ssize_t ReadContentAt(int fd, unsigned char* buf, size_t len, uint64_t offset);
// The same through the cache (when not null): a valid entry of the prefix tag is taken
// without reading the file, and a newly made hash is stored.
bool CachedFilePrefix(const QXFileInfo& info, size_t length, QXCacheServer* cache, uint64_t* hash);
// Only the cache's part of that: true when a valid entry was found (and taken), without
// reading the file.
bool CachedPrefixOnly(const QXFileInfo& info, size_t length, QXCacheServer* cache, uint64_t* hash);
// Stores a prefix hash made for the record in the cache, with the record's stamp.
void StorePrefix(QXCacheServer& cache, const QXFileInfo& info, size_t length, uint64_t hash);
// The cache tag of the prefix hash of `length` bytes ("xxh3prefix4096").
std::string prefixCacheTag(size_t length);

// How many reads of file contents this thread made (the digests', prefix and tail
// hashes', ReadContentAt's) whose bytes were not all in the page cache and came from the disk. A
// reader that sees it grow knows the disk is being waited for, where more reads in flight pay.
uint64_t ContentReadsFromDisk();

// The digest text of the file at path (native bytes), or empty when it cannot be read in
// full. With expected, the file must still be the recorded one (device, inode, size,
// last-write and change time).
// stop, when given, is asked between blocks; once it says true the reading ends and the
// text is empty.
std::string DigestFile(QXDigestKind kind, const std::string& path,
                       const platform::FileStat* expected = nullptr,
                       const std::function<bool()>& stop = nullptr);
// The same for a wide path, which goes through the lossless codec.
std::string DigestFile(QXDigestKind kind, const std::wstring& path);

// True when both files are still the recorded ones, of the same recorded size, and read
// equal up to their ends, which both reach together at that size. False otherwise and
// whenever either file cannot be read.
bool CompareFileContents(const QXFileInfo& a, const QXFileInfo& b);

}  // namespace quenrix
