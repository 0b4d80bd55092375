// Between the portable part of rt::fs (fs.cpp: the per-drive current folders,
// truename, wildcards, the handle table, whole files) and the operating
// system's part (fs_posix.cpp or fs_win.cpp). Paths handed to the os_*
// functions are full program paths as truename gives them ("D:\A\b.txt"),
// CP866; results are Windows error codes (0 on success).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rt/fs.h"

namespace rt::fs::detail {

// The program's view of the drives: the current drive and each drive's
// current folder ("\" or "\A\B", spelled as it was given).
struct State {
    bool loaded = false;
    char cur = 'C';
    std::array<std::string, 26> folder;
};
State& state();  // loaded on first use
void reload();   // the drive table and the folders afresh (rt::fs::init)

// ---- the operating system's part -------------------------------------------
// Loads the drive table and fills the current drive and the folders.
void os_load(State& st);
bool os_drive_exists(char drive);
bool os_diskready(char drive);
// Makes the process's current directory the current drive's folder, so that
// child processes start there.
void os_sync_cwd(const State& st);

struct Info {
    bool dir = false;
    bool special = false;  // a device, a FIFO or a socket: neither a file nor a folder
    bool readonly = false;
    std::int64_t size = 0;
    std::int64_t mtime = 0;  // seconds since 1970, local time
};
int os_stat(const std::string& full, Info& out);

// A file's attributes and its three times, as the host keeps them: times in
// nanoseconds since 1970 UTC; `created` is 0 where the host keeps no birth
// time (it is then neither read nor set).
struct Stamp {
    bool dir = false, readonly = false, hidden = false, system = false, archive = false;
    std::int64_t size = 0;
    std::int64_t created = 0, accessed = 0, modified = 0;
};
int os_stamp(const std::string& full, Stamp& out);
// Sets the three times of an existing entry (created where the host can).
int os_set_times(const std::string& full, const Stamp& times);
// UTC seconds since 1970 as local seconds since 1970.
std::int64_t os_local_seconds(std::int64_t utc);

struct Entry {
    DirEntry e;
    bool hidden = false;  // hidden or system (Windows attributes)
};
// Every entry of a folder, "." and ".." included where the folder has them
// (not at a drive's root).
int os_list(const std::string& full_dir, std::vector<Entry>& out);

// access: 0 read, 1 write, 2 both. share: 0 (compatible), 16, 32, 48, 64.
// create: make or truncate the file (fcreate), attr as FCREATE's.
// no_link: a symbolic link (Windows: any reparse point) at the name itself,
// or a file that has more than one name (hard links), is never opened
// through; a create puts a fresh file in its place, an open of an existing
// file is refused (access denied).
int os_open(const std::string& full, int access, int share, bool create, int attr, bool no_link, std::intptr_t& native);
// What a failing os_open of a log (no_link) was doing when it failed, in
// words ("a second name", "CreateFileW"), with the host's own error code
// where one was asked: kept for rt::fs::log_refusals.
void note_refusal(const char* step, long host_code = 0);
long os_read(std::intptr_t native, char* buf, long n, int& err);
long os_write(std::intptr_t native, const char* buf, long n, int& err);
long long os_seek(std::intptr_t native, long long off, int whence, int& err);
int os_truncate_here(std::intptr_t native);  // the end of file at the current position
int os_close(std::intptr_t native);
int os_commit(std::intptr_t native);
std::intptr_t os_std_handle(int which);  // 0 stdin, 1 stdout, 2 stderr

int os_erase(const std::string& full);
int os_rename(const std::string& from, const std::string& to);
int os_mkdir(const std::string& full);
int os_rmdir(const std::string& full);

std::string os_host_path(const std::string& full);
// The host's own full name of an existing path with links followed, CP866
// ("/srv/a/b" on POSIX, "C:\A\B" on Windows); "" when it does not exist.
std::string os_real_path(const std::string& full);
std::string os_from_host(std::string_view host);

// ---- shared helpers (fs.cpp) -----------------------------------------------
// Splits a full path "D:\A\B" into its components {"A", "B"}.
std::vector<std::string> components(std::string_view full);
// Case-insensitive CP866 wildcard match of one name, DOS rules: "*.*" is
// everything, a mask ending in "." matches names without an extension.
bool wild_match(std::string_view mask, std::string_view name);
bool has_wild(std::string_view s);

}  // namespace rt::fs::detail
