// The kill point in front of the table files' writes and flushes: a test
// stops the engine where a killed program would have stopped, or has one
// write fail as a full disk or a dropped share makes it fail, and then looks
// at what reached the files. Table I/O (tableio.cpp) asks it before every
// write and flush through kill_point(); nothing else of the engine sees it.
#pragma once

namespace rt::rdd::io {

// ---- the hook table I/O calls -----------------------------------------------
enum class Op { Write, Flush };
// The kill point's word on one write or flush: go ahead, drop it (report it
// done without doing it), or fail it with `error`, a Windows error code.
struct Pass {
    enum Kind { Go, Drop, Fail } kind = Go;
    int error = 0;
};
// Throws Killed at the point of a kill.
Pass kill_point(Op op);

// ---- a killed program, for tests --------------------------------------------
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
