// Files, folders and drives as the program sees them: Windows paths on every
// platform (drive letters, "\" between folders, a current folder per drive,
// case-insensitive names, Windows error codes). On POSIX a drive table maps
// letters to host folders: drive C is "/" unless MERVA_DRIVES
// ("C=/;D=/srv/suite") says otherwise. All names are CP866 text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rt/seam.h"

namespace rt::fs {

// The character that stands in a program path for a host character code page
// 866 lacks ("café" is "caf■"; an invalid UTF-8 byte too). Such a name is
// shown with the stand-in and still reaches the host's entry: where a name
// holding it is not found as spelled, its folder is searched for the entry
// whose name reads the same once converted (without regard to case), so a
// path the program read from the host leads back to the same host path. Of
// two names in one folder that read alike, the first by their host bytes is
// reached. The square is a legal file-name character on every host, never a
// wildcard, and rarely part of real names.
inline constexpr char kStandIn = '\xFE';

// Windows error codes the functions report (FERROR).
namespace err {
inline constexpr int None = 0, FileNotFound = 2, PathNotFound = 3, TooManyOpen = 4, AccessDenied = 5, InvalidHandle = 6,
                     NotReady = 21, WriteFault = 29, ReadFault = 30, SharingViolation = 32, LockViolation = 33,
                     FileExists = 80, InvalidName = 123, AlreadyExists = 183;
}

// The code of the last file operation: the handle functions, dirchange and
// the whole-file and folder changes set it (0 on success); the queries
// (truename, isdir, file, exists, file_size, directory) leave it alone.
int ferror();
void set_ferror(int code);

// ---- drives and the current folder -----------------------------------------
// Reloads the drive table and the current folders (start-up, tests).
void init();
char curdrive();                      // 'C'
std::string dirname(char drive = 0);  // "\" or "\MENU\EXE" (0: current drive; "": none)
std::string cwd();                    // "C:\MENU"
// Sets the current folder of the drive the path names (the current drive
// stays, as with DOS chdir): 0, or 2 (missing), 3 (its folder missing too),
// 267 (not a folder).
int dirchange(std::string_view path);
// DIRCHANGE: as dirchange, and a path that names a drive also makes that
// drive current, so the folder becomes the working directory.
int chdir_working(std::string_view path);
bool diskchange(char drive);  // makes it the current drive
bool diskready(char drive);   // the drive exists and can be read
// The drive is there (a letter of the drive table on POSIX, a logical drive
// on Windows), whether or not it can be read. A seam: tests stand in for it.
extern Seam<bool(char)> drive_exists;

// ---- names -----------------------------------------------------------------
// The full path of a relative or absolute name: drive, folders from the root,
// "." and ".." resolved; the last component need not exist. "/" is taken for
// "\"; the given spelling of each component is kept, less trailing blanks
// and dots (as Windows drops them); no trailing "\" except at a root ("C:\").
std::string truename(std::string_view path);
// The host's name for a program path, UTF-8 (POSIX: the drive table applied
// and each existing component matched without regard to case, the rest as
// spelled; Windows: the full path itself). "" when the drive has no mapping.
std::string host_path(std::string_view path);
// The program path of a host path in UTF-8 (the executable's own path, for
// instance); "" when no drive holds it.
std::string from_host(std::string_view host);

bool isdir(std::string_view path);
// A key for the place a path leads to, for telling whether two paths meet:
// the full path with symbolic links (and junctions) followed where it
// exists, the rest as spelled, upper case, "\" between the parts. Two paths
// lead to one place when their keys are equal; B lies inside A when B's key
// starts with A's key followed by "\".
std::string place_key(std::string_view path);
// True when `inner` is `outer` or lies somewhere inside it (place_key).
bool same_or_inside(std::string_view inner, std::string_view outer);
// True for an existing file (wildcards * and ? in the last component);
// folders never count, with or without wildcards: isdir() asks for those.
bool file(std::string_view pattern);
bool exists(std::string_view path);  // a file or a folder
// An existing file that keeps its bytes: not a folder, a device, a FIFO or a
// socket (whose reading may never end).
bool plain_file(std::string_view path);
std::optional<std::int64_t> file_size(std::string_view path);

struct DirEntry {
    std::string name;  // CP866
    std::int64_t size = 0;
    bool dir = false;
    bool readonly = false;
    bool archive = false;    // Windows: the archive attribute; POSIX: every plain file has it
    std::int64_t mtime = 0;  // seconds since 1970 (local)
};
// The attribute letters of an entry in DIRECTORY's order R H S V D A (hidden
// and system entries are never listed): "A", "RA", "D", "RD" ...
std::string attributes(const DirEntry& e);
// Entries matching the pattern, sorted by name without regard to case;
// folders (with "." and ".." below a root) only with_dirs (the "D" attribute).
std::vector<DirEntry> directory(std::string_view pattern, bool with_dirs = false);

// ---- file times ------------------------------------------------------------
// FILESTATS: the attribute letters (R H S V D A; "D" for a folder), the size
// (0 for a folder) and the creation, last-access and last-write times in
// local seconds since 1970. A host without birth times gives the last-write
// time as the creation time. Nothing when the name does not exist. A seam:
// tests stand in for it (FILESTATS calls it too). rt::date_of_time and
// rt::seconds_of_day (rt/dates.h) split a time into its day and its time of day.
struct Stats {
    std::string attributes;
    std::int64_t size = 0;
    std::int64_t created = 0, accessed = 0, modified = 0;
};
extern Seam<std::optional<Stats>(std::string_view)> stats;
// Sets the times of an existing file or folder (local seconds since 1970);
// a time not given stays. The creation time only where the host keeps one.
// 0 or a Windows error code.
int set_times(std::string_view path, std::optional<std::int64_t> created, std::optional<std::int64_t> accessed,
              std::optional<std::int64_t> modified);
// Gives `target` the creation (where the host keeps one), last-access and
// last-write times of `source`; 0 or a Windows error code.
int copy_times(std::string_view source, std::string_view target);

// ---- handles ---------------------------------------------------------------
// FOPEN modes: 0 read, 1 write, 2 read and write; share modes 0 compatible
// (taken as deny none), 16 exclusive, 32 deny write, 48 deny read, 64 deny
// none. fcreate opens for both, deny none.
// Handles 0, 1 and 2 are the standard streams. On POSIX the share modes are
// kept between processes as on Windows (a refused open gives FERROR 32).
int fopen(std::string_view path, int mode = 0);    // -1 on failure (FERROR tells why)
int fcreate(std::string_view path, int attr = 0);  // truncates or creates; -1 on failure
// The same for logs: a symbolic link (on Windows any reparse point) at the
// name itself, or a file with more than one name (a hard link), is never
// opened through, so a link planted where a log belongs cannot turn the
// log's writes onto another file. fcreate_nolink puts a fresh file in the
// link's place; fopen_nolink refuses the link (FERROR 5). Folders above the
// name are followed as always.
int fopen_nolink(std::string_view path, int mode = 0);
int fcreate_nolink(std::string_view path);
// The opens of fopen_nolink and fcreate_nolink that failed, the latest 16:
// "open C:\T\merva.log: error 5 at a second name (host error 0)". A log
// loses such a record silently; this is where a reader of the log sees why.
std::vector<std::string> log_refusals();
long fread(int h, std::string& buf, long n);            // reads at most n bytes into buf (resized)
long fwrite(int h, std::string_view data);              // no bytes: the file ends here
long long fseek(int h, long long off, int whence = 0);  // 0 start, 1 current, 2 end; -1 bad
bool fclose(int h);
bool fcommit(int h);
// Counts the changes made to files through these functions (writes,
// creations, erasures, renames): a copy of a file's bytes read earlier is
// still its content while the count stays the same (unless another process
// changed the file).
std::uint64_t change_count();
// The host file descriptor of a handle (locks), -1 when none. On POSIX it is
// open for reading and writing where the file allows, whatever the mode, so
// read and write locks can both be taken (as LockFileEx can on Windows); the
// offsets from 0x7FFFFFFF00000000 up hold the share-mode markers.
std::intptr_t native_handle(int h);

// ---- positioned reads and writes on a host handle -----------------------------
// For files that several handles read and write at known offsets (the tables,
// their memos and indexes): no file position is used. `native` is a
// native_handle(); FERROR is left alone. The number of bytes moved, -1 on a
// host error (`err` gets its Windows code); a read stops short at the end of
// the file.
long read_at(std::intptr_t native, std::uint64_t offset, char* buf, long n, int& err);
long write_at(std::intptr_t native, std::uint64_t offset, const char* buf, long n, int& err);
// The file's size, -1 on error.
std::int64_t size_of(std::intptr_t native);
// Forces what was written to the disk; false when the host refuses (`err`
// gets its Windows code).
bool flush(std::intptr_t native, int& err);

// ---- whole files and folder changes ----------------------------------------
std::string memoread(std::string_view path);  // "" when missing; a final 0x1A dropped
bool memowrit(std::string_view path, std::string_view text, bool eof_mark = true);
bool ferase(std::string_view path);  // true when erased
// A file or folder gets a new name only while no file has that name: two
// programs renaming onto one name cannot both succeed, and the one that
// loses gets FERROR 183 (or 80) and keeps its file.
bool frename(std::string_view from, std::string_view to);
// The host's move of `from` onto `to` (full paths), the last step of frename
// to a name no file had when it looked: it takes the name, or answers 183
// (AlreadyExists) when a file has it by then, in one host call, so that no
// other program can take the name between the look and the move. 0 or the
// Windows error code. A seam: a test holds the move back there while another
// program takes the name.
extern Seam<int(const std::string& from, const std::string& to)> take_name;
int makedir(std::string_view path);    // 0 or an error code
int dirremove(std::string_view path);  // 0 or an error code

// __COPYFILE: copies the bytes of `source` onto `target` (created or
// emptied) in blocks and then gives the copy the source's times, so that
// FILECOMP finds the two equal. 0, or the Windows error code of the step that
// failed; `failed` then says which: 'o' the source could not be opened, 'c'
// the target not created, 'r' a read, 'w' a write failed.
int copy_file(std::string_view source, std::string_view target, char* failed = nullptr);

}  // namespace rt::fs
