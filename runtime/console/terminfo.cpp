// The reader of compiled terminfo entries (terminfo.h): the few
// capabilities the screen encoder uses, from either number format, and
// nothing from bytes that are not an entry.
#include "terminfo.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace rt::con::term {

// The compiled terminfo format: a header of six little-endian 16-bit numbers
// (magic, then the sizes of the names, booleans, numbers, string offsets and
// string table), the names, one byte per boolean, the numbers (16 or 32 bits
// by the magic) after a pad to an even offset, the string offsets, the table.
TermCaps caps_from_terminfo(std::string_view entry) {
    constexpr int kLegacyMagic = 0432, kWideMagic = 01036;
    constexpr std::size_t kBce = 28, kColors = 13, kEch = 37, kRep = 121;  // the standard capability order
    auto u16 = [&](std::size_t at) {
        return static_cast<int>(static_cast<unsigned char>(entry[at]) |
                                (static_cast<unsigned char>(entry[at + 1]) << 8));
    };
    auto s16 = [&](std::size_t at) { return static_cast<std::int16_t>(u16(at)); };
    TermCaps caps;
    if (entry.size() < 12) return caps;
    const int magic = u16(0);
    if (magic != kLegacyMagic && magic != kWideMagic) return caps;
    const int names = s16(2), bools = s16(4), nums = s16(6), strs = s16(8), table = s16(10);
    if (names < 0 || bools < 0 || nums < 0 || strs < 0 || table < 0) return caps;
    std::size_t at = 12 + static_cast<std::size_t>(names);
    const std::size_t bools_at = at;
    at += static_cast<std::size_t>(bools);
    if (at % 2) ++at;
    const std::size_t nums_at = at, num_size = magic == kWideMagic ? 4 : 2;
    at += static_cast<std::size_t>(nums) * num_size;
    const std::size_t offsets_at = at, table_at = at + static_cast<std::size_t>(strs) * 2;
    if (table_at + static_cast<std::size_t>(table) > entry.size()) return caps;
    caps.described = true;
    if (kColors < static_cast<std::size_t>(nums)) {
        const std::size_t p = nums_at + kColors * num_size;
        // Negative: absent (-1) or cancelled (-2).
        const long long v = num_size == 4 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(u16(p)) |
                                                                      (static_cast<std::uint32_t>(u16(p + 2)) << 16))
                                          : s16(p);
        caps.colors = v < 0 ? -1 : static_cast<int>(std::min<long long>(v, 1 << 24));
    }
    std::string_view strings = entry.substr(table_at, static_cast<std::size_t>(table));
    auto str = [&](std::size_t i) -> std::string_view {
        if (i >= static_cast<std::size_t>(strs)) return {};
        int off = s16(offsets_at + i * 2);
        if (off < 0 || static_cast<std::size_t>(off) >= strings.size()) return {};
        std::string_view rest = strings.substr(static_cast<std::size_t>(off));
        return rest.substr(0, rest.find('\0'));
    };
    caps.bce = kBce < static_cast<std::size_t>(bools) && entry[bools_at + kBce] == 1;
    caps.ech = str(kEch) == "\x1b[%p1%dX";
    caps.rep = str(kRep) == "%p1%c\x1b[%p2%{1}%-%db";
    return caps;
}

}  // namespace rt::con::term
