// Commands through the system's command interpreter (__RUN): "%COMSPEC% /s /c"
// on Windows, "/bin/sh -c" on POSIX. The console is handed to the child and
// taken back; the screen model is shown again afterwards. Command text is
// CP866; it is converted to UTF-16 / UTF-8 only when handed to the OS.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rt/seam.h"

namespace rt::process {

// Runs a command line in the current folder (rt::fs::cwd()) and waits for it.
// The interpreter's exit code; -1 when it could not be started. On POSIX a
// line whose first word names a batch file (".bat" or ".cmd", quoted or not,
// or a bare name with such a file beside it) runs that file as run_batch does,
// and one whose first word is a Windows path naming an existing file runs
// that file by its host path, the rest of the line handed on as written.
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

// POSIX: runs a batch file the program wrote (CR LF line ends, "@echo off",
// a 0x1A tail) through /bin/sh after batch_to_sh; `args` become %1..%9. The
// script reaches the shell as a file, whatever its size; a shell that cannot
// start is told on the terminal and in the trace log and gives 127.
// On Windows it is run(quoted path + args).
int run_batch(std::string_view path, std::string_view args = {});

// The shell script for a batch text (CP866 in, UTF-8 out). A line is read as
// cmd reads it: its % expansions (%% is %, %0..%9 the parameters, %NAME% a
// variable, names in upper case as cmd ignores their case), then its double
// quotes, "^" escapes, operators (& && || |) and redirections (">nul" and
// "2>nul" to /dev/null). Every word then reaches the shell as data: text in
// single quotes, an expansion as "$1" or "${NAME}" inside its word; only the
// "*" and "?" of a path's last part glob. Kept small:
//  - the text ends at the first 0x1A byte; CRs are dropped; a leading "@" is dropped;
//  - "echo off", "echo on", "rem ..." and "::" lines are dropped; "echo" prints its
//    text as cmd does; "echo." is an empty line;
//  - "cd", "chdir" (also "/d") and a bare "X:" map the Windows path through the drive
//    table (a path made with expansions is mapped when the script runs);
//  - "exit [n]" -> "exit n", "exit /b [n]" leaves a called batch file; "cls" clears
//    the terminal; "color", "title", "mode" and "chcp" lines do nothing;
//  - "call X" runs X; a batch file X (or X.bat), looked up in the folder the script's
//    "cd" lines lead to, becomes a shell function, converted once and called with
//    its arguments as %1..%9 (at most 200 deep at run time);
//  - "if [/i] [not] exist P cmd" and "if [not] errorlevel N cmd" become shell
//    tests; conditions one after another join in one test;
//  - "del"/"erase", "copy", "ren"/"rename", "md"/"mkdir" become rm, cp, mv, mkdir, with
//    their switches dropped and Windows paths mapped;
//  - "start ["title"] [/switches] X" runs X in the background (in the foreground with /wait);
//  - "set NAME=value" (also quoted whole) sets and exports NAME, "set NAME=" unsets it;
//  - "pause" prints cmd's prompt and waits for one key from the terminal;
//  - "goto L" (":eof" included) jumps: a text with "goto" becomes a loop over the parts
//    between its labels;
//  - any other line is a program and its arguments, read as the program's own parser
//    reads them (double quotes removed); a first word that is a Windows path is
//    mapped, and so are relative names holding the stand-in for a host character
//    (rt/fs.h). "for", "set /a", "set /p" and other "if" forms are not translated.
std::string batch_to_sh(std::string_view batch_text, bool batch_file = true,
                        std::vector<std::string>* refused = nullptr);

}  // namespace rt::process
