/*
 * Tests opmessage, which draws a framed block of text lines over a screen filled with 'x' and
 * returns a three-element record of row, column and width. The arguments are, in order, the lines,
 * the colours, a width or a {row, column, width} position, the alignment letters, and a fit flag.
 * The box is centred on the 80-by-25 screen unless a position is given. It casts a shadow of
 * attribute 8 one row below and two columns to the right, over cells otherwise at attribute 7. A
 * returned record can be passed back as the position.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "menu_body.h"
#include "rt/memvar.h"
#include "service.h"

namespace con = rt::con;
using rt::Value;

namespace {

class MessageBox : public testing::Test {
protected:
    void SetUp() override { test::fresh_palette_screen(); }
    // Both helpers just build arrays; the two names keep line lists and positions apart in the
    // calls.
    static Value lines(std::initializer_list<Value> l) { return Value::array(l); }
    // Five lines, the longest 41 characters, the last one empty.
    static Value five_lines() {
        return lines({Value("Меню не найдено"), Value(std::string(41, 'w')), Value("a"), Value("b"), Value("")});
    }
    static Value pos(std::initializer_list<Value> l) { return Value::array(l); }
};

// Records are read with at1, whose indexes start at 1: row, column, width.
void expect_record(const Value& rec, int row, int col, int width) {
    ASSERT_TRUE(rec.is_array());
    ASSERT_EQ(rec.arr()->size(), 3u);
    EXPECT_EQ(rt::at1(rec, 1).num(), row);
    EXPECT_EQ(rt::at1(rec, 2).num(), col);
    EXPECT_EQ(rt::at1(rec, 3).num(), width);
}

TEST_F(MessageBox, NotFoundBoxGeometryAndColours) {
    Value rec = merva::opmessage(five_lines(), Value::array({Value(), Value(), Value(20), Value(20)}), Value(60));
    expect_record(rec, 10, 10, 60);
    const int line_attr[5] = {merva::colr_attr(81), merva::colr_attr(2), merva::colr_attr(20), merva::colr_attr(20),
                              merva::colr_attr(2)};
    for (int i = 0; i < 5; ++i) {
        for (int c = 10; c < 70; ++c) EXPECT_EQ(con::cell(10 + i, c).attr, line_attr[i]) << i << "," << c;
        // Column 9, just left of the box, keeps its fill character.
        EXPECT_EQ(con::cell(10 + i, 9).ch, 'x');
    }
    // Every line centred in 60 columns.
    EXPECT_EQ(con::row_text(11).substr(10, 60), std::string(9, ' ') + std::string(41, 'w') + std::string(10, ' '));
    EXPECT_EQ(con::row_text(12).substr(10, 60), rt::padc("a", 60));
    // The shadow: row 15 from column 12 to 71, and columns 70-71 of rows 11-14.
    for (int c = 0; c < 80; ++c) EXPECT_EQ(con::cell(15, c).attr, (c >= 12 && c <= 71) ? 8 : 7) << c;
    for (int r = 10; r <= 14; ++r)
        for (int c = 70; c <= 72; ++c) EXPECT_EQ(con::cell(r, c).attr, (r >= 11 && c <= 71) ? 8 : 7) << r << "," << c;
    EXPECT_EQ(con::cell(15, 40).ch, 'x');  // characters under the shadow stay
}

TEST_F(MessageBox, GivenPositionNarrowerThanTheText) {
    // The position asks for width 40, but the 41-character line widens the box. The record still
    // reports the width that was given.
    Value rec = merva::opmessage(five_lines(), Value(), pos({Value(10), Value(10), Value(40)}));
    expect_record(rec, 10, 10, 40);
    // The box is 43 columns: the longest line + 2.
    EXPECT_EQ(con::cell(11, 10).ch, ' ');
    EXPECT_EQ(con::cell(11, 52).ch, ' ');
    EXPECT_EQ(con::cell(11, 53).ch, 'x');
    EXPECT_EQ(con::cell(12, 53).attr, 8);
}

TEST_F(MessageBox, ColourForms) {
    struct Case {
        Value colours;
        int first, other;
    } cases[] = {
        {Value(13), merva::colr_attr(13), merva::colr_attr(13)},
        {Value("W+/G"), 0x2F, 0x2F},
        {Value(0), merva::colr_attr(81), merva::colr_attr(2)},
        {Value(), merva::colr_attr(81), merva::colr_attr(2)},
        {Value::array({Value("GR+/RB"), Value(3)}), 0x5E, merva::colr_attr(3)},
    };
    for (const auto& c : cases) {
        merva::opmessage(lines({Value("one"), Value("two")}), c.colours);
        // Two lines: rows 11 and 12.
        EXPECT_EQ(con::cell(11, 40).attr, c.first);
        EXPECT_EQ(con::cell(12, 40).attr, c.other);
    }
}

TEST_F(MessageBox, Alignment) {
    Value rec = merva::opmessage(lines({Value(std::string(10, 'L')), Value("r"), Value("q"), Value("z")}), Value(),
                                 Value(60), Value::array({Value("l"), Value("R"), Value("?")}));
    int row = static_cast<int>(rt::at1(rec, 1).num()), col = static_cast<int>(rt::at1(rec, 2).num());
    EXPECT_EQ(con::row_text(row).substr(col, 60), std::string(50, ' ') + std::string(10, 'L'));
    EXPECT_EQ(con::row_text(row + 1).substr(col, 60), rt::padr("r", 60));
    // An unknown letter writes the line unchanged, not brought to the width.
    EXPECT_EQ(con::row_text(row + 2).substr(col, 2), "qx");
    EXPECT_EQ(con::row_text(row + 3).substr(col, 60), rt::padc("z", 60));  // missing entry: centred
}

TEST_F(MessageBox, NothingWithoutLines) {
    // With no lines nothing is drawn: the saved screen is unchanged, and the result is nil.
    auto before = con::savescreen(0, 0, 24, 79);
    EXPECT_TRUE(merva::opmessage(lines({})).is_nil());
    EXPECT_TRUE(merva::opmessage(Value()).is_nil());
    EXPECT_EQ(con::savescreen(0, 0, 24, 79), before);
}

TEST_F(MessageBox, WideAndTallContentIsCut) {
    // The 100-character line is cut to the full 80 columns at column 0, on the middle row 12.
    Value rec = merva::opmessage(lines({Value(std::string(100, 'W'))}));
    expect_record(rec, 12, 0, 80);
    EXPECT_EQ(con::row_text(12), std::string(80, 'W'));

    Value many = Value::array();
    for (int i = 0; i < 30; ++i) many.arr()->push_back(Value(std::to_string(i)));
    // Thirty lines are cut to the 25 rows, so row 24 shows line "24".
    rec = merva::opmessage(many);
    EXPECT_EQ(rt::at1(rec, 1).num(), 0);  // starts at row 0
    EXPECT_EQ(rt::alltrim(con::row_text(24).substr(38, 4)), "24");
}

TEST_F(MessageBox, FitFlagFalseKeepsRoomForTheShadow) {
    // With the fit flag false, one row below and two columns on the right are kept for the shadow,
    // which leaves width 78 and row 11.
    Value rec = merva::opmessage(lines({Value(std::string(100, 'W'))}), Value(), Value(), Value(), Value(false));
    // One row kept free below and two columns on the right.
    expect_record(rec, 11, 0, 78);
    EXPECT_EQ(con::cell(11, 77).ch, 'W');
    EXPECT_EQ(con::cell(11, 78).ch, 'x');
    EXPECT_EQ(con::cell(12, 79).attr, 8);  // a single row casts only the strip below
}

TEST_F(MessageBox, ReopenAtTheSamePlace) {
    Value rec = merva::opmessage(lines({Value("first box")}), Value(), Value(30));
    // Passing the returned record as the position gives the same row and column and keeps width
    // 30, even for the shorter text.
    Value again = merva::opmessage(lines({Value("x")}), Value(), rec);
    EXPECT_EQ(rt::at1(again, 1).num(), rt::at1(rec, 1).num());
    EXPECT_EQ(rt::at1(again, 2).num(), rt::at1(rec, 2).num());
    EXPECT_EQ(rt::at1(again, 3).num(), 30);
}

}  // namespace
