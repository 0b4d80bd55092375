// The message box with buttons on the headless screen: the geometry and
// colours of each form, the results of keys and clicks, conditions, colour
// roles, the private variables and key bindings while it waits, pages
// without a button to offer, and boxes that do not fit.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.h"
#include "obr.h"
#include "rt/errors.h"
#include "service.h"

namespace con = rt::con;
namespace key = rt::key;
using rt::Value;
using namespace rt::literals;

namespace {

// The arguments by name; NIL leaves an argument out.
struct Dlg {
    Value lines, buttons, colours, row, top, left, bottom, right, margin, initial, shadow, three_d, conds, user;
};

// Builds the positional argument list in field order, pushing a missing argument, not a NIL value,
// for each NIL field. For example, Dlg{.buttons = b} gives one missing argument, then b, then
// twelve missing ones, so the entry applies its own defaults to all but the buttons.
rt::Args args_of(const Dlg& d) {
    rt::Args a;
    for (const Value* v : {&d.lines, &d.buttons, &d.colours, &d.row, &d.top, &d.left, &d.bottom, &d.right, &d.margin,
                           &d.initial, &d.shadow, &d.three_d, &d.conds, &d.user}) {
        if (v->is_nil()) a.push_missing();
        else a.push(*v);
    }
    return a;
}

using test::texts;
// For example, numbered("Item ", 3) gives the texts "Item 1", "Item 2" and "Item 3". An n of zero
// or less gives an empty list.
Value numbered(const std::string& stem, int n) {
    std::vector<std::string> v;
    for (int i = 1; i <= n; ++i) v.push_back(stem + std::to_string(i));
    return texts(v);
}
using test::logicals;

// The screen, the private variables and some bindings as a key binding of
// F1 sees them while the dialog waits.
struct Shot : test::CellShot {
    // Filled in the order of kPrivates by the F1 block, one value per name, whatever var_get
    // returns for it.
    std::vector<Value> privates;  // CLAR1, CLARK, CLAC1, CLACK, CLARB1, CLARBK
    int cursor = -1;
    std::vector<int> privs() const {
        std::vector<int> out;
        // A value that is not a number becomes -999, so a variable that is absent or of another
        // type still compares unequal to any expected row or column.
        for (const Value& v : privates) out.push_back(v.is_number() ? v.as_int() : -999);
        return out;
    }
};

// The names the F1 block reads while the dialog waits, in the order that Shot::privates and every
// expected privs() vector follow.
const char* const kPrivates[] = {"CLAR1", "CLARK", "CLAC1", "CLACK", "CLARB1", "CLARBK"};

class Clalert : public ::testing::Test {
protected:
    // The steps run in order: a clean screen and colour first, then the F1 binding, and the saved
    // screen last. That way before is the untouched screen that every test compares the restored
    // screen against.
    void SetUp() override {
        test::fresh_palette_screen();
        con::setcolor("W/N,N/W");
        rt::set(rt::set_no::Wrap, Value(true));  // as the program runs
        // The block captures this, so each F1 read by a waiting dialog appends one Shot to this
        // fixture. It then runs the optional during hook and returns NIL, letting the dialog go on
        // reading keys.
        rt::setkey(key::F1, Value(rt::make_block("test", [this](rt::Args&) {
                       Shot s;
                       s.cells = con::savescreen(0, 0, 24, 79);
                       for (const char* p : kPrivates) s.privates.push_back(rt::var_get(p));
                       // With no argument setcursor only reads the cursor state; the warning test
                       // expects 0 while the box waits.
                       s.cursor = con::setcursor();
                       shots.push_back(std::move(s));
                       if (during) during();
                       return Value();
                   })));
        before = con::savescreen(0, 0, 24, 79);
    }
    // Each test must leave otmena_depth at zero after every call. The bindings test shows it is 1
    // while a dialog waits, so a call that left early without unwinding would fail here.
    void TearDown() override { EXPECT_EQ(merva::otmena_depth(), 0u); }
    // All keys are queued before the call and are read in order. Any key the dialog does not read
    // stays pending, which most cases check is zero afterwards.
    int run(const Dlg& d, const std::vector<int>& keys) {
        for (int k : keys) con::headless()->key(k);
        return merva::clalert(args_of(d)).as_int();
    }
    // The first capture only. at() throws when F1 was never read, so a dialog that never waited
    // fails the test instead of reading an empty shot.
    const Shot& shot() const { return shots.at(0); }

    // Cleared by tests that call run more than once, so shot() refers to the latest dialog.
    std::vector<Shot> shots;
    // Empty unless a test sets it; the F1 block calls it only when it is set.
    std::function<void()> during;
    std::string before;
};

// Thirty-one characters, exactly the width the warning's text line takes: columns 25 to 55 inside
// a frame at columns 23 to 57.
const std::string kLine31 = "abcdefghijklmnopqrstuvwxyz01234";
// The characters expected in the 3-D button shadow: kLower in the column after a button, kUpper
// along the row under it, shifted one column right.
constexpr unsigned char kUpper = 0xDF, kLower = 0xDC;

// ---- the 3-D warning ----------------------------------------------------------

TEST_F(Clalert, WarningGeometryAndColours) {
    // Two lines with the second one empty, no buttons given (so the single default button), and
    // colours from two palette entries.
    const Dlg warning{.lines = texts({kLine31, ""}),
                      .colours = Value(merva::colr(13) + "," + merva::colr(77)),
                      .three_d = Value(true)};
    const std::string colour_before = con::setcolor();
    const int cursor_before = con::setcursor();
    EXPECT_EQ(run(warning, {key::F1, key::Enter}), 1);
    const Shot& s = shot();
    const int box = merva::colr_attr(13), black_on_red = 0x40;
    // Every box check below uses this attribute, so a changed palette stops the test here rather
    // than failing every cell.
    ASSERT_EQ(box, 0x4F);
    // The blank area with its margin, rows 8-15 and columns 20-60, the frame inside.
    for (int r = 8; r <= 15; ++r)
        for (int c = 20; c <= 60; ++c) {
            // The button text and the cell after it hold the button colour and the shadow, not the
            // box colour.
            if (r == 12 && c >= 37 && c <= 43) continue;
            // The row under the button holds kUpper cells from column 38 to 43, one column right
            // of the button.
            if (r == 13 && c >= 38 && c <= 43) continue;
            EXPECT_EQ(s.attr(r, c), box) << r << "," << c;
        }
    EXPECT_EQ(s.text(9, 23, 3), "\xDA\xC4\xC4");
    EXPECT_EQ(s.ch(9, 57), 0xBF);
    EXPECT_EQ(s.ch(14, 23), 0xC0);
    EXPECT_EQ(s.ch(14, 57), 0xD9);
    EXPECT_EQ(s.ch(11, 23), 0xB3);
    EXPECT_EQ(s.ch(8, 20), ' ');
    // One column left of the margin the background drawn by the fixture is untouched.
    EXPECT_EQ(s.ch(8, 19), 'x');
    EXPECT_EQ(s.text(10, 25, 31), kLine31);
    EXPECT_EQ(s.text(12, 37, 6), "  Ok  ");
    // "  Ok  " covers columns 37 to 42, all in the button colour given by the second palette
    // entry.
    for (int c = 37; c <= 42; ++c) EXPECT_EQ(s.attr(12, c), merva::colr_attr(77));
    for (int c = 38; c <= 43; ++c) {
        EXPECT_EQ(s.ch(13, c), kUpper);
        EXPECT_EQ(s.attr(13, c), black_on_red);
    }
    EXPECT_EQ(s.ch(12, 43), kLower);
    EXPECT_EQ(s.attr(12, 43), black_on_red);
    // The shadow: row 16, columns 22-62, and columns 61-62 of rows 9-15.
    for (int c = 18; c <= 65; ++c) EXPECT_EQ(s.attr(16, c), c >= 22 && c <= 62 ? 8 : 7) << c;
    // Columns 61 and 62 are shadowed from row 9 (one row below the top of the margin) to row 16.
    // Rows 7 and 8 and column 63 stay at 7.
    for (int r = 7; r <= 16; ++r)
        for (int c : {61, 62, 63}) EXPECT_EQ(s.attr(r, c), r >= 9 && c <= 62 ? 8 : 7) << r << "," << c;
    EXPECT_EQ(s.cursor, 0);
    // Afterwards everything is as it was.
    EXPECT_EQ(con::savescreen(0, 0, 24, 79), before);
    EXPECT_EQ(con::setcolor(), colour_before);
    EXPECT_EQ(con::setcursor(), cursor_before);

    // One button: Enter, PgUp, PgDn and its letter in either case choose it. Esc and F10 give 0.
    // Each key is consumed, since the next check expects none pending.
    struct Case {
        int k, want;
    } cases[] = {{key::Enter, 1}, {key::PgUp, 1}, {key::PgDn, 1}, {'O', 1}, {'o', 1}, {key::Esc, 0}, {key::F10, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(run(warning, {c.k}), c.want) << c.k;
        EXPECT_EQ(con::headless()->pending(), 0u);
    }
}

// ---- the message-only form ------------------------------------------------------

TEST_F(Clalert, MessageOnlyBoxStaysAndReturnsAtOnce) {
    // A marker binding on F10, to check that the message-only form leaves it bound as it was.
    Value f10 = Value(rt::make_block("test", [](rt::Args&) { return Value(); }));
    rt::setkey(key::F10, f10);
    const std::string colour_before = con::setcolor();
    const std::string first = " Изменение структур "_866, second = "Ждите ..."_866;
    // No key is scripted: a wait would end the test with an exhausted script.
    run({.lines = texts({first, second}), .buttons = texts({""}), .margin = Value(false)}, {});
    // The frame is rows 10 to 13 and columns 28 to 51. There is no margin, so the fill shows at
    // column 27.
    const int box = merva::colr_attr(2);
    EXPECT_EQ(con::cell(10, 28).ch, 0xDA);
    EXPECT_EQ(con::cell(13, 51).ch, 0xD9);
    EXPECT_EQ(con::cell(10, 28).attr, box);
    EXPECT_EQ(con::cell(12, 40).attr, box);
    EXPECT_EQ(con::cell(10, 27).ch, 'x');  // no margin
    EXPECT_EQ(con::row_text(11).substr(30, 20), first);
    EXPECT_EQ(con::row_text(12).substr(36, 9), second);
    // The shadow row 14 covers columns 30 to 53, two columns right of the frame. The right shadow
    // column 52 starts one row down, at row 11, so row 10 keeps 7.
    for (int c = 29; c <= 54; ++c) EXPECT_EQ(con::cell(14, c).attr, c >= 30 && c <= 53 ? 8 : 7) << c;
    EXPECT_EQ(con::cell(11, 52).attr, 8);
    EXPECT_EQ(con::cell(10, 52).attr, 7);
    EXPECT_EQ(con::setcursor(), 0);  // left hidden
    EXPECT_EQ(con::setcolor(), colour_before);
    EXPECT_EQ(rt::setkey(key::F10).block(), f10.block());
    // The box stays on screen, but no private variable is left behind.
    EXPECT_FALSE(rt::var_exists("CLAR1"));
}

// ---- the row form ---------------------------------------------------------------

TEST_F(Clalert, DefaultButtonWithoutLines) {
    // All arguments left out: the default "Ok" button. Enter, after the F1 shot, chooses it.
    EXPECT_EQ(run({}, {key::F1, key::Enter}), 1);
    const Shot& s = shot();
    EXPECT_EQ(s.ch(10, 35), 0xDA);
    EXPECT_EQ(s.ch(12, 44), 0xD9);
    EXPECT_EQ(s.ch(9, 35), ' ');  // the margin
    // The button text is padded to eight cells, but the highlight starts one column in: column 36
    // keeps the box colour and column 37 takes the highlight.
    EXPECT_EQ(s.text(11, 36, 8), "   Ok   ");
    EXPECT_EQ(s.attr(11, 37), merva::colr_attr(53));
    EXPECT_EQ(s.attr(11, 36), merva::colr_attr(2));
    // CLAR1 and CLARK match the frame's top and bottom rows here (10 and 12).
    EXPECT_EQ(s.privs(), (std::vector<int>{10, 12, 37, 46, 11, 11}));
    EXPECT_FALSE(rt::var_exists("CLAR1"));
}

TEST_F(Clalert, RowFormKeysConditionsAndInitial) {
    // The cases are traced from the first button with the keys shown. For example, conditions T,
    // F, T with Right skip the disabled second button, so Enter chooses 3. An initial of 7 is past
    // the three buttons, so the first is used.
    const Value yes_no_maybe = texts({"Yes", "No", "Maybe"});
    struct Case {
        const char* name;
        Value buttons, conds, initial;
        std::vector<int> keys;
        int want;
    } cases[] = {
        {"Enter chooses the first", yes_no_maybe, {}, {}, {key::Enter}, 1},
        {"Right goes on", yes_no_maybe, {}, {}, {key::Right, key::Enter}, 2},
        {"Left on the first wraps to the last", yes_no_maybe, {}, {}, {key::Left, key::Enter}, 3},
        {"a letter chooses", yes_no_maybe, {}, {}, {'m'}, 3},
        {"Esc cancels", yes_no_maybe, {}, {}, {key::Right, key::Esc}, 0},
        {"F10 cancels", yes_no_maybe, {}, {}, {key::F10}, 0},
        {"the initial button is highlighted first", yes_no_maybe, {}, Value(2), {key::Enter}, 2},
        {"an initial past the buttons gives the first", yes_no_maybe, {}, Value(7), {key::Enter}, 1},
        {"two .F. for three buttons leave the third", yes_no_maybe, logicals({false, false}), {}, {key::Enter}, 3},
        {"a disabled initial button gives the first enabled",
         yes_no_maybe,
         logicals({true, false, true}),
         Value(2),
         {key::Enter},
         1},
        {"disabled buttons are passed over",
         yes_no_maybe,
         logicals({true, false, true}),
         {},
         {key::Right, key::Enter},
         3},
        {"a disabled button's letter chooses nothing",
         yes_no_maybe,
         logicals({true, false, true}),
         {},
         {'n', key::Enter},
         1},
        {"conditions as expressions",
         yes_no_maybe,
         texts({"1 == 2", "2 > 1", "UPPER('a') == 'A'"}),
         {},
         {key::Right, key::Enter},
         3},
        {"NIL and a number disable",
         yes_no_maybe,
         Value::array({Value(), Value(5), Value(true)}),
         {},
         {key::Right, key::Enter},
         3},
        {"a short conditions list leaves the rest enabled",
         yes_no_maybe,
         logicals({false}),
         {},
         {key::Right, key::Enter},
         3},
        {"two empty buttons are two prompts", texts({"", ""}), {}, {}, {key::Right, key::Enter}, 2},
    };
    // Each case must consume every key and restore the screen, whatever the result.
    for (const auto& c : cases) {
        EXPECT_EQ(run({.buttons = c.buttons, .initial = c.initial, .conds = c.conds}, c.keys), c.want) << c.name;
        EXPECT_EQ(con::headless()->pending(), 0u) << c.name;
        EXPECT_EQ(con::savescreen(0, 0, 24, 79), before) << c.name;
    }
}

// Both the plain and the 3-D row form must return 0 at once when no button can be chosen.
TEST_F(Clalert, RowFormWithEveryButtonDisabledReturnsZeroWithoutAKey) {
    for (bool three_d : {false, true}) {
        EXPECT_EQ(run({.buttons = texts({"A", "B"}), .three_d = Value(three_d), .conds = logicals({false, false})},
                      {key::Enter}),
                  0);
        // Enter is still queued, so the dialog never read a key. inkey(0) then takes it so the
        // next iteration starts with an empty queue.
        EXPECT_EQ(con::headless()->pending(), 1u);  // the key is still there
        EXPECT_EQ(rt::inkey(0), key::Enter);
    }
}

TEST_F(Clalert, RowFormLayoutPlainAnd3D) {
    // Five colour pairs are checked by role: the first for the box, the second for a button, the
    // fourth for a disabled button, and the fifth for the highlighted one.
    const Dlg plain{.lines = texts({"Question?"}),
                    .buttons = texts({"Yes", "No", "Maybe"}),
                    .colours = Value("W+/B,GR+/G,BG/N,R/W,N/GR"),
                    .conds = logicals({true, false, true})};
    EXPECT_EQ(run(plain, {key::F1, key::Esc}), 0);
    {
        const Shot& s = shot();
        EXPECT_EQ(s.privs(), (std::vector<int>{10, 13, 32, 51, 12, 12}));
        EXPECT_EQ(s.text(11, 36, 9), "Question?");
        EXPECT_EQ(s.attr(11, 36), 0x1F);  // the box: the first pair
        // "Yes", "No" and "Maybe" are separated by three spaces and start at column 32. The second
        // button is disabled, so Esc is the only way out here.
        EXPECT_EQ(s.text(12, 32, 16), "Yes   No   Maybe");
        EXPECT_EQ(s.attr(12, 32), con::color_to_attr("N/GR", 0));   // highlighted: the fifth
        EXPECT_EQ(s.attr(12, 38), con::color_to_attr("R/W", 0));    // disabled: the fourth
        EXPECT_EQ(s.attr(12, 43), con::color_to_attr("GR+/G", 0));  // a button: the second
        // The gap between buttons keeps the box colour.
        EXPECT_EQ(s.attr(12, 35), 0x1F);
    }
    shots.clear();
    Dlg raised = plain;
    raised.three_d = Value(true);
    // In 3-D, Right from Yes passes over the disabled No, so Enter chooses Maybe, 3.
    EXPECT_EQ(run(raised, {key::F1, key::Right, key::Enter}), 3);
    const Shot& s = shot();
    // The 3-D frame is one row higher and wider by one column on each side (31 to 53) than the
    // plain one. The buttons move up to row 11 and their shadow row is 12.
    EXPECT_EQ(s.privs(), (std::vector<int>{9, 13, 31, 53, 11, 12}));
    // Each button is followed by kLower. The row below holds kUpper from one column after the
    // button's start to its kLower column.
    EXPECT_EQ(s.text(11, 31, 19), "Yes\xDC   No\xDC   Maybe\xDC");
    EXPECT_EQ(s.text(12, 31, 19), " \xDF\xDF\xDF    \xDF\xDF    \xDF\xDF\xDF\xDF\xDF");
    // The shadow cells are black on the box's blue background.
    const int shadow = con::color_to_attr("N/B", 0);
    for (int c : {34, 40, 49}) EXPECT_EQ(s.attr(11, c), shadow) << c;
    for (int c : {32, 39, 45, 49}) EXPECT_EQ(s.attr(12, c), shadow) << c;
    EXPECT_EQ(s.attr(12, 31), 0x1F);
}

// With two palette entries, or a zero in the button role, plain and disabled buttons take the box
// colour. A fourth entry gives disabled buttons their own colour. A text of three pairs sets the
// box, button and highlight.
TEST_F(Clalert, ColourRoles) {
    const int box = merva::colr_attr(13);
    struct Case {
        const char* name;
        Value colours;
        int button, selected, disabled;
    } cases[] = {
        {"two palette entries: buttons in the box colour", Value(merva::colr(13) + "," + merva::colr(77)), box,
         merva::colr_attr(77), box},
        {"an array with an empty button role", Value::array({Value(13), Value(0), Value(77)}), box,
         merva::colr_attr(77), box},
        {"an array of four", Value::array({Value(13), Value(17), Value(77), Value(20)}), merva::colr_attr(17),
         merva::colr_attr(77), merva::colr_attr(20)},
        {"a text of three", Value("W+/R,W/B,N/W*"), 0x17, merva::colr_attr(77), box},
    };
    for (const auto& c : cases) {
        shots.clear();
        EXPECT_EQ(run({.buttons = texts({"One", "Two", "Off"}),
                       .colours = c.colours,
                       .conds = logicals({true, true, false})},
                      {key::F1, key::Esc}),
                  0)
            << c.name;
        const Shot& s = shot();
        // One, Two and Off at columns 33, 39 and 45 of row 11.
        EXPECT_EQ(s.attr(11, 34), c.selected) << c.name;
        EXPECT_EQ(s.attr(11, 40), c.button) << c.name;
        EXPECT_EQ(s.attr(11, 46), c.disabled) << c.name;
        EXPECT_EQ(s.attr(11, 32), box) << c.name;
    }
}

TEST_F(Clalert, BindingsWhileItWaitsAndAfter) {
    // Each marker is a distinct block, so comparing block() identities tells the bindings apart.
    auto marker = [] { return Value(rt::make_block("test", [](rt::Args&) { return Value(); })); };
    const Value f2 = marker(), f10 = marker(), alt_k = marker();
    rt::setkey(key::F2, f2);
    rt::setkey(key::F10, f10);
    rt::setkey(key::AltK, alt_k);
    std::vector<bool> seen;
    // The hook runs inside the F1 block, so it sees the bindings as they are while the dialog
    // waits. F2 and Up are unbound, F10 is bound to another block, AltK is kept, and the depth is
    // one.
    during = [&] {
        seen = {rt::setkey(key::F2).is_nil(), rt::setkey(key::Up).is_nil(),
                rt::setkey(key::F10).is_block() && rt::setkey(key::F10).block() != f10.block(),
                rt::setkey(key::AltK).block() == alt_k.block(), merva::otmena_depth() == 1};
    };
    // The result of 1 shows the Esc put before the call is never taken as the answer.
    rt::keyput(key::Esc);  // typed ahead before the dialog: lost
    EXPECT_EQ(run({}, {key::F1, key::Enter}), 1);
    EXPECT_EQ(seen, (std::vector<bool>{true, true, true, true, true}));
    // All three bindings are restored to their original blocks after the call.
    EXPECT_EQ(rt::setkey(key::F2).block(), f2.block());
    EXPECT_EQ(rt::setkey(key::F10).block(), f10.block());
    EXPECT_EQ(rt::setkey(key::AltK).block(), alt_k.block());
}

// ---- the paged column form ------------------------------------------------------

TEST_F(Clalert, PagedColumnForm) {
    // 20 buttons "Item 1".."Item 20", 7 wide: the frame is rows 3-20 and
    // columns 34-45; buttons at column 36 on rows 4, 6, ..., 18: eight a page.
    const Value items = numbered("Item ", 20);
    // The traces use eight buttons a page. For example, three PgDn show page three again starting
    // at 17, so Down and Enter give 18. An initial of 10 is on page two, so the dialog starts at
    // 1.
    struct Case {
        const char* name;
        Value initial;
        std::vector<int> keys;
        int want;
    } cases[] = {
        {"Enter chooses the first", {}, {key::Enter}, 1},
        {"Up on the first stays", {}, {key::Up, key::Enter}, 1},
        {"Down goes on", {}, {key::Down, key::Down, key::Enter}, 3},
        {"PgDn turns to the second page", {}, {key::PgDn, key::Enter}, 9},
        {"and again to the third", {}, {key::PgDn, key::PgDn, key::Enter}, 17},
        {"PgDn on the last page shows it again", {}, {key::PgDn, key::PgDn, key::PgDn, key::Down, key::Enter}, 18},
        {"a turned page starts at its first button", {}, {key::PgDn, key::Down, key::PgUp, key::PgDn, key::Enter}, 9},
        {"PgUp on the first page stays", {}, {key::PgUp, key::Down, key::Enter}, 2},
        {"the initial button on the first page", Value(3), {key::Enter}, 3},
        {"after a turn the first button", Value(3), {key::PgDn, key::PgUp, key::Enter}, 1},
        {"an initial on a later page is not sought", Value(10), {key::Enter}, 1},
        {"a letter chooses on its page", {}, {key::PgDn, 'i'}, 9},
        {"Esc cancels", {}, {key::PgDn, key::Esc}, 0},
        {"F10 cancels", {}, {key::F10}, 0},
    };
    for (const auto& c : cases) {
        // row = .F. with 20 buttons and no lines selects the paged column form in 3-D.
        EXPECT_EQ(run({.buttons = items, .row = Value(false), .initial = c.initial, .three_d = Value(true)}, c.keys),
                  c.want)
            << c.name;
        EXPECT_EQ(con::headless()->pending(), 0u) << c.name;
    }
    // The third page: four buttons, the rest of the area blank.
    EXPECT_EQ(run({.buttons = items, .row = Value(false), .three_d = Value(true)},
                  {key::PgDn, key::PgDn, key::F1, key::Esc}),
              0);
    const Shot& s = shot();
    // The privates for the column form give the frame rows 3 and 20, and the button rows 4 to 19.
    EXPECT_EQ(s.privs(), (std::vector<int>{3, 20, 36, 43, 4, 19}));
    EXPECT_EQ(s.text(4, 36, 8), "Item 17\xDC");
    EXPECT_EQ(s.text(5, 36, 8), " \xDF\xDF\xDF\xDF\xDF\xDF\xDF");
    EXPECT_EQ(s.text(10, 36, 7), "Item 20");
    // The highlight in the paged 3-D form uses palette entry 82; the other buttons use 53.
    EXPECT_EQ(s.attr(4, 36), merva::colr_attr(82));  // highlighted
    EXPECT_EQ(s.attr(6, 36), merva::colr_attr(53));
    // The kLower cell after a button is drawn in black on white.
    EXPECT_EQ(s.attr(4, 43), con::color_to_attr("n/W", 0));
    // Rows 12 to 19 are cleared to spaces, in the box colour, because page three has only four
    // buttons.
    for (int r = 12; r <= 19; ++r) EXPECT_EQ(s.text(r, 36, 8), "        ") << r;
    EXPECT_EQ(s.attr(14, 38), merva::colr_attr(2));
}

// A condition that counts its calls: a dialog that redraws a page over and
// over without reading a key is caught instead of hanging the test.
int g_condition_calls = 0;
// Always returns false, so a condition built on it disables its button. After 1000 calls it
// throws, which fails the test instead of letting a redraw loop hang it.
Value counted_false(rt::Args&) {
    if (++g_condition_calls > 1000) throw std::runtime_error("the page is shown in a loop");
    return false;
}

TEST_F(Clalert, PagedFormWaitsOnAPageWithoutAnEnabledButton) {
    // TCOND is registered for the length of the test, so the texts "TCOND()" evaluate to
    // counted_false.
    test::ScopedFunc cond("TCOND", &counted_false);
    // Eight conditions disable exactly the first page. Buttons 9 to 12 have no condition and stay
    // enabled.
    std::vector<std::string> page_one(8, "TCOND()");
    rt::Array conds;
    for (const auto& t : page_one) conds.emplace_back(t);
    const Dlg first_page_off{
        .buttons = numbered("Item ", 12), .row = Value(false), .three_d = Value(true), .conds = Value::array(conds)};
    struct Case {
        const char* name;
        Dlg dlg;
        std::vector<int> keys;
        int want;
    } cases[] = {
        {"keys other than page keys and Esc are not taken",
         first_page_off,
         {key::Enter, 'I', key::Down, key::PgDn, key::Enter},
         9},
        {"PgUp back to it and Esc", first_page_off, {key::PgDn, key::PgUp, key::Enter, key::Esc}, 0},
        {"F10 leaves as Esc does", first_page_off, {key::F10}, 0},
        {"no button enabled at all",
         {.buttons = numbered("B", 3),
          .row = Value(false),
          .three_d = Value(true),
          .conds = logicals({false, false, false})},
         {key::Enter, key::PgDn, key::PgUp, key::Esc},
         0},
    };
    for (const auto& c : cases) {
        g_condition_calls = 0;
        // The first page still waits for keys despite this last key, as every case's result shows.
        rt::setlastkey(key::PgDn);  // the key that ended an earlier menu
        EXPECT_EQ(run(c.dlg, c.keys), c.want) << c.name;
        EXPECT_EQ(con::headless()->pending(), 0u) << c.name;
    }
}

TEST_F(Clalert, PagedFormWithNoRoomForAButton) {
    // Twenty lines fill the frame (rows 3-20): the first button's row is 24.
    const Dlg full{
        .lines = numbered("line", 20), .buttons = texts({"A", "B"}), .row = Value(false), .three_d = Value(true)};
    // Only the page keys and Esc are taken; a bound key does not run either.
    EXPECT_EQ(run(full, {key::Enter, 'a', key::PgDn, key::F1, key::PgUp, key::Esc}), 0);
    EXPECT_EQ(con::headless()->pending(), 0u);
    EXPECT_TRUE(shots.empty());
    EXPECT_EQ(con::savescreen(0, 0, 24, 79), before);
}

// ---- the list form --------------------------------------------------------------

Value list_handler(rt::Args& a) {
    static const char* const names[] = {"CLAR1", "CLARK", "CLAC1", "CLACK", "CLARB1", "CLARBK"};
    rt::Array seen;
    for (const char* n : names) seen.push_back(rt::var_get(n));
    rt::public_declare("SEEN", Value::array(std::move(seen)));
    if (rt::int_arg(a, 0) != 3) return 2;
    return rt::lastkey() == key::Enter ? 1 : rt::lastkey() == key::Esc ? 0 : 2;
}

// The frame and the chooser's window are given as the privates report them, and are checked at the
// end.
TEST_F(Clalert, ListForm) {
    // 30 buttons "Choice N": the frame is rows 3-20, columns 34-46; the
    // chooser's window rows 4-19, columns 36-44.
    const Value choices = numbered("Choice ", 30);
    // For example, conditions T, F, "1 == 2" and "2 == 2" leave items 2 and 3 unselectable, so
    // Down from 1 lands on 4.
    struct Case {
        const char* name;
        Value initial, conds;
        std::vector<int> keys;
        int want;
    } cases[] = {
        {"Enter chooses the first", {}, {}, {key::Enter}, 1},
        {"End goes to the last, scrolling", {}, {}, {key::End, key::Enter}, 30},
        {"the initial item", Value(5), {}, {key::Down, key::Enter}, 6},
        {"items that cannot be chosen",
         {},
         Value::array({Value(true), Value(false), Value("1 == 2"), Value("2 == 2")}),
         {key::Down, key::Enter},
         4},
        {"Esc cancels", {}, {}, {key::Down, key::Esc}, 0},
        {"F10 cancels", {}, {}, {key::Down, key::F10}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run({.buttons = choices, .row = Value(false), .initial = c.initial, .conds = c.conds}, c.keys),
                  c.want)
            << c.name;
        EXPECT_EQ(con::headless()->pending(), 0u) << c.name;
    }
    // After End, the window has scrolled so that item 30 sits on its last row, 19. Row 18 shows
    // item 29 unhighlighted.
    EXPECT_EQ(run({.buttons = choices, .row = Value(false)}, {key::End, key::F1, key::Esc}), 0);
    EXPECT_EQ(shot().text(19, 34, 13), "\xB3 Choice 30 \xB3");
    EXPECT_EQ(shot().attr(19, 36), merva::colr_attr(53));
    EXPECT_EQ(shot().attr(18, 36), merva::colr_attr(2));
    EXPECT_EQ(shot().privs(), (std::vector<int>{3, 20, 36, 44, 4, 19}));

    // A double click chooses the item under the mouse.
    rt::set(rt::set_no::EventMask, Value(255));
    // The window starts at row 4, so row 6 is the third item, and column 38 lies inside its text.
    con::headless()->mouse(key::LDblClk, 6, 38);
    EXPECT_EQ(merva::clalert(args_of({.buttons = choices, .row = Value(false)})).as_int(), 3);

    // The user function runs with the private variables visible.
    test::ScopedFunc handler("TLIST", &list_handler);
    // The result of 2 is the item reached by Down and chosen by Enter while TLIST takes part in
    // the choosing.
    EXPECT_EQ(run({.buttons = choices, .row = Value(false), .user = Value("TLIST")}, {key::Down, key::Enter}), 2);
    std::vector<int> seen;
    const Value seen_var = rt::var_get("SEEN");
    for (const Value& v : *seen_var.arr()) seen.push_back(v.as_int());
    // The handler saw the same frame values that F1 shots in the list form report.
    EXPECT_EQ(seen, (std::vector<int>{3, 20, 36, 44, 4, 19}));
}

// ---- boxes that do not fit ------------------------------------------------------

TEST_F(Clalert, TooManyLinesAreClippedToTheFrame) {
    // Thirty lines: the frame is rows 3-20, columns 35-45, and line 17 on
    // would fall on the frame and below it.
    EXPECT_EQ(run({.lines = numbered("Line ", 30)}, {key::F1, key::Enter}), 1);
    const Shot& s = shot();
    EXPECT_EQ(s.text(19, 37, 7), "Line 16");
    EXPECT_EQ(s.text(20, 35, 11), "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
    // Rows 22 to 24 are untouched.
    for (int r = 22; r <= 24; ++r) EXPECT_EQ(s.text(r, 0, 80), std::string(80, 'x')) << r;
    // Row 21, just below the frame, is blank in columns 32 to 48; the fill on both sides is kept.
    EXPECT_EQ(s.text(21, 0, 80), std::string(32, 'x') + std::string(17, ' ') + std::string(31, 'x'));
    EXPECT_EQ(con::savescreen(0, 0, 24, 79), before);
}

TEST_F(Clalert, LinesWiderThanAGivenFrameAreClipped) {
    // The frame is given as rows 5 to 8 and columns 10 to 30, and one line of 100 characters goes
    // in it.
    EXPECT_EQ(run({.lines = texts({std::string(100, 'W')}),
                   .top = Value(5),
                   .left = Value(10),
                   .bottom = Value(8),
                   .right = Value(30)},
                  {key::F1, key::Esc}),
              0);
    const Shot& s = shot();
    // The margin covers columns 7 to 9 and 31 to 33. The frame sides are at 10 and 30, and the 19
    // W's fill the inside exactly; the rest of the line is cut.
    EXPECT_EQ(s.text(6, 7, 27), "   \xB3" + std::string(19, 'W') + "\xB3   ");
    // Beyond the margin the fill is untouched.
    EXPECT_EQ(s.text(6, 34, 2), "xx");
}

TEST_F(Clalert, CoordinatesOffTheScreenOrInverted) {
    struct Case {
        const char* name;
        int top, left, bottom, right;
    } cases[] = {
        {"larger than the screen", -3, -5, 30, 90},
        {"inverted", 15, 50, 5, 20},
        {"below and right of the screen", 30, 90, 40, 120},
    };
    // Whatever the frame, Right from the first of three buttons and Enter give 2, and the screen
    // is restored afterwards.
    for (const auto& c : cases) {
        shots.clear();
        EXPECT_EQ(run({.lines = numbered("Line ", 40),
                       .buttons = numbered("B", 3),
                       .top = Value(c.top),
                       .left = Value(c.left),
                       .bottom = Value(c.bottom),
                       .right = Value(c.right)},
                      {key::F1, key::Right, key::Enter}),
                  2)
            << c.name;
        EXPECT_EQ(con::savescreen(0, 0, 24, 79), before) << c.name;
    }
    // An inverted frame draws nothing at all.
    EXPECT_EQ(shot().cells, before);
}

// ---- bad colours and conditions ---------------------------------------------------

TEST_F(Clalert, ErrorsOfColoursAndConditions) {
    std::vector<std::pair<int, int>> errors;
    // The block records each error's general code and subcode and answers false, so the dialog
    // goes on with its defaults and the result is still checked.
    rt::errorblock(Value(rt::make_block("test", [&](rt::Args& a) {
        if (const rt::Error* e = rt::as_error(a[0])) errors.emplace_back(e->gencode, e->subcode);
        return Value(false);
    })));
    struct Case {
        const char* name;
        Dlg dlg;
        std::vector<int> keys;
        int want;
        std::vector<std::pair<int, int>> errors;
    } cases[] = {
        {"no box colour", {.colours = Value::array({Value(0), Value(2), Value(53)})}, {key::Enter}, 1, {{1, 1081}}},
        {"no button and no selected colour", {.colours = Value::array({Value(13)})}, {key::Enter}, 1, {{1, 1081}}},
        {"a palette index past the palette",
         {.colours = Value::array({Value(13), Value(200)})},
         {key::Enter},
         1,
         {{2, 1132}, {1, 1081}}},
        {"a condition whose value is not logical",
         {.buttons = texts({"A", "B"}), .conds = texts({"1", ".T."})},
         {key::Enter},
         2,
         {{1, 1066}}},
        {"a condition that is no expression",
         {.buttons = texts({"A", "B"}), .conds = texts({".T.", "1 +"})},
         {key::Right, key::Enter},
         1,
         {{7, 1449}, {1, 1066}}},
    };
    for (const auto& c : cases) {
        errors.clear();
        EXPECT_EQ(run(c.dlg, c.keys), c.want) << c.name;
        EXPECT_EQ(errors, c.errors) << c.name;
    }
}

TEST_F(Clalert, Fmacro) {
    // LIMIT is private to this scope, and FMACRO's expressions can read it.
    rt::PrivateScope scope;
    rt::private_declare("LIMIT", Value(5));
    // Blank, empty and NIL texts all give NIL without raising an error, since codes later holds
    // only two entries.
    EXPECT_TRUE(merva::fmacro(Value(" \t\r\n")).is_nil());
    EXPECT_TRUE(merva::fmacro(Value("")).is_nil());
    EXPECT_TRUE(merva::fmacro(Value()).is_nil());
    EXPECT_EQ(merva::fmacro(Value("LIMIT > 3")).log(), true);
    EXPECT_EQ(merva::fmacro(Value("LEN('abc') + LIMIT")).num(), 8);
    // The same function is reachable by its registered name FMACRO.
    EXPECT_EQ(rt::call("FMACRO", {Value("LIMIT * 2")}).num(), 10);
    std::vector<int> codes;
    rt::errorblock(Value(rt::make_block("test", [&](rt::Args& a) {
        codes.push_back(rt::as_error(a[0])->gencode);
        return Value(false);
    })));
    // A text that does not parse raises code 7; a number instead of a text raises code 1. Both
    // give NIL.
    EXPECT_TRUE(merva::fmacro(Value("LIMIT >")).is_nil());
    EXPECT_TRUE(merva::fmacro(Value(5)).is_nil());
    EXPECT_EQ(codes, (std::vector<int>{7, 1}));
}

}  // namespace

// The options and the registered entry are one box: an argument left out,
// or given with the wrong type, means the option's default, and the entry's
// answer and screen are those of the typed call with those options.
TEST_F(Clalert, TheEntryReadsItsArgumentsIntoTheOptions) {
    // Each case pairs positional arguments with the typed options they must mean, plus the keys
    // that answer both.
    struct Case {
        const char* name;
        Dlg args;
        // The typed options use plain values such as false and 2 where the positional form passes
        // Values, and the conditions field here is named conditions.
        merva::AlertOptions opt;
        std::vector<int> keys;
    } cases[] = {
        {"defaults", {.lines = Value("Строка"_866)}, {.lines = Value("Строка"_866)}, {key::Enter}},
        {"mistyped flags and start are the defaults",
         {.lines = Value("a"),
          .buttons = texts({"Yes", "No"}),
          .row = Value("x"),
          .margin = Value(1),
          .initial = Value("2"),
          .shadow = Value(0),
          .three_d = Value("y")},
         {.lines = Value("a"), .buttons = texts({"Yes", "No"})},
         {key::Right, key::Enter}},
        {"a column with a start, no margin, no shadow, in 3-D",
         {.buttons = numbered("b", 3),
          .row = Value(false),
          .top = Value(3),
          .left = Value(10),
          .margin = Value(false),
          .initial = Value(2),
          .shadow = Value(false),
          .three_d = Value(true)},
         {.buttons = numbered("b", 3),
          .row = false,
          .top = Value(3),
          .left = Value(10),
          .margin = false,
          .initial = 2,
          .shadow = false,
          .three_d = true},
         {key::Down, key::Enter}},
        {"conditions reach the plain list",
         {.buttons = numbered("c", 3), .row = Value(false), .conds = logicals({false, true, true})},
         {.buttons = numbered("c", 3), .row = false, .conditions = logicals({false, true, true})},
         {key::Enter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // F1 takes a shot of the waiting box before the keys that answer it.
        shots.clear();
        // Both calls get F1 first, so shots[0] is the box from the call by name and shots[1] the
        // box from the typed call.
        con::headless()->key(key::F1);
        for (int k : c.keys) con::headless()->key(k);
        rt::Args a = args_of(c.args);
        // Calls the entry by its registered name, as a program would.
        const int by_name = rt::call("CLALERT", a).as_int();
        con::headless()->key(key::F1);
        for (int k : c.keys) con::headless()->key(k);
        // The typed call must give the same answer as the call by name, and then the same screen
        // and privates.
        EXPECT_EQ(merva::clalert(c.opt), by_name);
        ASSERT_EQ(shots.size(), 2u);
        EXPECT_EQ(shots[1].cells, shots[0].cells);
        EXPECT_EQ(shots[1].privs(), shots[0].privs());
    }
}
