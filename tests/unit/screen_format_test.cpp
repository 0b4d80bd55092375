// The screen format that __SETFORMAT keeps.
#include <gtest/gtest.h>

#include "macro_support.h"

// Cases run in order and rest on the format left by the one before. __SETFORMAT returns the
// previous block, so EVAL of it gives the earlier block's number, and U:NIL means nil came back.
TEST(ScreenFormat, SetFormatKeepsTheBlockAndReturnsThePreviousOne) {
    rt::PrivateScope scope;
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"__SETFORMAT()", "U:NIL"},       {"__SETFORMAT({|| 7})", "U:NIL"}, {"EVAL(__SETFORMAT({|| 8}))", "N:7"},
        {"EVAL(__SETFORMAT(5))", "N:8"},  // another value clears the format
        {"__SETFORMAT({|| 9})", "U:NIL"}, {"EVAL(__SETFORMAT())", "N:9"},   {"__SETFORMAT()", "U:NIL"},
    };
    for (const auto& c : cases) EXPECT_EQ(mtest::outcome(c.text), c.want) << c.text;
}
