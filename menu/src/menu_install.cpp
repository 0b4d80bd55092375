// The installer (INSTALL_MENU) and the suite search on the local drives
// (SEARCHMAIN, CHECKMAIN).
//
// Beyond the plain order of its steps the installer keeps three rules: every
// path and argument it writes into a batch file is quoted for cmd.exe, the
// batch files change folders with "cd /d" and hold only ASCII where they can
// (cmd reads them in the system's OEM code page); "install.bat" names the
// installation folder, so that running it again reinstalls into the same
// suite; and it reports what happened: a step that failed is named in the
// closing box (a start file cmd cannot read, a value too long for its field
// included), the exit code is 1 when anything failed, and the shortcut is
// only made to an executable copy that is there and complete.
#include "menu_install.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "cmd_quote.h"
#include "errorsys.h"
#include "fileio.h"
#include "menu_body.h"
#include "menu_install.patch.h"
#include "menu_main.h"
#include "menu_upgrade.h"
#include "rt/console.h"
#include "rt/dates.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/platform.h"
#include "rt/process.h"
#include "rt/sysinfo.h"
#include "rt/text.h"
#include "rt/tracelog.h"
#include "service.h"

using namespace rt::literals;
using rt::Value;

namespace merva {

namespace {

const std::string kWord = "MERVA";

std::string with_slash(std::string s) {
    if (s.empty() || s.back() != '\\') s += '\\';
    return s;
}

// The running executable and its copy in MENU\EXE hold the same bytes.
bool same_bytes(const std::string& a, const std::string& b) {
    const std::optional<std::string> x = read_shared(a);
    return x && read_shared(b) == x;
}

// Another program has the file open (a running program holds its own
// executable file): it cannot be opened for writing, for a sharing reason.
bool in_use(const std::string& path) {
    const int h = rt::fs::fopen(path, 1);
    if (h >= 0) {
        rt::fs::fclose(h);
        return false;
    }
    const int e = rt::fs::ferror();
    return e == 32 || e == 33;
}

// ---- the progress box ----------------------------------------------------

struct Box {
    Value position;  // {row, column, width}
    int row = 0, col = 0, width = 0;

    // Caption (k = 2), path (k = 4) or error line (k = 5), centred.
    void line(int k, std::string_view text, int colour) const {
        rt::con::devpos(row + k, col);
        rt::con::devout_color(rt::padc(text, width), colr(colour));
    }
};

Value lines_of(std::initializer_list<std::string> lines) {
    rt::Array a;
    for (const std::string& l : lines) a.push_back(Value(l));
    return Value::array(std::move(a));
}

// The box that ends the installation: shown, up to 20 seconds for a key,
// exit code 1, then out of MAIN's break-out block.
[[noreturn]] void fatal(const Box& box, const std::string& line3, const std::string& line4) {
    opmessage(lines_of({"Установка Merva-menu"_866, "", line3, line4, "",
                        "программа установки завершит свою работу"_866}),
              Value::array({Value(), Value(), Value(20), Value(20)}), box.position, {}, true);
    rt::inkey(20);
    rt::errorlevel(1);
    rt::do_break();
}

// DIRMAKE's answer: 0, or the system's error code negated.
int dirmake(const std::string& folder) {
    const int code = rt::fs::makedir(folder);
    return code > 0 ? -code : code;
}

Value texts(const std::vector<std::string>& list) {
    rt::Array a;
    for (const std::string& s : list) a.push_back(Value(s));
    return Value::array(std::move(a));
}

std::string code_text(int code) { return std::to_string(code); }

// A folder that is there, or made now (one level); 0 or DIRMAKE's code.
int ensure_folder(const std::string& folder) { return rt::fs::isdir(folder) ? 0 : dirmake(folder); }

// A step that may fail without ending the installation: run in a try block,
// so that a run-time error inside it ends the step; false when it failed.
template <class Body>
bool try_step(Body&& body) {
    bool ok = false;
    rt::try_block([&] { ok = body(); }, [](const Value&) {});
    return ok;
}

bool os_is_windows() { return rt::upper(rt::platform::os_name()).find("WINDOWS") != std::string::npos; }

// The desktop shortcut to the installed copy; false when it could not be saved.
bool shortcut(const std::string& installed, const std::string& menu_folder) {
    rt::platform::Shortcut link;
    link.file = rt::platform::special_folder("Desktop") + "\\" + kWord + ".lnk";
    link.target = installed;
    link.arguments = "mode=1";
    link.window_style = 1;
    link.icon = "shell32.dll,174";
    link.description = "Menu for MERVA";
    link.working_dir = menu_folder;
    return rt::platform::save_shortcut(link) == 0;
}

// The console window's values for the program (HKCU\Console\MERVA); false
// when any could not be written.
bool console_settings() {
    using rt::platform::RegistryValue;
    constexpr auto root = rt::platform::RegistryRoot::current_user;
    const std::string key = "Console\\" + kWord;
    auto number = [&](const char* name, std::uint32_t n) { return RegistryValue{root, key, name, true, n, {}}; };
    auto text = [&](const char* name, const char* t) { return RegistryValue{root, key, name, false, 0, t}; };
    const RegistryValue settings[] = {
        text("FaceName", "Terminal"),
        number("FontFamily", 48),
        number("FontSize", 1179658),
        number("FontWeight", 400),
        number("ScreenBufferSize", 1638480),
        number("WindowSize", 1638480),
        number("InsertMode", 0),
        number("QuickEdit", 0),
    };
    bool all = true;
    for (const RegistryValue& v : settings)
        if (!rt::platform::set_registry(v)) all = false;
    return all;
}

// The installed copy can be started: the running executable itself, a copy
// of the same bytes, or a whole executable image of this platform (an older
// copy kept because it was in use counts).
bool complete_copy(const std::string& running, const std::string& installed) {
    if (rt::iequal(rt::fs::truename(running), rt::fs::truename(installed))) return rt::fs::file(installed);
    if (!rt::fs::file(installed)) return false;
    if (same_bytes(running, installed)) return true;
    const std::optional<std::string> bytes = read_shared(installed);
    return bytes && is_executable_image(*bytes, rt::platform::is_windows());
}

}  // namespace

// ---- the files the installer writes ------------------------------------------

std::string merva_folder_of(std::string_view exe_folder) {
    // The last folder of that name, in any case: the word begins a folder's name.
    const std::string up = rt::upper(exe_folder), word = kWord + "\\";
    for (std::size_t at = up.rfind(word); at != std::string::npos; at = at ? up.rfind(word, at - 1) : std::string::npos)
        if (at == 0 || up[at - 1] == '\\' || up[at - 1] == ':')
            return std::string(exe_folder.substr(0, at + kWord.size()));
    return {};
}

std::string join_path(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '\\') out += '\\';
    return out + std::string(name);
}

std::string first_menu_text(std::string_view install_folder) {
    // Quoted, so that "&" or brackets in the folder's name keep the line a
    // folder change.
    return "M: МЕРВА\r\n"_866 + "  cd \"" + std::string(install_folder) + "\"\r\n";
}

namespace {

bool ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// A path as a start file in the MENU folder names it. cmd reads the file's
// bytes in the system's OEM code page, so a path holding letters beyond
// ASCII is named from the batch file's own folder ("%~dp0", MENU\ with its
// "\", which cmd knows in full) when it lies inside the installation folder;
// any other path is written as it is. The result is one quoted word (the
// prefix goes inside the quotes: "ipath=..."); a word that still holds
// letters beyond ASCII is added, without the prefix, to *beyond.
std::string start_word(std::string_view prefix, std::string_view path, std::string_view install_folder,
                       std::vector<std::string>* beyond = nullptr) {
    auto word = [&](std::string_view pre) {
        const std::string whole = std::string(pre) + std::string(path);
        if (ascii(path)) return cmd_quote(whole);
        const std::string inst = rt::upper(with_slash(std::string(install_folder)));
        const std::string menu = inst + "MENU\\", up = rt::upper(path);
        std::string rest;  // after "%~dp0"
        if (up.rfind(menu, 0) == 0) rest = path.substr(menu.size());
        else if (up == inst || up + "\\" == inst) rest = "..";
        else if (up.rfind(inst, 0) == 0) rest = "..\\" + std::string(path.substr(inst.size()));
        else return cmd_quote(whole);
        auto doubled = [](std::string_view t) {
            std::string o;
            for (char c : t) o += c == '%' ? std::string("%%") : std::string(1, c);
            return o;
        };
        return "\"" + doubled(pre) + "%~dp0" + doubled(rest) + "\"";
    };
    const std::string out = word(prefix);
    if (beyond && !ascii(out)) beyond->push_back(word(""));
    return out;
}

// A start file, and the paths it names with letters beyond ASCII, as it
// writes them.
struct StartFile {
    std::string text;
    std::vector<std::string> beyond;
};

StartFile start_file(std::string_view folder, std::string_view installed_exe, std::string_view install_folder,
                     std::string_view args, std::string_view menu_folder = {}) {
    StartFile f;
    std::string tail(args);
    if (!menu_folder.empty())
        tail += " " + start_word("ipath=", install_folder, install_folder, &f.beyond) + " " +
                start_word("mpath=", menu_folder, install_folder, &f.beyond);
    const std::string lines[] = {
        "cd /d " + start_word("", folder, install_folder, &f.beyond),
        "start \"" + kWord + "\" " + start_word("", installed_exe, install_folder, &f.beyond) + " " + tail,
    };
    // Bytes beyond ASCII that remain are read in code page 866 from the
    // line after a chcp (Windows' cmd reads each line in the console's code
    // page); whether cmd does so is tried when the file is written.
    f.text = "@echo off\r\n";
    bool paged = false;
    for (const std::string& l : lines) {
        if (!paged && !ascii(l)) {
            f.text += "chcp 866 >nul\r\n";
            paged = true;
        }
        f.text += l + "\r\n";
    }
    f.text += "exit\r\n";
    return f;
}

StartFile mmenu_file(std::string_view menu_folder, std::string_view installed_exe, std::string_view install_folder) {
    return start_file(menu_folder, installed_exe, install_folder, "mode=1");
}
StartFile install_file(std::string_view install_folder, std::string_view menu_folder, std::string_view installed_exe) {
    return start_file(install_folder, installed_exe, install_folder, "mode=0", menu_folder);
}
StartFile upgrade_file(std::string_view install_folder, std::string_view installed_exe) {
    return start_file(install_folder, installed_exe, install_folder, "mode=2");
}

// Whether cmd reads the paths with letters beyond ASCII that a start file
// names: a batch file in the MENU folder with the same "chcp" line asks
// whether each exists, written as the start file writes it. "" when all do
// (or there is none, or no cmd: not Windows), else the reason.
std::string unreadable_paths(const std::string& menu_dir, const StartFile& f) {
    if (f.beyond.empty() || !rt::platform::is_windows()) return {};
    std::string probe = "@echo off\r\nchcp 866 >nul\r\n";
    for (const std::string& p : f.beyond) probe += "if not exist " + p + " exit 1\r\n";
    probe += "exit 0\r\n";
    const std::string file = join_path(menu_dir, "chcp_probe.bat");
    int code = 1;
    if (rt::fs::memowrit(file, probe)) code = rt::process::run(cmd_quote(file, CmdContext::command_line));
    rt::fs::ferase(file);
    if (code == 0) return {};
    return "cmd не читает в нём путь (кодовая страница OEM "_866 + std::to_string(rt::platform::oem_code_page()) + ")";
}

}  // namespace

std::string mmenu_bat(std::string_view menu_folder, std::string_view installed_exe, std::string_view install_folder) {
    return mmenu_file(menu_folder, installed_exe, install_folder).text;
}

std::string install_bat(std::string_view install_folder, std::string_view menu_folder, std::string_view installed_exe) {
    return install_file(install_folder, menu_folder, installed_exe).text;
}

std::string upgrade_bat(std::string_view install_folder, std::string_view installed_exe) {
    return upgrade_file(install_folder, installed_exe).text;
}

// ---- INSTALL_MENU ----------------------------------------------------------------

void install_menu(const Value& inst_arg, const Value& menu_arg) {
    RT_PROC("INSTALL_MENU");
    auto trace = [](std::initializer_list<Value> v) { rt::tracelog(std::vector<Value>(v)); };

    // The box.
    Box box;
    box.position = opmessage(lines_of({"Установка Merva-menu"_866, "", "", "", "", ""}), {}, Value(60), {}, true);
    box.row = rt::at1(box.position, 1).as_int();
    box.col = rt::at1(box.position, 2).as_int();
    box.width = rt::at1(box.position, 3).as_int();

    // The running executable: folder (with its "\"), name, extension.
    const std::string running = rt::platform::argv(0);
    const std::size_t slash = running.rfind('\\');
    const std::string exe_folder = slash == std::string::npos ? std::string() : running.substr(0, slash + 1);
    const std::string exe_file = running.substr(slash == std::string::npos ? 0 : slash + 1);

    // The arguments.
    std::string inst = inst_arg.is_text() ? inst_arg.text() : std::string();
    std::string menu = menu_arg.is_text() ? menu_arg.text() : std::string();
    trace({Value("начальные установки"_866), Value(inst), Value(menu), Value(exe_folder)});

    // The suite's folder in the executable's own path.
    bool not_given = false;
    std::string derived = merva_folder_of(exe_folder);
    if (!derived.empty()) {
        if (inst.empty()) {
            inst = derived;
            derived.clear();
            not_given = true;
        }
        trace({Value("после анализа текущего каталога"_866), Value(inst), Value(derived)});
    }

    // Else the search; a folder given or derived is made when missing.
    if (inst.empty()) {
        box.line(2, "Поиск каталога MERVA..."_866, 2);
        inst = searchmain();
        not_given = true;
        trace({Value("после поиска (каталог установки)"_866), Value(inst)});
        if (inst.empty()) fatal(box, "НЕ НАЙДЕН"_866, "программный комплекс "_866 + "\"" + kWord + "\"");
    } else {
        if (int code = ensure_folder(inst)) fatal(box, "Ошибка создания каталога: "_866 + code_text(code), inst);
        trace({Value("после создания (каталог установки)"_866), Value(inst)});
    }

    // The installation folder, in the trace log and in the box.
    trace({Value("каталог установки"_866), Value(inst)});
    box.line(2, "Установка производится в каталог:"_866, 2);
    box.line(4, inst, 18);

    // The menu folder.
    if (menu.empty()) {
        if (!not_given) {
            box.line(2, "Поиск каталога MERVA..."_866, 2);
            box.line(4, "", 2);
            menu = searchmain();
            trace({Value("после поиска (каталог меню)"_866), Value(menu)});
        }
        if (menu.empty()) menu = inst;
    }
    // Every path the installer writes is a full one (a relative mpath= is
    // taken from the working folder).
    inst = rt::fs::truename(inst);
    menu = rt::fs::truename(menu);
    trace({Value("каталог меню"_866), Value(menu)});

    std::vector<std::string> failed;  // the steps that did not succeed, in order

    // A menu folder of its own gets a first menu file when it has none.
    if (rt::upper(menu) != rt::upper(inst)) {
        if (ensure_folder(menu) != 0) menu = inst;
        const std::string probe = with_slash(rt::alltrim(menu));
        if (!rt::fs::file(probe + "merva.mnu") && !rt::fs::file(probe + "nc.mnu")) {
            if (!try_step([&] { return rt::fs::memowrit(probe + "merva.mnu", first_menu_text(inst)); }))
                failed.push_back("первое меню "_866 + probe + "merva.mnu");
        }
    }

    // The folders settled; the program goes to MENU\EXE inside the installation
    // folder, unless it runs from there already.
    trace({Value("окончательный вариант каталогов"_866), Value(inst), Value(menu)});
    const std::string menu_dir = join_path(inst, "MENU");
    const std::string exe_dir = join_path(menu_dir, "EXE");
    std::string installed;
    const bool from_installed = rt::upper(exe_folder) == rt::upper(exe_dir + "\\");

    if (from_installed) {
        installed = running;
    } else {
        // The folders and the executable's copy.
        box.line(2, "Создание структуры подкаталогов:"_866, 2);
        box.line(4, menu_dir, 18);
        if (int code = ensure_folder(menu_dir))
            fatal(box, "Ошибка создания каталога: "_866 + code_text(code), menu_dir);
        box.line(4, join_path(menu_dir, "UPGRADE"), 18);
        if (int code = ensure_folder(join_path(menu_dir, "UPGRADE"))) {
            box.line(5, "ошибка создания каталога "_866 + code_text(code), 20);
            rt::inkey(5);
            box.line(5, "", 2);
            failed.push_back("каталог MENU\\UPGRADE"_866);
        }
        box.line(4, exe_dir, 18);
        if (int code = ensure_folder(exe_dir)) fatal(box, "Ошибка создания каталога: "_866 + code_text(code), exe_dir);
        installed = join_path(exe_dir, exe_file);
        // A copy of the same bytes is left as it is: it may be running.
        if (filecomp(running, installed) < 2 && !same_bytes(running, installed)) {
            box.line(2, "Копирование файлов:"_866, 2);
            box.line(4, installed, 18);
            const bool copied = try_step([&] {
                return filecopy(running, installed) && filecomp(running, installed) == 0;
            });
            if (!copied)
                failed.push_back("копирование MENU\\EXE\\"_866 + exe_file +
                                 (in_use(installed) ? ": файл занят работающей программой"_866 : std::string()));
        }

        // The start batch files.
        box.line(2, "Создание командных файлов запуска"_866, 2);
        box.line(4, "", 2);
        const std::pair<const char*, StartFile> bats[] = {
            {"mmenu.bat", mmenu_file(menu, installed, inst)},
            {"install.bat", install_file(inst, menu, installed)},
            {"upgrade.bat", upgrade_file(inst, installed)},
        };
        for (const auto& [name, file] : bats) {
            const std::string path = join_path(menu_dir, name);
            if (!try_step([&] { return rt::fs::memowrit(path, file.text); })) {
                failed.push_back(std::string("MENU\\") + name);
            } else if (const std::string why = unreadable_paths(menu_dir, file); !why.empty()) {
                failed.push_back(std::string("MENU\\") + name + ": " + why);
            }
        }

        // The suite's tables.
        box.line(2, "Внесение изменений в приложение"_866, 2);
        box.line(4, "\"Установка новых версий\""_866, 18);
        const std::string base = join_path(inst, "UPD\\BASE");
        if (rt::fs::isdir(base)) {
            std::string why;
            if (!try_step([&] { return patch_param(base); })) failed.push_back("изменение UPD\\BASE\\param.dbf"_866);
            if (!try_step([&] { return patch_setting(base, inst, &why); }))
                failed.push_back("изменение UPD\\BASE\\setting.dbf"_866 + (why.empty() ? std::string() : ": " + why));
        }
    }

    // The shortcut and the console settings (Windows only).
    box.line(4, "", 2);
    if (!installed.empty() && os_is_windows()) {
        box.line(2, "Создание ярлыка на рабочем столе"_866, 2);
        if (complete_copy(running, installed)) {
            if (!try_step([&] { return shortcut(installed, menu); })) failed.push_back("ярлык на рабочем столе"_866);
        } else {
            failed.push_back("ярлык на рабочем столе: нет копии программы"_866);
        }
        box.line(2, "Внесение изменений в реестр"_866, 2);
        if (!console_settings()) failed.push_back("реестр: HKCU\\Console\\"_866 + kWord);
    }

    // The closing box.
    if (failed.empty()) {
        opmessage(lines_of({"Установка Merva-menu"_866, "", "Установка прошла успешно"_866, "в каталог"_866, menu_dir,
                            ""}),
                  Value::array({Value(), Value(), Value(), Value(), Value(18)}), box.position, {}, true);
    } else {
        rt::Array lines{Value("Установка Merva-menu"_866), Value(""), Value("Установка завершена с ошибками:"_866)};
        rt::Array colours{Value(), Value(), Value(20)};
        for (const std::string& f : failed) {
            lines.push_back(Value(f));
            colours.push_back(Value(20));
        }
        lines.push_back(Value(""));
        // Over the step box, from its top row and at least as tall, so that
        // none of it shows beside; centred across, as wide as the longest
        // line needs.
        while (lines.size() < 6) lines.push_back(Value(""));
        opmessage(Value::array(std::move(lines)), Value::array(std::move(colours)),
                  Value::array({Value(box.row), Value(), Value(box.width)}), {}, true);
        rt::errorlevel(1);
    }
    rt::inkey(10);
    if (failed.empty()) trace({Value("успешное завершение установки"_866), Value(inst), Value(menu), Value(menu_dir)});
    else trace({Value("установка завершена с ошибками"_866), Value(inst), Value(menu), Value(menu_dir), texts(failed)});
}

// ---- the suite search ------------------------------------------------------------

namespace {

struct FileStats {
    std::string attributes;
    double size = 0;
    rt::Date created, accessed;
    double access_time = 0;
};

// What the installer reads of a file's statistics: the dates of its times and
// the time of day of its last access. Nothing when the name does not exist.
std::optional<FileStats> filestats(const std::string& path) {
    const std::optional<rt::fs::Stats> st = rt::fs::stats(path);
    if (!st) return std::nullopt;
    FileStats s;
    s.attributes = st->attributes;
    s.size = static_cast<double>(st->size);
    s.created = rt::date_of_time(st->created);
    s.accessed = rt::date_of_time(st->accessed);
    s.access_time = rt::seconds_of_day(st->accessed);
    return s;
}

int year_of(rt::Date d) {
    int y = 0, m = 0, day = 0;
    rt::split_date(d, y, m, day);
    return y;
}

}  // namespace

bool checkmain(const Value& folder_arg) {
    RT_PROC("CHECKMAIN");
    bool result = false;
    std::string folder = rt::alltrim(folder_arg.is_text() ? folder_arg.text() : std::string());
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    const std::string sub = with_slash(rt::alltrim(folder)) + "NEW_KVAD";
    if (rt::fs::isdir(folder) && rt::fs::isdir(sub) && rt::fs::isdir(sub + "\\BASE")) {
        rt::tracelog({Value("проверка: каталог существует"_866), Value(sub)});
        const std::string file = sub + "\\BASE\\param.dbf";
        if (rt::fs::file(file)) {
            rt::tracelog({Value("проверка: файл существует"_866)});
            if (auto st = filestats(file)) {
                rt::tracelog({Value("даты файла"_866), Value(file), Value(st->attributes), Value(st->accessed),
                              Value(st->access_time, 0)});
                if (st->attributes.find('D') == std::string::npos && st->size != 0)
                    result = year_of(st->accessed) == year_of(rt::today());
                rt::tracelog({Value("проверка: дата файла свежая"_866), Value(result)});
            }
        }
    }
    rt::tracelog({Value("проверка: результат"_866), Value(result)});
    return result;
}

std::string searchmain(const Value& hint_arg) {
    RT_PROC("SEARCHMAIN");
    const std::string hint = hint_arg.is_text() ? hint_arg.text() : std::string();
    std::string result;
    if (!hint.empty()) {
        if (checkmain(Value(hint))) result = hint;
        rt::tracelog({Value("после проверки"_866), Value(hint), Value(result)});
    }
    if (!result.empty()) return result;

    std::vector<std::string> found;
    const int old_mode = seterrormode(1);
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        const std::string candidate = std::string(1, letter) + ":\\" + kWord;
        if (rt::fs::drive_exists(letter) && rt::fs::isdir(candidate)) found.push_back(candidate);
    }
    seterrormode(old_mode);
    rt::tracelog({Value("после сканирования дисков"_866), texts(found), Value(static_cast<long>(found.size()))});

    // One candidate is the answer, none leaves the hint; both are logged.
    auto settled = [&](std::size_t count, const std::string& only) -> std::optional<std::string> {
        if (count > 1) return std::nullopt;
        result = count == 1 ? only : hint;
        rt::tracelog({Value(count == 1 ? "одна МЕРВА"_866 : "ни одной МЕРВЫ"_866), Value(result)});
        return result;
    };
    if (auto r = settled(found.size(), found.empty() ? hint : found[0])) return *r;
    std::vector<std::size_t> passing;  // positions in `found`, from 1
    for (std::size_t i = 0; i < found.size(); ++i)
        if (checkmain(Value(found[i]))) passing.push_back(i + 1);
    {
        rt::Array a;
        for (std::size_t p : passing) a.push_back(Value(static_cast<long>(p)));
        rt::tracelog({Value("много МЕРВ (после проверки)"_866), Value::array(std::move(a)),
                      Value(static_cast<long>(passing.size()))});
    }
    if (auto r = settled(passing.size(), passing.empty() ? hint : found[passing[0] - 1])) return *r;
    rt::Date best_access{}, best_created{};
    double best_time = 0;
    std::size_t best = 0;
    for (std::size_t p : passing) {
        const std::string& folder = found[p - 1];
        auto st = filestats(folder);
        if (!st) continue;
        rt::tracelog({Value("даты каталога"_866), Value(folder), Value(st->attributes), Value(st->accessed),
                      Value(st->access_time, 0), Value(st->created), Value(best_access), Value(best_time, 0)});
        if (st->attributes.find('D') == std::string::npos || st->size != 0) continue;
        const bool later = st->accessed.jd > best_access.jd ||
                           (st->accessed.jd == best_access.jd && st->created.jd > best_created.jd) ||
                           (st->accessed.jd == best_access.jd && st->created.jd == best_created.jd &&
                            st->access_time > best_time);
        if (later) {
            best_access = st->accessed;
            best_created = st->created;
            best_time = st->access_time;
            best = p;
        }
    }
    result = best ? found[best - 1] : std::string();
    rt::tracelog({Value("много МЕРВ (после анализа дат)"_866), Value(result), Value(static_cast<long>(best)),
                  Value(best_access)});
    return result;
}

}  // namespace merva

RT_FUNC(INSTALL_MENU) {
    merva::step::install(args[0], args[1]);
    return {};
}
RT_FUNC(SEARCHMAIN) { return merva::searchmain(args[0]); }
RT_FUNC(CHECKMAIN) { return merva::checkmain(args[0]); }
