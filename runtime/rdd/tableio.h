// The table files' reads and writes: the file layer's positioned calls
// (rt/fs.h), with every write and every flush of a table, memo or index file
// passing the kill point first, so that a test can stop the engine where a
// killed program would have stopped, or have one write fail as a full disk or
// a dropped share makes it fail, and look at what reached the files.
#pragma once

#include <cstdint>

#include "rt/fs.h"

namespace rt::rdd::io {

inline long read_at(std::intptr_t native, std::uint64_t offset, char* buf, long n, int& err) {
    return fs::read_at(native, offset, buf, n, err);
}
inline std::int64_t size_of(std::intptr_t native) { return fs::size_of(native); }

// fs::write_at and fs::flush behind the kill point; a write or flush the kill
// point drops is reported done.
long write_at(std::intptr_t native, std::uint64_t offset, const char* buf, long n, int& err);
bool flush(std::intptr_t native);

// ---- a killed program, for tests ---------------------------------------------
// After kill_after_writes(n) the next n writes happen; the one after them
// throws Killed, as if the program had died just before it, and every later
// write and flush is dropped (reported done) until kill_after_writes(-1), so
// nothing the unwinding does reaches the files either.
struct Killed {};
void kill_after_writes(long n);
// The writes and the flushes to disk made since the last kill_after_writes().
long writes_made();
long flushes_made();

// After fail_after_writes(n, code) the next n writes happen; the one after
// them writes nothing and fails with the Windows error `code` (30 for EIO, 112
// for ENOSPC), and the writes after it happen again, as on a disk that failed
// once while the program goes on. kill_after_writes(-1) ends it.
void fail_after_writes(long n, int code);

}  // namespace rt::rdd::io
