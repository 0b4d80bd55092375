// The program frame and the services that belong to the operating system:
// arguments, environment, the executable's path, the OS name, the error mode.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rt::platform {

// Keeps the command line (CP866 texts) for HB_ARGC / HB_ARGV: args[0] is the
// program as it was called, then the arguments; exe_path the full program
// path in drive form ("C:\MENU\MERVA.EXE"), "" to use args[0].
void set_args(std::vector<std::string> args, std::string exe_path);
// The C++ entry's glue, called first thing in main(): the arguments (on
// Windows from the wide command line, argc/argv unused; on POSIX argv's UTF-8
// in CP866) and the executable's path (GetModuleFileNameW; /proc/self/exe
// through rt::fs::from_host).
void init_from_main(int argc, char** argv);
int argc();                       // arguments after the program name, "//" switches included
std::string argv(int i);          // 0 = the program's path, 1.. the arguments
std::string exe_path();           // full program path (drive form)

std::string getenv(std::string_view name);  // "" when not set
std::string os_name();            // "Windows 10 ..." or "Linux 6.1 ..."
bool is_windows();

// SetErrorMode on Windows; elsewhere it only remembers the mode.
unsigned set_error_mode(unsigned mode);  // returns the previous mode

std::string netname();            // the machine's name

}  // namespace rt::platform
