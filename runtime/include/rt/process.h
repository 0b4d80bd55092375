// Commands through the system's command interpreter (__RUN): "%COMSPEC% /s /c"
// on Windows, the program's own interpreter of cmd's language on POSIX. The console is handed to the child and
// taken back; the screen model is shown again afterwards. Command text is
// CP866; it is converted to UTF-16 / UTF-8 only when handed to the OS.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rt/seam.h"

namespace rt::process {

// Runs a command line in the current folder (rt::fs::cwd()) and waits for it.
// The interpreter's exit code (on POSIX the whole errorlevel: 9009 for a
// command not found or a form not carried out); -1 when it could not be
// started.
// A seam: tests stand in for it (rt::standin).
extern Seam<int(std::string_view)> run;

// Runs a program file (named as the program names files) with its arguments
// apart from the program's screen: it gets no terminal or console window of
// the program's, its standard handles lead nowhere, and a fault in it shows
// no dialog. Waits for it at most `seconds`; one that runs longer is ended.
// Its exit code; kNotStarted when it could not be started, kTooLong when it
// was ended for running too long.
inline constexpr int kNotStarted = -1;
inline constexpr int kTooLong = -2;
int run_apart(std::string_view program, const std::vector<std::string>& args, double seconds);

// Runs a batch file the program wrote (CR LF line ends, "@echo off", a 0x1A
// tail); `args` become %1..%9. On POSIX the interpreter of cmd's language
// (rt/cmd.h) carries it out in a child process of its own, as it does every
// command line `run` gets; on Windows it is run(quoted path + args).
int run_batch(std::string_view path, std::string_view args = {});

}  // namespace rt::process
