// Keyboard and mouse: key waits, the type-ahead buffer, key bindings, the mouse state.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "rt/keycodes.h"
#include "rt/seam.h"
#include "rt/value.h"

namespace rt {

// INKEY: no seconds = take a waiting key or 0 at once; 0 = wait without
// limit; n = wait up to n seconds. `mask` is the event mask (setting 39 when
// missing). Key bindings do not run here.
int inkey(std::optional<double> seconds = std::nullopt, std::optional<int> mask = std::nullopt);
// While code runs: a break request, and with `read` the events the device
// has delivered by now, taken into the type-ahead buffer; the cancel key
// among them (and the break request) ends the program as at a key wait.
void poll_cancel(bool read);
int lastkey();
int setlastkey(int k);  // returns the old one
int nextkey(std::optional<int> mask = std::nullopt);
// KBDSTAT: the modifiers held now, as far as the device reports them
// (1 Shift, 4 Ctrl, 8 Alt). A seam: tests stand in for it.
extern Seam<int()> kbdstat;

// The type-ahead buffer.
void keyboard_clear();
void keyput(int k);                           // HB_KEYPUT: one code behind the others
void keyboard(const Value& keys, bool keep);  // __KEYBOARD: ";" becomes Enter

// Key bindings (SETKEY): run only inside the list chooser, prompt menus and field entry.
Value setkey(int k);
Value setkey(int k, const Value& block);  // returns the old block (NIL when none)
// Runs the block bound to k (with proc, line, var); true when one was bound.
bool run_setkey(int k, Args& args);
// __SETFUNCTION: binds function key n (1 F1, 2..10 F2..F10, 11..20 Shift,
// 21..30 Ctrl, 31..40 Alt+F1..F10) to a block that empties the type-ahead
// buffer and types `text` (";" as Enter); an empty text removes the binding.
void setfunction(int n, std::string_view text);

// The mouse.
bool mpresent();
bool setmouse(bool on);  // returns the old state
bool mouse_on();
int mrow();
int mcol();

// Waits on the one clock. The device is looked at every few milliseconds
// meanwhile, as while code runs: the cancel key ends the program (a quit)
// when the cancel setting is on, and other input waits in the type-ahead.
void sleep_seconds(double s);
void pause_ms(std::int64_t ms);
// TONE: the frequency in hertz (below 37 a pause), the duration in clock
// ticks of 1/18.2 second, at most a minute; returns once it is over, or
// ends the program on the cancel key as a pause does.
void tone(double freq_hz, double ticks);
double seconds();  // SECONDS(): time of day in seconds
std::int64_t clock_ms();

}  // namespace rt
