// File times for the installer: FILESTATS, __COPYFILE and the times that
// FILECOPY gives its copy.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#endif

#include "fixtures.h"
#include "rt/dates.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"

namespace fs = rt::fs;
using rt::Value;

namespace {

// Local seconds since 1970 of a date and a time of day.
std::int64_t local(int y, int m, int d, int secs) {
    return static_cast<std::int64_t>(rt::make_date(y, m, d).jd - 2440588) * 86400 + secs;
}

struct Stats {
    bool ok = false;
    Value attr, size, cdate, ctime, adate, atime;
};

Stats filestats(const std::string& path) {
    rt::Args a;
    a.push(Value(path));
    std::vector<rt::Cell> cells;
    for (int i = 0; i < 6; ++i) {
        cells.push_back(std::make_shared<Value>("untouched"));
        a.push(Value(cells.back()));
    }
    Stats s;
    s.ok = rt::call("FILESTATS", a).log();
    s.attr = *cells[0], s.size = *cells[1], s.cdate = *cells[2], s.ctime = *cells[3], s.adate = *cells[4],
    s.atime = *cells[5];
    return s;
}

class FileTimes : public testing::Test {
protected:
    test::ScratchDir dir;
};

TEST_F(FileTimes, FileStatsGivesAttributesSizeAndLocalTimes) {
    dir.write("a.dbf", "12345");
    const std::string file = dir.win("a.dbf");
    ASSERT_EQ(fs::set_times(file, std::nullopt, local(2021, 3, 4, 5 * 3600 + 6 * 60 + 7), local(2020, 1, 2, 0)), 0);
    Stats s = filestats(file);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.attr.text(), "A");
    EXPECT_EQ(s.size.num(), 5);
    EXPECT_EQ(rt::dtos(s.adate.date()), "20210304");
    EXPECT_EQ(s.atime.num(), 5 * 3600 + 6 * 60 + 7);
    EXPECT_TRUE(s.cdate.is_date());
    EXPECT_TRUE(s.ctime.is_number());

    std::filesystem::create_directory(dir.host() / "sub");
    s = filestats(dir.win("sub"));
    ASSERT_TRUE(s.ok);
    EXPECT_NE(s.attr.text().find('D'), std::string::npos);
    EXPECT_EQ(s.size.num(), 0);

    s = filestats(dir.win("none.dbf"));
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.attr.text(), "untouched");
}

// FILESTATS splits each time into its day and the seconds since that day's
// midnight, before 1970 too; it reads the statistics through the seam.
TEST_F(FileTimes, FileStatsSplitsTimesIntoDayAndSecondsOfTheDay) {
    struct Case {
        const char* name;
        std::int64_t time;
        const char* day;
        int seconds;
    } cases[] = {
        {"the start of 1970", 0, "19700101", 0},
        {"a second before it", -1, "19691231", 86399},
        {"a whole day before it", -86400, "19691231", 0},
        {"an afternoon", local(2024, 2, 29, 13 * 3600 + 1), "20240229", 13 * 3600 + 1},
        {"the last second of a day", local(1999, 12, 31, 86399), "19991231", 86399},
        {"long before", local(1901, 3, 1, 60), "19010301", 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto given = rt::standin(fs::stats, [&](std::string_view) {
            return std::optional<fs::Stats>(fs::Stats{"RA", 7, c.time, c.time + 86400, 0});
        });
        Stats s = filestats("X:\\NONE.DBF");
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(s.attr.text(), "RA");
        EXPECT_EQ(s.size.num(), 7);
        EXPECT_EQ(rt::dtos(s.cdate.date()), c.day);
        EXPECT_EQ(s.ctime.num(), c.seconds);
        EXPECT_EQ(s.adate.date().jd, s.cdate.date().jd + 1);
        EXPECT_EQ(s.atime.num(), c.seconds);
    }
}

TEST_F(FileTimes, CopiesKeepTheSourcesTimes) {
    dir.write("src.exe", std::string(100000, 'x') + "end");
    const std::string src = dir.win("src.exe");
    // A last access after the last write and in the future: hosts that move
    // it on reads (only when it is older) leave it alone.
    const std::int64_t accessed = fs::stats(dir.win("src.exe"))->modified + 86400 * 3,
                       modified = local(2021, 12, 31, 23 * 3600 + 59 * 60);
    ASSERT_EQ(fs::set_times(src, std::nullopt, accessed, modified), 0);
    struct Copy {
        const char* how;
        std::function<bool(const std::string&)> copy;
    } copies[] = {
        {"__COPYFILE",
         [&](const std::string& t) {
             return rt::call("__COPYFILE", rt::Args{Value(src), Value(t)}).log();
         }},
        {"FILECOPY",
         [&](const std::string& t) {
             return rt::call("FILECOPY", rt::Args{Value(src), Value(t)}).log();
         }},
    };
    for (const Copy& c : copies) {
        SCOPED_TRACE(c.how);
        const std::string target = dir.win(std::string(c.how) + ".exe");
        dir.write(std::string(c.how) + ".exe", "old and longer than nothing");
        ASSERT_TRUE(c.copy(target));
        EXPECT_EQ(dir.read(std::string(c.how) + ".exe"), dir.read("src.exe"));
        auto a = fs::stats(src), b = fs::stats(target);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(b->modified, modified);
        // Reading the source for the copy may itself move its last access on
        // some hosts; the copy has the source's time from before or after.
        EXPECT_TRUE(b->accessed == accessed || b->accessed == a->accessed) << b->accessed;
        EXPECT_EQ(rt::call("FILECOMP", rt::Args{Value(src), Value(target)}).num(), 0);
    }
}

// A failed step of __COPYFILE goes to the error handler with retry and
// default; the default gives false, a retry tries the copy again.
TEST_F(FileTimes, CopyFailuresAreOfferedToTheErrorHandler) {
    dir.write("src.txt", "abc");
    struct Case {
        const char* name;
        std::string source, target;
        int gencode;
    } cases[] = {
        {"missing source", dir.win("none.txt"), dir.win("t.txt"), int(rt::Gen::Open)},
        {"target folder missing", dir.win("src.txt"), dir.win("no\\t.txt"), int(rt::Gen::Create)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> seen;
        int answers = 0;
        rt::errorblock(Value(rt::make_block("TEST", [&](rt::Args& a) {
            rt::Error* e = rt::as_error(a[0]);
            seen.push_back(e ? e->gencode : -1);
            EXPECT_TRUE(e && e->canretry && e->candefault);
            return Value(++answers == 1);  // retry once, then the default
        })));
        EXPECT_FALSE(rt::call("__COPYFILE", rt::Args{Value(c.source), Value(c.target)}).log());
        EXPECT_EQ(seen, (std::vector<int>{c.gencode, c.gencode}));
    }
}

#ifndef _WIN32
// A source that keeps no bytes of its own (a FIFO without a writer, a device
// that never ends) fails at its open as an unreadable source does: the open
// error goes to the error handler and its default gives false, with no wait
// and nothing written beside the target.
TEST_F(FileTimes, CopiesFromAFifoOrADeviceFailAtTheOpen) {
    ASSERT_EQ(::mkfifo((dir.host() / "pipe").c_str(), 0666), 0);
    ASSERT_EQ(::mkfifo((dir.host() / "ropipe").c_str(), 0444), 0);
    std::filesystem::create_symlink("/dev/zero", dir.host() / "zero");
    dir.write("t.txt", "old");
    struct Copy {
        const char* how;
        const char* source;
    } copies[] = {
        {"__COPYFILE", "pipe"}, {"FILECOPY", "pipe"}, {"FILECOPY", "ropipe"},
        {"__COPYFILE", "zero"}, {"FILECOPY", "zero"},
    };
    for (const Copy& c : copies) {
        SCOPED_TRACE(std::string(c.how) + " from " + c.source);
        const std::string source = dir.win(c.source), target = dir.win("t.txt");
        // In a child that a hang cannot hold up, whose files cannot grow past 1 MB:
        // exit code 1 for false after exactly the open error, 2 for true.
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit rl{1 << 20, 1 << 20};
            ::setrlimit(RLIMIT_FSIZE, &rl);
            ::alarm(5);
            std::vector<int> seen;
            rt::errorblock(Value(rt::make_block("TEST", [&](rt::Args& a) {
                rt::Error* e = rt::as_error(a[0]);
                seen.push_back(e ? e->gencode : -1);
                return Value(false);
            })));
            const bool copied = rt::call(c.how, rt::Args{Value(source), Value(target)}).log();
            ::_exit(copied ? 2 : seen == std::vector<int>{int(rt::Gen::Open)} ? 1 : 3);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "the copy did not end by itself";
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(dir.read("t.txt"), "old");
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.host())) names.insert(e.path().filename());
        EXPECT_EQ(names, (std::set<std::string>{"pipe", "ropipe", "t.txt", "zero"}));
    }
}
#else
// A device name stands for no file in any folder: a copy from one fails at
// the open (the console would wait for typing without end, NUL would copy
// as an empty file), and the target keeps its bytes.
TEST_F(FileTimes, CopiesFromADeviceFailAtTheOpen) {
    dir.write("t.txt", "old");
    for (const char* how : {"FILECOPY", "__COPYFILE"})
        for (const char* device : {"NUL", "CON", "COM1"}) {
            SCOPED_TRACE(std::string(how) + " from " + device);
            std::vector<int> seen;
            rt::errorblock(Value(rt::make_block("TEST", [&](rt::Args& a) {
                rt::Error* e = rt::as_error(a[0]);
                seen.push_back(e ? e->gencode : -1);
                return Value(false);
            })));
            EXPECT_FALSE(rt::call(how, rt::Args{Value(dir.win(device)), Value(dir.win("t.txt"))}).log());
            // FILECOPY asks first whether the source is a file, and may end
            // there quietly; what gets as far as the open fails there.
            if (std::string(how) == "FILECOPY" && seen.empty()) continue;
            EXPECT_EQ(seen, std::vector<int>{int(rt::Gen::Open)});
        }
    EXPECT_EQ(dir.read("t.txt"), "old");
}
#endif

}  // namespace
