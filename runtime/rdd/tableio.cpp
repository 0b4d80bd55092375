// The kill point in front of the table files' writes (tableio.h).
#include "tableio.h"
#include "rt/reset.h"

namespace rt::rdd::io {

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

// False when the write must not happen; throws Killed at the kill point.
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

// False when the flush must not happen (after the kill point).
bool flush_allowed() {
    if (kp().dead) return false;
    ++kp().flushes;
    return true;
}
}  // namespace

long write_at(std::intptr_t native, std::uint64_t offset, const char* buf, long n, int& err) {
    if (!write_allowed()) return n;
    return fs::write_at(native, offset, buf, n, err);
}

bool flush(std::intptr_t native) { return !flush_allowed() || fs::flush(native); }

void kill_after_writes(long n) { kp() = KillPoint{n, 0, 0, false}; }

long writes_made() { return kp().made; }
long flushes_made() { return kp().flushes; }

}  // namespace rt::rdd::io
