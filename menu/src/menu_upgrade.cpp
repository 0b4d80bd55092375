#include "menu_upgrade.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cmd_quote.h"
#include "image_stamp.h"
#include "menu_body.h"
#include "menu_main.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/memvar.h"
#include "rt/platform.h"
#include "rt/process.h"
#include "rt/reset.h"
#include "rt/text.h"
#include "rt/tracelog.h"

using namespace rt::literals;

namespace merva {

namespace {

constexpr const char* kCrLf = "\r\n";

// Why a swap did not take place, as the box and the trace log say it.
constexpr rt::Lit kSwapLocked = "файл программы занят другой программой"_866;
constexpr rt::Lit kSwapReadOnly = "файл или каталог программы защищён от записи"_866;

// A file name inside double quotes in a batch file: cmd.exe takes every
// character there literally except "%", which is doubled. A Windows file
// name holds no double quote.
std::string in_quotes(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '%') out += '%';
    }
    return out + "\"";
}

std::string q(std::string_view word) { return cmd_quote(word, CmdContext::batch_file); }

bool write_whole(std::string_view path, std::string_view bytes) { return rt::fs::memowrit(path, bytes, false); }

std::optional<std::string> read_all(std::string_view path, int share) {
    int h = rt::fs::fopen(path, share);
    if (h < 0) return std::nullopt;
    std::string all, chunk;
    long n;
    while ((n = rt::fs::fread(h, chunk, 1 << 16)) > 0) all += chunk;
    const bool ok = n == 0 && rt::fs::ferror() == 0;
    rt::fs::fclose(h);
    if (!ok) return std::nullopt;
    return all;
}

// The lock file stays open, exclusively, until the process ends: the batch
// file cannot delete it before then.
int g_lock_handle = -1;

RT_ON_RESET(Program) {
    if (g_lock_handle >= 0) rt::fs::fclose(g_lock_handle);
    g_lock_handle = -1;
}

// The lock names the copy being put in place (its identity), so that a
// later start that finds it left knows which copy the swap was for.
bool hold_lock(const std::string& path, const std::string& identity) {
    if (g_lock_handle >= 0) return true;
    if (!write_whole(path, identity)) return false;
    g_lock_handle = rt::fs::fopen(path, 1 | 16);
    return g_lock_handle >= 0;
}

// POSIX: a running program's file may be replaced by a rename, so the swap
// is done here and the new program runs from the next start. The saved copy
// changes only once the new copy is in place; a rollback leaves it as it is.
// "" when the new copy is in place, else why it is not.
std::string swap_in_place(const UpgradeFiles& f, const std::string& bytes, bool rollback) {
    namespace sfs = std::filesystem;
    const std::optional<std::string> old = read_shared(f.exe);
    if (!old || (!rollback && !write_whole(f.old, *old))) {
        rt::fs::ferase(f.staged);
        return kSwapReadOnly;
    }
    const sfs::path exe = rt::fs::host_path(f.exe), staged = rt::fs::host_path(f.staged);
    std::error_code ec;
    sfs::permissions(staged, sfs::status(exe, ec).permissions(), ec);
    sfs::rename(staged, exe, ec);
    if (ec) {
        rt::fs::ferase(f.staged);  // the new copy stays for the next start
        if (!rollback) rt::fs::ferase(f.old);
        return ec == std::errc::text_file_busy || ec == std::errc::device_or_resource_busy ? kSwapLocked
                                                                                           : kSwapReadOnly;
    }
    if (rollback) return {};
    sfs::rename(rt::fs::host_path(f.old), rt::fs::host_path(f.saved), ec);
    if (read_shared(f.exe) == bytes) rt::fs::ferase(f.new_copy);
    return {};
}

// The identity of a copy: its size and a 64-bit FNV-1a hash of its bytes.
std::string identity_of(std::string_view bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char text[40];
    std::snprintf(text, sizeof text, "%zu %016llx", bytes.size(), static_cast<unsigned long long>(h));
    return text;
}

}  // namespace

std::string copy_identity(std::string_view bytes) { return identity_of(bytes); }
std::optional<std::string> read_exclusive(std::string_view path) { return read_all(path, 0 | 16); }
std::optional<std::string> read_shared(std::string_view path) { return read_all(path, 0 | 64); }

namespace {

// A little- or big-endian integer of n bytes at `at`; false when it lies
// past the end of the bytes.
bool read_uint(std::string_view b, std::uint64_t at, int n, bool big, std::uint64_t& out) {
    if (at > b.size() || b.size() - at < static_cast<std::uint64_t>(n)) return false;
    out = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint64_t byte = static_cast<unsigned char>(b[at + static_cast<std::size_t>(big ? i : n - 1 - i)]);
        out = out << 8 | byte;
    }
    return true;
}

// Whether [offset, offset + length) lies inside the bytes.
bool inside(std::string_view b, std::uint64_t offset, std::uint64_t length) {
    return offset <= b.size() && length <= b.size() - offset;
}

// A PE image: the MZ stub leads to the PE signature; the file header, the
// optional header and the section table are inside the file, and so is
// every section's raw data (and the symbol table where there is one), so
// the file is at least as long as its last section ends.
bool whole_pe(std::string_view b) {
    std::uint64_t pe = 0, sections = 0, optional = 0, flags = 0, magic = 0, headers = 0;
    if (b.size() < 0x40 || b.substr(0, 2) != "MZ" || !read_uint(b, 0x3C, 4, false, pe)) return false;
    if (!inside(b, pe, 24) || b.substr(pe, 4) != std::string_view("PE\0\0", 4)) return false;
    read_uint(b, pe + 6, 2, false, sections);
    read_uint(b, pe + 20, 2, false, optional);
    read_uint(b, pe + 22, 2, false, flags);
    if (sections == 0 || (flags & 0x0002) == 0 || optional < 64 || !inside(b, pe + 24, optional)) return false;
    read_uint(b, pe + 24, 2, false, magic);
    read_uint(b, pe + 24 + 60, 4, false, headers);
    if ((magic != 0x10B && magic != 0x20B) || headers > b.size()) return false;
    const std::uint64_t table = pe + 24 + optional;
    if (!inside(b, table, sections * 40)) return false;
    for (std::uint64_t i = 0; i < sections; ++i) {
        std::uint64_t size = 0, at = 0;
        read_uint(b, table + i * 40 + 16, 4, false, size);
        read_uint(b, table + i * 40 + 20, 4, false, at);
        if (size != 0 && !inside(b, at, size)) return false;
    }
    std::uint64_t symbols = 0, count = 0;
    read_uint(b, pe + 12, 4, false, symbols);
    read_uint(b, pe + 16, 4, false, count);
    return symbols == 0 || inside(b, symbols, count * 18);
}

// An ELF executable (or position-independent executable): its program
// headers and section headers are inside the file, and so is every segment
// and every section that keeps bytes in the file.
bool whole_elf(std::string_view b) {
    if (b.size() < 52 || b.substr(0, 4) !=
                             "\x7F"
                             "ELF")
        return false;
    const bool wide = b[4] == 2, big = b[5] == 2;
    if ((b[4] != 1 && !wide) || (b[5] != 1 && !big)) return false;
    const int word = wide ? 8 : 4;
    std::uint64_t type = 0, phoff = 0, shoff = 0, phsize = 0, phnum = 0, shsize = 0, shnum = 0;
    const std::uint64_t after_entry = 24 + static_cast<std::uint64_t>(word);  // e_phoff
    if (!read_uint(b, 16, 2, big, type) || !read_uint(b, after_entry, word, big, phoff) ||
        !read_uint(b, after_entry + word, word, big, shoff))
        return false;
    const std::uint64_t sizes = after_entry + 2 * static_cast<std::uint64_t>(word) + 6;  // e_phentsize
    if (!read_uint(b, sizes, 2, big, phsize) || !read_uint(b, sizes + 2, 2, big, phnum) ||
        !read_uint(b, sizes + 4, 2, big, shsize) || !read_uint(b, sizes + 6, 2, big, shnum))
        return false;
    if ((type != 2 && type != 3) || phnum == 0 || phsize < static_cast<std::uint64_t>(wide ? 56 : 32) ||
        !inside(b, phoff, phnum * phsize))
        return false;
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::uint64_t e = phoff + i * phsize;
        std::uint64_t offset = 0, size = 0;
        read_uint(b, e + (wide ? 8 : 4), word, big, offset);
        read_uint(b, e + (wide ? 32 : 16), word, big, size);
        if (!inside(b, offset, size)) return false;
    }
    if (shoff == 0 || shnum == 0) return true;
    if (shsize < static_cast<std::uint64_t>(wide ? 64 : 40) || !inside(b, shoff, shnum * shsize)) return false;
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const std::uint64_t e = shoff + i * shsize;
        std::uint64_t kind = 0, offset = 0, size = 0;
        read_uint(b, e + 4, 4, big, kind);
        read_uint(b, e + (wide ? 24 : 16), word, big, offset);
        read_uint(b, e + (wide ? 32 : 20), word, big, size);
        if (kind != 8 && !inside(b, offset, size)) return false;  // 8: no bytes in the file
    }
    return true;
}

}  // namespace

bool is_executable_image(std::string_view b, bool windows) { return windows ? whole_pe(b) : whole_elf(b); }

std::string upgrade_folder(std::string_view exe_folder) {
    std::string folder(exe_folder);
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    const std::string up = rt::upper(folder);
    const std::size_t at = up.rfind("\\MENU\\");
    if (at != std::string::npos) return folder.substr(0, at + 6) + "UPGRADE\\";
    return folder + "UPGRADE\\";
}

UpgradeFiles upgrade_files(std::string_view exe, std::string_view temppath) {
    UpgradeFiles f;
    f.exe = std::string(exe);
    const std::size_t slash = f.exe.rfind('\\');
    f.folder = slash == std::string::npos ? std::string() : f.exe.substr(0, slash + 1);
    std::string file = f.exe.substr(f.folder.size());
    const std::size_t dot = file.rfind('.');
    f.name = dot == std::string::npos ? file : file.substr(0, dot);
    f.ext = dot == std::string::npos ? std::string() : file.substr(dot);
    f.saved = f.folder + f.name + ".save";
    f.staged = f.folder + f.name + ".new";
    f.upgrade = upgrade_folder(f.folder);
    f.new_copy = f.upgrade + f.name + f.ext;
    f.batch = f.folder + "$uprgmnu.bat";
    f.lock = f.folder + "$uprgmnu.lck";
    f.said = f.folder + f.name + ".skip";
    f.said_temp = std::string(temppath) + f.name + ".skip";
    f.old = f.folder + f.name + ".old";
    f.trial = f.folder + f.name + ".try";
    f.restart = f.folder + "$uprgmnu.arg";
    // The UPGRADE folder is the executable's own subfolder or lies beside a
    // folder above it: one ".." for each folder between.
    const std::string base = f.upgrade.substr(0, f.upgrade.size() - 8);  // without "UPGRADE\"
    if (f.folder.size() >= base.size() && rt::upper(f.folder.substr(0, base.size())) == rt::upper(base)) {
        for (char c : f.folder.substr(base.size()))
            if (c == '\\') f.from_folder += "..\\";
    }
    f.from_folder += "UPGRADE\\" + f.name + f.ext;
    return f;
}

std::string upgrade_batch(const UpgradeFiles& f, int maxcol, bool rollback) {
    const int k = (maxcol - 10) / 2 + 1;
    const std::string blanks(k > 0 ? static_cast<std::size_t>(k) : 0, ' ');
    auto here = [&](const std::string& path) { return q(path.substr(f.folder.size())); };
    const std::string exe = here(f.exe), staged = here(f.staged), saved = here(f.saved), lock = here(f.lock),
                      old = here(f.old), from = q(f.from_folder);
    std::vector<std::string> lines = {
        "@echo off",
        "color 1b",
        "CLS",
        "echo.",
        "echo." + blanks + "Обновление"_866 + blanks,
        "echo.",
        // Wait for the program's end: its lock file is deleted once it has
        // ended, and no process of its image name runs any more.
        ":begin",
        "ping -n 2 127.0.0.1 > nul",
        "set xxx=0",
        "del /Q " + lock + " > nul 2>&1",
        "if exist " + lock + " set xxx=1",
        "for /f \"tokens=1 delims=,\" %%a in ('tasklist /nh /fo csv 2^>nul') do if /i \"%%~a\"==" +
            in_quotes(f.name + f.ext) + " set xxx=1",
        "if %xxx% GTR 0 goto begin",
        // The program in use is kept aside (a refused one goes back to
        // UPGRADE); the checked copy takes its place by one rename, so the
        // executable is always whole. The saved copy changes only once the
        // rename took place.
        "copy /Y " + exe + " " + (rollback ? from : old) + " > nul",
        "move /Y " + staged + " " + exe + " > nul",
        "if NOT EXIST " + exe + " move /Y " + old + " " + exe + " > nul",
        "if exist " + staged + " goto failed",
    };
    if (!rollback) {
        lines.push_back("move /Y " + old + " " + saved + " > nul");
        lines.push_back("del /Q " + from + " > nul");
    }
    const std::vector<std::string> rest = {
        "goto restart",
        ":failed",
        "del /Q " + staged + " > nul",
        "del /Q " + old + " > nul 2>&1",
        std::string("set ") + kUpgradeFailedVar + "=" + kUpgradeFailedValue,
        ":restart",
        // The program finds its arguments and its folder in a file beside
        // it, so that neither passes through cmd's code page. It runs in the
        // batch's own window, the one titled MERVA, and the window closes
        // when it ends. "start" is not used: Wine's expands "%" names in
        // what it is given. The "exit" is on the same line, which cmd reads
        // whole before it runs it: a later upgrade may write this file anew
        // meanwhile.
        std::string("set ") + kRestartVar + "=" + kRestartValue,
        exe + " & exit",
    };
    lines.insert(lines.end(), rest.begin(), rest.end());
    std::string text;
    for (const std::string& line : lines) text += line + kCrLf;
    return text;
}

std::string restart_text(const std::vector<std::string>& args, std::string_view cwd) {
    std::string text = std::string(kRestartMark) + " " + std::to_string(args.size()) + "\n" + rt::to_utf8(cwd) + "\n";
    for (const std::string& a : args) text += rt::to_utf8(a) + "\n";
    return text;
}

std::optional<Restart> read_restart(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) return std::nullopt;  // cut short
        lines.push_back(rt::from_utf8(text.substr(at, end - at)));
        at = end + 1;
    }
    // The first line counts the arguments: a file cut short at the end of a
    // line is not whole either.
    if (lines.size() < 2 || lines[0] != std::string(kRestartMark) + " " + std::to_string(lines.size() - 2))
        return std::nullopt;
    Restart r;
    r.folder = lines[1];
    r.args.assign(lines.begin() + 2, lines.end());
    return r;
}

bool take_restart() {
    if (rt::platform::getenv(kRestartVar) != kRestartValue) return false;
    rt::platform::setenv(kRestartVar, "");
    const UpgradeFiles f = upgrade_files(rt::platform::argv(0), "");
    const std::optional<std::string> text = read_shared(f.restart);
    if (rt::fs::file(f.restart)) rt::fs::ferase(f.restart);
    const std::optional<Restart> r = text ? read_restart(*text) : std::nullopt;
    if (!r) return false;
    std::vector<std::string> args = {rt::platform::argv(0)};
    args.insert(args.end(), r->args.begin(), r->args.end());
    rt::platform::set_args(std::move(args), rt::platform::exe_path());
    if (!r->folder.empty()) rt::fs::chdir_working(r->folder);
    return true;
}

NewCopyCheck check_new_copy(const UpgradeFiles& f) {
    NewCopyCheck c;
    if (!rt::fs::file(f.new_copy)) return c;
    // Two looks at the size, a moment apart, around the read: a copy still
    // being written waits for a later start.
    const std::optional<std::int64_t> before = rt::fs::file_size(f.new_copy);
    std::optional<std::string> bytes = read_exclusive(f.new_copy);
    rt::sleep_seconds(kSettleSeconds);
    if (!bytes || !before || static_cast<std::int64_t>(bytes->size()) != *before ||
        rt::fs::file_size(f.new_copy) != before) {
        c.state = NewCopy::busy;
        return c;
    }
    if (read_shared(f.exe) == bytes) {
        c.state = NewCopy::same;
        return c;
    }
    c.identity = identity_of(*bytes);
    if (!is_executable_image(unstamped(*bytes), rt::platform::is_windows())) {
        c.state = NewCopy::not_whole;
        return c;
    }
    // A whole image written into a file of its full size shows zeros where
    // its digest belongs until the writer is done: it waits too. (A copy
    // cut short is no whole image, whatever bytes it ends with.)
    const Stamp stamp = read_stamp(*bytes);
    if (stamp == Stamp::unfinished) {
        c.state = NewCopy::busy;
        return c;
    }
    if (stamp != Stamp::good) {
        c.state = stamp == Stamp::none ? NewCopy::no_digest : NewCopy::damaged;
        return c;
    }
    c.state = NewCopy::ready;
    c.bytes = std::move(*bytes);
    return c;
}

namespace {

// The memory of what was said of a copy: its identity, then whether it was
// refused for what it is (it is not tried again until it changes) or only
// failed to go in at that moment (the next start tries again). It is kept
// in the executable's folder, or in the temporary folder where that folder
// cannot be written.
enum class Said { nothing, failed, refused };
constexpr const char* kRefusedMark = "refused";
Said said_before(const UpgradeFiles& f, const NewCopyCheck& c) {
    for (const std::string* path : {&f.said, &f.said_temp}) {
        const std::optional<std::string> said = read_shared(*path);
        if (!said) continue;
        const std::size_t eol = said->find('\r');
        if (rt::rtrim(said->substr(0, eol)) != c.identity) continue;
        const std::string kind = eol == std::string::npos ? std::string() : rt::ltrim(said->substr(eol));
        return kind.rfind(kRefusedMark, 0) == 0 ? Said::refused : Said::failed;
    }
    return Said::nothing;
}
void remember_said(const UpgradeFiles& f, const NewCopyCheck& c, bool lasting) {
    const std::string text = c.identity + kCrLf + (lasting ? kRefusedMark : "failed") + kCrLf;
    if (write_whole(f.said, text)) {
        if (rt::fs::file(f.said_temp)) rt::fs::ferase(f.said_temp);
        return;
    }
    write_whole(f.said_temp, text);
}
void forget_said(const UpgradeFiles& f) {
    for (const std::string* path : {&f.said, &f.said_temp})
        if (rt::fs::file(*path)) rt::fs::ferase(*path);
}

// A message box that stands for up to `seconds` (a key ends the wait) and
// then goes: what it covered is drawn again, so the menu that follows has
// no pieces of it around its own box.
void passing_box(const rt::Value& lines, const rt::Value& colours, double seconds) {
    const int bottom = rt::con::maxrow(), right = rt::con::maxcol();
    const std::string under = rt::con::savescreen(0, 0, bottom, right);
    RT_LINE;
    opmessage(lines, colours, rt::Value(60), rt::Value(), rt::Value(true));
    rt::inkey(seconds);  // a key ends the wait
    rt::con::restscreen(0, 0, bottom, right, under);
}

// A copy that is not taken: the box says so once for each copy and outcome
// (every start in work mode 2, the administrator's own), the trace log at
// every start. `lasting` for a refusal of the copy itself.
void report(const UpgradeFiles& f, const NewCopyCheck& c, const std::string& what, const std::string& why,
            bool lasting) {
    rt::tracelog({rt::Value(what), rt::Value(f.new_copy), rt::Value(why)});
    const Said said = said_before(f, c);
    if (said == (lasting ? Said::refused : Said::failed) && rt::var_get("WRKMODE").num() != 2) return;
    remember_said(f, c, lasting);
    passing_box(rt::Value::array({rt::Value("Merva-menu"), rt::Value(""), rt::Value(what + ":"), rt::Value(f.new_copy),
                                  rt::Value(why), rt::Value("")}),
                rt::Value::array({rt::Value(), rt::Value(), rt::Value(20), rt::Value(20), rt::Value(20)}), 10.0);
}

int self_test_by_run(const std::string& program) {
    return rt::process::run_apart(program, {"//SELFTEST"}, kStartSeconds);
}
StartProof g_start_proof = self_test_by_run;

RT_ON_RESET(Program) { g_start_proof = self_test_by_run; }

// The staged copy is run as a program: on POSIX it gets the executable's
// permissions first.
bool staged_starts(const UpgradeFiles& f) {
    if (!rt::platform::is_windows()) {
        namespace sfs = std::filesystem;
        std::error_code ec;
        sfs::permissions(rt::fs::host_path(f.staged), sfs::status(rt::fs::host_path(f.exe), ec).permissions(), ec);
    }
    // The proof may take up to kStartSeconds: the screen says what goes on,
    // and keys typed meanwhile are dropped, so that none ends the box that
    // follows before it is read.
    const int bottom = rt::con::maxrow(), right = rt::con::maxcol();
    const std::string under = rt::con::savescreen(0, 0, bottom, right);
    RT_LINE;
    opmessage(rt::Value::array({rt::Value("Merva-menu"), rt::Value(""),
                                rt::Value(std::string("Проверка новой копии программы:"_866)), rt::Value(f.new_copy),
                                rt::Value(""), rt::Value(std::string("подождите, идёт проверка"_866))}),
              rt::Value::array({rt::Value(), rt::Value(), rt::Value(20), rt::Value(20)}), rt::Value(60), rt::Value(),
              rt::Value(true));
    rt::con::force_flush();
    const bool starts = g_start_proof(f.staged) == 0;
    rt::keyboard_clear();
    rt::con::restscreen(0, 0, bottom, right, under);
    return starts;
}

// The leftovers of a swap that no batch file runs any more (it was stopped,
// or the system went down), taken away once: the lock file, which nobody
// holds, the staged copy, the program kept aside and the batch file. The
// executable is whole after every step of the batch, so the swap is finished
// where the new copy is already in place and otherwise undone; the trace log
// says which. False while the lock is held: the program that set a swap
// going is still ending, and this start leaves the upgrade to the next.
bool clear_leftovers(const UpgradeFiles& f) {
    if (!rt::fs::file(f.lock)) {
        for (const std::string* left : {&f.staged, &f.old})
            if (rt::fs::file(*left)) rt::fs::ferase(*left);
        return true;
    }
    const std::optional<std::string> named = read_shared(f.lock);
    if (!rt::fs::ferase(f.lock)) {
        rt::tracelog({rt::Value("обновление программы уже идёт"_866), rt::Value(f.lock)});
        return false;
    }
    const std::optional<std::string> exe = read_shared(f.exe);
    const bool finished = named && exe && !named->empty() && identity_of(*exe) == *named;
    if (finished && rt::fs::file(f.old)) {
        // The kept program becomes the saved copy, as the batch would have made it.
        if (rt::fs::file(f.saved)) rt::fs::ferase(f.saved);
        rt::fs::frename(f.old, f.saved);
    }
    for (const std::string* left : {&f.staged, &f.old, &f.batch, &f.restart})
        if (rt::fs::file(*left)) rt::fs::ferase(*left);
    rt::tracelog({rt::Value(finished
                                ? "прежнее обновление не было окончено: оно завершено"_866
                                : "прежнее обновление не было окончено: оно отменено, работает прежняя программа"_866),
                  rt::Value(f.exe)});
    return true;
}

// The trial of a copy swapped in: the file names the copy (its identity);
// its first start adds a line, and its menu, once shown, deletes the file.
// A start that finds the line there follows a run of the copy that ended
// before its menu showed. What a trial names that is not the program in
// place (a swap that failed) goes.
constexpr const char* kTrialStarted = "started";
enum class Trial { none, first_start, failed };
Trial read_trial(const UpgradeFiles& f, std::string& identity) {
    const std::optional<std::string> text = read_shared(f.trial);
    if (!text) return Trial::none;
    const std::optional<std::string> exe = read_shared(f.exe);
    identity = text->substr(0, text->find('\r'));
    if (!exe || identity_of(*exe) != identity) {
        rt::fs::ferase(f.trial);
        return Trial::none;
    }
    if (text->find(kTrialStarted) != std::string::npos) return Trial::failed;
    write_whole(f.trial, *text + kTrialStarted + kCrLf);
    return Trial::first_start;
}

bool g_proven = false;
RT_ON_RESET(Program) { g_proven = false; }

}  // namespace

int run_self_test(const std::string& program) { return g_start_proof(program); }

StartProof set_start_proof(StartProof proof) {
    const StartProof before = g_start_proof;
    g_start_proof = proof ? proof : self_test_by_run;
    return before;
}

void upgrade_proven() {
    if (g_proven) return;
    g_proven = true;
    const UpgradeFiles f = upgrade_files(rt::platform::argv(0), "");
    if (rt::fs::file(f.trial)) rt::fs::ferase(f.trial);
}

namespace {

// The swap itself, once a copy is staged and proven: on POSIX at once, on
// Windows by the batch file after the program's end (which breaks out of
// MAIN). `rollback` puts the saved program back.
void start_swap(const UpgradeFiles& f, const NewCopyCheck& check, bool rollback) {
    if (!rt::platform::is_windows()) {
        const std::string why = swap_in_place(f, check.bytes, rollback);
        if (!why.empty()) {
            report(f, check, "обновление программы не установлено"_866, why, false);
        } else if (!rollback) {
            // The copy is on trial from its own first start: the menu this
            // run (the program before it) shows proves nothing of it.
            write_whole(f.trial, check.identity + kCrLf);
            g_proven = true;
        }
        return;
    }
    std::vector<std::string> args;
    for (int i = 1; i <= rt::platform::argc(); ++i) args.push_back(rt::platform::argv(i));
    RT_LINE;
    if (!rt::fs::memowrit(f.batch, upgrade_batch(f, rt::con::maxcol(), rollback)) || !rt::fs::file(f.batch) ||
        !write_whole(f.restart, restart_text(args, rt::fs::cwd())) ||
        (!rollback && !write_whole(f.trial, check.identity + kCrLf)) || !hold_lock(f.lock, check.identity)) {
        rt::fs::ferase(f.staged);
        for (const std::string* left : {&f.trial, &f.restart})
            if (!rollback && rt::fs::file(*left)) rt::fs::ferase(*left);
        report(f, check, "обновление программы не установлено"_866, kSwapReadOnly, false);
        return;
    }
    // The batch file runs in the executable's folder, which it names by
    // no more than its own name: cmd is started there and given that name.
    // (Wine's "start" looks for a file given by a relative name in a
    // folder name whose "%" parts it expands; cmd it finds in the system's.)
    RT_LINE;
    rt::fs::chdir_working(f.folder);
    rt::process::run("start \"MERVA\" cmd /c " + q(f.batch.substr(f.folder.size())));
    rt::do_break();
}

// A copy swapped in whose run ended before its menu showed: the saved
// program goes back in place, and the copy back to UPGRADE, refused for good.
void roll_back(const UpgradeFiles& f, const std::string& identity) {
    NewCopyCheck failed;
    failed.identity = identity;
    const std::string why = "после обновления программа не дошла до меню; возвращена прежняя"_866;
    const std::optional<std::string> saved = read_shared(f.saved);
    const std::optional<std::string> exe = read_shared(f.exe);
    rt::fs::ferase(f.trial);
    if (!saved || !exe || !is_executable_image(unstamped(*saved), rt::platform::is_windows())) {
        report(f, failed, "обновление программы не принято"_866, why, true);
        return;
    }
    if (!rt::fs::file(f.new_copy)) write_whole(f.new_copy, *exe);
    report(f, failed, "обновление программы не принято"_866, why, true);
    if (!write_whole(f.staged, *saved) || read_shared(f.staged) != *saved) {
        rt::fs::ferase(f.staged);
        return;
    }
    NewCopyCheck back;
    back.identity = identity_of(*saved);
    back.bytes = *saved;
    start_swap(f, back, true);
}

}  // namespace

rt::Value upgrade_menu() {
    RT_PROC("UPGRADE_MENU");
    const rt::Value temppath = rt::var_get("TEMPPATH");
    const UpgradeFiles f = upgrade_files(rt::platform::argv(0), temppath.text());
    // The batch file's mark is for this start alone: the programs that the
    // menu starts, another run of it among them, do not inherit it.
    const bool after_failed_swap = rt::platform::getenv(kUpgradeFailedVar) == kUpgradeFailedValue;
    rt::platform::setenv(kUpgradeFailedVar, "");
    const std::string not_installed = "обновление программы не установлено"_866;
    const std::string refused = "обновление программы не принято"_866;
    std::string tried;
    if (read_trial(f, tried) == Trial::failed) {
        roll_back(f, tried);
        return {};
    }
    if (!clear_leftovers(f)) return {};
    if (rt::var_get("WRKMODE").num() == 2) upgrade_proven();  // no menu follows
    NewCopyCheck check = check_new_copy(f);
    switch (check.state) {
        case NewCopy::none: forget_said(f); return {};
        case NewCopy::busy:
            rt::tracelog({rt::Value("копия обновления ещё записывается"_866), rt::Value(f.new_copy)});
            return {};
        case NewCopy::same:
            // Not new: it goes, so that no later start looks at it again.
            rt::fs::ferase(f.new_copy);
            rt::tracelog({rt::Value("копия обновления совпадает с программой и удалена"_866), rt::Value(f.new_copy)});
            return {};
        case NewCopy::not_whole:
            report(f, check, refused, "файл неполный или не является программой"_866, true);
            return {};
        case NewCopy::no_digest: report(f, check, refused, "у копии нет дайджеста сборки"_866, true); return {};
        case NewCopy::damaged:
            report(f, check, refused, "копия повреждена: дайджест сборки не совпадает"_866, true);
            return {};
        case NewCopy::ready: break;
    }
    if (after_failed_swap) {
        // The batch file could not put this copy in place: the executable is
        // read-only, or another program holds it. The next start tries again.
        const std::optional<rt::fs::Stats> st = rt::fs::stats(f.exe);
        const bool read_only = st && st->attributes.find('R') != std::string::npos;
        report(f, check, not_installed, read_only ? kSwapReadOnly : kSwapLocked, false);
        return {};
    }
    if (said_before(f, check) == Said::refused && rt::var_get("WRKMODE").num() != 2) {
        rt::tracelog({rt::Value("обновление уже отклонено"_866), rt::Value(f.new_copy)});
        return {};
    }
    if (rt::fs::file(f.batch)) rt::fs::ferase(f.batch);

    // The copy that will take the executable's place is written beside it
    // and read back: only a whole copy is ever put in place. It then shows
    // that it starts, before anything is announced.
    if (!write_whole(f.staged, check.bytes) || read_shared(f.staged) != check.bytes) {
        rt::fs::ferase(f.staged);
        report(f, check, not_installed, kSwapReadOnly, false);
        return {};
    }
    RT_LINE;
    if (!staged_starts(f)) {
        // A copy that was ended may hold its file a moment longer, while the
        // system takes it down.
        for (int i = 0; i < 50 && rt::fs::file(f.staged) && !rt::fs::ferase(f.staged); ++i) rt::sleep_seconds(0.1);
        report(f, check, refused, "копия не запускается или не заканчивает проверку"_866, true);
        return {};
    }

    RT_LINE;
    opmessage(rt::Value::array({rt::Value("Merva-menu"), rt::Value(""),
                                rt::Value(std::string("Найдено обновление программы:"_866)), rt::Value(f.new_copy),
                                rt::Value(""), rt::Value(std::string("программа запустит обновление"_866))}),
              rt::Value::array({rt::Value(), rt::Value(), rt::Value(20), rt::Value(20)}), rt::Value(60), rt::Value(),
              rt::Value(true));
    rt::inkey(5.0);  // a key ends the wait
    start_swap(f, check, false);
    return {};
}

}  // namespace merva

RT_FUNC(UPGRADE_MENU) { return merva::step::upgrade(); }
