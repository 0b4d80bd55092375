// rt::fs on POSIX: drive letters from a table of host folders, names matched
// without regard to case per component, Windows error codes, and Windows
// share modes emulated with open-file-description locks.
//
// The drive table comes from MERVA_DRIVES ("C=/;D=/srv/suite"); drive C is
// "/" unless the variable maps it elsewhere, and it is always there. The
// starting drive and folder come from the host's current directory: the
// drive whose host root is the longest prefix of it. When no drive holds the
// host's current directory (only possible when C is mapped away from "/"),
// the program starts on C at its root, and the process's directory is moved
// there, so the program's and the process's current folders always agree.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "fs_internal.h"
#include "rt/lockbytes.h"
#include "rt/text.h"

namespace rt::fs::detail {

namespace {

std::array<std::string, 26> g_root;   // host folder of each drive, "" when none
std::array<std::string, 26> g_canon;  // the same with symbolic links resolved

int idx(char d) { return d - 'A'; }

std::string host_cwd() {
    std::string buf(PATH_MAX, '\0');
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) return "/";
        buf.resize(buf.size() * 2);
    }
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

// An absolute, lexically normal host path without a trailing "/".
std::string normal(std::string_view p) {
    std::string s(p);
    if (s.empty() || s[0] != '/') s = host_cwd() + "/" + s;
    std::string n = std::filesystem::path(s).lexically_normal().string();
    while (n.size() > 1 && n.back() == '/') n.pop_back();
    return n;
}

std::string join(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out.append(name);
    return out;
}

std::string parent_of(const std::string& host) {
    auto p = host.find_last_of('/');
    if (p == std::string::npos) return ".";
    return p == 0 ? "/" : host.substr(0, p);
}

bool is_host_dir(const std::string& host) {
    struct stat st;
    return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int map_errno(int e) {
    switch (e) {
        case 0: return 0;
        case ENOENT: return err::FileNotFound;
        case ENOTDIR:
        case ELOOP: return err::PathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS: return err::AccessDenied;
        case EMFILE:
        case ENFILE: return err::TooManyOpen;
        case EBADF: return err::InvalidHandle;
        case EEXIST: return err::AlreadyExists;
        case ENOTEMPTY: return 145;  // ERROR_DIR_NOT_EMPTY
        case ENOSPC:
        case EDQUOT: return 112;  // ERROR_DISK_FULL
        case EXDEV: return 17;    // ERROR_NOT_SAME_DEVICE
        case EBUSY:
        case ETXTBSY: return err::SharingViolation;
        case EAGAIN: return err::LockViolation;
        case ENAMETOOLONG: return 206;  // ERROR_FILENAME_EXCED_RANGE
        case EINVAL: return 87;         // ERROR_INVALID_PARAMETER
        case EILSEQ: return err::InvalidName;
        case EIO: return err::ReadFault;
        default: return 31;  // ERROR_GEN_FAILURE
    }
}

// A missing name is "file not found" (2) when its folder exists and "path
// not found" (3) when the folder is missing too, as Windows reports them.
int missing_code(const std::string& host, int e) {
    if (e == ENOENT) return is_host_dir(parent_of(host)) ? err::FileNotFound : err::PathNotFound;
    return map_errno(e);
}

std::int64_t local_seconds(time_t t) {
    struct tm tm {};
    localtime_r(&t, &tm);
    return static_cast<std::int64_t>(t) + tm.tm_gmtoff;
}

// The Windows read-only attribute is the owner's write permission.
bool readonly_mode(mode_t m) { return (m & S_IWUSR) == 0; }

void fill_info(const struct stat& st, Info& out) {
    out.dir = S_ISDIR(st.st_mode);
    out.special = !out.dir && !S_ISREG(st.st_mode);
    out.readonly = readonly_mode(st.st_mode);
    out.size = out.dir ? 0 : static_cast<std::int64_t>(st.st_size);
    out.mtime = local_seconds(st.st_mtime);
}

// A host name as the program reads it: CP866, the stand-in for what the
// code page lacks (rt/fs.h).
std::string name_866(std::string_view host) { return rt::from_utf8(host, kStandIn); }

// The host entry in `dir` whose name is `name`: as spelled first; else the
// one whose name reads as `name` without regard to case, names that convert
// to CP866 and back unchanged before those read with a stand-in, and of
// equals the first by bytes.
bool find_entry(const std::string& dir, const std::string& name, std::string& found) {
    std::string exact = join(dir, rt::to_utf8(name));
    struct stat st;
    if (::lstat(exact.c_str(), &st) == 0) {
        found = exact;
        return true;
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    std::string key = rt::upper(name), best;
    bool best_lossy = false;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string n866 = name_866(n);
        if (rt::upper(n866) != key) continue;
        bool lossy = rt::to_utf8(n866) != n;
        if (best.empty() || (best_lossy && !lossy) || (lossy == best_lossy && n < best)) {
            best = n;
            best_lossy = lossy;
        }
    }
    ::closedir(d);
    if (best.empty()) return false;
    found = join(dir, best);
    return true;
}

// The drive whose root holds the host path, and the length of that root.
char drive_of_host(const std::string& host, std::size_t& len) {
    char best = 0;
    std::size_t best_len = 0;
    for (int i = 0; i < 26; ++i) {
        for (const std::string* r : {&g_root[i], &g_canon[i]}) {
            if (r->empty()) continue;
            bool under = *r == "/" || host == *r ||
                         (host.size() > r->size() && host.compare(0, r->size(), *r) == 0 && host[r->size()] == '/');
            if (under && (!best || r->size() > best_len)) {
                best = static_cast<char>('A' + i);
                best_len = r->size();
            }
        }
    }
    len = best_len;
    return best;
}

// ---- share modes -----------------------------------------------------------
// Each open holds shared OFD locks on marker bytes far beyond any record
// lock: what it may do (read, write) and what it denies others (read,
// write). A new open is refused with 32 when it would do what an existing
// open denies, or deny what an existing open does, as Windows share modes
// work. Checking and taking the markers happen under flock() on the file,
// so two processes cannot both pass the check. The locks go with the open
// file description, so they vanish when the handle is closed or the process
// ends. The markers' offset is rt/lockbytes.h's, above every lock of the
// tables.
constexpr off_t kMarkers = static_cast<off_t>(lockbytes::kShareMarkers);
enum Marker { kHasRead = 0, kHasWrite = 1, kDenyRead = 2, kDenyWrite = 3 };

#ifndef F_OFD_GETLK
// Without open-file-description locks (not Linux) the share modes are not kept.
bool marker_held(int, int) { return false; }
void take_marker(int, int) {}
#else
bool marker_held(int fd, int m) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kMarkers + m;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

void take_marker(int fd, int m) {
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kMarkers + m;
    fl.l_len = 1;
    (void)::fcntl(fd, F_OFD_SETLK, &fl);  // a write-only descriptor cannot hold one
}
#endif

class FlockGuard {
public:
    explicit FlockGuard(int fd) : fd_(fd) {
        for (int i = 0; i < 2000; ++i) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~FlockGuard() {
        if (held_) ::flock(fd_, LOCK_UN);
    }
    FlockGuard(const FlockGuard&) = delete;
    FlockGuard& operator=(const FlockGuard&) = delete;

private:
    int fd_;
    bool held_ = false;
};

int share_enter(int fd, int access, int share) {
    bool rd = access != 1, wr = access != 0;
    bool deny_rd = share == 16 || share == 48, deny_wr = share == 16 || share == 32;
    FlockGuard guard(fd);
    if ((rd && marker_held(fd, kDenyRead)) || (wr && marker_held(fd, kDenyWrite)) ||
        (deny_rd && marker_held(fd, kHasRead)) || (deny_wr && marker_held(fd, kHasWrite)))
        return err::SharingViolation;
    if (rd) take_marker(fd, kHasRead);
    if (wr) take_marker(fd, kHasWrite);
    if (deny_rd) take_marker(fd, kDenyRead);
    if (deny_wr) take_marker(fd, kDenyWrite);
    return 0;
}

// A file some handle has open cannot be erased or renamed (Windows opens
// without delete sharing).
bool in_use(const std::string& host) {
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    bool used = marker_held(fd, kHasRead) || marker_held(fd, kHasWrite);
    ::close(fd);
    return used;
}

}  // namespace

// ---- drives ----------------------------------------------------------------

void os_load(State& st) {
    for (auto& r : g_root) r.clear();
    for (auto& r : g_canon) r.clear();
    g_root[idx('C')].assign(1, '/');  // "=" with a literal trips GCC 12 -Wrestrict at -O3
    if (const char* env = std::getenv("MERVA_DRIVES")) {
        std::string_view s = env;
        while (!s.empty()) {
            std::size_t semi = s.find(';');
            std::string_view item = s.substr(0, semi);
            s = semi == std::string_view::npos ? std::string_view{} : s.substr(semi + 1);
            while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
            std::size_t eq = item.find('=');
            if (eq == std::string_view::npos || eq < 1 || eq > 2) continue;
            if (eq == 2 && item[1] != ':') continue;  // "D:=/srv" as well as "D=/srv"
            char d = static_cast<char>(rt::upper_ch(static_cast<unsigned char>(item[0])));
            std::string_view path = item.substr(eq + 1);
            if (d < 'A' || d > 'Z' || path.empty()) continue;
            g_root[idx(d)] = normal(path);
        }
    }
    for (int i = 0; i < 26; ++i) {
        if (g_root[i].empty()) continue;
        char* real = ::realpath(g_root[i].c_str(), nullptr);
        if (real) {
            if (g_root[i] != real) g_canon[i] = real;
            std::free(real);
        }
    }
    std::string here = os_from_host(host_cwd());
    if (here.size() >= 3 && here[1] == ':') {
        st.cur = here[0];
        st.folder[idx(here[0])] = here.substr(2);
    } else {
        st.cur = 'C';
        st.folder[idx('C')].assign(1, '\\');
    }
}

bool os_drive_exists(char drive) { return !g_root[idx(drive)].empty(); }

bool os_diskready(char drive) {
    if (!os_drive_exists(drive)) return false;
    DIR* d = ::opendir(g_root[idx(drive)].c_str());
    if (!d) return false;
    ::closedir(d);
    return true;
}

void os_sync_cwd(const State& st) {
    std::string host = os_host_path(std::string(1, st.cur) + ":" + st.folder[idx(st.cur)]);
    if (!host.empty() && ::chdir(host.c_str()) != 0) {
        // The folder has gone: the process stays where it was.
    }
}

std::string os_host_path(const std::string& full) {
    if (full.size() < 3 || full[1] != ':' || full[0] < 'A' || full[0] > 'Z') return "";
    const std::string& root = g_root[idx(full[0])];
    if (root.empty()) return "";
    std::string host = root;
    bool walking = true;  // still inside folders that exist
    for (const std::string& c : components(full)) {
        std::string found;
        if (walking && find_entry(host, c, found)) {
            host = found;
        } else {
            walking = false;
            host = join(host, rt::to_utf8(c));
        }
    }
    return host;
}

std::string os_real_path(const std::string& full) {
    std::string host = os_host_path(full);
    if (host.empty()) return "";
    char buf[PATH_MAX];
    if (!::realpath(host.c_str(), buf)) return "";
    return name_866(buf);
}

std::string os_from_host(std::string_view host) {
    std::string h = normal(host);
    std::size_t len = 0;
    char d = drive_of_host(h, len);
    if (!d) return "";
    std::string out(1, d);
    out += ":\\";
    std::string_view rest = std::string_view(h).substr(std::min(len, h.size()));
    bool first = true;
    while (!rest.empty()) {
        std::size_t p = rest.find('/');
        std::string_view c = rest.substr(0, p);
        rest = p == std::string_view::npos ? std::string_view{} : rest.substr(p + 1);
        if (c.empty()) continue;
        if (!first) out += '\\';
        out += name_866(c);
        first = false;
    }
    return out;
}

// ---- names -----------------------------------------------------------------

namespace {

// The host's status of a program path, and its host path: 0, or the code
// of the path not found.
int host_stat(const std::string& full, struct stat& st, std::string& host) {
    host = os_host_path(full);
    if (host.empty()) return err::PathNotFound;
    if (::stat(host.c_str(), &st) != 0) {
        if (components(full).empty()) return err::PathNotFound;
        return missing_code(host, errno);
    }
    return 0;
}

}  // namespace

int os_stat(const std::string& full, Info& out) {
    struct stat st;
    std::string host;
    if (int e = host_stat(full, st, host)) return e;
    fill_info(st, out);
    return 0;
}

namespace {

std::int64_t ns_of(const struct timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

struct timespec timespec_of(std::int64_t ns) {
    struct timespec t {};
    std::int64_t sec = ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
    t.tv_sec = static_cast<time_t>(sec);
    t.tv_nsec = static_cast<long>(ns - sec * 1000000000);
    return t;
}

}  // namespace

int os_stamp(const std::string& full, Stamp& out) {
    struct stat st;
    std::string host;
    if (int e = host_stat(full, st, host)) return e;
    Info info;
    fill_info(st, info);
    out.dir = info.dir;
    out.readonly = info.readonly;
    out.archive = !info.dir;  // as DIRECTORY shows plain files
    out.size = info.size;
    out.accessed = ns_of(st.st_atim);
    out.modified = ns_of(st.st_mtim);
    out.created = 0;
#ifdef STATX_BTIME
    struct statx sx;
    if (::statx(AT_FDCWD, host.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        out.created = static_cast<std::int64_t>(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
#endif
    return 0;
}

int os_set_times(const std::string& full, const Stamp& times) {
    std::string host = os_host_path(full);
    if (host.empty()) return err::PathNotFound;
    // The birth time cannot be set here.
    const struct timespec ts[2] = {timespec_of(times.accessed), timespec_of(times.modified)};
    if (::utimensat(AT_FDCWD, host.c_str(), ts, 0) != 0) return missing_code(host, errno);
    return 0;
}

std::int64_t os_local_seconds(std::int64_t utc) { return local_seconds(static_cast<time_t>(utc)); }

int os_list(const std::string& full_dir, std::vector<Entry>& out) {
    std::string host = os_host_path(full_dir);
    if (host.empty()) return err::PathNotFound;
    DIR* d = ::opendir(host.c_str());
    if (!d) return errno == ENOENT ? err::PathNotFound : map_errno(errno);
    bool root = components(full_dir).empty();
    int dfd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (root && (n == "." || n == "..")) continue;
        struct stat st;
        if (::fstatat(dfd, e->d_name, &st, 0) != 0 && ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        Entry x;
        x.e.name = name_866(n);
        Info info;
        fill_info(st, info);
        x.e.dir = info.dir;
        x.e.size = info.size;
        x.e.readonly = info.readonly;
        x.e.archive = !info.dir;
        x.e.mtime = info.mtime;
        out.push_back(std::move(x));
    }
    ::closedir(d);
    return 0;
}

// ---- handles ---------------------------------------------------------------

int os_open(const std::string& full, int access, int share, bool create, int attr, bool no_link,
            std::intptr_t& native) {
    std::string host = os_host_path(full);
    if (host.empty()) return err::PathNotFound;
    struct stat st;
    bool had = (no_link ? ::lstat(host.c_str(), &st) : ::stat(host.c_str(), &st)) == 0;
    // A log is never written through a link at its name: a symbolic link, or
    // a file with a second name (a hard link planted there shares its bytes
    // with the file it was made from).
    if (no_link && had && (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1))) {
        // Only the name goes; what it led to is never touched.
        if (!create) return note_refusal(S_ISLNK(st.st_mode) ? "a symbolic link" : "a second name"), err::AccessDenied;
        if (::unlink(host.c_str()) != 0 && errno != ENOENT) return note_refusal("unlink", errno), map_errno(errno);
        had = false;
    }
    if (had && S_ISDIR(st.st_mode)) return err::AccessDenied;
    // Root may write anything; the read-only attribute still refuses writing.
    if (had && access != 0 && S_ISREG(st.st_mode) && readonly_mode(st.st_mode)) return err::AccessDenied;
    // Opened without waiting (a FIFO's open waits for its other end) and
    // refused unless it is a plain file: what keeps no bytes of its own (a
    // FIFO, a socket, a device) might never end a read, as no file does.
    // O_NOFOLLOW: a link put there meanwhile makes the open fail, not follow.
    const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (no_link ? O_NOFOLLOW : 0);
    int fd;
    if (create) {
        fd = ::open(host.c_str(), O_RDWR | O_CREAT | flags, (attr & 1) ? 0444 : 0666);
    } else {
        // Opened for reading and writing where the file allows it, whatever
        // the mode, so any handle can hold read and write locks (the share
        // markers, the tables' record locks) as on Windows; fread/fwrite
        // keep to the mode above us.
        fd = ::open(host.c_str(), O_RDWR | flags);
        if (fd < 0 && access != 2 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
            fd = ::open(host.c_str(), (access == 0 ? O_RDONLY : O_WRONLY) | flags);
    }
    if (fd < 0) {
        note_refusal("open", errno);
        if (no_link && errno == ELOOP) return err::AccessDenied;
        return create && errno == ENOENT ? err::PathNotFound : missing_code(host, errno);
    }
    // A hard link made meanwhile is seen here, before anything is truncated
    // or written.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || (no_link && opened.st_nlink > 1) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        note_refusal("the file opened", static_cast<long>(opened.st_nlink));
        ::close(fd);
        return err::AccessDenied;
    }
    if (int e = share_enter(fd, access, create ? 0 : share)) {
        ::close(fd);
        return e;
    }
    if (create) {
        if (::ftruncate(fd, 0) != 0) {
            int e = map_errno(errno);
            ::close(fd);
            return e;
        }
        if (had && (attr & 1)) ::fchmod(fd, st.st_mode & 07555);
    }
    native = fd;
    return 0;
}

long os_read(std::intptr_t native, char* buf, long n, int& err) {
    for (;;) {
        ssize_t r = ::read(static_cast<int>(native), buf, static_cast<size_t>(n));
        if (r >= 0) return static_cast<long>(r);
        if (errno == EINTR) continue;
        err = errno == EBADF ? err::AccessDenied : map_errno(errno);
        return -1;
    }
}

long os_write(std::intptr_t native, const char* buf, long n, int& err) {
    for (;;) {
        ssize_t w = ::write(static_cast<int>(native), buf, static_cast<size_t>(n));
        if (w >= 0) return static_cast<long>(w);
        if (errno == EINTR) continue;
        err = errno == EBADF ? err::AccessDenied : map_errno(errno);
        return -1;
    }
}

long long os_seek(std::intptr_t native, long long off, int whence, int& err) {
    int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(static_cast<int>(native), static_cast<off_t>(off), w);
    if (r < 0) {
        err = errno == EINVAL ? 131 : map_errno(errno);  // ERROR_NEGATIVE_SEEK
        return -1;
    }
    return static_cast<long long>(r);
}

int os_truncate_here(std::intptr_t native) {
    int fd = static_cast<int>(native);
    off_t pos = ::lseek(fd, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(fd, pos) != 0) return map_errno(errno);
    return 0;
}

int os_close(std::intptr_t native) {
    return ::close(static_cast<int>(native)) == 0 || errno == EINTR ? 0 : map_errno(errno);
}

int os_commit(std::intptr_t native) {
    if (::fsync(static_cast<int>(native)) == 0 || errno == EINVAL || errno == EROFS) return 0;
    return map_errno(errno);
}

std::intptr_t os_std_handle(int which) { return which; }

// ---- whole files and folders -----------------------------------------------

int os_erase(const std::string& full) {
    std::string host = os_host_path(full);
    if (host.empty()) return err::PathNotFound;
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) return missing_code(host, errno);
    if (S_ISDIR(st.st_mode)) return err::AccessDenied;
    if (S_ISREG(st.st_mode) && readonly_mode(st.st_mode)) return err::AccessDenied;
    if (S_ISREG(st.st_mode) && in_use(host)) return err::SharingViolation;
    return ::unlink(host.c_str()) == 0 ? 0 : map_errno(errno);
}

int os_rename(const std::string& from, const std::string& to) {
    std::string hf = os_host_path(from), ht = os_host_path(to);
    if (hf.empty() || ht.empty()) return err::PathNotFound;
    struct stat sf, stt;
    if (::lstat(hf.c_str(), &sf) != 0) return missing_code(hf, errno);
    bool case_only = false;
    if (::lstat(ht.c_str(), &stt) == 0) {
        if (stt.st_dev != sf.st_dev || stt.st_ino != sf.st_ino) return err::AlreadyExists;
        // The same entry under another spelling: a change of case only.
        auto parts = components(to);
        if (parts.empty()) return err::AccessDenied;
        ht = join(parent_of(ht), rt::to_utf8(parts.back()));
        if (ht == hf) return 0;
        case_only = true;
    } else if (!is_host_dir(parent_of(ht))) {
        return err::PathNotFound;
    }
    if (S_ISREG(sf.st_mode) && in_use(hf)) return err::SharingViolation;
    if (case_only) return ::rename(hf.c_str(), ht.c_str()) == 0 ? 0 : map_errno(errno);
    return take_name(from, to);
}

namespace {

// A file moved to another file system: copied to a name that must still be
// free (the copy fails when a file has it), then the original erased.
int copy_across(const std::string& hf, const std::string& ht) {
    std::error_code ec;
    std::filesystem::copy_file(hf, ht, std::filesystem::copy_options::none, ec);
    if (ec) return ec == std::errc::file_exists ? err::AlreadyExists : map_errno(ec.value());
    if (::unlink(hf.c_str()) != 0) {
        int e = map_errno(errno);
        ::unlink(ht.c_str());
        return e;
    }
    return 0;
}

int take_free_name(const std::string& from, const std::string& to) {
    const std::string hf = os_host_path(from), ht = os_host_path(to);
    if (hf.empty() || ht.empty()) return err::PathNotFound;
    struct stat sf;
    if (::lstat(hf.c_str(), &sf) != 0) return missing_code(hf, errno);
    const bool file = S_ISREG(sf.st_mode);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, hf.c_str(), AT_FDCWD, ht.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) return err::AlreadyExists;
    if (errno == EXDEV && file) return copy_across(hf, ht);
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return map_errno(errno);
#endif
    // A file system without a rename that refuses a taken name: the file
    // gets its second name, which link() gives only while no file has it,
    // and then loses the first.
    if (file) {
        if (::link(hf.c_str(), ht.c_str()) == 0) {
            ::unlink(hf.c_str());
            return 0;
        }
        if (errno == EEXIST) return err::AlreadyExists;
        if (errno == EXDEV) return copy_across(hf, ht);
    }
    // One without hard links either (a folder, a FAT volume): the look and
    // the move, as close together as the host allows.
    struct stat st;
    if (::lstat(ht.c_str(), &st) == 0) return err::AlreadyExists;
    if (::rename(hf.c_str(), ht.c_str()) == 0) return 0;
    if (errno == EXDEV && file) return copy_across(hf, ht);
    return map_errno(errno);
}

}  // namespace

int os_mkdir(const std::string& full) {
    std::string host = os_host_path(full);
    if (host.empty()) return err::PathNotFound;
    if (::mkdir(host.c_str(), 0777) == 0) return 0;
    if (errno == ENOENT || errno == ENOTDIR) return err::PathNotFound;
    return map_errno(errno);
}

int os_rmdir(const std::string& full) {
    std::string host = os_host_path(full);
    if (host.empty()) return err::PathNotFound;
    if (components(full).empty()) return err::AccessDenied;
    if (::rmdir(host.c_str()) == 0) return 0;
    switch (errno) {
        case ENOENT: return missing_code(host, errno);
        case ENOTDIR: {
            struct stat st;
            return ::stat(host.c_str(), &st) == 0 ? 267 : err::PathNotFound;  // ERROR_DIRECTORY
        }
        case ENOTEMPTY:
        case EEXIST: return 145;  // ERROR_DIR_NOT_EMPTY
        default: return map_errno(errno);
    }
}

}  // namespace rt::fs::detail

// ---- positioned reads and writes -------------------------------------------

namespace rt::fs {

namespace {
// A failed positioned write: a full disk or a file grown past the host's
// limit is "disk full", a handle that may not write "access denied".
int write_code(int e) {
    switch (e) {
        case ENOSPC:
        case EFBIG: return 112;  // ERROR_DISK_FULL
        case EACCES:
        case EPERM:
        case EBADF: return err::AccessDenied;
        default: return err::WriteFault;
    }
}
}  // namespace

long read_at(std::intptr_t native, std::uint64_t offset, char* buf, long n, int& err) {
    long done = 0;
    while (done < n) {
        ssize_t r = ::pread(static_cast<int>(native), buf + done, static_cast<size_t>(n - done),
                            static_cast<off_t>(offset + static_cast<std::uint64_t>(done)));
        if (r == 0) break;
        if (r < 0) {
            if (errno == EINTR) continue;
            err = errno == EBADF ? err::AccessDenied : err::ReadFault;
            return -1;
        }
        done += static_cast<long>(r);
    }
    return done;
}

long write_at(std::intptr_t native, std::uint64_t offset, const char* buf, long n, int& err) {
    long done = 0;
    while (done < n) {
        ssize_t w = ::pwrite(static_cast<int>(native), buf + done, static_cast<size_t>(n - done),
                             static_cast<off_t>(offset + static_cast<std::uint64_t>(done)));
        if (w < 0) {
            if (errno == EINTR) continue;
            err = write_code(errno);
            return -1;
        }
        if (w == 0) {
            err = 112;  // ERROR_DISK_FULL
            return -1;
        }
        done += static_cast<long>(w);
    }
    return done;
}

std::int64_t size_of(std::intptr_t native) {
    struct stat st;
    if (::fstat(static_cast<int>(native), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

constinit Seam<int(const std::string&, const std::string&)> take_name{&detail::take_free_name};

bool flush(std::intptr_t native, int& err) {
    for (;;) {
        if (::fdatasync(static_cast<int>(native)) == 0) return true;
        if (errno == EINTR) continue;
        err = write_code(errno);
        return false;
    }
}

}  // namespace rt::fs
