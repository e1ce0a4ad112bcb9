// Packed copies of the cache rows, one per folder and tag: the rows of quenrix_cache_table
// whose paths lie directly in that folder, as one blob. A search reads a few hundred
// blobs instead of tens of thousands of rows, and a lookup finds its folder's pack by
// hash and its name by binary search in the pack.
//
// A kept pack holds its blob and where each row starts in it, nothing more: the rows are
// read out of the blob when asked for, so a search's packs take little more memory than
// their bytes.
//
// The stored blob: the magic "QXP2", then per row, sorted by name (bytewise): the name
// (the path after the folder) and the stamp each as the length it shares with the row
// before's and the rest (a length and its bytes); the content between them as its length
// times two, plus one when it is lower-case hexadecimal digits of even length and so
// stored as the bytes they spell, and those bytes. Lengths are LEB128 numbers in their
// shortest form; shared lengths are the longest. The rows of a folder mostly share the
// start of their names and of their stamps, so a row takes a third of its texts.
// Any other byte sequence is refused by decode(), so a blob that decodes is the one
// encode() makes of its rows.
//
// Kept in memory, and stored by earlier versions (still read): the magic "QXP1", then per
// row three lengths each followed by its bytes: the name, the content, the stamp.
//
// Not thread-safe: the cache store uses it under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quenrix {

class QXCachePacks {
public:
    struct Entry {
        std::string_view name;
        std::string_view content;
        std::string_view stamp;
    };

    // The folder part of a path: up to and including its last '/' ("" without one).
    static std::string_view folderOf(std::string_view path);
    // The stored blob of these rows; sorts them by name. Names must be distinct.
    static std::string encode(std::vector<Entry>& entries);
    // The rows of a blob of either form, sorted by name, viewing into text (which gets
    // the form kept in memory); false for a malformed blob (bad magic, a length past the
    // end, names out of order or repeated, anything encode() would have written otherwise).
    static bool decode(std::string_view blob, std::vector<Entry>& out, std::string& text);

    // One folder's kept blob and the offsets of its rows, in name order.
    struct Pack {
        std::string blob;
        std::vector<uint32_t> rows;
    };

    // Keeps a folder's blob (of either form, in the form kept); false (and nothing kept)
    // when it is malformed.
    bool add(std::string folder, std::string_view blob);
    // The pack of a folder; null when there is none. Valid until the next add().
    const Pack* pack(std::string_view folder) const;
    // The row of a name in a pack; false when the pack has no such name.
    static bool find(const Pack& pack, std::string_view name, std::string_view& content,
                     std::string_view& stamp);

    // A hash index of one pack's names, for looking up many of them: made in one pass over
    // the pack, it finds a name with one hash and mostly one comparison instead of a
    // binary search. The caller keeps it (one per thread) and points it at the pack it
    // needs next; it reads the pack, which must stay as it is meanwhile.
    class Index {
    public:
        // Indexes the pack (nothing is allocated once the slots are large enough). Throws
        // std::bad_alloc, and then points at no pack.
        void point(const Pack& pack);
        const Pack* pack() const { return m_pack; }
        // As QXCachePacks::find, in the pack pointed at.
        bool find(std::string_view name, std::string_view& content, std::string_view& stamp) const;

    private:
        const Pack* m_pack = nullptr;
        // Per slot: the name's hash in the high half, its row number + 1 in the low half
        // (0: empty). A power of two, at most half full.
        std::vector<uint64_t> m_slots;
    };
    // The row of a path; false when its folder has no pack or the pack no such name.
    bool get(std::string_view path, std::string_view& content, std::string_view& stamp) const;
    // The rows of a folder's pack, viewing into it; empty when there is none.
    std::vector<Entry> rowsOf(std::string_view folder) const;
    size_t folders() const { return m_packs.size(); }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // Reads the rows of a blob: calls row(offset, entry) for each; false for a malformed
    // blob.
    template <class F>
    static bool parse(std::string_view blob, F&& row);
    static Entry entryAt(std::string_view blob, uint32_t offset);
    // The form kept of a blob of either form; false when it is malformed.
    static bool unpack(std::string_view blob, std::string& plain);

    std::unordered_map<std::string, Pack, Hash, std::equal_to<>> m_packs;
};

}  // namespace quenrix
