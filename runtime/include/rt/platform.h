// The program frame and the services that belong to the operating system:
// arguments, environment, the executable's path, the OS name, the error mode,
// the console's code page and the filter for faults nothing else handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rt/seam.h"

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
int argc();               // arguments after the program name, "//" switches included
std::string argv(int i);  // 0 = the program's path, 1.. the arguments
std::string exe_path();   // full program path (drive form)

std::string getenv(std::string_view name);  // "" when not set
// Sets a variable of the program's environment, which the commands it starts
// inherit; an empty value removes it.
void setenv(std::string_view name, std::string_view value);
// "Windows 10 ..." or "Linux 6.1 ..." (OS). A seam: tests stand in for it.
extern Seam<std::string()> os_name;
bool is_windows();

// SetErrorMode on Windows; elsewhere it only remembers the mode.
unsigned set_error_mode(unsigned mode);  // returns the previous mode

std::string netname();  // the machine's name

// The console's code page. The program writes its screen in UTF-16, but
// cmd.exe and the programs it starts read "$cmd.bat", take redirections and
// write their output in the console's code pages. On Windows
// use_program_code_page makes input and output code page 866 for the run and
// keeps the pages it found; restore_console_code_page puts them back (the
// first call after a use; a console close or logoff does it too, and so does
// a normal exit). Elsewhere both do nothing.
void use_program_code_page();
void restore_console_code_page();
// The system's OEM code page (437, 866 ...), in which cmd.exe reads batch
// files; 0 elsewhere.
unsigned oem_code_page();

// The filter for faults nothing else handles (SetUnhandledExceptionFilter on
// Windows). On a fault it calls handler with the system's record of it (its
// bytes and their number) and hands the answer to the system: 1 ends the
// process, 0 leaves the fault to the system, -1 resumes the faulting code.
// A quit, a break-out or a raised error in the handler ends the program there
// with the exit code it would have at the top. Returns the address of the
// filter installed before (0 for none). Elsewhere nothing is installed and
// the answer is 0.
using FaultHandler = int (*)(const void* record, std::size_t size);
std::uintptr_t set_fault_filter(FaultHandler handler);

// ---- the shell and the registry ---------------------------------------------
// Windows services the installer uses. On Windows they are real calls; with
// recording on (always on elsewhere) they change nothing on the system and
// only append what they were asked to the records below, so the same steps
// are tested on every build. set_registry, save_shortcut and special_folder
// are seams: a test may also stand in for them (rt::standin), and the
// registered SETREGISTRY and WScript.Shell object call them too.
void set_recording(bool on);  // Windows: tests turn it on; elsewhere it stays on
bool recording();

// A registry value (SETREGISTRY): the root by its number there, of which
// HKEY_CURRENT_USER (2) is the only one the program writes under; the key is
// created when missing. A number is stored as REG_DWORD, a text (CP866,
// stored as UTF-16) as REG_SZ.
enum class RegistryRoot : int { current_user = 2 };
struct RegistryValue {
    RegistryRoot root = RegistryRoot::current_user;
    std::string key, name;
    bool is_number = false;
    std::uint32_t number = 0;
    std::string text;
};
// False when it could not be written (another root, no key).
extern Seam<bool(const RegistryValue&)> set_registry;

// A shortcut file (.lnk) made through the shell's link object; the texts are
// CP866 and reach the shell as UTF-16.
struct Shortcut {
    std::string file;         // where the .lnk goes
    std::string target;       // TargetPath
    std::string arguments;    // Arguments
    std::string working_dir;  // WorkingDirectory
    std::string icon;         // IconLocation: "file,index"
    std::string description;  // Description
    int window_style = 1;     // WindowStyle: 1 normal, 3 maximised, 7 minimised
};
// 0, or the system's error code (an HRESULT on Windows).
extern Seam<long(const Shortcut&)> save_shortcut;

// The shell's special folder of that name ("Desktop"; the known-folder call
// on Windows). "" when the system has none.
extern Seam<std::string(std::string_view)> special_folder;

// What the services were asked while recording, oldest first.
std::vector<RegistryValue>& recorded_registry();
std::vector<Shortcut>& recorded_shortcuts();

// POSIX: closes every file descriptor from `from` up (close_range where the
// system has it), as a child does before it starts another program.
void close_descriptors_from(int from);

}  // namespace rt::platform
