// Folder listings and trees: DIRECTORY's rows, DIRSIZE and DIRCOPY over a
// small scratch tree, a copy onto or into its own source refused, and trees
// that loop or hold entries without bytes of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "fileio.h"
#include "fixtures.h"
#include "rt/dates.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/sysinfo.h"
#include "service.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include <ctime>
#endif

namespace fs = rt::fs;
namespace sfs = std::filesystem;
using rt::Value;
using namespace rt::literals;

namespace {

// A file with a CP866 name made through the program, so that the name
// reaches the host the same way on every platform.
void put(const std::string& win_path, std::string_view bytes) {
    const std::string folder = win_path.substr(0, win_path.find_last_of('\\'));
    for (std::size_t p = folder.find('\\', 3);; p = folder.find('\\', p + 1)) {
        fs::makedir(folder.substr(0, p));
        if (p == std::string::npos) break;
    }
    ASSERT_TRUE(fs::memowrit(win_path, bytes, false)) << win_path;
}

void make_readonly(const sfs::path& p) {
    sfs::permissions(p, sfs::perms::owner_write | sfs::perms::group_write | sfs::perms::others_write,
                     sfs::perm_options::remove);
}

// The rows of DIRECTORY by name, as {name, size, attributes}.
struct Row {
    std::string name;
    long long size;
    std::string attr;
    bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Row& r) { return o << r.name << " " << r.size << " " << r.attr; }

std::vector<Row> rows(const Value& listing) {
    std::vector<Row> out;
    for (const Value& r : *listing.arr())
        out.push_back({rt::at1(r, 1).text(), rt::at1(r, 2).integer(), rt::at1(r, 5).text()});
    return out;
}

TEST(Directory, RowsWithSizesDatesTimesAndAttributes) {
    test::ScratchDir dir;
    dir.write("five.txt", "12345");
    put(dir.win("Файл.dat"_866), "xy");
    dir.write("ro.txt", "r");
    make_readonly(dir.host() / "ro.txt");
    dir.write("Sub/inner.txt", "abc");
    dir.write(".hidden", "");  // a dot name is no hidden attribute on POSIX, so only Windows leaves it out
    struct Case {
        const char* name;
        std::string pattern, attrs;
        std::vector<Row> want;
    } cases[] = {
        {"files only", dir.win("*.txt"), "", {{"five.txt", 5, "A"}, {"ro.txt", 1, "RA"}}},
        {"a pattern ending in a separator lists everything",
         dir.win() + "\\",
         "D",
         {{".", 0, "D"},
          {"..", 0, "D"},
          {"five.txt", 5, "A"},
          {"ro.txt", 1, "RA"},
          {"Sub", 0, "D"},
          {"Файл.dat"_866, 2, "A"}}},
        {"folders with D", dir.win("S*"), "d", {{"Sub", 0, "D"}}},
        {"folders without D are left out", dir.win("S*"), "", {}},
        {"a Cyrillic mask", dir.win("ф*"_866), "", {{"Файл.dat"_866, 2, "A"}}},
        {"a missing folder", dir.win("nowhere\\*.*"), "D", {}},
    };
    for (auto& c : cases) {
        Value listing = rt::call("DIRECTORY", rt::Args{Value(c.pattern), Value(c.attrs)});
        std::vector<Row> got = rows(listing);
        std::erase_if(got, [](const Row& r) { return r.name == ".hidden"; });
        EXPECT_EQ(got, c.want) << c.name;
    }
    // The date and the time of each row: today's, as the file was just written.
    Value listing = rt::call("DIRECTORY", rt::Args{Value(dir.win("five.txt"))});
    ASSERT_EQ(listing.arr()->size(), 1u);
    const Value& row = (*listing.arr())[0];
    EXPECT_EQ(row.arr()->size(), 5u);
    EXPECT_TRUE(rt::at1(row, 3).is_date());
    EXPECT_LE(std::abs(rt::at1(row, 3).date().jd - rt::today().jd), 1);
    const std::string time = rt::at1(row, 4).text();
    ASSERT_EQ(time.size(), 8u);
    EXPECT_EQ(time[2], ':');
    EXPECT_EQ(time[5], ':');
}

#ifndef _WIN32
TEST(Directory, TheStampOfAKnownTime) {
    test::ScratchDir dir;
    dir.write("old.txt", "x");
    std::tm tm{};
    tm.tm_year = 2001 - 1900, tm.tm_mon = 2, tm.tm_mday = 4, tm.tm_hour = 5, tm.tm_min = 6, tm.tm_sec = 7;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    utimbuf times{t, t};
    ASSERT_EQ(utime((dir.host() / "old.txt").c_str(), &times), 0);
    Value listing = rt::call("DIRECTORY", rt::Args{Value(dir.win("old.txt"))});
    ASSERT_EQ(listing.arr()->size(), 1u);
    const Value& row = (*listing.arr())[0];
    EXPECT_EQ(rt::dtos(rt::at1(row, 3).date()), "20010304");
    EXPECT_EQ(rt::at1(row, 4).text(), "05:06:07");
}
#endif

TEST(Directory, IsDirectory) {
    test::ScratchDir dir;
    dir.write("Sub/f.txt", "x");
    EXPECT_TRUE(rt::call("ISDIRECTORY", rt::Args{Value(dir.win("sub"))}).log());
    EXPECT_FALSE(rt::call("ISDIRECTORY", rt::Args{Value(dir.win("Sub\\f.txt"))}).log());
    EXPECT_FALSE(rt::call("ISDIRECTORY", rt::Args{Value(dir.win("none"))}).log());
}

// ---- DIRSIZE and DIRCOPY -------------------------------------------------------

// A small tree: nested folders, an empty folder, Cyrillic names, a read-only file.
class Tree : public testing::Test {
protected:
    void SetUp() override {
        rt::public_declare("CFGFILE", dir.win("plorex.txt"));
        merva::color();
        dir.write("src/a.txt", "abc");
        put(dir.win("src\\Подпапка\\б.txt"_866), "12345");
        dir.write("src/deep/x/y/z.bin", "1234567");
        dir.write("src/ro.txt", "ro");
        make_readonly(dir.host() / "src" / "ro.txt");
        sfs::create_directories(dir.host() / "src" / "empty");
    }
    // Every file below a host folder, as relative path -> content.
    std::map<std::string, std::string> files(const sfs::path& root) const {
        std::map<std::string, std::string> out;
        if (!sfs::exists(root)) return out;
        for (const auto& e : sfs::recursive_directory_iterator(root))
            if (e.is_regular_file()) {
                std::u8string rel = sfs::relative(e.path(), root).generic_u8string();
                std::ifstream f(e.path(), std::ios::binary);
                out[std::string(rel.begin(), rel.end())] = std::string(std::istreambuf_iterator<char>(f), {});
            }
        return out;
    }
    test::ScratchDir dir;
};

TEST_F(Tree, DirsizeAddsUpEveryFileBelow) {
    EXPECT_EQ(merva::dirsize(dir.win("src")), 3 + 5 + 7 + 2);
    EXPECT_EQ(rt::call("DIRSIZE", rt::Args{Value(dir.win("src") + "\\")}).integer(), 17);
    EXPECT_EQ(merva::dirsize(dir.win("src\\empty")), 0);
    EXPECT_EQ(merva::dirsize(dir.win("none")), 0);
    test::InFolder in(dir.win("src"));
    EXPECT_EQ(merva::dirsize(""), 17) << "an empty folder text is the current folder";
}

TEST_F(Tree, DircopyCopiesTheWholeTree) {
    EXPECT_TRUE(rt::call("DIRCOPY", rt::Args{Value(dir.win("src")), Value(dir.win("out"))}).log());
    EXPECT_EQ(files(dir.host() / "out"), files(dir.host() / "src"));
    EXPECT_EQ(files(dir.host() / "out").size(), 4u);
    EXPECT_TRUE(sfs::is_directory(dir.host() / "out" / "empty"));
    EXPECT_EQ(dir.read("src/a.txt"), "abc") << "the source is left as it was";
}

TEST_F(Tree, DircopyMaskAppliesToTheTopFolderOnly) {
    EXPECT_TRUE(merva::dircopy(dir.win("src"), dir.win("out"), 13, "*.txt"));
    std::map<std::string, std::string> want{{"a.txt", "abc"}, {"ro.txt", "ro"}};
    EXPECT_EQ(files(dir.host() / "out"), want);
    EXPECT_TRUE(merva::dircopy(dir.win("src"), dir.win("out2"), 13, "d*"));
    std::map<std::string, std::string> deep{{"deep/x/y/z.bin", "1234567"}};
    EXPECT_EQ(files(dir.host() / "out2"), deep) << "a matching folder is copied whole";
}

TEST_F(Tree, DircopyNeverOntoOrIntoItsSource) {
    const auto before = files(dir.host());
    struct Case {
        const char* name;
        std::string source, target;
    } cases[] = {
        {"the same text", dir.win("src"), dir.win("src")},
        {"the same folder spelled otherwise", dir.win("src"), dir.win("SRC\\deep\\..") + "\\"},
        {"a folder inside the source", dir.win("src"), dir.win("src\\copy")},
        {"a new folder deep inside the source", dir.win("src"), dir.win("src\\deep\\new\\more")},
        {"the parent onto the current folder", "..", "."},
        {"the current folder into a sub-folder", "", "deep"},
    };
    test::InFolder in(dir.win("src"));
    for (const auto& c : cases) {
        EXPECT_FALSE(merva::dircopy(c.source, c.target)) << c.name;
        EXPECT_EQ(files(dir.host()), before) << c.name;
    }
    EXPECT_FALSE(sfs::exists(dir.host() / "src" / "copy"));
    EXPECT_FALSE(sfs::exists(dir.host() / "src" / "deep" / "new"));
}

#ifndef _WIN32
// A link back up the tree is walked once; a FIFO is not read.
TEST_F(Tree, LoopsAndEntriesWithoutBytesEndQuietly) {
    sfs::create_directory_symlink(dir.host() / "src", dir.host() / "src" / "deep" / "loop");
    ASSERT_EQ(mkfifo((dir.host() / "src" / "pipe").c_str(), 0644), 0);
    EXPECT_EQ(merva::dirsize(dir.win("src")), 17);
    EXPECT_TRUE(merva::dircopy(dir.win("src"), dir.win("out")));
    auto got = files(dir.host() / "out");
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(got["deep/x/y/z.bin"], "1234567");
    EXPECT_FALSE(sfs::exists(dir.host() / "out" / "pipe"));
    EXPECT_FALSE(sfs::exists(dir.host() / "out" / "deep" / "loop" / "deep"));
    // Copying into the source through the link is copying into the source.
    EXPECT_FALSE(merva::dircopy(dir.win("src"), dir.win("src\\deep\\loop\\copy")));
    EXPECT_FALSE(sfs::exists(dir.host() / "src" / "copy"));
}
#endif

#ifndef _WIN32
// A disk that fills up during the copy, and files that vanish after the
// listing: the copy goes on past each file it cannot copy, a target it could
// not replace keeps its old bytes, and no half-written file is left anywhere.
// The full disk is a file-size limit in a child process.
TEST_F(Tree, DircopyGoesOnPastFilesItCannotCopy) {
    dir.write("full/small.txt", "abc");
    dir.write("full/big.bin", std::string(10000, 'b'));
    dir.write("full/sub/tail.txt", "tail");
    dir.write("full/sub/more.txt", "more");
    dir.write("out/big.bin", "old");
    const sfs::path src = dir.host() / "full", out = dir.host() / "out";
    auto copy_on_a_full_disk = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The first failed copy's error makes every source file not yet
        // copied vanish.
        int errors = 0;
        rt::errorblock(Value(rt::make_block("test", [&](rt::Args&) {
            if (errors++ == 0)
                for (const auto& e : sfs::recursive_directory_iterator(src))
                    if (e.is_regular_file() && !sfs::exists(out / sfs::relative(e.path(), src))) sfs::remove(e.path());
            return Value(false);
        })));
        const bool result = merva::dircopy(dir.win("full"), dir.win("out"));
        bool ok = result && errors == 1;
        for (const auto& [rel, bytes] : files(out)) {
            const bool copied = rel == "small.txt"      ? bytes == "abc"
                                : rel == "big.bin"      ? bytes == "old"
                                : rel == "sub/tail.txt" ? bytes == "tail"
                                : rel == "sub/more.txt" ? bytes == "more"
                                                        : false;
            if (!copied) std::fprintf(stderr, "unexpected file %s\n", rel.c_str());
            ok = ok && copied;
        }
        std::fprintf(stderr, "result %d errors %d\n", result, errors);
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(copy_on_a_full_disk(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(dir.read("out/big.bin"), "old") << "the target that could not be replaced is kept";
}
#endif

TEST_F(Tree, AFolderFiftyLevelsDeep) {
    std::string rel = "tall";
    for (int i = 0; i < 50; ++i) rel += "/d";
    dir.write(rel + "/leaf.txt", "leaf");
    EXPECT_EQ(merva::dirsize(dir.win("tall")), 4);
    EXPECT_TRUE(merva::dircopy(dir.win("tall"), dir.win("tall2")));
    EXPECT_EQ(files(dir.host() / "tall2"), files(dir.host() / "tall"));
}

}  // namespace
