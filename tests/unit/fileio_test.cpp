// The file and line utilities: the line reader and skipper on open handles,
// and copying, comparing, appending, renaming and splitting files by name.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "fileio.h"
#include "fixtures.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "service.h"

namespace fs = rt::fs;
namespace sfs = std::filesystem;
using rt::Value;

namespace {

// open writes the bytes, opens them through the runtime and records the handle so TearDown closes
// it; tests that close a handle themselves pop it, which assumes it was the last one opened.
class FileIo : public testing::Test {
protected:
    void TearDown() override {
        for (int h : open_) fs::fclose(h);
    }
    int open(const std::string& rel, std::string_view bytes, int mode = 0) {
        dir.write(rel, bytes);
        int h = fs::fopen(dir.win(rel), mode);
        // EXPECT rather than ASSERT: a failed open is reported and the test goes on.
        EXPECT_GE(h, 0) << rel;
        open_.push_back(h);
        return h;
    }
    sfs::path host(const std::string& rel) const { return dir.host() / rel; }
    // Gives a file the time stamp of another, moved by `shift`.
    void stamp(const std::string& rel, const std::string& like, std::chrono::seconds shift = {}) {
        // For example stamp("old.txt", "a.txt", -48h) makes old.txt two days older than a.txt.
        sfs::last_write_time(host(rel), sfs::last_write_time(host(like)) + shift);
    }
    // Sorted names of every entry directly in the scratch folder, used to prove that no temporary
    // file was left beside a target.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (auto& e : sfs::directory_iterator(dir.host())) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    test::ScratchDir dir;
    std::vector<int> open_;
};

// Successive reads of one line at most 256 bytes: each result and the position after it.
TEST_F(FileIo, LineReaderResultsAndPositions) {
    // Each read takes one line of at most 256 bytes. In the 300-byte case the first read stops at
    // 256, and the second returns the remaining 44 and consumes the CR LF, ending at 256 + 44 + 2
    // = 302. In the 255-byte case the CR still fits in the piece and comes back as data, so the LF
    // then starts the next line. A read at the end gives "" and leaves the position.
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::pair<std::string, long long>> reads;
    } cases[] = {
        {"short lines, an empty one, an unterminated last",
         "A\r\nBB\r\n\r\nCCC",
         {{"A", 3}, {"BB", 7}, {"", 9}, {"CCC", 12}, {"", 12}}},
        {"a 300-byte line in two pieces",
         std::string(300, 'x') + "\r\nz",
         {{std::string(256, 'x'), 256}, {std::string(44, 'x'), 302}, {"z", 303}}},
        {"a line end cut by the piece boundary",
         std::string(255, 'y') + "\r\nnext",
         {{std::string(255, 'y') + "\r", 256}, {"\nnext", 261}, {"", 261}}},
        {"a file written whole ends with its 0x1A byte as a line", "one\r\n\x1A", {{"one", 5}, {"\x1A", 6}, {"", 6}}},
        {"LF alone is no line end", "a\nb\nc", {{"a\nb\nc", 5}}},
        {"NUL bytes are data", std::string("a\0b\r\n", 5), {{std::string("a\0b", 3), 5}}},
        {"an empty file", "", {{"", 0}, {"", 0}}},
    };
    for (const auto& c : cases) {
        // Every case reuses lines.txt, rewritten with its bytes.
        int h = open("lines.txt", c.bytes);
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            EXPECT_EQ(merva::freadln(h, 1, 256), c.reads[i].first) << c.name << " read " << i;
            EXPECT_EQ(merva::filepos(h), c.reads[i].second) << c.name << " read " << i;
        }
        fs::fclose(h);
        open_.pop_back();
    }
}

// Reading through a read-ahead gives the lines and positions of reading the
// handle straight, for every way of calling the line reader; the handle ends
// where the lines read end.
TEST_F(FileIo, ReadAheadGivesTheSameLinesAndPositions) {
    // Line lengths are i * 37 % 300 (0 to 299 bytes) plus CR LF, added until the text reaches
    // 200000 bytes.
    std::string big;  // lines of many lengths across the read-ahead's blocks
    for (int i = 0; big.size() < 200000; ++i)
        big += std::string(static_cast<std::size_t>(i * 37 % 300), static_cast<char>('a' + i % 26)) + "\r\n";
    // The CR is byte 65535 and the LF byte 65536.
    const std::string cut = std::string(65535, 'c') + "\r\n" + std::string(10, 'd');  // a line end across a block
    struct Read {
        int lines;
        long maxlen;
        std::string eol;
    };
    struct Case {
        const char* name;
        std::string bytes;
        Read read;
    } cases[] = {
        {"menu lines", big, {1, 256, "\r\n"}},
        {"long pieces", big, {1, 70000, "\r\n"}},
        {"several lines a call", big, {3, 100, "\r\n"}},
        {"another line end", big, {1, 256, "a\r"}},
        {"a line end across the blocks", cut, {1, 70000, "\r\n"}},
        {"short lines", "A\r\nBB\r\n\r\nCCC", {1, 256, "\r\n"}},
        {"an empty file", "", {1, 256, "\r\n"}},
    };
    for (const auto& c : cases) {
        auto lines_of = [&](bool ahead) {
            int h = open("lines.txt", c.bytes);
            std::vector<std::pair<std::string, long long>> got;
            {
                // Inside this block so that the ReadAhead is destroyed before the handle's
                // position is checked after it.
                std::optional<merva::ReadAhead> a;
                if (ahead) a.emplace(h);
                // Reads until a read leaves the position where the one before left it; before
                // starts at 0, so an empty file ends after one read.
                for (long long before = -1; got.empty() || got.back().second != before;) {
                    before = got.empty() ? 0 : got.back().second;
                    std::string line = merva::freadln(h, c.read.lines, c.read.maxlen, c.read.eol);
                    got.emplace_back(line, merva::filepos(h));
                }
            }
            // Seeking 0 from the current position reports where the handle is; it must be the last
            // position the reader gave.
            EXPECT_EQ(fs::fseek(h, 0, 1), got.back().second) << c.name;
            fs::fclose(h);
            open_.pop_back();
            return got;
        };
        // The same case read through a ReadAhead and straight must give equal lists of lines and
        // positions.
        EXPECT_EQ(lines_of(true), lines_of(false)) << c.name;
    }
}

TEST_F(FileIo, ReadAheadMeetsTheOtherHelpersAndChanges) {
    int h = open("abc.txt", "ab\r\ncd\r\nef\r\ngh");
    merva::ReadAhead a(h);
    EXPECT_EQ(merva::freadln(h, 1, 256), "ab");
    EXPECT_EQ(merva::filesize(h), 14);
    EXPECT_EQ(merva::freadln(h, 1, 256), "cd");
    // Skips "ef\r\n", from position 8 to 12.
    EXPECT_EQ(merva::fskipln(h, 1), 1);
    EXPECT_EQ(merva::filepos(h), 12);
    EXPECT_EQ(merva::freadln(h, 1, 256), "gh");
    merva::filetop(h);
    EXPECT_EQ(merva::freadln(h, 1, 256), "ab");
    // A change made through the runtime is seen at the next read.
    int w = fs::fopen(dir.win("abc.txt"), 2 | 64);
    fs::fseek(w, 4, 0);
    // The second handle opens with mode 2 | 64, read-write with sharing. The empty write that
    // follows cuts the file at the write position, leaving "ab\r\nCD\r\nx", 9 bytes, which the
    // reader must see despite its read-ahead.
    fs::fwrite(w, "CD\r\nx");
    fs::fwrite(w, "");
    fs::fclose(w);
    EXPECT_EQ(merva::freadln(h, 1, 256), "CD");
    EXPECT_EQ(merva::freadln(h, 1, 256), "x");
    EXPECT_EQ(merva::freadln(h, 1, 256), "");
    EXPECT_EQ(merva::filepos(h), 9);
}

TEST_F(FileIo, LineReaderArguments) {
    int h = open("abc.txt", "ab\r\ncd\r\nef");
    // Three lines are joined without their line ends, and the position ends at the end of the
    // file, 10.
    EXPECT_EQ(merva::freadln(h, 3, 256), "abcdef");
    EXPECT_EQ(merva::filepos(h), 10);

    merva::filetop(h);
    EXPECT_EQ(merva::freadln(h), "ab");             // defaults: one line of at most 80 bytes, CR LF
    EXPECT_EQ(merva::freadln(h, 1, 80, "d"), "c");  // any text ends a line
    // After "ab\r\n" at 4, "c" is read and the "d" ending it is consumed: 4 + 2 = 6.
    EXPECT_EQ(merva::filepos(h), 6);

    // By name: NIL arguments take their defaults; an invalid handle reads as an empty file.
    merva::filetop(h);
    // NIL lines falls back to one line; a length of 1 gives "a".
    Value got = rt::call("FREADLN", {Value(h), Value(), Value(1)});
    EXPECT_EQ(got.text(), "a");
    got = rt::call("FREADLN", {Value(-1)});
    EXPECT_EQ(got.text(), "");
    // A maximum length of 0 reads nothing.
    got = rt::call("FREADLN", {Value(h), Value(1), Value(0)});
    EXPECT_EQ(got.text(), "");
}

TEST_F(FileIo, PositionHelpers) {
    int h = open("pos.txt", "0123456789");
    fs::fseek(h, 4, 0);
    EXPECT_EQ(merva::filesize(h), 10);
    EXPECT_EQ(merva::filepos(h), 4);  // the size leaves the position
    // filebottom moves to the end and returns it, and filetop moves back to 0, which FILEPOS then
    // reports.
    EXPECT_EQ(merva::filebottom(h), 10);
    EXPECT_EQ(merva::filetop(h), 0);
    EXPECT_EQ(rt::call("FILESIZE", {Value(h)}).num(), 10);
    EXPECT_EQ(rt::call("FILEPOS", {Value(h)}).num(), 0);
}

TEST_F(FileIo, LineSkipper) {
    // fskipln returns the lines it skipped. An unterminated last line is not counted, but the
    // position still goes to the end: "l1\r\nl2\r\nl3" skips 2 and ends at 10. With 3-byte blocks,
    // 10 + 2 + 9 + 2 = 23.
    struct Case {
        const char* name;
        std::string bytes;
        long lines, block;
        long skipped;
        long long pos;
    } cases[] = {
        {"a line end across two reads", "abc\r\ndef", 1, 4, 1, 5},
        {"more lines asked than there are", "l1\r\nl2\r\nl3", 5, 128, 2, 10},
        {"two of three", "a\r\nb\r\nc\r\n", 2, 128, 2, 6},
        {"small blocks over long lines", std::string(10, 'q') + "\r\n" + std::string(9, 'w') + "\r\nx", 2, 3, 2, 23},
        {"nothing to skip", "", 1, 128, 0, 0},
    };
    for (const auto& c : cases) {
        int h = open("skip.txt", c.bytes);
        EXPECT_EQ(merva::fskipln(h, c.lines, merva::kCrLf, c.block), c.skipped) << c.name;
        EXPECT_EQ(merva::filepos(h), c.pos) << c.name;
        fs::fclose(h);
        open_.pop_back();
    }
}

TEST_F(FileIo, RestOfFileCopier) {
    std::string src_bytes;
    for (int i = 0; i < 300; ++i) src_bytes += static_cast<char>('a' + i % 26);
    int src = open("src.bin", src_bytes);
    // Mode 2 opens read-write; the copy overwrites from the target's position without cutting it
    // first.
    int dst = open("dst.bin", "HEAD-tail", 2);
    fs::fseek(src, 10, 0);
    fs::fseek(dst, 5, 0);
    merva::fcpyfrompos(src, dst);
    EXPECT_EQ(merva::filepos(src), 300);
    // 300 - 10 = 290 bytes copied from 10, written from 5; "tail" is overwritten.
    EXPECT_EQ(merva::filepos(dst), 5 + 290);
    fs::fclose(dst);
    open_.pop_back();
    EXPECT_EQ(dir.read("dst.bin"), "HEAD-" + src_bytes.substr(10));

    // At the end of the source nothing is written, and the target is not cut.
    int again = open("dst2.bin", "keep", 2);
    // The source is already at 300, its end.
    merva::fcpyfrompos(src, again);
    fs::fclose(again);
    open_.pop_back();
    EXPECT_EQ(dir.read("dst2.bin"), "keep");
}

TEST_F(FileIo, Comparison) {
    dir.write("a.txt", "same");
    dir.write("b.txt", "same");
    dir.write("c.txt", "longer");
    stamp("b.txt", "a.txt");
    stamp("c.txt", "a.txt");
    dir.write("old.txt", "same");
    stamp("old.txt", "a.txt", std::chrono::hours(-48));
    dir.write("early.txt", "same");
    stamp("early.txt", "a.txt", std::chrono::seconds(-5));
    // As traced by these cases: 0 for the same size and stamp, 2 when the sizes differ or the
    // second file is newer, 1 when the first is newer, even by 5 seconds, -1 when both are missing
    // and -2 when only the second is. Names match without case and may hold a wildcard.
    struct Case {
        const char* first;
        const char* second;
        int want;
    } cases[] = {
        {"a.txt", "b.txt", 0},         {"a.txt", "c.txt", 2},     {"a.txt", "old.txt", 1},
        {"old.txt", "a.txt", 2},       {"a.txt", "early.txt", 1}, {"early.txt", "a.txt", 2},
        {"none.txt", "none2.txt", -1}, {"a.txt", "none.txt", -2}, {"A.TXT", "b.*", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(merva::filecomp(dir.win(c.first), dir.win(c.second)), c.want) << c.first << " " << c.second;
}

TEST_F(FileIo, CopyGivesTheSourcesTimeAndSkipsSameFiles) {
    dir.write("src.txt", std::string(70000, 's'));
    // Moved 30 hours back, so filecomp giving 0 shows the copy took the source's time rather than
    // the time of copying.
    sfs::last_write_time(host("src.txt"), sfs::last_write_time(host("src.txt")) - std::chrono::hours(30));
    EXPECT_TRUE(merva::filecopy(dir.win("src.txt"), dir.win("dst.txt")));
    EXPECT_EQ(dir.read("dst.txt"), std::string(70000, 's'));
    EXPECT_EQ(merva::filecomp(dir.win("src.txt"), dir.win("dst.txt")), 0);

    // With a third argument a copy that compares equal is not made again.
    dir.write("dst.txt", std::string(70000, 'd'));
    // dst now has the source's size and stamp but other bytes, so the comparison calls it equal.
    stamp("dst.txt", "src.txt");
    EXPECT_TRUE(rt::call("FILECOPY", {Value(dir.win("src.txt")), Value(dir.win("dst.txt")), Value(1)}).log());
    EXPECT_EQ(dir.read("dst.txt"), std::string(70000, 'd'));
    // Without it the copy is made.
    EXPECT_TRUE(rt::call("FILECOPY", {Value(dir.win("src.txt")), Value(dir.win("dst.txt"))}).log());
    EXPECT_EQ(dir.read("dst.txt"), std::string(70000, 's'));
    // No temporary file is left beside the target.
    EXPECT_EQ(files(), (std::vector<std::string>{"dst.txt", "src.txt"}));
}

// Every failing copy leaves the target as it was and no stray file beside it.
TEST_F(FileIo, FailedCopiesLeaveTheTargetAlone) {
    // An error block that always answers false, so that errors end the copy; the old block is
    // restored at the end.
    rt::Value old_block = rt::errorblock(Value(rt::make_block("test", [](rt::Args&) { return Value(false); })));
    dir.write("src.txt", "new content");
    dir.write("dst.txt", "old content");
    EXPECT_FALSE(merva::filecopy(dir.win("missing.txt"), dir.win("dst.txt")));
    // A target folder that does not exist.
    EXPECT_FALSE(merva::filecopy(dir.win("src.txt"), dir.win("no\\such\\folder\\dst.txt")));
    {
        // A target held open without sharing (a running program's file).
        int busy = fs::fopen(dir.win("dst.txt"), 2 | 16);
        ASSERT_GE(busy, 0);
        EXPECT_FALSE(merva::filecopy(dir.win("src.txt"), dir.win("dst.txt")));
        fs::fclose(busy);
    }
    {
        // A source that cannot be read once the copy has begun: the error
        // handler's default answer ends the copy with false.
        int locked = fs::fopen(dir.win("src.txt"), 2 | 16);
        ASSERT_GE(locked, 0);
        EXPECT_FALSE(merva::filecopy(dir.win("src.txt"), dir.win("dst.txt")));
        fs::fclose(locked);
    }
    EXPECT_EQ(dir.read("dst.txt"), "old content");
    EXPECT_EQ(files(), (std::vector<std::string>{"dst.txt", "src.txt"}));
    rt::errorblock(old_block);
}

TEST_F(FileIo, CopyOntoItselfKeepsTheFile) {
    dir.write("self.txt", "precious");
    test::InFolder in(dir.win());
    for (std::string other :
         {dir.win("self.txt"), std::string("SELF.TXT"), std::string(".\\self.txt"), dir.win("x\\..\\self.txt")}) {
        // Four spellings of the same file: full path, upper case, relative and through "x\..".
        // Each returns true and leaves the bytes.
        EXPECT_TRUE(merva::filecopy(dir.win("self.txt"), other)) << other;
        EXPECT_EQ(dir.read("self.txt"), "precious") << other;
    }
    EXPECT_EQ(files(), std::vector<std::string>{"self.txt"});
}

TEST_F(FileIo, Append) {
    std::string big(1300, 'b');
    dir.write("src.txt", big);
    dir.write("dst.txt", "start:");
    EXPECT_TRUE(merva::fileappend(dir.win("src.txt"), dir.win("dst.txt")));
    EXPECT_EQ(dir.read("dst.txt"), "start:" + big);
    // Appending to a missing target creates it.
    EXPECT_TRUE(merva::fileappend(dir.win("src.txt"), dir.win("new.txt")));
    EXPECT_EQ(dir.read("new.txt"), big);
    dir.write("empty.txt", "");
    // An empty source appends nothing and still returns true.
    EXPECT_TRUE(merva::fileappend(dir.win("empty.txt"), dir.win("new.txt")));
    EXPECT_EQ(dir.read("new.txt"), big);
    EXPECT_FALSE(merva::fileappend(dir.win("missing.txt"), dir.win("new.txt")));
    EXPECT_FALSE(merva::fileappend(dir.win("src.txt"), dir.win("no\\such\\new.txt")));
    EXPECT_EQ(dir.read("new.txt"), big);
}

TEST_F(FileIo, RenameReportsFailureAndDeleteIsQuiet) {
    dir.write("a.txt", "a");
    dir.write("b.txt", "b");
    EXPECT_FALSE(merva::filerename(dir.win("b.txt"), dir.win("a.txt")));  // the name is taken
    EXPECT_EQ(dir.read("a.txt"), "a");
    EXPECT_FALSE(merva::filerename(dir.win("none.txt"), dir.win("c.txt")));
    // Trailing spaces on both names are trimmed.
    EXPECT_TRUE(rt::call("FILERENAME", {Value(dir.win("b.txt") + "  "), Value(dir.win("c.txt") + " ")}).log());
    EXPECT_TRUE(dir.exists("c.txt"));
    EXPECT_FALSE(dir.exists("b.txt"));

    // FILEDELETE returns NIL.
    EXPECT_TRUE(rt::call("FILEDELETE", {Value(dir.win("c.txt"))}).is_nil());
    EXPECT_FALSE(dir.exists("c.txt"));
    merva::filedelete(dir.win("c.txt"));  // gone already: nothing happens
}

TEST_F(FileIo, PostOfficeSplitsByMarkLines) {
    // a.txt already exists, so its lines are appended after "old\r\n".
    dir.write("a.txt", "old\r\n");
    dir.write("mail.txt", "x\r\n#a.txt\r\nline1\r\n# b.txt\r\nline2\r\n\r\nline3");
    test::InFolder in(dir.win());
    // Lines before the first mark line ("x") go nowhere. A mark line names the file that takes the
    // lines after it, with a space after the mark allowed, and the unterminated last line is
    // written as it is.
    merva::postoffice(dir.win("mail.txt"), "#");
    EXPECT_EQ(dir.read("a.txt"), "old\r\nline1\r\n");
    EXPECT_EQ(dir.read("b.txt"), "line2\r\n\r\nline3");

    // A mark of two characters never matches: nothing is written.
    dir.write("mail2.txt", "##c.txt\r\ndata\r\n");
    merva::postoffice(dir.win("mail2.txt"), "##");
    EXPECT_FALSE(dir.exists("c.txt"));
}

TEST_F(FileIo, PostOfficeReportsAMissingFile) {
    // color needs CFGFILE, and the message goes to the screen.
    rt::public_declare("CFGFILE", dir.win("plorex.txt"));
    merva::color();
    merva::postoffice(dir.win("none.txt"), "#");
    // The message sits on row 2, and row 3 holds the number 2 padded with spaces on the left.
    EXPECT_EQ(rt::rtrim(rt::con::row_text(2)), rt::from_utf8("Ошибка открытия файла ") + dir.win("none.txt"));
    EXPECT_EQ(rt::rtrim(rt::con::row_text(3)), "         2");
}

TEST(FileIoNames, EveryFunctionIsRegistered) {
    // Each name must be found and belong to the module "fileio".
    for (const char* name : {"FREADLN", "FSKIPLN", "FCPYFROMPOS", "FILETOP", "FILEBOTTOM", "FILEPOS", "FILESIZE",
                             "FILECOMP", "FILECOPY", "FILEAPPEND", "FILERENAME", "FILEDELETE", "POSTOFFICE"}) {
        const rt::FuncInfo* f = rt::find_func(name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->module, "fileio") << name;
    }
}

}  // namespace
