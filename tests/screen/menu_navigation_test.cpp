// Menu files and the menu loop: every line kind of a menu file, the search
// over the menu folder, the first menu's folder and the drives, the three
// failure boxes, the hint line, following directory changes, and bad files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "fileio.h"
#include "fixtures.h"
#include "menu_body.h"
#include "menu_run.h"
#include "rt/console.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/memvar.h"
#include "rt/process.h"
#include "rt/text.h"
#include "service.h"

namespace con = rt::con;
namespace fs = rt::fs;
namespace key = rt::key;
using rt::Value;

namespace {

// Reads a fixture menu whole and in binary, so CR LF pairs, lone LFs and end-of-file marks reach
// the reader as stored; a missing file fails the test but still yields an empty string.
std::string fixture(const std::string& name) {
    std::ifstream f(std::string(MERVA_SOURCE_DIR) + "/tests/fixtures/menus/" + name, std::ios::binary);
    EXPECT_TRUE(f.good()) << name;
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Converts a UTF-8 literal to the runtime's text form, so expected titles compare byte for byte
// with what read_menu returns from the fixtures.
std::string u(const char* utf8) { return rt::from_utf8(utf8); }

// ---- reading a menu file ---------------------------------------------------

struct Want {
    // The title, hotkey and command text of one expected entry; commands keep their CR LF line
    // ends exactly as the reader joins them.
    std::string title, hotkey, commands;
    bool enabled;
};

// The title is compared only when one is expected. The entry count is asserted first, so the loop
// below never indexes past either vector. The label names the case in every failure message.
void expect_menu(const merva::MenuFile& m, bool has_title, const std::string& title, const std::vector<Want>& want,
                 const std::string& label) {
    EXPECT_EQ(m.has_title, has_title) << label;
    if (has_title) {
        EXPECT_EQ(m.title, title) << label;
    }
    ASSERT_EQ(m.entries.size(), want.size()) << label;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(m.entries[i].title, want[i].title) << label << " entry " << i;
        EXPECT_EQ(m.entries[i].hotkey, want[i].hotkey) << label << " entry " << i;
        EXPECT_EQ(m.entries[i].commands, want[i].commands) << label << " entry " << i;
        EXPECT_EQ(m.entries[i].enabled, want[i].enabled) << label << " entry " << i;
    }
}

// Every case overwrites the same file name, and the handle is closed after reading so that the
// next write to that name is not blocked by an open handle.
merva::MenuFile read_bytes(const test::ScratchDir& dir, std::string_view bytes) {
    dir.write("m.mnu", bytes);
    int h = fs::fopen(dir.win("m.mnu"));
    EXPECT_GE(h, 0);
    merva::MenuFile m = merva::read_menu(h);
    fs::fclose(h);
    return m;
}

// Each case gives raw bytes and the parse expected from them. In the 300-byte cases the header "H"
// plus 299 h is split at 256 bytes: "H" plus 255 h fills the first piece, and the remaining 44 h
// become a second entry. When that rest begins with a blank, it is read as a command line of the
// first entry instead.
TEST(MenuFile, LineKinds) {
    test::ScratchDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        bool has_title;
        std::string title;
        std::vector<Want> entries;
    } cases[] = {
        {"title, two items with hotkeys, a separator",
         fixture("example.mnu"),
         true,
         u("Главное меню"),
         {{u("Первый пункт"), "A", "cd \\MENU\r\nprog one\r\n", true},
          {"------------", "", "", false},
          {u("Второй пункт"), "b", "prog two\r\n", true}}},
        {"every other kind of line",
         fixture("kinds.mnu"),
         false,
         "",
         {{u("Первый"), "", "cmd1\r\n", true},
          {"", ":", "", true},
          {"", "z", "", true},
          {"--", "A", "cmd2\t\r\n", true},
          {u("-- разделитель"), "", "", false},
          {u("Ёлка"), u("ж"), "cd  SUB\r\n", true}}},
        {"a title line and comments", fixture("title_only.mnu"), true, u("Только заголовок"), {}},
        {"separators only",
         fixture("separators.mnu"),
         true,
         "----",
         {{"-------", "", "cmd\r\n", false}, {"--", "", "", false}}},
        {"LF alone ends no line: one piece, which is the title",
         fixture("lf_only.mnu"),
         true,
         "one\n  cmd\nB:two\n",
         {}},
        {"an empty file", "", false, "", {}},
        {"only short lines", "a\r\n\r\nb\r\n\x1A", false, "", {}},
        {"a 300-byte header gives two entries",
         "Tt\r\nH" + std::string(299, 'h') + "\r\n  c\r\n",
         true,
         "Tt",
         {{"H" + std::string(255, 'h'), "", "", true}, {std::string(44, 'h'), "", "c\r\n", true}}},
        {"a 300-byte header whose rest begins with a blank",
         "Tt\r\nH" + std::string(255, 'h') + " " + std::string(43, 'h') + "\r\n",
         true,
         "Tt",
         {{"H" + std::string(255, 'h'), "", std::string(43, 'h') + "\r\n", true}}},
        {"a CR LF cut by the 256-byte piece",
         "Tt\r\n" + std::string(255, 'k') + "\r\n  cmd\r\n",
         true,
         "Tt",
         {{std::string(255, 'k') + "\r", "", "", true}, {"cmd", "", "", true}}},
        {"NUL bytes",
         std::string("Tt\r\nA:\0zero\r\n  c\0d\r\n", 20),
         true,
         "Tt",
         {{std::string("\0zero", 5), "A", std::string("c\0d\r\n", 5), true}}},
        {"a first header with a command stays an item", "One\r\n  c\r\n", false, "", {{"One", "", "c\r\n", true}}},
        {"a DOS end-of-file mark is dropped and the lines appended after it read",
         "Tt\r\nA:one\r\n  c\r\n\x1A"
         "B:two\r\n  d\r\n",
         true,
         "Tt",
         {{"one", "A", "c\r\n", true}, {"two", "B", "d\r\n", true}}},
        {"a mark at the very end gives no entry",
         "Tt\r\nA:one\r\n  c\r\n\x1A",
         true,
         "Tt",
         {{"one", "A", "c\r\n", true}}},
        {"marks within lines are dropped, the text around them kept",
         "Tt\r\nA:one\r\n  c1 \x1A\x1A  d\r\nB:two\x1A\r\n  e\r\n\x1A \r\n",
         true,
         "Tt",
         {{"one", "A", "c1   d\r\n", true}, {"two", "B", "e\r\n", true}}},
        {"a mark before a command line keeps it a command",
         "Tt\r\nA:one\r\n\x1A  c\r\n",
         true,
         "Tt",
         {{"one", "A", "c\r\n", true}}},
    };
    // One scratch folder serves every case, because read_bytes rewrites the file each time.
    for (const auto& c : cases) expect_menu(read_bytes(dir, c.bytes), c.has_title, c.title, c.entries, c.name);
}

// A read that no longer moves ends the file, although the handle's size says
// there is more: here a handle open for writing only, on which every read
// fails with nothing read.
TEST(MenuFile, ReadingEndsWhenAReadNoLongerMoves) {
    test::ScratchDir dir;
    std::string lines;
    for (int i = 0; i < 50; ++i) lines += "Item " + std::to_string(i) + "\r\n  cmd\r\n";
    dir.write("m.mnu", lines);
    // Mode 1 opens for writing only, so filesize still reports the whole file while every read
    // returns nothing.
    const int h = fs::fopen(dir.win("m.mnu"), 1);
    ASSERT_GE(h, 0);
    ASSERT_EQ(merva::filesize(h), static_cast<long long>(lines.size()));
    const merva::MenuFile m = merva::read_menu(h);
    // The position stays at 0: nothing was consumed, and read_menu returned instead of repeating
    // reads that never advance.
    EXPECT_EQ(merva::filepos(h), 0);
    fs::fclose(h);
    EXPECT_TRUE(m.entries.empty());
    EXPECT_FALSE(m.has_title);
}

// ---- the menu loop ---------------------------------------------------------

struct MenuCall {
    // What one call to the menu box showed: its title, the hint footer, the working directory at
    // that moment, the entry texts with their hotkeys and enabled flags, and the entry the cursor
    // started on.
    std::string title, footer, cwd;
    std::vector<std::string> titles, hotkeys;
    std::vector<bool> enabled;
    long long start;
};
// State shared by the fakes and the tests. SetUp clears it, because these globals outlive each
// test.
std::vector<MenuCall> g_menus;
std::vector<int> g_answers;
std::function<void(const std::string&)> g_on_run;

// Stands in for the menu box. It records each call and returns the answer scripted for that call's
// position, or 0 once the answers run out. The tests that pass no answers see exactly one box, so
// a 0 answer ends the loop.
int fake_fmenu(const merva::MenuBoxOptions& o) {
    MenuCall c{o.title.value_or(""), o.footer, fs::cwd(), {}, {}, {}, o.start};
    for (const Value& v : *o.items.arr()) c.titles.push_back(v.text());
    for (const Value& v : *o.hotkeys.arr()) c.hotkeys.push_back(v.text());
    for (const Value& v : *o.flags.arr()) c.enabled.push_back(v.log());
    g_menus.push_back(c);
    // More calls than answers: answer 0 instead of reading past the vector.
    if (g_menus.size() > g_answers.size()) return 0;
    return g_answers[g_menus.size() - 1];
}

// The commands the chosen entries run, each line as the interpreter gets it.
std::vector<std::string> g_commands_run;
// Records the line before calling the hook, so a hook can change files between a command and the
// next menu.
int fake_run(std::string_view line) {
    g_commands_run.emplace_back(line);
    if (g_on_run) g_on_run(std::string(line));
    return 0;
}
// Swallows commands without recording them, for the tests that look only at the screen.
int quiet_run(std::string_view) { return 0; }

class Navigation : public testing::Test {
protected:
    // Clears the globals and builds a fresh headless console. SetUp is also called again inside
    // some tests to start a second scenario. CFGFILE points into the scratch folder, color() loads
    // the palette, and writing work/.keep creates the work folder.
    void SetUp() override {
        g_menus.clear();
        g_answers.clear();
        g_commands_run.clear();
        g_on_run = nullptr;
        h = &test::fresh_runtime();
        rt::public_declare("CFGFILE", dir.win("plorex.txt"));
        merva::color();
        dir.write("work/.keep", "");
    }
    // Runs the menu loop from a folder with the answers the user gives.
    void navigate(const std::string& from, std::vector<int> answers, Value file = {}, Value folder = {},
                  Value title = {}) {
        // The answers are set before the folder switch. InFolder restores the old directory when
        // it goes out of scope, so the directory navigation left behind is taken while still
        // inside.
        g_answers = std::move(answers);
        test::InFolder in(from);
        merva::navigation(file, folder, title);
        end_cwd = fs::cwd();
    }
    // Searches all 25 rows for text already in the console's code page.
    bool screen_has(const std::string& cp866) const {
        for (int r = 0; r < 25; ++r)
            if (con::row_text(r).find(cp866) != std::string::npos) return true;
        return false;
    }
    // The canonical spelling of the work folder, which is the form the footer and the recorded cwd
    // are compared against.
    std::string work() const { return fs::truename(dir.win("work")); }

    con::Headless* h = nullptr;
    test::ScratchDir dir;
    std::string end_cwd;
    decltype(merva::fmenu)::Standin fmenu_{merva::fmenu, fake_fmenu};
    rt::Seam<int(std::string_view)>::Standin run_{rt::process::run, fake_run};
};

TEST_F(Navigation, ShowsTheMenuAndTheHintLine) {
    dir.write("work/merva.mnu", fixture("example.mnu"));
    navigate(dir.win("work"), {});
    ASSERT_EQ(g_menus.size(), 1u);
    const MenuCall& m = g_menus[0];
    EXPECT_EQ(m.title, u("Главное меню"));
    EXPECT_EQ(m.footer, work());
    EXPECT_EQ(m.titles, (std::vector<std::string>{u("Первый пункт"), "------------", u("Второй пункт")}));
    EXPECT_EQ(m.hotkeys, (std::vector<std::string>{"A", "", "b"}));
    EXPECT_EQ(m.enabled, (std::vector<bool>{true, false, true}));
    // A freshly read menu opens on its first entry.
    EXPECT_EQ(m.start, 1);

    // The hint line, each text at its column in its palette colour.
    struct Piece {
        int col;
        const char* text;
        int colour;
    } pieces[] = {{2, "│", 50},         {4, "Стрелка вниз", 25},
                  {16, ",", 50},        {18, "Стрелка вверх", 25},
                  {32, "навигация", 3}, {42, "│", 50},
                  {44, "Enter", 25},    {50, "выбор", 3},
                  {56, "│", 50},        {58, "Esc", 25},
                  {62, "или", 50},      {66, "F10", 25},
                  {70, "выход", 3},     {76, "│", 50}};
    // Builds the expected bottom row: blanks in colour 3 everywhere, with each piece's text and
    // colour laid over it from its column.
    std::string row(80, ' ');
    std::vector<int> attrs(80, merva::colr_attr(3));
    for (const Piece& p : pieces) {
        std::string t = u(p.text);
        row.replace(static_cast<std::size_t>(p.col), t.size(), t);
        for (std::size_t i = 0; i < t.size(); ++i)
            attrs[static_cast<std::size_t>(p.col) + i] = merva::colr_attr(p.colour);
    }
    EXPECT_EQ(con::row_text(24), row);
    // Each of the 80 cells is checked, so a piece in the wrong colour or a shifted piece fails on
    // the exact column.
    for (int c = 0; c < 80; ++c) EXPECT_EQ(con::cell(24, c).attr, attrs[static_cast<std::size_t>(c)]) << c;
}

TEST_F(Navigation, SameMenuAgainWithoutReadingTheFile) {
    dir.write("work/merva.mnu", fixture("example.mnu"));
    // After any command runs, the menu file is rewritten with different entries. The next box
    // still shows the old titles only if the file is not read again.
    g_on_run = [&](const std::string&) { dir.write("work/merva.mnu", "Changed\r\nX:x\r\n  y\r\n"); };
    rt::set(rt::set_no::TraceFile, dir.win("merva.log"));
    rt::set(rt::set_no::Trace, true);
    // Answer 3 runs "prog two" and the box reopens on entry 3. Answer 2 picks the separator, which
    // has no commands, so nothing runs and the box reopens on entry 2. Answer 0 leaves.
    navigate(dir.win("work"), {3, 2, 0});
    rt::set(rt::set_no::Trace, false);
    ASSERT_EQ(g_menus.size(), 3u);
    EXPECT_EQ(g_menus[1].start, 3);
    EXPECT_EQ(g_menus[1].titles, g_menus[0].titles);
    EXPECT_EQ(g_menus[1].footer, work());
    EXPECT_EQ(g_menus[2].start, 2);  // an entry without commands runs nothing
    EXPECT_EQ(g_commands_run, std::vector<std::string>{"prog two"});
    // The entry ran under the menu's title, as its trace records say.
    const std::string log = dir.read_log("merva.log");
    std::vector<std::string> values;
    // Collects every text between a >>> marker and the following <<< marker in the trace log, in
    // order.
    for (std::size_t p = 0; (p = log.find(">>>", p)) != std::string::npos; p += 3)
        values.push_back(log.substr(p + 3, log.find("<<<", p) - p - 3));
    // The expected title is converted with to_1251, because that is the form in which the quoted
    // title appears in the trace log.
    EXPECT_EQ(values,
              (std::vector<std::string>{"sTitle", rt::to_1251("\"" + u("Главное меню") + "\""), "run3", "prog two"}));
}

TEST_F(Navigation, FollowsDirectoryChanges) {
    dir.write("work/merva.mnu", u("A:Вниз\r\n  cd SUB\r\nE:Пусто\r\n  cd EMPTY\r\n"));
    dir.write("work/SUB/merva.mnu", u("U:Вверх\r\n  cd ..\r\n"));
    dir.write("work/EMPTY/.keep", "");
    // Into SUB (titled with the entry), back up, into EMPTY (no menu: the first
    // menu's folder again, under the starting title), then leave.
    navigate(dir.win("work"), {1, 1, 2, 0}, Value(), Value(), Value("Start"));
    ASSERT_EQ(g_menus.size(), 4u);
    EXPECT_EQ(g_menus[0].title, "Start");
    EXPECT_EQ(g_menus[1].title, u("Вниз"));
    // The footer follows the working directory, here the SUB folder below work.
    EXPECT_EQ(g_menus[1].footer, work() + "\\SUB");
    EXPECT_EQ(g_menus[1].titles, std::vector<std::string>{u("Вверх")});
    EXPECT_EQ(g_menus[2].title, u("Вверх"));
    EXPECT_EQ(g_menus[2].footer, work());
    EXPECT_EQ(g_menus[3].title, "Start");
    EXPECT_EQ(g_menus[3].footer, work());
    // EMPTY has no menu, so the loop changes back to the first menu's folder rather than only
    // reloading its file.
    EXPECT_EQ(g_menus[3].cwd, work());  // changed back to the first menu's folder
    // Every box starts on the first entry, including a menu returned to after running one of its
    // entries.
    for (const MenuCall& m : g_menus) EXPECT_EQ(m.start, 1);
}

TEST_F(Navigation, FallbackNameInTheFolder) {
    // The folder has no merva.mnu, only nc.mnu, and that file is loaded.
    dir.write("work/nc.mnu", "N:nc\r\n  x\r\n");
    navigate(dir.win("work"), {});
    ASSERT_EQ(g_menus.size(), 1u);
    EXPECT_EQ(g_menus[0].titles, std::vector<std::string>{"nc"});

    // Asked for by that name in any case: found by the first try.
    SetUp();
    dir.write("work/nc.mnu", "N:nc\r\n  x\r\n");
    // The name is given in upper case, and the lower-case file on disk is still found.
    navigate(dir.win("work"), {}, Value("NC.MNU"));
    EXPECT_EQ(g_menus.size(), 1u);
}

TEST_F(Navigation, NotFoundBoxes) {
    struct Case {
        const char* name;
        Value file, folder;
        std::vector<std::string> lines;
    } cases[] = {
        {"no menu folder given",
         Value(),
         Value(),
         {"Merva-menu", u("На компьютере не найден файл меню: nc.mnu"), u("программа завершит свою работу")}},
        {"nc.mnu asked for and missing", Value("nc.mnu"), Value(), {u("На компьютере не найден файл меню: nc.mnu")}},
        {"a menu folder given",
         Value("my.mnu"),
         Value(dir.win("work")),
         {u("В каталоге ") + dir.win("work"), u("не найдены файлы меню: my.mnu и nc.mnu")}},
        {"an empty name with a menu folder",
         Value(""),
         Value(dir.win("work")),
         {u("не найдены файлы меню: merva.mnu и nc.mnu")}},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh runtime and empty records.
        SetUp();
        // The key is queued 25,000 ms ahead, after the box's 20-second wait, so the box closes on
        // its timeout and the key is still pending afterwards.
        h->key('x', 25000);  // comes after the 20-second wait
        navigate(dir.win("work"), {}, c.file, c.folder);
        EXPECT_TRUE(g_menus.empty()) << c.name;
        // Lines are stored in the console's code page; to_utf8 makes the failure message readable.
        for (const auto& l : c.lines) EXPECT_TRUE(screen_has(l)) << c.name << ": " << rt::to_utf8(l);
        EXPECT_EQ(h->pending(), 1u) << c.name;
    }
}

TEST_F(Navigation, OpenErrorBox) {
    dir.write("work/merva.mnu", "A:a\r\n  x\r\n");
    // Holds the menu file open with mode 2 | 16, so that the menu loop's own open fails and the
    // error box shows code 32.
    int busy = fs::fopen(dir.win("work\\merva.mnu"), 2 | 16);
    ASSERT_GE(busy, 0);
    navigate(dir.win("work"), {});
    fs::fclose(busy);
    EXPECT_TRUE(g_menus.empty());
    EXPECT_TRUE(screen_has(u("Ошибка открытия файла")));
    EXPECT_TRUE(screen_has(work() + "\\merva.mnu"));
    EXPECT_TRUE(screen_has(u("(код ошибки: 32)")));
}

// A menu folder other than the working directory: its own file is read.
TEST_F(Navigation, MenuFolderGivenOpensTheFileFound) {
    dir.write("work/merva.mnu", "Here\r\nH:here\r\n  x\r\n");
    dir.write("menus/merva.mnu", "Other\r\nO:other\r\n  x\r\n");
    // The menu folder is given as its canonical path, different from the working directory the
    // loop starts in.
    navigate(dir.win("work"), {1, 0}, Value(), Value(fs::truename(dir.win("menus"))));
    ASSERT_EQ(g_menus.size(), 2u);
    EXPECT_EQ(g_menus[0].title, "Other");
    EXPECT_EQ(g_menus[0].footer, fs::truename(dir.win("menus")));
    // Reading the menu from the given folder does not change the working directory; the second
    // box's footer shows the work folder.
    EXPECT_EQ(g_menus[0].cwd, work());  // the working directory stays
    EXPECT_EQ(g_menus[1].footer, work());
}

#ifndef _WIN32
// Maps drive letters C, D and E to host folders, with C holding a START folder for the tests to
// start from.
class NavigationDrives : public Navigation {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.host() / "c" / "START");
        std::filesystem::create_directories(dir.host() / "d");
        std::filesystem::create_directories(dir.host() / "e");
        std::string drives = "C=" + (dir.host() / "c").string() + ";D=" + (dir.host() / "d").string() +
                             ";E=" + (dir.host() / "e").string();
        // The old drive mapping is released before a new one is installed, because SetUp can run
        // twice within one test.
        drives_.reset();  // SetUp may run again inside a test
        drives_ = std::make_unique<test::ScopedDrives>(drives);
        Navigation::SetUp();
    }
    // Drops the drive mapping at the end of each test.
    void TearDown() override { drives_.reset(); }
    std::unique_ptr<test::ScopedDrives> drives_;
};

TEST_F(NavigationDrives, SearchOverTheDrives) {
    // D:\MERVA holds nc.mnu and merva.mnu: merva.mnu is loaded there under the starting title.
    dir.write("d/MERVA/nc.mnu", "N:nc\r\n  x\r\n");
    dir.write("d/MERVA/merva.mnu", "M:merva\r\n  x\r\n");
    // E:\MERVA holds merva.mnu but not nc.mnu: it does not count.
    dir.write("e/MERVA/merva.mnu", "E:e\r\n  x\r\n");
    // C:\START has no menu and no folder is given, so the search moves to the drives.
    navigate("C:\\START", {}, Value(), Value(), Value("Start"));
    ASSERT_EQ(g_menus.size(), 1u);
    EXPECT_EQ(g_menus[0].titles, std::vector<std::string>{"merva"});
    EXPECT_EQ(g_menus[0].title, "Start");
    // The working directory ends in the folder the menu was found in, compared without regard to
    // case.
    EXPECT_TRUE(rt::iequal(end_cwd, "D:\\MERVA")) << end_cwd;
    EXPECT_TRUE(rt::iequal(g_menus[0].footer, "D:\\MERVA"));

    // The current drive is probed first.
    SetUp();
    dir.write("e/MERVA/nc.mnu", "F:first\r\n  x\r\n");
    // Makes E the current drive. It is probed first, so E:\MERVA, now holding nc.mnu, wins over
    // D:\MERVA.
    fs::diskchange('E');
    navigate("E:\\", {}, Value("other.mnu"));
    ASSERT_EQ(g_menus.size(), 1u);
    EXPECT_EQ(g_menus[0].titles, std::vector<std::string>{"first"});
}

TEST_F(NavigationDrives, NoDriveCountsAndAGivenFolderIsNeverLeft) {
    dir.write("e/MERVA/merva.mnu", "E:e\r\n  x\r\n");
    // E:\MERVA has merva.mnu but no nc.mnu, and D has nothing, so no drive counts and the
    // not-found box is shown.
    navigate("C:\\START", {});
    EXPECT_TRUE(g_menus.empty());
    EXPECT_TRUE(screen_has(u("На компьютере не найден файл меню: nc.mnu")));

    SetUp();
    dir.write("d/MERVA/nc.mnu", "N:nc\r\n  x\r\n");
    // With C:\START given as the menu folder, D:\MERVA is not used even though it holds nc.mnu;
    // the box names the given folder.
    navigate("C:\\START", {}, Value(), Value("C:\\START"));
    EXPECT_TRUE(g_menus.empty());
    EXPECT_TRUE(screen_has(u("В каталоге C:\\START")));
}
#endif

// ---- bad files through the real menu box -----------------------------------

class BadFiles : public testing::Test {
protected:
    // The real menu box is used here; only commands are replaced, by quiet_run.
    void SetUp() override {
        h = &test::fresh_runtime();
        rt::public_declare("CFGFILE", dir.win("plorex.txt"));
        merva::color();
    }
    con::Headless* h = nullptr;
    test::ScratchDir dir;
    rt::Seam<int(std::string_view)>::Standin run_{rt::process::run, quiet_run};
};

TEST_F(BadFiles, EndWithoutCrashOrHang) {
    // A fixed seed makes the 64 KB of random bytes the same on every run.
    std::mt19937 rng(866);
    std::string binary(65536, '\0');
    for (char& c : binary) c = static_cast<char>(rng());
    std::string wide;
    // Three lines of 10,000 characters each, far longer than one 256-byte piece.
    for (int i = 0; i < 3; ++i) wide += std::string(10000, static_cast<char>('a' + i)) + "\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        bool waits;  // the box waits for a key
    } cases[] = {
        {"empty", "", false},
        {"binary", binary, true},
        {"NUL bytes", std::string(200, '\0') + "\r\n" + std::string("A:\0\0\r\n  \0\r\n", 11), true},
        {"lines of 10,000 characters", wide, true},
        {"separators only", fixture("separators.mnu"), false},
        {"a title line only", fixture("title_only.mnu"), false},
    };
    for (const auto& c : cases) {
        SetUp();
        dir.write("merva.mnu", c.bytes);
        // Esc is queued before navigation starts. A box that waits consumes it, and an empty menu
        // leaves it pending, which is what waits checks.
        h->key(key::Esc);
        test::InFolder in(dir.win());
        merva::navigation();
        EXPECT_EQ(h->pending(), c.waits ? 0u : 1u) << c.name;
        // No case may end in the not-found box, whose heading is "Merva-menu".
        for (int r = 0; r < 25; ++r) EXPECT_EQ(con::row_text(r).find("Merva-menu"), std::string::npos) << c.name;
    }
}

// 100,000 lines: the first is the title, the other 99,999 are entries.
TEST_F(BadFiles, AHundredThousandLinesScroll) {
    std::string many;
    for (int i = 1; i <= 100000; ++i) many += "Item " + std::to_string(i) + "\r\n";
    dir.write("merva.mnu", many);
    // The first key moves up from the first entry, which wraps to the last of the 99,999 entries.
    h->key(key::Up);  // wraps to the last entry
    // Key -4 runs the block bound by setkey below, which copies row 21 while the menu box is still
    // drawn.
    h->key(-4);
    h->key(key::Esc);
    std::string last_row;
    // The block only captures screen text and returns nil; Esc then closes the menu.
    rt::setkey(-4, Value(rt::make_block("test", [&](rt::Args&) {
        last_row = con::row_text(21);
        return Value();
    })));
    test::InFolder in(dir.win());
    merva::navigation();
    EXPECT_NE(last_row.find("Item 100000"), std::string::npos) << last_row;
}

}  // namespace
