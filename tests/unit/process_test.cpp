// Commands through the command interpreter: exit codes, the current folder,
// the console handed over and taken back, batch files the program writes,
// and (POSIX) the interpreter carrying them out in a child process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "fixtures.h"
#include "rt/platform.h"
#include "rt/process.h"

#ifndef _WIN32
#include <unistd.h>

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
    test::ScopedEnv parent("MERVA_TEST_PARENT", std::to_string(getpid()).c_str());
    EXPECT_EQ(rt::process::run("kill -INT %MERVA_TEST_PARENT% & exit 7"), 7);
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
    EXPECT_EQ(root.read("out.txt"), "Press any key to continue . . . \r\narg after\r\n");
}

#endif

}  // namespace
