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
    int fault = 0;  // the error of the write at the point instead of a kill; 0: a kill
};
KillPoint& kp() {
    static KillPoint k;
    return k;
}

RT_ON_RESET(Tables) { kp() = KillPoint{}; }

// False when the write must not happen; throws Killed at the kill point.
// `err` gets the error of a write made to fail.
bool write_allowed(int& err) {
    KillPoint& k = kp();
    if (k.dead) return false;
    if (k.left == 0 && k.fault) {
        err = k.fault;
        k.left = -1;
        return false;
    }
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
    int fault = 0;
    if (!write_allowed(fault)) return fault ? (err = fault, -1) : n;
    return fs::write_at(native, offset, buf, n, err);
}

bool flush(std::intptr_t native) { return !flush_allowed() || fs::flush(native); }

void kill_after_writes(long n) { kp() = KillPoint{n, 0, 0, false, 0}; }
void fail_after_writes(long n, int code) { kp() = KillPoint{n, 0, 0, false, code}; }

long writes_made() { return kp().made; }
long flushes_made() { return kp().flushes; }

}  // namespace rt::rdd::io
