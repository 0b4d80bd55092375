#include "rt/keyboard.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <deque>
#include <map>

#include "rt/bg.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/reset.h"
#include "rt/sets.h"
#include "rt/sysinfo.h"

namespace rt {

namespace {

struct KbState {
    std::deque<int> buffer;
    int last = 0;
    std::map<int, Value> bindings;
    bool mouse_on = false;
    int mrow = 0, mcol = 0;
};

KbState& kb() {
    static KbState s;
    return s;
}

int current_mask(std::optional<int> mask) { return mask ? *mask : set_int(set_no::EventMask); }

// Whether the event mask admits a key code.
bool admitted(int k, int mask) {
    using namespace event_mask;
    switch (k) {
        case key::MouseMove: return mask & MouseMove;
        case key::LDown:
        case key::LDblClk: return mask & LeftDown;
        case key::LUp: return mask & LeftUp;
        case key::RDown:
        case key::RDblClk: return mask & RightDown;
        case key::RUp: return mask & RightUp;
        case key::MDown:
        case key::MUp:
        case key::MDblClk: return mask & (MiddleDown | MiddleUp);
        case key::WheelFwd:
        case key::WheelBack: return mask & 64;
        default: return mask & Keyboard;
    }
}

// The cancel key (Alt+C, and a break request: Ctrl+Break on Windows, SIGINT
// on POSIX) ends the program while the cancel setting is on, through the
// same unwinding as a quit, so the terminal is given back on the way out.
// With the setting off Alt+C is a key like any other and a break request is
// dropped.
bool cancelled(con::Backend& b, const con::InputEvent* ev) {
    bool brk = b.take_break();
    bool alt_c = ev && !ev->mouse && ev->key == key::alt('C');
    return (brk || alt_c) && set_bool(set_no::Cancel);
}

void keep(const con::InputEvent& ev) {
    if (ev.mouse) {
        kb().mrow = ev.row;
        kb().mcol = ev.col;
    }
    kb().buffer.push_back(ev.key);
}

// Takes one event from the device into the buffer; false on timeout.
bool pump(int timeout_ms) {
    con::Backend& b = con::backend();
    con::InputEvent ev;
    bool got = b.wait_event(timeout_ms, ev);
    if (cancelled(b, got ? &ev : nullptr)) quit();
    if (!got) return false;
    keep(ev);
    return true;
}

// At most this many events are taken at one look while code runs.
constexpr int kEventsPerLook = 64;

// The first buffered key the mask admits; others are dropped.
std::optional<int> take(int mask, bool remove) {
    auto& buf = kb().buffer;
    while (!buf.empty()) {
        int k = buf.front();
        if (admitted(k, mask)) {
            if (remove) buf.pop_front();
            return k;
        }
        buf.pop_front();
    }
    return std::nullopt;
}

// The modifiers the device reports now.
int device_modifiers() { return con::backend().modifiers(); }

}  // namespace

constinit Seam<int()> kbdstat{&device_modifiers};

int inkey(std::optional<double> seconds, std::optional<int> mask_arg) {
    int mask = current_mask(mask_arg);
    auto got = [&](int k) {
        kb().last = k;
        return k;
    };
    // A key typed ahead is taken without a wait; what was drawn shows before
    // the program waits, even inside DISPBEGIN.
    if (auto k = take(mask, true)) return got(*k);
    con::flush_pending();
    if (!seconds) {
        while (pump(0))
            if (auto k = take(mask, true)) return got(*k);
        return 0;
    }
    con::Backend& b = con::backend();
    bool forever = *seconds <= 0;
    std::int64_t deadline = b.now_ms() + static_cast<std::int64_t>(std::llround(*seconds * 1000.0));
    for (;;) {
        int wait = -1;
        if (!forever) {
            std::int64_t left = deadline - b.now_ms();
            if (left <= 0) break;
            wait = static_cast<int>(left);
        }
        wait = bg::run_due(wait);  // idle and background tasks, between turns of the wait
        if (pump(wait)) {
            if (auto k = take(mask, true)) return got(*k);
        }
    }
    return 0;
}

void poll_cancel(bool read) {
    con::Backend& b = con::backend();
    if (cancelled(b, nullptr)) quit();
    if (!read) return;
    con::InputEvent ev;
    for (int i = 0; i < kEventsPerLook && b.poll_event(ev); ++i) {
        if (cancelled(b, &ev)) quit();
        keep(ev);
    }
}

int lastkey() { return kb().last; }
int setlastkey(int k) {
    int old = kb().last;
    kb().last = k;
    return old;
}

int nextkey(std::optional<int> mask_arg) {
    int mask = current_mask(mask_arg);
    if (auto k = take(mask, false)) return *k;
    while (pump(0))
        if (auto k = take(mask, false)) return *k;
    return 0;
}

// Clearing the type-ahead also forgets what the device has delivered and the
// program has not read yet (keys typed in the same burst as the one handled).
void keyboard_clear() {
    kb().buffer.clear();
    con::backend().drain_input();
}

// The type-ahead, the last key, the key bindings and the mouse; what the
// device holds goes with the console's reset.
RT_ON_RESET(Services) { kb() = KbState{}; }
void keyput(int k) { kb().buffer.push_back(k); }

void keyboard(const Value& keys, bool keep) {
    if (!keep) keyboard_clear();
    auto text = [](const std::string& s) {
        for (unsigned char c : s) keyput(c == ';' ? key::Enter : c);
    };
    if (keys.is_text()) {
        text(keys.text());
    } else if (keys.is_number()) {
        keyput(keys.as_int());
    } else if (keys.is_array()) {
        for (const Value& v : *keys.arr()) {
            if (v.is_number()) keyput(v.as_int());
            else if (v.is_text()) text(v.text());
        }
    }
}

Value setkey(int k) {
    auto it = kb().bindings.find(k);
    return it == kb().bindings.end() ? Value{} : it->second;
}

Value setkey(int k, const Value& block) {
    Value old = setkey(k);
    if (block.is_block()) kb().bindings[k] = block;
    else kb().bindings.erase(k);
    return old;
}

bool run_setkey(int k, Args& args) {
    Value b = setkey(k);
    if (!b.is_block()) return false;
    eval_block(b.block(), args);
    return true;
}

bool mpresent() { return con::backend().has_mouse(); }
bool setmouse(bool on) {
    bool old = kb().mouse_on;
    kb().mouse_on = on;
    con::backend().set_mouse(on);
    return old;
}
bool mouse_on() { return kb().mouse_on; }
int mrow() { return kb().mrow; }
int mcol() { return kb().mcol; }

void pause_ms(std::int64_t ms) {
    // Short enough that the cancel key ends a long pause at once, long
    // enough that the pause costs no processor time to speak of.
    constexpr std::int64_t kLookEveryMs = 20;
    if (ms <= 0) return;
    con::Backend& b = con::backend();
    const std::int64_t end = b.now_ms() + ms;
    for (;;) {
        poll_cancel(true);
        const std::int64_t left = end - b.now_ms();
        if (left <= 0) return;
        b.sleep_ms(static_cast<int>(std::min(left, kLookEveryMs)));
    }
}

void sleep_seconds(double s) {
    con::flush_pending();
    if (s > 0) pause_ms(std::llround(s * 1000.0));
}

void tone(double freq_hz, double ticks) {
    constexpr double kTicksPerSecond = 18.2;
    // A tone longer than a minute is cut to one: nothing waits longer.
    const double ms = std::clamp(ticks, 0.0, 60.0 * kTicksPerSecond) * 1000.0 / kTicksPerSecond;
    const int hz = static_cast<int>(std::clamp(freq_hz, 0.0, 32767.0));
    con::flush_pending();
    con::Backend& b = con::backend();
    // Below the audible range the tone is a pause of its length. The device
    // plays what it can; the cancel key is looked for between its pieces
    // and during the pause that passes the rest.
    int left = static_cast<int>(ms);
    for (bool first = true; first || left > 0; first = false) {
        const int spent = b.bell(hz < 37 ? -1 : hz, left);
        if (spent <= 0) break;
        left -= spent;
        poll_cancel(true);
    }
    pause_ms(left);
}

std::int64_t clock_ms() { return con::backend().now_ms(); }

double seconds() {
    // The time of day at the first call, moved on by the one clock.
    static const double start_of_day = [] {
        std::tm tm = sysinfo::local_now();
        return tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec;
    }();
    static const std::int64_t start_ms = clock_ms();
    double s = start_of_day + static_cast<double>(clock_ms() - start_ms) / 1000.0;
    return std::fmod(s, 86400.0);
}

}  // namespace rt
