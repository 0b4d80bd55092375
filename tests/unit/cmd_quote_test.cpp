// Quoting of paths and arguments for cmd.exe.
#include <gtest/gtest.h>

#include "cmd_quote.h"
#include "fixtures.h"
#include "rt/process.h"

using merva::cmd_quote;
using merva::CmdContext;
using namespace rt::literals;

namespace {

// Each case gives a word and the exact text cmd_quote must return for it in a batch file and on a
// "cmd /c" line. In this table the two forms differ only in the rows whose word holds a percent
// sign: a batch file doubles each %, while the command line escapes each % with a caret and quotes
// the whole word with ^".
struct Case {
    const char* name;
    std::string word;
    std::string batch;    // in a batch file
    std::string command;  // on a "cmd /c" line
};

TEST(CmdQuote, WordsForBatchFilesAndCommandLines) {
    const Case cases[] = {
        {"plain word", "mode=1", "mode=1", "mode=1"},
        {"plain path", "C:\\SUITE\\MERVA", "C:\\SUITE\\MERVA", "C:\\SUITE\\MERVA"},
        {"empty", "", "\"\"", "\"\""},
        {"blank", "C:\\Program Files\\MERVA", "\"C:\\Program Files\\MERVA\"", "\"C:\\Program Files\\MERVA\""},
        {"brackets", "C:\\Program Files (x86)\\MERVA", "\"C:\\Program Files (x86)\\MERVA\"",
         "\"C:\\Program Files (x86)\\MERVA\""},
        {"ampersand", "C:\\A&B", "\"C:\\A&B\"", "\"C:\\A&B\""},
        {"pipe and redirections", "a|b<c>d", "\"a|b<c>d\"", "\"a|b<c>d\""},
        {"caret", "x^y", "\"x^y\"", "\"x^y\""},
        {"tab", "a\tb", "\"a\tb\"", "\"a\tb\""},
        {"percent", "C:\\100%\\%PATH%", "\"C:\\100%%\\%%PATH%%\"", "^\"C:\\100^%\\^%PATH^%^\""},
        {"Cyrillic and blank", "title=Главное меню"_866, "\"title=Главное меню\""_866, "\"title=Главное меню\""_866},
        {"final backslash", "mpath=C:\\A B\\", "\"mpath=C:\\A B\\\\\"", "\"mpath=C:\\A B\\\\\""},
        {"inner quote", "say \"hi\" & go", "^\"say \\^\"hi\\^\" ^& go^\"", "^\"say \\^\"hi\\^\" ^& go^\""},
        {"quote after backslash", "a\\\"b", "^\"a\\\\\\^\"b^\"", "^\"a\\\\\\^\"b^\""},
        {"quote and percent", "\"%x%\"", "^\"\\^\"%%x%%\\^\"^\"", "^\"\\^\"^%x^%\\^\"^\""},
        {"line breaks", std::string("a\r\nb\0c", 6), "\"a  b c\"", "\"a  b c\""},
    };
    for (const Case& c : cases) {
        // With no context given, cmd_quote is expected to give the batch-file form, so this call
        // and the next must return the same text.
        EXPECT_EQ(cmd_quote(c.word), c.batch) << c.name;
        EXPECT_EQ(cmd_quote(c.word, CmdContext::batch_file), c.batch) << c.name;
        EXPECT_EQ(cmd_quote(c.word, CmdContext::command_line), c.command) << c.name;
    }
}

#ifdef _WIN32
// The real cmd.exe: a batch file changes into folders whose names hold the
// characters it treats specially and writes where it landed.
TEST(CmdQuote, CmdExeChangesIntoTheFolderNamed) {
    // Each name is made as a real folder, and a t.bat is written that changes into it with cd /d
    // and writes cd's answer to out.txt. If cmd reads the quoted name differently, it lands in
    // another folder or fails, and out.txt no longer holds exactly the folder and CR LF.
    test::ScratchDir dir;
    for (const char* name : {"a b", "x & y", "p (x86)", "100% ^done"}) {
        SCOPED_TRACE(name);
        std::filesystem::create_directory(dir.host() / name);
        const std::string folder = dir.win(name);
        dir.write("t.bat",
                  "@echo off\r\ncd /d " + cmd_quote(folder) + "\r\ncd > " + cmd_quote(dir.win("out.txt")) + "\r\n");
        // The batch file's own path is quoted for the command-line context because it is handed to
        // run as a command. A nonzero exit stops the case before out.txt is read.
        ASSERT_EQ(rt::process::run(cmd_quote(dir.win("t.bat"), CmdContext::command_line)), 0);
        EXPECT_EQ(dir.read("out.txt"), folder + "\r\n");
    }
}
#endif

}  // namespace
