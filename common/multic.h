// The check-list dialog: items behind check marks, marked with Space, "+",
// "-" and "*", accepted with Enter, abandoned with Esc or F10.
#pragma once

#include <optional>
#include <string>

#include "rt/value.h"

namespace merva {

// The check-list's settings, in the order MULTIC takes them.
struct MulticOptions {
    rt::Value headings, items;  // arrays of texts
    bool index_mode = true;     // answer the marked items' numbers, else one 0/1 per item
    rt::Value initial;          // the marks to start with, in the same form
    int box_colour = 2, item_colour = 2, highlight_colour = 53;  // palette numbers
    std::optional<int> top, left, bottom, right;                 // absent: placed by the dialog
    bool margin = true;
    int start = 1;  // the item first highlighted
    bool shadow = true;
    std::optional<std::string> frame;  // the frame's nine characters; absent: single lines
    bool always_show = false;          // show a single item too
    bool keep_screen = false;          // leave the dialog on the screen
};
// Index mode: the numbers of the marked items; flag mode: one 0/1 per item;
// NIL after Esc or F10 and when there are no items; {1} at once for a
// single item unless always show is set.
rt::Value multic(const MulticOptions& o);
// MULTIC with its arguments as the registry passes them (heading lines,
// items, index mode, initial marks, box, item and highlight colours, top,
// left, bottom, right, margin, start item, shadow, frame, always show, keep
// screen) read into the options above: a mistyped one takes the default,
// always show and keep screen count when given and not NIL.
rt::Value multic(const rt::Args& args);
// The chooser's key handler: 0 ends the chooser, 2 lets it go on.
int ancuser(int mode, int item);

}  // namespace merva
