// The lower-case hexadecimal digits that digests and prefix hashes are written in, for
// the places that keep such texts as the bytes they spell (the digest record, the cache's
// packs). Constants only; usable from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quenrix {

// The value of each byte as a lower-case hexadecimal digit, -1 for any other. Digests'
// digits come in no order a branch could guess, so they are looked up.
inline constexpr std::array<int8_t, 256> kHexDigitValues = [] {
    std::array<int8_t, 256> values{};
    for (auto& v : values) v = -1;
    for (int c = '0'; c <= '9'; ++c) values[size_t(c)] = int8_t(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) values[size_t(c)] = int8_t(c - 'a' + 10);
    return values;
}();

inline constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace quenrix
