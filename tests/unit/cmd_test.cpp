// The interpreter of cmd's language: what each batch text prints and what it
// would do (the dry host's record), and, run for real in scratch folders
// holding decoys, what it leaves there.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "rt/cmd.h"
#include "rt/process.h"
#include "rt/text.h"

namespace {

namespace sfs = std::filesystem;
using namespace rt::literals;

// Each search resumes just past the inserted text, so a replacement that itself contains `what` is
// not expanded again. For example, replacing "<here>" with "C:\\x<here>" in "<here>" gives
// "C:\\x<here>" and stops.
std::string replace_all(std::string s, const std::string& what, const std::string& with) {
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
    return s;
}

// Each line is converted with rt::from_utf8 and ended with CR LF after an "@echo off" line. The
// language test passes one string that already joins its lines with "\n", so inside it the lines
// keep LF endings and only the last one gets CR LF.
std::string bat(const std::vector<std::string>& lines) {
    std::string b = "@echo off\r\n";
    for (const std::string& l : lines) b += rt::from_utf8(l) + "\r\n";
    return b;
}

// ---- the dry host: the language itself -------------------------------------------

struct DryRow {
    // The row's name, shown through SCOPED_TRACE when a row fails.
    const char* name;
    std::vector<std::string> lines;
    std::string out;                 // standard output and error, CR LF lines
    // The entries the dry host must record, in order and nothing more. "<here>" is replaced by the
    // scratch folder.
    std::vector<std::string> log{};  // the dry host's record ("<here>" the folder)
    // The argument tail given to run_batch, from which %1, %~1 and %* are taken.
    std::string args = {};
    // The exit code run_batch must return for the row.
    int code = 0;
};

// Each row runs as one batch file in a fresh scratch folder. In lines, out and log, "<here>" is
// the folder's Windows path; in out, "<HERE>" is that path in upper case and "<drive>" is its
// first character.
const DryRow kLanguage[] = {
    {"%1 keeps its quotes, %~1 drops them, %* is the whole tail",
     {"echo [%1] [%~1] [%2] [%*]"},
     "[\"a b\"] [a b] [c] [\"a b\" c]\r\n",
     {},
     "\"a b\" c"},
    {"a lone % goes and an undefined variable is empty in a batch file",
     {"set X=abc", "echo [100%] [a%b c] [%X%] [%a b%] [%X%%] [50%]"},
     "[100b c] [abc] [] [abc]\r\n"},
    {"an undefined name loses \"%NAME:\" only; what follows stays as text",
     {"set D=abc", "echo [%NONE:a=b%]", "echo [%NONE:~1%]", "echo [%D:~1%] [%NONE%]", "echo [%NONE:~1%D%]"},
     "[a=b]\r\n[~1]\r\n[bc] []\r\n[~1abc]\r\n"},
    {"names ignore case; substrings and replacements",
     {"set Word=Hello World", "echo %WORD:~0,5%/%word:~-5%/%Word:~6,-2%/%WORD:o=0%/%word:*o=%"},
     "Hello/World/Wor/Hell0 W0rld/ World\r\n"},
    {"& ends a set command, its value stops there", {"set V=one& echo two", "echo %V%"}, "two\r\none\r\n"},
    {"carets and quotes keep operators as text", {"echo a ^& b ^> c \"d & e\" ^^"}, "a & b > c \"d & e\" ^\r\n"},
    {"echo's forms; with echo on each line is shown after the prompt",
     {"echo.", "echo(x", "echo", "echo on", "echo off", "echo  two blanks"},
     "\r\nx\r\nECHO is off.\r\n\r\n<here>>echo off \r\n two blanks\r\n"},
    {"blocks with else over lines, if in every form",
     {"set N=5", "if %N% GTR 3 (", "  echo big", ") else (", "  echo small", ")", "if /i \"abc\"==\"ABC\" echo same",
      "if not defined NOPE echo undefined", "if 10 LSS 9 (echo wrong) else echo right", "if 010 EQU 8 echo octal",
      "if a NEQ b echo differ", "if exist <here>\\nul echo folder"},
     "big\r\nsame\r\nundefined\r\nright\r\noctal\r\ndiffer\r\nfolder\r\n"},
    {"if's command runs to the line's end, & included",
     {"if 1==2 echo no & echo no either", "if 1==1 echo yes & echo yes too"},
     "yes \r\nyes too\r\n"},
    {"&& and || follow the result",
     {"nosuchprog 2>nul && echo ran || echo failed", "echo x>nul && echo wrote"},
     "failed\r\nwrote\r\n",
     {},
     "",
     9009},
    {"goto finds labels without regard to case, :eof ends the file",
     {"goto Second", "echo skipped", ":first", "echo first", "goto :eof", ":SECOND", "echo second", "goto FIRST"},
     "second\r\nfirst\r\n"},
    {"a missing label ends the batch",
     {"echo one", "goto nowhere", "echo two"},
     "one\r\nThe system cannot find the batch label specified - nowhere\r\n",
     {},
     "",
     1},
    {"call :label with arguments, shift, exit /b",
     {"call :sub a b c", "echo back %errorlevel%", "goto :eof", ":sub", "echo %0 %1", "shift", "echo %1 %2",
      "exit /b 4"},
     ":sub a\r\nb c\r\nback 4\r\n",
     {},
     "",
     4},
    {"a shift loop ends",
     {":loop", "if \"%~1\"==\"\" goto done", "echo arg %~1", "shift", "goto loop", ":done"},
     "arg x\r\narg y z\r\n",
     {},
     "x \"y z\""},
    {"setlocal and endlocal, delayed expansion",
     {"set A=out", "setlocal enabledelayedexpansion", "set A=in", "set B=1", "for %%i in (1 2 3) do set /a B=B*2",
      "echo %A% !A! !B!", "echo [!A!] [one!] [two]", "endlocal", "echo %A% [%B%] [one!]"},
     "in in 8\r\n[in] [one] [two]\r\nout [] [one!]\r\n"},
    {"set /a: precedence, hex and octal, assignments, errors",
     {"set /a X=(1+2)*3-4/2, Y=0x10+010, Z=X^<^<2", "echo %X% %Y% %Z%", "set /a 5/0", "echo %errorlevel%"},
     "7 24 28\r\nDivide by zero error.\r\n1073750993\r\n",
     {},
     "",
     1073750993},
    {"for over a set, /l and /f with tokens, delims, skip and eol",
     {"for %%a in (x \"y z\") do echo [%%a] [%%~a]", "for /l %%i in (3,-1,1) do echo %%i",
      "for /f \"skip=1 eol=# tokens=1,3* delims=,\" %%a in (\"h,e,a,d\") do echo never",
      "for /f \"tokens=1,3* delims=,\" %%a in (\"a,b,c,d,e\") do echo %%a %%b %%c",
      "for /f \"usebackq delims=\" %%l in (`echo one^& echo two`) do echo got %%l",
      "for /f \"usebackq tokens=2\" %%a in ('echo here') do echo [%%a]"},
     "[x] [x]\r\n[\"y z\"] [y z]\r\n3\r\n2\r\n1\r\na c d,e\r\ngot one\r\ngot two\r\n[here]\r\n"},
    {"set lists, set /p reads a line, set /p =text writes the text alone",
     {"set ZZ_ONE=1", "set ZZ_TWO=2", "set zz_", "set /p ANSWER=Name? ", "echo [%ANSWER%]", "set /p \"=no end \"",
      "echo [%errorlevel%]", "set NOSUCHVAR 2>nul", "echo %errorlevel%"},
     "ZZ_ONE=1\r\nZZ_TWO=2\r\nName? [typed]\r\nno end [1]\r\n1\r\n",
     {},
     "",
     1},
    {"dynamic variables",
     {"echo %CD%/%DATE%/%TIME%/%ERRORLEVEL%", "cd \\", "echo %CD%"},
     "<here>/Tue 11/14/2023/22:13:20.00/0\r\n<drive>:\\\r\n"},
    {"an unclosed block ends the batch at that line with 9009",
     {"echo before", "if 1==1 (", "echo inside"},
     "before\r\nThe syntax of the command is incorrect.\r\n"
     "The syntax of the command is incorrect.: not carried out on this system; the batch ends here.\r\n",
     {"trace not carried out: if 1==1 ( echo inside"},
     "",
     9009},
    {"a form not carried out ends the batch and nothing after it runs",
     {"del /q work\\*.tmp", "xcopy a b", "del /q *.*"},
     "The system cannot find the path specified.\r\n"
     "xcopy (a program of Windows): not carried out on this system; the batch ends here.\r\n",
     {"trace not carried out: xcopy a b"},
     "",
     9009},
    {"a utility's name never starts the host's program of that name; find's \"\" is in no line",
     {"echo one> nul", "find \"-delete\" <here>\\in.txt", "echo %errorlevel%", "sort <here>\\in.txt",
      "ping -n 3 127.0.0.1 >nul", "timeout /t 2 >nul", "echo a| find /c \"\"", "type <here>\\in.txt | find /c /v \"\"",
      "type <here>\\in.txt | find /v /c \"b\""},
     "\r\n---------- <HERE>\\IN.TXT\r\n-delete x\r\n0\r\n-delete x\r\nb\r\nc\r\n0\r\n3\r\n2\r\n",
     {"sleep 1", "sleep 1", "sleep 2"}},
    {"type of a missing file says so in one line; among several it names the file too",
     {"type none.txt 2>&1", "type none.txt <here>\\in.txt >nul"},
     "The system cannot find the file specified.\r\nThe system cannot find the file specified.\r\n"
     "Error occurred while processing: none.txt.\r\n\r\nin.txt\r\n\r\n\r\n",
     {},
     "",
     1},
    {"built-in names are never looked up as files; other names are",
     {"type <here>\\in.txt >nul", "tool arg \"two words\" a\\\"b", "planted", "%COMSPEC% 2>nul"},
     "",
     {"start <here>\\tool arg two words a\"b", "start <here>\\planted.EXE"},
     "",
     9009},
    {"paths never leave the drive table",
     {"cd \\\\", "cd \\\\server\\share", "echo x> \\\\server\\share\\x.txt", "cd ..\\..\\..\\..\\..\\..\\..\\..",
      "echo %CD%"},
     "The system cannot find the path specified.\r\nThe network path was not found.\r\n"
     "The network path was not found.\r\n<drive>:\\\r\n",
     {},
     "",
     1},
    {"files the commands would change",
     {"copy in.txt new.txt", "ren in.txt *.bak", "md one\\two", "echo x>> out.txt", "del /q in.txt", "rd /s /q sub"},
     "        1 file(s) copied.\r\n",
     {"copy <here>\\in.txt -> <here>\\new.txt", "rename <here>\\in.txt -> <here>\\in.bak", "md <here>\\one",
      "md <here>\\one\\two", "append <here>\\out.txt", "erase <here>\\in.txt", "erase <here>\\sub\\f",
      "rd <here>\\sub"}},
};

TEST(CmdLanguage, EachTextPrintsAndDoesWhatCmdDoes) {
    for (const DryRow& row : kLanguage) {
        SCOPED_TRACE(row.name);
        // Every row sees the same fixture files. in.txt holds three lines for find, sort and type;
        // "tool" and an empty planted.exe are there to be found on PATH; sub/f is there for rd /s
        // to remove.
        test::ScratchDir root;
        // Relative names in the rows, such as in.txt in the copy row, resolve against the scratch
        // folder, as the expected log entries show.
        test::InFolder in(root.win());
        root.write("in.txt", "-delete x\r\nb\r\nc\r\n");
        root.write("tool", "#!/bin/sh\n");
        root.write("planted.exe", "");
        root.write("sub/f", "");
        const std::string here = root.win();
        std::string text;
        for (const std::string& l : row.lines) text += replace_all(l, "<here>", here) + "\n";
        root.write("t.bat", bat({text}));
        rt::cmd::DryHost host;
        // PATH names only the scratch folder, so "tool" and "planted" can be found there. PATHEXT
        // lets "planted" match planted.exe, which the log expects as planted.EXE. COMSPEC is a
        // bare "x".
        host.env = {"PATH=" + here, "PATHEXT=.COM;.EXE;.BAT;.CMD", "COMSPEC=x"};
        // This is what set /p reads, which is why the set /p row prints "[typed]".
        host.input = "typed\r\n";
        int code = rt::cmd::run_batch(host, root.win("t.bat"), row.args);
        // The placeholders are expanded in order: "<here>", then "<HERE>" as rt::upper of the
        // path, then "<drive>".
        std::string want = replace_all(replace_all(row.out, "<here>", here), "<HERE>", rt::upper(here));
        EXPECT_EQ(host.output, replace_all(want, "<drive>", here.substr(0, 1)));
        std::vector<std::string> log;
        for (const std::string& l : row.log) log.push_back(replace_all(l, "<here>", here));
        // The whole record is compared, so one extra action fails the row just as a missing one
        // does.
        EXPECT_EQ(host.log, log);
        EXPECT_EQ(code, row.code);
    }
}

// On a command line, as at cmd's prompt, a % that starts no variable and the
// text between two of them stay; set /a prints its value.
TEST(CmdLanguage, ACommandLineKeepsItsPercents) {
    rt::cmd::DryHost host;
    rt::cmd::run_line(host, "echo [100%] [a%b c] [%a b%] & set /a 6*7");
    // The output ends in "42" with no CR LF, because set /a on a command line prints its value
    // with no line end. The blank before the first CR LF is the one before "&".
    EXPECT_EQ(host.output, "[100%] [a%b c] [%a b%] \r\n42");
}

// Conditions a hundred deep run; nesting beyond what any batch needs ends the
// batch (the parser's depth stays bounded), and the line after it never runs.
TEST(CmdLanguage, NestingIsBounded) {
    // Even steps open an "if 1==1 (" block and odd steps add an "if not exist" prefix, and only
    // the blocks are closed. For n = 2 the line is "if 1==1 (if not exist nowhere.x echo deep) &
    // echo after".
    auto run = [](int n) {
        std::string line;
        for (int i = 0; i < n; ++i) line += i % 2 ? "if not exist nowhere.x " : "if 1==1 (";
        line += "echo deep";
        for (int i = 0; i < n; ++i) line += i % 2 ? "" : ")";
        rt::cmd::DryHost host;
        int code = rt::cmd::run_line(host, line + " & echo after");
        return std::pair{code, host.output};
    };
    // At depth 100 (50 blocks and 50 ifs), both echoes run and the code is 0.
    EXPECT_EQ(run(100), std::pair(0, std::string("deep\r\nafter\r\n")));
    // At 5000 the line must be refused with kRefused, and the "& echo after" that follows the
    // nesting must not run.
    auto [code, out] = run(5000);
    EXPECT_EQ(code, rt::cmd::kRefused);
    EXPECT_EQ(out.find("after"), std::string::npos);
}

// A jump costs the same whatever the file's size: 40,000 labels and as many
// jumps take about ten times what 4,000 take, not a hundred times.
TEST(CmdLanguage, JumpsTakeLinearTime) {
    // The labels are laid out so that each jump crosses most of the file. From L0 the jumps go to
    // the far end and back, closing in on the middle label, which prints "done". For n = 4 the
    // path is L0, L3, L1, L2, so the run makes n jumps in all.
    auto jumps = [&](int n) {
        std::string text = "@echo off\r\ngoto L0\r\n";
        for (int i = 0; i < n; ++i) {
            int to = i < n / 2 ? n - 1 - i : n - i;
            text += ":L" + std::to_string(i) + "\r\n";
            text += i == n / 2 ? "echo done\r\ngoto :eof\r\n" : "goto L" + std::to_string(to) + "\r\n";
        }
        test::ScratchDir root;
        root.write("t.bat", text);
        rt::cmd::DryHost host;
        // Ten million is far above the roughly 40,000 jumps the large file takes.
        host.steps = 10000000;
        auto start = std::chrono::steady_clock::now();
        rt::cmd::run_batch(host, root.win("t.bat"));
        EXPECT_EQ(host.output, "done\r\n");
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double small = jumps(4000), large = jumps(40000);
    // Linear time predicts about ten times the small run. The bound allows thirty, and a small
    // time under 0.05 s counts as 0.05 s, so timer noise on a very fast small run cannot fail the
    // check.
    EXPECT_LT(large, 30 * std::max(small, 0.05)) << small << " s for 4,000, " << large << " s for 40,000";
}

// Calls 300 deep come back; a batch file that calls itself without end
// stops as cmd stops it, and nothing after it runs.
TEST(CmdLanguage, DeepCallsAndEndlessRecursion) {
    test::ScratchDir root;
    // Each level sets N to %1+1 and calls itself with %%N%%. The batch file's parsing turns that
    // into %N%, which call expands again after set /a has run, so the depth climbs from 0 and
    // stops with "bottom 300".
    root.write("deep.bat", "@echo off\r\nif %1 LSS 300 (set /a N=%1+1 & call deep %%N%%) else echo bottom %1\r\n");
    root.write("self.bat", "@echo off\r\ncall self\r\n");
    test::InFolder in(root.win());
    rt::cmd::DryHost host;
    rt::cmd::run_line(host, "call deep 0 & echo back");
    EXPECT_EQ(host.output, "bottom 300\r\nback\r\n");
    rt::cmd::DryHost again;
    // A batch file that calls itself must end the run with code 255 and cmd's recursion message,
    // found here by its spaced-out letters. The echo after it must never run.
    EXPECT_EQ(rt::cmd::run_line(again, "call self & echo after"), 255);
    EXPECT_NE(again.output.find("R E C U R S I O N"), std::string::npos);
    EXPECT_EQ(again.output.find("after"), std::string::npos);
}

// ---- for real: what the commands leave in a folder with decoys -------------------

// Every file and folder under the scratch folder but the batch file, as
// relative UTF-8 names ("dir/" for a folder, "name!" a read-only file), sorted.
std::vector<std::string> listing(const test::ScratchDir& root) {
    std::vector<std::string> out;
    for (const auto& e : sfs::recursive_directory_iterator(root.host())) {
        std::string rel = sfs::relative(e.path(), root.host()).string();
        // The batch file that run_rows writes and a trace.log are left out, so the listing shows
        // only what the commands made.
        if (rel == "$cmd.bat" || rel == "trace.log") continue;
        // Only a regular file that is not a link counts as read-only, and only when its owner
        // write bit is clear. A link to a folder gets no "/", and the iterator does not descend
        // into it.
        bool read_only = e.is_regular_file() && !e.is_symlink() &&
                         (e.status().permissions() & sfs::perms::owner_write) == sfs::perms::none;
        out.push_back(rel + (e.is_directory() && !e.is_symlink() ? "/" : read_only ? "!" : ""));
    }
    // Iteration order varies by file system, so the listing is sorted, and run_rows sorts the
    // expected list the same way.
    std::sort(out.begin(), out.end());
    return out;
}

struct Row {
    const char* name;
    std::vector<std::string> lines;  // "<here>" is the scratch folder's program path
    // Files made first ("dir/" a folder; "name=text" a file with that text,
    // else its name; a name ending in "!" read-only; "tool" executable).
    std::vector<std::string> before;
    // Left empty, the listing after the run must equal the listing taken before it.
    std::vector<std::string> after;  // empty: the same as before
    std::string out;                 // standard output, CR LF lines
    // The argument tail passed to run_batch.
    std::string args = {};
};

// Each row runs for real through rt::process::run_batch. In before, "name@target" makes the folder
// target and a folder link name that leads to it.
const Row kRows[] = {
    {"a quoted wildcard with a blank deletes only what it names",
     {"del \"old report*.doc\""},
     {"old", "report1.doc", "old report1.doc", "old report2.doc", "other.doc"},
     {"old", "other.doc", "report1.doc"},
     ""},
    {"ren never replaces; templates and two-dot names",
     {"ren old.tmp keep.txt 2>nul", "ren old.tmp ro.txt 2>nul", "ren old.tmp sub 2>nul", "ren old.tmp new.txt",
      "ren *.tmp *.bak", "ren a1.dat b?.dat"},
     {"old.tmp", "keep.txt", "ro.txt!", "sub/", "a.tmp", "b.c.tmp", "a1.dat"},
     {"a.bak", "b.c.bak", "b1.dat", "keep.txt", "new.txt", "ro.txt!", "sub/"},
     ""},
    {"del asks before a whole folder; no keeps everything, /p asks per file",
     {"del *.* < no.txt", "del /p *.tmp < answers.txt"},
     {"no.txt=n\r\n", "answers.txt=y\r\nn\r\n", "a.tmp", "b.tmp"},
     {"answers.txt", "b.tmp", "no.txt"},
     "<here>\\*, Are you sure (Y/N)? <here>\\a.tmp, Delete (Y/N)? <here>\\b.tmp, Delete (Y/N)? "},
    {"a read-only file is kept without /f, for root too; /s deletes below",
     {"del ro.txt 2>nul", "del /f ro2.txt", "del /a:-r *.y", "del /s /q *.z"},
     {"ro.txt!", "ro2.txt!", "r.y!", "w.y", "a.z", "sub/b.z"},
     {"r.y!", "ro.txt!", "sub/"},
     "Deleted file - <here>\\a.z\r\nDeleted file - <here>\\sub\\b.z\r\n"},
    {"copy: never onto a read-only target, a+b joins, several into a folder",
     {"copy a.txt ro.txt 2>nul", "copy /b a.txt+b.txt ab.txt >nul", "copy *.txt sub >nul"},
     {"a.txt=A", "b.txt=B", "ro.txt!=old", "sub/"},
     {"a.txt", "ab.txt", "b.txt", "ro.txt!", "sub/", "sub/a.txt", "sub/ab.txt", "sub/b.txt", "sub/ro.txt!"},
     "        0 file(s) copied.\r\n"},
    {"copy names each file with the folder as given and keeps it read-only",
     {"copy src\\*.txt dst", "copy src dst2", "copy src\\r.txt one.txt >nul"},
     {"src/a.txt", "src/r.txt!", "dst/", "dst2/"},
     {"dst/", "dst/a.txt", "dst/r.txt!", "dst2/", "dst2/a.txt", "dst2/r.txt!", "one.txt!", "src/", "src/a.txt",
      "src/r.txt!"},
     "src\\a.txt\r\nsrc\\r.txt\r\n        2 file(s) copied.\r\nsrc\\a.txt\r\nsrc\\r.txt\r\n        2 file(s) copied.\r\n"},
    {"del *.* leaves a host name that Windows cannot hold",
     {"del /q *.*", "del /q sub\\?.txt"},
     {"a.txt", "st*r.dat", "q?.txt", "sub/b.txt", "sub/?.txt", "sub/<.txt"},
     {"q?.txt", "st*r.dat", "sub/", "sub/<.txt", "sub/?.txt"},
     ""},
    {"move keeps a read-only target and a folder, replaces a file",
     {"move a.txt ro.txt 2>nul", "move b.txt c.txt"},
     {"a.txt", "ro.txt!", "b.txt=new", "c.txt=old"},
     {"a.txt", "c.txt", "ro.txt!"},
     "        0 file(s) moved.\r\n        1 file(s) moved.\r\n"},
    {"md makes the folders between, rd /s takes a link but not what it leads to",
     {"md one\\two\\three", "rd /s /q tree", "rd keep 2>nul"},
     {"tree/deep/f", "tree/link@outside", "outside/kept", "keep/k"},
     {"keep/", "keep/k", "one/", "one/two/", "one/two/three/", "outside/", "outside/kept"},
     ""},
    {"planted files never stand in for cmd's commands",
     {"type a.txt", "dir /b sub", "if exist sub\\nul echo folder"},
     {"a.txt=text\r\n", "sub/x", "type.bat=echo PLANT> planted", "dir.bat=echo PLANT> planted",
      "if.bat=echo PLANT> planted"},
     {},
     "text\r\nx\r\nfolder\r\n"},
    {"a refused block stops the batch before del /q *.*",
     {"if not exist work\\nul (", "  xcopy here work", ")", "cd work", "del /q *.*"},
     {"keep.txt"},
     {},
     ""},
    {"a file execve refuses never runs as a shell script",
     {"tool.bat", "call noshebang 2>nul", "echo %errorlevel%"},
     {"tool.bat=@echo off\r\necho batch ran\r\n", "noshebang=touch INJECTED\n"},
     {},
     "batch ran\r\n"},
    {"a program starts with its arguments split as its runtime splits them",
     {"tool one \"two words\" a\\\"b \"\" end", "set PATH=", "tool again"},
     {"tool=#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done; echo\n"},
     {},
     "[one][two words][a\"b][][end]\n[again]\n"},
    {"Cyrillic appended to a menu file is CP866 with CR LF",
     {"echo Новый пункт>> merva.mnu"},
     {"merva.mnu=Title\r\n"},
     {},
     ""},
    {"a redirection onto a read-only file is refused, root included",
     {"echo x> ro.txt", "echo y>> ro.txt", "echo %errorlevel%"},
     {"ro.txt!=old"},
     {},
     "1\r\n"},
};

// Each row gets a fresh runtime and a fresh scratch folder made current. The before files are
// made, the batch is written, and the listing is taken. The batch then runs with its output
// captured, and the output and the final listing are compared with the row.
void run_rows(const Row* rows, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        const Row& row = rows[k];
        SCOPED_TRACE(row.name);
        test::fresh_runtime();
        test::ScratchDir root;
        test::InFolder in(root.win());
        const std::string here = root.win();
        for (const std::string& f : row.before) {
            // Tracing "ro.txt!=old": eq is 6, name is "ro.txt!", there is no '@', the '!' marks it
            // read-only and is stripped, and the file gets the text "old". Its permissions then
            // drop to read-only.
            auto eq = f.find('=');
            std::string name = f.substr(0, eq);
            // The link's parent folder must already exist. The rows list "tree/deep/f" before
            // "tree/link@outside" so that tree is there.
            if (auto at = name.find('@'); at != std::string::npos) {
                sfs::create_directories(root.host() / name.substr(at + 1));
                sfs::create_directory_symlink(root.host() / name.substr(at + 1), root.host() / name.substr(0, at));
                continue;
            }
            bool read_only = name.back() == '!';
            if (read_only) name.pop_back();
            if (name.back() == '/') sfs::create_directories(root.host() / name);
            else root.write(name, eq == std::string::npos ? name : rt::from_utf8(f.substr(eq + 1)));
            // Only these two names are made executable. tool.bat and the planted .bat files stay
            // plain files.
            if (name == "tool" || name == "noshebang") sfs::permissions(root.host() / name, sfs::perms::owner_all);
            // This replaces every permission bit, so the owner loses write and the "!" suffix
            // appears in the listing.
            if (read_only) sfs::permissions(root.host() / name, sfs::perms::owner_read | sfs::perms::group_read);
        }
        // The batch is written through the runtime's file call at its Windows path, and a failed
        // write stops the row before anything runs.
        ASSERT_TRUE(rt::fs::memowrit(root.win("$cmd.bat"), bat(row.lines)));
        std::vector<std::string> start = listing(root);
        testing::internal::CaptureStdout();
        // Standard error is captured only to be thrown away. Messages the rows do not send to nul
        // therefore never reach the test log, and only standard output is compared.
        testing::internal::CaptureStderr();
        rt::process::run_batch(root.win("$cmd.bat"), row.args);
        std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, replace_all(row.out, "<here>", here));
        std::vector<std::string> want = row.after;
        // An empty after means the commands must leave the folder exactly as they found it.
        if (want.empty()) want = start;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(listing(root), want);
        // The listing shows names and flags but not contents, so two rows get a content check.
        // These rows are picked by a substring of their names, so renaming them drops the check.
        if (std::string(row.name).find("Cyrillic") != std::string::npos) {
            EXPECT_EQ(root.read("merva.mnu"), "Title\r\n" + "Новый пункт"_866 + "\r\n");
        }
        if (std::string(row.name).find("read-only file is refused") != std::string::npos) {
            EXPECT_EQ(root.read("ro.txt"), "old");
        }
    }
}

TEST(CmdFiles, EachCommandLeavesWhatCmdLeaves) { run_rows(kRows, std::size(kRows)); }

// TEMP and TMP are always there, inside the drive table, even when the
// host's TMPDIR lies outside every drive.
TEST(CmdFiles, TempIsAlwaysAFolderOfTheDrives) {
    test::ScratchDir root;
    // Drive C is mapped to the scratch folder, so C:\\work is made inside it.
    test::ScopedDrives drives("C=" + root.host().string());
    test::InFolder in("C:\\");
    rt::fs::makedir("C:\\work");
    // TMPDIR points outside every drive, and TEMP and TMP are removed from the environment.
    test::ScopedEnv tmpdir("TMPDIR", "/proc"), temp("TEMP", nullptr), tmp("TMP", nullptr);
    ASSERT_TRUE(rt::fs::memowrit("C:\\work\\$cmd.bat",
                                 "@echo off\r\nif exist %TEMP%\\nul echo %TEMP% %TMP%> out.txt\r\n"));
    test::InFolder work("C:\\work");
    rt::process::run_batch("C:\\work\\$cmd.bat");
    // TEMP and TMP are both expected to be the current folder C:\\work. out.txt is only written if
    // %TEMP%\\nul exists, so a TEMP that is not a folder leaves nothing for read to find.
    EXPECT_EQ(root.read("work/out.txt"), "C:\\work C:\\work\r\n");
}

}  // namespace
#endif
