// The item runner: batch detection, the built-in lines, "$cmd.bat", the
// trace records and the screen around the commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "cmd_quote.h"
#include "fixtures.h"
#include "menu_run.h"
#include "rt/console.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/memvar.h"
#include "rt/process.h"
#include "rt/sets.h"
#include "service.h"

namespace con = rt::con;
namespace fs = rt::fs;
using rt::Value;
using namespace rt::literals;

namespace {

// What the command interpreter was asked to run, and where.
struct Ran {
    std::string line, folder;
    bool desktop = false;
};
std::vector<Ran> g_runs;

int fake_run(std::string_view line) {
    bool desktop = con::cell(5, 5).ch == 0xB0 && con::cell(5, 5).attr == merva::colr_attr(50) &&
                   con::cell(0, 0).ch == 0xB0;
    g_runs.push_back({std::string(line), fs::cwd(), desktop});
    return 0;
}

std::vector<std::string> lines_run() {
    std::vector<std::string> out;
    for (const Ran& r : g_runs) out.push_back(r.line);
    return out;
}

class ItemRunner : public testing::Test {
protected:
    void SetUp() override {
        g_runs.clear();
        test::fresh_runtime();
        rt::public_declare("CFGFILE", dir.win("plorex.txt"));
        merva::color();
        con::dispbox(0, 0, 24, 79, "xxxxxxxxx", 0x07);
        dir.write("work/.keep", "");
    }
    test::ScratchDir dir;
    rt::Seam<int(std::string_view)>::Standin run_{rt::process::run, fake_run};
};

TEST(BatchDetection, Tokens) {
    struct Case {
        const char* text;
        bool batch;
    } cases[] = {
        {"go.BAT\r\n", true},
        {"prog.exe /x\r\n", true},
        {"@prog\r\n", true},
        {"Echo hi\r\n", true},
        {"CALL b\r\n", true},
        {"IF x\r\n", true},
        {"a (b)\r\n", true},
        {"GoTo end\r\n", true},
        {"exit\r\n", true},
        {"cd \\A\r\ncall b\r\n", true},
        {"callb\r\n", false},
        {"iffy\r\n", false},
        {"cd \\A\r\n", false},
        {"prog /x\r\n", false},
        {"", false},
        {"batman.ba t\r\n", false},
        // A folder name of a cd line is no command word; a separator or a
        // redirection after it makes the line more than a folder change.
        {"cd C:\\Program Files (x86)\\MERVA\r\n", false},
        {"cd echoes\r\n", false},
        {"CHDIR \\exit\\goto\r\n", false},
        {"cd\\calls\\if x\r\n", false},
        {"cd work & echo done> done.txt\r\n", true},
        {"cd work&exit\r\n", true},
        {"cd a | call b\r\n", true},
        {"chdir x >echo.txt\r\n", true},
        {"cd go.bat <in\r\n", true},
        {"cd x\r\necho y\r\n", true},
        {"cd work & dir\r\n", false},
        // Inside double quotes "&", "|", "<", ">" and brackets are part of
        // the folder's name; outside them they still count.
        {"cd \"C:\\A&B (1)\\MERVA\"\r\n", false},
        {"cd\"C:\\A&B\"\r\n", false},
        {"chdir \"x|y<z>\"\r\n", false},
        {"cd \"C:\\A&B\r\n", false},  // a quote left open runs to the end
        {"cd \"C:\\A B\" & echo x\r\n", true},
        {"cd \"C:\\A&B\"\r\ncall b\r\n", true},
    };
    for (const auto& c : cases) EXPECT_EQ(merva::is_batch_text(c.text), c.batch) << c.text;
}

// The batch text in ASCII: letters beyond ASCII go through environment
// variables, except in names that only match each other inside the batch.
TEST(BatchInAscii, LettersBeyondAsciiBecomeVariables) {
    using Vars = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string text, want;
        Vars vars;
    } cases[] = {
        {"echo x> тест.txt\r\n"_866, "echo x> %MERVA_U1%.txt\r\n", {{"MERVA_U1", "тест"_866}}},
        {"copy тест.txt \"C:\\Тест & (1)\\тест.bak\"\r\n"_866,
         "copy %MERVA_U1%.txt \"C:\\%MERVA_U2% & (1)\\%MERVA_U1%.bak\"\r\n",
         {{"MERVA_U1", "тест"_866}, {"MERVA_U2", "Тест"_866}}},
        {"prog /x\r\necho 100%% done\r\n", "prog /x\r\necho 100%% done\r\n", {}},
        // Labels, goto and call targets keep their bytes on both sides.
        {"goto метка\r\n:метка\r\n  :: заметка\r\ncall :метка да\r\nif 1==1 @goto метка\r\n"_866,
         "goto метка\r\n:метка\r\n  :: заметка\r\ncall :метка %MERVA_U1%\r\nif 1==1 @goto метка\r\n"_866,
         {{"MERVA_U1", "да"_866}}},
        // Variable names: set, if defined, %name%, %%x; their values and the
        // rest go through.
        {"set имя=значение\r\nif defined имя echo %имя%!\r\nfor %%ф in (*.txt) do echo %%ф ок\r\n"_866,
         "set имя=%MERVA_U1%\r\nif defined имя echo %имя%!\r\nfor %%ф in (*.txt) do echo %%ф %MERVA_U2%\r\n"_866,
         {{"MERVA_U1", "значение"_866}, {"MERVA_U2", "ок"_866}}},
        {"set /p ответ=Да?\r\n@echo %1 %~dp0Тест\r\n"_866,
         "set /p ответ=%MERVA_U1%?\r\n@echo %1 %~dp0%MERVA_U2%\r\n"_866,
         {{"MERVA_U1", "Да"_866}, {"MERVA_U2", "Тест"_866}}},
        {"", "", {}},
    };
    for (const Case& c : cases) {
        const merva::AsciiBatch got = merva::batch_in_ascii(c.text);
        EXPECT_EQ(got.text, c.want) << c.text;
        EXPECT_EQ(got.vars, c.vars) << c.text;
    }
}

TEST_F(ItemRunner, CommandLinesRunOneByOneWithTheDesktopShown) {
    test::InFolder in(dir.win("work"));
    const std::string before = con::savescreen(0, 0, 24, 79);
    con::setcolor("GR+/B");
    const std::string colour = con::setcolor();
    con::setcursor(con::CursorInsert);
    EXPECT_TRUE(merva::run_item(Value("  prog one  \r\n\r\nrem\tx\r\nprog two\r\n"), Value("T")));
    EXPECT_EQ(lines_run(), (std::vector<std::string>{"prog one", "rem\tx", "prog two"}));
    for (const Ran& r : g_runs) {
        EXPECT_TRUE(r.desktop) << r.line;
        EXPECT_EQ(r.folder, fs::truename(dir.win("work")));
    }
    EXPECT_EQ(con::savescreen(0, 0, 24, 79), before);
    EXPECT_EQ(con::setcolor(), colour);
    EXPECT_EQ(con::setcursor(), con::CursorInsert);
}

TEST_F(ItemRunner, BuiltInLines) {
    dir.write("work/MENU/SUB/.keep", "");
    dir.write("work/A&B (1)/.keep", "");
    const std::string work = fs::truename(dir.win("work"));
    struct Case {
        const char* name;
        std::string commands;
        std::string folder;  // relative to work, "" for work itself
        std::vector<std::string> runs;
        std::vector<std::string> made;
    } cases[] = {
        {"cd into a folder", "cd MENU\\SUB\r\n", "MENU\\SUB", {}, {}},
        {"cd directly followed by the name", "cdMENU\r\n", "MENU", {}, {}},
        {"chdir and mkdir take the rest after five letters", "chdir MENU\r\nmkdir NEW\r\n", "MENU", {}, {"MENU\\NEW"}},
        {"md directly followed by the name", "mdX\r\nprog\r\n", "", {"prog"}, {"X"}},
        {"cd to a missing folder stops the entry", "cd NOWHERE\r\nprog\r\n", "", {}, {}},
        {"md alone fails and stops the entry", "md\r\nprog\r\n", "", {}, {}},
        {"md of an existing folder fails", "md MENU\r\nprog\r\n", "", {}, {}},
        {"cd alone changes nothing", "cd\r\nprog\r\n", "", {"prog"}, {}},
        {"the lines before a failure stay done", "cd MENU\r\ncd NOWHERE\r\nprog\r\n", "MENU", {}, {}},
        {"remarks in any case", "rem cd MENU\r\nRem\r\nREM\r\nrem  x\r\n", "", {}, {}},
        {"a drive that does not exist stops the entry", "1:\r\nprog\r\n", "", {}, {}},
        {"a drive letter of a missing drive stops too", "cd MENU\r\n9:\r\nprog\r\n", "MENU", {}, {}},
        {"a quoted folder is one name", "cd \"A&B (1)\"\r\n", "A&B (1)", {}, {}},
        {"quoted after chdir, with blanks", "chdir  \"MENU\\SUB\" \r\n", "MENU\\SUB", {}, {}},
    };
    for (const auto& c : cases) {
        SetUp();
        std::error_code ec;
        std::filesystem::remove_all(dir.host() / "work" / "X", ec);
        std::filesystem::remove_all(dir.host() / "work" / "MENU" / "NEW", ec);
        test::InFolder in(work);
        merva::run_item(Value(c.commands), Value("T"));
        EXPECT_TRUE(rt::iequal(fs::cwd(), c.folder.empty() ? work : work + "\\" + c.folder))
            << c.name << ": " << fs::cwd();
        EXPECT_EQ(lines_run(), c.runs) << c.name;
        for (const auto& m : c.made) EXPECT_TRUE(fs::isdir(work + "\\" + m)) << c.name << ": " << m;
    }
}

#ifndef _WIN32
// A second drive through the drive table: C and D are folders of the scratch folder.
class ItemRunnerDrives : public ItemRunner {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.host() / "c" / "MENU" / "SUB");
        std::filesystem::create_directories(dir.host() / "d" / "WORK");
        std::string drives = "C=" + (dir.host() / "c").string() + ";D=" + (dir.host() / "d").string();
        drives_.reset();  // SetUp may run again inside a test
        drives_ = std::make_unique<test::ScopedDrives>(drives);
        ItemRunner::SetUp();
    }
    void TearDown() override { drives_.reset(); }
    std::unique_ptr<test::ScopedDrives> drives_;
};

TEST_F(ItemRunnerDrives, DriveChanges) {
    struct Case {
        const char* commands;
        const char* cwd;
    } cases[] = {
        {"cd \\MENU\\SUB\r\n", "C:\\MENU\\SUB"},
        {"d:\r\ncd \\WORK\r\n", "D:\\WORK"},
        {"cd d:\\work\r\n", "D:\\work"},
        {"cd d:\r\n", "D:\\"},
        {"D:\r\n", "D:\\"},
        {"cd q:\\x\r\nprog\r\n", "C:\\"},
    };
    for (const auto& c : cases) {
        fs::diskchange('D');
        fs::dirchange("D:\\");
        fs::diskchange('C');
        fs::dirchange("C:\\");
        g_runs.clear();
        merva::run_item(Value(c.commands));
        EXPECT_TRUE(rt::iequal(fs::cwd(), c.cwd)) << c.commands << ": " << fs::cwd();
        EXPECT_TRUE(g_runs.empty()) << c.commands;
    }
}
#endif

TEST_F(ItemRunner, BatchModeWritesAndRunsCmdBat) {
    test::InFolder in(dir.win("work"));
    const std::string work = fs::truename(dir.win("work"));
    dir.write("work/$cmd.bat", "old batch that is replaced");
    merva::run_item(Value("prog.exe /x\r\n"), Value("T"));
    EXPECT_EQ(dir.read("work/$cmd.bat"), "@echo off\r\nprog.exe /x\r\n\x1A");
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].line, "\"" + work + "\\$cmd.bat\"");
    EXPECT_TRUE(g_runs[0].desktop);

    // Directory changes in a batch entry happen in the child, not here.
    g_runs.clear();
    merva::run_item(Value("cd \\A\r\ncall b\r\n"), Value("T"));
    EXPECT_EQ(fs::cwd(), work);
    EXPECT_EQ(dir.read("work/$cmd.bat"), "@echo off\r\ncd \\A\r\ncall b\r\n\x1A");
    EXPECT_EQ(g_runs.size(), 1u);
}

TEST_F(ItemRunner, BatchFileThatCannotBeWrittenRunsNothing) {
    dir.write("work/$cmd.bat/inside", "a folder in the way");
    test::InFolder in(dir.win("work"));
    const std::string before = con::savescreen(0, 0, 24, 79);
    EXPECT_TRUE(merva::run_item(Value("echo hi\r\n"), Value("T")));
    EXPECT_TRUE(g_runs.empty());
    EXPECT_EQ(con::savescreen(0, 0, 24, 79), before);
}

TEST_F(ItemRunner, TraceRecords) {
    test::InFolder in(dir.win("work"));
    rt::set(rt::set_no::TraceFile, dir.win("merva.log"));
    rt::set(rt::set_no::Trace, true);
    rt::call("RUN_ITEM", {Value("prog one\r\n"), Value(rt::from_utf8("  Гл\"авное  "))});
    rt::call("RUN_ITEM", {Value("echo x\r\n"), Value("")});
    rt::call("RUN_ITEM", {Value("rem only\r\n")});
    rt::set(rt::set_no::Trace, false);
    const std::string log = dir.read_log("merva.log");
    const std::string work = fs::truename(dir.win("work"));
    std::vector<std::string> values;
    for (std::size_t p = 0; (p = log.find(">>>", p)) != std::string::npos; p += 3)
        values.push_back(log.substr(p + 3, log.find("<<<", p) - p - 3));
    EXPECT_EQ(values,
              (std::vector<std::string>{"sTitle", rt::to_1251(rt::from_utf8("\"Гл'авное\"")), "run3", "prog one",
                                        "sTitle", "", "run2", work + "\\$cmd.bat", "sTitle", "\"MERVA\""}));
    EXPECT_EQ(log.rfind("[menu_run->RUN_ITEM] (", 0), 0u) << log;
}

// A folder whose name holds "%": the interpreter would expand %PATH% in the
// batch file's path, so the batch file is named from the working directory,
// where the command runs.
TEST_F(ItemRunner, BatchModeInAFolderWithPercentSigns) {
    dir.write("a%PATH%b/.keep", "");
    test::InFolder in(dir.win("a%PATH%b"));
    const std::string folder = fs::truename(dir.win("a%PATH%b"));
    merva::run_item(Value("echo x\r\n"), Value("T"));
    EXPECT_EQ(dir.read("a%PATH%b/$cmd.bat"), "@echo off\r\necho x\r\n\x1A");
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].line.find('%'), std::string::npos) << g_runs[0].line;
    EXPECT_NE(g_runs[0].line.find("$cmd.bat"), std::string::npos) << g_runs[0].line;
    EXPECT_EQ(g_runs[0].folder, folder);
}

// The real command interpreter: the quoted batch file runs in folders whose
// names hold blanks, "&", brackets and percent signs (around the name of a
// variable that exists, too); a command that does not exist is reported by
// the interpreter and the runner comes back.
TEST(ItemRunnerInterpreter, RealBatchInAnAwkwardFolder) {
    for (const char* folder : {"a b&(c)", "100% a%PATH%b"}) {
        test::fresh_runtime();
        test::ScratchDir dir;
        rt::public_declare("CFGFILE", dir.win("plorex.txt"));
        merva::color();
        dir.write(std::string(folder) + "/.keep", "");
        test::InFolder in(dir.win(folder));
        EXPECT_TRUE(merva::run_item(Value("echo made>out.txt\r\n"), Value("T")));
        EXPECT_EQ(rt::rtrim(rt::alltrim(dir.read(std::string(folder) + "/out.txt"))).substr(0, 4), "made") << folder;
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(dir.host())) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{folder});
        EXPECT_TRUE(merva::run_item(Value("no_such_command_for_merva\r\n"), Value("T")));
    }
}

// Letters beyond ASCII in a batch entry name the files they say, whatever
// code page the interpreter reads the batch file in (the Windows tests run
// where it is 437), also in a folder with such letters and a "&".
TEST(ItemRunnerInterpreter, CyrillicNamesInABatchEntry) {
    test::ScratchDir dir;
    rt::public_declare("CFGFILE", dir.win("plorex.txt"));
    merva::color();
    // Named through the runtime: the names are code page 866.
    const std::string folder = dir.win("Тест & (1)"_866);
    ASSERT_EQ(fs::makedir(folder), 0);
    test::InFolder in(folder);
    ASSERT_TRUE(rt::iequal(fs::cwd(), fs::truename(folder))) << fs::cwd();
    EXPECT_TRUE(merva::run_item(Value("echo x> тест.txt\r\nif exist тест.txt echo да> \"ответ да.txt\"\r\n"_866)));
    std::vector<std::string> texts;  // and no file of a name read in another code page
    for (const fs::DirEntry& e : fs::directory(folder + "\\*.txt")) texts.push_back(e.name);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"ответ да.txt"_866, "тест.txt"_866}));
}

}  // namespace
