// The kill point (killpoint.h): counts the writes and flushes of the table
// files and, once armed, kills or fails the chosen write. Unarmed, it only
// counts.
#include "killpoint.h"

#include "rt/reset.h"

namespace rt::rdd::io {

namespace {
struct KillPoint {
    long left = -1;  // writes still let through; negative: no kill point
    long made = 0;
    long flushes = 0;
    bool dead = false;
    int fault = 0;  // the error of the write at the point instead of a kill; 0: a kill
};
KillPoint& kp() {
    static KillPoint k;
    return k;
}

// Disarmed a turn before the tables close, so that closing them at a reset
// never meets an armed point.
RT_ON_RESET(Services) { kp() = KillPoint{}; }

Pass write_pass() {
    KillPoint& k = kp();
    if (k.dead) return {Pass::Drop};
    if (k.left == 0 && k.fault) {
        k.left = -1;
        return {Pass::Fail, k.fault};
    }
    if (k.left == 0) {
        k.dead = true;
        throw Killed{};
    }
    if (k.left > 0) --k.left;
    ++k.made;
    return {};
}

// After the kill point no flush reaches the disk either.
Pass flush_pass() {
    if (kp().dead) return {Pass::Drop};
    ++kp().flushes;
    return {};
}
}  // namespace

Pass kill_point(Op op) { return op == Op::Write ? write_pass() : flush_pass(); }

void kill_after_writes(long n) { kp() = KillPoint{n, 0, 0, false, 0}; }
void fail_after_writes(long n, int code) { kp() = KillPoint{n, 0, 0, false, code}; }

long writes_made() { return kp().made; }
long flushes_made() { return kp().flushes; }

}  // namespace rt::rdd::io
