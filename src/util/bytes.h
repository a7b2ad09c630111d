// SPDX-License-Identifier: GPL-3.0-or-later
// Little-endian integers and base64, for the formats and the CLI that store
// them. Readers take a pointer the caller has bounds-checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sondrel {

constexpr std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
constexpr std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
constexpr std::uint64_t Le64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(Le32(p)) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}
// The same at byte `at` of `b` (at + width <= b.size(), checked by the caller).
constexpr std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
    return Le16(b.data() + at);
}
constexpr std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
    return Le32(b.data() + at);
}
constexpr std::uint64_t Le64(std::span<const std::uint8_t> b, std::size_t at) {
    return Le64(b.data() + at);
}

// `v` appended in `n` little-endian bytes (the low ones when n < 8).
inline void AppendLe(std::vector<std::uint8_t>& out, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void AppendLe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    AppendLe(out, v, 2);
}
inline void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    AppendLe(out, v, 4);
}
inline void AppendLe64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    AppendLe(out, v, 8);
}

// `v` written over the `n` bytes at `p`, little-endian.
constexpr void StoreLe(std::uint8_t* p, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
constexpr void StoreLe32(std::uint8_t* p, std::uint32_t v) {
    StoreLe(p, v, 4);
}
constexpr void StoreLe64(std::uint8_t* p, std::uint64_t v) {
    StoreLe(p, v, 8);
}

// Standard base64 (RFC 4648 alphabet) with "=" padding.
std::string Base64Encode(std::span<const std::uint8_t> bytes);
inline std::string Base64Encode(std::string_view bytes) {
    return Base64Encode(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}
// Lenient about missing padding; nullopt on a character outside the
// alphabet or a length no encoding has.
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text);

}  // namespace sondrel
