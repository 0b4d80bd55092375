// The scroll-bar wrappers: the object they make, what it draws and where the
// thumb goes.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "rt/console.h"
#include "rt/funcs.h"
#include "rt/screens.h"
#include "rt/text.h"
#include "scrolbar.h"

namespace con = rt::con;
using rt::Value;
using namespace rt::literals;

namespace {

// The trough and thumb characters vbar builds its expected column from: every trough cell gets the
// first, and only the one thumb cell gets the second.
const unsigned char kTrough = 0xB0, kThumb = 0xB2;

// Reads a property by sending its name with no arguments to the bar's object, the way a caller by
// name would read it.
Value prop(const Value& bar, const char* name) {
    rt::Args none;
    return bar.obj()->send(name, none);
}

// The characters of column `col` from row `top` to row `bottom`.
std::string column(int col, int top, int bottom) {
    std::string out;
    // One character per row, both ends included, so the result is bottom - top + 1 characters
    // long; column(40, 0, 24) is 25 characters.
    for (int r = top; r <= bottom; ++r) out += static_cast<char>(con::cell(r, col).ch);
    return out;
}

// The expected vertical bar: the start character, `length` trough cells with the thumb at 1-based
// cell `thumb`, then the end character; vbar(10, 1) is 12 characters with the thumb right after
// the start.
std::string vbar(int length, int thumb) {
    std::string s = "\x1E";
    for (int i = 1; i <= length; ++i) s += static_cast<char>(i == thumb ? kThumb : kTrough);
    return s + "\x1F";
}

class ScrollBars : public testing::Test {
protected:
    void SetUp() override {
        test::fresh_runtime();
        // Every cell starts as 'x', so any cell a bar writes, or is expected to leave alone, can
        // be told apart.
        con::dispbox(0, 0, 24, 79, "xxxxxxxxx", 0x07);
    }
};

TEST_F(ScrollBars, VerticalBarProperties) {
    // Start row 2, end row 12, column 40, colour, current 3 and total 50, as the properties read
    // back below show.
    Value bar = merva::scrollbarvt(Value(2), Value(12), Value(40), Value("GR+/B"), Value(3), Value(50));
    ASSERT_NE(rt::screens::as_scrollbar(bar), nullptr);
    EXPECT_EQ(prop(bar, "START").num(), 2);
    EXPECT_EQ(prop(bar, "END").num(), 12);
    EXPECT_EQ(prop(bar, "OFFSET").num(), 40);
    EXPECT_EQ(prop(bar, "ORIENT").num(), 1);
    Value got = prop(bar, "COLORSPEC");
    // A single colour is used for both parts of the colour spec.
    EXPECT_EQ(got.text(), "GR+/B,GR+/B");
    got = prop(bar, "STYLE");
    EXPECT_EQ(got.text(), std::string("\x1E") + std::string("░▓"_866) + "\x1F");
    EXPECT_EQ(prop(bar, "CURRENT").num(), 3);
    EXPECT_EQ(prop(bar, "TOTAL").num(), 50);
    // Nothing is drawn at creation.
    EXPECT_EQ(column(40, 0, 24), std::string(25, 'x'));

    // With only the three places given, the colour, current and total fall back to the defaults
    // checked below.
    Value dflt = merva::scrollbarvt(Value(2), Value(12), Value(40));
    got = prop(dflt, "COLORSPEC");
    EXPECT_EQ(got.text(), "W/N,W/N");
    EXPECT_EQ(prop(dflt, "CURRENT").num(), 1);
    EXPECT_EQ(prop(dflt, "TOTAL").num(), 100);  // a total of 1 is not taken
}

TEST_F(ScrollBars, HorizontalBarProperties) {
    // The horizontal wrapper takes the row first and then the start and end columns, so OFFSET is
    // the row.
    Value bar = rt::call("SCROLLBARHR", {Value(5), Value(10), Value(30)});
    EXPECT_EQ(prop(bar, "START").num(), 10);
    EXPECT_EQ(prop(bar, "END").num(), 30);
    EXPECT_EQ(prop(bar, "OFFSET").num(), 5);
    EXPECT_EQ(prop(bar, "ORIENT").num(), 2);
    Value got = prop(bar, "STYLE");
    EXPECT_EQ(got.text(), std::string("<") + std::string("░▓"_866) + ">");
    merva::scrollbardisplay(bar);
    // 21 cells from column 10 to 30: two ends and 18 trough cells, with the thumb in the first
    // trough cell for the default current of 1.
    EXPECT_EQ(con::row_text(5).substr(10, 21),
              std::string("<") + std::string("▓"_866) + rt::replicate("░"_866, 18) + ">");
}

TEST_F(ScrollBars, ThumbPlaces) {
    // Rows 0 to 11: a trough of 10 cells.
    struct Case {
        const char* name;
        Value current, total;
        int thumb;
    } cases[] = {
        {"first item", Value(1), Value(50), 1},
        {"last of 50", Value(50), Value(50), 10},
        {"ROUND(0.4) is raised to 1", Value(2), Value(50), 1},
        {"below 1", Value(-3), Value(50), 1},
        {"middle", Value(25), Value(50), 5},
        {"a current above 100 is refused at creation", Value(150), Value(200), 1},
        {"one item keeps the total of 100", Value(1), Value(1), 1},
    };
    for (const auto& c : cases) {
        // Called by hand so each case starts from a clean 'x' screen; the fixture runs SetUp only
        // once per test.
        SetUp();
        Value bar = merva::scrollbarvt(Value(0), Value(11), Value(7), Value("W/N"), c.current, c.total);
        merva::scrollbardisplay(bar);
        // The whole column is compared, so a missing end or a second thumb cell fails too.
        EXPECT_EQ(column(7, 0, 11), vbar(10, c.thumb)) << c.name;
    }
}

TEST_F(ScrollBars, UpdateRedrawsTheWholeBar) {
    Value bar = merva::scrollbarvt(Value(0), Value(11), Value(7), Value("W+/R"), Value(1), Value(50));
    merva::scrollbardisplay(bar);
    merva::scrollbarupdate(bar, Value(50));
    EXPECT_EQ(column(7, 0, 11), vbar(10, 10));
    // Spoil a trough cell: the next update writes the whole bar again.
    con::put_text(3, 7, "z", 0x07);
    merva::scrollbarupdate(bar, Value(99));  // above the total: the current value stays
    EXPECT_EQ(prop(bar, "CURRENT").num(), 50);
    EXPECT_EQ(column(7, 0, 11), vbar(10, 10));
    // Every cell of the bar, ends and trough alike, takes the attribute the colour gives; the
    // columns on either side stay 'x'.
    for (int r = 0; r <= 11; ++r) EXPECT_EQ(con::cell(r, 7).attr, 0x4F) << r;
    EXPECT_EQ(con::cell(0, 6).ch, 'x');
    EXPECT_EQ(con::cell(0, 8).ch, 'x');
}

TEST_F(ScrollBars, ShortBarDrawsNothing) {
    // Rows 2 to 4 leave at most one cell between the ends, and such a bar writes nothing on
    // display or update.
    Value bar = merva::scrollbarvt(Value(2), Value(4), Value(10));
    merva::scrollbardisplay(bar);
    merva::scrollbarupdate(bar, Value(1));
    EXPECT_EQ(column(10, 0, 24), std::string(25, 'x'));
}

TEST_F(ScrollBars, HitCodesOnTheBarAndBesideIt) {
    // Rows 8 to 14 in column 53, 5 items, current 1; the cases probe both ends, the trough, the
    // column to the right and cells off the bar.
    Value bar = merva::scrollbarvt(Value(8), Value(14), Value(53), Value("W/N"), Value(1), Value(5));
    struct Case {
        int row, col, want;
    } cases[] = {
        {8, 53, -3074},  {14, 53, -3075}, {9, 53, -3073}, {10, 53, -3077},
        {13, 54, -3077}, {8, 54, -3074},  {10, 55, 0},    {7, 53, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(merva::scrollbar_hittest(bar, c.row, c.col), c.want) << c.row << "," << c.col;
    // With current 5 the thumb moves to row 13, so rows 9 and 13 now answer differently from
    // before.
    merva::scrollbarupdate(bar, Value(5));
    EXPECT_EQ(merva::scrollbar_hittest(bar, 9, 53), -3076);
    EXPECT_EQ(merva::scrollbar_hittest(bar, 13, 53), -3073);
    EXPECT_EQ(merva::scrollbar_hittest(Value(), 9, 53), 0);
}

TEST(ScrollBarNames, EveryFunctionIsRegistered) {
    // Each wrapper must be found by name and report the module it is registered under.
    for (const char* name : {"SCROLLBARVT", "SCROLLBARHR", "SCROLLBARDISPLAY", "SCROLLBARUPDATE"}) {
        const rt::FuncInfo* f = rt::find_func(name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->module, "scrolbar") << name;
    }
}

}  // namespace
