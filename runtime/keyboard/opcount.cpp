#include "rt/opcount.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "rt/bg.h"
#include "rt/keyboard.h"
#include "rt/reset.h"
#include "rt/sets.h"

namespace rt::opcount {

namespace {

using Clock = std::chrono::steady_clock;

struct Count {
    std::int32_t armed = 1;               // what detail::g_left was last set to
    std::int32_t look_left = kLookEvery;  // operations to the next look
    std::int32_t background_left = 1000;  // operations to the next background turn
    bool background_on = false;           // setting 200, as restart() last found it
    Clock::time_point read_at{};          // the last read of the console's input
};

Count& count() {
    static Count c;
    return c;
}

int tick() { return std::max(1, set_int(set_no::BackgroundTick)); }

// Background turns are counted while setting 200 is on, except for the
// operations of a task itself (or of an idle task): those run between two
// of the program's operations and are no operations of the program.
bool counting_background() { return count().background_on && !bg::running(); }

// Takes the operations done since the countdown was set off the counts.
void settle(bool background) {
    Count& c = count();
    const std::int32_t done = c.armed - detail::g_left;
    c.look_left -= done;
    if (background) c.background_left -= done;
    c.armed = detail::g_left;
}

// Sets the countdown to the nearest of the look and the background turn.
void arm(bool background) {
    Count& c = count();
    std::int32_t n = std::max<std::int32_t>(1, c.look_left);
    if (background) n = std::min(n, std::max<std::int32_t>(1, c.background_left));
    c.armed = detail::g_left = n;
}

// A break request at every look; the console's input only every few
// milliseconds, as reading it costs a system call. While an exception passes
// (a quit, a break-out) nothing is taken: the request waits for the next look.
void look() {
    if (std::uncaught_exceptions() > 0) return;
    Count& c = count();
    const Clock::time_point now = Clock::now();
    const bool read = now - c.read_at >= std::chrono::milliseconds(kReadEveryMs);
    if (read) c.read_at = now;
    poll_cancel(read);
}

void due() {
    Count& c = count();
    const bool background = counting_background();
    settle(background);
    if (c.look_left <= 0) {
        c.look_left = kLookEvery;
        arm(background);  // the count stays sound should the look end the program
        look();
    }
    const bool turn = background && c.background_left <= 0;
    if (turn) c.background_left = tick();
    arm(background);
    if (!turn) return;
    bg::run_turn();
    settle(false);
    arm(counting_background());
}

void restart_count() {
    settle(false);
    count().background_on = set_bool(set_no::Background);
    count().background_left = tick();
    arm(counting_background());
}

// Installed before main() runs, so every operation of the program finds it.
const bool kKept = (keep(Keeper{&due, &restart_count}), true);

}  // namespace

// The counts start again as at the first operation, following the
// background setting as it is now (the settings' own reset restarts the
// count once more, whichever of the two runs first).
RT_ON_RESET(Services) {
    count() = Count{};
    detail::g_left = 1;
    restart();
}

}  // namespace rt::opcount
