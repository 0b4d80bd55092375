// Keyboard and mouse: key waits, the type-ahead buffer, key bindings, the mouse state.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "rt/value.h"

namespace rt {

namespace key {
inline constexpr int Up = 5, Down = 24, Left = 19, Right = 4, Home = 1, End = 6, PgUp = 18, PgDn = 3, CtrlLeft = 26,
                     CtrlRight = 2, CtrlHome = 29, CtrlEnd = 23, CtrlPgUp = 31, CtrlPgDn = 30, Enter = 13, Esc = 27,
                     Backspace = 8, Tab = 9, ShiftTab = 271, Ins = 22, Del = 7, F1 = 28, F2 = -1, F3 = -2, F4 = -3,
                     F5 = -4, F6 = -5, F7 = -6, F8 = -7, F9 = -8, F10 = -9, F11 = -40, F12 = -41, AltK = 293,
                     CtrlW = 535, MouseMove = 1001, LDown = 1002, LUp = 1003, RDown = 1004, RUp = 1005, LDblClk = 1006,
                     RDblClk = 1007, MDown = 1008, MUp = 1009, MDblClk = 1010, WheelFwd = 1014, WheelBack = 1015;
// Ctrl+letter: 512 + the letter's number (A = 1).
constexpr int ctrl(char letter) { return 512 + (letter & 0x1F); }
// Alt+letter codes (the keyboard's scan-code order); a Cyrillic letter in
// code page 866 counts as the Latin letter on its key.
int alt(char letter);
// The Latin letter (upper case) on the key of a Cyrillic letter in code page
// 866 on the usual Russian layout; 0 for any other byte.
char latin_key(unsigned char cp866);
// Shift+F1..F10 = -10..-19, Ctrl+F1..F10 = -20..-29, Alt+F1..F10 = -30..-39.
constexpr int fkey(int n) { return n == 1 ? F1 : n <= 10 ? 1 - n : n == 11 ? F11 : F12; }
}  // namespace key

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
// (1 Shift, 4 Ctrl, 8 Alt).
int kbdstat();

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
