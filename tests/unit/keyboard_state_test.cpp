// The shift state (KBDSTAT), the bell and tones (QQOUT of the character 7,
// TONE) and the clipboard (HB_GTINFO 15), called by name as the library
// calls them, on the headless back end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "rt/console.h"
#include "rt/funcs.h"
#include "rt/headless.h"
#include "rt/keyboard.h"
#include "rt/text.h"

using rt::Value;
using Ring = rt::con::Headless::Ring;
using namespace rt::literals;

namespace {

int kbdstat() { return rt::call("KBDSTAT").as_int(); }

TEST(ShiftState, KbdstatGivesWhatTheDeviceHolds) {
    rt::con::Headless& h = *rt::con::headless();
    EXPECT_EQ(kbdstat(), 0);
    for (int bits : {1, 4, 8, 5, 0}) {
        h.set_modifiers(bits);
        EXPECT_EQ(kbdstat(), bits);
    }
}

// A modifier pressed or released alone ends the key wait it falls in without
// a key, so that what runs between waits sees the new state; the wait then
// goes on to its key or its end.
TEST(ShiftState, AModifierChangeInTheScriptEndsTheWaitWithoutAKey) {
    rt::con::Headless& h = *rt::con::headless();
    h.modifiers_after(8, 100);
    h.modifiers_after(0, 100);
    h.key('x', 100);
    rt::con::InputEvent ev;
    rt::con::Backend& b = rt::con::backend();
    EXPECT_FALSE(b.wait_event(-1, ev));
    EXPECT_EQ(kbdstat(), 8);
    EXPECT_EQ(h.now_ms(), 100);
    EXPECT_FALSE(b.wait_event(50, ev)) << "the change comes after the timeout";
    EXPECT_EQ(kbdstat(), 8);
    EXPECT_EQ(rt::inkey(1.0), 'x') << "INKEY goes on waiting past the change";
    EXPECT_EQ(kbdstat(), 0);
    EXPECT_EQ(h.now_ms(), 300);

    h.modifiers_after(1, 200);
    EXPECT_EQ(rt::inkey(0.5), 0);
    EXPECT_EQ(kbdstat(), 1);
    EXPECT_EQ(h.now_ms(), 800) << "the wait lasts its whole time";
}

TEST(Bell, TheCharacter7RingsAndShowsNothing) {
    rt::con::Headless& h = *rt::con::headless();
    rt::con::setpos(3, 10);
    rt::call("QQOUT", {Value("a\ab")});
    EXPECT_EQ(h.rings(), (std::vector<Ring>{{0, 0}}));
    EXPECT_EQ(rt::con::row_text(3).substr(10, 3), "ab ");
    EXPECT_EQ(rt::con::col(), 12);
    rt::call("QQOUT", {Value("\a")});
    rt::call("QOUT", {Value("\a\a")});
    EXPECT_EQ(h.rings().size(), 4u);
    EXPECT_EQ(rt::con::row(), 4);
    EXPECT_EQ(rt::con::col(), 0);
    // Writing at a place shows the character as a glyph and rings nothing.
    rt::call("DEVOUT", {Value("\a")});
    EXPECT_EQ(h.rings().size(), 4u);
    EXPECT_EQ(rt::con::cell(4, 0).ch, 7);
}

TEST(Bell, ToneLastsItsTicksOnTheOneClock) {
    const struct {
        const char* what;
        std::vector<Value> args;
        Ring ring;
    } cases[] = {
        {"a second of 440 Hz", {Value(440), Value(18.2, 1)}, {440, 1000}},
        {"one tick", {Value(300), Value(1)}, {300, 54}},
        {"the duration left out is one tick", {Value(200)}, {200, 54}},
        {"below the audible range: a pause", {Value(20), Value(1)}, {-1, 54}},
        {"no frequency: a pause", {Value(), Value(2)}, {-1, 109}},
        {"a negative duration is none", {Value(440), Value(-5)}, {440, 0}},
        {"longer than a minute is a minute", {Value(440), Value(100000)}, {440, 60000}},
    };
    for (const auto& c : cases) {
        rt::con::Headless& h = test::fresh_runtime();
        rt::Args args(c.args);
        EXPECT_TRUE(rt::call("TONE", args).is_nil()) << c.what;
        EXPECT_EQ(h.rings(), (std::vector<Ring>{c.ring})) << c.what;
        EXPECT_EQ(h.now_ms(), c.ring.ms) << c.what;
    }
}

Value gtinfo(std::vector<Value> args) {
    rt::Args a(std::move(args));
    return rt::call("HB_GTINFO", a);
}
// The text HB_GTINFO answers.
std::string clip(std::vector<Value> args) {
    Value v = gtinfo(std::move(args));
    return v.is_text() ? v.text() : "(not a text)";
}

TEST(Clipboard, Selector15ReadsAndPutsTheText) {
    EXPECT_EQ(clip({Value(15)}), "");
    EXPECT_EQ(clip({Value(15), Value("Сумма 12"_866)}), "") << "the text there before";
    EXPECT_EQ(clip({Value(15)}), "Сумма 12"_866);
    EXPECT_EQ(clip({Value(15), Value(std::string("a\r\nb\0c", 6))}), "Сумма 12"_866);
    EXPECT_EQ(clip({Value(15)}), std::string("a\r\nb\0c", 6)) << "any byte is kept";
    // Not a text: the clipboard stays.
    EXPECT_EQ(clip({Value(15), Value(12)}), std::string("a\r\nb\0c", 6));
    EXPECT_EQ(clip({Value(15)}), std::string("a\r\nb\0c", 6));
    // Other selectors, and none, answer NIL and change nothing.
    for (const auto& args :
         std::vector<std::vector<Value>>{{}, {Value(1)}, {Value(16), Value("x")}, {Value("15")}, {Value(-15)}})
        EXPECT_TRUE(gtinfo(args).is_nil());
    EXPECT_EQ(clip({Value(15)}), std::string("a\r\nb\0c", 6));
}

// The calls by name meet the stand-ins of the device's shift state and
// clipboard.
TEST(StandIns, KbdstatAndTheClipboardByNameAskTheSeams) {
    auto mods = rt::standin(rt::kbdstat, [] { return 9; });
    EXPECT_EQ(kbdstat(), 9);
    std::string put;
    auto read = rt::standin(rt::con::clipboard, [] { return std::string("there"); });
    auto write = rt::standin(rt::con::set_clipboard, [&put](std::string_view t) { put.assign(t); });
    EXPECT_EQ(clip({Value(15), Value("new")}), "there");
    EXPECT_EQ(put, "new");
}

TEST(Clipboard, AMegabyteGoesInAndComesBack) {
    std::string big(1 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 256);
    gtinfo({Value(15), Value(big)});
    EXPECT_EQ(clip({Value(15)}), big);
}

}  // namespace
