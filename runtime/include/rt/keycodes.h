// Key codes: the numbers a key press, a mouse event or a key binding is
// known by. The console's back ends decode their input into them; the
// keyboard (rt/keyboard.h) waits for them and binds them.
#pragma once

namespace rt::key {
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
}  // namespace rt::key
