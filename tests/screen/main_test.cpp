/*
 * Tests the start-up entry merva::main_program. Each test runs it with scripted command-line
 * arguments inside a scratch working folder, with the install, upgrade and navigation steps routed
 * to recorders. Each recorder adds its name and arguments to a shared global record. The first one
 * called also snapshots the screen, the screen size and the trace setting at that moment. Tests
 * then check which steps ran, the public variables and run settings start-up left behind, and that
 * the console comes back as it was.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "menu_main.h"
#include "rt/dates.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/memvar.h"
#include "rt/platform.h"
#include "rt/sysinfo.h"
#include "service.h"

namespace con = rt::con;
using rt::Value;
using namespace rt::literals;

namespace {

// What the dispatch saw: the functions called, with the run settings then.
struct Seen {
    // Step names in call order; args holds each call's arguments at the same index.
    std::vector<std::string> calls;
    std::vector<std::vector<Value>> args;
    std::string screen;  // the desktop when the first function was called
    int maxrow = 0, maxcol = 0;
    bool trace_on = false;
    bool break_in_upgrade = false;
};
// The recorders are free functions with no captured state, so they write here; SetUp resets it to
// empty before every run.
Seen g_seen;

void record(const char* name, std::vector<Value> args) {
    // Only the first step snapshots, so screen, size and trace show what start-up prepared before
    // any step could draw or change them.
    if (g_seen.calls.empty()) {
        g_seen.screen = con::savescreen(0, 0, con::maxrow(), con::maxcol());
        g_seen.maxrow = con::maxrow();
        g_seen.maxcol = con::maxcol();
        g_seen.trace_on = rt::set_bool(rt::set_no::Trace);
    }
    g_seen.calls.push_back(name);
    g_seen.args.push_back(std::move(args));
}
void fake_install(const Value& folder, const Value& menu_folder) { record("INSTALL_MENU", {folder, menu_folder}); }
void fake_navigation(const Value& file, const Value& folder, const Value& title) {
    record("NAVIGATION", {file, folder, title});
}
// With break_in_upgrade set, the upgrade step breaks out through rt::do_break, so a test can see
// which later steps are skipped.
Value fake_upgrade() {
    record("UPGRADE_MENU", {});
    if (g_seen.break_in_upgrade) rt::do_break(Value(1));
    return {};
}

class Main : public testing::Test {
protected:
    // The table-driven tests call SetUp again at the top of each case, so the record and the
    // runtime never carry over between cases.
    void SetUp() override {
        g_seen = Seen{};
        test::fresh_runtime();
    }
    void run(std::vector<std::string> args) {
        // Working from the scratch folder makes every default that falls back to the working
        // folder resolve to work.
        test::InFolder in(work.win());
        // The program path is put in front as the first argument, as a real command line has it.
        args.insert(args.begin(), work.win("merva.exe"));
        rt::platform::set_args(std::move(args), work.win("merva.exe"));
        merva::main_program();
    }
    test::ScopedArgs saved_args_;
    static std::string var(const char* name) {
        Value v = rt::var_get(name);
        return v.text();
    }

    test::ScratchDir work;
    test::ScratchDir temp;
    // TEMP and TMP start unset so the temporary-folder fallback is predictable; TempPathSettling
    // overrides them per case.
    test::ScopedEnv temp_env{"TEMP", nullptr};
    test::ScopedEnv tmp_env{"TMP", nullptr};
    // These route the three steps to the recorders, so no real install, upgrade or menu runs
    // during a test.
    decltype(merva::step::install)::Standin install{merva::step::install, fake_install};
    decltype(merva::step::upgrade)::Standin upgrade{merva::step::upgrade, fake_upgrade};
    decltype(merva::step::navigation)::Standin navigation{merva::step::navigation, fake_navigation};
};

// Argument names match in any case, and a later mode= wins. A mode with no leading digits gives 0,
// and "12abc" gives 12. Mode 0 dispatches install, 1 upgrade then navigation, 2 upgrade alone, and
// any other number navigation. An empty menu= empties the menu file, while an empty title= keeps
// the default. A title holding "//" keeps the default, and an argument starting with "//" is
// ignored. Unknown or malformed arguments and 10000-character arguments change nothing.
TEST_F(Main, CommandLineKeys) {
    struct Case {
        std::vector<std::string> args;
        double mode;
        std::vector<std::string> calls;
        std::string menufile;
        std::string title;
    } cases[] = {
        {{}, 0, {"INSTALL_MENU"}, "merva.mnu", "Меню"},
        {{"mode=1", "mode=3"}, 3, {"NAVIGATION"}, "merva.mnu", "Меню"},
        {{"MODE=2"}, 2, {"UPGRADE_MENU"}, "merva.mnu", "Меню"},
        {{"Mode=1"}, 1, {"UPGRADE_MENU", "NAVIGATION"}, "merva.mnu", "Меню"},
        {{"mode=x"}, 0, {"INSTALL_MENU"}, "merva.mnu", "Меню"},
        {{"mode=12abc"}, 12, {"NAVIGATION"}, "merva.mnu", "Меню"},
        {{"mode=3", "title=a//b", "//menu=x.mnu"}, 3, {"NAVIGATION"}, "merva.mnu", "Меню"},
        {{"mode=3", "menu="}, 3, {"NAVIGATION"}, "", "Меню"},
        {{"mode=3", "title="}, 3, {"NAVIGATION"}, "merva.mnu", "Меню"},
        {{"mode=3", "MENU=Other.MNU", "Title=Главное"}, 3, {"NAVIGATION"}, "Other.MNU", "Главное"},
        {{"mode=3", "menux=1", "junk", "title"}, 3, {"NAVIGATION"}, "merva.mnu", "Меню"},
        {{"mode=3", std::string(10000, 'a'), "title=" + std::string(10000, 'T')},
         3,
         {"NAVIGATION"},
         "merva.mnu",
         std::string(10000, 'T')},
    };
    for (const auto& c : cases) {
        SetUp();
        std::vector<std::string> args;
        // Arguments are written in UTF-8 here and converted to the program's text encoding, as the
        // variables are compared in that encoding too.
        for (const auto& a : c.args) args.push_back(rt::from_utf8(a));
        run(args);
        std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(rt::var_get("WRKMODE").num(), c.mode) << label;
        EXPECT_EQ(g_seen.calls, c.calls) << label;
        EXPECT_EQ(var("MENUFILE"), c.menufile) << label;
        EXPECT_EQ(var("MENUTITLE"), rt::from_utf8(c.title)) << label;
        // The config file is always plorex.txt in the working folder, whatever the arguments.
        EXPECT_EQ(var("CFGFILE"), rt::fs::truename(work.win("plorex.txt"))) << label;
    }
}

// In mode 1 the upgrade gets no arguments and navigation gets the menu file, the resolved mpath
// folder and the title. In the default mode 0 install gets ipath, with its trailing backslash gone
// after resolving, followed by mpath.
TEST_F(Main, DispatchArguments) {
    run({"mode=1", "mpath=" + work.win(), "menu=a.mnu", "title=T"});
    ASSERT_EQ(g_seen.args.size(), 2u);
    EXPECT_TRUE(g_seen.args[0].empty());
    ASSERT_EQ(g_seen.args[1].size(), 3u);
    EXPECT_EQ(g_seen.args[1][0].text(), "a.mnu");
    EXPECT_EQ(g_seen.args[1][1].text(), rt::fs::truename(work.win()));
    EXPECT_EQ(g_seen.args[1][2].text(), "T");
    SetUp();
    run({"ipath=" + work.win() + "\\", "mpath=" + temp.win()});
    ASSERT_EQ(g_seen.args.size(), 1u);
    EXPECT_EQ(g_seen.args[0][0].text(), rt::fs::truename(work.win()));
    EXPECT_EQ(g_seen.args[0][1].text(), rt::fs::truename(temp.win()));
}

// A call by name (from a menu file or the calculator) runs the same step.
TEST_F(Main, StepsCalledByNameMeetTheStandIns) {
    rt::call("INSTALL_MENU", {Value("C:\\SUITE"), Value("C:\\MENUS")});
    rt::call("UPGRADE_MENU");
    rt::call("NAVIGATION", {Value("a.mnu"), Value("C:\\MENU"), Value("T")});
    EXPECT_EQ(g_seen.calls, (std::vector<std::string>{"INSTALL_MENU", "UPGRADE_MENU", "NAVIGATION"}));
    ASSERT_EQ(g_seen.args.size(), 3u);
    ASSERT_EQ(g_seen.args[0].size(), 2u);
    EXPECT_EQ(g_seen.args[0][1].text(), "C:\\MENUS");
    ASSERT_EQ(g_seen.args[2].size(), 3u);
    EXPECT_EQ(g_seen.args[2][1].text(), "C:\\MENU");
}

// Navigation never runs after the break, yet trace ends off, so the closing steps still ran.
TEST_F(Main, BreakFromTheUpgradeSkipsTheMenu) {
    g_seen.break_in_upgrade = true;
    run({"mode=1"});
    EXPECT_EQ(g_seen.calls, std::vector<std::string>{"UPGRADE_MENU"});
    EXPECT_FALSE(rt::set_bool(rt::set_no::Trace));  // the closing steps still ran
}

// The temporary folder comes from TEMP, then TMP, then the working folder. An existing folder
// given by tpath takes precedence. A missing folder or a file falls back to the working folder in
// modes 1 and 3, but to TEMP in mode 0. The result always ends in one backslash, and the trace
// file and error log are placed in it.
TEST_F(Main, TempPathSettling) {
    std::string wd = rt::fs::truename(work.win());
    std::string t = rt::fs::truename(temp.win());
    temp.write("file.txt", "not a folder");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* temp_env;
        const char* tmp_env;
        std::string want;
    } cases[] = {
        {"TEMP in mode 0", {}, "C:\\SOMEWHERE", "C:\\ELSE", "C:\\SOMEWHERE\\"},
        {"TMP when TEMP is empty", {}, nullptr, "C:\\ELSE\\", "C:\\ELSE\\"},
        {"working folder when neither", {}, nullptr, nullptr, wd + "\\"},
        {"existing folder with a trailing slash", {"tpath=" + temp.win() + "\\"}, nullptr, nullptr, t + "\\"},
        {"existing folder", {"mode=3", "tpath=" + temp.win()}, "C:\\SOMEWHERE", nullptr, t + "\\"},
        {"missing folder in mode 1", {"mode=1", "tpath=C:\\no\\such"}, "C:\\SOMEWHERE", nullptr, wd + "\\"},
        {"missing folder in mode 0", {"tpath=C:\\no\\such"}, "C:\\SOMEWHERE", nullptr, "C:\\SOMEWHERE\\"},
        {"drive root", {"mode=3", "tpath=C:\\"}, nullptr, nullptr, "C:\\"},
        {"a file, not a folder", {"mode=3", "tpath=" + temp.win("file.txt")}, "C:\\SOMEWHERE", nullptr, wd + "\\"},
    };
    for (const auto& c : cases) {
        SetUp();
        // These override the fixture's cleared environment only for this case.
        test::ScopedEnv e1("TEMP", c.temp_env), e2("TMP", c.tmp_env);
        run(c.args);
        EXPECT_EQ(var("TEMPPATH"), c.want) << c.name;
        Value trace = rt::set(rt::set_no::TraceFile);
        EXPECT_EQ(trace.text(), c.want + "merva.log") << c.name;
        Value errlog = rt::set(rt::set_no::ErrorLog);
        // at1 indexes from 1: element 1 is the error log path and element 2 must be false.
        EXPECT_EQ(rt::at1(errlog, 1).text(), c.want + "merva_error.log") << c.name;
        EXPECT_FALSE(rt::at1(errlog, 2).log()) << c.name;
    }
}

// An existing mpath or ipath folder is resolved to its full name without a trailing backslash. A
// relative mpath that does not exist gives empty, while a missing absolute one keeps its text,
// minus a trailing backslash except at a drive root. A relative ipath is joined to the working
// folder even when missing, and a file given as mpath is kept as written.
TEST_F(Main, MenuAndInstallFolders) {
    std::string wd = rt::fs::truename(work.win());
    temp.write("MENU\\x.txt", "x");
    std::string menu = rt::fs::truename(temp.win("MENU"));
    struct Case {
        std::string arg;
        const char* var;
        std::string want;
    } cases[] = {
        {"mpath=" + temp.win("MENU") + "\\", "MENUPATH", menu},
        {"mpath=.\\MENU", "MENUPATH", ""},
        {"mpath=D:\\NOWHERE", "MENUPATH", "D:\\NOWHERE"},
        {"mpath=D:\\NOWHERE\\", "MENUPATH", "D:\\NOWHERE"},
        {"mpath=C:\\", "MENUPATH", "C:\\"},
        {"ipath=inst\\", "INSTPATH", wd + "\\inst"},
        {"mpath=" + temp.win("MENU\\x.txt"), "MENUPATH", temp.win("MENU\\x.txt")},
        {"ipath=" + temp.win("MENU"), "INSTPATH", menu},
    };
    for (const auto& c : cases) {
        SetUp();
        run({"mode=3", c.arg});
        EXPECT_EQ(var(c.var), c.want) << c.arg;
    }
}

// The old trace file is emptied, and trace is already on by the time the first step runs.
TEST_F(Main, TraceFileEmptiedAtStart) {
    temp.write("merva.log", "old records");
    run({"mode=3", "tpath=" + temp.win()});
    EXPECT_EQ(temp.read("merva.log"), "");
    EXPECT_TRUE(g_seen.trace_on);
}

TEST_F(Main, DesktopPaintedInPaletteColours) {
    run({"mode=3"});
    ASSERT_EQ(g_seen.screen.size(), 25u * 80u * 2u);
    const int desk = merva::colr_attr(50), version = merva::colr_attr(3);
    ASSERT_EQ(desk, 0x13);
    ASSERT_EQ(version, 0x1B);
    std::string label = std::string("версия "_866) + "2.0";
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            // The snapshot holds a character then an attribute per cell, row after row; cell (1,0)
            // starts at byte (1*80+0)*2 = 160.
            unsigned char ch = static_cast<unsigned char>(g_seen.screen[static_cast<std::size_t>((r * 80 + c) * 2)]);
            int attr = static_cast<unsigned char>(g_seen.screen[static_cast<std::size_t>((r * 80 + c) * 2 + 1)]);
            // The first 7 cells of the label are in the desktop colour and the next 3, the version
            // number, in the version colour.
            if (r == 0 && c < 10) {
                EXPECT_EQ(ch, static_cast<unsigned char>(label[static_cast<std::size_t>(c)])) << c;
                EXPECT_EQ(attr, c < 7 ? desk : version) << c;
            } else {
                EXPECT_EQ(ch, 0xB0) << r << "," << c;
                EXPECT_EQ(attr, desk) << r << "," << c;
            }
        }
}

// Start-up runs on 50 x 100, but the steps see 25 x 80; afterwards the size, colours, cursor and
// blink are back, with errorlevel 0.
TEST_F(Main, ScreenSizeAndConsoleRestored) {
    auto& h = test::fresh_runtime(50, 100);
    (void)h;
    con::setcolor("GR+/B");
    con::setcursor(2);
    con::setblink(true);
    run({"mode=3"});
    EXPECT_EQ(g_seen.maxrow, 24);
    EXPECT_EQ(g_seen.maxcol, 79);
    EXPECT_EQ(con::maxrow(), 49);
    EXPECT_EQ(con::maxcol(), 99);
    EXPECT_EQ(con::setcolor(), "GR+/B,N/W,N/N,N/N,N/W");
    EXPECT_EQ(con::setcursor(), 2);
    EXPECT_TRUE(con::setblink());
    EXPECT_EQ(rt::errorlevel(), 0);
}

TEST_F(Main, RunSettingsAfterStart) {
    run({"mode=3"});
    namespace n = rt::set_no;
    EXPECT_TRUE(rt::set_bool(n::Exact));
    EXPECT_TRUE(rt::set_bool(n::SoftSeek));
    EXPECT_EQ(rt::set_text(n::DateFormat), "dd/mm/yy");
    // Two-digit years: the eighty years before this one and the nineteen after.
    int year = 0, month = 0, day = 0;
    rt::split_date(rt::today(), year, month, day);
    EXPECT_EQ(rt::set_int(n::Epoch), year - 80);
    EXPECT_FALSE(rt::set_bool(n::Scoreboard));
    EXPECT_TRUE(rt::set_bool(n::Deleted));
    EXPECT_TRUE(rt::set_bool(n::Confirm));
    EXPECT_TRUE(rt::set_bool(n::Wrap));
    EXPECT_TRUE(rt::set_bool(n::Insert));
    EXPECT_EQ(rt::set_int(n::EventMask), 128);
    EXPECT_TRUE(rt::setkey(rt::key::AltK).is_block());
    Value colr = rt::var_get("COLR");
    // The colour table read by colr_attr holds 89 entries.
    EXPECT_EQ(colr.arr()->size(), 89u);
}

}  // namespace
