#include "digest/QXDigest.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "core/QXFileExtras.h"
#include "core/QXFileInfo.h"
#include "core/QXLog.h"
#include "digest/QXCacheServer.h"
#include "digest/QXHexDigits.h"
#include "platform/Times.h"
#include "platform/UniqueFd.h"
#include "tovy/TovUtf8.h"

namespace quenrix {

namespace {

// Reads of this size keep the system calls few while the block stays in the processor's
// second-level cache between the copy out of the kernel and the hashing; each thread has
// its own buffer, so threads share nothing.
constexpr size_t kBlockSize = 128 << 10;
// Files from this size on are read with the larger read-ahead of sequential access; for
// smaller ones the advice costs a system call and changes nothing.
constexpr uint64_t kSequentialFrom = 256 << 10;

int64_t nsOf(const struct timespec& ts) {
    return int64_t(ts.tv_sec) * 1000000000 + int64_t(ts.tv_nsec);
}

using Fd = platform::UniqueFd;

// Opens path for content reading: never through a final symbolic link, never blocking
// on a FIFO or device, and only when it is a regular file (the recorded one, when
// expected is given). On success *size holds the size to read.
int openForContent(const std::string& path, const platform::FileStat* expected, uint64_t* size,
                   struct stat* opened) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && expected) {
        ok = uint64_t(st.st_dev) == expected->dev && uint64_t(st.st_ino) == expected->ino &&
             uint64_t(st.st_size) == expected->size && nsOf(st.st_mtim) == expected->writeNs &&
             nsOf(st.st_ctim) == expected->changeNs;
    }
    if (!ok) {
        ::close(fd);
        return -1;
    }
    *size = uint64_t(st.st_size);
    *opened = st;
    return fd;
}

// Reads up to len bytes at offset, as many as the file gives before its end. -1 on a
// read error.
ssize_t preadFull(int fd, unsigned char* buf, size_t len, uint64_t offset) {
    size_t done = 0;
    while (done < len) {
        const ssize_t n = ::pread(fd, buf + done, len - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += size_t(n);
    }
    return ssize_t(done);
}

// Asks for the larger read-ahead of sequential access where it pays.
void adviseInOrder(int fd, uint64_t size) {
    if (size >= kSequentialFrom) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

// Reads of file contents on this thread whose bytes had to come from the disk.
thread_local uint64_t t_readsFromDisk = 0;

// True when the file is still of the given size, last-write and change time. Catches a
// file rewritten in place while it was read.
bool unchangedSince(int fd, uint64_t size, int64_t writeNs, int64_t changeNs) {
    struct stat now;
    return ::fstat(fd, &now) == 0 && uint64_t(now.st_size) == size &&
           nsOf(now.st_mtim) == writeNs && nsOf(now.st_ctim) == changeNs;
}

// Feeds one digest; finish gives the digest bytes in text order.
class Hasher {
public:
    virtual ~Hasher() = default;
    virtual bool update(const unsigned char* data, size_t len) = 0;
    virtual bool finish(std::vector<unsigned char>& out) = 0;
};

class Crc32Hasher : public Hasher {
public:
    bool update(const unsigned char* data, size_t len) override {
        m_crc = libdeflate_crc32(m_crc, data, len);
        return true;
    }
    bool finish(std::vector<unsigned char>& out) override {
        out = {uint8_t(m_crc), uint8_t(m_crc >> 8), uint8_t(m_crc >> 16), uint8_t(m_crc >> 24)};
        return true;
    }

private:
    uint32_t m_crc = 0;  // libdeflate's starting value: it complements in and out itself
};

class Xxh64Hasher : public Hasher {
public:
    Xxh64Hasher() : m_state(XXH64_createState()) {
        if (!m_state) throw std::bad_alloc();
        XXH64_reset(m_state, 0);
    }
    ~Xxh64Hasher() override { XXH64_freeState(m_state); }
    bool update(const unsigned char* data, size_t len) override {
        return XXH64_update(m_state, data, len) == XXH_OK;
    }
    bool finish(std::vector<unsigned char>& out) override {
        const XXH64_hash_t h = XXH64_digest(m_state);
        out.resize(8);
        for (int i = 0; i < 8; ++i) out[size_t(i)] = uint8_t(h >> (8 * i));
        return true;
    }

private:
    XXH64_state_t* m_state;
};

class EvpHasher : public Hasher {
public:
    explicit EvpHasher(const EVP_MD* md) : m_ctx(EVP_MD_CTX_new()) {
        if (!m_ctx) throw std::bad_alloc();
        m_ok = EVP_DigestInit_ex(m_ctx, md, nullptr) == 1;
    }
    ~EvpHasher() override { EVP_MD_CTX_free(m_ctx); }
    bool update(const unsigned char* data, size_t len) override {
        m_ok = m_ok && EVP_DigestUpdate(m_ctx, data, len) == 1;
        return m_ok;
    }
    bool finish(std::vector<unsigned char>& out) override {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        if (!m_ok || EVP_DigestFinal_ex(m_ctx, md, &len) != 1) return false;
        out.assign(md, md + len);
        return true;
    }

private:
    EVP_MD_CTX* m_ctx;
    bool m_ok = false;
};

std::unique_ptr<Hasher> makeHasher(QXDigestKind kind) {
    switch (kind) {
        case QXDigestKind::kCrc32:
            return std::make_unique<Crc32Hasher>();
        case QXDigestKind::kMd5:
            return std::make_unique<EvpHasher>(EVP_md5());
        case QXDigestKind::kSha1:
            return std::make_unique<EvpHasher>(EVP_sha1());
        case QXDigestKind::kSha256:
            return std::make_unique<EvpHasher>(EVP_sha256());
        case QXDigestKind::kSha512:
            return std::make_unique<EvpHasher>(EVP_sha512());
        case QXDigestKind::kXxh64:
            return std::make_unique<Xxh64Hasher>();
    }
    return nullptr;
}

std::string hexText(const std::vector<unsigned char>& bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        text += kHexDigits[b >> 4];
        text += kHexDigits[b & 15];
    }
    return text;
}

// The cached content of (path, tag) when its row was stored for exactly this file state;
// the strings belong to the calling thread and are reused by its next call.
const std::string* validCachedContent(QXCacheServer& cache, const QXFileInfo& info,
                                      std::string_view tag, size_t length) {
    thread_local std::string content;
    thread_local std::string stamp;
    if (!cache.find(info.nativePath(), tag, content, stamp) || content.size() != length)
        return nullptr;
    DigestStampBuffer buf;
    if (stamp != std::string_view(buf.data(), formatDigestCacheStamp(info.stat(), buf)))
        return nullptr;
    return &content;
}

}  // namespace

// ---- the digest record

namespace {

// Opens the stored form of a text that is not all ASCII; no ASCII text holds the byte.
constexpr char kWideMark = '\xff';
// Opens the stored form of a text of lower-case hexadecimal digits, of even length: the
// bytes they spell. A digest's text so takes half its length, and the text of a 64-bit
// digest fits inside the record without a block of its own. Every such text is stored
// this way, so equal texts keep equal stored forms.
constexpr char kHexMark = '\xfe';

template <class Char>
int hexValue(Char c) {
    const auto u = std::make_unsigned_t<Char>(c);
    return u < 256 ? kHexDigitValues[u] : -1;
}

// Writes the bytes the digits of text spell to out (text.size() / 2 of them) and tells
// whether text is a packable text: lower-case hexadecimal digits, of even length, two or
// more. out holds nothing of use when it is not.
template <class Char>
bool packHex(std::basic_string_view<Char> text, char* out) {
    if (text.size() < 2 || text.size() % 2 != 0) return false;
    int bad = 0;  // -1 (every bit set) once a byte is no digit
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = hexValue(text[i]), low = hexValue(text[i + 1]);
        bad |= high | low;
        out[i / 2] = char((high << 4) | (low & 15));
    }
    return bad >= 0;
}

template <class Char>
bool isPackedHex(std::basic_string_view<Char> text) {
    if (text.size() < 2 || text.size() % 2 != 0) return false;
    int bad = 0;
    for (Char c : text) bad |= hexValue(c);
    return bad >= 0;
}

static_assert(sizeof(QXDigestRecord) <= 64, "a record sits on most files of a search");

bool isAscii(std::wstring_view text) {
    for (wchar_t c : text)
        if (uint32_t(c) >= 0x80) return false;
    return true;
}

bool isAscii(std::string_view text) {
    for (char c : text)
        if (uint8_t(c) >= 0x80) return false;
    return true;
}

std::wstring decode(std::string_view stored) {
    if (!stored.empty() && stored[0] == kHexMark) {
        std::wstring text((stored.size() - 1) * 2, L'\0');
        for (size_t i = 1; i < stored.size(); ++i) {
            const uint8_t byte = uint8_t(stored[i]);
            text[2 * i - 2] = wchar_t(kHexDigits[byte >> 4]);
            text[2 * i - 1] = wchar_t(kHexDigits[byte & 15]);
        }
        return text;
    }
    if (!stored.empty() && stored[0] == kWideMark) {
        std::wstring text((stored.size() - 1) / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), stored.data() + 1, text.size() * sizeof(wchar_t));
        return text;
    }
    return std::wstring(stored.begin(), stored.end());  // ASCII: no sign to extend
}

}  // namespace

size_t QXDigestRecord::offsetOf(size_t slot) const {
    size_t offset = 0;
    for (size_t s = 0; s < slot; ++s) offset += m_length[s];
    return offset;
}

std::string_view QXDigestRecord::stored(size_t slot) const {
    return std::string_view(m_texts).substr(offsetOf(slot), m_length[slot]);
}

void QXDigestRecord::storeBytes(size_t slot, std::string_view bytes) {
    if (isPackedHex(bytes)) {
        storePacked(slot, bytes);
        return;
    }
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    // replace() copies correctly even from this very buffer, and leaves it as it was when
    // it throws.
    m_texts.replace(offsetOf(slot), m_length[slot], bytes.data(), bytes.size());
    m_length[slot] = uint32_t(bytes.size());
}

template <class Char>
void QXDigestRecord::storePacked(size_t slot, std::basic_string_view<Char> text) {
    const size_t at = offsetOf(slot);
    const size_t length = 1 + text.size() / 2;
    if (length > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    m_texts.replace(at, m_length[slot], length, '\0');
    m_length[slot] = uint32_t(length);
    m_texts[at] = kHexMark;
    packHex(text, m_texts.data() + at + 1);  // a packable text, as the callers checked
}

void QXDigestRecord::store(size_t slot, std::wstring_view text) {
    if (isPackedHex(text)) {
        storePacked(slot, text);
        return;
    }
    if (isAscii(text)) {
        const size_t at = offsetOf(slot);
        if (text.size() > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
        m_texts.replace(at, m_length[slot], text.size(), '\0');
        m_length[slot] = uint32_t(text.size());
        char* out = m_texts.data() + at;
        for (size_t i = 0; i < text.size(); ++i) out[i] = char(text[i]);
        return;
    }
    if (text.size() > (std::numeric_limits<uint32_t>::max() - 1) / sizeof(wchar_t))
        throw std::bad_alloc();
    const size_t at = offsetOf(slot);
    const size_t length = 1 + text.size() * sizeof(wchar_t);
    m_texts.replace(at, m_length[slot], length, '\0');
    m_length[slot] = uint32_t(length);
    m_texts[at] = kWideMark;
    std::memcpy(m_texts.data() + at + 1, text.data(), text.size() * sizeof(wchar_t));
}

void QXDigestRecord::keepComparison(size_t slot) {
    if (m_compareBy != slot) return;
    // The comparison text is copied into its own slot, the last one, empty while the
    // comparison follows a kind.
    const size_t from = offsetOf(slot);
    const size_t length = m_length[slot];
    const size_t at = m_texts.size();
    m_texts.resize(at + length);
    std::memcpy(m_texts.data() + at, m_texts.data() + from, length);
    m_length[kOwnSlot] = uint32_t(length);
    m_compareBy = kOwnSlot;
}

void QXDigestRecord::dropOwnComparison() {
    m_texts.resize(m_texts.size() - m_length[kOwnSlot]);
    m_length[kOwnSlot] = 0;
}

std::wstring QXDigestRecord::text(QXDigestKind kind) const {
    return decode(stored(slotOf(kind)));
}

std::string_view QXDigestRecord::key(QXDigestKind kind) const {
    return stored(slotOf(kind));
}

void QXDigestRecord::setText(QXDigestKind kind, std::wstring_view text) {
    const size_t slot = slotOf(kind);
    keepComparison(slot);
    store(slot, text);
}

void QXDigestRecord::setAscii(QXDigestKind kind, std::string_view text) {
    const size_t slot = slotOf(kind);
    // A digest's text on a record that holds none yet, as a search puts tens of thousands
    // of them: packed straight into place, unless the comparison follows this very kind
    // (whose empty text it must keep).
    constexpr size_t kMaxDigestText = 128;
    char packed[1 + kMaxDigestText / 2];
    if (m_texts.empty() && m_compareBy != slot && text.size() <= kMaxDigestText &&
        packHex(text, packed + 1)) {
        packed[0] = kHexMark;
        m_texts.assign(packed, 1 + text.size() / 2);
        m_length[slot] = uint32_t(1 + text.size() / 2);
        return;
    }
    if (!isAscii(text)) {
        const std::wstring wide(reinterpret_cast<const unsigned char*>(text.data()),
                                reinterpret_cast<const unsigned char*>(text.data()) + text.size());
        setText(kind, wide);
        return;
    }
    keepComparison(slot);
    storeBytes(slot, text);
}

std::wstring QXDigestRecord::comparison() const {
    return decode(stored(m_compareBy));
}

void QXDigestRecord::compareBy(QXDigestKind kind) {
    dropOwnComparison();
    m_compareBy = uint8_t(slotOf(kind));
}

void QXDigestRecord::setComparison(std::wstring_view text) {
    store(kOwnSlot, text);
    m_compareBy = kOwnSlot;
}

const char* digestCacheTag(QXDigestKind kind) {
    switch (kind) {
        case QXDigestKind::kCrc32:
            return "crc32";
        case QXDigestKind::kMd5:
            return "md5";
        case QXDigestKind::kSha1:
            return "sha1";
        case QXDigestKind::kSha256:
            return "sha256";
        case QXDigestKind::kSha512:
            return "sha512";
        case QXDigestKind::kXxh64:
            return "xxhash64";
    }
    return "";
}

uint32_t digestComputedFlag(QXDigestKind kind) {
    switch (kind) {
        case QXDigestKind::kCrc32:
            return QXFileInfo::kCrc32Computed;
        case QXDigestKind::kMd5:
            return QXFileInfo::kMd5Computed;
        case QXDigestKind::kSha1:
            return QXFileInfo::kSha1Computed;
        case QXDigestKind::kSha256:
            return QXFileInfo::kSha256Computed;
        case QXDigestKind::kSha512:
            return QXFileInfo::kSha512Computed;
        case QXDigestKind::kXxh64:
            return QXFileInfo::kXxh64Computed;
    }
    return 0;
}

size_t digestTextLength(QXDigestKind kind) {
    switch (kind) {
        case QXDigestKind::kCrc32:
            return 8;
        case QXDigestKind::kMd5:
            return 32;
        case QXDigestKind::kSha1:
            return 40;
        case QXDigestKind::kSha256:
            return 64;
        case QXDigestKind::kSha512:
            return 128;
        case QXDigestKind::kXxh64:
            return 16;
    }
    return 0;
}

namespace {

// The digits of the stamp's numbers: 64 of them, none of which means anything to SQL,
// to a path or to the minute text around them.
constexpr char kStampDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+_";

char* putStampDigits(char* out, uint64_t value) {
    char digits[11];
    int n = 0;
    do {
        digits[n++] = kStampDigits[value & 63];
        value >>= 6;
    } while (value != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

// A signed number: a '-' before the digits of a negative one.
char* putStampNumber(char* out, int64_t value) {
    if (value >= 0) return putStampDigits(out, uint64_t(value));
    *out++ = '-';
    return putStampDigits(out, 0 - uint64_t(value));
}

}  // namespace

size_t formatDigestCacheStamp(const platform::FileStat& st, DigestStampBuffer& buf) {
    // The minute text depends on the whole second only, and the files of a tree are mostly
    // written within a few seconds of each other: each thread keeps the texts of the last
    // seconds it turned into local time, by second, which spares a time-zone conversion and
    // a formatted print on nearly all of the tens of thousands of stamps a search compares.
    struct Minute {
        int64_t second = INT64_MIN;
        char text[32];
        size_t length = 0;
    };
    thread_local Minute minutes[16];
    const int64_t second =
        st.writeNs >= 0 ? st.writeNs / 1000000000 : -((-(st.writeNs + 1)) / 1000000000) - 1;
    Minute& minute = minutes[uint64_t(second) % 16];
    if (minute.second != second) {
        char* const text = minute.text;
        platform::SYSTEMTIME local;
        if (!platform::fileTimeToLocalSystemTime(platform::fileTimeFromUnixNs(st.writeNs), local))
            local = platform::SYSTEMTIME{};
        // "%04d/%02d/%02d %02d:%02d", written out by hand: a formatted print costs more
        // than the rest of the stamp.
        auto put = [](char* at, unsigned value, int width) {
            for (int i = width - 1; i >= 0; --i) {
                at[i] = char('0' + value % 10);
                value /= 10;
            }
        };
        if (local.wYear > 9999 || local.wMonth > 99 || local.wDay > 99 || local.wHour > 99 ||
            local.wMinute > 99) {
            std::snprintf(text, sizeof minute.text, "%04d/%02d/%02d %02d:%02d", local.wYear,
                          local.wMonth, local.wDay, local.wHour, local.wMinute);
        } else {
            put(text, local.wYear, 4);
            text[4] = '/';
            put(text + 5, local.wMonth, 2);
            text[7] = '/';
            put(text + 8, local.wDay, 2);
            text[10] = ' ';
            put(text + 11, local.wHour, 2);
            text[13] = ':';
            put(text + 14, local.wMinute, 2);
            text[16] = '\0';
        }
        minute.second = second;
        minute.length = std::strlen(text);
    }
    char* out = buf.data();
    std::memcpy(out, minute.text, minute.length);
    out += minute.length;
    *out++ = ' ';
    out = putStampNumber(out, st.writeNs);
    *out++ = '.';
    out = putStampDigits(out, st.size);
    *out++ = '.';
    out = putStampDigits(out, st.ino);
    // Mostly the change time is the last-write time (a write sets both): then it is left
    // out. Otherwise its distance from it, which gives it back exactly.
    if (st.changeNs != st.writeNs) {
        *out++ = '.';
        out = putStampNumber(out, int64_t(uint64_t(st.changeNs) - uint64_t(st.writeNs)));
    }
    return size_t(out - buf.data());
}

std::string digestCacheStamp(const platform::FileStat& st) {
    DigestStampBuffer buf;
    return std::string(buf.data(), formatDigestCacheStamp(st, buf));
}

namespace {

// The digest text of an open file of `size` bytes that must keep its size, last-write and
// change time while it is read; empty when it cannot be read in full.
std::string digestOpen(QXDigestKind kind, int fd, uint64_t size, int64_t writeNs, int64_t changeNs,
                       const std::function<bool()>& stop) {
    try {
        std::unique_ptr<Hasher> hasher = makeHasher(kind);
        // One block per thread, made once and never cleared: most files are small, and
        // zeroing a fresh megabyte for each of them costs more than hashing them.
        thread_local std::unique_ptr<unsigned char[]> buf(new unsigned char[kBlockSize]);
        uint64_t done = 0;
        while (done < size) {
            if (stop && stop()) return {};
            // No more than the recorded size is asked for: a read that ends short of it
            // would cost a second call to find the end.
            const size_t want = size_t(std::min<uint64_t>(kBlockSize, size - done));
            const ssize_t n = done == 0 ? ReadContentAt(fd, buf.get(), want, 0)
                                        : preadFull(fd, buf.get(), want, done);
            if (n <= 0) return {};  // a read error, or the file shrank
            if (!hasher->update(buf.get(), size_t(n))) return {};
            done += uint64_t(n);
        }
        // The end must follow at once (a file that grew does not end there).
        unsigned char probe;
        if (preadFull(fd, &probe, 1, size) != 0) return {};
        if (!unchangedSince(fd, size, writeNs, changeNs)) return {};
        std::vector<unsigned char> bytes;
        if (!hasher->finish(bytes)) return {};
        return hexText(bytes);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

std::string DigestFile(QXDigestKind kind, const std::string& path,
                       const platform::FileStat* expected, const std::function<bool()>& stop) {
    uint64_t size = 0;
    struct stat opened;
    Fd fd(openForContent(path, expected, &size, &opened));
    if (fd.get() < 0) return {};
    adviseInOrder(fd.get(), size);
    return digestOpen(kind, fd.get(), size, nsOf(opened.st_mtim), nsOf(opened.st_ctim), stop);
}

std::string DigestOpenFile(QXDigestKind kind, int fd, const QXFileInfo& info,
                           const std::function<bool()>& stop) {
    // The hashes may have asked for no read-ahead; a file of one page is read in one
    // request whatever the advice.
    if (info.size() > 4096)
        ::posix_fadvise(fd, 0, 0,
                        info.size() >= kSequentialFrom ? POSIX_FADV_SEQUENTIAL : POSIX_FADV_NORMAL);
    return digestOpen(kind, fd, info.size(), info.stat().writeNs, info.stat().changeNs, stop);
}

std::string DigestFile(QXDigestKind kind, const std::wstring& path) {
    return DigestFile(kind, tovy::toUtf8(path));
}

bool EnsureDigest(QXFileInfo& info, QXDigestKind kind, QXCacheServer* cache) {
    if (info.hasFlag(digestComputedFlag(kind))) return true;
    if (cache) {
        try {
            if (const std::string* hit =
                    validCachedContent(*cache, info, digestCacheTag(kind), digestTextLength(kind)))
                return PutDigest(info, kind, *hit);
        } catch (const std::bad_alloc&) {
            QXLog::Write(L"Bad Alloc");
            return false;
        }
    }
    const std::string digest = DigestFile(kind, info.nativePath(), &info.stat());
    if (!PutDigest(info, kind, digest)) return false;
    // An empty text says nothing about the file; it is never cached.
    if (cache && !digest.empty()) StoreDigest(*cache, info, kind, digest);
    return true;
}

namespace {

const QXDigestRecord* digestRecordIfAny(const QXFileInfo& info) {
    const QXFileExtras* extras = info.extrasIfAny();
    return extras ? extras->digests.get() : nullptr;
}

std::string_view shortKey(const QXShortDigest& d) {
    return std::string_view(d.key, d.length);
}

// Puts a digest's text (ASCII) on the record: in the record itself when it holds no digest
// text yet and the text packs into its short digest, else in its digest record. May throw
// std::bad_alloc, leaving the record as it was.
void putText(QXFileInfo& info, QXDigestKind kind, std::string_view text) {
    QXShortDigest& in = info.shortDigest();
    constexpr size_t kMaxBytes = sizeof(in.key) - 1;
    if (in.kind == QXShortDigest::kNone && !digestRecordIfAny(info) &&
        text.size() <= 2 * kMaxBytes && (text.empty() || packHex(text, in.key + 1))) {
        in.key[0] = kHexMark;
        in.length = uint8_t(text.empty() ? 0 : 1 + text.size() / 2);
        in.compared = 0;
        in.kind = uint8_t(kind);
        return;
    }
    DigestRecordOf(info).setAscii(kind, text);
}

}  // namespace

std::wstring DigestText(const QXFileInfo& info, QXDigestKind kind) {
    const QXShortDigest& in = info.shortDigest();
    if (in.kind == uint8_t(kind)) return decode(shortKey(in));
    const QXDigestRecord* record = digestRecordIfAny(info);
    return record ? record->text(kind) : std::wstring();
}

std::wstring DigestComparison(const QXFileInfo& info) {
    const QXShortDigest& in = info.shortDigest();
    if (in.kind != QXShortDigest::kNone) return in.compared ? decode(shortKey(in)) : std::wstring();
    const QXDigestRecord* record = digestRecordIfAny(info);
    return record ? record->comparison() : std::wstring();
}

std::string_view CompareByDigest(QXFileInfo& info, QXDigestKind kind) {
    QXShortDigest& in = info.shortDigest();
    if (in.kind == uint8_t(kind)) {
        in.compared = 1;
        return shortKey(in);
    }
    QXDigestRecord* record = nullptr;
    if (in.kind != QXShortDigest::kNone) {
        try {
            record = &DigestRecordOf(info);  // the comparison follows a kind it has no text of
        } catch (const std::bad_alloc&) {
            return {};
        }
    } else if (QXFileExtras* extras = info.extrasIfAny()) {
        record = extras->digests.get();
    }
    if (!record) return {};
    record->compareBy(kind);
    return record->key(kind);
}

QXDigestRecord& DigestRecordOf(QXFileInfo& info) {
    QXFileExtras& extras = info.extras();
    if (extras.digests) return *extras.digests;
    auto record = std::make_unique<QXDigestRecord>();
    QXShortDigest& in = info.shortDigest();
    if (in.kind != QXShortDigest::kNone) {
        const auto kind = QXDigestKind(in.kind);
        record->setText(kind, decode(shortKey(in)));
        if (in.compared) record->compareBy(kind);
    }
    extras.digests = std::move(record);
    in = QXShortDigest{};
    return *extras.digests;
}

bool PutDigest(QXFileInfo& info, QXDigestKind kind, std::string_view text) {
    try {
        putText(info, kind, text);
    } catch (const std::bad_alloc&) {
        QXLog::Write(L"Bad Alloc");
        return false;
    }
    info.addFlags(digestComputedFlag(kind));
    if (text.empty()) QXLog::Write(L"%s", info.fullPath().c_str());
    return true;
}

namespace {

// Stores a value made for the record under the tag, with the record's stamp.
void storeStamped(QXCacheServer& cache, const QXFileInfo& info, std::string_view tag,
                  std::string_view content) {
    DigestStampBuffer buf;
    cache.store(info.nativePath(), tag, content,
                std::string_view(buf.data(), formatDigestCacheStamp(info.stat(), buf)));
}

}  // namespace

void StoreDigest(QXCacheServer& cache, const QXFileInfo& info, QXDigestKind kind,
                 std::string_view text) {
    storeStamped(cache, info, digestCacheTag(kind), text);
}

namespace {

// Puts a cached digest text on the record and sets its computed mark; false when the
// digest record cannot be allocated.
bool takeCachedText(QXFileInfo& info, QXDigestKind kind, std::string_view text) {
    try {
        putText(info, kind, text);
    } catch (const std::bad_alloc&) {
        return false;
    }
    info.addFlags(digestComputedFlag(kind));
    return true;
}

}  // namespace

bool CachedDigest(QXFileInfo& info, QXDigestKind kind, QXCacheServer* cache) {
    if (info.hasFlag(digestComputedFlag(kind))) return true;
    if (!cache) return false;
    const std::string* hit =
        validCachedContent(*cache, info, digestCacheTag(kind), digestTextLength(kind));
    return hit && takeCachedText(info, kind, *hit);
}

namespace {

// The cache stamp of a file state, made once for the lookups of one record in a row on
// this thread: they all compare with the same stamp.
std::string_view stampOnThread(const platform::FileStat& st) {
    thread_local struct {
        bool made = false;
        int64_t writeNs = 0, changeNs = 0;
        uint64_t size = 0, ino = 0;
        DigestStampBuffer buf;
        size_t length = 0;
    } last;
    if (!last.made || last.writeNs != st.writeNs || last.changeNs != st.changeNs ||
        last.size != st.size || last.ino != st.ino) {
        last.length = formatDigestCacheStamp(st, last.buf);
        last.made = true;
        last.writeNs = st.writeNs;
        last.changeNs = st.changeNs;
        last.size = st.size;
        last.ino = st.ino;
    }
    return std::string_view(last.buf.data(), last.length);
}

// The record's path for the cache's lookups on this thread. The lookups read the path of
// one record while they still compare the folder of the record before (a lookup for the
// next path asked on the same thread), so the last few paths made here stay valid.
std::string_view pathOnThread(const QXFileInfo& info) {
    thread_local struct {
        std::array<std::string, 4> paths;
        size_t next = 0;
    } ring;
    std::string& path = ring.paths[ring.next];
    ring.next = (ring.next + 1) % ring.paths.size();
    path.clear();
    info.appendNativePath(path);
    return path;
}

// A cached prefix hash's text as a number; false when it is not one.
bool prefixValue(std::string_view content, uint64_t& value) {
    if (content.size() != 16) return false;
    const auto [end, error] = std::from_chars(content.data(), content.data() + 16, value, 16);
    return error == std::errc() && end == content.data() + 16;
}

}  // namespace

void CachedDigests(const std::vector<QXFileInfo*>& records, QXDigestKind kind, QXCacheServer* cache,
                   const QXParallelFor& parallel, const QXPrefixLookup* prefixes) {
    if (!cache) return;
    const uint32_t mark = digestComputedFlag(kind);
    const size_t length = digestTextLength(kind);
    // The records left are looked up one by one when memory runs out here.
    try {
        std::vector<std::string_view> tags{digestCacheTag(kind)};
        const std::string prefixTag = prefixes ? prefixCacheTag(prefixes->length) : std::string();
        if (prefixes) tags.push_back(prefixTag);
        // Each record and tag is answered once, by one thread.
        cache->findEach(
            tags, records.size(), [&](size_t i) { return pathOnThread(*records[i]); },
            [&](size_t i, size_t t, std::string_view content, std::string_view stamp) {
                QXFileInfo& info = *records[i];
                if (t == 0) {
                    if (info.hasFlag(mark)) return;  // made already
                    if (content.size() == length && stamp == stampOnThread(info.stat()))
                        takeCachedText(info, kind, content);
                    return;
                }
                uint64_t value = 0;
                if (stamp == stampOnThread(info.stat()) && prefixValue(content, value))
                    prefixes->found(i, value);
            },
            parallel);
    } catch (const std::bad_alloc&) {
    }
}

int OpenRecordedFile(const QXFileInfo& info) {
    uint64_t size = 0;
    struct stat opened;
    return openForContent(info.nativePath(), &info.stat(), &size, &opened);
}

bool HashFilePrefix(const QXFileInfo& info, size_t length, uint64_t* hash) {
    try {
        Fd fd(OpenRecordedFile(info));
        return fd.get() >= 0 && HashOpenPrefix(fd.get(), info, length, hash);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool HashFileTail(const QXFileInfo& info, size_t length, uint64_t* hash) {
    try {
        Fd fd(OpenRecordedFile(info));
        return fd.get() >= 0 && HashOpenTail(fd.get(), info, length, hash);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

namespace {

// The hash of `length` bytes at offset of a file of `size`, read without read-ahead
// beyond them (most such files differ early, or at their ends).
bool hashPart(int fd, uint64_t size, uint64_t offset, size_t length, uint64_t* hash) {
    try {
        if (size > length) ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
        thread_local std::vector<unsigned char> buf;
        if (buf.size() < length) buf.resize(length);
        if (ReadContentAt(fd, buf.data(), length, offset) != ssize_t(length)) return false;
        *hash = XXH3_64bits(buf.data(), length);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

bool HashOpenPrefix(int fd, const QXFileInfo& info, size_t length, uint64_t* hash) {
    return hashPart(fd, info.size(), 0, size_t(std::min<uint64_t>(length, info.size())), hash);
}

bool HashOpenTail(int fd, const QXFileInfo& info, size_t length, uint64_t* hash) {
    if (info.size() <= length) return HashOpenPrefix(fd, info, length, hash);
    return hashPart(fd, info.size(), info.size() - length, length, hash);
}

ssize_t ReadContentAt(int fd, unsigned char* buf, size_t len, uint64_t offset) {
    // The first attempt does not wait for the disk; where it cannot be served from
    // memory, it has started the disk's read already, which the plain read then waits for.
    struct iovec part = {buf, len};
    ssize_t n;
    do {
        n = ::preadv2(fd, &part, 1, off_t(offset), RWF_NOWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == ssize_t(len) || n == 0) return n;  // all of it, or the file's end
    const bool waits = n < 0 ? errno == EAGAIN : true;
    if (n < 0) n = 0;  // not served from memory, or no such reading here: read plainly
    const ssize_t rest = preadFull(fd, buf + n, len - size_t(n), offset + uint64_t(n));
    if (rest < 0) return -1;
    if (waits && rest > 0) ++t_readsFromDisk;
    return n + rest;
}

uint64_t ContentReadsFromDisk() {
    return t_readsFromDisk;
}

std::string prefixCacheTag(size_t length) {
    return "xxh3prefix" + std::to_string(length);
}

namespace {

// The cache tag of the prefix hash, made once per thread for the length last asked.
const std::string& prefixTagFor(size_t length) {
    thread_local std::string tag;
    thread_local size_t tagLength = 0;
    if (tag.empty() || tagLength != length) {
        tag = prefixCacheTag(length);
        tagLength = length;
    }
    return tag;
}

}  // namespace

bool CachedPrefixOnly(const QXFileInfo& info, size_t length, QXCacheServer* cache, uint64_t* hash) {
    if (!cache) return false;
    const std::string* hit = validCachedContent(*cache, info, prefixTagFor(length), 16);
    return hit && prefixValue(*hit, *hash);
}

bool CachedFilePrefix(const QXFileInfo& info, size_t length, QXCacheServer* cache, uint64_t* hash) {
    if (!cache) return HashFilePrefix(info, length, hash);
    if (CachedPrefixOnly(info, length, cache, hash)) return true;
    if (!HashFilePrefix(info, length, hash)) return false;
    StorePrefix(*cache, info, length, *hash);
    return true;
}

void StorePrefix(QXCacheServer& cache, const QXFileInfo& info, size_t length, uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, hash);
    storeStamped(cache, info, prefixTagFor(length), std::string_view(text, 16));
}

bool CompareFileContents(const QXFileInfo& a, const QXFileInfo& b) {
    if (a.size() != b.size()) return false;
    try {
        uint64_t sizeA = 0, sizeB = 0;
        struct stat openedA, openedB;
        Fd fa(openForContent(a.nativePath(), &a.stat(), &sizeA, &openedA));
        if (fa.get() < 0) return false;
        Fd fb(openForContent(b.nativePath(), &b.stat(), &sizeB, &openedB));
        if (fb.get() < 0) return false;
        adviseInOrder(fa.get(), sizeA);
        adviseInOrder(fb.get(), sizeB);
        std::vector<unsigned char> bufA(kBlockSize), bufB(kBlockSize);
        uint64_t done = 0;
        for (;;) {
            const ssize_t na = preadFull(fa.get(), bufA.data(), bufA.size(), done);
            const ssize_t nb = preadFull(fb.get(), bufB.data(), bufB.size(), done);
            if (na < 0 || nb < 0 || na != nb) return false;
            if (na == 0) break;
            if (std::memcmp(bufA.data(), bufB.data(), size_t(na)) != 0) return false;
            done += uint64_t(na);
            if (done > sizeA) return false;  // grew while read
        }
        return done == sizeA &&
               unchangedSince(fa.get(), sizeA, nsOf(openedA.st_mtim), nsOf(openedA.st_ctim)) &&
               unchangedSince(fb.get(), sizeB, nsOf(openedB.st_mtim), nsOf(openedB.st_ctim));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace quenrix
