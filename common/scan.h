// Progress windows: a framed window with a bar (or a spinner when the number
// of items is not known), the items done, the time taken and the free memory.
#pragma once

#include "rt/value.h"

namespace merva {

// Opens the window (NIL arguments take their defaults: centred, the current
// table's record count, " Обработка ", a blank margin) and returns its state,
// an array of eight elements.
rt::Value scan(const rt::Value& top = {}, const rt::Value& left = {}, const rt::Value& total = {},
               const rt::Value& title = {}, const rt::Value& no_margin = {});
// One more item done: the bar or the spinner, the count and the time. Always true.
bool scanir(const rt::Value& state);

}  // namespace merva
