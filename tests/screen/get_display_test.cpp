// The field object on the headless screen: the colours it draws in, the
// cursor on the edited character, the scrolled view of a long text, clipping
// at the screen's edges, and the hit test of what it shows.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "rt/console.h"
#include "rt/get.h"

namespace con = rt::con;
using rt::Value;

namespace {

// Holds the edited value in a shared cell and builds a get over it whose block returns the cell's
// value and, when given an argument, stores it first, so a test reads `cell` to see what the get
// assigned.
struct Field {
    rt::Cell cell;
    std::shared_ptr<rt::screens::Get> get;
    Field(int row, int col, Value v, const char* picture = nullptr, Value color = {})
        : cell(std::make_shared<Value>(std::move(v))) {
        // The lambda captures its own copy of the shared pointer, so the block and the Field refer
        // to one value.
        rt::Cell c = cell;
        Value block = rt::make_block("TEST", [c](rt::Args& a) -> Value {
            if (a.given(0)) *c = a[0];
            return *c;
        });
        get = rt::screens::make_get(row, col, block, "V", picture ? Value(picture) : Value(), std::move(color));
    }
};

// Returns n characters of a screen row from column col; substr throws if col lies past the row's
// end.
std::string cells(int row, int col, int n) {
    return con::row_text(row).substr(static_cast<std::size_t>(col), static_cast<std::size_t>(n));
}

class GetDisplay : public ::testing::Test {
protected:
};

TEST_F(GetDisplay, ColoursFromTheSettingOrTheColorSpec) {
    // Each case gives the SET COLOR string, the get's own ColorSpec (NIL for none), the Intensity
    // setting and the attributes expected without and with focus; in the second case the fifth
    // pair of the setting colours the field when it has no focus.
    struct Case {
        const char* name;
        const char* setcolor;
        Value spec;
        bool intensity;
        int unfocused, focused;
    } cases[] = {
        {"enhanced for both when unselected is not set", "W/B,GR+/R", Value(), true, 0x4E, 0x4E},
        {"the unselected pair without focus", "W/B,GR+/R,N,N,BG/N", Value(), true, 0x03, 0x4E},
        {"a ColorSpec of two pairs", "W/B,GR+/R", Value("W+/G,N/W"), true, 0x2F, 0x70},
        {"a ColorSpec of one pair serves both", "W/B,GR+/R", Value("W+/G"), true, 0x2F, 0x2F},
        {"intensity off draws in the standard colour", "W/B,GR+/R", Value(), false, 0x17, 0x17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the runtime for every case, so one case's colour and Intensity settings do not
        // carry into the next.
        test::fresh_runtime();
        con::setcolor(c.setcolor);
        rt::set(rt::set_no::Intensity, Value(c.intensity));
        Field f(3, 10, Value("abc"), nullptr, c.spec);
        f.get->display();
        EXPECT_EQ(cells(3, 10, 3), "abc");
        EXPECT_EQ(con::cell(3, 10).attr, c.unfocused);
        EXPECT_EQ(con::cell(3, 12).attr, c.unfocused);
        // "abc" fills columns 10 to 12, so column 13 is the first column past the field.
        EXPECT_EQ(con::cell(3, 13).attr, 0x07) << "nothing past the field";
        f.get->set_focus();
        EXPECT_EQ(con::cell(3, 10).attr, c.focused);
        f.get->kill_focus();
        EXPECT_EQ(con::cell(3, 11).attr, c.unfocused);
    }
}

TEST_F(GetDisplay, ColorDispTakesTheColourAndShows) {
    Field f(1, 1, Value(42), "999");
    f.get->color_disp(Value("GR+/B,W+/R"));
    // The picture "999" right-aligns 42 in three columns, so column 2 holds the "4".
    EXPECT_EQ(cells(1, 1, 3), " 42");
    EXPECT_EQ(con::cell(1, 2).attr, 0x1E);
    EXPECT_EQ(f.get->color_spec(), "GR+/B,W+/R");
}

TEST_F(GetDisplay, CursorOnTheEditedCharacter) {
    Field f(5, 20, Value("hello"));
    f.get->set_focus();
    EXPECT_EQ(con::row(), 5);
    EXPECT_EQ(con::col(), 20);
    f.get->right();
    f.get->right();
    // Focus puts the cursor on column 20, the first character, and each right() moves it one
    // column, so two give 22.
    EXPECT_EQ(con::col(), 22);
    f.get->overstrike('L');
    EXPECT_EQ(cells(5, 20, 5), "heLlo");
    EXPECT_EQ(con::col(), 23);
}

TEST_F(GetDisplay, ShownValueUsesThePictureWithoutFocus) {
    rt::set(rt::set_no::DateFormat, Value("dd/mm/yy"));
    struct Case {
        Value value;
        const char* picture;
        const char* shown;
    } cases[] = {
        {Value(-5), "@X 999", "  5 DB"},     {Value(5), "@C 999", "  5 CR"}, {Value(5), "@B 999", "5  "},
        {Value(0), "@Z 999", "   "},         {Value(true), nullptr, "T"},    {Value(rt::Date{}), nullptr, "  /  /  "},
        {Value("abc"), "@R X-X-X", "a-b-c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        con::scroll_all();
        Field f(2, 0, c.value, c.picture);
        f.get->display();
        // The shown text plus one more column is compared, and that column must stay blank; e.g.
        // -5 under "@X 999" shows "  5 DB" on columns 0 to 5 and leaves column 6 empty.
        EXPECT_EQ(cells(2, 0, static_cast<int>(std::string(c.shown).size()) + 1), std::string(c.shown) + " ");
    }
    // A NIL value shows nothing at all.
    con::scroll_all();
    Field nil(2, 0, Value());
    nil.get->display();
    EXPECT_EQ(cells(2, 0, 3), "   ");
}

TEST_F(GetDisplay, ScrolledLongTextShowsItsWindow) {
    std::string text(300, ' ');
    // The letters cycle from a to z, so windows that start at different places within 26 give
    // different strings.
    for (int i = 0; i < 300; ++i) text[static_cast<std::size_t>(i)] = static_cast<char>('a' + i % 26);
    Field f(11, 23, Value(text), "@KS29");
    f.get->display();
    EXPECT_EQ(cells(11, 23, 30), text.substr(0, 29) + " ") << "29 columns of the text";
    f.get->set_focus();
    for (int i = 0; i < 35; ++i) f.get->right();
    // The cursor is on text place 36 and on the field's last column.
    EXPECT_EQ(f.get->pos(), 36);
    // With 29 columns shown and place 36 on the last column, 51, the window begins at place 36 -
    // 28 = 8, which is index 7 of the string.
    EXPECT_EQ(con::col(), 23 + 28);
    EXPECT_EQ(cells(11, 23, 29), text.substr(7, 29));
    EXPECT_EQ(con::cell(11, 23 + 29).ch, ' ') << "nothing drawn past the field";
    // A click on a shown column hits the field; past its 29 columns it does not.
    EXPECT_EQ(f.get->hit_test(11, 23), rt::screens::get_hit::Client);
    EXPECT_EQ(f.get->hit_test(11, 51), rt::screens::get_hit::Client);
    EXPECT_EQ(f.get->hit_test(11, 52), rt::screens::get_hit::None);
    EXPECT_EQ(f.get->hit_test(12, 30), rt::screens::get_hit::None);
    f.get->home();
    EXPECT_EQ(cells(11, 23, 29), text.substr(0, 29));
    EXPECT_EQ(con::col(), 23);
    // Typing over the whole text with "@K": the first key empties it.
    f.get->kill_focus();
    f.get->set_focus();
    f.get->insert('Z');
    // The buffer keeps its 300-character length after the "@K" clear, with "Z" in front and blanks
    // after it.
    EXPECT_EQ(cells(11, 23, 29), "Z" + std::string(28, ' '));
    EXPECT_EQ(f.get->edit_text().size(), 300u);
}

TEST_F(GetDisplay, ClippedAtTheScreenEdges) {
    Field f(24, 76, Value("abcdefgh"));
    f.get->display();
    // An 80-column screen holds only columns 76 to 79, the first four of the eight characters.
    EXPECT_EQ(cells(24, 76, 4), "abcd");
    f.get->set_focus();
    f.get->end();
    // end() moves the edit place to 8, past the screen's last column; only the cursor is clamped.
    EXPECT_EQ(f.get->pos(), 8);
    EXPECT_EQ(con::row(), 24);
    EXPECT_EQ(con::col(), 79) << "the cursor stays on the screen";
    // The whole field lies off the screen; editing it still changes only the buffer.
    Field off(30, 90, Value("abc"));
    off.get->display();
    off.get->set_focus();
    off.get->insert('x');
    EXPECT_EQ(off.cell->text(), "abc") << "nothing stored until assigned";
}

TEST_F(GetDisplay, DelimitersAroundTheField) {
    rt::set(rt::set_no::Delimiters, Value(true));
    rt::set(rt::set_no::DelimChars, Value("[]"));
    con::setcolor("W/B,GR+/R");
    Field f(4, 10, Value("ab"));
    f.get->display();
    EXPECT_EQ(cells(4, 9, 4), "[ab]");
    // The delimiters take the standard pair of SET COLOR and the text the enhanced pair, the same
    // attributes as the "intensity off" and "enhanced for both" cases above.
    EXPECT_EQ(con::cell(4, 9).attr, 0x17);
    EXPECT_EQ(con::cell(4, 10).attr, 0x4E);
}

TEST_F(GetDisplay, PasswordShowsStars) {
    Field f(0, 0, Value("pw "));
    rt::Args on{Value(true)};
    f.get->send("_PASSWORD", on);
    f.get->set_focus();
    EXPECT_EQ(cells(0, 0, 3), "** ");
}

}  // namespace

namespace {

// The lock dialog's seconds field "999" as the reader drives it: typed over,
// then left with Enter (stored, shown right-aligned) or with Esc (the value on
// entry back in the variable and on the screen).
TEST_F(GetDisplay, SecondsFieldTypedOverAndLeft) {
    con::setcolor("W/B,GR+/R");
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Esc" : "Enter");
        Field f(14, 28, Value(5), "999");
        f.get->display();
        EXPECT_EQ(cells(14, 28, 3), "  5");
        f.get->set_focus();
        f.get->insert('1');
        f.get->insert('2');
        // The two typed digits replace the right-aligned "  5" from the field's first column,
        // leaving the cursor after them on column 30.
        EXPECT_EQ(cells(14, 28, 3), "12 ");
        EXPECT_EQ(con::col(), 30);
        if (escape) {
            // undo() brings back the value held on entry, 5.
            f.get->undo();
        } else {
            f.get->assign();
            // assign() stores 12 in the variable, and update_buffer() reformats it through "999",
            // which right-aligns it as " 12".
            f.get->update_buffer();
        }
        f.get->kill_focus();
        EXPECT_DOUBLE_EQ(f.cell->num(), escape ? 5 : 12);
        EXPECT_EQ(cells(14, 28, 3), escape ? "  5" : " 12");
        // With no unselected pair in SET COLOR the field keeps the enhanced attribute after losing
        // focus, as in the first colour case.
        EXPECT_EQ(con::cell(14, 28).attr, 0x4E);
    }
}

}  // namespace
