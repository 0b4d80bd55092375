// The kill point (killpoint.h): counts the writes and flushes of the table
// files and, once armed, kills or fails the chosen one. Unarmed, it only
// counts.
#include "killpoint.h"

#include "rt/reset.h"

namespace rt::rdd::io {

namespace {
struct KillPoint {
    long left = -1;  // points still let through; negative: no kill point
    long made = 0;
    long flushes = 0;
    bool dead = false;
    int fault = 0;  // the error of the point instead of a kill; 0: a kill
};
KillPoint& kp() {
    static KillPoint k;
    return k;
}

// Disarmed a turn before the tables close, so that closing them at a reset
// never meets an armed point.
RT_ON_RESET(Services) { kp() = KillPoint{}; }
}  // namespace

Pass kill_point(Op op) {
    KillPoint& k = kp();
    // After the kill nothing reaches the disk.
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
    if (op == Op::Flush) ++k.flushes;
    return {};
}

void kill_after(long n) { kp() = KillPoint{n, 0, 0, false, 0}; }
void fail_after(long n, int code) { kp() = KillPoint{n, 0, 0, false, code}; }

long points_made() { return kp().made; }
long flushes_made() { return kp().flushes; }

}  // namespace rt::rdd::io
