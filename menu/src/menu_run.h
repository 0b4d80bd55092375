// The item runner: the commands of a chosen menu entry.
#pragma once

#include <string>
#include <string_view>

#include "rt/value.h"

namespace merva {

// Runs an entry's command text (lines ended by CR LF): as one batch file
// "$cmd.bat" when it looks like batch language, else line by line with
// "cd", drive, "md" and "rem" lines done here. The title is only traced.
bool run_item(const rt::Value& commands, const rt::Value& title = {});

// Whether a command text is run as one batch file.
bool is_batch_text(std::string_view commands);

}  // namespace merva
