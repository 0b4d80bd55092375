// Screen services of the common library, one module in four files: the
// colour palette, the drop shadow and the keyboard helpers (service.cpp), the
// small text functions (service.text.cpp), the message box with buttons
// (service.alert.cpp) and the function-key bar (service.keybar.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rt/value.h"

namespace merva {

// Builds the public palette COLR from the configuration file named by the
// public CFGFILE: the colour set or the monochrome set.
void color();
// The palette flag the configuration file gives ("1" unless the file says otherwise).
std::string palette_flag(const std::string& cfgfile);
// The colour string at a palette index (1..89); "" before COLOR ran or out of range.
std::string colr(int index);
// The attribute byte of a palette entry.
int colr_attr(int index);

// Darkens the strip below and the strip right of a box (its frame's corners).
void sha_shadow(int top, int left, int bottom, int right);
// Puts keys into the type-ahead buffer; without `append` it is emptied first.
void keyb(const rt::Value& keys, bool append);
// Reads one key (no wait without seconds; 0 waits without limit) and runs its binding.
int inkeywait(const rt::Value& seconds, const rt::Value& argument);
// Sets the exit code when given and ends the program.
[[noreturn]] void quit_program(const rt::Value& code);
// The element of an array at a 1-based index, to be read or written in
// place; null after the array-access error (the index outside the array, or
// no array).
rt::Value* array_element(const rt::Value& array, const rt::Value& index);

}  // namespace merva

// ---- small text functions (service.text.cpp) ----------------------------------

namespace merva {

// The pieces of a text between the delimiters, the piece after the last one
// included; an empty delimiter gives the whole text as the only piece.
std::vector<std::string> ctoa(std::string_view text, std::string_view delimiter = ";");
// The Russian text of a file error code (FERROR).
std::string cferror(int code);
// A text or a number padded on the left with zeros (NIL width: its own width).
std::string fzero(const rt::Value& value, const rt::Value& width = {});
// The jump state of the host variables SPAR, SMP and PRSTK.
void jump();
void fbrk(const rt::Value& digit, const rt::Value& code, const rt::Value& number, const rt::Value& brk);

}  // namespace merva

// ---- the message box with buttons (service.alert.cpp) ------------------------

namespace merva {

// The message box's settings, in the order CLALERT takes them.
struct AlertOptions {
    rt::Value lines;                     // a text or an array of texts
    rt::Value buttons;                   // the same; none: "  Ok  "
    rt::Value colours;                   // box, buttons, chosen and disabled colours, 3-D shade
    bool row = true;                     // the buttons side by side, else one under the other
    rt::Value top, left, bottom, right;  // each NIL: centred or as the screen allows
    bool margin = true;                  // a blank margin around the frame
    int initial = 1;                     // the button first offered
    bool shadow = true;
    bool three_d = false;
    // Which buttons may be chosen, and the list chooser's key handler when
    // the buttons stand one under the other in plain form; absent: none given.
    std::optional<rt::Value> conditions, user_function;
};
// The message box: the chosen button's position, 0 when cancelled or when
// there are no buttons.
int clalert(const AlertOptions& o);
// CLALERT(lines, buttons, colours, row, top, left, bottom, right, margin,
// initial, shadow, 3-D, conditions, user function) read into the options
// above. Every argument may be missing.
rt::Value clalert(const rt::Args& args);
// A warning: CLALERT of the lines (an array of texts) with its default
// button, in the warning colours of the palette (13 and 77), drawn in 3-D.
void warning_alert(rt::Value lines);
// FMACRO: the value of an expression text; NIL for a blank text.
rt::Value fmacro(const rt::Value& text);

}  // namespace merva

// ---- the function-key bar (service.keybar.cpp) ------------------------------
// Building, editing and drawing a key bar.

namespace merva {

// A new key bar from the entry lists of the plain, Shift, Ctrl and Alt
// legends ("<digit><label>", "0" or a non-digit meaning key 10; the caller's
// entries are padded or cut to 7 characters in place) and its two colours
// (palette entries 1 and 53 when NIL).
rt::Value onortnew(const rt::Value& plain, const rt::Value& shift, const rt::Value& ctrl, const rt::Value& alt,
                   const rt::Value& number_colour, const rt::Value& label_colour);
// Draws the plain legend on the bottom row in the key bar's own colours.
void onortdisp(const rt::Value& keybar);
// Puts one label (key 1..40: plain, Shift, Ctrl, Alt) into the key bar of the
// named variable ("nort" when NIL); anything that is no key bar stays as it is.
void fnort(const rt::Value& key, const rt::Value& on, const rt::Value& label_on, const rt::Value& label_off,
           const rt::Value& name);

}  // namespace merva
