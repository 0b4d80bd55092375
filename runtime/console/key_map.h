// The key codes both console back ends report keys by: the modifier bits,
// the codes of modified keys, and the mapping of a navigation key, a
// function key or a typed character with its modifiers to a runtime code.
#pragma once

namespace rt::con::term {

// Modifier bits, numbered as xterm does (its parameter minus one).
inline constexpr int ModShift = 1, ModAlt = 2, ModCtrl = 4;

// Runtime codes of modified keys beyond those in rt/keycodes.h.
inline constexpr int CtrlUp = 397, CtrlDown = 401, CtrlIns = 402, CtrlDel = 403, CtrlTab = 404, AltHome = 407,
                     AltUp = 408, AltPgUp = 409, AltLeft = 411, AltRight = 413, AltEnd = 415, AltDown = 416,
                     AltPgDn = 417, AltIns = 418, AltDel = 419, AltTab = 421, CtrlEnter = 10, CtrlBackspace = 127,
                     AltBackspace = 270, AltEnter = 284;

enum class Nav { Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del, Tab };

// A navigation key with modifiers (Ctrl before Alt before Shift).
int nav_key(Nav k, int mods);
// F1..F12 with modifiers; 0 for another number.
int fn_key(int n, int mods);
// The key a terminal or console reports by its character (a Unicode code
// point) with modifiers: Enter, Tab, Backspace and Esc by their codes,
// Ctrl+letter as 512 + n, Alt+letter and Alt+digit from the physical key
// (`base`, the key's character on the base layout, where it is known; an
// Alt+Cyrillic letter is its Latin key), any other character in code page
// 866; 0 when the character has none.
int char_key(char32_t cp, int mods, char32_t base = 0);
// The shift state as KBDSTAT gives it (1 Shift, 4 Ctrl, 8 Alt) from modifier bits.
int kbdstat_bits(int mods);

}  // namespace rt::con::term
