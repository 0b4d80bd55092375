// The check-list dialog: items behind check marks, marked with Space, "+",
// "-" and "*", accepted with Enter, abandoned with Esc or F10.
#pragma once

#include "rt/value.h"

namespace merva {

// MULTIC with its arguments as the registry passes them: heading lines,
// items, index mode, initial marks, box, item and highlight colours, top,
// left, bottom, right, margin, start item, shadow, frame, always show, keep
// screen. Index mode: the numbers of the marked items; flag mode: one 0/1
// per item; NIL after Esc or F10 and when there are no items; {1} at once
// for a single item unless always show is given.
rt::Value multic(const rt::Args& args);
// The chooser's key handler: 0 ends the chooser, 2 lets it go on.
int ancuser(int mode, int item);

}  // namespace merva
