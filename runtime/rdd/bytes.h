// Numbers in the table files' bytes: DBF, DBT and NTX store their counts,
// lengths, block and page numbers little-endian, 16 or 32 bits wide, at any
// offset (so byte by byte, never through a cast of the pointer).
#pragma once

#include <cstdint>

namespace rt::rdd {

inline std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint16_t get16(const char* p) { return get16(reinterpret_cast<const unsigned char*>(p)); }
inline std::uint32_t get32(const char* p) { return get32(reinterpret_cast<const unsigned char*>(p)); }

// The low 16 or 32 bits of v.
inline void put16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void put16(char* p, std::uint32_t v) { put16(reinterpret_cast<unsigned char*>(p), v); }
inline void put32(char* p, std::uint32_t v) { put32(reinterpret_cast<unsigned char*>(p), v); }

}  // namespace rt::rdd
