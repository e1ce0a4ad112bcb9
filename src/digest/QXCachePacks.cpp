/*
 * Converts a folder's cache rows to and from the stored blob and serves lookups from kept blobs:
 * encode() writes the compact form, unpack() turns either stored form into the plain one and
 * parse() walks that, checking bounds and order and yielding row offsets. add() keeps one plain
 * blob per folder with those offsets; find() and Index read fields straight out of the blob, so
 * results are views into the kept pack.
 */
#include "digest/QXCachePacks.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "digest/QXHexDigits.h"

namespace quenrix {

namespace {

// The form kept in memory, and stored by earlier versions.
constexpr std::string_view kMagic = "QXP1";
// The stored form.
constexpr std::string_view kStoredMagic = "QXP2";

// Seven bits per byte, low bits first, with the high bit set while more follow: 300 is written as
// 0xAC 0x02.
void putLength(std::string& out, size_t n) {
    while (n >= 0x80) {
        out.push_back(char(uint8_t(n) | 0x80));
        n >>= 7;
    }
    out.push_back(char(uint8_t(n)));
}

// Reads one LEB128 number; false past the end, for a number beyond 32 bits or one not
// in its shortest form (a last byte 0 after others), which putLength never writes.
bool takeLength(std::string_view blob, size_t& at, uint64_t& n) {
    n = 0;
    for (int shift = 0;; shift += 7) {
        if (at >= blob.size() || shift > 28) return false;
        const uint8_t b = uint8_t(blob[at++]);
        n |= uint64_t(b & 0x7F) << shift;
        // A final byte of 0 after others, as in 0x80 0x00, spells a number that a shorter form
        // already writes, so it is refused.
        if (!(b & 0x80)) return !(b == 0 && shift > 0);
    }
}

// Reads one length (as takeLength) and that many bytes after it.
bool takeField(std::string_view blob, size_t& at, std::string_view& field) {
    uint64_t n = 0;
    if (!takeLength(blob, at, n)) return false;
    // takeLength never moves at past the end, so this subtraction cannot wrap.
    if (n > blob.size() - at) return false;
    field = blob.substr(at, size_t(n));
    at += size_t(n);
    return true;
}

}  // namespace

std::string_view QXCachePacks::folderOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

namespace {

// Whether a content is stored as the bytes its digits spell: lower-case hexadecimal
// digits, of even length, two or more (what digests and prefix hashes are).
bool packable(std::string_view text) {
    if (text.size() < 2 || text.size() % 2 != 0) return false;
    int bad = 0;
    // An OR of the values is negative exactly when one of them is, so one branch-free pass checks
    // every character.
    for (char c : text) bad |= kHexDigitValues[uint8_t(c)];
    return bad >= 0;
}

size_t sharedLength(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// A text as the length it shares with the one before and the rest.
void putShared(std::string& out, std::string_view text, std::string_view before) {
    // Example: after "photo001.jpg", the name "photo002.jpg" is written as 7, 5 and "2.jpg".
    const size_t shared = sharedLength(text, before);
    putLength(out, shared);
    putLength(out, text.size() - shared);
    out.append(text.substr(shared));
}

// Reads what putShared wrote, turning text from the one before into it; false for a
// malformed field or a shared length that is not the longest (which putShared never
// writes).
bool takeShared(std::string_view blob, size_t& at, std::string& text) {
    uint64_t shared = 0;
    std::string_view rest;
    if (!takeLength(blob, at, shared) || shared > text.size() || !takeField(blob, at, rest))
        return false;
    // On entry text holds the previous row's value (empty for the first row); a rest that begins
    // with the very byte following the shared part means the shared length was not the longest.
    if (shared < text.size() && !rest.empty() && rest[0] == text[size_t(shared)]) return false;
    text.resize(size_t(shared));
    text.append(rest);
    return true;
}

}  // namespace

std::string QXCachePacks::encode(std::vector<Entry>& entries) {
    // Sorting makes neighbouring names share prefixes and gives the strictly increasing order that
    // decoding demands.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    size_t bytes = kStoredMagic.size();
    for (const Entry& e : entries) bytes += e.name.size() + e.content.size() + e.stamp.size() + 25;
    std::string out;
    out.reserve(bytes);
    out.append(kStoredMagic);
    std::string_view name, stamp;  // the row before's
    for (const Entry& e : entries) {
        putShared(out, e.name, name);
        if (packable(e.content)) {
            // An odd length marks packed digits: "ab12" is written as 9 and then the bytes 0xAB
            // 0x12, while "xyz" is written as 6 and then its three bytes.
            putLength(out, e.content.size() * 2 + 1);
            for (size_t i = 0; i < e.content.size(); i += 2)
                out.push_back(char(kHexDigitValues[uint8_t(e.content[i])] << 4 |
                                   kHexDigitValues[uint8_t(e.content[i + 1])]));
        } else {
            putLength(out, e.content.size() * 2);
            out.append(e.content);
        }
        putShared(out, e.stamp, stamp);
        name = e.name;
        stamp = e.stamp;
    }
    return out;
}

bool QXCachePacks::unpack(std::string_view blob, std::string& plain) {
    plain.clear();
    // Anything without the stored magic must already be a valid plain blob and is copied as it is.
    if (blob.substr(0, kStoredMagic.size()) != kStoredMagic) {
        // The form of earlier versions is the one kept.
        if (!parse(blob, [](uint32_t, const Entry&) {})) return false;
        plain.assign(blob);
        return true;
    }
    plain.reserve(blob.size() * 2);
    plain.append(kMagic);
    std::string name, stamp, lastName;
    size_t at = kStoredMagic.size();
    bool first = true;
    while (at < blob.size()) {
        lastName = name;
        if (!takeShared(blob, at, name)) return false;
        // name was rewritten in place by takeShared, so the copy made before it is what proves
        // names strictly increase.
        if (!first && !(lastName < name)) return false;
        first = false;
        putLength(plain, name.size());
        plain.append(name);
        uint64_t content = 0;
        if (!takeLength(blob, at, content)) return false;
        const uint64_t length = content / 2;
        if (content & 1) {
            // A packed content must spell an even count of two or more digits, as packable
            // demands, and its bytes must lie inside the blob.
            if (length < 2 || length % 2 != 0 || length / 2 > blob.size() - at) return false;
            putLength(plain, size_t(length));
            for (uint64_t i = 0; i < length / 2; ++i) {
                const uint8_t b = uint8_t(blob[at++]);
                plain.push_back(kHexDigits[b >> 4]);
                plain.push_back(kHexDigits[b & 15]);
            }
        } else {
            if (length > blob.size() - at) return false;
            const std::string_view text = blob.substr(at, size_t(length));
            // A plain content that encode would have packed is refused, so each stored blob has
            // exactly one decoding.
            if (packable(text)) return false;
            at += size_t(length);
            putLength(plain, text.size());
            plain.append(text);
        }
        if (!takeShared(blob, at, stamp)) return false;
        putLength(plain, stamp.size());
        plain.append(stamp);
    }
    // The plain form must fit the 32-bit offsets that parse hands out.
    return plain.size() <= UINT32_MAX;
}

template <class F>
bool QXCachePacks::parse(std::string_view blob, F&& row) {
    if (blob.substr(0, kMagic.size()) != kMagic) return false;
    // Offsets are kept in 32 bits.
    if (blob.size() > UINT32_MAX) return false;
    size_t at = kMagic.size();
    std::string_view last;
    bool first = true;
    while (at < blob.size()) {
        // Each offset points at the row's name length, where entryAt, find and Index begin
        // reading.
        const size_t start = at;
        Entry e;
        if (!takeField(blob, at, e.name) || !takeField(blob, at, e.content) ||
            !takeField(blob, at, e.stamp))
            return false;
        // Strictly increasing names reject duplicates and let find() binary-search the offsets.
        if (!first && !(last < e.name)) return false;
        first = false;
        last = e.name;
        row(uint32_t(start), e);
    }
    return true;
}

bool QXCachePacks::decode(std::string_view blob, std::vector<Entry>& out, std::string& text) {
    out.clear();
    if (!unpack(blob, text)) return false;
    // The entries view into text, so text must outlive out and stay unchanged.
    return parse(text, [&](uint32_t, const Entry& e) { out.push_back(e); });
}

QXCachePacks::Entry QXCachePacks::entryAt(std::string_view blob, uint32_t offset) {
    // The blob was checked when it was added.
    size_t at = offset;
    Entry e;
    // Results go unchecked, so the offset must be one that parse produced for this blob.
    takeField(blob, at, e.name);
    takeField(blob, at, e.content);
    takeField(blob, at, e.stamp);
    return e;
}

bool QXCachePacks::add(std::string folder, std::string_view blob) {
    Pack pack;
    // The pack is built locally, so a malformed blob leaves the kept packs untouched.
    if (!unpack(blob, pack.blob) ||
        !parse(pack.blob, [&](uint32_t offset, const Entry&) { pack.rows.push_back(offset); }))
        return false;
    // A later blob for the same folder replaces its pack: views into the old blob and an Index
    // made over it no longer hold.
    m_packs.insert_or_assign(std::move(folder), std::move(pack));
    return true;
}

const QXCachePacks::Pack* QXCachePacks::pack(std::string_view folder) const {
    // The transparent Hash and std::equal_to<> let the lookup use the string_view without building
    // a std::string.
    auto it = m_packs.find(folder);
    return it == m_packs.end() ? nullptr : &it->second;
}

bool QXCachePacks::find(const Pack& pack, std::string_view name, std::string_view& content,
                        std::string_view& stamp) {
    const std::string_view blob = pack.blob;
    size_t low = 0, high = pack.rows.size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        // Only the name is read until it matches.
        size_t at = pack.rows[mid];
        std::string_view rowName;
        takeField(blob, at, rowName);
        // The same bytewise string_view ordering that encode sorted by and parse checked, so the
        // search agrees with the stored order.
        const int order = rowName.compare(name);
        if (order < 0) {
            low = mid + 1;
        } else if (order > 0) {
            high = mid;
        } else {
            takeField(blob, at, content);
            takeField(blob, at, stamp);
            return true;
        }
    }
    return false;
}

namespace {

uint32_t nameHash(std::string_view name) {
    return uint32_t(XXH3_64bits(name.data(), name.size()) >> 32);
}

}  // namespace

void QXCachePacks::Index::point(const Pack& pack) {
    // Cleared first, so a throwing assign leaves the index pointing at no pack.
    m_pack = nullptr;
    // At least 16 slots and at least twice the rows: 100 rows give 256.
    size_t size = 16;
    while (size < 2 * pack.rows.size()) size *= 2;
    m_slots.assign(size, 0);
    m_pack = &pack;
    const size_t mask = size - 1;
    for (size_t r = 0; r < pack.rows.size(); ++r) {
        size_t at = pack.rows[r];
        std::string_view name;
        takeField(pack.blob, at, name);  // the blob was checked when it was added
        const uint32_t hash = nameHash(name);
        // Linear probing; the table is at most half full, so a free slot is always reached.
        size_t i = hash & mask;
        while (m_slots[i] != 0) i = (i + 1) & mask;
        // Row numbers are stored plus one, so a filled slot is never 0.
        m_slots[i] = uint64_t(hash) << 32 | uint64_t(r + 1);
    }
}

bool QXCachePacks::Index::find(std::string_view name, std::string_view& content,
                               std::string_view& stamp) const {
    if (!m_pack || m_slots.empty()) return false;
    const uint32_t hash = nameHash(name);
    const size_t mask = m_slots.size() - 1;
    // The half-full table guarantees an empty slot that ends the probe for an absent name.
    for (size_t i = hash & mask; m_slots[i] != 0; i = (i + 1) & mask) {
        if (uint32_t(m_slots[i] >> 32) != hash) continue;
        size_t at = m_pack->rows[uint32_t(m_slots[i]) - 1];
        std::string_view rowName;
        takeField(m_pack->blob, at, rowName);
        if (rowName != name) continue;
        takeField(m_pack->blob, at, content);
        takeField(m_pack->blob, at, stamp);
        return true;
    }
    return false;
}

std::vector<QXCachePacks::Entry> QXCachePacks::rowsOf(std::string_view folder) const {
    std::vector<Entry> out;
    if (const Pack* p = pack(folder)) {
        out.reserve(p->rows.size());
        // The entries view into the kept blob and hold only while that pack does.
        for (uint32_t offset : p->rows) out.push_back(entryAt(p->blob, offset));
    }
    return out;
}

bool QXCachePacks::get(std::string_view path, std::string_view& content,
                       std::string_view& stamp) const {
    // "/a/b/c.txt" splits into folder "/a/b/" and name "c.txt"; a path without '/' is looked up
    // whole in the pack of folder "".
    const std::string_view folder = folderOf(path);
    const Pack* p = pack(folder);
    return p && find(*p, path.substr(folder.size()), content, stamp);
}

}  // namespace quenrix
