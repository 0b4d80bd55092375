// The command runner: one command line run through the interpreter with its
// exit level kept, and EXECUTE's preparation of a program path.
#pragma once

#include <string>

#include "rt/value.h"

namespace merva {

// Runs the command in `folder` (may start with "X:"; empty: the current one)
// when at least `min_kb` kilobytes of memory are free, then goes back to the
// drive and folder that were current. The exit level comes from the
// interpreter, or from "errorlvl.log" when the command left one; failures
// are trace records only. True when the command was started.
bool swpruncmd(const std::string& command, long long min_kb = 600, const std::string& folder = {});
// The exit level of the last command; a number given is stored first.
int swperrlev(const rt::Value& level = {});
// Quotes the program path of a command line (unless `no_parse` is not empty),
// runs it through SWPRUNCMD and sets the program's exit code to its level;
// when the command was not started and `fail_level` is a number, the program
// ends with that exit code. False when the command was not started.
// The line of EXECUTE's low-memory message that asks the user to call the
// developers: their telephone number comes from the environment variable
// MERVA_SUPPORT_PHONE, and without one the line asks for the call alone.
std::string developers_call_line();
bool execute(const std::string& line, const rt::Value& fail_level = {}, const rt::Value& no_parse = {});

}  // namespace merva
