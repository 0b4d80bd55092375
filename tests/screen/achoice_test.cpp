// The list chooser on the headless screen: moves, items that cannot be
// chosen, the start row, the key handler's modes and answers, the mouse,
// key bindings inside its key loop, and lists with nothing to choose.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.h"
#include "rt/errors.h"
#include "rt/screens.h"

namespace con = rt::con;
namespace key = rt::key;
using rt::Value;

namespace {

// ---- a key handler that records its calls ----------------------------------

struct Call {
    // The four values the chooser hands its key handler (mode, item number, the highlight's row
    // counted from 0 in the window) and the last key read when it was called.
    int mode, item, row, lastkey;
    // Defaulted equality compares all four fields, so a whole expected call list can be checked
    // with one EXPECT_EQ.
    bool operator==(const Call&) const = default;
};
// Prints a call as {mode,item,row,kKEY} so a failed comparison of call lists is readable.
std::ostream& operator<<(std::ostream& o, const Call& c) {
    return o << "{" << c.mode << "," << c.item << "," << c.row << ",k" << c.lastkey << "}";
}

// State shared by the registered handler and the tests: the calls seen, the answer to give and
// where the cursor stood.
struct Recorder {
    std::vector<Call> calls;
    std::function<Value(const Call&)> answer;
    int cursor_row = -1, cursor_col = -1;  // at the last call
};
// A single function-local instance, because recording_handler is registered by name as a plain
// function and cannot carry state; SetUp resets it before each test.
Recorder& rec() {
    static Recorder r;
    return r;
}

// Answers as the menu box does: Esc leaves, Enter chooses, the ends wrap.
Value menu_like(const Call& c) {
    // At the top boundary (mode 1) it types Ctrl+PgDn and at the bottom (mode 2) Ctrl+PgUp, so the
    // next round moves to the other end; both reach the handler again as mode 0 calls.
    if (c.mode == 1) rt::keyboard(Value(key::CtrlPgDn), false);
    if (c.mode == 2) rt::keyboard(Value(key::CtrlPgUp), false);
    // Only mode 3 calls end the chooser: Esc answers 0 (leave), Enter answers 1 (take the
    // highlighted item); everything else answers 2 (go on).
    if (c.mode == 3 && c.lastkey == key::Esc) return 0;
    if (c.mode == 3 && c.lastkey == key::Enter) return 1;
    return 2;
}

// Reads mode, item and row from the first three arguments and takes the key from lastkey, so a
// test can check which key each call answered.
Value recording_handler(rt::Args& a) {
    Call c{rt::int_arg(a, 0), rt::int_arg(a, 1), rt::int_arg(a, 2), rt::lastkey()};
    rec().calls.push_back(c);
    // A chooser that keeps calling without new keys is caught, not waited for.
    if (rec().calls.size() > 500) throw std::runtime_error("the handler is called in a loop");
    // The cursor position during the call lets a test check that the chooser put it on the
    // highlight's first column.
    rec().cursor_row = con::row();
    rec().cursor_col = con::col();
    // Without an answer set, 2 keeps the chooser going.
    return rec().answer ? rec().answer(c) : Value(2);
}

// ---- running the chooser by name as the menu box does ----------------------

using test::logicals;
using test::texts;

// The default window covers rows 5..9 and columns 10..29: five rows of 20 columns, one row per
// item of kFive.
struct Window {
    int top = 5, left = 10, bottom = 9, right = 29;
};

// Two items begin with B and one each with A, C and D, which the letter cases rely on.
const std::vector<std::string> kFive = {"Alpha", "Beta", "Bravo", "Charlie", "Delta"};

// Keys: >= 0 a key; mouse events are given through `script`.
int choose(const Value& items, const Value& sel, const char* handler, int start, int winrow,
           const std::vector<int>& keys, Window w = {}) {
    // The keys are queued before ACHOICE runs, so it reads them in order; once they run out, a
    // wait for a key would throw.
    auto* h = con::headless();
    for (int k : keys) h->key(k);
    // The arguments in the order ACHOICE takes them; a null handler name is passed as an empty
    // value, which means no handler.
    rt::Args a{
        Value(w.top), Value(w.left), Value(w.bottom), Value(w.right), items, sel, handler ? Value(handler) : Value(),
        Value(start), Value(winrow)};
    return static_cast<int>(rt::call("ACHOICE", a).integer());
}

class Achoice : public ::testing::Test {
protected:
    // The colour string gives the attributes the tests compare against: colour 0 for plain items,
    // 1 for the highlight, 4 for items that cannot be chosen.
    void SetUp() override {
        con::setcolor("W/B,N/W,,,R/B");
        rec() = Recorder{};
        rec().answer = menu_like;
        // Registers recording_handler under the name TESTKEYS; handler_ holds the registration for
        // as long as the fixture lives.
        handler_ = std::make_unique<test::ScopedFunc>("TESTKEYS", &recording_handler);
    }
    std::unique_ptr<test::ScopedFunc> handler_;
};

// ---- moves without a handler ------------------------------------------------

TEST_F(Achoice, MovesWithoutAHandler) {
    struct Case {
        const char* name;
        std::vector<bool> sel;
        int start;
        std::vector<int> keys;
        // The item number ACHOICE returns, or 0 when it is left without a choice.
        int want;
    } cases[] = {
        {"Down twice, Enter", {}, 1, {key::Down, key::Down, key::Enter}, 3},
        {"Down skips an item that cannot be chosen", {true, false, true, true, true}, 1, {key::Down, key::Enter}, 3},
        {"Up skips one too", {true, false, false, true, true}, 4, {key::Up, key::Enter}, 1},
        {"Up on the first item stays", {}, 1, {key::Up, key::Enter}, 1},
        {"Down on the last item stays", {}, 5, {key::Down, key::Enter}, 5},
        {"Down with only unavailable items below stays",
         {true, true, true, false, false},
         3,
         {key::Down, key::Enter},
         3},
        {"End goes to the last that can be chosen", {true, true, true, true, false}, 1, {key::End, key::Enter}, 4},
        {"Home goes to the first that can be chosen", {false, true, true, true, true}, 5, {key::Home, key::Enter}, 2},
        {"Ctrl+PgDn and Ctrl+PgUp", {}, 3, {key::CtrlPgDn, key::Up, key::CtrlPgUp, key::Down, key::Enter}, 2},
        {"Esc leaves with 0", {}, 1, {key::Down, key::Esc}, 0},
        {"Left leaves with 0", {}, 2, {key::Left}, 0},
        {"Right leaves with 0", {}, 2, {key::Right}, 0},
        {"a letter goes to the next item beginning with it", {}, 1, {'b', key::Enter}, 2},
        {"the same letter again goes on", {}, 1, {'b', 'B', key::Enter}, 3},
        {"letters wrap round the end", {}, 4, {'a', key::Enter}, 1},
        {"a letter no item begins with changes nothing", {}, 2, {'z', key::Enter}, 2},
        {"letters skip items that cannot be chosen", {true, false, true, true, true}, 1, {'b', key::Enter}, 3},
        {"a start item that cannot be chosen gives the next", {true, false, true, true, true}, 2, {key::Enter}, 3},
        {"or the one before when none follows", {true, true, true, true, false}, 5, {key::Enter}, 4},
        {"a start beyond the list gives the last", {}, 9, {key::Enter}, 5},
    };
    // Trace of "Up skips one too": the flags make items 2 and 3 unavailable, so Up from item 4
    // lands on 1 and Enter returns 1.
    for (const auto& c : cases) {
        rt::Array flags;
        for (bool f : c.sel) flags.emplace_back(f);
        // With no flags the selectable argument is empty, and all five items can be chosen.
        Value sel = c.sel.empty() ? Value() : Value::array(std::move(flags));
        EXPECT_EQ(choose(texts(kFive), sel, nullptr, c.start, 0, c.keys), c.want) << c.name;
        // No key left in the queue shows the chooser read every key and ended only on the last
        // one.
        EXPECT_EQ(con::headless()->pending(), 0u) << c.name;
    }
}

// With a three-row window a page is three items: PgDn from 1 gives 4, twice gives 7, and from 9 it
// stops at 10, the last.
TEST_F(Achoice, PagesAndWindowMovesInALongList) {
    std::vector<std::string> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back("item " + std::to_string(i));
    Window w{5, 10, 7, 29};  // three rows
    struct Case {
        const char* name;
        int start;
        std::vector<int> keys;
        int want;
    } cases[] = {
        {"PgDn moves a window height", 1, {key::PgDn, key::Enter}, 4},
        {"PgDn twice", 1, {key::PgDn, key::PgDn, key::Enter}, 7},
        {"PgDn near the end goes to the last", 9, {key::PgDn, key::Enter}, 10},
        {"PgUp moves a window height", 8, {key::PgUp, key::Enter}, 5},
        {"PgUp near the top goes to the first", 2, {key::PgUp, key::Enter}, 1},
        {"Ctrl+End goes to the window's last row", 1, {key::CtrlEnd, key::Enter}, 3},
        {"Ctrl+Home goes to the window's first row",
         1,
         {key::Down, key::Down, key::Down, key::CtrlHome, key::Enter},
         2},
    };
    // Ctrl+Home case: three Downs from item 1 reach item 4 and scroll the window to items 2..4, so
    // Ctrl+Home lands on item 2.
    for (const auto& c : cases)
        EXPECT_EQ(choose(texts(ten), Value(), nullptr, c.start, 0, c.keys, w), c.want) << c.name;
}

// ---- what is shown ------------------------------------------------------------

TEST_F(Achoice, ShowsItemsPaddedInTheirColoursWithTheCursorOnTheHighlight) {
    // Start item 3 on window row 2 puts item 1 on row 5; the handler answers Esc with 0, so the
    // chooser draws once and ends.
    choose(texts(kFive), logicals({true, false, true, true, true}), "TESTKEYS", 3, 2, {key::Esc});
    // Attributes are read back from the colours set in SetUp rather than written as numbers.
    int standard = con::color_attr(0), enhanced = con::color_attr(1), unselected = con::color_attr(4);
    struct Row {
        int row;
        std::string text;
        int attr;
    } rows[] = {
        {5, "Alpha", standard},   {6, "Beta", unselected}, {7, "Bravo", enhanced},
        {8, "Charlie", standard}, {9, "Delta", standard},
    };
    for (const auto& r : rows) {
        // Each item fills all 20 columns, padded with spaces.
        EXPECT_EQ(con::row_text(r.row).substr(10, 20), rt::padr(r.text, 20)) << r.row;
        for (int c = 10; c <= 29; ++c) EXPECT_EQ(con::cell(r.row, c).attr, r.attr) << r.row << "," << c;
        // The columns just outside the window keep the headless screen's starting attribute 0x07.
        EXPECT_EQ(con::cell(r.row, 9).attr, 0x07) << "left of the window untouched";
        EXPECT_EQ(con::cell(r.row, 30).attr, 0x07) << "right of the window untouched";
    }
    // Exactly one handler call, for Esc; drawing the list calls no handler.
    ASSERT_EQ(rec().calls.size(), 1u);
    // The cursor sits on the highlight: item 3 on screen row 5 + 2, at the window's left column.
    EXPECT_EQ(rec().cursor_row, 7);
    EXPECT_EQ(rec().cursor_col, 10);
}

// The first run only draws the list with item 1 highlighted, giving the screen the second run
// starts from.
TEST_F(Achoice, ADownKeyChangesOnlyTheTwoRowsOfTheHighlight) {
    choose(texts(kFive), Value(), "TESTKEYS", 1, 0, {key::Esc});
    std::string before = con::savescreen(0, 0, 24, 79);
    rec().calls.clear();
    rec().answer = [&](const Call& c) -> Value {
        std::string now = con::savescreen(0, 0, 24, 79);
        for (int r = 0; r < 25; ++r) {
            // Each saved row is 160 bytes, the 80 columns of the compared area; only rows 5 and 6
            // (old and new highlight) may differ when the handler runs.
            auto at = static_cast<std::size_t>(r * 160);
            EXPECT_EQ(now.substr(at, 160) == before.substr(at, 160), r != 5 && r != 6) << "row " << r;
        }
        // Answers 0 to the move, so the Down is the only key and the only call.
        return c.mode == 0 ? 0 : 2;
    };
    choose(texts(kFive), Value(), "TESTKEYS", 1, 0, {key::Down});
    EXPECT_EQ(rec().calls, (std::vector<Call>{{0, 2, 1, key::Down}}));
}

// Four-row window, rows 0..3. The chooser puts the start item on the asked row but clamps it: a
// row past the window becomes 3, a row past the item's place becomes item-1, and near the end the
// window stays full.
TEST_F(Achoice, ShowsTheStartItemOnTheGivenRowAsFarAsTheListAllows) {
    struct Case {
        const char* name;
        int count, start, winrow;
        int top_item, highlight_row;  // the item on the window's first row; the highlight's row
    } cases[] = {
        {"on the given row", 10, 6, 2, 4, 2},
        {"a row below the window is its last row", 10, 6, 9, 3, 3},
        {"a row below the item's number", 10, 2, 3, 1, 1},
        {"the window stays full at the end", 10, 10, 0, 7, 3},
        {"a short list starts at the top", 3, 3, 0, 1, 2},
        {"a negative row is the first", 10, 5, -2, 5, 0},
    };
    // Trace of the end case: ten items, start 10, row 0; a full window must show items 7..10, so
    // item 7 is on top and the highlight on row 3.
    Window w{5, 10, 8, 29};  // four rows
    for (const auto& c : cases) {
        std::vector<std::string> items;
        for (int i = 1; i <= c.count; ++i) items.push_back("item " + std::to_string(i));
        rec().calls.clear();
        choose(texts(items), Value(), "TESTKEYS", c.start, c.winrow, {key::Esc}, w);
        EXPECT_EQ(rt::rtrim(con::row_text(5).substr(10, 20)), "item " + std::to_string(c.top_item)) << c.name;
        EXPECT_EQ(con::cell(5 + c.highlight_row, 10).attr, con::color_attr(1)) << c.name;
        ASSERT_EQ(rec().calls.size(), 1u) << c.name;
        EXPECT_EQ(rec().calls[0].row, c.highlight_row) << c.name;
        // A start past the list is reported as the last item.
        EXPECT_EQ(rec().calls[0].item, c.start > c.count ? c.count : c.start) << c.name;
    }
}

// Three rows, start 3 on row 2, so items 1..3 show; each Down scrolls one line with the highlight
// kept on row 2, leaving items 3..5 shown.
TEST_F(Achoice, ScrollsTheWindowWhenTheHighlightLeavesIt) {
    std::vector<std::string> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back("item " + std::to_string(i));
    choose(texts(ten), Value(), "TESTKEYS", 3, 2, {key::Down, key::Down, key::Esc}, Window{5, 10, 7, 29});
    EXPECT_EQ(rt::rtrim(con::row_text(5).substr(10, 20)), "item 3");
    EXPECT_EQ(rt::rtrim(con::row_text(7).substr(10, 20)), "item 5");
    EXPECT_EQ(rec().calls[0], (Call{0, 4, 2, key::Down}));
    EXPECT_EQ(rec().calls[1], (Call{0, 5, 2, key::Down}));
}

// ---- the key handler ----------------------------------------------------------

TEST_F(Achoice, CallsTheHandlerWithModeItemAndRow) {
    // With a handler, start item s is shown on row s-1, so every start has the whole five-item
    // list in view.
    struct Case {
        const char* name;
        int start;
        std::vector<int> keys;
        std::vector<Call> want;
        int result;
    } cases[] = {
        {"a move is mode 0, Enter mode 3",
         1,
         {key::Down, key::Enter},
         {{0, 2, 1, key::Down}, {3, 2, 1, key::Enter}},
         2},
        {"Up on the first item is mode 1; the wrap to the end is mode 0",
         1,
         {key::Up, key::Enter},
         {{1, 1, 0, key::Up}, {0, 5, 4, key::CtrlPgDn}, {3, 5, 4, key::Enter}},
         5},
        {"Down on the last is mode 2",
         5,
         {key::Down, key::Esc},
         {{2, 5, 4, key::Down}, {0, 1, 0, key::CtrlPgUp}, {3, 1, 0, key::Esc}},
         0},
        {"PgUp on the first is mode 1",
         1,
         {key::PgUp, key::Esc},
         {{1, 1, 0, key::PgUp}, {0, 5, 4, key::CtrlPgDn}, {3, 5, 4, key::Esc}},
         0},
        {"PgDn on the last is mode 2",
         5,
         {key::PgDn, key::Esc},
         {{2, 5, 4, key::PgDn}, {0, 1, 0, key::CtrlPgUp}, {3, 1, 0, key::Esc}},
         0},
        {"Home, End, Left, Right and letters go to the handler and move nothing",
         3,
         {key::Home, key::End, key::Left, key::Right, 'd', key::Esc},
         {{3, 3, 2, key::Home},
          {3, 3, 2, key::End},
          {3, 3, 2, key::Left},
          {3, 3, 2, key::Right},
          {3, 3, 2, 'd'},
          {3, 3, 2, key::Esc}},
         0},
        {"Ctrl+PgUp on the first item is mode 0, not a boundary",
         1,
         {key::CtrlPgUp, key::Esc},
         {{0, 1, 0, key::CtrlPgUp}, {3, 1, 0, key::Esc}},
         0},
    };
    // Set again, although SetUp already chose it, so these cases do not depend on the fixture.
    rec().answer = menu_like;
    for (const auto& c : cases) {
        rec().calls.clear();
        // Window row start-1 keeps item 1 on screen row 5 for every case.
        EXPECT_EQ(choose(texts(kFive), Value(), "TESTKEYS", c.start, c.start - 1, c.keys), c.result) << c.name;
        EXPECT_EQ(rec().calls, c.want) << c.name;
    }
}

// Item 3 is the only choosable one, so every move or wrap leaves the highlight there.
TEST_F(Achoice, ASingleChoosableItemDoesNotLoopBetweenTheEnds) {
    rec().answer = menu_like;
    // Only item 3 can be chosen: Up hits the top, the wrap key finds nothing to move to.
    EXPECT_EQ(choose(texts(kFive), logicals({false, false, true, false, false}), "TESTKEYS", 3, 2,
                     {key::Up, key::Down, key::Enter}),
              3);
    // Each wrap key still comes back as a mode 0 call and the next key is read, rather than mode 1
    // and 2 calls repeating without a new key.
    EXPECT_EQ(rec().calls, (std::vector<Call>{{1, 3, 2, key::Up},
                                              {0, 3, 2, key::CtrlPgDn},
                                              {2, 3, 2, key::Down},
                                              {0, 3, 2, key::CtrlPgUp},
                                              {3, 3, 2, key::Enter}}));
}

// Start item 2 on row 1; the handler gives its test answer only to "d" and answers other keys as
// the menu box does.
TEST_F(Achoice, ReadsTheHandlersAnswer) {
    struct Case {
        const char* name;
        Value answer_to_d;  // the handler's answer to the key "d"
        std::vector<int> keys;
        int result;
    } cases[] = {
        {"0 ends with 0", Value(0), {'d'}, 0},
        {"1 ends with the highlighted item", Value(1), {'d'}, 2},
        {"2 goes on", Value(2), {'d', key::Enter}, 2},
        {"3 goes to the next item beginning with the key's letter", Value(3), {'d', key::Enter}, 5},
        {"a missing answer counts as 0", Value(), {'d'}, 0},
        {"a text counts as 0", Value("1"), {'d'}, 0},
        {"an answer above 4 counts as 2", Value(7), {'d', key::Enter}, 2},
        {"a negative answer counts as 2", Value(-1), {'d', key::Enter}, 2},
    };
    for (const auto& c : cases) {
        rec().answer = [&](const Call& k) -> Value {
            if (k.lastkey == 'd') return c.answer_to_d;
            return menu_like(k);
        };
        EXPECT_EQ(choose(texts(kFive), Value(), "TESTKEYS", 2, 1, c.keys), c.result) << c.name;
    }
}

// The handler changes both arrays in place; answer 4 makes the chooser read them again and redraw.
TEST_F(Achoice, AnswerFourShowsTheChangedListAgain) {
    Value items = texts(kFive);
    Value sel = logicals({true, true, true, true, true});
    rec().answer = [&](const Call& k) -> Value {
        if (k.lastkey == 'r') {
            (*items.arr())[0] = Value("Changed");
            (*sel.arr())[1] = Value(false);
            return 4;
        }
        return menu_like(k);
    };
    // From item 1, after the redraw Down skips item 2, which cannot be chosen any more.
    EXPECT_EQ(choose(items, sel, "TESTKEYS", 1, 0, {'r', key::Down, key::Enter}), 3);
    EXPECT_EQ(rt::rtrim(con::row_text(5).substr(10, 20)), "Changed");
    // Row 6 is item 2, now shown in the unavailable colour.
    EXPECT_EQ(con::cell(6, 10).attr, con::color_attr(4));
}

// "testKeys" finds TESTKEYS: one call for Down (mode 0) and one for Enter (mode 3).
TEST_F(Achoice, TheHandlerNameIsLookedUpWithoutRegardToCase) {
    rec().answer = menu_like;
    EXPECT_EQ(choose(texts(kFive), Value(), "testKeys", 1, 0, {key::Down, key::Enter}), 2);
    EXPECT_EQ(rec().calls.size(), 2u);
    // An unknown name leaves the chooser without a handler: Left ends it.
    rec().calls.clear();
    EXPECT_EQ(choose(texts(kFive), Value(), "NOSUCHHANDLER", 2, 0, {key::Down, key::Left}), 0);
    EXPECT_TRUE(rec().calls.empty());
}

// ---- expressions in the selectable list ----------------------------------------

TEST_F(Achoice, ATextInTheSelectableListIsAnExpression) {
    // Public variables the selectable texts below refer to.
    rt::public_declare("LOCKED", Value(false));
    rt::public_declare("OPEN", Value(true));
    int raised = 0;
    // Counts every error that reaches the error block; the cases with faulty texts must raise
    // none.
    rt::errorblock(Value(rt::make_block("TEST", [&](rt::Args&) {
        ++raised;
        return Value(false);
    })));
    struct Case {
        const char* text;
        bool choosable;
    } cases[] = {
        {".F.", false},
        {"1 > 2", false},
        {" .f. ", false},
        {"LOCKED", false},
        {"!OPEN .OR. 1 = 2", false},
        {".T.", true},
        {"1 < 2", true},
        {"OPEN", true},
        {"'text'", true},              // a value that is no logical
        {"", true},                    // no expression at all
        {"1 >", true},                 // not a valid expression
        {"1 + 'a' > 0", true},         // an error while evaluating
        {"NO_SUCH_NAME", true},        // an unknown name
        {"NO_SUCH_FUNCTION()", true},  // an unknown function
    };
    for (const auto& c : cases) {
        // From item 1, Down lands on item 2 unless its text makes it unavailable.
        Value sel = Value::array({Value(true), Value(c.text), Value(".T."), Value(true), Value(true)});
        EXPECT_EQ(choose(texts(kFive), sel, nullptr, 1, 0, {key::Down, key::Enter}), c.choosable ? 2 : 3) << c.text;
        EXPECT_EQ(con::cell(6, 10).attr, con::color_attr(c.choosable ? 1 : 4)) << c.text;  // highlighted or unavailable
    }
    EXPECT_EQ(raised, 0) << "an expression that fails is no error for the user";

    // Answer 4 evaluates the texts again.
    rec().answer = [](const Call& k) -> Value {
        if (k.lastkey != 'r') return menu_like(k);
        rt::var_set("OPEN", Value(false));
        return 4;
    };
    Value sel = Value::array({Value(true), Value("OPEN"), Value(true), Value(true), Value(true)});
    EXPECT_EQ(choose(texts(kFive), sel, "TESTKEYS", 1, 0, {'r', key::Down, key::Enter}), 3);
}

// ---- nothing to choose -----------------------------------------------------------

TEST_F(Achoice, ReturnsZeroAtOnceWhenNothingCanBeChosen) {
    // When nothing can be chosen, the handler is called once in mode 4 with row 0 and no key, item
    // 1, or item 0 for an empty or missing list, and 0 comes back.
    struct Case {
        const char* name;
        Value items, sel;
        const char* handler;
        std::vector<Call> want;
    } cases[] = {
        {"every flag false", texts(kFive), logicals({false, false, false, false, false}), "TESTKEYS", {{4, 1, 0, 0}}},
        {"one false logical for all", texts(kFive), Value(false), "TESTKEYS", {{4, 1, 0, 0}}},
        {"without a handler", texts(kFive), Value(false), nullptr, {}},
        {"an empty list", Value::array(), Value(), "TESTKEYS", {{4, 0, 0, 0}}},
        {"no list at all", Value(), Value(), "TESTKEYS", {{4, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        rec().calls.clear();
        rec().answer = [](const Call&) -> Value { return 2; };  // "go on" must not make it wait
        // The script is empty: a wait for a key would throw.
        EXPECT_EQ(choose(c.items, c.sel, c.handler, 1, 0, {}), 0) << c.name;
        EXPECT_EQ(rec().calls, c.want) << c.name;
    }
    // The items are shown, all as unavailable.
    choose(texts(kFive), Value(false), nullptr, 1, 0, {});
    EXPECT_EQ(rt::rtrim(con::row_text(5).substr(10, 20)), "Alpha");
    EXPECT_EQ(con::cell(5, 10).attr, con::color_attr(4));
    // A window without rows: nothing to show, nothing to wait for.
    EXPECT_EQ(choose(texts(kFive), Value(), "TESTKEYS", 1, 0, {}, Window{9, 10, 8, 29}), 0);
}

// A single text instead of an array is shown as one item; Enter chooses it as item 1.
TEST_F(Achoice, TakesOneTextAsAListOfOne) {
    EXPECT_EQ(choose(Value("Only"), Value(true), nullptr, 1, 0, {key::Enter}), 1);
    EXPECT_EQ(rt::rtrim(con::row_text(5).substr(10, 20)), "Only");
}

// ---- the mouse ------------------------------------------------------------------

TEST_F(Achoice, MousePressesAndDoubleClicks) {
    // A wider event mask makes the queued mouse events reach the chooser as keys.
    rt::set(rt::set_no::EventMask, Value(255));
    auto& h = *con::headless();
    struct Case {
        const char* name;
        int code, row, col;
        std::vector<bool> sel;
        std::vector<Call> want;  // after the event, Esc while the chooser still runs
        int result;
    } cases[] = {
        {"a press on an item moves the highlight (mode 0)",
         key::LDown,
         8,
         15,
         {},
         {{0, 4, 3, key::LDown}, {3, 4, 3, key::Esc}},
         0},
        {"a press on an item that cannot be chosen is passed on",
         key::LDown,
         6,
         15,
         {true, false, true, true, true},
         {{3, 1, 0, key::LDown}, {3, 1, 0, key::Esc}},
         0},
        {"a press beside the window is passed on",
         key::LDown,
         8,
         30,
         {},
         {{3, 1, 0, key::LDown}, {3, 1, 0, key::Esc}},
         0},
        {"a press below the list is passed on",
         key::LDown,
         10,
         15,
         {},
         {{3, 1, 0, key::LDown}, {3, 1, 0, key::Esc}},
         0},
        {"a double click on an item chooses it through the handler as Enter",
         key::LDblClk,
         7,
         29,
         {},
         {{3, 3, 2, key::Enter}},
         3},
        {"a double click elsewhere reaches the handler as itself",
         key::LDblClk,
         3,
         15,
         {},
         {{3, 1, 0, key::LDblClk}, {3, 1, 0, key::Esc}},
         0},
        {"a double click on an item that cannot be chosen too",
         key::LDblClk,
         6,
         12,
         {true, false, true, true, true},
         {{3, 1, 0, key::LDblClk}, {3, 1, 0, key::Esc}},
         0},
        {"mouse moves are passed on", key::MouseMove, 7, 12, {}, {{3, 1, 0, key::MouseMove}, {3, 1, 0, key::Esc}}, 0},
    };
    for (const auto& c : cases) {
        rec().calls.clear();
        // The mouse event is queued before choose adds its keys, so it is read first.
        h.mouse(c.code, c.row, c.col);
        rt::Array flags;
        for (bool f : c.sel) flags.emplace_back(f);
        Value sel = c.sel.empty() ? Value() : Value::array(std::move(flags));
        // When the event itself ends the chooser (the double click on an item), no Esc is queued,
        // since a key left over would fail the pending check.
        bool ends = c.want.back().lastkey != key::Esc;
        // Trace of the first case: a press at row 8 is window row 3, item 4; the handler hears
        // mode 0, then Esc ends with 0.
        EXPECT_EQ(choose(texts(kFive), sel, "TESTKEYS", 1, 0, ends ? std::vector<int>{} : std::vector<int>{key::Esc}),
                  c.result)
            << c.name;
        EXPECT_EQ(rec().calls, c.want) << c.name;
        EXPECT_EQ(h.pending(), 0u) << c.name;
    }
}

TEST_F(Achoice, ADoubleClickChoosesWithoutAHandler) {
    rt::set(rt::set_no::EventMask, Value(255));
    auto& h = *con::headless();
    // A press on row 9 moves to item 5; the double click on row 7 then chooses item 3 at once,
    // with no key needed.
    h.mouse(key::LDown, 9, 12);
    h.mouse(key::LDblClk, 7, 12);
    EXPECT_EQ(choose(texts(kFive), Value(), nullptr, 1, 0, {}), 3);
    h.mouse(key::LDown, 9, 12);
    EXPECT_EQ(choose(texts(kFive), Value(), nullptr, 1, 0, {key::Enter}), 5);
}

// ---- key bindings ----------------------------------------------------------------

TEST_F(Achoice, RunsKeyBindingsInsteadOfPassingTheKeyOn) {
    static std::vector<Value> seen;
    seen.clear();
    // The binding records the arguments it gets and types a Down, as bindings that move the
    // highlight do.
    rt::setkey(key::AltK, rt::make_block("TEST", [](rt::Args& a) {
                   seen = a.values();
                   rt::keyput(key::Down);  // as the wheel bindings of the menu box do
                   return Value();
               }));
    rec().answer = menu_like;
    int result;
    {
        // A frame named MENUCALLER makes the binding's first argument name the chooser's caller.
        rt::ProcFrame caller("MENUCALLER");
        result = choose(texts(kFive), Value(), "TESTKEYS", 1, 0, {key::AltK, key::Enter});
    }
    EXPECT_EQ(result, 2);
    // The handler never hears of Alt+K; the Down the binding typed moved the highlight.
    EXPECT_EQ(rec().calls, (std::vector<Call>{{0, 2, 1, key::Down}, {3, 2, 1, key::Enter}}));
    // The binding gets three values: the caller's name, a number and an empty text.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].text(), "MENUCALLER");  // the routine that called the chooser
    EXPECT_TRUE(seen[1].is_number());
    EXPECT_EQ(seen[2].text(), "");
}

TEST_F(Achoice, ABindingTakesPrecedenceOverTheChoosersOwnKeys) {
    static int runs;
    runs = 0;
    // Binding Down itself: the binding runs twice and the highlight never moves, so Enter returns
    // item 1.
    rt::setkey(key::Down, rt::make_block("TEST", [](rt::Args&) {
                   ++runs;
                   return Value();
               }));
    int result = choose(texts(kFive), Value(), nullptr, 1, 0, {key::Down, key::Down, key::Enter});
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(result, 1);
}

// ---- the typed entry --------------------------------------------------------------

TEST_F(Achoice, TheTypedEntryTakesACppHandler) {
    // The typed entry takes its window, items, flags and a C++ handler directly.
    std::vector<int> modes;
    rt::screens::AchoiceSpec s;
    s.top = 2;
    s.left = 2;
    s.bottom = 4;
    s.right = 20;
    s.items = kFive;
    // Item 3 is false, so the second Down skips from item 2 to item 4.
    s.selectable = {true, true, false};  // the rest can be chosen
    s.handler = [&](int mode, int item, int) {
        modes.push_back(mode);
        // Outside mode 3 it answers 1 on item 4, ending there: the first Down (item 2) gets 2, the
        // second lands on 4 and ends with 4, giving modes {0, 0}.
        return mode == 3 ? (rt::lastkey() == key::Enter ? 1 : 0) : item == 4 ? 1 : 2;
    };
    con::headless()->key(key::Down);
    con::headless()->key(key::Down);
    EXPECT_EQ(rt::screens::achoice(s), 4);
    EXPECT_EQ(modes, (std::vector<int>{0, 0}));
}

}  // namespace
