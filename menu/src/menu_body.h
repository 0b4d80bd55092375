// The menu shell's screens: the message box.
#pragma once

#include "rt/value.h"

namespace merva {

// Shows a message box of text lines centred on the screen with a shadow and
// no frame; returns its position {row, column, width}, or NIL without lines.
rt::Value opmessage(const rt::Value& lines, const rt::Value& colours = {},
                    const rt::Value& position = {}, const rt::Value& alignment = {},
                    const rt::Value& fit = {});

}  // namespace merva
