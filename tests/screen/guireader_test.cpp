// Field-entry screens with control and browse fields, read through READMODAL
// with the fields' readers GUIREADER and TBREADER, on the headless screen
// with scripted keys and clicks. F2 is bound to a block that notes what the
// screen looks like at that moment (a key binding runs inside every reader).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "rt/controls.h"
#include "rt/get.h"
#include "rt/readmodal.h"
#include "rt/tbrowse.h"

namespace key = rt::key;
namespace scr = rt::screens;
using rt::Args;
using rt::Value;

namespace {

// Every test reads on the headless screen with insert mode and Confirm on, the scoreboard off and
// F2 bound to a block that runs on_f2, so a test can note state in the middle of READMODAL.
class Readers : public ::testing::Test {
protected:
    void SetUp() override {
        // h queues the scripted keys and mouse events; a pending() of 0 at the end of a test shows
        // that every one of them was read.
        h = rt::con::headless();
        rt::set(rt::set_no::Insert, Value(true));
        rt::set(rt::set_no::Confirm, Value(true));
        rt::set(rt::set_no::Scoreboard, Value(false));
        rt::set(rt::set_no::EventMask, Value(255));
        rt::setkey(key::F2, rt::make_block("TEST", [this](Args&) {
                       // The block returns true whether or not on_f2 is set.
                       if (on_f2) on_f2();
                       return Value(true);
                   }));
    }

    Value field(const char* name, Value initial, int row, int col, const char* picture = nullptr) {
        // The public variable is declared first, because var_block reads and writes it by name.
        rt::public_declare(name, std::move(initial));
        return rt::ObjectPtr(scr::make_get(row, col, scr::var_block(name), name, picture ? Value(picture) : Value()));
    }
    // A field whose control is `ctl`, read by the reader function named.
    Value with_control(const char* name, Value initial, int row, int col, const Value& ctl,
                       const char* reader = "GUIREADER") {
        Value f = field(name, std::move(initial), row, col);
        Args c{ctl};
        f.obj()->send("_CONTROL", c);
        std::string r = reader;
        // The reader block passes its first four arguments on to the named reader function,
        // GUIREADER by default or TBREADER for a browse.
        Args b{Value(rt::make_block("TEST", [r](Args& a) { return rt::call(r, {a[0], a[1], a[2], a[3]}); }))};
        f.obj()->send("_READER", b);
        return f;
    }
    static Value read(std::vector<Value> fields, int start = 0) {
        // start is passed to READMODAL as its starting position; read(fields, 2) below enters at
        // the second of three fields.
        return rt::call("READMODAL", {Value::array(std::move(fields)), Value(start)});
    }
    static std::string active_name() {
        // READVAR gives the active get's name, which field() sets to the variable's name.
        const Value v = rt::call("READVAR");
        return v.text();
    }
    void note_active() {
        on_f2 = [this] { seen.push_back(active_name()); };
    }
    void keys(std::initializer_list<int> ks) {
        for (int k : ks) h->key(k);
    }

    rt::con::Headless* h = nullptr;
    std::function<void()> on_f2;
    std::vector<std::string> seen;
};

std::shared_ptr<scr::RadioGroup> colours() {
    // The group spans rows 2 to 6 and columns 0 to 20, with its three buttons on rows 3, 4 and 5.
    auto g = std::make_shared<scr::RadioGroup>(2, 0, 6, 20);
    for (auto [row, cap] : {std::pair{3, "&Red"}, {4, "&Green"}, {5, "&Blue"}})
        g->add_item(rt::ObjectPtr(std::make_shared<scr::RadioButton>(row, 2, cap, Value())));
    return g;
}

TEST_F(Readers, ARadioGroupOverANumberMovesTheVariableAtOnceAndTabLeaves) {
    auto g = colours();
    Value r = with_control("C", Value(1), 2, 0, rt::ObjectPtr(g));
    Value t = field("T", Value("text"), 10, 0);
    std::vector<double> values;
    on_f2 = [&] {
        values.push_back(rt::var_get("C").num());
        seen.push_back(active_name());
    };
    keys({key::Down, key::F2, key::Down, key::F2, key::Down, key::F2, key::Up, key::F2, 'b', key::F2, key::Tab, key::F2,
          key::Esc});
    read({r, t});
    // Down moves C from 1 to 2 and then 3; a third Down on the last button leaves it at 3; Up
    // gives 2; "b" chooses Blue, 3; Tab keeps 3 and makes T active.
    EXPECT_EQ(values, (std::vector<double>{2, 3, 3, 2, 3, 3}));
    EXPECT_EQ(seen, (std::vector<std::string>{"C", "C", "C", "C", "C", "T"}));
    EXPECT_EQ(rt::var_get("C").num(), 3);
    // The group shows the chosen button: "(∙)" on the third row.
    EXPECT_EQ(rt::con::screenchar(5, 3), "\xF9");
    EXPECT_EQ(rt::con::screenchar(3, 3), " ");
    EXPECT_EQ(h->pending(), 0u);
}

TEST_F(Readers, ACheckBoxTakesOnlyTheSpaceBar) {
    auto box = std::make_shared<scr::CheckBox>(3, 5, "&Check");
    int selects = 0;
    Args sb{Value(rt::make_block("TEST", [&](Args&) { return Value(++selects); }))};
    box->send("_SBLOCK", sb);
    Value f = with_control("L", Value(false), 3, 5, rt::ObjectPtr(box));
    // Neither "x", Right nor "c" changes the box, only the space bar ticks it; Enter then ends the
    // read.
    keys({'x', key::Right, ' ', 'c', key::Enter});
    read({f});
    EXPECT_EQ(selects, 1 + 1) << "one SELECT with the variable on entry, one for the space bar";
    EXPECT_TRUE(rt::var_get("L").log());
    EXPECT_EQ(rt::con::screenchar(3, 6), "\xFB");
}

TEST_F(Readers, APushButtonIsPressedBySpaceAndEnterAndEnterStaysOnIt) {
    auto button = std::make_shared<scr::PushButton>(3, 5, "&Go");
    Value b = with_control("B", Value(false), 3, 5, rt::ObjectPtr(button));
    Value t = field("T", Value("text"), 10, 0);
    note_active();
    // Space and Enter each press the button; after Enter, F2 still finds B active, and Tab then
    // moves to T.
    keys({' ', key::Enter, key::F2, 'x', key::Tab, key::F2, key::Esc});
    read({b, t});
    EXPECT_EQ(button->presses(), 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"B", "T"}));
    EXPECT_FALSE(rt::var_get("B").log());
}

// A drop-down list at rows 2..9: the closed line on row 2, the open list's
// frame on rows 3 and 9, five items on rows 4..8, the scroll bar on column 25.
std::shared_ptr<scr::ListBox> drop_down() {
    auto l = std::make_shared<scr::ListBox>(2, 10, 9, 25, true);
    // Eight items share five rows of the open list, so the list has to scroll.
    for (const char* t : {"one", "two", "three", "four", "five", "six", "seven", "eight"}) l->add_item(t);
    return l;
}

TEST_F(Readers, ADropDownListOpensOnSpaceAndAClickOnAnItemClosesIt) {
    auto l = drop_down();
    // Text under the open list's area, to show that the screen is drawn back when the list closes.
    rt::con::put_text(6, 12, "under", 0x07);
    Value f = with_control("N", Value(1), 2, 10, rt::ObjectPtr(l));
    struct State {
        bool open;
        int top_item, value;
    };
    std::vector<State> states;
    on_f2 = [&] { states.push_back({l->is_open(), l->top_item(), l->value()}); };
    h->key(' ');
    h->key(key::F2);
    h->mouse(key::LDown, 8, 25);  // the scroll bar's lower arrow
    h->key(key::F2);
    h->mouse(key::LDown, 5, 14);  // the second row of items, now "three"
    h->key(key::F2);
    h->key(key::Enter);
    read({f});
    ASSERT_EQ(states.size(), 3u);
    EXPECT_TRUE(states[0].open);
    EXPECT_TRUE(states[1].open) << "a click on the scroll bar keeps the list open";
    // The click on the lower arrow scrolled the list so that item 2 is on top.
    EXPECT_EQ(states[1].top_item, 2);
    EXPECT_FALSE(states[2].open);
    // With item 2 on top, the click on row 5, the second item row, chose item 3, "three", and
    // closed the list.
    EXPECT_EQ(states[2].value, 3);
    EXPECT_EQ(rt::var_get("N").num(), 3);
    EXPECT_EQ(rt::alltrim(rt::con::row_text(2).substr(10, 15)), "three");
    EXPECT_EQ(rt::con::row_text(6).substr(12, 5), "under") << "the closed list gives the screen back";
}

TEST_F(Readers, ALetterInAListBoxChoosesTheNextItemItBegins) {
    // Each case starts the choice at `start` and types one key; e.g. from "avocado" (2) an "a"
    // looks at banana and cherry, then wraps round to apple, 1.
    struct Case {
        const char* name;
        int start;
        int key;
        int want;
    } cases[] = {
        {"from the item after the current one", 1, 'a', 2},
        {"past the last item it starts again at the first", 2, 'a', 1},
        {"upper and lower case alike", 1, 'B', 3},
        {"the current item itself is found last", 4, 'c', 4},
        {"no item: the choice stays", 3, 'z', 3},
    };
    for (const auto& c : cases) {
        // A list that is not a drop-down, over rows 2 to 7.
        auto l = std::make_shared<scr::ListBox>(2, 10, 7, 25, false);
        for (const char* t : {"apple", "avocado", "banana", "cherry"}) l->add_item(t);
        Value f = with_control("N", Value(c.start), 2, 10, rt::ObjectPtr(l));
        keys({c.key, key::Enter});
        read({f});
        EXPECT_EQ(rt::var_get("N").num(), c.want) << c.name;
    }
}

// A screen of a text field T (row 1), a browse field B (rows 3..8) over the
// numbers 1..10, and a text field U (row 10), entered at the browse.
class BrowseField : public Readers {
protected:
    // Builds a browse over the counter `at`: the skip block moves at within 1..10 and returns how
    // far it really moved, e.g. from 9 a skip of 5 reaches 10 and returns 1; the go-top and
    // go-bottom blocks set 1 and 10.
    Value browse_screen_fields() {
        Value b = rt::call("TBROWSENEW", {Value(3), Value(0), Value(8), Value(20)});
        scr::TBrowse* tb = scr::as_browse(b);
        tb->set_skip_block(rt::make_block("TEST", [this](Args& a) {
            const int to = std::clamp(at + a[0].as_int(), 1, 10);
            const int got = to - at;
            at = to;
            return Value(got);
        }));
        tb->set_go_top_block(rt::make_block("TEST", [this](Args&) { return Value(at = 1); }));
        tb->set_go_bottom_block(rt::make_block("TEST", [this](Args&) { return Value(at = 10); }));
        tb->add_column(rt::call("TBCOLUMNNEW",
                                {Value("N"), Value(rt::make_block("TEST", [this](Args&) { return Value(at); }))}));
        // Only the browse field B is read by TBREADER; T and U keep the default reader.
        fields = {field("T", Value(std::string(10, ' ')), 1, 0), with_control("B", Value(0), 3, 0, b, "TBREADER"),
                  field("U", Value(std::string(10, ' ')), 10, 0)};
        return b;
    }
    std::vector<Value> fields;
    // The browse's current number, shared by all its blocks; each case sets it back to 1.
    int at = 1;
};

TEST_F(BrowseField, KeysTheBrowseLeavesReachTheFieldReader) {
    struct Case {
        const char* name;
        std::vector<int> keys;  // then F2 notes the field, Esc ends (in a text field)
        bool escape_on;
        std::vector<std::string> seen;
        int at;
    } cases[] = {
        {"a key of the screen's reaches the browse field", {key::F2}, true, {"B", "B"}, 1},
        {"Tab goes on to the next field", {key::Down, key::Down, key::Tab}, true, {"U"}, 3},
        {"Shift+Tab goes back", {key::ShiftTab}, true, {"T"}, 1},
        {"Enter leaves the browse", {key::PgDn, key::Enter}, true, {"U"}, 6},
        {"Ctrl+W ends the screen", {key::ctrl('W')}, true, {}, 1},
        {"Esc ends the screen with the escape setting off", {key::Esc}, false, {}, 1},
        {"Esc ends the screen with it on", {key::Down, key::Esc}, true, {}, 2},
    };
    // E.g. "Enter leaves the browse": with the heading on row 3 the browse shows five data rows,
    // so PgDn moves at from 1 to 6, and Enter makes U active.
    for (const auto& c : cases) {
        seen.clear();
        at = 1;
        browse_screen_fields();
        note_active();
        rt::set(rt::set_no::Escape, Value(c.escape_on));
        // Each key comes a moment later, so that the browse is drawn first.
        for (int k : c.keys) h->key(k, 1);
        // Cases that expect a note get an F2 and then an Esc, which ends the read from whichever
        // field is active.
        if (!c.seen.empty()) {
            h->key(key::F2, 1);
            h->key(key::Esc, 1);
        }
        // Position 2 of the three fields is B, so every case starts at the browse.
        read(fields, 2);
        // Escape goes back on so the next case starts with it set.
        rt::set(rt::set_no::Escape, Value(true));
        EXPECT_EQ(seen, c.seen) << c.name;
        EXPECT_EQ(at, c.at) << c.name;
        EXPECT_EQ(h->pending(), 0u) << c.name;
    }
}

TEST_F(BrowseField, ClicksMoveInTheBrowseAndADoubleClickElsewhereJumps) {
    Value b = browse_screen_fields();
    note_active();
    h->mouse(key::LDown, 6, 3, 1);  // the third data row (the heading is on row 3)
    h->key(key::F2, 1);
    h->mouse(key::LDblClk, 1, 2, 1);  // field T
    h->key(key::F2, 1);
    // Back into the browse by a click on its second row: the browse lands there.
    h->mouse(key::LDown, 5, 3, 1);
    h->key(key::F2, 1);
    h->key(key::ctrl('W'), 1);
    read(fields, 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"B", "T", "B"}));
    EXPECT_EQ(at, 2);
    // The click on row 5 landed on the second data row, so at and the browse's row position are
    // both 2.
    EXPECT_EQ(scr::as_browse(b)->row_pos(), 2);
    EXPECT_EQ(h->pending(), 0u);
}

TEST_F(BrowseField, AScreenOfATextARadioGroupACheckBoxAndABrowseWalkedWithTabShiftTabAndEnter) {
    Value b = browse_screen_fields();
    auto g = colours();
    auto box = std::make_shared<scr::CheckBox>(12, 0, "&Sure");
    std::vector<Value> screen = {fields[0], with_control("R", Value(1), 2, 30, rt::ObjectPtr(g)),
                                 with_control("C", Value(false), 12, 0, rt::ObjectPtr(box)), fields[1]};
    note_active();
    // "a" is typed into T; Tab goes to R, where Down sets 2; Tab goes to C, which the space bar
    // ticks; Tab goes to B, where Down moves at to 2; two Shift+Tabs go back to C and R; Enter
    // from R and Enter from C reach B, and the last Enter leaves the last field, ending the read.
    for (int k : {int('a'), int(key::Tab), int(key::F2), int(key::Down), int(key::Tab), int(key::F2), int(' '),
                  int(key::Tab), int(key::F2), int(key::Down), int(key::ShiftTab), int(key::F2), int(key::ShiftTab),
                  int(key::F2), int(key::Enter), int(key::Enter), int(key::F2), int(key::Enter)})
        h->key(k, 1);
    EXPECT_TRUE(read(screen).log());
    EXPECT_EQ(seen, (std::vector<std::string>{"R", "C", "B", "C", "R", "B"}));
    const Value typed = rt::var_get("T");
    EXPECT_EQ(typed.text().substr(0, 1), "a");
    EXPECT_EQ(rt::var_get("R").num(), 2);
    EXPECT_TRUE(rt::var_get("C").log());
    EXPECT_EQ(at, 2);
    EXPECT_EQ(h->pending(), 0u);
}

TEST_F(Readers, AnEmptyListWhoseValidRefusesStillReadsKeys) {
    auto l = std::make_shared<scr::ListBox>(2, 10, 7, 25, false);
    Value f = with_control("N", Value(0), 2, 10, rt::ObjectPtr(l));
    int valids = 0;
    // The VALID refuses until its 21st run, far more runs than the test makes.
    Args v{Value(rt::make_block("TEST", [&](Args&) { return Value(++valids > 20); }))};
    f.obj()->send("_POSTBLOCK", v);
    note_active();
    // Tab runs the VALID, which refuses, so N stays active when F2 notes it; Esc then ends the
    // read.
    keys({key::Tab, key::F2, key::Esc});
    read({f});
    EXPECT_EQ(valids, 2) << "entered (nothing to choose) and Tab; Esc runs no VALID";
    EXPECT_EQ(seen, (std::vector<std::string>{"N"}));
    EXPECT_EQ(h->pending(), 0u);
}

TEST_F(Readers, ShortcutsAndClicksCheckTheControlsWhenAndValid) {
    auto box = std::make_shared<scr::CheckBox>(3, 5, "&Sure");
    Value t = field("T", Value(std::string(10, ' ')), 1, 0);
    Value c = with_control("L", Value(false), 3, 5, rt::ObjectPtr(box));
    int whens = 0, valids = 0;
    // The WHEN and VALID blocks always allow and only count their runs.
    Args w{Value(rt::make_block("TEST", [&](Args&) { return Value(++whens > 0); }))};
    c.obj()->send("_PREBLOCK", w);
    Args v{Value(rt::make_block("TEST", [&](Args&) { return Value(++valids > 0); }))};
    c.obj()->send("_POSTBLOCK", v);
    note_active();
    h->key(key::alt('S'));  // from T onto the check box: its WHEN through GUIPreValidate
    h->key(key::F2);
    h->mouse(key::LDown, 1, 3);  // back to T: its VALID through GUIPostValidate
    h->key(key::F2);
    h->mouse(key::LDown, 3, 6);  // a click on the box from T: WHEN again, and the click ticks it
    h->key(key::F2);
    h->key(key::Enter);
    read({t, c});
    // L is noted after the shortcut, T after the click on T and L after the click on the box.
    EXPECT_EQ(seen, (std::vector<std::string>{"L", "T", "L"}));
    EXPECT_EQ(whens, 2);
    EXPECT_EQ(valids, 2) << "the click off the box, and Enter";
    // The click ticked the box, and Enter ended the read with it still ticked.
    EXPECT_TRUE(rt::var_get("L").log());
}

}  // namespace
