// The live function-key bar: a background task that watches the Shift, Ctrl
// and Alt keys and redraws the legend of the held modifier on its row,
// reading the key bar from a variable it knows by name.
#pragma once

#include <string>

#include "rt/value.h"

namespace merva {

// The module state of the live bar.
struct NrtStatus {
    std::string varname;  // the variable that holds the key bar
    int row = 0;          // the bar's screen row
    int state = -1;       // modifier state scanned last: -1 none yet, 0, 1, 3 or 4
    std::string shown;    // the bar text drawn last
    int bgtask = 0;       // handle of the bar's background task (0: none)
    int idletask = 0;     // handle of its idle task (0: none)
};
NrtStatus nrtstatus();

// Switches the live bar on for `name` (a key bar held in that variable) or off;
// true when it is on now. NIL for both switches it off.
bool quick_help(const rt::Value& row, const rt::Value& name);
void onortscan(const rt::Value& name);
void nrtinit(const rt::Value& name, const rt::Value& row);
void nrtrefresh();
// Creates (on) or removes (off) the bar's background and idle task. Creating
// them again first removes the pair there is; removing them resets both handles to 0.
void nrtbackgtsk(bool on);
// The modifier state after a scan: 0 none, 1 Shift, 3 Ctrl, 4 Alt.
int nrtstatescan();
// Draws bar `bar` (2 plain .. 5 Alt) of the key bar on the bar's row; true when it drew.
bool nrtdisp(const rt::Value& bar, const rt::Value& own_colours);

// Back to the state at program start, the tasks forgotten (tests).
void menubar_reset();

}  // namespace merva
