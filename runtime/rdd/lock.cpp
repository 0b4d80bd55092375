// The kill point of the positioned writes (lock.h): tests stop the writes
// where a killed program would have stopped them.
#include "lock.h"
#include "rt/reset.h"

namespace rt::rdd::lock {

namespace {
struct KillPoint {
    long left = -1;  // writes still let through; negative: no kill point
    long made = 0;
    long flushes = 0;
    bool dead = false;
};
KillPoint& kp() {
    static KillPoint k;
    return k;
}

RT_ON_RESET(Tables) { kp() = KillPoint{}; }
}  // namespace

void kill_after_writes(long n) { kp() = KillPoint{n, 0, 0, false}; }

long writes_made() { return kp().made; }
long flushes_made() { return kp().flushes; }

bool flush_allowed() {
    if (kp().dead) return false;
    ++kp().flushes;
    return true;
}

bool write_allowed() {
    KillPoint& k = kp();
    if (k.dead) return false;
    if (k.left == 0) {
        k.dead = true;
        throw Killed{};
    }
    if (k.left > 0) --k.left;
    ++k.made;
    return true;
}

}  // namespace rt::rdd::lock
