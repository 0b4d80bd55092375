// What the runtime tells about the machine, through the functions a program
// calls by name: free memory and free disk space of a drive.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "rt/fs.h"
#include "rt/funcs.h"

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

}  // namespace
