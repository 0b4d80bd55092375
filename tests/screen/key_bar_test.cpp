// The function-key bar: building, editing and drawing a key bar, and the live
// bar that follows the held Shift, Ctrl or Alt. The shift state comes from a
// stand-in for the shift state (rt::kbdstat) where a test sets it directly, and from the headless
// device's script where the live bar runs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bckgrtsk.h"
#include "fixtures.h"
#include "recording.h"
#include "menubar.h"
#include "rt/bg.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/sets.h"
#include "rt/text.h"
#include "service.h"

namespace con = rt::con;
using rt::Value;
using namespace rt::literals;

namespace {

constexpr int kShift = 1, kCtrl = 4, kAlt = 8;

// The shift state the stand-in gives, with bits the device does not report.
int g_mods = 0;

int kbdstat() { return g_mods; }

const std::string kTemplate = " 1       2       3       4       5       6       7       8       9      10      ";

Value list(std::initializer_list<const char*> entries) {
    rt::Array a;
    for (const char* e : entries) a.emplace_back(std::string(e));
    return Value::array(std::move(a));
}

std::string text_of(const Value& v) { return v.text(); }

// The legend of a key bar (2 plain .. 5 Alt).
std::string legend(const Value& keybar, int bar) { return rt::at1(keybar, static_cast<std::size_t>(bar)).text(); }

// The attribute of every cell of a row.
std::vector<int> attrs(int row) {
    std::vector<int> out;
    for (int c = 0; c <= con::maxcol(); ++c) out.push_back(con::cell(row, c).attr);
    return out;
}

// What a row shows when a legend is drawn on it in two colours.
std::vector<int> bar_attrs(int number_attr, int label_attr) {
    std::vector<int> out;
    for (int c = 0; c < 80; ++c) out.push_back(c % 8 < 2 ? number_attr : label_attr);
    return out;
}

class KeyBar : public testing::Test {
protected:
    void SetUp() override {
        h_ = &test::fresh_runtime();
        merva::color();
        g_mods = 0;
    }
    // A key bar in the public "nort": a legend per modifier, labels telling which.
    Value make_nort(const char* name = "nort") {
        Value kb = merva::onortnew(list({"1Plain1", "0Plain0"}), list({"1Shift1"}), list({"1Ctrl_1"}),
                                   list({"1Alt__1"}), Value("GR+/B"), Value("W+/R"));
        rt::public_declare(name, kb);
        return kb;
    }
    // An error block that keeps what reaches it.
    void count_errors() { errors_.emplace(); }
    con::Headless* h_ = nullptr;
    std::optional<test::RecordErrors> errors_;
};

TEST_F(KeyBar, NewKeyBarFillsTheCellsAndPadsTheCallersEntries) {
    Value plain = Value::array({Value(std::string("1Помощь"_866)), Value(std::string("0Выход"_866)),
                                Value(std::string("AЛетт"_866)), Value("212345678"), Value("2Second"), Value("9")});
    Value shift = list({"3Shift3"});
    Value kb = rt::call("ONORTNEW", {plain, shift});
    ASSERT_TRUE(kb.is_array());
    ASSERT_EQ(kb.arr()->size(), 5u);
    // The colours default to palette entries 1 and 53.
    EXPECT_EQ(rt::at1(rt::at1(kb, 1), 1).text(), merva::colr(1));
    EXPECT_EQ(rt::at1(rt::at1(kb, 1), 2).text(), merva::colr(53));

    std::string want = kTemplate;
    want.replace(2, 6, std::string("Помощь"_866));
    want.replace(74, 6, std::string("Летт  "_866));  // key 10: "0" first, then the letter's entry over it
    want.replace(10, 6, "Second");                   // a later entry for a key wins
    std::string got = legend(kb, 2);
    EXPECT_EQ(rt::to_utf8(got), rt::to_utf8(want));
    EXPECT_EQ(got.size(), 80u);

    // The caller's entries are padded or cut to 7 characters in place.
    const char* const padded[] = {"1Помощь", "0Выход ", "AЛетт  ", "2123456", "2Second", "9      "};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(rt::to_utf8(rt::at1(plain, i + 1).text()), padded[i]) << i;

    std::string shifted = kTemplate;
    shifted.replace(18, 6, "Shift3");
    EXPECT_EQ(legend(kb, 3), shifted);
    // Missing lists leave the template.
    EXPECT_EQ(legend(kb, 4), kTemplate);
    EXPECT_EQ(legend(kb, 5), kTemplate);

    // Given colours are kept.
    Value own = rt::call("ONORTNEW", {list({}), Value(), Value(), Value(), Value("R/W"), Value("B/G")});
    EXPECT_EQ(rt::at1(rt::at1(own, 1), 1).text(), "R/W");
    EXPECT_EQ(rt::at1(rt::at1(own, 1), 2).text(), "B/G");
    EXPECT_EQ(legend(own, 2), kTemplate);
}

TEST_F(KeyBar, FnortPutsOneLabelIntoTheNamedKeyBar) {
    struct Case {
        const char* what;
        Value key, on, label_on, label_off;
        const char* name;  // NIL when null
        int bar;
        std::size_t pos;  // 0-based place of the label in the legend
        std::string label;
    } cases[] = {
        {"key 13, off: the off label, padded", Value(13), Value(false), Value("On"), Value("Off"), nullptr, 3, 18,
         "Off   "},
        {"key 5 and nothing else: six blanks", Value(5), Value(), Value(), Value(), nullptr, 2, 34, "      "},
        {"key 1, on, a long label cut", Value(1), Value(true), Value(std::string("Помощь!!"_866)), Value(), nullptr, 2,
         2, std::string("Помощь"_866)},
        {"key 11 is F1 of the Shift legend", Value(11), Value(), Value("S1"), Value(), nullptr, 3, 2, "S1    "},
        {"key 30 is F10 of the Ctrl legend", Value(30), Value(), Value("C10"), Value(), nullptr, 4, 74, "C10   "},
        {"key 40 is F10 of the Alt legend", Value(40), Value(), Value("A10"), Value(), nullptr, 5, 74, "A10   "},
        {"another variable by name", Value(31), Value(), Value("Other"), Value(), "bar2", 5, 2, "Other "},
    };
    for (const Case& c : cases) {
        Value kb = make_nort();
        Value other = make_nort("bar2");
        Value target = c.name ? other : kb;
        std::string want = legend(target, c.bar);
        want.replace(c.pos, 6, c.label);
        Value got = rt::call("FNORT", {c.key, c.on, c.label_on, c.label_off, c.name ? Value(c.name) : Value()});
        EXPECT_EQ(got.text(), "") << c.what;
        EXPECT_EQ(legend(target, c.bar), want) << c.what;
    }
}

TEST_F(KeyBar, FnortLeavesWhatIsNoKeyBarAlone) {
    count_errors();
    Value kb = make_nort();
    const Value before = Value::array(rt::Array(kb.arr()->begin(), kb.arr()->end()));
    auto same = [&] {
        for (int b = 2; b <= 5; ++b)
            if (legend(kb, b) != legend(before, b)) return false;
        return true;
    };
    struct Case {
        const char* what;
        rt::Args args;
    } cases[] = {
        {"no key", rt::Args{}},
        {"a key that is no number", rt::Args{Value("3"), Value(true), Value("x")}},
        {"no variable of that name", rt::Args{Value(3), Value(true), Value("x"), Value(), Value("nothere")}},
        {"key 0", rt::Args{Value(0), Value(true), Value("x")}},
        {"key 41", rt::Args{Value(41), Value(true), Value("x")}},
        {"a negative key", rt::Args{Value(-5), Value(true), Value("x")}},
    };
    for (Case& c : cases) {
        EXPECT_EQ(text_of(rt::call("FNORT", std::move(c.args))), "") << c.what;
        EXPECT_TRUE(same()) << c.what;
    }
    // A variable that holds a number, a key bar too short for the key, a legend
    // shorter than 80 characters or of another type: nothing changes.
    rt::public_declare("num", Value(5));
    EXPECT_EQ(text_of(rt::call("FNORT", {Value(3), Value(true), Value("x"), Value(), Value("num")})), "");
    EXPECT_EQ(rt::var_get("num").num(), 5);
    Value short_kb = Value::array({Value::array({}), Value("short legend"), Value(7)});
    rt::public_declare("shortkb", short_kb);
    for (int key : {3, 13, 23}) rt::call("FNORT", {Value(key), Value(true), Value("x"), Value(), Value("shortkb")});
    EXPECT_EQ(rt::at1(short_kb, 2).text(), "short legend");
    EXPECT_EQ(rt::at1(short_kb, 3).num(), 7);
    EXPECT_EQ(short_kb.arr()->size(), 3u);
    EXPECT_TRUE(errors_->empty());
}

TEST_F(KeyBar, OnortdispDrawsThePlainLegendOnTheBottomRowInItsOwnColours) {
    con::setmode(30, 80);
    Value kb = make_nort();
    con::setpos(2, 2);
    rt::call("ONORTDISP", {kb});
    EXPECT_EQ(con::row_text(29), legend(kb, 2));
    EXPECT_EQ(attrs(29), bar_attrs(con::attr_of("GR+/B"), con::attr_of("W+/R")));
    EXPECT_EQ(con::row(), 29);  // the cursor stays where the last write left it
    EXPECT_EQ(con::col(), 80);
    // Something that is no key bar draws nothing.
    const std::string before = con::savescreen(0, 0, 29, 79);
    for (const Value& v : {Value(), Value(3), Value::array({})}) rt::call("ONORTDISP", {v});
    EXPECT_EQ(con::savescreen(0, 0, 29, 79), before);
}

TEST_F(KeyBar, TheScanDrawsTheLegendOfTheHeldModifierInTheColoursOnScreen) {
    struct Case {
        const char* what;
        int mods;
        int state;
        int bar;
    } cases[] = {
        {"nothing held", 0, 0, 2},
        {"Shift", kShift, 1, 3},
        {"Ctrl", kCtrl, 3, 4},
        {"Alt", kAlt, 4, 5},
        {"Shift and Ctrl: plain", kShift | kCtrl, 0, 2},
        {"Ctrl and Alt: plain", kCtrl | kAlt, 0, 2},
        {"all three: plain", kShift | kCtrl | kAlt, 0, 2},
        {"Alt with a lock key's bit", kAlt | 0x40, 4, 5},
    };
    auto kbd = rt::standin(rt::kbdstat, &kbdstat);
    for (const Case& c : cases) {
        SetUp();
        Value kb = make_nort();
        // The screen's own colours on the bar's row: each key's number and
        // label in colours of their own; the first cell's first column apart.
        for (int col = 0; col < 80; ++col) con::put_text(24, col, "#", (col % 8 < 2 ? 0x10 : 0x20) + col / 8);
        con::put_text(24, 0, "#", 0x4F);
        std::vector<int> colours = attrs(24);
        colours[0] = colours[1];  // a number takes the colour of its second column
        merva::nrtinit(Value("nort"), Value(24));
        con::setpos(4, 9);
        g_mods = c.mods;
        EXPECT_EQ(rt::call("NRTSTATESCAN").num(), c.state) << c.what;
        EXPECT_EQ(con::row_text(24), legend(kb, c.bar)) << c.what;
        EXPECT_EQ(attrs(24), colours) << c.what;
        EXPECT_EQ(con::row(), 4) << c.what;
        EXPECT_EQ(con::col(), 9) << c.what;
        EXPECT_EQ(merva::nrtstatus().state, c.state) << c.what;
        EXPECT_EQ(merva::nrtstatus().shown, legend(kb, c.bar)) << c.what;
        // A scan without a change draws nothing.
        con::put_text(24, 5, "Z", 0x07);
        EXPECT_EQ(rt::call("NRTSTATESCAN").num(), c.state) << c.what;
        EXPECT_EQ(con::cell(24, 5).ch, 'Z') << c.what;
    }
}

TEST_F(KeyBar, NrtdispDrawsOnlyAKeyBarItHasNotJustDrawn) {
    Value kb = make_nort();
    merva::nrtinit(Value("nort"), Value(20));
    // Own colours: the key bar's.
    EXPECT_TRUE(rt::call("NRTDISP", {Value(4), Value(true)}).log());
    EXPECT_EQ(con::row_text(20), legend(kb, 4));
    EXPECT_EQ(attrs(20), bar_attrs(con::attr_of("GR+/B"), con::attr_of("W+/R")));
    // The same legend again is not drawn; NRTREFRESH forgets it and draws the plain one.
    con::put_text(20, 2, "Z", 0x07);
    EXPECT_FALSE(rt::call("NRTDISP", {Value(4)}).log());
    EXPECT_EQ(con::cell(20, 2).ch, 'Z');
    EXPECT_TRUE(rt::call("NRTREFRESH").log());
    EXPECT_EQ(con::row_text(20), legend(kb, 2));
    // The colour on screen is kept: the first label's now, from its first column.
    for (int col = 2; col < 8; ++col) EXPECT_EQ(con::cell(20, col).attr, 0x07) << col;
    EXPECT_EQ(con::cell(20, 10).attr, con::attr_of("W+/R"));

    // Bar numbers outside 2..5 mean the plain legend.
    for (const Value& n : {Value(), Value(0), Value(1), Value(6), Value("3")}) {
        rt::call("NRTDISP", {Value(5)});
        EXPECT_TRUE(rt::call("NRTDISP", {n}).log()) << rt::cstr(n);
        EXPECT_EQ(con::row_text(20), legend(kb, 2)) << rt::cstr(n);
    }

    // Nothing is drawn for a missing, mistyped or short key bar.
    count_errors();
    const std::string before = con::savescreen(0, 0, 24, 79);
    rt::public_declare("num", Value(7));
    rt::public_declare("empty", Value::array({}));
    rt::public_declare("three", Value::array({Value::array({}), Value(kTemplate), Value(kTemplate)}));
    rt::public_declare("badlegend", Value::array({Value::array({}), Value(12)}));
    struct Case {
        const char* name;
        int bar;
    } cases[] = {{"nothere", 2}, {"num", 2}, {"empty", 2}, {"three", 4}, {"badlegend", 2}, {"", 2}};
    for (const Case& c : cases) {
        merva::nrtinit(Value(c.name), Value(20));
        EXPECT_FALSE(rt::call("NRTDISP", {Value(c.bar)}).log()) << c.name;
    }
    EXPECT_EQ(con::savescreen(0, 0, 24, 79), before);
    EXPECT_TRUE(errors_->empty());
}

TEST_F(KeyBar, QuickHelpSwitchesTheBarsTaskAndForgetsTheState) {
    make_nort();
    rt::public_declare("text", Value("not a key bar"));
    rt::public_declare("empty", Value::array({}));
    rt::public_declare("num", Value(12));
    merva::nrtbackgtsk(true);
    const int task = merva::nrtstatus().bgtask;
    ASSERT_NE(task, 0);
    EXPECT_EQ(rt::bg::active(task), std::optional<bool>(false));  // created inactive

    struct Step {
        const char* what;
        const char* call;
        rt::Args args;
        bool on;  // the task's active flag after it (and QUICK_HELP's answer)
        const char* name;
        int row;
    } steps[] = {
        {"a key bar by name and row", "QUICK_HELP", rt::Args{Value(10), Value("nort")}, true, "nort", 10},
        {"no argument: off", "QUICK_HELP", rt::Args{}, false, "nort", 10},
        {"a row alone keeps the name", "QUICK_HELP", rt::Args{Value(12)}, true, "nort", 12},
        {"NIL, NIL: off", "QUICK_HELP", rt::Args{Value(), Value()}, false, "nort", 12},
        {"row 0 and a text variable: bottom row, off", "QUICK_HELP", rt::Args{Value(0), Value("text")}, false, "text",
         24},
        {"an empty array: off", "QUICK_HELP", rt::Args{Value(5), Value("empty")}, false, "empty", 5},
        {"no such variable: off", "QUICK_HELP", rt::Args{Value(5), Value("nothere")}, false, "nothere", 5},
        {"a number: off", "QUICK_HELP", rt::Args{Value(6), Value("num")}, false, "num", 6},
        {"ONORTSCAN with a name: bottom row, on", "ONORTSCAN", rt::Args{Value("nort")}, true, "nort", 24},
        {"ONORTSCAN without one: off", "ONORTSCAN", rt::Args{}, false, "nort", 24},
        {"ONORTSCAN with something else keeps the name", "ONORTSCAN", rt::Args{Value(3)}, true, "nort", 24},
        {"ONORTSCAN with an empty text keeps the name", "ONORTSCAN", rt::Args{Value("  ")}, true, "nort", 24},
    };
    for (Step& s : steps) {
        merva::nrtstatescan();  // some state other than -1
        Value got = rt::call(s.call, std::move(s.args));
        if (std::string(s.call) == "QUICK_HELP") EXPECT_EQ(got.log(), s.on) << s.what;
        else EXPECT_TRUE(got.is_nil()) << s.what;
        EXPECT_EQ(rt::bg::active(task), std::optional<bool>(s.on)) << s.what;
        Value st = rt::call("NRTSTATUS");
        EXPECT_EQ(rt::at1(st, 1).text(), s.name) << s.what;
        EXPECT_EQ(text_of(rt::call("NRTNAME")), s.name) << s.what;
        EXPECT_EQ(rt::at1(st, 2).num(), s.row) << s.what;
        EXPECT_EQ(rt::at1(st, 3).num(), -1) << s.what;
    }
}

TEST_F(KeyBar, TheLiveBarFollowsTheHeldModifierDuringKeyWaits) {
    Value kb = make_nort();
    rt::call("ONORTDISP", {kb});
    merva::bgstartall();
    ASSERT_TRUE(merva::quick_help(Value(24), Value("nort")));
    // The device reports Alt pressed at 300 ms and released at 900 ms, then
    // Shift pressed at 1200 ms; a key comes at 1500 ms.
    h_->modifiers_after(kAlt, 300);
    h_->modifiers_after(0, 600);
    h_->modifiers_after(kShift, 300);
    h_->key('q', 300);
    // A watcher among the idle tasks notes every change of the bar's row and,
    // while Alt is held, marks a cell that only a new drawing would clear.
    std::vector<std::string> seen;
    bool marked = false, mark_kept = true;
    int checks = 0;
    rt::bg::idle_add(rt::make_block("TEST", [&](rt::Args&) -> Value {
        std::string row = con::row_text(24).substr(1);  // the heartbeat owns column 0
        if (seen.empty() || seen.back() != row) seen.push_back(row);
        if (rt::kbdstat() != kAlt) return {};
        if (marked) {
            mark_kept = mark_kept && con::cell(24, 52).ch == 'Z';
            ++checks;
        } else if (rt::clock_ms() >= 500) {
            con::put_text(24, 52, "Z", 0x07);
            marked = true;
        }
        return {};
    }));
    con::setpos(6, 6);
    EXPECT_EQ(rt::inkey(0.0), 'q');
    std::vector<std::string> want = {legend(kb, 2).substr(1), legend(kb, 5).substr(1)};
    std::string alt_marked = legend(kb, 5).substr(1);
    alt_marked[51] = 'Z';
    want.push_back(alt_marked);
    want.push_back(legend(kb, 2).substr(1));
    want.push_back(legend(kb, 3).substr(1));
    EXPECT_EQ(seen, want);
    EXPECT_GT(checks, 0);
    EXPECT_TRUE(mark_kept);  // while Alt stayed down nothing was drawn again
    // The legends kept the key bar's colours ONORTDISP drew, cell by cell.
    std::vector<int> colours = bar_attrs(con::attr_of("GR+/B"), con::attr_of("W+/R"));
    colours[0] = con::attr_of("G/G*");
    EXPECT_EQ(attrs(24), colours);
    EXPECT_EQ(con::row(), 6);
    EXPECT_EQ(con::col(), 6);

    // Switched off, the bar no longer follows.
    merva::quick_help({}, {});
    h_->modifiers_after(kCtrl, 100);
    h_->key('r', 500);
    EXPECT_EQ(rt::inkey(0.0), 'r');
    EXPECT_EQ(con::row_text(24).substr(1), legend(kb, 3).substr(1));
}

// Removing the bar's tasks leaves no handle behind, and creating them again
// never leaves a pair running that nothing can reach.
TEST_F(KeyBar, TheBarsTasksAreNeverOrphanedNorTheirHandlesStale) {
    make_nort();
    rt::call("NRTBACKGTSK", {Value(true)});
    rt::call("NRTBACKGTSK", {Value(1)});
    EXPECT_EQ(rt::bg::count(), 1u);
    EXPECT_EQ(rt::bg::idle_count(), 1u);
    merva::NrtStatus st = merva::nrtstatus();
    EXPECT_TRUE(rt::bg::active(st.bgtask).has_value());

    for (const Value& off : {Value(), Value(false), Value(0)}) {
        rt::call("NRTBACKGTSK", {Value(true)});
        EXPECT_TRUE(rt::call("NRTBACKGTSK", off.is_nil() ? rt::Args{} : rt::Args{off}).log());
        EXPECT_EQ(rt::bg::count(), 0u) << rt::cstr(off);
        EXPECT_EQ(rt::bg::idle_count(), 0u) << rt::cstr(off);
        EXPECT_EQ(merva::nrtstatus().bgtask, 0) << rt::cstr(off);
        EXPECT_EQ(merva::nrtstatus().idletask, 0) << rt::cstr(off);
    }

    // A task registered later gets the handle the bar's task had; switching
    // the bar on or off leaves that task's flag alone.
    int other = rt::bg::add(rt::make_block("TEST", [](rt::Args&) -> Value { return {}; }));
    EXPECT_EQ(other, 1);
    rt::bg::set_active(other, true);
    merva::quick_help({}, {});
    EXPECT_EQ(rt::bg::active(other), std::optional<bool>(true));
    rt::bg::set_active(other, false);
    EXPECT_TRUE(merva::quick_help(Value(24), Value("nort")));
    EXPECT_EQ(rt::bg::active(other), std::optional<bool>(false));

    // BGSTARTALL twice: one pair of the bar's, two heartbeats, all stopped by BGSTOPALL.
    merva::bgstartall();
    merva::bgstartall();
    EXPECT_EQ(rt::bg::count(), 1u + 2u + 1u);
    EXPECT_EQ(rt::bg::idle_count(), 2u + 1u);
    merva::bgstopall();
    EXPECT_EQ(rt::bg::count(), 1u);  // the task this test added itself
    EXPECT_EQ(rt::bg::idle_count(), 0u);
}

// The bar's row starts at the bottom row, so a refresh before anything set it
// never draws over row 0.
TEST_F(KeyBar, TheRowStartsAtTheBottom) {
    Value kb = make_nort();
    con::dispbox(0, 0, 24, 79, ".........", 0x07);
    EXPECT_TRUE(rt::call("NRTREFRESH").log());
    EXPECT_EQ(con::row_text(24), legend(kb, 2));
    EXPECT_EQ(con::row_text(0), std::string(80, '.'));
    EXPECT_EQ(rt::at1(rt::call("NRTSTATUS"), 2).num(), 24);
    // A row of 0 set by NRTINIT means the bottom row too.
    EXPECT_TRUE(rt::call("NRTINIT", {Value("nort"), Value(0)}).log());
    EXPECT_EQ(rt::at1(rt::call("NRTSTATUS"), 2).num(), 24);
    EXPECT_TRUE(rt::call("NRTINIT", {Value("other")}).log());
    EXPECT_EQ(text_of(rt::call("NRTNAME")), "other");
}

}  // namespace
