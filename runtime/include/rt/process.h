// Commands through the system's command interpreter (__RUN): "%COMSPEC% /s /c"
// on Windows, "/bin/sh -c" on POSIX. The console is handed to the child and
// taken back; the screen model is shown again afterwards. Command text is
// CP866; it is converted to UTF-16 / UTF-8 only when handed to the OS.
#pragma once

#include <string>
#include <string_view>

namespace rt::process {

// Runs a command line in the current folder (rt::fs::cwd()) and waits for it.
// The interpreter's exit code; -1 when it could not be started. On POSIX a
// line whose first word names a batch file (".bat" or ".cmd", quoted or not,
// or a bare name with such a file beside it) runs that file as run_batch does,
// and one whose first word is a Windows path naming an existing file runs
// that file by its host path, the rest of the line handed on as written.
int run(std::string_view cmdline);

// POSIX: runs a batch file the program wrote (CR LF line ends, "@echo off",
// a 0x1A tail) through /bin/sh after batch_to_sh; `args` become %1..%9.
// On Windows it is run(quoted path + args).
int run_batch(std::string_view path, std::string_view args = {});

// The shell script for a batch text (CP866 in, UTF-8 out). Kept small:
//  - the text ends at the first 0x1A byte; CRs are dropped; a leading "@" is dropped;
//  - "echo off", "echo on", "rem ..." and "::" lines are dropped; "echo." is an empty line;
//  - "cd", "chdir" (also "/d") and a bare "X:" map the Windows path through the drive table;
//  - "exit [/b] [n]" -> "exit n"; "cls" clears the terminal; "color", "title", "mode"
//    and "chcp" lines do nothing;
//  - "call X" runs X; a batch file X (or X.bat), looked up in the folder the script's
//    "cd" lines lead to, runs as "/bin/sh -c" of its own conversion (at most 4 deep);
//  - "if [/i] [not] exist P cmd" becomes a shell test;
//  - "del"/"erase", "copy", "ren"/"rename", "md"/"mkdir" become rm, cp, mv, mkdir, with
//    their switches dropped and Windows paths mapped;
//  - "start ["title"] [/switches] X" runs X in the background (in the foreground with /wait);
//  - ">nul" and "2>nul" go to /dev/null, %1..%9 become "$1".."$9", %VAR% becomes ${VAR}
//    (variable names in upper case, as cmd ignores their case);
//  - "set NAME=value" (also quoted whole) sets and exports NAME, "set NAME=" unsets it;
//  - "pause" prints cmd's prompt and waits for one key from the terminal;
//  - "goto L" (":eof" included) jumps: a text with "goto" becomes a loop over the parts
//    between its labels;
//  - a first word that is a Windows path is mapped, and so are relative names holding
//    the stand-in for a host character (rt/fs.h); any other line is handed to the
//    shell as written ("for", "set /a", "set /p" and other "if" forms are not translated).
std::string batch_to_sh(std::string_view batch_text);

}  // namespace rt::process
