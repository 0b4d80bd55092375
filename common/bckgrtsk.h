// The background-task registry: code blocks run as background tasks and,
// through an idle task each, while the program waits for a key; numbered by
// slot. BGSTARTALL starts the standard set (a heartbeat mark and the live
// function-key bar), BGSTOPALL stops everything.
#pragma once

#include "rt/value.h"

namespace merva {

// A new slot running `block`; 0 (nothing registered) when it is no block.
int bgaddtsk(const rt::Value& block);
// Removes the tasks of a slot (0: the last); false when there is no such slot.
bool bgdeltsk(int slot);
// {background-task handle, idle-task handle} of a slot (0: the last); NIL
// elements for a removed slot or one outside the registry.
rt::Value bggettsk(int slot);
void bgstartall();
void bgstopall();
// How many slots there are.
int bgcount();

}  // namespace merva
