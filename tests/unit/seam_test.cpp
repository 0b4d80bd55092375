// Seams: the real operation until a stand-in is put in, stand-ins that nest
// and come out in turn, and the real one still reachable from a stand-in.
#include <gtest/gtest.h>

#include <string>

#include "rt/seam.h"

namespace {

int twice(int n) { return 2 * n; }
constinit rt::Seam<int(int)> doubled{&twice};

std::string greet(const std::string& who) { return "hello " + who; }
constinit rt::Seam<std::string(const std::string&)> greeting{&greet};

TEST(Seam, StandInsReplaceNestAndComeOut) {
    EXPECT_EQ(doubled(4), 8);
    {
        auto outer = rt::standin(doubled, [](int n) { return n + 100; });
        EXPECT_EQ(doubled(4), 104);
        {
            auto inner = rt::standin(doubled, [](int n) { return -n; });
            EXPECT_EQ(doubled(4), -4);
            EXPECT_EQ(doubled.real(4), 8);
        }
        EXPECT_EQ(doubled(4), 104) << "the outer stand-in is back";
    }
    EXPECT_EQ(doubled(4), 8) << "the real operation is back";
}

TEST(Seam, AStandInMayHandCallsOnToTheRealOne) {
    int seen = 0;
    auto counting = rt::standin(greeting, [&](const std::string& who) {
        ++seen;
        return who == "nobody" ? std::string() : greeting.real(who);
    });
    EXPECT_EQ(greeting("you"), "hello you");
    EXPECT_EQ(greeting("nobody"), "");
    EXPECT_EQ(seen, 2);
}

}  // namespace
