// The table files' reads and writes: the file layer's positioned calls
// (rt/fs.h), with every write and every flush of a table, memo or index file
// asking the kill point first (killpoint.h), so that tests can stop or fail
// the engine at any write and look at what reached the files.
#pragma once

#include <cstdint>

#include "rt/fs.h"

namespace rt::rdd::io {

inline long read_at(std::intptr_t native, std::uint64_t offset, char* buf, long n, int& err) {
    return fs::read_at(native, offset, buf, n, err);
}
inline std::int64_t size_of(std::intptr_t native) { return fs::size_of(native); }

// fs::write_at and fs::flush behind the kill point; a write or flush the kill
// point drops is reported done, one it fails sets `err` and returns -1 (a
// write) or false (a flush).
long write_at(std::intptr_t native, std::uint64_t offset, const char* buf, long n, int& err);
bool flush(std::intptr_t native, int& err);

}  // namespace rt::rdd::io
