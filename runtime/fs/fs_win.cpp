// rt::fs on Windows: the native wide-character file APIs, their error codes
// as they are. The per-drive current folders are kept in our own table (as on
// POSIX); the process's current directory follows the current drive's folder
// and the "=X:" variables carry the other drives' folders, so child processes
// (the command interpreter) start where the program is.
#include <windows.h>

#include <algorithm>

#include "fs_internal.h"
#include "rt/text.h"

namespace rt::fs::detail {

namespace {

int idx(char d) { return d - 'A'; }

std::wstring wide(std::string_view cp866) {
    std::u16string u = rt::to_utf16(cp866);
    return std::wstring(u.begin(), u.end());
}

// A host name as the program reads it: CP866, the stand-in for what the
// code page lacks (rt/fs.h).
std::string narrow(std::wstring_view w) {
    std::u16string u(w.begin(), w.end());
    return rt::from_utf16(u, kStandIn);
}

// The "\\?\" form of a long wide path (our full names are already
// resolved, as that form requires).
std::wstring long_form(std::wstring w) {
    if (w.size() < 248) return w;
    if (w.size() > 2 && w[0] == L'\\' && w[1] == L'\\') return L"\\\\?\\UNC\\" + w.substr(2);
    return L"\\\\?\\" + w;
}

// The entry of the folder `dir` (ending in "\") whose name reads as `name`
// without regard to case, the first of equals by its wide name; empty when
// none does.
std::wstring find_entry(const std::wstring& dir, const std::string& name) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW(long_form(dir + L"*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string key = rt::upper(name);
    std::wstring best;
    do {
        std::wstring n = fd.cFileName;
        if (n != L"." && n != L".." && rt::upper(narrow(n)) == key && (best.empty() || n < best)) best = n;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return best;
}

// The host's wide name of a full path. A component that holds the stand-in
// and is not there as spelled is looked up in its folder (rt/fs.h); from
// the first component that is not found on, the rest stays as spelled.
std::wstring host_wide(const std::string& full) {
    if (full.find(kStandIn) == std::string::npos) return wide(full);
    // The root: "X:\" or "\\server\share\".
    std::size_t start = 3;
    if (full.size() > 2 && full[0] == '\\' && full[1] == '\\') {
        std::size_t server = full.find('\\', 2);
        std::size_t share = server == std::string::npos ? server : full.find('\\', server + 1);
        start = share == std::string::npos ? full.size() : share + 1;
    }
    start = std::min(start, full.size());
    std::wstring out = wide(full.substr(0, start));
    bool walking = true;
    for (std::size_t i = start; i < full.size();) {
        std::size_t j = std::min(full.find('\\', i), full.size());
        std::string comp = full.substr(i, j - i);
        std::wstring w = wide(comp);
        if (walking && comp.find(kStandIn) != std::string::npos &&
            GetFileAttributesW(long_form(out + w).c_str()) == INVALID_FILE_ATTRIBUTES) {
            std::wstring found = find_entry(out, comp);
            if (found.empty()) walking = false;
            else w = found;
        }
        out += w;
        if (j < full.size()) out += L'\\';
        i = j + 1;
    }
    return out;
}

// The wide name of a full path for the file APIs.
std::wstring wpath(const std::string& full) { return long_form(host_wide(full)); }

std::string utf8_of(std::wstring_view w) {
    std::string out;
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t c = w[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (w[++i] - 0xDC00);
        rt::append_utf8(out, c);
    }
    return out;
}

int last_error() {
    DWORD e = GetLastError();
    return e ? static_cast<int>(e) : 31;  // ERROR_GEN_FAILURE when Windows says nothing
}

std::int64_t local_seconds(const FILETIME& ft) {
    FILETIME local;
    if (!FileTimeToLocalFileTime(&ft, &local)) local = ft;
    ULARGE_INTEGER u;
    u.LowPart = local.dwLowDateTime;
    u.HighPart = local.dwHighDateTime;
    return static_cast<std::int64_t>((u.QuadPart - 116444736000000000ULL) / 10000000ULL);
}

std::string folder_of(std::wstring_view full) {
    // "X:\..." -> "\..." without a trailing "\" except at the root.
    if (full.size() < 3 || full[1] != L':' || full[2] != L'\\') return "\\";
    std::string f = narrow(full.substr(2));
    while (f.size() > 1 && f.back() == '\\') f.pop_back();
    return f;
}

// The buffer holds the longest path there is (32,767 characters, so that its
// size in bytes still fits the 16 bits a counted string has). It is not asked
// for its size first: Wine, resolving "X:" of a drive other than the current
// one, copies the drive's folder into a scratch buffer of the size it was
// given and writes past one that is too small, into the process heap.
std::wstring full_path_of(const wchar_t* spec) {
    std::wstring buf(32767, L'\0');
    const DWORD n = GetFullPathNameW(spec, static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0 || n >= buf.size()) return {};
    buf.resize(n);
    return buf;
}

// No "insert a disk" box while a drive is asked: for this thread and this
// call only, the process's own error mode (rt::platform) left alone.
class QuietErrors {
public:
    QuietErrors() { ok_ = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_); }
    ~QuietErrors() {
        if (ok_) SetThreadErrorMode(old_, nullptr);
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    DWORD old_ = 0;
    BOOL ok_ = FALSE;
};

}  // namespace

// ---- drives ----------------------------------------------------------------

void os_load(State& st) {
    DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(mask & (1u << i))) continue;
        wchar_t spec[3] = {static_cast<wchar_t>(L'A' + i), L':', 0};
        st.folder[i] = folder_of(full_path_of(spec));
    }
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring here(n, L'\0');
    n = GetCurrentDirectoryW(n, here.data());
    here.resize(n);
    wchar_t d = here.size() >= 2 && here[1] == L':' ? here[0] : 0;
    if (d >= L'a' && d <= L'z') d = static_cast<wchar_t>(d - L'a' + L'A');
    if (d >= L'A' && d <= L'Z') {
        st.cur = static_cast<char>(d);
        st.folder[idx(st.cur)] = folder_of(here);
    } else {
        st.cur = 'C';  // a network folder as the start: the program starts on C
    }
}

bool os_drive_exists(char drive) { return (GetLogicalDrives() & (1u << idx(drive))) != 0; }

bool os_diskready(char drive) {
    QuietErrors quiet;
    wchar_t root[4] = {static_cast<wchar_t>(drive), L':', L'\\', 0};
    UINT type = GetDriveTypeW(root);
    if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) return false;
    // Ready when its root can be listed (an empty root too) ...
    wchar_t all[5] = {static_cast<wchar_t>(drive), L':', L'\\', L'*', 0};
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(all, &fd);
    if (h != INVALID_HANDLE_VALUE) {
        FindClose(h);
        return true;
    }
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    // ... or, when listing is not allowed, the volume answers.
    return GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0) != 0;
}

void os_sync_cwd(const State& st) {
    DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(mask & (1u << i))) continue;
        wchar_t var[4] = {L'=', static_cast<wchar_t>(L'A' + i), L':', 0};
        std::string full = std::string(1, static_cast<char>('A' + i)) + ":" + st.folder[i];
        SetEnvironmentVariableW(var, wide(full).c_str());
    }
    std::string cur = std::string(1, st.cur) + ":" + st.folder[idx(st.cur)];
    SetCurrentDirectoryW(wpath(cur).c_str());
}

std::string os_host_path(const std::string& full) { return utf8_of(host_wide(full)); }

std::string os_from_host(std::string_view host) { return truename(rt::from_utf8(host, kStandIn)); }

// ---- names -----------------------------------------------------------------

int os_stat(const std::string& full, Info& out) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    QuietErrors quiet;
    if (!GetFileAttributesExW(wpath(full).c_str(), GetFileExInfoStandard, &a)) return last_error();
    out.dir = (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out.special = (a.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0;
    out.readonly = (a.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    out.size = out.dir ? 0 : (static_cast<std::int64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
    out.mtime = local_seconds(a.ftLastWriteTime);
    return 0;
}

namespace {

constexpr std::int64_t kEpochTicks = 116444736000000000LL;  // 1601 to 1970 in 100 ns

std::int64_t ns_of(const FILETIME& ft) {
    ULARGE_INTEGER u;
    u.LowPart = ft.dwLowDateTime;
    u.HighPart = ft.dwHighDateTime;
    return (static_cast<std::int64_t>(u.QuadPart) - kEpochTicks) * 100;
}

FILETIME filetime_of(std::int64_t ns) {
    ULARGE_INTEGER u;
    u.QuadPart = static_cast<ULONGLONG>(ns / 100 + kEpochTicks);
    FILETIME ft;
    ft.dwLowDateTime = u.LowPart;
    ft.dwHighDateTime = u.HighPart;
    return ft;
}

}  // namespace

int os_stamp(const std::string& full, Stamp& out) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    QuietErrors quiet;
    if (!GetFileAttributesExW(wpath(full).c_str(), GetFileExInfoStandard, &a)) return last_error();
    const DWORD at = a.dwFileAttributes;
    out.dir = (at & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out.readonly = (at & FILE_ATTRIBUTE_READONLY) != 0;
    out.hidden = (at & FILE_ATTRIBUTE_HIDDEN) != 0;
    out.system = (at & FILE_ATTRIBUTE_SYSTEM) != 0;
    out.archive = (at & FILE_ATTRIBUTE_ARCHIVE) != 0;
    out.size = out.dir ? 0 : (static_cast<std::int64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
    out.created = ns_of(a.ftCreationTime);
    out.accessed = ns_of(a.ftLastAccessTime);
    out.modified = ns_of(a.ftLastWriteTime);
    return 0;
}

int os_set_times(const std::string& full, const Stamp& times) {
    QuietErrors quiet;
    HANDLE h = CreateFileW(wpath(full).c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    const FILETIME c = filetime_of(times.created), a = filetime_of(times.accessed), m = filetime_of(times.modified);
    const bool ok = SetFileTime(h, times.created ? &c : nullptr, &a, &m) != 0;
    const int e = ok ? 0 : last_error();
    CloseHandle(h);
    return e;
}

std::int64_t os_local_seconds(std::int64_t utc) { return local_seconds(filetime_of(utc * 1000000000)); }

std::string os_real_path(const std::string& full) {
    QuietErrors quiet;
    HANDLE h = CreateFileW(wpath(full).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "";
    std::wstring buf(1024, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), 0);
    if (n >= buf.size()) {
        buf.resize(n + 1);
        n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), 0);
    }
    CloseHandle(h);
    if (n == 0 || n >= buf.size()) return "";
    buf.resize(n);
    if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0) buf = L"\\\\" + buf.substr(8);
    else if (buf.rfind(L"\\\\?\\", 0) == 0) buf = buf.substr(4);
    return narrow(buf);
}

int os_list(const std::string& full_dir, std::vector<Entry>& out) {
    std::string pattern = full_dir;
    if (pattern.back() != '\\') pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAW fd;
    QuietErrors quiet;
    HANDLE h = FindFirstFileExW(wpath(pattern).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) {
        int e = last_error();
        return e == ERROR_FILE_NOT_FOUND ? 0 : e;
    }
    do {
        Entry x;
        x.e.name = narrow(fd.cFileName);
        x.e.dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        x.e.readonly = (fd.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
        x.e.archive = (fd.dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE) != 0;
        x.e.size = x.e.dir ? 0 : (static_cast<std::int64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        x.e.mtime = local_seconds(fd.ftLastWriteTime);
        x.hidden = (fd.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0 && x.e.name != "." &&
                   x.e.name != "..";
        out.push_back(std::move(x));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return 0;
}

// ---- handles ---------------------------------------------------------------

namespace {
// Whether the file at a name has more names than this one (hard links).
bool has_other_names(const std::wstring& w) {
    HANDLE h = CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool more = GetFileInformationByHandle(h, &info) && info.nNumberOfLinks > 1;
    CloseHandle(h);
    return more;
}
}  // namespace

int os_open(const std::string& full, int access, int share, bool create, int attr, bool no_link,
            std::intptr_t& native) {
    DWORD acc = access == 0 ? GENERIC_READ : access == 1 ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
    DWORD sh = share == 16   ? 0
               : share == 32 ? FILE_SHARE_READ
               : share == 48 ? FILE_SHARE_WRITE
                             : FILE_SHARE_READ | FILE_SHARE_WRITE;
    DWORD fa = FILE_ATTRIBUTE_NORMAL;
    if (create && (attr & 7)) {
        fa = 0;
        if (attr & 1) fa |= FILE_ATTRIBUTE_READONLY;
        if (attr & 2) fa |= FILE_ATTRIBUTE_HIDDEN;
        if (attr & 4) fa |= FILE_ATTRIBUTE_SYSTEM;
    }
    QuietErrors quiet;
    std::wstring w = wpath(full);
    // Windows refuses writing to a read-only file itself; Wine run as root
    // does not, so the attribute is asked here as well.
    if (access != 0) {
        DWORD a = GetFileAttributesW(w.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) && !(a & FILE_ATTRIBUTE_DIRECTORY))
            return note_refusal("the read-only attribute"), ERROR_ACCESS_DENIED;
    }
    DWORD disposition = create ? CREATE_ALWAYS : OPEN_EXISTING;
    if (no_link) {
        // A reparse point (a symbolic link, a junction) or a file with a
        // second name (a hard link) at the name: only the name goes, what it
        // led to is never touched.
        DWORD a = GetFileAttributesW(w.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && ((a & FILE_ATTRIBUTE_REPARSE_POINT) || has_other_names(w))) {
            const char* what = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? "a reparse point" : "a second name";
            if (!create) return note_refusal(what), ERROR_ACCESS_DENIED;
            if (!((a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(w.c_str()) : DeleteFileW(w.c_str()))) {
                int e = last_error();
                note_refusal("removing the name of a link", e);
                return e;
            }
        }
        // A link put there meanwhile is opened as itself, then refused below;
        // a create truncates only once the handle is known to be the one name.
        fa |= FILE_FLAG_OPEN_REPARSE_POINT;
        if (create) disposition = OPEN_ALWAYS;
    }
    HANDLE h = CreateFileW(w.c_str(), acc, sh, nullptr, disposition, fa, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        int e = last_error();
        note_refusal("CreateFileW", e);
        return e;
    }
    if (no_link) {
        BY_HANDLE_FILE_INFORMATION info;
        const char* what = nullptr;
        long code = 0;
        if (!GetFileInformationByHandle(h, &info)) what = "GetFileInformationByHandle", code = last_error();
        else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) what = "a reparse point opened";
        else if (info.nNumberOfLinks > 1) what = "a second name opened", code = static_cast<long>(info.nNumberOfLinks);
        else if (create && !SetEndOfFile(h)) what = "SetEndOfFile", code = last_error();
        if (what) {
            note_refusal(what, code);
            CloseHandle(h);
            return ERROR_ACCESS_DENIED;
        }
    }
    // Only a file on a disk: a device name (CON, NUL, COM1) or a pipe keeps
    // no bytes of its own, and a read from one might never end.
    if (DWORD type = GetFileType(h); type != FILE_TYPE_DISK) {
        note_refusal("GetFileType", type == FILE_TYPE_UNKNOWN ? last_error() : static_cast<long>(type));
        CloseHandle(h);
        return ERROR_ACCESS_DENIED;
    }
    native = reinterpret_cast<std::intptr_t>(h);
    return 0;
}

namespace {
HANDLE H(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }
}  // namespace

long os_read(std::intptr_t native, char* buf, long n, int& err) {
    DWORD got = 0;
    if (!ReadFile(H(native), buf, static_cast<DWORD>(n), &got, nullptr)) {
        DWORD e = GetLastError();
        if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return 0;
        err = static_cast<int>(e);
        return -1;
    }
    return static_cast<long>(got);
}

long os_write(std::intptr_t native, const char* buf, long n, int& err) {
    DWORD put = 0;
    if (!WriteFile(H(native), buf, static_cast<DWORD>(n), &put, nullptr)) {
        err = last_error();
        return -1;
    }
    return static_cast<long>(put);
}

long long os_seek(std::intptr_t native, long long off, int whence, int& err) {
    LARGE_INTEGER d, pos;
    d.QuadPart = off;
    DWORD how = whence == 0 ? FILE_BEGIN : whence == 1 ? FILE_CURRENT : FILE_END;
    if (!SetFilePointerEx(H(native), d, &pos, how)) {
        err = last_error();
        return -1;
    }
    return pos.QuadPart;
}

int os_truncate_here(std::intptr_t native) { return SetEndOfFile(H(native)) ? 0 : last_error(); }

int os_close(std::intptr_t native) { return CloseHandle(H(native)) ? 0 : last_error(); }

int os_commit(std::intptr_t native) {
    if (FlushFileBuffers(H(native))) return 0;
    int e = last_error();
    return e == ERROR_INVALID_HANDLE ? 0 : e;  // consoles and pipes have nothing to flush
}

std::intptr_t os_std_handle(int which) {
    DWORD id = which == 0 ? STD_INPUT_HANDLE : which == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    return reinterpret_cast<std::intptr_t>(GetStdHandle(id));
}

// ---- whole files and folders -----------------------------------------------

int os_erase(const std::string& full) { return DeleteFileW(wpath(full).c_str()) ? 0 : last_error(); }

int os_rename(const std::string& from, const std::string& to) {
    std::wstring wf = wpath(from), wt = wpath(to);
    if (from != to && rt::iequal(from, to)) {
        // A change of case only goes through a passing name: Wine would
        // keep the old spelling.
        std::wstring mid = wf + L".~merva-case";
        if (!MoveFileExW(wf.c_str(), mid.c_str(), 0)) return last_error();
        if (MoveFileExW(mid.c_str(), wt.c_str(), 0)) return 0;
        int e = last_error();
        MoveFileExW(mid.c_str(), wf.c_str(), 0);
        return e;
    }
    return take_name(from, to);
}

namespace {
// MoveFileExW without MOVEFILE_REPLACE_EXISTING refuses a name another file
// has, in the one call that moves the file.
int take_free_name(const std::string& from, const std::string& to) {
    if (MoveFileExW(wpath(from).c_str(), wpath(to).c_str(), MOVEFILE_COPY_ALLOWED)) return 0;
    const int e = last_error();
    return e == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : e;
}
}  // namespace

int os_mkdir(const std::string& full) { return CreateDirectoryW(wpath(full).c_str(), nullptr) ? 0 : last_error(); }

int os_rmdir(const std::string& full) { return RemoveDirectoryW(wpath(full).c_str()) ? 0 : last_error(); }

}  // namespace rt::fs::detail

// ---- positioned reads and writes -------------------------------------------

namespace rt::fs {

namespace {
OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFULL);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return ov;
}
}  // namespace

long read_at(std::intptr_t native, std::uint64_t offset, char* buf, long n, int& err) {
    long done = 0;
    while (done < n) {
        OVERLAPPED ov = at(offset + static_cast<std::uint64_t>(done));
        DWORD got = 0;
        if (!ReadFile(detail::H(native), buf + done, static_cast<DWORD>(n - done), &got, &ov)) {
            DWORD e = GetLastError();
            if (e == ERROR_HANDLE_EOF) break;
            err = static_cast<int>(e);
            return -1;
        }
        if (got == 0) break;
        done += static_cast<long>(got);
    }
    return done;
}

long write_at(std::intptr_t native, std::uint64_t offset, const char* buf, long n, int& err) {
    long done = 0;
    while (done < n) {
        OVERLAPPED ov = at(offset + static_cast<std::uint64_t>(done));
        DWORD put = 0;
        if (!WriteFile(detail::H(native), buf + done, static_cast<DWORD>(n - done), &put, &ov)) {
            err = static_cast<int>(GetLastError());
            return -1;
        }
        if (put == 0) {
            err = ERROR_DISK_FULL;
            return -1;
        }
        done += static_cast<long>(put);
    }
    return done;
}

std::int64_t size_of(std::intptr_t native) {
    LARGE_INTEGER s;
    if (!GetFileSizeEx(detail::H(native), &s)) return -1;
    return static_cast<std::int64_t>(s.QuadPart);
}

constinit Seam<int(const std::string&, const std::string&)> take_name{&detail::take_free_name};

bool flush(std::intptr_t native, int& err) {
    if (FlushFileBuffers(detail::H(native))) return true;
    err = static_cast<int>(GetLastError());
    return false;
}

}  // namespace rt::fs
