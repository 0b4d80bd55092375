// The self-upgrade: a newer copy of the program dropped into the UPGRADE
// folder of the installation replaces the running executable, by a batch
// file that waits for the program's end, puts the copy in place and starts
// the program again with its arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rt/value.h"

namespace merva {

// The files of one upgrade, all full program paths unless said otherwise.
struct UpgradeFiles {
    std::string exe;          // the running executable
    std::string folder;       // its folder, ending with "\"
    std::string name;         // its name without the extension
    std::string ext;          // the extension with its dot ("" when none)
    std::string saved;        // folder + name + ".save": the old program after the swap
    std::string staged;       // folder + name + ".new": the checked copy waiting to be put in place
    std::string upgrade;      // the UPGRADE folder, ending with "\"
    std::string new_copy;     // upgrade + name + ext
    std::string batch;        // folder + "$uprgmnu.bat": the swap, run in the executable's folder
    std::string lock;         // folder + "$uprgmnu.lck": held open by the program until it ends
    std::string said;         // folder + name + ".skip": the copy in UPGRADE already reported as not taken
    std::string said_temp;    // TEMPPATH + name + ".skip": the same where the folder cannot be written
    std::string from_folder;  // the new copy's path relative to the executable's folder
    std::string old;          // folder + name + ".old": the program in use, kept aside while the swap is made
    std::string trial;        // folder + name + ".try": a copy swapped in that has not yet shown its menu
    std::string restart;      // folder + "$uprgmnu.arg": the restarted program's arguments and folder
};

// The UPGRADE folder for an executable's folder (ending with "\"): beside
// the EXE folder under the last folder named MENU in the path (in any
// letter case), else the UPGRADE subfolder of the executable's own folder.
std::string upgrade_folder(std::string_view exe_folder);
UpgradeFiles upgrade_files(std::string_view exe, std::string_view temppath);

// The batch file's text, lines ended by CR LF (MEMOWRIT adds the 0x1A). It
// runs in the executable's folder and names its files relative to it, so
// that the folder's name (its letters, which cmd.exe reads in the system's
// OEM code page, and any "%" in it, which Wine expands) never reaches cmd:
// waits, with a pause between checks, while the program's lock file cannot
// be deleted or a process of the executable's exact image name runs; keeps
// the program in use aside; renames the staged copy over the executable;
// then makes the kept program the saved copy and deletes the new copy, only
// when that rename took place, and otherwise keeps both as they were (and
// tells the restarted program so that it does not try again at once); runs
// the program again in its window with no argument on its command line: it
// finds them in the restart file (restart_text). A rollback puts the saved
// program back in place and the refused one back in UPGRADE.
std::string upgrade_batch(const UpgradeFiles& f, int maxcol, bool rollback = false);

// The restart file: the folder the program was started in and its
// arguments, in UTF-8, which no code page of cmd's touches, one a line
// after a first line that marks the file and counts the arguments.
inline constexpr const char* kRestartMark = "merva restart";
inline constexpr const char* kRestartVar = "MERVA_RESTART";
inline constexpr const char* kRestartValue = "1";
struct Restart {
    std::string folder;
    std::vector<std::string> args;
};
std::string restart_text(const std::vector<std::string>& args, std::string_view cwd);
std::optional<Restart> read_restart(std::string_view text);
// At the start of a program the batch restarted: its arguments and its folder
// become those of the run that started the swap, and the file goes. False
// when this is no such start (or the file is not whole).
bool take_restart();

// The menu of a copy that was swapped in has shown: it is proven, and a later
// start does not put the saved program back.
void upgrade_proven();

// The environment variable the batch sets for the restarted program when the
// swap failed, and its value: that run does not try the upgrade again.
inline constexpr const char* kUpgradeFailedVar = "MERVA_UPGRADE";
inline constexpr const char* kUpgradeFailedValue = "failed";

// How a staged copy proves that it starts before it replaces the running
// program: it is run with the runtime's //SELFTEST switch, apart from the
// screen, and must end with 0 within kStartSeconds. The proof gives the
// copy's exit code (rt::process::run_apart's codes when it did not end).
// Tests put a stand-in in its place; set_start_proof returns the one before.
inline constexpr double kStartSeconds = 30.0;
using StartProof = int (*)(const std::string& program);
int run_self_test(const std::string& program);
StartProof set_start_proof(StartProof proof);

// What the UPGRADE folder offers.
enum class NewCopy {
    none,       // no file of the executable's name there
    same,       // byte for byte the running program: not new (it is removed)
    busy,       // still being written: open elsewhere, its size changed between two looks, or the
                // place of its digest still holds zeros
    not_whole,  // not a whole executable image of this platform (refused; it stays)
    no_digest,  // a whole image, but without the build's digest (refused; it stays)
    damaged,    // its bytes do not match the build's digest (refused; it stays)
    ready,      // a new program: its bytes are returned beside
};
struct NewCopyCheck {
    NewCopy state = NewCopy::none;
    std::string bytes;     // the new copy's bytes when ready
    std::string identity;  // its size and a hash of its bytes (not_whole, ready)
};
// The identity of a copy: its size and a hash of its bytes.
std::string copy_identity(std::string_view bytes);
// The pause between the two looks at the new copy's size.
inline constexpr double kSettleSeconds = 0.5;
NewCopyCheck check_new_copy(const UpgradeFiles& f);

// UPGRADE_MENU: when the UPGRADE folder holds a new copy of the program, it
// is announced, the batch file written and started, and the program breaks
// out of MAIN's block to end; otherwise NIL. On POSIX, where a running
// program's file may be replaced, the swap is made at once and the new
// program runs from the next start.
rt::Value upgrade_menu();

// The whole content of a file opened for exclusive reading; nothing when it
// cannot be opened so (missing, or open elsewhere) or a read fails.
std::optional<std::string> read_exclusive(std::string_view path);
// The whole content of a file opened for reading beside other readers.
std::optional<std::string> read_shared(std::string_view path);

// Whether the bytes are a whole executable image of the platform the program
// runs on (a PE image on Windows, an ELF executable elsewhere): the headers
// are sound and lie inside the bytes, and so does every section's data, so
// a copy cut short anywhere is no image.
bool is_executable_image(std::string_view bytes, bool windows);

}  // namespace merva
