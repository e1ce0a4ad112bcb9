// The rows of one cache tag held in memory during a search: (path → content, stamp) for
// tens of thousands of paths. All texts live in one growing buffer and the index is an
// open-addressing table of row numbers, so filling it costs a few large allocations
// instead of four small ones per row, and a lookup hashes the path once and compares it
// where it lies.
//
// Not thread-safe: the cache store uses it under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quenrix {

class QXCacheRows {
public:
    // Adds the row, or replaces the one of the same path. Throws std::bad_alloc.
    void set(std::string_view path, std::string_view content, std::string_view stamp) {
        set(path, hashOf(path), content, stamp);
    }
    // The row of the path; false when there is none. The views stay valid until the next
    // set.
    bool get(std::string_view path, std::string_view& content, std::string_view& stamp) const {
        return get(path, hashOf(path), content, stamp);
    }
    // The same with the path's hashOf, for a caller that asks for a path and then sets it.
    static uint64_t hashOf(std::string_view path);
    void set(std::string_view path, uint64_t hash, std::string_view content,
             std::string_view stamp);
    bool get(std::string_view path, uint64_t hash, std::string_view& content,
             std::string_view& stamp) const;
    size_t size() const { return m_rows.size(); }
    // Calls f(path, content, stamp) for every row, in the order the rows were added.
    template <class F>
    void forEach(F&& f) const {
        for (const Row& row : m_rows) {
            f(std::string_view(row.text, row.pathLength),
              std::string_view(row.text + row.pathLength, row.contentLength),
              std::string_view(row.text + row.pathLength + row.contentLength, row.stampLength));
        }
    }

private:
    struct Row {
        uint64_t hash;
        const char* text;  // path, content and stamp follow each other in a chunk
        uint32_t pathLength;
        uint32_t contentLength;
        uint32_t stampLength;
    };
    static constexpr uint32_t kEmpty = UINT32_MAX;
    // Texts go into chunks of this size that never move, so adding rows never copies
    // the texts already kept; a longer row gets a chunk of its own.
    static constexpr size_t kChunk = size_t(1) << 20;

    std::string_view pathOf(const Row& row) const {
        return std::string_view(row.text, row.pathLength);
    }
    // The slot holding the path's row, or the empty slot where it would go.
    size_t slotFor(std::string_view path, uint64_t hash) const;
    void grow();
    // Room for `bytes` of text that stays where it is.
    char* room(size_t bytes);

    std::vector<std::unique_ptr<char[]>> m_chunks;
    size_t m_chunkFree = 0;  // bytes left at the end of the last chunk
    std::vector<Row> m_rows;
    std::vector<uint32_t> m_slots;  // row numbers; size a power of two, at most half full
};

}  // namespace quenrix
