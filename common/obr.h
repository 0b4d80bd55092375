// The key-assignment stack: a dialog that takes keys over a screen saves and
// clears the screen's bindings of 54 function and navigation keys when it
// opens, and brings them back when it closes.
#pragma once

#include <array>
#include <cstddef>

#include "rt/value.h"

namespace merva {

// The 54 keys, in the order every save and restore goes through them.
extern const std::array<int, 54> kStackKeys;

// OTMENA: mode 0 saves the bindings of the 54 keys as a new level and
// clears them; any other mode (or none) binds them again from the deepest
// level and drops it, and with no level saved warns in a message box and
// changes nothing. The keys of `keep` (an array of key codes) come out of
// either with the bindings they had at the call.
void otmena(const rt::Value& mode, const rt::Value& keep = {});
// The number of saved levels.
std::size_t otmena_depth();

}  // namespace merva
