// What the runtime tells about the machine, through the functions a program
// calls by name: free memory and free disk space of a drive.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/sysinfo.h"

namespace {

double number(const char* func, rt::Args args = {}) {
    rt::Value v = rt::call(func, std::move(args));
    EXPECT_TRUE(v.is_number()) << func;
    return v.is_number() ? v.num() : -1;
}

TEST(Sysinfo, MemoryAndDiskSpaceOfTheMachine) {
    EXPECT_GT(number("MEMORY", rt::Args{rt::Value(0)}), 0);
    const double current = number("DISKSPACE");
    EXPECT_GT(current, 0);
    const int drive = rt::fs::curdrive() - 'A' + 1;
    EXPECT_GT(number("DISKSPACE", rt::Args{rt::Value(drive)}), 0) << "the current drive by its number";
    // Q: is no drive here, in a Wine prefix or in the default drive table.
    ASSERT_FALSE(rt::fs::drive_exists('Q'));
    EXPECT_EQ(number("DISKSPACE", rt::Args{rt::Value('Q' - 'A' + 1)}), 0);
}

// A call by name meets a stand-in for the machine's answers; DISKSPACE asks
// for the drive its number names (1 A:), the current one without a number
// from 1 to 26.
TEST(Sysinfo, TheFunctionsByNameAskTheSeams) {
    auto memory = rt::standin(rt::sysinfo::memory_kb, [] { return 1234LL; });
    EXPECT_EQ(number("MEMORY", rt::Args{rt::Value(0)}), 1234);
    char asked = 0;
    auto disk = rt::standin(rt::sysinfo::disk_free, [&asked](char drive) {
        asked = drive;
        return 5000000000LL;
    });
    const char current = rt::fs::curdrive();
    struct Case {
        rt::Args args;
        char drive;
    } cases[] = {
        {{}, current},
        {rt::Args{rt::Value(1)}, 'A'},
        {rt::Args{rt::Value(26)}, 'Z'},
        {rt::Args{rt::Value(0)}, current},
        {rt::Args{rt::Value(27)}, current},
        {rt::Args{rt::Value("D")}, current},
    };
    for (auto& c : cases) {
        asked = 0;
        EXPECT_EQ(number("DISKSPACE", c.args), 5e9);
        EXPECT_EQ(asked, c.drive);
    }
}

}  // namespace
