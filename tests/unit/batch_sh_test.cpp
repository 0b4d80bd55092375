// Batch files on POSIX, run for real through /bin/sh: what each batch line
// leaves in a scratch folder and prints. The folders hold files that a wrong
// glob would delete and names that an injected command would run.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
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
        if (rel == "$cmd.bat" || rel == "trace.log") continue;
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
     "        0 file(s) copied.\nnone\n"},
    {"if exist with a pattern that several files match",
     {"if exist *.txt echo some"},
     {"a.txt", "b.txt"},
     {},
     "some\n"},
    {"copy with a pattern into a folder with a blank",
     {"copy \"my *.txt\" \"sub dir\""},
     {"my a.txt", "my b.txt", "other.txt", "sub dir/"},
     {"my a.txt", "my b.txt", "other.txt", "sub dir/", "sub dir/my a.txt", "sub dir/my b.txt"},
     "        2 file(s) copied.\n"},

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
     "kept\n        1 file(s) copied.\n"},
    {"a variable holding a Windows path goes through the drive table",
     {"set W=<here>\\sub", "del %W%\\*.tmp", "if exist %W% echo there", "if not exist %W%\\a.tmp echo gone"},
     {"sub/a.tmp", "a.tmp"},
     {"a.tmp", "sub/"},
     "there\ngone\n"},
    {"parameters in path commands",
     {"copy \"%1\\%2\" x.txt", "del %1\\*.tmp", "echo [%1] [%2] [%3]"},
     {"sub dir/keep.txt", "sub dir/a.tmp", "a.tmp"},
     {"a.tmp", "sub dir/", "sub dir/keep.txt", "x.txt"},
     "        1 file(s) copied.\n[sub dir] [keep.txt] []\n",
     "\"sub dir\" keep.txt"},
    {"%~1 is %1 without quotes, %* all the parameters",
     {"copy \"%~1\\%~2\" x.txt", "echo [%~1] [%*]", "tool %*", "tool \"%*\""},
     {"sub dir/keep.txt", "tool=#!/bin/sh\nfor a; do printf '<%s>' \"$a\"; done; echo\n"},
     {"sub dir/", "sub dir/keep.txt", "tool", "x.txt"},
     "        1 file(s) copied.\n[sub dir] [sub dir keep.txt]\n<sub dir><keep.txt>\n<sub dir keep.txt>\n",
     "\"sub dir\" keep.txt"},
    {"expansions that are not carried out refuse their command, which writes no file",
     {"copy a.txt %~n1.bak 2>nul", "del %~dp0*.txt 2>nul", "echo %PATH:~0,4% 2>nul", "set X=abc",
      "echo %X:a=b%> x.txt 2>nul", "echo x> %~dp0y.txt 2>nul", "for %%f in (*) do echo %%f>> made.txt 2>nul",
      "rem %~dp0 in a remark", "echo 50% off: %X% 2>nul", "echo [%~x%] 2>nul", "echo [%X%]"},
     {"a.txt"},
     {},
     "[abc]\n",
     "a.txt"},
    {"a % that names no variable the shell can have is nothing in a batch file",
     {"set X=abc", "echo [100%] [a%b c] [%X%] [%a b%] [%X%%] [50%]", "copy a.txt 100%.txt"},
     {"a.txt"},
     {"100.txt", "a.txt"},
     "[100b c] [abc] [] [abc]\n        1 file(s) copied.\n"},
    {"%% is a % of a folder's name",
     {"cd \"100%%\"", "echo x> f.txt", "echo 100%%"},
     {"100%/"},
     {"100%/", "100%/f.txt"},
     "100%\n"},
};

// cmd's own commands: what each leaves and prints, the files it must keep
// (a name ending in "!" is made read-only), answers to its questions read
// from a file as cmd reads them, and planted batch files that must not run.
const Row kCommands[] = {
    // -- ren never replaces and takes a bare name
    {"ren keeps an existing target, a read-only one too",
     {"ren old.tmp keep.txt", "ren old.tmp ro.txt", "ren old.tmp sub", "ren old.tmp sub\\x.tmp", "ren old.tmp new.txt"},
     {"old.tmp", "keep.txt", "ro.txt!", "sub/"},
     {"keep.txt", "new.txt", "ro.txt", "sub/"},
     ""},
    {"ren gives each file of a pattern a new extension",
     {"ren *.tmp *.bak"},
     {"a.tmp", "b.c.tmp", "x.txt"},
     {"a.bak", "b.c.bak", "x.txt"},
     ""},
    {"ren to another wildcard form is refused and renames nothing", {"ren a*.tmp b?.tmp"}, {"a1.tmp"}, {}, ""},

    // -- del asks where cmd asks, honours its switches, keeps read-only files
    {"del of a whole folder asks first: no keeps everything",
     {"del *.* < no.txt", "del sub < no.txt", "del . < no.txt"},
     {"no.txt=n\r\n", "a.txt", "b", "sub/c.txt"},
     {},
     "<here>\\*, Are you sure (Y/N)? <here>\\sub\\*, Are you sure (Y/N)? <here>\\*, Are you sure (Y/N)? "},
    {"del of a whole folder deletes its files, not its folders, on yes",
     {"del sub\\*.* < yes.txt"},
     {"yes.txt=y\r\n", "sub/a.txt", "sub/b", "sub/deeper/c.txt"},
     {"sub/", "sub/deeper/", "sub/deeper/c.txt", "yes.txt"},
     "<here>\\sub\\*, Are you sure (Y/N)? "},
    {"del /q does not ask; del /p asks for each file",
     {"del /q sub\\*", "del /p *.tmp < answers.txt"},
     {"answers.txt=y\r\nn\r\n", "a.tmp", "b.tmp", "sub/x"},
     {"answers.txt", "b.tmp", "sub/"},
     "<here>\\a.tmp, Delete (Y/N)? <here>\\b.tmp, Delete (Y/N)? "},
    {"a read-only file is kept without /f, for root too",
     {"del ro.txt 2>nul", "del *.ro 2>nul", "del /f ro2.txt", "del /a:r *.x", "del /a:-r *.y"},
     {"ro.txt!", "a.ro!", "ro2.txt!", "r.x!", "w.x", "r.y!", "w.y"},
     {"a.ro", "r.y", "ro.txt", "w.x"},
     ""},
    {"switches cmd has that are not carried out refuse the line",
     {"del /s a.txt 2>nul", "del /a:h a.txt 2>nul", "copy /a a.txt b.txt 2>nul", "dir /w 2>nul"},
     {"a.txt"},
     {},
     ""},
    {"; and , part the names",
     {"del a;b.txt,c"},
     {"a", "b.txt", "c", "a;b.txt", "a;b.txt,c"},
     {"a;b.txt", "a;b.txt,c"},
     ""},
    {"copy never writes a read-only target",
     {"copy a.txt ro.txt 2>nul", "copy a.txt b.txt"},
     {"a.txt=new", "ro.txt!=old", "b.txt=old"},
     {"a.txt", "b.txt", "ro.txt"},
     "        0 file(s) copied.\n        1 file(s) copied.\n"},

    // -- cmd's commands, never a file of their name
    {"type, dir, rd and move are cmd's own, planted files never run",
     {"type a.txt", "dir /b *.txt", "rd /s /q tree", "rd keep 2>nul", "move a.txt keep", "if exist x.txt echo x",
      "setlocal 2>nul", "for %%f in (*) do echo %%f 2>nul"},
     {"a.txt=text of a\r\n", "b.txt=b", "tree/deep/f", "keep/k", "type.bat=echo PLANT> planted",
      "dir.bat=echo PLANT> planted", "rd.bat=echo PLANT> planted", "move.bat=echo PLANT> planted",
      "if.bat=echo PLANT> planted", "setlocal.bat=echo PLANT> planted", "for.bat=echo PLANT> planted"},
     {"b.txt", "dir.bat", "for.bat", "if.bat", "keep/", "keep/a.txt", "keep/k", "move.bat", "rd.bat", "setlocal.bat",
      "type.bat"},
     "text of a\r\na.txt\nb.txt\n        1 file(s) moved.\n"},
    {"move keeps a read-only target and a folder, and replaces a file",
     {"move a.txt ro.txt 2>nul", "move a.txt sub 2>nul", "move b.txt c.txt"},
     {"a.txt", "ro.txt!", "sub/a.txt/", "b.txt=new", "c.txt=old"},
     {"a.txt", "c.txt", "ro.txt", "sub/", "sub/a.txt/"},
     "        0 file(s) moved.\n        0 file(s) moved.\n        1 file(s) moved.\n"},
    // -- a word of the text only ever starts a program
    {"shell built-ins and the translation's own functions are no commands",
     {"set MYARGS=touch INJ", "eval %MYARGS% 2>nul", "exec touch INJ 2>nul", ". ./x.sh 2>nul",
      "trap \"touch INJ\" EXIT 2>nul", "export X 2>nul", "merva_run touch INJ 2>nul", "merva_exit 2>nul",
      "set /a N=1 2>nul", "echo [%1]"},
     {"x.sh=touch INJ"},
     {},
     "[arg]\n",
     "arg"},
    {"a program is found in the current folder, then in PATH",
     {"tool one", "set PATH=", "tool two", "printf x 2>nul", "if errorlevel 9009 echo 9009"},
     {"tool=#!/bin/sh\necho \"tool $1\"\n"},
     {},
     "tool one\ntool two\n9009\n"},

    // -- the errorlevel is cmd's
    {"if errorlevel sees the last code set, whatever came between",
     {"nosuchprog 2>nul", "if errorlevel 100000 goto big", "if errorlevel 1 goto one", "echo zero", "goto :eof", ":big",
      "echo big", "goto :eof", ":one", "echo one", "if errorlevel 1 echo e1", "if not errorlevel 1 echo ne1",
      "if errorlevel 9009 if not errorlevel 9010 echo 9009"},
     {},
     {},
     "one\ne1\n9009\n"},
    {"if compares texts and names",
     {"if \"%1\"==\"x\" echo one", "if /i %1==X echo two", "if not a==b echo three", "set V=1",
      "if defined V echo four", "if not defined W echo five"},
     {},
     {},
     "one\ntwo\nthree\nfour\nfive\n",
     "x"},
};

void run_rows(const Row* rows, std::size_t n) {
    for (const Row& row : std::vector<Row>(rows, rows + n)) {
        SCOPED_TRACE(row.name);
        test::fresh_runtime();
        test::ScratchDir root;
        test::InFolder in(root.win());
        const std::string here = root.win();
        std::vector<std::string> before;
        for (const std::string& f : row.before) {
            auto eq = f.find('=');
            std::string name = f.substr(0, eq);
            bool read_only = name.back() == '!';
            if (read_only) name.pop_back();
            if (name.back() == '/') sfs::create_directories(root.host() / name);
            else root.write(name, eq == std::string::npos ? name : replace_all(f.substr(eq + 1), "<here>", here));
            if (name == "tool") sfs::permissions(root.host() / name, sfs::perms::owner_all);
            if (read_only) sfs::permissions(root.host() / name, sfs::perms::owner_read | sfs::perms::group_read);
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

TEST(BatchOnPosix, EachLineDoesWhatCmdDoesAndNoMore) { run_rows(kRows, std::size(kRows)); }

TEST(BatchOnPosix, CmdsOwnCommandsKeepWhatCmdKeeps) { run_rows(kCommands, std::size(kCommands)); }

// "dir" as cmd lays it out: the folder, a line for each entry (".", "..",
// folders as <DIR>, files with their sizes), the counts; "File Not Found"
// when a pattern matches nothing.
TEST(BatchOnPosix, DirListsAFolderAsCmdDoes) {
    test::ScratchDir root;
    test::InFolder in(root.win());
    root.write("sub/a.txt", "12345");
    root.write("sub/b", "1");
    sfs::create_directories(root.host() / "sub" / "inner");
    ASSERT_TRUE(rt::fs::memowrit(root.win("$cmd.bat"), "@echo off\r\ndir sub\r\ndir sub\\*.none\r\n"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(rt::process::run_batch(root.win("$cmd.bat")), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("File Not Found"), std::string::npos);
    const std::string date = "[0-9][0-9]/[0-9][0-9]/[0-9][0-9][0-9][0-9]  [0-9][0-9]:[0-9][0-9] [AP]M";
    const std::string lines[] = {
        " Directory of " + replace_all(root.win("sub"), "\\", "\\\\"),
        date + "    <DIR>          \\.",
        date + "    <DIR>          \\.\\.",
        date + "                 5 a\\.txt",
        date + "                 1 b",
        date + "    <DIR>          inner",
        "               2 File\\(s\\)              6 bytes",
        "               3 Dir\\(s\\)",
    };
    std::size_t at = 0;
    for (const std::string& l : lines) {
        std::smatch m;
        std::string rest = out.substr(at);
        ASSERT_TRUE(std::regex_search(rest, m, std::regex(l))) << l << "\nin:\n" << out;
        at += static_cast<std::size_t>(m.position(0) + m.length(0));
    }
}

// ---- size and depth ----------------------------------------------------------

class BatchLimits : public testing::Test {
protected:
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

// A jump costs the same whatever the file's size: 40,000 labels and as many
// jumps (to labels spread over the whole file) take about ten times what
// 4,000 take, not a hundred times.
TEST_F(BatchLimits, JumpsTakeLinearTime) {
    auto jumps = [&](int n) {
        // L0 jumps to the last label, which jumps back to L1, and so on.
        std::string bat = "@echo off\r\ngoto L0\r\n";
        for (int i = 0; i < n; ++i) {
            int to = i < n / 2 ? n - 1 - i : n - i;
            bat += ":L" + std::to_string(i) + "\r\n";
            bat += i == n / 2 ? "echo done> out.txt\r\ngoto :eof\r\n" : "goto L" + std::to_string(to) + "\r\n";
        }
        auto start = std::chrono::steady_clock::now();
        run(bat);
        EXPECT_EQ(root.read("out.txt"), "done\n");
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double small = jumps(4000), large = jumps(40000);
    EXPECT_LT(large, 30 * std::max(small, 0.05)) << small << " s for 4,000, " << large << " s for 40,000";
}

// The environment a batch file gets: CDPATH never sends a relative "cd"
// elsewhere; TEMP and TMP are there when the program's own lacks them.
TEST_F(BatchLimits, CdpathAndTemp) {
    root.write("other/sub/x.tmp", "");
    root.write("sub/y.tmp", "");
    root.write("tmp/t.tmp", "");
    root.write("root.tmp", "");
    int code;
    {
        test::ScopedEnv cdpath("CDPATH", (root.host() / "other").c_str());
        test::ScopedEnv tmpdir("TMPDIR", (root.host() / "tmp").c_str());
        test::ScopedEnv temp("TEMP", nullptr), tmp("TMP", nullptr);
        code = run("@echo off\r\ncd sub\r\ndel *.tmp\r\ncd ..\r\nset CDPATH=" + (root.host() / "other").string() +
                   "\r\ncd sub\r\ndel %TEMP%\\*.tmp\r\necho %TMP%> ..\\tmp.txt\r\n");
    }
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(root.exists("other/sub/x.tmp"));
    EXPECT_FALSE(root.exists("sub/y.tmp"));
    EXPECT_FALSE(root.exists("tmp/t.tmp"));
    EXPECT_TRUE(root.exists("root.tmp"));
    EXPECT_EQ(root.read("tmp.txt"), rt::to_utf8(root.win("tmp")) + "\n");
}

// A shell that cannot start (here: an environment beyond the system's
// limit) is reported as a failed command, on the terminal and in the trace.
TEST_F(BatchLimits, AChildThatCannotStartIsReported) {
    rt::set(rt::set_no::TraceFile, root.win("merva.log"));
    rt::set(rt::set_no::Trace, true);
    std::string big(300000, 'x');
    int code;
    std::string err;
    {
        test::ScopedEnv huge("MERVA_TEST_HUGE", big.c_str());
        testing::internal::CaptureStderr();
        code = rt::process::run("exit 0");
        err = testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(code, 127);
    EXPECT_NE(err.find("/bin/sh: "), std::string::npos);
    EXPECT_NE(root.read_log("merva.log").find("__RUN"), std::string::npos);
    EXPECT_EQ(rt::process::run("exit 0"), 0);
}

// On a command line, as at cmd's prompt, a "%" that starts no variable and
// the text between two of them stay as they are; in a batch file they go.
TEST(BatchOnPosix, PercentsOfACommandLineStay) {
    test::ScratchDir root;
    test::InFolder in(root.win());
    testing::internal::CaptureStdout();
    rt::process::run("echo [100%] [a%b c] [%a b%]");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[100%] [a%b c] [%a b%]\n");
}

}  // namespace
#endif
