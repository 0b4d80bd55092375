// The command runner: exit levels from the interpreter and from
// "errorlvl.log", the working folder and drive changed and put back, the
// commands that never start, and EXECUTE's quoting of a program path.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "fixtures.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/process.h"
#include "rt/sets.h"
#include "rt/sysinfo.h"
#include "swprun.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = rt::fs;
using rt::Value;
using namespace rt::literals;

namespace {

// How many times a text occurs in another.
std::size_t occurrences(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size())) ++n;
    return n;
}

class Runner : public testing::Test {
protected:
    void SetUp() override {
        rt::set(rt::set_no::TraceFile, dir.win("trace.log"));
        rt::set(rt::set_no::Trace, false);
        dir.write("work/.keep", "");
        merva::swperrlev(Value(0));
    }
    std::string trace() const { return dir.exists("trace.log") ? dir.read("trace.log") : std::string(); }
    test::ScratchDir dir;
};

// The same command lines on either system: on POSIX they are cmd's language
// too, through the batch interpreter.
constexpr const char* kMissingCommand = "nosuchcommand-merva";
constexpr int kMissingCode = 9009;
// Writes the text into errorlvl.log and exits with the code.
std::string leaves(const char* text, int code) {
    return std::string(">errorlvl.log echo ") + text + "& exit " + std::to_string(code);
}

TEST_F(Runner, ExitLevelFromTheInterpreterAndFromTheLevelFile) {
    test::InFolder in(dir.win("work"));
    struct Case {
        const char* name;
        std::string command;
        int level;
    } cases[] = {
        {"success", "exit 0", 0},
        {"failure with 3", "exit 3", 3},
        {"a command that does not exist", kMissingCommand, kMissingCode},
        {"the file's digit over a zero exit", leaves("3", 0), 3},
        {"the file's number over another exit", leaves(" 12x", 5), 12},
        {"only the first five bytes", leaves("123456", 0), 12345},
        {"text that is no number gives 0", leaves("abc", 4), 0},
        {"a negative number leaves the interpreter's code", leaves("-5", 2), 2},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(merva::swpruncmd(c.command)) << c.name;
        EXPECT_EQ(merva::swperrlev(), c.level) << c.name;
        EXPECT_EQ(rt::call("SWPERRLEV").as_int(), c.level) << c.name;
        EXPECT_FALSE(dir.exists("work/errorlvl.log")) << c.name << ": the level file is erased";
    }
    EXPECT_EQ(trace(), "") << "a run without failures writes no record";
}

TEST_F(Runner, AStaleLevelFileIsErasedBeforeTheCommand) {
    test::InFolder in(dir.win("work"));
    dir.write("work/errorlvl.log", "9");
    EXPECT_TRUE(merva::swpruncmd("exit 1"));
    EXPECT_EQ(merva::swperrlev(), 1);
    EXPECT_FALSE(dir.exists("work/errorlvl.log"));
}

TEST_F(Runner, SwperrlevStoresOnlyNumbers) {
    EXPECT_EQ(rt::call("SWPERRLEV", rt::Args{Value(7)}).as_int(), 7);
    EXPECT_EQ(rt::call("SWPERRLEV", rt::Args{Value("9")}).as_int(), 7);
    EXPECT_EQ(rt::call("SWPERRLEV").as_int(), 7);
}

TEST_F(Runner, RunsInTheWorkingFolderAndComesBack) {
    // A folder with blanks, "&", "%" and Cyrillic letters.
    const std::string sub = "work\\"_866 + "Папка & 100% x"_866;
    ASSERT_EQ(fs::makedir(dir.win(sub)), 0);
    test::InFolder in(dir.win("work"));
    const std::string before = fs::cwd();
    EXPECT_TRUE(merva::swpruncmd(leaves("4", 0), 600, dir.win(sub)));
    EXPECT_EQ(merva::swperrlev(), 4) << "the level file is read in the working folder";
    EXPECT_EQ(fs::cwd(), before);
    // A folder without a drive is taken from the current one.
    EXPECT_TRUE(merva::swpruncmd(leaves("6", 0), 600, "Папка & 100% x"_866));
    EXPECT_EQ(merva::swperrlev(), 6);
    EXPECT_EQ(fs::cwd(), before);
}

#ifndef _WIN32
TEST_F(Runner, ADriveAloneChangesOnlyTheDriveAndBothComeBack) {
    dir.write("d/inner/.keep", "");
    test::ScopedDrives drives("C=/;D=" + dir.host().string() + "/d");
    ASSERT_TRUE(fs::diskchange('D'));
    ASSERT_EQ(fs::dirchange("D:\\inner"), 0);
    ASSERT_TRUE(fs::diskchange('C'));
    ASSERT_EQ(fs::dirchange(dir.win("work")), 0);
    const std::string before = fs::cwd();
    // The command runs in drive D's current folder.
    EXPECT_TRUE(merva::swpruncmd("echo here > mark.txt", 600, "D:"));
    EXPECT_TRUE(dir.exists("d/inner/mark.txt"));
    EXPECT_EQ(fs::cwd(), before);
    // A drive and a folder.
    EXPECT_TRUE(merva::swpruncmd("echo here > top.txt", 600, "D:\\"));
    EXPECT_TRUE(dir.exists("d/top.txt"));
    EXPECT_EQ(fs::cwd(), before);
    EXPECT_EQ(fs::dirname('D'), "\\") << "the other drive keeps the folder the command ran in";
}
#endif

TEST_F(Runner, ACommandThatNeverStartsReturnsFalseWithOneTraceRecord) {
    test::InFolder in(dir.win("work"));
    const std::string before = fs::cwd();
    struct Case {
        const char* name;
        std::string command;
        long long min_kb;
        std::string folder;
        std::string subcode, description;
    } cases[] = {
        {"empty command", "", 600, "", "1000", "Не задана команда для исполнения"_866},
        {"missing drive", "exit 0", 600, "1:\\x", "1001", "Невозможно перейти на диск: 1"_866},
        {"missing folder", "exit 0", 600, "nowhere", "1002",
         "Невозможно перейти в каталог на диске "_866 + std::string(1, fs::curdrive()) + ": nowhere"},
        {"too little memory", "exit 0", 1LL << 50, "", "1003", "Мало памяти: "_866 + std::to_string(1LL << 50)},
    };
    for (const auto& c : cases) {
        dir.write("trace.log", "");
        merva::swperrlev(Value(9));
        EXPECT_FALSE(merva::swpruncmd(c.command, c.min_kb, c.folder)) << c.name;
        EXPECT_EQ(merva::swperrlev(), 0) << c.name;
        EXPECT_FALSE(rt::set(rt::set_no::Trace).log()) << c.name << ": the trace setting is put back";
        const std::string log = trace();
        EXPECT_EQ(occurrences(log, c.description), 1u) << c.name << "\n" << log;
        EXPECT_NE(log.find(c.subcode), std::string::npos) << c.name;
        EXPECT_NE(log.find("RUN"), std::string::npos) << c.name;
        EXPECT_EQ(fs::cwd(), before) << c.name;
    }
    // By name too.
    EXPECT_FALSE(rt::call("SWPRUNCMD", rt::Args{Value("")}).log());
}

// ---- EXECUTE -------------------------------------------------------------------

// What EXECUTE's runner hands to the interpreter, which answers level 4.
std::vector<std::string> g_handed;
int fake_run(std::string_view command) {
    g_handed.emplace_back(command);
    return 4;
}

TEST_F(Runner, ExecuteQuotesTheProgramPathItFinds) {
    dir.write("Program Files/Tool/tool.exe", "");
    dir.write("Program Files/Tool/data/.keep", "");
    const std::string tool = dir.win("Program Files\\Tool\\tool.exe");
    const std::string folder = dir.win("Program Files\\Tool");
    struct Case {
        const char* name;
        std::string line;
        Value no_parse;
        std::string handed;
    } cases[] = {
        {"program and arguments", tool + " /x D:\\data", {}, "\"" + tool + "\"  /x D:\\data"},
        {"program alone", tool, {}, "\"" + tool + "\""},
        {"arguments with blanks in a row", tool + "  /x", {}, "\"" + tool + "\"   /x"},
        {"no program found: blanks before a separator dropped",
         folder + "\\nothing \\here ",
         {},
         folder + "\\nothing\\here"},
        {"blanks dropped below a missing folder too",
         folder + "\\no \\such \\place \\x",
         {},
         folder + "\\no\\such\\place\\x"},
        {"a folder found with a blank after it keeps it",
         folder + "\\data \\..\\tool.exe /q",
         {},
         "\"" + folder + "\\data \\..\\tool.exe\"  /q"},
        {"no separator: unchanged", "prog /x", {}, "prog /x"},
        {"a double quote: unchanged", "\"" + tool + "\" /x", {}, "\"" + tool + "\" /x"},
        {"the no-parse flag: unchanged", tool + " /x", Value("y"), tool + " /x"},
        {"an empty no-parse flag parses", tool + " /x", Value(""), "\"" + tool + "\"  /x"},
    };
    auto run = rt::standin(rt::process::run, fake_run);
    test::InFolder in(dir.win());  // the runner's level file is looked for here
    for (const auto& c : cases) {
        g_handed.clear();
        rt::errorlevel(0);
        EXPECT_TRUE(merva::execute(c.line, {}, c.no_parse)) << c.name;
        ASSERT_EQ(g_handed.size(), 1u) << c.name;
        EXPECT_EQ(g_handed[0], c.handed) << c.name;
        EXPECT_EQ(rt::errorlevel(), 4) << c.name << ": the command's level is the program's exit code";
    }
    EXPECT_FALSE(rt::set(rt::set_no::Trace).log()) << "the trace setting is put back";
    const std::string log = trace();
    for (const char* label : {"Dir1", "File2", "Other1", "Other2", "End parce"})
        EXPECT_NE(log.find(label), std::string::npos) << label;
}

TEST_F(Runner, ExecuteOfACommandNotStartedEndsWithTheFailureLevel) {
    // Too little memory free: the runner refuses to start the command.
    auto run = rt::standin(rt::process::run, fake_run);
    test::InFolder in(dir.win());  // the runner's level file is looked for here
    auto memory = rt::standin(rt::sysinfo::memory_kb, [] { return 599LL; });
    g_handed.clear();
    rt::errorlevel(0);
    try {
        merva::execute("prog", Value(7));
        ADD_FAILURE() << "the program should end";
    } catch (const rt::Quit& q) {
        EXPECT_EQ(q.code, 7);
    }
    // Without a failure level the result says it.
    rt::errorlevel(3);
    EXPECT_FALSE(merva::execute("prog"));
    EXPECT_EQ(rt::errorlevel(), 0);
    EXPECT_TRUE(g_handed.empty()) << "nothing ran";
}

// A long line of many parts is prepared and handed on whole.
TEST_F(Runner, ExecuteOfATenThousandCharacterLine) {
    std::string line = "exit 2 ";
    while (line.size() < 10000) line += "a\\";
    auto run = rt::standin(rt::process::run, fake_run);
    test::InFolder in(dir.win());  // the runner's level file is looked for here
    g_handed.clear();
    EXPECT_TRUE(merva::execute(line));
    ASSERT_EQ(g_handed.size(), 1u);
    EXPECT_EQ(g_handed[0], line);
}

// The real runner: an empty command never starts (it used to count as run).
TEST_F(Runner, ExecuteOfAnEmptyCommandTakesTheFailureBranch) {
    rt::errorlevel(0);
    try {
        rt::call("EXECUTE", rt::Args{Value(""), Value(5)});
        ADD_FAILURE() << "the program should end";
    } catch (const rt::Quit& q) {
        EXPECT_EQ(q.code, 5);
    }
}

// Through the interpreter: a program in a folder whose name holds blanks,
// "&", "%" and Cyrillic letters runs with its argument and its exit level.
TEST_F(Runner, ExecuteRunsAProgramInAFolderWithAwkwardCharacters) {
    const std::string folder = "Прог & 100% x"_866;
    ASSERT_EQ(fs::makedir(dir.win(folder)), 0);
    ASSERT_TRUE(fs::memowrit(dir.win(folder + "\\tool.bat"), "@echo off\r\necho %1> got.txt\r\nexit 3\r\n", false));
    test::InFolder in(dir.win());
    rt::errorlevel(0);
    EXPECT_TRUE(rt::call("EXECUTE", rt::Args{Value(dir.win(folder + "\\tool.bat") + " /x")}).log());
    EXPECT_EQ(rt::errorlevel(), 3);
    EXPECT_EQ(merva::swperrlev(), 3);
    ASSERT_TRUE(dir.exists("got.txt"));
    EXPECT_EQ(dir.read("got.txt").substr(0, 2), "/x");
    rt::errorlevel(0);
}

#ifndef _WIN32
// A program (no batch file) named by its Windows path runs by its host path.
TEST_F(Runner, ExecuteRunsAProgramByItsWindowsPath) {
    const std::string folder = "Прог & 100% $x"_866;
    ASSERT_EQ(fs::makedir(dir.win(folder)), 0);
    ASSERT_TRUE(fs::memowrit(dir.win(folder + "\\tool.exe"), "#!/bin/sh\nprintf '%s' \"$1\" > got.txt\nexit 6\n",
                             false));
    ASSERT_EQ(chmod(fs::host_path(dir.win(folder + "\\tool.exe")).c_str(), 0755), 0);
    test::InFolder in(dir.win());
    rt::errorlevel(0);
    EXPECT_TRUE(merva::execute(dir.win(folder + "\\TOOL.EXE") + " /y"));
    EXPECT_EQ(rt::errorlevel(), 6);
    EXPECT_EQ(dir.read("got.txt"), "/y");
    rt::errorlevel(0);
}
#endif

}  // namespace

// The low-memory message gives the support telephone number of the
// installation's environment, and asks for the call alone without one.
TEST(LowMemoryMessage, TheSupportNumberComesFromTheEnvironment) {
    {
        test::ScopedEnv phone("MERVA_SUPPORT_PHONE", " (495) 123-45-67 ");
        EXPECT_EQ(merva::developers_call_line(), "Сообщите об ошибке разработчикам по телефону (495) 123-45-67"_866);
    }
    for (const char* none : {static_cast<const char*>(nullptr), "", "   "}) {
        test::ScopedEnv phone("MERVA_SUPPORT_PHONE", none);
        EXPECT_EQ(merva::developers_call_line(), "Сообщите об ошибке разработчикам"_866) << (none ? none : "unset");
    }
}
