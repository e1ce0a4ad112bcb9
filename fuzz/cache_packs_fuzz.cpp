// Feeds arbitrary bytes to the packed cache rows (QXCachePacks), as a damaged cache file
// would hand them over: the blob is decoded, kept as a folder's pack and looked up. No
// call may crash or hang, and the packs must keep their promises:
// - a blob decodes exactly when it can be kept; a decoded blob of the stored form encodes
//   to itself, one of the earlier form to a blob of the same rows;
// - every decoded row is found, by the pack, by the hash index and by its path, with its
//   content and stamp; a name that is no row is not found.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "digest/QXCachePacks.h"

namespace {

using quenrix::QXCachePacks;

void fail(const char* what) {
    std::fprintf(stderr, "cache_packs_fuzz: %s\n", what);
    std::abort();
}

bool sameRow(const QXCachePacks::Entry& row, std::string_view content, std::string_view stamp) {
    return row.content == content && row.stamp == stamp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string blob(reinterpret_cast<const char*>(data), size);
    std::vector<QXCachePacks::Entry> rows;
    std::string text;
    const bool decoded = QXCachePacks::decode(blob, rows, text);

    QXCachePacks packs;
    const std::string folder = "/f/";
    if (packs.add(folder, blob) != decoded) fail("decode and add disagree");
    const QXCachePacks::Pack* pack = packs.pack(folder);
    if (!decoded) {
        if (pack || packs.folders() != 0) fail("a malformed blob was kept");
        return 0;
    }
    if (!pack || pack->rows.size() != rows.size()) fail("the kept pack lost rows");

    // A blob of the stored form encodes to itself; one of the earlier form encodes to the
    // stored form of the same rows.
    std::vector<QXCachePacks::Entry> copy = rows;
    const std::string encoded = QXCachePacks::encode(copy);
    if (blob.starts_with("QXP2") && encoded != blob) fail("a decoded blob encodes differently");
    std::vector<QXCachePacks::Entry> again;
    std::string againText;
    if (!QXCachePacks::decode(encoded, again, againText) || again.size() != rows.size())
        fail("an encoded blob does not decode");
    for (size_t i = 0; i < rows.size(); ++i)
        if (again[i].name != rows[i].name || !sameRow(again[i], rows[i].content, rows[i].stamp))
            fail("an encoded blob decodes to other rows");

    QXCachePacks::Index index;
    index.point(*pack);
    const std::vector<QXCachePacks::Entry> kept = packs.rowsOf(folder);
    if (kept.size() != rows.size()) fail("rowsOf lost rows");
    for (size_t i = 0; i < rows.size(); ++i) {
        const QXCachePacks::Entry& row = rows[i];
        if (kept[i].name != row.name || !sameRow(kept[i], row.content, row.stamp))
            fail("rowsOf differs from decode");
        std::string_view content, stamp;
        if (!QXCachePacks::find(*pack, row.name, content, stamp) || !sameRow(row, content, stamp))
            fail("find misses a row");
        if (!index.find(row.name, content, stamp) || !sameRow(row, content, stamp))
            fail("the index misses a row");
        // A name holding a '/' is not directly in the folder: get() looks in another.
        if (row.name.find('/') == std::string_view::npos) {
            const std::string path = folder + std::string(row.name);
            if (!packs.get(path, content, stamp) || !sameRow(row, content, stamp))
                fail("get misses a row");
        }
        // A name just past this one is a row only when it is the next row's name.
        const std::string next = std::string(row.name) + '\0';
        const bool isRow = i + 1 < rows.size() && rows[i + 1].name == next;
        if (QXCachePacks::find(*pack, next, content, stamp) != isRow) fail("find of a non-row");
        if (index.find(next, content, stamp) != isRow) fail("the index finds a non-row");
    }
    return 0;
}
