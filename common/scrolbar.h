// Scroll bars: the runtime's scroll-bar class with the library's own
// characters and colours.
#pragma once

#include "rt/value.h"

namespace merva {

// A vertical bar down `column` from `top` to `bottom` (arrows included); nothing drawn yet.
rt::Value scrollbarvt(const rt::Value& top, const rt::Value& bottom, const rt::Value& column,
                      const rt::Value& colour = {}, const rt::Value& current = {}, const rt::Value& total = {});
// A horizontal bar along `row` from `left` to `right`.
rt::Value scrollbarhr(const rt::Value& row, const rt::Value& left, const rt::Value& right, const rt::Value& colour = {},
                      const rt::Value& current = {}, const rt::Value& total = {});
// Draws the bar; returns it.
rt::Value scrollbardisplay(const rt::Value& bar);
// Moves the thumb to `current` and draws the bar; returns it.
rt::Value scrollbarupdate(const rt::Value& bar, const rt::Value& current);
// What lies under a screen position: 0, or the bar's hit codes (-3073 ... -3077).
int scrollbar_hittest(const rt::Value& bar, int row, int col);

}  // namespace merva
