// The portable part of rt::fs: the current drive and the per-drive current
// folders, full names, wildcards, the handle table and whole files. The
// operating system's part sits in fs_posix.cpp / fs_win.cpp (fs_internal.h).
#include <algorithm>

#include "fs_internal.h"
#include "rt/reset.h"
#include "rt/text.h"

namespace rt::fs {

namespace {

int g_ferror = 0;

bool is_sep(char c) { return c == '\\' || c == '/'; }

char drive_letter(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') return static_cast<char>(u - 'a' + 'A');
    if (u >= 'A' && u <= 'Z') return static_cast<char>(u);
    return 0;
}

// A name component as Windows keeps it: trailing blanks and dots dropped
// ("a.txt  " is "a.txt"), "." and ".." left for the caller.
std::string_view trim_component(std::string_view c) {
    if (c == "." || c == "..") return c;
    while (!c.empty() && (c.back() == ' ' || c.back() == '.')) c.remove_suffix(1);
    return c;
}

// Appends the components of `rest` (separated by "\" or "/") to `parts`,
// resolving "." and "..". An empty result is the root.
void push_components(std::vector<std::string>& parts, std::string_view rest) {
    std::size_t i = 0;
    while (i < rest.size()) {
        std::size_t j = i;
        while (j < rest.size() && !is_sep(rest[j])) ++j;
        std::string_view c = trim_component(rest.substr(i, j - i));
        if (c == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!c.empty() && c != ".") {
            parts.emplace_back(c);
        }
        i = j + 1;
    }
}

std::string join_full(std::string_view root, const std::vector<std::string>& parts) {
    std::string out(root);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 || out.back() != '\\') out += '\\';
        out += parts[i];
    }
    return out;
}

// Splits a pattern into its folder part and its last component (the mask).
void split_last(std::string_view path, std::string_view& folder, std::string_view& last) {
    std::size_t p = path.find_last_of("\\/");
    if (p != std::string_view::npos) {
        folder = path.substr(0, p + 1);
        last = path.substr(p + 1);
    } else if (path.size() >= 2 && path[1] == ':' && drive_letter(path[0])) {
        folder = path.substr(0, 2);
        last = path.substr(2);
    } else {
        folder = {};
        last = path;
    }
}

// The full name of a folder part: "" is the current folder, "D:" that drive's.
std::string full_folder(std::string_view folder) {
    if (folder.empty()) return cwd();
    return truename(folder);
}

int set(int code) {
    g_ferror = code;
    return code;
}

// A name Windows refuses (123): control characters or any of < > : " | ? *
// in a component. Checked before making or opening, so POSIX refuses the same.
bool bad_name(const std::string& full) {
    constexpr std::string_view refused = "<>:\"|?*";
    for (const std::string& c : detail::components(full))
        for (char ch : c)
            if (static_cast<unsigned char>(ch) < 0x20 || refused.find(ch) != std::string_view::npos) return true;
    return false;
}

// ---- the handle table ------------------------------------------------------

struct Slot {
    bool used = false;
    bool std_stream = false;  // 0, 1, 2: the process's standard streams, never closed
    int access = 2;
    std::intptr_t native = -1;
};

std::vector<Slot>& slots() {
    static std::vector<Slot> table = [] {
        std::vector<Slot> t(3);
        for (int i = 0; i < 3; ++i) {
            t[i].used = true;
            t[i].std_stream = true;
            t[i].access = i == 0 ? 0 : 1;
            t[i].native = detail::os_std_handle(i);
        }
        return t;
    }();
    return table;
}

Slot* slot(int h) {
    auto& t = slots();
    if (h < 0 || static_cast<std::size_t>(h) >= t.size() || !t[h].used) return nullptr;
    return &t[h];
}

int add_slot(std::intptr_t native, int access) {
    auto& t = slots();
    std::size_t i = 3;
    while (i < t.size() && t[i].used) ++i;
    if (i == t.size()) t.emplace_back();
    t[i] = Slot{true, false, access, native};
    return static_cast<int>(i);
}

}  // namespace

// ---- shared helpers --------------------------------------------------------

namespace detail {

namespace {
State g_state;

void load(State& st) {
    for (auto& f : st.folder) f.assign(1, '\\');  // "=" with a literal trips GCC 12 -Wrestrict at -O3
    st.cur = 'C';
    os_load(st);
    st.loaded = true;
    os_sync_cwd(st);
}
}  // namespace

State& state() {
    if (!g_state.loaded) load(g_state);
    return g_state;
}

void reload() { load(g_state); }

std::vector<std::string> components(std::string_view full) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    if (full.size() >= 2 && full[1] == ':') start = 2;
    push_components(parts, full.substr(start));
    return parts;
}

bool has_wild(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

namespace {
// '*' any run, '?' one character; both texts already upper case.
bool glob(std::string_view m, std::string_view n) {
    std::size_t mi = 0, ni = 0, star = std::string_view::npos, mark = 0;
    while (ni < n.size()) {
        if (mi < m.size() && (m[mi] == '?' || m[mi] == n[ni])) {
            ++mi;
            ++ni;
        } else if (mi < m.size() && m[mi] == '*') {
            star = mi++;
            mark = ni;
        } else if (star != std::string_view::npos) {
            mi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (mi < m.size() && m[mi] == '*') ++mi;
    return mi == m.size();
}
}  // namespace

bool wild_match(std::string_view mask, std::string_view name) {
    std::string m = rt::upper(mask), n = rt::upper(name);
    if (m.empty()) return false;
    if (m.back() == '.') {  // "*." : names without an extension
        if (n.find('.') != std::string::npos && n != "." && n != "..") return false;
        m.pop_back();
        if (m.empty()) return false;
    }
    if (glob(m, n)) return true;
    // "NAME.*" also matches "NAME" ("*.*" is then everything).
    if (m.size() >= 2 && m.compare(m.size() - 2, 2, ".*") == 0) return glob(m.substr(0, m.size() - 2), n);
    return false;
}

}  // namespace detail

int ferror() { return g_ferror; }
void set_ferror(int code) { g_ferror = code; }

// ---- drives and the current folder -----------------------------------------

void init() { detail::reload(); }

char curdrive() { return detail::state().cur; }

std::string dirname(char drive) {
    auto& st = detail::state();
    char d = drive ? drive_letter(drive) : st.cur;
    if (!d || !detail::os_drive_exists(d)) return "";
    return st.folder[d - 'A'];
}

std::string cwd() {
    auto& st = detail::state();
    std::string out(1, st.cur);
    out += ':';
    out += st.folder[st.cur - 'A'];
    return out;
}

int dirchange(std::string_view path) {
    auto& st = detail::state();
    std::string full = truename(path);
    char d = full.size() >= 3 && full[1] == ':' ? full[0] : 0;
    if (!d || !detail::os_drive_exists(d)) return set(err::PathNotFound);
    detail::Info info;
    if (int e = detail::os_stat(full, info)) return set(e);
    if (!info.dir) return set(267);  // ERROR_DIRECTORY: the name is not a folder
    st.folder[d - 'A'] = full.substr(2);
    detail::os_sync_cwd(st);  // the process follows (and, on Windows, "=D:" too)
    return set(0);
}

bool diskchange(char drive) {
    auto& st = detail::state();
    char d = drive_letter(drive);
    if (!d || !detail::os_drive_exists(d) || !detail::os_diskready(d)) return false;
    // A drive whose remembered folder has gone starts again at its root.
    detail::Info info;
    std::string full = std::string(1, d) + ":" + st.folder[d - 'A'];
    if (detail::os_stat(full, info) != 0 || !info.dir) st.folder[d - 'A'].assign(1, '\\');
    st.cur = d;
    detail::os_sync_cwd(st);
    return true;
}

bool diskready(char drive) {
    char d = drive_letter(drive);
    return d && detail::os_drive_exists(d) && detail::os_diskready(d);
}

namespace {
bool drive_there(char drive) {
    char d = drive_letter(drive);
    return d && detail::os_drive_exists(d);
}
}  // namespace

constinit Seam<bool(char)> drive_exists{&drive_there};

// ---- names -----------------------------------------------------------------

std::string truename(std::string_view path) {
    auto& st = detail::state();
    std::vector<std::string> parts;
    // "\\server\share\..." keeps its server and share as the root.
    if (path.size() >= 2 && is_sep(path[0]) && is_sep(path[1])) {
        std::string root = "\\\\";
        std::size_t i = 2;
        for (int k = 0; k < 2 && i < path.size(); ++k) {
            std::size_t j = i;
            while (j < path.size() && !is_sep(path[j])) ++j;
            if (k == 1) root += '\\';
            root.append(path.substr(i, j - i));
            i = j + 1;
        }
        if (i < path.size()) push_components(parts, path.substr(i));
        return parts.empty() ? root : join_full(root + "\\", parts);
    }
    char d = st.cur;
    std::string_view rest = path;
    if (path.size() >= 2 && path[1] == ':' && drive_letter(path[0])) {
        d = drive_letter(path[0]);
        rest = path.substr(2);
    }
    if (rest.empty() || !is_sep(rest[0])) push_components(parts, st.folder[d - 'A']);
    push_components(parts, rest);
    return join_full(std::string(1, d) + ":\\", parts);
}

std::string host_path(std::string_view path) { return detail::os_host_path(truename(path)); }

std::string from_host(std::string_view host) {
    detail::state();
    return detail::os_from_host(host);
}

bool isdir(std::string_view path) {
    detail::Info info;
    return detail::os_stat(truename(path), info) == 0 && info.dir;
}

// FILE(): true when an existing *file* has the name or matches the pattern.
// Folders never count, with or without wildcards (isdir() asks for those), as
// the classic function searched for files only; hidden files count.
bool file(std::string_view pattern) {
    std::string_view folder, last;
    split_last(pattern, folder, last);
    if (!detail::has_wild(last)) {
        detail::Info info;
        return detail::os_stat(truename(pattern), info) == 0 && !info.dir;
    }
    if (detail::has_wild(folder)) return false;
    std::vector<detail::Entry> all;
    if (detail::os_list(full_folder(folder), all) != 0) return false;
    return std::any_of(all.begin(), all.end(),
                       [&](const detail::Entry& x) { return !x.e.dir && detail::wild_match(last, x.e.name); });
}

bool exists(std::string_view path) {
    detail::Info info;
    return detail::os_stat(truename(path), info) == 0;
}

bool plain_file(std::string_view path) {
    detail::Info info;
    return detail::os_stat(truename(path), info) == 0 && !info.dir && !info.special;
}

std::optional<std::int64_t> file_size(std::string_view path) {
    detail::Info info;
    if (detail::os_stat(truename(path), info) != 0 || info.dir) return std::nullopt;
    return info.size;
}

// DIRECTORY(): the entries matching the last component (a folder's own name
// finds that folder), sorted by name without regard to case; "." and ".."
// first where the folder has them. A pattern ending in "\" means "*.*".
// Hidden and system entries (Windows attributes) are left out, as without
// the "H" and "S" attributes.
std::vector<DirEntry> directory(std::string_view pattern, bool with_dirs) {
    std::string_view folder, last;
    split_last(pattern, folder, last);
    std::string mask(last);
    while (!mask.empty() && mask.back() == ' ') mask.pop_back();
    if (mask.empty()) mask = "*.*";
    std::vector<DirEntry> out;
    std::vector<detail::Entry> all;
    if (detail::has_wild(folder) || detail::os_list(full_folder(folder), all) != 0) return out;
    for (auto& x : all) {
        if (x.hidden || (x.e.dir && !with_dirs)) continue;
        if (detail::wild_match(mask, x.e.name)) out.push_back(std::move(x.e));
    }
    auto rank = [](const DirEntry& e) { return e.name == "." ? 0 : e.name == ".." ? 1 : 2; };
    std::stable_sort(out.begin(), out.end(), [&](const DirEntry& a, const DirEntry& b) {
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        return rt::upper(a.name) < rt::upper(b.name);
    });
    return out;
}

std::string attributes(const DirEntry& e) {
    std::string a;
    if (e.readonly) a += 'R';
    if (e.dir) a += 'D';
    if (e.archive) a += 'A';
    return a;
}

std::string place_key(std::string_view path) {
    std::string full = truename(path), tail;
    for (;;) {
        std::string real = detail::os_real_path(full);
        if (!real.empty()) {
            std::replace(real.begin(), real.end(), '/', '\\');
            while (!real.empty() && real.back() == '\\') real.pop_back();
            return rt::upper(real + tail);
        }
        // Missing: the nearest folder above that exists, and the rest as spelled.
        std::size_t p = full.find_last_of('\\');
        if (p == std::string::npos || p + 1 >= full.size()) {
            while (!full.empty() && full.back() == '\\') full.pop_back();
            return rt::upper(full + tail);
        }
        tail = full.substr(p) + tail;
        full.erase(p == 2 && full[1] == ':' ? p + 1 : p);
    }
}

bool same_or_inside(std::string_view inner, std::string_view outer) {
    const std::string in = place_key(inner), out = place_key(outer);
    return in == out || (in.size() > out.size() && in.compare(0, out.size(), out) == 0 && in[out.size()] == '\\');
}

// ---- handles ---------------------------------------------------------------

namespace {
std::uint64_t g_changes = 0;
}  // namespace

std::uint64_t change_count() { return g_changes; }

namespace {
// The failed opens of logs, and what the host layer said of the latest.
struct Refusals {
    std::vector<std::string> list;
    std::string step;
    long host_code = 0;
};
Refusals& refusals() {
    static Refusals r;
    return r;
}

// A failed open of a log is kept in words, so that a log that lacks records
// can tell why: what was asked, the error, and where the host layer stopped.
int refused_if(int code, bool no_link, const char* what, const std::string& full) {
    Refusals& r = refusals();
    if (code != 0 && no_link) {
        std::string text = std::string(what) + " " + full + ": error " + std::to_string(code);
        if (!r.step.empty()) text += " at " + r.step + " (host error " + std::to_string(r.host_code) + ")";
        if (r.list.size() == 16) r.list.erase(r.list.begin());
        r.list.push_back(std::move(text));
    }
    r.step.clear();
    r.host_code = 0;
    return code;
}
}  // namespace

namespace detail {
void note_refusal(const char* step, long host_code) {
    refusals().step = step;
    refusals().host_code = host_code;
}
}  // namespace detail

std::vector<std::string> log_refusals() { return refusals().list; }

namespace {
// Bit 128 (not inherited by child processes) is accepted: no handle is.
int open_handle(std::string_view path, int mode, bool no_link) {
    int access = mode & 3, share = mode & 0x70;
    if (access == 3 || share > 64 || (mode & ~0xF3) != 0) {
        set(12);  // ERROR_INVALID_ACCESS
        return -1;
    }
    std::string full = truename(path);
    if (bad_name(full)) return set(err::InvalidName), -1;
    std::intptr_t native = -1;
    if (set(refused_if(detail::os_open(full, access, share, false, 0, no_link, native), no_link, "open", full)))
        return -1;
    return add_slot(native, access);
}

int create_handle(std::string_view path, int attr, bool no_link) {
    std::string full = truename(path);
    if (bad_name(full)) return set(err::InvalidName), -1;
    std::intptr_t native = -1;
    ++g_changes;
    if (set(refused_if(detail::os_open(full, 2, 0, true, attr, no_link, native), no_link, "create", full))) return -1;
    return add_slot(native, 2);
}
}  // namespace

int fopen(std::string_view path, int mode) { return open_handle(path, mode, false); }
int fcreate(std::string_view path, int attr) { return create_handle(path, attr, false); }
int fopen_nolink(std::string_view path, int mode) { return open_handle(path, mode, true); }
int fcreate_nolink(std::string_view path) { return create_handle(path, 0, true); }

long fread(int h, std::string& buf, long n) {
    Slot* s = slot(h);
    buf.clear();
    if (!s) return set(err::InvalidHandle), 0;
    if (s->access == 1) return set(err::AccessDenied), 0;
    if (n <= 0) return set(0), 0;
    buf.resize(static_cast<std::size_t>(n));
    long got = 0;
    int e = 0;
    while (got < n) {
        long r = detail::os_read(s->native, buf.data() + got, n - got, e);
        if (r <= 0) break;
        got += r;
        if (s->std_stream) break;  // a terminal or a pipe: what is there now
    }
    buf.resize(static_cast<std::size_t>(got));
    set(e);
    return got;
}

// FWRITE(): writes the bytes at the current position. Writing no bytes sets
// the end of the file there (truncates or extends), as the classic function did.
long fwrite(int h, std::string_view data) {
    Slot* s = slot(h);
    if (!s) return set(err::InvalidHandle), 0;
    if (s->access == 0) return set(err::AccessDenied), 0;
    ++g_changes;
    if (data.empty()) {
        set(s->std_stream ? 0 : detail::os_truncate_here(s->native));
        return 0;
    }
    long done = 0, n = static_cast<long>(data.size());
    int e = 0;
    while (done < n) {
        long w = detail::os_write(s->native, data.data() + done, n - done, e);
        if (w <= 0) break;
        done += w;
    }
    if (!e && done < n) e = 112;  // ERROR_DISK_FULL
    set(e);
    return done;
}

// FSEEK(): the new position; -1 when the handle is bad or the position
// would fall before the start (FERROR 131), the position then unchanged.
long long fseek(int h, long long off, int whence) {
    Slot* s = slot(h);
    if (!s) return set(err::InvalidHandle), -1;
    if (whence < 0 || whence > 2) return set(87), -1;  // ERROR_INVALID_PARAMETER
    int e = 0;
    long long pos = detail::os_seek(s->native, off, whence, e);
    set(e);
    return e ? -1 : pos;
}

bool fclose(int h) {
    Slot* s = slot(h);
    if (!s) return set(err::InvalidHandle), false;
    if (s->std_stream) return set(0), true;
    int e = detail::os_close(s->native);
    *s = Slot{};
    return set(e) == 0;
}

// Every file the program opened is closed (the standard streams stay), FERROR
// is 0, and the drives and current folders are read again as at the start.
RT_ON_RESET(Files) {
    auto& t = slots();
    for (std::size_t h = 3; h < t.size(); ++h)
        if (t[h].used) detail::os_close(t[h].native);
    t.resize(3);
    g_ferror = 0;
    refusals() = Refusals{};
    init();
}

bool fcommit(int h) {
    Slot* s = slot(h);
    if (!s) return set(err::InvalidHandle), false;
    if (s->std_stream) return set(0), true;
    return set(detail::os_commit(s->native)) == 0;
}

std::intptr_t native_handle(int h) {
    Slot* s = slot(h);
    return s ? s->native : -1;
}

// ---- whole files and folder changes ----------------------------------------

std::string memoread(std::string_view path) {
    int h = fopen(path, 0);
    if (h < 0) return "";
    std::string all, chunk;
    while (fread(h, chunk, 65536) > 0) all += chunk;
    int e = ferror();
    fclose(h);
    set(e);
    if (!all.empty() && all.back() == '\x1A') all.pop_back();
    return all;
}

bool memowrit(std::string_view path, std::string_view text, bool eof_mark) {
    int h = fcreate(path, 0);
    if (h < 0) return false;
    std::string data(text);
    if (eof_mark) data += '\x1A';
    long n = data.empty() ? 0 : fwrite(h, data);
    int e = ferror();
    bool closed = fclose(h);
    if (e) set(e);
    return e == 0 && closed && n == static_cast<long>(data.size());
}

bool ferase(std::string_view path) {
    ++g_changes;
    return set(detail::os_erase(truename(path))) == 0;
}

bool frename(std::string_view from, std::string_view to) {
    std::string target = truename(to);
    if (bad_name(target)) return set(err::InvalidName), false;
    ++g_changes;
    return set(detail::os_rename(truename(from), target)) == 0;
}

int makedir(std::string_view path) {
    std::string full = truename(path);
    if (bad_name(full)) return set(err::InvalidName);
    return set(detail::os_mkdir(full));
}

// DIRREMOVE(): the current drive's current folder is in use (32), as the
// process holds it open on Windows.
int dirremove(std::string_view path) {
    std::string full = truename(path);
    if (rt::iequal(full, cwd()) && full.size() > 3) return set(err::SharingViolation);
    return set(detail::os_rmdir(full));
}

int chdir_working(std::string_view path) {
    int rc = dirchange(path);
    if (rc == 0 && path.size() >= 2 && path[1] == ':') diskchange(path[0]);
    return rc;
}

}  // namespace rt::fs
