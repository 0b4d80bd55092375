// The stamp of a program file: the build appends to every program a trailer
// with the SHA-256 digest of all the bytes before it, so that the self-upgrade
// can tell a whole copy from one damaged anywhere, cut short, still being
// written or never stamped. The trailer lies after the image, where neither
// Windows (PE) nor the POSIX loaders (ELF) look, and is 48 bytes:
//
//   8 bytes   the mark "MERVA\x1ASH"
//   32 bytes  the SHA-256 digest of every byte before the trailer
//   8 bytes   the count of those bytes, little-endian
//
// The code uses the standard library alone: the build's stamp tool
// (tools/stamp/stamp.cpp) is made of it too.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace merva {

inline constexpr std::size_t kStampSize = 48;
inline constexpr std::string_view kStampMark{"MERVA\x1ASH", 8};

std::array<unsigned char, 32> sha256(std::string_view bytes);
// The digest in 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// What a file's last bytes say of it.
enum class Stamp {
    good,        // a trailer whose count and digest fit the bytes before it
    none,        // no trailer: the file was never stamped
    wrong,       // a trailer whose count or digest does not fit: the bytes changed after the stamp
    unfinished,  // zeros where the trailer belongs: a file of its full size still being written
};
Stamp read_stamp(std::string_view bytes);

// The bytes without their trailer (all of them when there is none).
std::string_view unstamped(std::string_view bytes);
// The bytes, any trailer taken off, then `note` appended (a differing copy of
// the same program), stamped anew.
std::string stamp_image(std::string_view bytes, std::string_view note = {});

}  // namespace merva
