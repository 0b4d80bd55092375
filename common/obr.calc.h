// The expression calculator on Alt+K: a small window over the screen in
// which typed expressions are evaluated, with a history for the whole run,
// its help screen, the screen that moves and resizes it, and the effects it
// closes with.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rt/value.h"

namespace merva {

// The window of one opening: rows top..top+4, columns left..left+width+3,
// its drop shadow one row below and two columns to the right.
struct CalcWindow {
    int top = 10;
    int left = 21;
    int width = 30;
};

// The column k cells from the window's middle (left + width / 2, with a half
// when the width is odd), the fraction cut off toward zero.
int calc_col(const CalcWindow& w, double k);

// CALCULATOR(): modal; returns when the user leaves it with Esc or Ctrl+Enter.
void calculator();
// The text the result line shows for a value an expression gave: numbers
// without trailing zeros, words for arrays, blocks, logicals and NIL; texts,
// dates and other values stay themselves.
rt::Value calc_result(const rt::Value& v);
// The history, most recent first (shared by every opening during the run).
const std::vector<std::string>& calc_history();
void calc_history_clear();

// CUT0(number): the number's text without blanks or trailing zeros.
std::string cut0(const rt::Value& number);
// DO_WHILE(condition text, block): evaluates the block while the condition
// text evaluates to .T. (a missing condition counts as .T.).
void do_while(const rt::Value& condition, const rt::Value& block);

// ---- help, move screen and exit effects --------------------------------------

// Text at a place in a palette colour; the calculator's box (single lines,
// blank fill, palette colour 2) with its drop shadow.
void calc_say(int row, int col, std::string_view text, int colour);
void calc_box(int top, int left, int bottom, int right);

// The help screen over the window; returns after a key.
void calc_help(const CalcWindow& w);
// The move screen: arrows move the window, Ctrl+Left and Ctrl+Right change its
// width, Backspace puts it back; any other key leaves and is returned. The
// screen saved at opening is restored before each redraw.
int calc_move(CalcWindow& w, const std::string& saved_screen);
// The order in which an exit effect restores the window's area: pairs of
// cells given by the left one (row, column). Empty for the effects that
// restore nothing.
std::vector<std::pair<int, int>> calc_effect_order(int effect, const CalcWindow& w);
// Plays exit effect 0..10 over the window from the screen saved at opening.
// A cell outside the screen or beyond the saved text is left alone.
void calc_exit_effect(int effect, const CalcWindow& w, const std::string& saved_screen);

}  // namespace merva
