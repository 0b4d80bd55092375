// The program's start and end: the runtime comes up, the error handler is
// installed (ERRORSYS, when the program has one), the entry function runs,
// and the process exit code is the last ERRORLEVEL.
#pragma once

#include <string_view>

namespace rt {

// Runs the program whose entry is the registered function `entry`; returns
// the process exit code. The terminal is restored on every path.
int run_program(int argc, char** argv, std::string_view entry);

// Puts every service back as a fresh start has it, before the entry
// function: each service's registered reset (rt/reset.h) runs, turn by
// turn. The console keeps its back end with a fresh model on it. Called
// with no function running.
void reset();

}  // namespace rt
