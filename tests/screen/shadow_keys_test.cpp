/*
 * Tests the runtime's screen and keyboard helpers on the headless console: the shadow a box casts,
 * filling the type-ahead buffer with KEYB, waiting for a key that runs a bound block, and ending
 * the program with an exit code. The shadow tests paint a box over the whole screen first, then
 * compare every cell's attribute with a grid built from rectangles. The keyboard tests preload
 * keys with keyput and drain the buffer with inkey until it answers zero, so each check sees
 * exactly what the call under test left.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "rt/errors.h"
#include "service.h"

namespace con = rt::con;
using rt::Value;

namespace {

// Attributes of the whole screen after the shadow of a box, against a
// screen filled with attribute 0x1E.
std::vector<int> shadow_of(int t, int l, int b, int r, bool colour = true) {
    // Each call starts a new 25 by 80 runtime, matching the grid read back below, so no attribute
    // from an earlier case carries into the next; the flag picks a colour or a monochrome screen.
    test::fresh_runtime(25, 80, colour);
    con::dispbox(0, 0, 24, 79, "abcdefghi", 0x1E);
    merva::sha_shadow(t, l, b, r);
    std::vector<int> attrs;
    for (int rr = 0; rr < 25; ++rr)
        for (int c = 0; c < 80; ++c) attrs.push_back(con::cell(rr, c).attr);
    return attrs;
}

std::vector<int> expected(std::initializer_list<std::array<int, 4>> rects, int attr) {
    // Rectangles are inclusive {top, left, bottom, right} and cell (r, c) sits at r*80+c, so {11,
    // 12, 11, 32} marks row 11 from column 12 through 32, which is 21 cells.
    std::vector<int> a(25 * 80, 0x1E);
    for (const auto& q : rects)
        for (int r = q[0]; r <= q[2]; ++r)
            for (int c = q[1]; c <= q[3]; ++c) a[static_cast<std::size_t>(r * 80 + c)] = attr;
    return a;
}

// The expected shadow is one row below the box shifted two columns right, plus two columns right
// of the box from its second row down. For the box 5,10,10,30 that is row 11 columns 12..32 and
// rows 6..10 columns 31..32. In the case past the edges, the bottom strip covers all of row 3 and
// column 79 is shaded for rows 0..2.
TEST(Shadow, StripsBelowAndRight) {
    struct Case {
        const char* name;
        int t, l, b, r;
        std::vector<int> want;
    } cases[] = {
        {"ordinary box", 5, 10, 10, 30, expected({{11, 12, 11, 32}, {6, 31, 10, 32}}, 8)},
        {"right column one left of the edge", 5, 10, 10, 78, expected({{11, 12, 11, 79}, {6, 79, 10, 79}}, 8)},
        {"bottom row on the last row", 20, 10, 24, 30, expected({{24, 12, 24, 32}, {21, 31, 24, 32}}, 8)},
        {"single row", 7, 10, 7, 30, expected({{8, 12, 8, 32}}, 8)},
        {"partly off the screen", -3, -5, 2, 90, expected({{3, 0, 3, 79}, {0, 79, 2, 79}}, 8)},
    };
    for (const auto& c : cases) EXPECT_EQ(shadow_of(c.t, c.l, c.b, c.r), c.want) << c.name;
    // The same box on a monochrome runtime expects attribute 7 where the colour screen gets 8.
    EXPECT_EQ(shadow_of(5, 10, 10, 30, false), expected({{11, 12, 11, 32}, {6, 31, 10, 32}}, 7));
}

// Only even offsets of the saved screen are compared, so the check is that the shadow changes no
// character; the second shadow over the first must leave the saved screen exactly as it was.
TEST(Shadow, KeepsCharactersAndIsIdempotent) {
    con::dispbox(0, 0, 24, 79, "abcdefghi", 0x1E);
    std::string before = con::savescreen(0, 0, 24, 79);
    merva::sha_shadow(5, 10, 10, 30);
    std::string once = con::savescreen(0, 0, 24, 79);
    merva::sha_shadow(5, 10, 10, 30);
    EXPECT_EQ(con::savescreen(0, 0, 24, 79), once);
    for (std::size_t i = 0; i < before.size(); i += 2) EXPECT_EQ(before[i], once[i]);
}

// Reads keys until inkey answers 0, which ends the loop once the buffer is empty.
std::vector<int> drain() {
    std::vector<int> keys;
    while (int k = rt::inkey()) keys.push_back(k);
    return keys;
}

TEST(Keyb, FillsTheTypeAheadBuffer) {
    struct Case {
        const char* name;
        Value keys;
        bool append;
        std::vector<int> want;
    } cases[] = {
        {"number replaces", Value(13), false, {13}},
        {"number appends", Value(13), true, {'x', 'y', 13}},
        {"text with semicolon", Value("ab;"), false, {'a', 'b', 13}},
        {"semicolon code stays", Value(59), false, {59}},
        {"array of code and text", Value::array({Value(27), Value("q;")}), false, {27, 'q', 13}},
        {"logical only empties", Value(true), false, {}},
        {"date appends nothing", Value(rt::Date{2460000}), true, {'x', 'y'}},
    };
    // Each case preloads 'x' and 'y'. A replacing call drops them and an appending one keeps them
    // ahead of the new keys. In text ';' becomes 13, but the number 59 stays 59. A logical only
    // empties the buffer, and a date adds nothing.
    test::fresh_runtime();
    for (const auto& c : cases) {
        rt::keyput('x');
        rt::keyput('y');
        merva::keyb(c.keys, c.append);
        EXPECT_EQ(drain(), c.want) << c.name;
    }
}

// Through the KEYB entry point a second argument of any value, even false, appends; only leaving
// it out replaces the buffer.
TEST(Keyb, AppendFlagOfAnyValueAppends) {
    rt::keyput('x');
    rt::Args a{Value(13), Value(false)};
    rt::call("KEYB", a);
    EXPECT_EQ(drain(), (std::vector<int>{'x', 13}));
    rt::keyput('x');
    rt::call("KEYB", rt::Args{Value(13)});
    EXPECT_EQ(drain(), (std::vector<int>{13}));
}

TEST(InkeyWait, RunsTheBindingWithItsArgument) {
    auto& h = *rt::con::headless();
    // Kept static so the block's lambda can reach it without a capture; it is reset here because
    // it outlives the test.
    static Value seen;
    seen = Value();
    rt::setkey(rt::key::F2, rt::make_block("TEST", [](rt::Args& a) {
                   seen = a[0];
                   return Value();
               }));
    EXPECT_EQ(merva::inkeywait(Value(), Value("x")), 0);  // no wait, no key
    EXPECT_TRUE(seen.is_nil());
    // Queues F2 on the headless console; the two-second wait then returns F2 after running the F2
    // block with its second argument.
    h.key(rt::key::F2, 1500);
    EXPECT_EQ(merva::inkeywait(Value(2), Value("arg")), rt::key::F2);
    EXPECT_EQ(seen.text(), "arg");
    auto t0 = rt::clock_ms();
    EXPECT_EQ(merva::inkeywait(Value(2), Value()), 0);  // nothing within 2 seconds
    // The headless clock advances by the full wait, so exactly 2000 ms pass when no key arrives.
    EXPECT_EQ(rt::clock_ms() - t0, 2000);
}

// quit_program throws rt::Quit. A numeric argument becomes the code, while a non-numeric one keeps
// the errorlevel set before, 7 here.
TEST(Quit, EndsWithTheGivenOrTheFormerExitCode) {
    try {
        merva::quit_program(Value(3));
        FAIL();
    } catch (const rt::Quit& q) {
        EXPECT_EQ(q.code, 3);
    }
    rt::errorlevel(7);
    try {
        merva::quit_program(Value("x"));
        FAIL();
    } catch (const rt::Quit& q) {
        EXPECT_EQ(q.code, 7);
    }
}

}  // namespace
