// The program's start and end: the runtime comes up, the error handler is
// installed (ERRORSYS, when the program has one), the entry function runs,
// and the process exit code is the last ERRORLEVEL.
#pragma once

#include <string_view>

namespace rt {

// Runs the program whose entry is the registered function `entry`; returns
// the process exit code. The terminal is restored on every path.
int run_program(int argc, char** argv, std::string_view entry);

}  // namespace rt
