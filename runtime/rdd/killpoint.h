// The kill point in front of the table files' writes and flushes: a test
// stops the engine where a killed program would have stopped, or has one
// write or flush fail as a full disk or a dropped share makes it fail, and
// then looks at what reached the files. Table I/O (tableio.cpp) asks it
// before every write and flush through kill_point(); nothing else of the
// engine sees it. The writes and the flushes are counted together: each is
// one point.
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
// After kill_after(n) the next n points (writes and flushes) happen; the one
// after them throws Killed, as if the program had died just before it, and
// every later write and flush is dropped (reported done) until
// kill_after(-1), so nothing the unwinding does reaches the files either.
struct Killed {};
void kill_after(long n);
// The points (writes and flushes) made since the last kill_after(), and the
// flushes among them.
long points_made();
long flushes_made();

// After fail_after(n, code) the next n points happen; the one after them
// writes or flushes nothing and fails with the Windows error `code` (30 for
// EIO, 112 for ENOSPC), and the points after it happen again, as on a disk
// that failed once while the program goes on. kill_after(-1) ends it.
void fail_after(long n, int code);

}  // namespace rt::rdd::io
