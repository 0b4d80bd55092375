// The program's operations, counted: each call of a function by name, each
// evaluation of a code block and each evaluation of an expression text is
// one. Every so many of them the runtime looks at the console for the
// cancel key and a break request, as a key wait does, so that a loop that
// never waits for a key can still be ended; and while the background setting
// (200) is on, one background task takes its turn every setting-201
// operations (1000 by default).
#pragma once

#include <cstdint>

namespace rt::opcount {

// At most this many operations pass between two looks at a break request;
// the console's input is read at such a look once some milliseconds have
// passed since the last read (kReadEveryMs).
inline constexpr int kLookEvery = 256;
inline constexpr int kReadEveryMs = 10;

// What a look and a restart do needs the keyboard, the background tasks and
// the settings, which sit above the code that counts (blocks, calls by name,
// expression texts). The keyboard's side (keyboard/opcount.cpp) installs
// both at static initialisation; until then an operation only counts.
struct Keeper {
    void (*due)() = nullptr;      // the countdown reached zero
    void (*restart)() = nullptr;  // see restart()
};

namespace detail {
inline std::int32_t g_left = 1;  // operations until the next look
inline Keeper g_keeper;
}  // namespace detail

inline void keep(Keeper k) { detail::g_keeper = k; }

// One operation: a decrement on the way through, the look when it is due.
// The look may end the program (the cancel key: a quit) or run a background
// task.
inline void step() {
    if (--detail::g_left <= 0 && detail::g_keeper.due) detail::g_keeper.due();
}

// Settings 200 and 201 are read again and the background count starts again
// from setting 201; every change of either setting calls it (as does a
// fresh runtime).
inline void restart() {
    if (detail::g_keeper.restart) detail::g_keeper.restart();
}

}  // namespace rt::opcount
