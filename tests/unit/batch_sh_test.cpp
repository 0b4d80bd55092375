// Batch files on POSIX, run for real through /bin/sh: what each batch line
// leaves in a scratch folder and prints. The folders hold files that a wrong
// glob would delete and names that an injected command would run.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "rt/process.h"
#include "rt/sets.h"
#include "rt/text.h"

namespace {

namespace sfs = std::filesystem;

std::string replace_all(std::string s, const std::string& what, const std::string& with) {
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
    return s;
}

// Every file and folder under the scratch folder but the batch file, as
// relative UTF-8 names ("dir/" for a folder), sorted.
std::vector<std::string> listing(const test::ScratchDir& root) {
    std::vector<std::string> out;
    for (const auto& e : sfs::recursive_directory_iterator(root.host())) {
        std::string rel = sfs::relative(e.path(), root.host()).string();
        if (rel == "$cmd.bat") continue;
        out.push_back(rel + (e.is_directory() ? "/" : ""));
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Row {
    const char* name;
    // The batch file's lines (UTF-8, written in CP866); "<here>" is the
    // scratch folder's program path.
    std::vector<std::string> lines;
    // Files made first ("dir/" a folder; "name=text" a file with that text,
    // else the file holds its name).
    std::vector<std::string> before;
    std::vector<std::string> after;  // nothing when empty: the same as before
    std::string out;                 // what the batch file prints ("<here>" as above)
    std::string args = {};           // %1..%9
};

const Row kRows[] = {
    // -- a path's fixed parts are data; only * and ? glob
    {"a quoted wildcard with a blank deletes only what it names",
     {"del \"old report*.doc\""},
     {"old", "report1.doc", "old report1.doc", "old report2.doc", "other.doc"},
     {"old", "other.doc", "report1.doc"},
     ""},
    {"a wildcard at the start of a quoted name",
     {"del \"* - Copy.txt\""},
     {"a.txt", "a - Copy.txt", "b - Copy.txt"},
     {"a.txt"},
     ""},
    {"a full path with blanks in its folders",
     {"del \"<here>\\My Docs\\old *.tmp\""},
     {"x.tmp", "old 1.tmp", "My Docs/old 1.tmp", "My Docs/keep.tmp"},
     {"My Docs/", "My Docs/keep.tmp", "old 1.tmp", "x.tmp"},
     ""},
    {"? stands for one character", {"erase old?.txt"}, {"old1.txt", "old12.txt"}, {"old12.txt"}, ""},
    {"a pattern that matches nothing deletes nothing and exists nowhere",
     {"del \"zz *.txt\"", "copy \"zz *.txt\" zz 2>nul", "if exist \"zz *.txt\" echo found",
      "if not exist \"zz *.txt\" echo none"},
     {"a.txt", "zz", "zz a.tx"},
     {},
     "none\n"},
    {"if exist with a pattern that several files match",
     {"if exist *.txt echo some"},
     {"a.txt", "b.txt"},
     {},
     "some\n"},
    {"copy with a pattern into a folder with a blank",
     {"copy \"my *.txt\" \"sub dir\""},
     {"my a.txt", "my b.txt", "other.txt", "sub dir/"},
     {"my a.txt", "my b.txt", "other.txt", "sub dir/", "sub dir/my a.txt", "sub dir/my b.txt"},
     ""},

    // -- text is never code
    {"echo prints its text as cmd does",
     {"echo Program (c) 2024", "echo Don't forget", "echo *", "echo $(touch PWNED) `touch PWNED` $HOME \"q\" 'x' ;",
      "echo a ^& b ^> c ^| d"},
     {"a.txt"},
     {},
     "Program (c) 2024\nDon't forget\n*\n$(touch PWNED) `touch PWNED` $HOME \"q\" 'x' ;\na & b > c | d\n"},
    {"a program's arguments as its own parser reads them",
     {"printf [%%s]\\n a \"b c\" $(touch PWNED) 'q' ;id * \"d\\\"e\""},
     {"a.txt"},
     {},
     "[a]\n[b c]\n[$(touch]\n[PWNED)]\n['q']\n[;id]\n[*]\n[d\"e]\n"},
    {"a variable's value is data",
     {"set X=$(touch PWNED); `id` *", "echo [%X%]", "printf \"<%%s>\" %X%",
      "printf \"<%%s>\" a %NOT_SET% \"%NOT_SET%\" b"},
     {"a.txt"},
     {},
     "[$(touch PWNED); `id` *]\n<$(touch PWNED); `id` *><a><><b>"},
    {"a suite folder named x$(touch PWNED)",
     {"cd \"x$(touch PWNED)\"", "echo here> \"in it.txt\"", "md \"new $(touch PWNED)\""},
     {"x$(touch PWNED)/"},
     {"x$(touch PWNED)/", "x$(touch PWNED)/in it.txt", "x$(touch PWNED)/new $(touch PWNED)/"},
     ""},
    {"a start file as the installer writes it, in that folder",
     {"call \"x$(touch PWNED)\\install.bat\""},
     {"x$(touch PWNED)/install.bat=@echo off\r\ncd /d \"<here>\\x$(touch PWNED)\"\r\n"
      "start \"MERVA\" /wait printf \"%%s|\" mode=0 \"ipath=<here>\\x$(touch PWNED)\"\r\n"},
     {},
     "mode=0|ipath=<here>\\x$(touch PWNED)|"},
    {"operators and carets",
     {"echo one& echo two && echo three || echo never", "echo x ^&& echo y", "echo not | echo piped"},
     {},
     {},
     "one\ntwo \nthree \nx &\ny\npiped\n"},
    {"redirections to names with blanks",
     {"echo hi> \"my file.txt\"", "echo more>>\"my file.txt\"", "printf %%s 2>nul \"<my file.txt>\""},
     {},
     {"my file.txt"},
     "<my file.txt>"},
    {"Cyrillic names and text",
     {"del Папка\\*.txt", "echo Привет, мир"},
     {"Папка/файл.txt", "Папка/файл.doc"},
     {"Папка/", "Папка/файл.doc"},
     "Привет, мир\n"},

    // -- %NAME%, %1..%9 and %% in path commands
    {"a variable in every path command",
     {"set D=sub dir", "del \"%D%\\*.tmp\"", "md \"%D%\\new\"", "if exist \"%D%\\keep.txt\" echo kept",
      "copy \"%D%\\keep.txt\" \"%D%\\copy.txt\"", "ren \"%D%\\copy.txt\" moved.txt", "cd %D%", "echo in> here.txt"},
     {"sub dir/a.tmp", "sub dir/keep.txt", "b.tmp"},
     {"b.tmp", "sub dir/", "sub dir/here.txt", "sub dir/keep.txt", "sub dir/moved.txt", "sub dir/new/"},
     "kept\n"},
    {"a variable holding a Windows path goes through the drive table",
     {"set W=<here>\\sub", "del %W%\\*.tmp", "if exist %W% echo there", "if not exist %W%\\a.tmp echo gone"},
     {"sub/a.tmp", "a.tmp"},
     {"a.tmp", "sub/"},
     "there\ngone\n"},
    {"parameters in path commands",
     {"copy \"%1\\%2\" x.txt", "del %1\\*.tmp", "echo [%1] [%2] [%3]"},
     {"sub dir/keep.txt", "sub dir/a.tmp", "a.tmp"},
     {"a.tmp", "sub dir/", "sub dir/keep.txt", "x.txt"},
     "[sub dir] [keep.txt] []\n",
     "\"sub dir\" keep.txt"},
    {"%% is a % of a folder's name",
     {"cd \"100%%\"", "echo x> f.txt", "echo 100%%"},
     {"100%/"},
     {"100%/", "100%/f.txt"},
     "100%\n"},
};

TEST(BatchOnPosix, EachLineDoesWhatCmdDoesAndNoMore) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        test::fresh_runtime();
        test::ScratchDir root;
        test::InFolder in(root.win());
        const std::string here = root.win();
        std::vector<std::string> before;
        for (const std::string& f : row.before) {
            auto eq = f.find('=');
            std::string name = f.substr(0, eq);
            if (name.back() == '/') sfs::create_directories(root.host() / name);
            else root.write(name, eq == std::string::npos ? name : replace_all(f.substr(eq + 1), "<here>", here));
        }
        std::string bat = "@echo off\r\n";
        for (const std::string& l : row.lines) bat += rt::from_utf8(replace_all(l, "<here>", here)) + "\r\n";
        ASSERT_TRUE(rt::fs::memowrit(root.win("$cmd.bat"), bat));
        std::vector<std::string> start = listing(root);

        testing::internal::CaptureStdout();
        rt::process::run_batch(root.win("$cmd.bat"), row.args);
        std::string out = testing::internal::GetCapturedStdout();

        EXPECT_EQ(out, replace_all(row.out, "<here>", here));
        std::vector<std::string> want = row.after;
        if (want.empty()) want = start;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(listing(root), want);
    }
}

// ---- size and depth ----------------------------------------------------------

class BatchLimits : public testing::Test {
protected:
    void SetUp() override { test::fresh_runtime(); }
    int run(const std::string& bat) {
        EXPECT_TRUE(rt::fs::memowrit(root.win("$cmd.bat"), bat));
        return rt::process::run_batch(root.win("$cmd.bat"));
    }
    test::ScratchDir root;
    test::InFolder in{root.win()};
};

// A script larger than the argument limit of a single word still runs.
TEST_F(BatchLimits, ALargeBatchFileRuns) {
    std::string bat = "@echo off\r\n";
    for (int i = 0; i < 200; ++i) bat += "set PAD" + std::to_string(i) + "=" + std::string(1000, 'x') + "\r\n";
    bat += "echo done> out.txt\r\nexit 3\r\n";
    EXPECT_EQ(run(bat), 3);
    EXPECT_EQ(root.read("out.txt"), "done\n");
}

// A called batch file is converted once, however often it is called.
TEST_F(BatchLimits, ACalledFileIsConvertedOnce) {
    std::string self;
    for (int i = 0; i < 20; ++i) self += "if exist never.txt call self\r\n";
    self += "echo ran>> out.txt\r\n";
    ASSERT_TRUE(rt::fs::memowrit(root.win("self.bat"), self));
    EXPECT_LT(rt::process::batch_to_sh("call self\r\ncall self.bat\r\n").size(), 10000u);
    run("@echo off\r\ncall self\r\ncall self.bat\r\n");
    EXPECT_EQ(root.read("out.txt"), "ran\nran\n");
}

// A batch file that calls itself without end stops as cmd stops it.
TEST_F(BatchLimits, EndlessRecursionEndsTheBatch) {
    ASSERT_TRUE(rt::fs::memowrit(root.win("self.bat"), "@echo off\r\necho x>> out.txt\r\ncall self\r\n"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(run("@echo off\r\ncall self\r\necho after> after.txt\r\n"), 255);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("R E C U R S I O N"), std::string::npos);
    EXPECT_FALSE(root.exists("after.txt"));
    EXPECT_EQ(root.read("out.txt").size(), 200u * 2);
}

// Thousands of conditions in a row are one shell test, translated in a loop.
TEST_F(BatchLimits, ConditionsNestedThousandsDeep) {
    root.write("a", "");
    std::string line;
    for (int i = 0; i < 4000; ++i) line += i % 2 ? "if not exist b " : "if exist a ";
    std::string bat = "@echo off\r\n" + line + "echo deep> out.txt\r\n" + line + "if exist b echo never> never.txt\r\n";
    EXPECT_LT(rt::process::batch_to_sh(bat).size(), 2 * bat.size());
    run(bat);
    EXPECT_EQ(root.read("out.txt"), "deep\n");
    EXPECT_FALSE(root.exists("never.txt"));
}

// A shell that cannot start (here: an environment beyond the system's
// limit) is reported as a failed command, on the terminal and in the trace.
TEST_F(BatchLimits, AChildThatCannotStartIsReported) {
    rt::set(rt::set_no::TraceFile, root.win("merva.log"));
    rt::set(rt::set_no::Trace, true);
    std::string big(300000, 'x');
    setenv("MERVA_TEST_HUGE", big.c_str(), 1);
    testing::internal::CaptureStderr();
    int code = rt::process::run("exit 0");
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("MERVA_TEST_HUGE");
    EXPECT_EQ(code, 127);
    EXPECT_NE(err.find("/bin/sh: "), std::string::npos);
    EXPECT_NE(root.read("merva.log").find("__RUN"), std::string::npos);
    EXPECT_EQ(rt::process::run("exit 0"), 0);
}

}  // namespace
#endif
