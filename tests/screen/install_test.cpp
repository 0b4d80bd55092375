// The installer on the headless screen: the folders, the executable's copy,
// the start batch files and the first menu file it writes, the shortcut and
// console values it hands to the (recording) shell and registry services,
// and the box that reports each step.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "fixtures.h"
#include "menu_install.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/platform.h"
#include "rt/rdd.h"
#include "rt/text.h"
#include "service.h"

namespace platform = rt::platform;
using rt::Value;
using namespace rt::literals;

namespace {

std::string g_exe;  // the running program's path (HB_ARGV(0)) at each install
std::string g_os;   // what the system's name (OS()) is

// setting.dbf's PATH in the tests: wide enough for any scratch folder (the
// suite's own is 60, less than some temporary folders' paths take).
constexpr int kPathWidth = 200;

// A table of {name, type, length} fields.
void make_table(const std::string& file, std::initializer_list<std::tuple<const char*, const char*, int>> fields) {
    Value rows = Value::array();
    for (const auto& [name, type, length] : fields)
        rows.arr()->push_back(Value::array({Value(name), Value(type), Value(length), Value(0)}));
    ASSERT_TRUE(rt::rdd::create_table(file, rows)) << file;
}

// The suite's two tables in a base folder (a Windows path), as the patches
// find them before an installation: param.dbf without KEYS, setting.dbf
// with no record; `path_width` is setting.dbf's PATH.
void make_base(const std::string& base, int path_width = kPathWidth) {
    make_table(base + "\\param.dbf", {{"NAME", "C", 10}});
    make_table(base + "\\setting.dbf",
               {{"KP", "C", 2}, {"NAME", "C", 40}, {"PATH", "C", path_width}, {"ZIP1", "C", 12}});
}

// What the patches left in a base folder: "KEYS C 30" when param.dbf has
// that field, then each setting.dbf record as code=path.
std::string patched(const std::string& base) {
    std::string out;
    if (!rt::rdd::use_area(true, base + "\\param.dbf", "P", Value(true), true)) return "(param.dbf does not open)";
    const Value rows = rt::rdd::dbstruct();
    for (const Value& row : *rows.arr()) {
        const Value name = rt::at1(row, 1), type = rt::at1(row, 2);
        if (rt::alltrim(name.text()) == "KEYS")
            out += "KEYS " + type.text() + " " + std::to_string(rt::at1(row, 3).as_int());
    }
    rt::rdd::close_area();
    if (!rt::rdd::use_area(true, base + "\\setting.dbf", "S", Value(true), true))
        return out + "; (setting.dbf does not open)";
    for (rt::rdd::go_top(); !rt::rdd::eof(); rt::rdd::skip(1)) {
        const Value code = rt::rdd::fieldget(rt::rdd::fieldpos("KP")),
                    path = rt::rdd::fieldget(rt::rdd::fieldpos("PATH"));
        out += "; " + rt::alltrim(code.text()) + "=" + rt::alltrim(path.text());
    }
    rt::rdd::close_area();
    return out;
}

// The bytes of a file named as the program names it.
std::string read_raw(const std::string& path) {
    std::string all, part;
    const int h = rt::fs::fopen(path, 0);
    if (h < 0) return "(missing)";
    while (rt::fs::fread(h, part, 4096) > 0) all += part;
    rt::fs::fclose(h);
    return all;
}

// A row of the screen, trimmed.
std::string row_text(int r) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += static_cast<char>(rt::con::cell(r, c).ch);
    return rt::alltrim(s);
}

class Installer : public testing::Test {
protected:
    void SetUp() override {
        test::fresh_palette_screen(false);
        rt::set(rt::set_no::TraceFile, dir.win("merva.log"));
        rt::set(rt::set_no::Trace, true);
        platform::set_recording(true);
        g_os = "Windows 10";
        dir.write("suite/MERVA/NEW/merva.exe", exe_bytes);
        g_exe = dir.win("suite\\MERVA\\NEW\\merva.exe");
        inst = dir.win("suite\\MERVA");
    }

    // INSTALL_MENU inside MAIN's break-out block; the exit code it left.
    int install(const std::string& ipath = "", const std::string& mpath = "") {
        platform::set_args({g_exe}, g_exe);
        rt::errorlevel(0);
        rt::sequence([&] { rt::call("INSTALL_MENU", rt::Args{Value(ipath), Value(mpath)}); });
        return rt::errorlevel();
    }
    std::string box() const {
        std::string s;
        for (int r = 0; r < 25; ++r) s += row_text(r) + "\n";
        return s;
    }
    std::string installed() const { return inst + "\\MENU\\EXE\\merva.exe"; }
    // The suite's tables in the installation folder's UPD\BASE; its path.
    std::string base_tables(int path_width = kPathWidth) {
        std::filesystem::create_directories(dir.host() / "suite/MERVA/UPD/BASE");
        make_base(inst + "\\UPD\\BASE", path_width);
        return inst + "\\UPD\\BASE";
    }

    const std::string exe_bytes = "MZ" + std::string(5000, '\x90') + "end";
    test::ScratchDir dir;
    std::string inst;
    test::ScopedArgs saved_args_;
    rt::Seam<std::string()>::Standin os_ = rt::standin(platform::os_name, [] { return g_os; });
};

TEST_F(Installer, InstallsBesideTheSuiteOfItsOwnFolder) {
    base_tables();
    EXPECT_EQ(install(), 0);

    for (const char* f : {"suite/MERVA/MENU/UPGRADE", "suite/MERVA/MENU/EXE"})
        EXPECT_TRUE(std::filesystem::is_directory(dir.host() / f)) << f;
    EXPECT_EQ(dir.read("suite/MERVA/MENU/EXE/merva.exe"), exe_bytes);
    EXPECT_EQ(rt::call("FILECOMP", rt::Args{Value(g_exe), Value(installed())}).num(), 0);
    // The menu folder is the installation folder: no first menu file.
    EXPECT_FALSE(dir.exists("suite/MERVA/merva.mnu"));
    EXPECT_EQ(dir.read("suite/MERVA/MENU/mmenu.bat"), merva::mmenu_bat(inst, installed(), inst) + "\x1A");
    EXPECT_EQ(dir.read("suite/MERVA/MENU/install.bat"), merva::install_bat(inst, inst, installed()) + "\x1A");
    EXPECT_EQ(dir.read("suite/MERVA/MENU/upgrade.bat"), merva::upgrade_bat(inst, installed()) + "\x1A");
    const std::string base = inst + "\\UPD\\BASE";
    EXPECT_EQ(patched(base), "KEYS C 30; MM=" + inst + "\\MENU; UU=" + inst + "\\UPD");

    ASSERT_EQ(platform::recorded_shortcuts().size(), 1u);
    const platform::Shortcut& s = platform::recorded_shortcuts()[0];
    EXPECT_EQ(s.file, platform::special_folder("Desktop") + "\\MERVA.lnk");
    EXPECT_EQ(s.target, installed());
    EXPECT_EQ(s.arguments, "mode=1");
    EXPECT_EQ(s.window_style, 1);
    EXPECT_EQ(s.icon, "shell32.dll,174");
    EXPECT_EQ(s.description, "Menu for MERVA");
    EXPECT_EQ(s.working_dir, inst);

    std::vector<std::string> reg;
    for (const platform::RegistryValue& v : platform::recorded_registry())
        reg.push_back(std::to_string(static_cast<int>(v.root)) + " " + v.key + " " + v.name + " " +
                      (v.is_number ? std::to_string(v.number) : "'" + v.text + "'"));
    EXPECT_EQ(reg, (std::vector<std::string>{"2 Console\\MERVA FaceName 'Terminal'", "2 Console\\MERVA FontFamily 48",
                                             "2 Console\\MERVA FontSize 1179658", "2 Console\\MERVA FontWeight 400",
                                             "2 Console\\MERVA ScreenBufferSize 1638480",
                                             "2 Console\\MERVA WindowSize 1638480", "2 Console\\MERVA InsertMode 0",
                                             "2 Console\\MERVA QuickEdit 0"}));

    EXPECT_EQ(row_text(9), "Установка Merva-menu"_866);
    EXPECT_EQ(row_text(11), "Установка прошла успешно"_866);
    // The trace records, in the order of the steps.
    const std::string trace = dir.read_log("merva.log");
    std::size_t at = 0;
    for (const char* label :
         {"начальные установки", "после анализа текущего каталога", "после создания (каталог установки)",
          "каталог установки", "каталог меню", "окончательный вариант каталогов", "успешное завершение установки"}) {
        at = trace.find(rt::from_utf8(label), at);
        EXPECT_NE(at, std::string::npos) << label;
    }
    EXPECT_EQ(row_text(12), "в каталог"_866);
    EXPECT_EQ(row_text(13), inst + "\\MENU");
    EXPECT_EQ(rt::con::cell(13, 39).attr, merva::colr_attr(18));
}

TEST_F(Installer, WithoutWindowsNoShortcutAndNoRegistryValues) {
    g_os = "Linux 6.1";
    EXPECT_EQ(install(), 0);
    EXPECT_TRUE(platform::recorded_shortcuts().empty());
    EXPECT_TRUE(platform::recorded_registry().empty());
    EXPECT_EQ(row_text(11), "Установка прошла успешно"_866);
    // No UPD\BASE folder: no table patch, and none made.
    EXPECT_FALSE(dir.exists("suite/MERVA/UPD"));
}

// A start of the installed copy as "install.bat" makes it: the installation
// folder given, nothing under MENU is made or copied, the menu folder gets
// its first menu file, the shortcut and the values are renewed.
TEST_F(Installer, FromTheInstalledCopyOnlyTheMenuShortcutAndValues) {
    dir.write("suite/MERVA/MENU/EXE/merva.exe", exe_bytes);
    const std::string base = base_tables();
    g_exe = installed();
    const std::string menu = dir.win("Мои меню"_866);
    EXPECT_EQ(install(inst, menu), 0);
    EXPECT_FALSE(dir.exists("suite/MERVA/MENU/UPGRADE"));
    EXPECT_FALSE(dir.exists("suite/MERVA/MENU/mmenu.bat"));
    EXPECT_EQ(patched(base), "") << "the tables are not patched";
    EXPECT_EQ(read_raw(menu + "\\merva.mnu"), merva::first_menu_text(inst) + "\x1A");
    ASSERT_EQ(platform::recorded_shortcuts().size(), 1u);
    EXPECT_EQ(platform::recorded_shortcuts()[0].target, installed());
    EXPECT_EQ(platform::recorded_shortcuts()[0].working_dir, menu);
    EXPECT_EQ(platform::recorded_registry().size(), 8u);
    EXPECT_EQ(row_text(11), "Установка прошла успешно"_866);
}

TEST_F(Installer, FirstMenuFileOnlyWhereTheMenuFolderHasNone) {
    struct Case {
        const char* name;
        std::function<std::string()> menu;  // the menu folder given, after its set-up
        const char* written;                // where merva.mnu is written, "" nowhere
    } cases[] = {
        {"own folder", [&] { return dir.win("menus"); }, "menus/merva.mnu"},
        {"holds nc.mnu",
         [&] {
             dir.write("m2/nc.mnu", "x");
             return dir.win("m2");
         },
         ""},
        {"holds merva.mnu",
         [&] {
             dir.write("m3/merva.mnu", "mine");
             return dir.win("m3");
         },
         ""},
        {"installation folder in other case", [&] { return rt::lower(inst); }, ""},
        {"cannot be made: the installation folder serves",
         [&] {
             dir.write("file", "x");
             return dir.win("file\\menus");
         },
         "suite/MERVA/merva.mnu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.host() / "suite" / "MERVA" / "merva.mnu");
        std::filesystem::remove_all(dir.host() / "menus");
        EXPECT_EQ(install("", c.menu()), 0);
        if (*c.written) EXPECT_EQ(dir.read(c.written), merva::first_menu_text(inst) + "\x1A");
        else EXPECT_FALSE(dir.exists("suite/MERVA/merva.mnu") || dir.exists("menus/merva.mnu"));
    }
    EXPECT_EQ(dir.read("m3/merva.mnu"), "mine");
}

// A step that fails does not stop the others; the closing box names it and
// the exit code is 1.
TEST_F(Installer, EachFailingStepIsNamedInTheClosingBox) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::vector<std::string> named;
    } cases[] = {
        {"a batch file cannot be written",
         [&] { std::filesystem::create_directories(dir.host() / "suite/MERVA/MENU/install.bat"); },
         {"MENU\\install.bat"}},
        {"param.dbf is damaged",
         [&] {
             base_tables();
             dir.write("suite/MERVA/UPD/BASE/param.dbf", "x");
         },
         {"изменение UPD\\BASE\\param.dbf"_866}},
        {"setting.dbf is damaged",
         [&] {
             base_tables();
             dir.write("suite/MERVA/UPD/BASE/setting.dbf", "damaged");
         },
         {"изменение UPD\\BASE\\setting.dbf"_866}},
        {"setting.dbf's PATH is too short for the folder",
         [&] { base_tables(10); },
         {"изменение UPD\\BASE\\setting.dbf: поле PATH (10) короче значения MM"_866}},
        {"the copy cannot be made",
         [&] { std::filesystem::create_directories(dir.host() / "suite/MERVA/MENU/EXE/merva.exe"); },
         {"копирование MENU\\EXE\\merva.exe"_866, "ярлык на рабочем столе: нет копии программы"_866}},
        {"UPGRADE cannot be made",
         [&] { dir.write("suite/MERVA/MENU/UPGRADE", "file"); },
         {"каталог MENU\\UPGRADE"_866}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.host() / "suite/MERVA/MENU");
        std::filesystem::remove_all(dir.host() / "suite/MERVA/UPD");
        platform::recorded_shortcuts().clear();
        rt::con::scroll_all();
        c.setup();
        EXPECT_EQ(install(), 1);
        const std::string shown = box();
        EXPECT_EQ(shown.find("Установка прошла успешно"_866), std::string::npos) << shown;
        int header = 0;
        while (header < 25 && row_text(header) != "Установка завершена с ошибками:"_866) ++header;
        ASSERT_LT(header, 25) << shown;
        // Drawn over the step box from its top row: the title shows once.
        EXPECT_EQ(row_text(9), "Установка Merva-menu"_866) << shown;
        EXPECT_EQ(header, 11) << shown;
        std::size_t titles = 0;
        for (std::size_t at = shown.find("Установка Merva-menu"_866); at != std::string::npos;
             at = shown.find("Установка Merva-menu"_866, at + 1))
            ++titles;
        EXPECT_EQ(titles, 1u) << shown;
        // Each failing step on a line of its own, and no other.
        for (std::size_t i = 0; i < c.named.size(); ++i) EXPECT_EQ(row_text(header + 1 + int(i)), c.named[i]) << shown;
        EXPECT_EQ(row_text(header + 1 + int(c.named.size())), "") << shown;
    }
}

// Reinstalling while the installed menu runs (its file held open, as a
// running program holds its executable): a copy of the same bytes is not
// copied again, a different one that cannot be replaced is named as in
// use, and the shortcut still leads to the copy that is there.
TEST_F(Installer, ReinstallWhileTheInstalledCopyIsInUse) {
    struct Case {
        const char* name;
        std::string installed_bytes;
        int exit_code;
        std::vector<std::string> named;
    } cases[] = {
        {"the same bytes", test::whole_image("program"), 0, {}},
        {"an older copy",
         test::whole_image("older program"),
         1,
         {"копирование MENU\\EXE\\merva.exe: файл занят работающей программой"_866}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("suite/MERVA/NEW/merva.exe", test::whole_image("program"));
        dir.write("suite/MERVA/MENU/EXE/merva.exe", c.installed_bytes);
        ASSERT_EQ(rt::fs::set_times(installed(), std::nullopt, std::nullopt, 1000000000), 0);
        platform::recorded_shortcuts().clear();
        rt::con::scroll_all();
        const int running = rt::fs::fopen(installed(), 0 | 32);  // others may read, not write
        ASSERT_GE(running, 0);
        const int code = install();
        rt::fs::fclose(running);
        EXPECT_EQ(code, c.exit_code) << box();
        EXPECT_EQ(dir.read("suite/MERVA/MENU/EXE/merva.exe"), c.installed_bytes);
        EXPECT_EQ(box().find("нет копии программы"_866), std::string::npos) << box();
        for (const std::string& n : c.named) EXPECT_NE(box().find(n), std::string::npos) << box();
        EXPECT_EQ(box().find("Установка прошла успешно"_866) != std::string::npos, c.named.empty()) << box();
        ASSERT_EQ(platform::recorded_shortcuts().size(), 1u);
        EXPECT_EQ(platform::recorded_shortcuts()[0].target, installed());
    }
}

#ifndef _WIN32
// (A drive table of the POSIX build; on Windows the Wine process test
// installs at a drive root.)
// Every path written into the start files, the shortcut and the patches'
// arguments is a full one, joined with one "\" also under a drive's root.
TEST_F(Installer, PathsWrittenAreFullAndJoinedOnce) {
    test::ScopedDrives drives("C=" + dir.host().string() + ";R=" + (dir.host() / "r").string());
    dir.write("r/NEW/merva.exe", exe_bytes);
    std::filesystem::create_directories(dir.host() / "r/UPD/BASE");
    make_base("R:\\UPD\\BASE");
    g_exe = "R:\\NEW\\merva.exe";
    auto no_disks = rt::standin(rt::fs::drive_exists, [](char) { return false; });
    ASSERT_EQ(rt::fs::chdir_working("C:\\"), 0);
    EXPECT_EQ(install("R:\\", "MYMENU"), 0) << box();
    const std::string menu = "C:\\MYMENU", exe = "R:\\MENU\\EXE\\merva.exe";
    EXPECT_TRUE(std::filesystem::is_directory(dir.host() / "MYMENU"));
    EXPECT_EQ(dir.read("r/MENU/mmenu.bat"), merva::mmenu_bat(menu, exe, "R:\\") + "\x1A");
    EXPECT_EQ(dir.read("r/MENU/install.bat"), merva::install_bat("R:\\", menu, exe) + "\x1A");
    EXPECT_EQ(dir.read("r/MENU/upgrade.bat"), merva::upgrade_bat("R:\\", exe) + "\x1A");
    EXPECT_EQ(dir.read("MYMENU/merva.mnu"), merva::first_menu_text("R:\\") + "\x1A");
    EXPECT_EQ(patched("R:\\UPD\\BASE"), "KEYS C 30; MM=R:\\MENU; UU=R:\\UPD");
    ASSERT_EQ(platform::recorded_shortcuts().size(), 1u);
    EXPECT_EQ(platform::recorded_shortcuts()[0].target, exe);
    EXPECT_EQ(platform::recorded_shortcuts()[0].working_dir, menu);
    EXPECT_EQ(row_text(13), "R:\\MENU");
}
#endif

TEST_F(Installer, RefusedShellOrRegistryIsNamed) {
    using Run = std::function<void()>;
    struct Case {
        const char* name;
        std::function<void(const Run&)> refusing;  // runs the installation while the service refuses
        std::string named;
    } cases[] = {
        {"registry",
         [](const Run& run) {
             auto refuse = rt::standin(platform::set_registry, [](const platform::RegistryValue&) { return false; });
             run();
         },
         "реестр: HKCU\\Console\\MERVA"_866},
        {"shortcut",
         [](const Run& run) {
             auto refuse = rt::standin(platform::save_shortcut, [](const platform::Shortcut&) {
                 return static_cast<long>(0x80070005u);  // access denied
             });
             run();
         },
         "ярлык на рабочем столе"_866},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rt::con::scroll_all();
        c.refusing([&] { EXPECT_EQ(install(), 1); });
        EXPECT_NE(box().find(c.named), std::string::npos) << box();
    }
}

// A fatal failure: the box says why, waits, and the installation ends with
// exit code 1 before it writes anything more.
TEST_F(Installer, FatalFailuresEndTheInstallation) {
    auto no_disks = rt::standin(rt::fs::drive_exists, [](char) { return false; });
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::string ipath;
        std::string line3_starts, line4;
    } cases[] = {
        {"installation folder cannot be made", [&] { dir.write("plain", "x"); }, dir.win("plain\\MERVA"),
         "Ошибка создания каталога: -"_866, dir.win("plain\\MERVA")},
        {"no suite anywhere", [&] { g_exe = dir.win("elsewhere\\merva.exe"); }, "", "НЕ НАЙДЕН"_866,
         "программный комплекс \"MERVA\""_866},
        {"MENU cannot be made", [&] { dir.write("suite/MERVA/MENU", "file"); }, "", "Ошибка создания каталога: -"_866,
         inst + "\\MENU"},
        {"EXE cannot be made", [&] { dir.write("suite/MERVA/MENU/EXE", "file"); }, "",
         "Ошибка создания каталога: -"_866, inst + "\\MENU\\EXE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.host() / "suite/MERVA/MENU");
        g_exe = dir.win("suite\\MERVA\\NEW\\merva.exe");
        rt::con::scroll_all();
        c.setup();
        EXPECT_EQ(install(c.ipath), 1);
        EXPECT_EQ(row_text(11).rfind(c.line3_starts, 0), 0u) << row_text(11);
        EXPECT_EQ(row_text(12), c.line4);
        EXPECT_EQ(row_text(14), "программа установки завершит свою работу"_866);
        EXPECT_FALSE(dir.exists("suite/MERVA/MENU/mmenu.bat"));
        EXPECT_TRUE(platform::recorded_shortcuts().empty());
    }
}

}  // namespace
