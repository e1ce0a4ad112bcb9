/*
 * Keeps rows in a vector, their texts in fixed chunks that never move, and an index of row numbers
 * in a linear-probing table keyed by each path's hash. set grows the index, reserves the row
 * vector and takes text room, then overwrites the row found for the path or appends a new one. get
 * and slotFor follow the same probe sequence, which ends at the first kEmpty slot; set keeps the
 * table at most half full, so such a slot always exists.
 */
#include "digest/QXCacheRows.h"

#include <cstring>
#include <functional>
#include <new>

namespace quenrix {

size_t QXCacheRows::slotFor(std::string_view path, uint64_t hash) const {
    // The size is a power of two, so masking wraps the probe: with 1024 slots, hash 2050 starts at
    // slot 2.
    const size_t mask = m_slots.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        const uint32_t r = m_slots[i];
        if (r == kEmpty) return i;
        const Row& row = m_rows[r];
        // The stored hash is compared first, so most colliding rows are skipped without comparing
        // path bytes.
        if (row.hash == hash && pathOf(row) == path) return i;
    }
}

void QXCacheRows::grow() {
    // Each row is placed again from its own hash, since its start slot depends on the new mask.
    std::vector<uint32_t> slots(m_slots.empty() ? 1024 : m_slots.size() * 2, kEmpty);
    const size_t mask = slots.size() - 1;
    for (uint32_t r = 0; r < m_rows.size(); ++r) {
        size_t i = size_t(m_rows[r].hash) & mask;
        while (slots[i] != kEmpty) i = (i + 1) & mask;
        slots[i] = r;
    }
    m_slots.swap(slots);
}

char* QXCacheRows::room(size_t bytes) {
    if (bytes > kChunk) {
        // A chunk of its own, put first: the last chunk's free room stays in use.
        std::unique_ptr<char[]> chunk(new char[bytes]);
        char* at = chunk.get();
        m_chunks.insert(m_chunks.begin(), std::move(chunk));
        return at;
    }
    if (bytes > m_chunkFree) {
        m_chunks.push_back(std::unique_ptr<char[]>(new char[kChunk]));
        m_chunkFree = kChunk;
    }
    // The used part of the last chunk is kChunk minus its free bytes, so the new room starts right
    // after it.
    char* at = m_chunks.back().get() + (kChunk - m_chunkFree);
    m_chunkFree -= bytes;
    return at;
}

uint64_t QXCacheRows::hashOf(std::string_view path) {
    return std::hash<std::string_view>{}(path);
}

void QXCacheRows::set(std::string_view path, uint64_t hash, std::string_view content,
                      std::string_view stamp) {
    // Row numbers must stay below kEmpty, which marks a free slot.
    if (path.size() >= UINT32_MAX || content.size() >= UINT32_MAX || stamp.size() >= UINT32_MAX ||
        m_rows.size() >= kEmpty - 1)
        throw std::bad_alloc();
    // Growing must come before slotFor: the slot it returns is only valid for the table it probed.
    if ((m_rows.size() + 1) * 2 > m_slots.size()) grow();
    const size_t slot = slotFor(path, hash);
    // Reserving before any text is copied means a failed allocation leaves the rows unchanged.
    if (m_slots[slot] == kEmpty && m_rows.size() == m_rows.capacity())
        m_rows.reserve(m_rows.size() * 2 + 64);
    char* text = room(path.size() + content.size() + stamp.size());
    std::memcpy(text, path.data(), path.size());
    std::memcpy(text + path.size(), content.data(), content.size());
    std::memcpy(text + path.size() + content.size(), stamp.data(), stamp.size());
    Row row{hash, text, uint32_t(path.size()), uint32_t(content.size()), uint32_t(stamp.size())};
    if (m_slots[slot] != kEmpty) {
        // A replaced row's old texts stay in their chunk unused; replacing is rare.
        m_rows[m_slots[slot]] = row;
        return;
    }
    m_rows.push_back(row);  // room was reserved above
    m_slots[slot] = uint32_t(m_rows.size() - 1);
}

bool QXCacheRows::get(std::string_view path, uint64_t hash, std::string_view& content,
                      std::string_view& stamp) const {
    // With no slots yet, slotFor's mask would wrap to the largest size_t and index an empty
    // vector.
    if (m_slots.empty()) return false;
    const uint32_t r = m_slots[slotFor(path, hash)];
    if (r == kEmpty) return false;
    const Row& row = m_rows[r];
    content = std::string_view(row.text + row.pathLength, row.contentLength);
    stamp = std::string_view(row.text + row.pathLength + row.contentLength, row.stampLength);
    return true;
}

}  // namespace quenrix
