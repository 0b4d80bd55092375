// Commands through the command interpreter: exit codes, the current folder,
// the console handed over and taken back, batch files the program writes,
// and (POSIX) their conversion into shell scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "fixtures.h"
#include "rt/platform.h"
#include "rt/process.h"

#ifndef _WIN32
#include <csignal>
#endif

namespace con = rt::con;
using rt::Value;

namespace {

TEST(Run, GivesTheInterpretersExitCode) {
    struct Case {
        const char* cmd;
        int code;
    } cases[] = {
        {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"nosuchcommand-merva 2>nul", 9009}, {"exit 1000", 1000},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::process::run(c.cmd), c.code) << c.cmd;
}

TEST(Run, TheExitCodeComesBackByReference) {
    auto cell = std::make_shared<Value>(Value(-1));
    rt::Args a{Value("exit 5"), Value(cell)};
    Value r = rt::call("__RUN", a);
    EXPECT_TRUE(r.is_nil());
    EXPECT_EQ(cell->integer(), 5);
    // Passed by value, the code goes nowhere and nothing fails.
    EXPECT_TRUE(rt::call("__RUN", rt::Args{Value("exit 1"), Value(0)}).is_nil());
}

TEST(Run, StartsInTheCurrentFolderAndTakesCyrillicNames) {
    test::ScratchDir dir;
    test::InFolder in(dir.win());
    using namespace rt::literals;
    std::string cmd = "echo made> "_866;
    cmd += "файл.txt"_866;
    EXPECT_EQ(rt::process::run(cmd), 0);
    EXPECT_TRUE(rt::fs::file("файл.txt"_866));
    EXPECT_EQ(rt::fs::memoread("файл.txt"_866).substr(0, 4), "made");
}

// A headless console that counts the hand-overs.
class CountingConsole : public con::Headless {
public:
    void suspend() override {
        ++suspends;
        presents_at_suspend = presents();
    }
    void resume() override { ++resumes; }
    int suspends = 0, resumes = 0, presents_at_suspend = 0;
};

TEST(Run, HandsTheConsoleOverAndShowsTheScreenAgain) {
    auto owned = std::make_unique<CountingConsole>();
    CountingConsole& c = *owned;
    con::install(std::move(owned));
    con::put_text(0, 0, "before", 0x1E);
    EXPECT_EQ(rt::process::run("exit 0"), 0);
    EXPECT_EQ(c.suspends, 1);
    EXPECT_EQ(c.resumes, 1);
    EXPECT_GE(c.presents_at_suspend, 1);             // the model was shown before the hand-over
    EXPECT_GT(c.presents(), c.presents_at_suspend);  // and again after it
    EXPECT_EQ(con::row_text(0).substr(0, 6), "before");
    test::fresh_runtime();
}

#ifndef _WIN32
TEST(Run, TheProgramIgnoresInterruptsWhileTheChildRuns) {
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    // The child interrupts its parent, this test: it survives and gets the code.
    EXPECT_EQ(rt::process::run("kill -INT %PPID% & exit 7"), 7);
    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}
#endif

// ---- batch files the program writes ------------------------------------------

std::string batch(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\r\n";
    return s;  // memowrit adds the 0x1A byte
}

// A program run apart from the screen: its exit code, a death by a signal,
// one that cannot start, and one ended for running too long, soon after
// its time is up.
TEST(RunApart, GivesTheExitCodeOrWhyThereIsNone) {
#ifdef _WIN32
    const std::string shell = rt::platform::getenv("COMSPEC");
    const std::string missing = "C:\\no\\such\\program.exe";
    const std::vector<std::string> slow = {"/c", "ping -n 30 127.0.0.1 > nul"};
#else
    const std::string shell = rt::fs::from_host("/bin/sh");
    const std::string missing = rt::fs::from_host("/no/such/program");
    const std::vector<std::string> slow = {"-c", "sleep 30"};
#endif
    struct Case {
        std::string program;
        std::vector<std::string> args;
        double seconds;
        int code;
    } cases[] = {
#ifdef _WIN32
        {shell, {"/c", "exit 3"}, 30, 3},
        {shell, {"/c", "exit 0"}, 30, 0},
#else
        {shell, {"-c", "exit 3"}, 30, 3},
        // No terminal of the program's: it cannot be opened.
        {shell, {"-c", "(: </dev/tty) 2>/dev/null && exit 4; exit 0"}, 30, 0},
        {shell, {"-c", "kill -SEGV $$"}, 30, 128 + SIGSEGV},
#endif
        {missing, {}, 30, rt::process::kNotStarted},
        {shell, slow, 0.5, rt::process::kTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + (c.args.empty() ? "" : c.args.back()));
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(rt::process::run_apart(c.program, c.args, c.seconds), c.code);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(static_cast<int>(c.seconds) + 10));
    }
}

TEST(RunBatch, RunsTheProgramsBatchFileByItsQuotedPath) {
    test::ScratchDir root;
    // A working folder whose name needs the quotes.
    std::string folder = root.win("a b&c (1)");
    ASSERT_EQ(rt::fs::makedir(folder), 0);
    test::InFolder in(folder);
    std::string bat = folder + "\\$cmd.bat";
    ASSERT_TRUE(rt::fs::memowrit(bat, batch({"@echo off", "echo one> out.txt", "echo two>> out.txt", "exit 4"})));
    EXPECT_EQ(rt::process::run("\"" + bat + "\""), 4);
    std::string out = rt::fs::memoread(folder + "\\out.txt");
    EXPECT_NE(out.find("one"), std::string::npos);
    EXPECT_NE(out.find("two"), std::string::npos);
    EXPECT_EQ(out.find("echo"), std::string::npos);  // "@echo off" printed nothing into it
}

TEST(RunBatch, ChangesFolderAndCallsAnotherBatchFile) {
    test::ScratchDir root;
    test::InFolder in(root.win());
    ASSERT_EQ(rt::fs::makedir(root.win("sub")), 0);
    ASSERT_TRUE(rt::fs::memowrit(root.win("sub\\b.bat"), batch({"@echo off", "echo %1> inner.txt"})));
    ASSERT_TRUE(rt::fs::memowrit(root.win("$cmd.bat"), batch({"@echo off", "cd sub", "call b arg1"})));
    rt::process::run_batch(root.win("$cmd.bat"));
    EXPECT_EQ(rt::fs::memoread(root.win("sub\\inner.txt")).substr(0, 4), "arg1");
    // The child's folder change is its own.
    EXPECT_EQ(rt::fs::cwd(), root.win());
}

// Variables and jumps to labels have the same effect through either
// interpreter: names without regard to case, "goto" forwards and back, to
// ":eof" and to a label that does not exist (the batch file ends there).
TEST(RunBatch, VariablesAndJumps) {
    test::ScratchDir root;
    test::InFolder in(root.win());
    ASSERT_TRUE(rt::fs::memowrit(root.win("$cmd.bat"),
                                 batch({"@echo off", "set Greeting=hello there", "goto Second", "echo skipped> out.txt",
                                        ":first", "echo %GREETING% from first>> out.txt",
                                        "set greeting=", "echo [%Greeting%]>> out.txt", "goto :eof",
                                        "echo after eof>> out.txt", ":second", "echo second> out.txt",
                                        "if exist out.txt goto FIRST", "echo never>> out.txt"})));
    rt::process::run_batch(root.win("$cmd.bat"));
    std::string out = rt::fs::memoread(root.win("out.txt"));
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    EXPECT_EQ(out, "second\nhello there from first\n[]\n");

    ASSERT_TRUE(rt::fs::memowrit(root.win("$cmd.bat"), batch({"@echo off", "echo one> out.txt", "goto nowhere 2>nul",
                                                              "echo two>> out.txt"})));
    rt::process::run_batch(root.win("$cmd.bat"));
    out = rt::fs::memoread(root.win("out.txt"));
    EXPECT_EQ(out.substr(0, 3), "one");
    EXPECT_EQ(out.find("two"), std::string::npos);
}

#ifndef _WIN32
// "pause" shows cmd's prompt, takes a key and ends the line; with its
// output to nul it shows nothing.
TEST(RunBatch, PauseWaitsForOneKey) {
    test::ScratchDir root;
    test::InFolder in(root.win());
    root.write("keys.txt", "xy");
    ASSERT_TRUE(rt::fs::memowrit(root.win("$cmd.bat"), batch({"@echo off", "pause < keys.txt > out.txt",
                                                              "pause>nul < keys.txt", "echo %1 after>> out.txt"})));
    EXPECT_EQ(rt::process::run_batch(root.win("$cmd.bat"), "arg"), 0);
    EXPECT_EQ(root.read("out.txt"), "Press any key to continue . . . \narg after\n");
}

// A translated script's own lines: between its helpers and its end.
std::string body(const std::string& sh) {
    auto at = sh.find("# batch\n");
    if (at == std::string::npos) return "<no body: " + sh + ">";
    std::string b = sh.substr(at + 8);
    const std::string end = "merva_exit\n";
    if (b.size() < end.size() || b.compare(b.size() - end.size(), end.size(), end) != 0) return "<no end: " + sh + ">";
    return b.substr(0, b.size() - end.size());
}

TEST(BatchToSh, ConvertsTheWordsTheProgramWrites) {
    test::ScratchDir root;
    test::InFolder in(root.win());
    std::string host = root.host().string();
    std::string w = root.win();  // the same folder as a program path
    struct Case {
        const char* name;
        std::string bat;
        std::string sh;
    } cases[] = {
        {"the 0x1A tail, CRs and echo off go", "@echo off\r\nprog /x\r\n\x1A", "merva_run 'prog' '/x'\n"},
        {"nothing after the 0x1A byte",
         "a\r\n\x1A"
         "b\r\n",
         "merva_run 'a'\n"},
        {"a last line without CR LF", "a\r\nb", "merva_run 'a'\nmerva_run 'b'\n"},
        {"remarks and labels", "rem x\r\n:: y\r\n:begin\r\nREM\r\n", ""},
        {"echo with a blank line", "echo.\r\necho. hello\r\necho on\r\n", "echo\nprintf '%s\\n' ' hello'\n"},
        {"echo to nul", "echo x > nul\r\necho y 2>NUL\r\n",
         "{ printf '%s\\n' 'x '; } >/dev/null\n{ printf '%s\\n' 'y '; } 2>/dev/null\n"},
        {"parameters, variables and %%", "echo %1 %PATH% 100%%\r\n", "printf '%s\\n' \"$1\"' '\"${PATH}\"' 100%'\n"},
        {"cd through the drive table", "cd " + w + "\r\n", "merva_cd '" + host + "'\n"},
        {"cd /d and chdir", "cd /d " + w + "\r\nchdir " + w + "\r\n",
         "merva_cd '" + host + "'\nmerva_cd '" + host + "'\n"},
        {"a relative cd", "cd sub\\dir\r\ncd..\r\n", "merva_cd 'sub/dir'\nmerva_cd '..'\n"},
        {"a drive alone", w.substr(0, 2) + "\r\n",
         "merva_cd '" + rt::fs::host_path(rt::fs::truename(w.substr(0, 2))) + "'\n"},
        {"exit codes", "exit\r\nexit /b 3\r\nexit 9\r\n", "merva_exit\nmerva_exit 3\nmerva_exit 9\n"},
        {"console looks do nothing", "color 1b\r\ntitle X\r\nCLS\r\n", ":\n:\nprintf '\\033[H\\033[2J'\n"},
        {"del, copy, rename, md", "del /Q x.txt > nul\r\ncopy /Y a.txt b.txt\r\nrename d\\a.exe a.save\r\nmd new\r\n",
         "{ merva_del QN '" + w + "\\x.txt' 'x.txt'; } >/dev/null\nmerva_copy y '" + w +
             "\\b.txt' 'b.txt' 'a.txt'\nmerva_ren 'a.save' 'd/a.exe'\nmerva_md 'new' 'new'\n"},
        {"wildcards stay live", "del *.tmp\r\n", "merva_del - '" + w + "\\' *'.tmp'\n"},
        {"a whole folder is asked about", "del *.*\r\nerase sub\\*\r\n",
         "merva_del -N '" + w + "' '.'\nmerva_del -N '" + w + "\\sub' 'sub'\n"},
        {"names part at ; and ,", "del a;b.txt,c\r\n",
         "merva_del -N '" + w + "\\a' 'a'; merva_del -N '" + w + "\\b.txt' 'b.txt'; merva_del -N '" + w + "\\c' 'c'\n"},
        {"if exist and if not exist", "if EXIST a.txt del /Q b.txt\r\nif NOT EXIST a.txt copy /Y c d\r\n",
         "if merva_exist 'a.txt'; then merva_del QN '" + w +
             "\\b.txt' 'b.txt'; fi\nif ! merva_exist 'a.txt'; then "
             "merva_copy y '" +
             w + "\\d' 'd' 'c'; fi\n"},
        {"if errorlevel and if not errorlevel", "if errorlevel 2 goto :eof\r\nif NOT ERRORLEVEL 1 echo ok\r\n",
         "merva_at=0\nwhile :; do\ncase $merva_at in\n0)\nif [ \"$merva_el\" -ge 2 ]; then break; fi\n"
         "if [ \"$merva_el\" -lt 1 ]; then printf '%s\\n' 'ok'; fi\nmerva_at=e ;;\n*) break ;;\nesac\ndone\n"},
        {"if with texts and names",
         "if \"%1\"==\"\" echo none\r\nif /i not a == B echo differ\r\nif defined x echo set\r\n",
         "if [ '\"'\"$1\"'\"' = '\"\"' ]; then printf '%s\\n' 'none'; fi\n"
         "if ! merva_ieq 'a' 'B'; then printf '%s\\n' 'differ'; fi\nif [ -n \"${X+1}\" ]; then printf '%s\\n' 'set'; fi\n"},
        {"start runs in the background", "start \"MERVA\" " + w + "\\prog mode=1\r\nstart /wait x\r\n",
         "( merva_run '" + host + "/prog' 'mode=1' ) &\nmerva_run 'x'\n"},
        {"a program given by its Windows path", w + "\\tool.exe /x\r\n", "merva_run '" + host + "/tool.exe' '/x'\n"},
        {"quotes inside a word are kept for the shell", "\"" + w + "\\my tool\" a\r\n",
         "merva_run '" + host + "/my tool' 'a'\n"},
        {"a relative path runs from the current folder", "bin\\tool\r\n", "merva_run './''bin/tool'\n"},
        {"a program named by a value", "%TOOL% -x\r\n", "merva_runv " + w.substr(0, 1) + " \"${TOOL}\" '-x'\n"},
        {"set and its variables",
         "set Name=a \"b\" $c `d` \\e\r\nSET \"x_1=%name%!\"\r\necho %NAME% %X_1%\r\nset name=\r\n",
         "NAME='a \"b\" $c `d` \\e'; export NAME\nX_1=\"${NAME}\"'!'; export X_1\n"
         "printf '%s\\n' \"${NAME}\"' '\"${X_1}\"\nunset NAME\n"},
        {"goto", "goto b\r\n:A\r\ngoto :EOF\r\n:b x\r\ngoto a\r\ngoto c\r\n",
         "merva_at=0\nwhile :; do\ncase $merva_at in\n0)\nmerva_at=2; continue\nmerva_at=1 ;;\n1)\nbreak\n"
         "merva_at=2 ;;\n2)\nmerva_at=1; continue\n"
         "echo 'The system cannot find the batch label specified - c' >&2; break\nmerva_at=e ;;\n*) break ;;\nesac\ndone\n"},
        {"cmd's own commands that are not carried out, blocks with them",
         "for /f %%a in (x) do (\r\n  del %%a\r\n)\r\nset /a N=1\r\nshift\r\nif exist a (\r\ndel a\r\n)\r\n",
         "merva_refuse 'for is not carried out on this system'\nmerva_refuse 'set /a is not carried out on this "
         "system'\nmerva_refuse 'shift is not carried out on this system'\nmerva_refuse 'an if with a block in "
         "parentheses is not carried out on this system'\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(body(rt::process::batch_to_sh(c.bat)), c.sh) << c.name;
}

// A relative name with the stand-in for a host character reaches the host's
// entry, from the folder the script is in.
TEST(BatchToSh, NamesWithTheStandInLeadToTheHostEntries) {
    test::ScratchDir root;
    std::filesystem::create_directory(root.host() / std::filesystem::path(u8"café"));
    test::InFolder in(root.win());
    const std::string cafe = "caf" + std::string(1, rt::fs::kStandIn);
    const std::string host = rt::fs::host_path(root.win()) + "/caf\xC3\xA9";
    EXPECT_EQ(body(rt::process::batch_to_sh("del " + cafe + "\\x.txt\r\ncd " + cafe + "\r\n")),
              "merva_del -N '" + rt::to_utf8(root.win() + "\\" + cafe + "\\x.txt") + "' '" + host +
                  "/x.txt'\nmerva_cd '" + host + "'\n");
}

TEST(BatchToSh, CyrillicBecomesUtf8AndQuotesAreEscaped) {
    using namespace rt::literals;
    std::string bat = "echo Обновление\r\n"_866;
    EXPECT_EQ(body(rt::process::batch_to_sh(bat)), "printf '%s\\n' 'Обновление'\n");
    EXPECT_EQ(body(rt::process::batch_to_sh("md it's\r\n")), "merva_md 'it'\\''s' 'it'\\''s'\n");
}

TEST(BatchToSh, CallOfABatchFileRunsItsOwnConversion) {
    test::ScratchDir root;
    test::InFolder in(root.win());
    ASSERT_TRUE(rt::fs::memowrit(root.win("b.bat"), "@echo off\r\necho in b\r\n"));
    // One shell function for the file, however it is named.
    std::string sh = rt::process::batch_to_sh("call b x\r\ncall b.bat\r\n");
    const std::string fn = "merva_bat1() {\nprintf '%s\\n' 'in b'\n:\n}\n";
    ASSERT_NE(sh.find(fn), std::string::npos) << sh;
    EXPECT_EQ(body(sh), fn + "merva_call merva_bat1 'x'\nmerva_call merva_bat1\n");
    // A batch file that calls itself is converted once.
    ASSERT_TRUE(rt::fs::memowrit(root.win("self.bat"), "call self\r\n"));
    sh = rt::process::batch_to_sh("call self\r\n");
    EXPECT_LT(sh.size(), 100000u);
}
#endif

}  // namespace
