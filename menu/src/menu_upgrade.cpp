#include "menu_upgrade.h"

#include <filesystem>
#include <system_error>

#include "cmd_quote.h"
#include "menu_body.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/memvar.h"
#include "rt/platform.h"
#include "rt/text.h"

using namespace rt::literals;

namespace merva {

namespace {

constexpr const char* kCrLf = "\r\n";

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

std::uint32_t le32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// The lock file stays open, exclusively, until the process ends: the batch
// file cannot delete it before then.
int g_lock_handle = -1;

bool hold_lock(const std::string& path) {
    if (g_lock_handle >= 0) return true;
    if (!write_whole(path, "")) return false;
    g_lock_handle = rt::fs::fopen(path, 1 | 16);
    return g_lock_handle >= 0;
}

// POSIX: a running program's file may be replaced by a rename, so the swap
// is done here and the new program runs from the next start.
void swap_in_place(const UpgradeFiles& f, const std::string& bytes) {
    namespace sfs = std::filesystem;
    const std::optional<std::string> old = read_shared(f.exe);
    if (!old || !write_whole(f.saved, *old)) {
        rt::fs::ferase(f.staged);
        return;
    }
    const sfs::path exe = rt::fs::host_path(f.exe), staged = rt::fs::host_path(f.staged);
    std::error_code ec;
    sfs::permissions(staged, sfs::status(exe, ec).permissions(), ec);
    sfs::rename(staged, exe, ec);
    if (ec) {
        rt::fs::ferase(f.staged);  // the new copy stays for the next start
        return;
    }
    if (read_shared(f.exe) == bytes) rt::fs::ferase(f.new_copy);
}

}  // namespace

std::optional<std::string> read_exclusive(std::string_view path) { return read_all(path, 0 | 16); }
std::optional<std::string> read_shared(std::string_view path) { return read_all(path, 0 | 64); }

bool is_executable_image(std::string_view b, bool windows) {
    if (!windows) return b.size() >= 4 && b.substr(0, 4) == "\x7F" "ELF";
    if (b.size() < 0x40 || b.substr(0, 2) != "MZ") return false;
    const std::uint32_t pe = le32(b, 0x3C);
    return pe <= b.size() - 4 && b.substr(pe, 4) == std::string_view("PE\0\0", 4);
}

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
    f.batch = std::string(temppath) + "$uprgmnu.bat";
    f.lock = std::string(temppath) + "$uprgmnu.lck";
    return f;
}

std::string upgrade_batch(const UpgradeFiles& f, const std::vector<std::string>& args, int maxcol) {
    const int k = (maxcol - 10) / 2 + 1;
    const std::string blanks(k > 0 ? static_cast<std::size_t>(k) : 0, ' ');
    const std::string exe = q(f.exe), staged = q(f.staged), saved = q(f.saved), lock = q(f.lock);
    std::string restart = "start \"MERVA\" " + exe;
    for (const std::string& a : args) restart += " " + q(a);
    const std::vector<std::string> lines = {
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
        // The old program stays as the saved copy; the checked copy takes its
        // place by one rename, so the executable is always whole.
        "copy /Y " + exe + " " + saved + " > nul",
        "move /Y " + staged + " " + exe + " > nul",
        "if exist " + staged + " goto failed",
        "del /Q " + q(f.new_copy) + " > nul",
        "goto restart",
        ":failed",
        "del /Q " + staged + " > nul",
        std::string("set ") + kUpgradeFailedVar + "=" + kUpgradeFailedValue,
        ":restart",
        "if NOT EXIST " + exe + " copy /Y " + saved + " " + exe + " > nul",
        restart,
        "exit",
    };
    std::string text;
    for (const std::string& line : lines) text += line + kCrLf;
    return text;
}

NewCopyCheck check_new_copy(const UpgradeFiles& f) {
    NewCopyCheck c;
    if (!rt::fs::file(f.new_copy)) return c;
    std::optional<std::string> bytes = read_exclusive(f.new_copy);
    if (!bytes) {
        c.state = NewCopy::busy;
        return c;
    }
    if (read_shared(f.exe) == bytes) {
        c.state = NewCopy::same;
        return c;
    }
    if (!is_executable_image(*bytes, rt::platform::is_windows())) {
        c.state = NewCopy::not_image;
        return c;
    }
    c.state = NewCopy::ready;
    c.bytes = std::move(*bytes);
    return c;
}

rt::Value upgrade_menu() {
    RT_PROC("UPGRADE_MENU");
    if (rt::platform::getenv(kUpgradeFailedVar) == kUpgradeFailedValue) return {};
    const rt::Value temppath = rt::var_get("TEMPPATH");
    const UpgradeFiles f = upgrade_files(rt::platform::argv(0), temppath.text());
    NewCopyCheck check = check_new_copy(f);
    if (check.state != NewCopy::ready) return {};

    RT_LINE;
    opmessage(rt::Value::array({rt::Value("Merva-menu"), rt::Value(""),
                                rt::Value(std::string("Найдено обновление программы:"_866)), rt::Value(f.new_copy),
                                rt::Value(""), rt::Value(std::string("программа запустит обновление"_866))}),
              rt::Value::array({rt::Value(), rt::Value(), rt::Value(20), rt::Value(20)}), rt::Value(60), rt::Value(),
              rt::Value(true));
    rt::inkey(5.0);  // a key ends the wait

    std::vector<std::string> args;
    for (int i = 1; i <= rt::platform::argc(); ++i) args.push_back(rt::platform::argv(i));

    for (const std::string* old : {&f.saved, &f.batch, &f.staged})
        if (rt::fs::file(*old)) rt::fs::ferase(*old);

    // The copy that will take the executable's place is written beside it
    // and read back: only a whole copy is ever put in place.
    if (!write_whole(f.staged, check.bytes) || read_shared(f.staged) != check.bytes) {
        rt::fs::ferase(f.staged);
        return {};
    }
    if (!rt::platform::is_windows()) {
        swap_in_place(f, check.bytes);
        return {};
    }
    RT_LINE;
    if (!rt::fs::memowrit(f.batch, upgrade_batch(f, args, rt::con::maxcol())) || !rt::fs::file(f.batch) ||
        !hold_lock(f.lock)) {
        rt::fs::ferase(f.staged);
        return {};
    }
    RT_LINE;
    rt::call("__RUN", {rt::Value("start \"MERVA\" " + cmd_quote(f.batch, CmdContext::command_line))});
    rt::do_break();
}

}  // namespace merva

RT_FUNC(UPGRADE_MENU) { return merva::upgrade_menu(); }
