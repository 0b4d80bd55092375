// The controls on their own: what SELECT does with each kind of argument,
// the hit codes, the list box's search and a drop-down list giving back the
// screen under it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fixtures.h"
#include "rt/controls.h"
#include "rt/screens.h"

namespace scr = rt::screens;
using rt::Args;
using rt::Value;

namespace {

class Controls : public ::testing::Test {
protected:
    // Passes the message name and arguments through to Control::send; the default empty Args is
    // how the tests send SELECT with no argument at all.
    static Value send(scr::Control& c, const char* m, Args a = {}) { return c.send(m, a); }
};

TEST_F(Controls, SelectTakesAValueAnItemNumberAKeyOrNothing) {
    scr::CheckBox box(1, 1, "&Yes");
    send(box, "SELECT", {Value(true)});
    EXPECT_TRUE(box.checked());
    send(box, "SELECT", {Value(true)});
    EXPECT_TRUE(box.checked()) << "a logical sets, it does not turn over";
    // With no argument SELECT turns the box over, so the box checked twice by a logical is now
    // cleared.
    send(box, "SELECT");
    EXPECT_FALSE(box.checked());
    send(box, "SELECT", {Value(1002)});
    EXPECT_TRUE(box.checked()) << "a click turns it over";

    scr::PushButton button(1, 1, "&Go");
    // A logical, a zero, a string and 13 each count as the field's value, so none of them presses
    // the button.
    for (Value v : {Value(false), Value(0), Value("x"), Value(13)}) send(button, "SELECT", {v});
    EXPECT_EQ(button.presses(), 0) << "the field's value presses nothing";
    send(button, "SELECT");
    // The bare SELECT above and these four codes each press once, which gives the count of 5.
    for (int k : {32, 1002, -2049, -1025}) send(button, "SELECT", {Value(k)});
    EXPECT_EQ(button.presses(), 5);

    scr::ListBox list(2, 10, 8, 25, false);
    list.add_item("one");
    list.add_item("two", Value("II"));
    list.add_item("three");
    struct Case {
        Value arg;
        int want;
    } cases[] = {{Value(3), 3}, {Value("II"), 2},  {Value("three "), 3}, {Value("two"), 3},
                 {Value(9), 3}, {Value(-2049), 3}, {Value(1), 1}};
    // Traced in order: 3 picks item 3, "II" matches item 2's data, and "three " with its trailing
    // blank picks item 3. "two" is the text of an item that has data, and it leaves 3 in place. 9
    // is past the three items and also leaves 3, as does -2049; 1 then picks item 1.
    for (const auto& c : cases) {
        send(list, "SELECT", {c.arg});
        EXPECT_EQ(list.value(), c.want) << rt::cstr(c.arg);
    }
    // Item 1 has no data, so BUFFER gives its text.
    EXPECT_EQ(rt::cstr(send(list, "BUFFER")), "one");
    send(list, "SELECT", {Value(2)});
    EXPECT_EQ(rt::cstr(send(list, "BUFFER")), "II") << "an item's data, when it has one";
}

TEST_F(Controls, HitCodes) {
    scr::CheckBox box(1, 1, "&Yes");  // "[ ] Yes" from column 1
    // The cases below put the group on rows 3 to 6 and columns 0 to 20, with its caption on row 3
    // and its frame on row 6.
    auto group = std::make_shared<scr::RadioGroup>(3, 0, 6, 20);
    group->add_item(rt::ObjectPtr(std::make_shared<scr::RadioButton>(4, 2, "&Left", Value())));
    group->add_item(rt::ObjectPtr(std::make_shared<scr::RadioButton>(5, 2, "&Right", Value())));
    Args caption{Value("Side")};
    group->send("_CAPTION", caption);
    // Closed, the drop-down list takes only row 8; its button is at column 20, the right edge.
    scr::ListBox drop(8, 10, 15, 20, true);
    for (const char* t : {"a", "b", "c", "d", "e", "f", "g", "h"}) drop.add_item(t);
    struct Case {
        const char* name;
        scr::Control* c;
        int row, col, hit;
    } cases[] = {
        {"check box", &box, 1, 2, -2049},
        {"check box caption", &box, 1, 6, -1025},
        {"beside the check box", &box, 1, 9, 0},
        {"second radio button", group.get(), 5, 3, 2},
        {"a radio button's caption", group.get(), 4, 7, 1},
        {"the group's frame", group.get(), 6, 15, -2049},
        {"the group's caption", group.get(), 3, 3, -1025},
        {"outside the group", group.get(), 7, 3, 0},
        {"the closed list's line", &drop, 8, 12, -2049},
        {"its drop-down button", &drop, 8, 20, -4097},
        {"below it while closed", &drop, 11, 12, 0},
    };
    // Each case names itself in the failure message, so a wrong code points at its own row and
    // column.
    for (const auto& c : cases) EXPECT_EQ(c.c->hit_test(c.row, c.col), c.hit) << c.name;

    // Open: the items on rows 10..14, the scroll bar on column 20 from row 10 to 14.
    drop.open();
    EXPECT_EQ(drop.hit_test(11, 12), 2);
    EXPECT_EQ(drop.hit_test(10, 20), scr::sb_hit::StartArrow);
    EXPECT_EQ(drop.hit_test(14, 20), scr::sb_hit::EndArrow);
    EXPECT_EQ(drop.hit_test(13, 20), scr::sb_hit::TroughAfter);
    // Eight items with five rows shown: one page down stops at top item 4 (8 - 5 + 1), so items 4
    // to 8 fill the page and row 11, the second row, now holds item 5.
    drop.scroll(scr::sb_hit::TroughAfter);
    EXPECT_EQ(drop.top_item(), 4) << "a page is the five rows shown, and the last page stays full";
    EXPECT_EQ(drop.hit_test(11, 12), 5);
}

TEST_F(Controls, FindTextFlagsAndWrap) {
    scr::ListBox list(0, 0, 6, 20, false);
    for (const char* t : {"Moscow", "minsk", "Murmansk", "Kiev"}) list.add_item(t);
    struct Case {
        const char* text;
        int start;
        bool case_sensitive, exact;
        int want;
    } cases[] = {
        {"m", 1, false, false, 1},  {"m", 2, false, false, 2}, {"m", 2, true, false, 2},
        {"M", 2, true, false, 3},   {"m", 4, false, false, 1}, {"minsk", 1, false, true, 2},
        {"min", 1, false, true, 0}, {"x", 1, false, false, 0}, {"k", 9, false, false, 4},
    };
    // "m" from 2 finds "minsk" with or without case, while "M" with case skips it to "Murmansk"
    // (3). "m" from 4 wraps round to "Moscow". Exact "min" finds nothing, and "k" with a start of
    // 9, past the four items, still finds "Kiev".
    for (const auto& c : cases)
        EXPECT_EQ(list.find_text(c.text, c.start, c.case_sensitive, c.exact), c.want) << c.text << " " << c.start;
}

TEST_F(Controls, ADropDownListGivesBackTheScreenUnderIt) {
    // Row 3 is filled before the list opens, so the test can check that it comes back afterwards.
    rt::con::put_text(3, 0, "abcdefghijklmnopqrstu", 0x07);
    scr::ListBox drop(1, 0, 5, 12, true);
    drop.add_item("first");
    drop.open();
    EXPECT_TRUE(drop.is_open());
    // The open list, placed at rows 1 to 5 and columns 0 to 12, covers the first 13 columns of row
    // 3.
    EXPECT_NE(rt::con::row_text(3).substr(0, 13), "abcdefghijklm");
    drop.close();
    EXPECT_FALSE(drop.is_open());
    // All 21 characters are back after close, not only the 13 that the list covered.
    EXPECT_EQ(rt::con::row_text(3).substr(0, 21), "abcdefghijklmnopqrstu");
    // A list without a drop-down is always open.
    scr::ListBox plain(1, 0, 5, 12, false);
    plain.close();
    EXPECT_TRUE(plain.is_open());
}

}  // namespace
