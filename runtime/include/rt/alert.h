// ALERT: a centred dialog with a message (";" starts a new line) and buttons.
#pragma once

#include <string>
#include <vector>

#include "rt/value.h"

namespace rt {

// Returns the chosen button counted from 1, or 0 when left with Esc; NIL
// when alerts are switched off. Without buttons there is the one button "Ok".
// The screen under the dialog is put back. Never raises.
Value alert(std::string_view message, const std::vector<std::string>& buttons = {});
// The same dialog with its lines given one by one: a ";" in them is shown.
Value alert_lines(const std::vector<std::string>& lines, const std::vector<std::string>& buttons = {});

// The runtime's start-up switch //NOALERT.
void set_alerts_enabled(bool on);
bool alerts_enabled();

}  // namespace rt
