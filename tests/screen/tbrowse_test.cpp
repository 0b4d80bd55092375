// The browse on the headless screen: over an array (a skip block over an
// index) and over a small table (TBROWSEDB): stabilisation a row at a time,
// moves and scrolling, columns panned, hit tests and the keys it takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "recording.h"
#include "rt/errors.h"
#include "rt/rdd.h"
#include "rt/tbrowse.h"
#include "screen_text.h"

namespace key = rt::key;
using rt::Args;
using rt::Value;
using rt::screens::TBrowse;

namespace {

using test::text_at;

// A browse at rows 2..7, columns 0..29 (heading, separator, four data rows)
// over the numbers 1..n: column "N" the number, column "SQ" its square, each
// ten columns wide (the width of a number's text) with a blank between.
class ArrayBrowse : public ::testing::Test {
protected:
    // The first colour of the pair paints ordinary cells and the second the current cell, which
    // the tests read back as attributes 0x07 and 0x70.
    void SetUp() override {
        h = rt::con::headless();
        rt::con::setcolor("W/N,N/W");
    }

    // Builds a browse over the numbers 1..n with the record pointer on 1. The skip block clamps
    // at+want into 1..max(1, count) and answers the distance actually moved. For example, from 9
    // with count 10 a skip of 3 lands on 10 and answers 1. The browse learns it met an end from
    // that shortfall. Go top and go bottom set the pointer directly.
    Value make(int n, int top = 2, int left = 0, int bottom = 7, int right = 29) {
        count = n;
        at = 1;
        Value b = rt::call("TBROWSENEW", {Value(top), Value(left), Value(bottom), Value(right)});
        tb = rt::screens::as_browse(b);
        tb->set_skip_block(rt::make_block("TEST", [this](Args& a) {
            const int want = a[0].as_int();
            ++skips;
            const int to = std::clamp(at + want, 1, std::max(1, count));
            const int got = to - at;
            at = to;
            return Value(got);
        }));
        tb->set_go_top_block(rt::make_block("TEST", [this](Args&) { return Value(at = 1); }));
        tb->set_go_bottom_block(rt::make_block("TEST", [this](Args&) { return Value(at = std::max(1, count)); }));
        column(b, "N", [this] { return Value(at); });
        column(b, "SQ", [this] { return Value(at * at); });
        // The separator is drawn on the row under the headings, row 3 for the default window.
        tb->set_head_sep("\xCD");
        return b;
    }
    template <class F>
    void column(const Value& b, const char* heading, F f) {
        // The data block only calls f, so each cell reads at wherever the browse has skipped to
        // when that row is drawn.
        Value c = rt::call("TBCOLUMNNEW", {Value(heading), Value(rt::make_block("TEST", [f](Args&) { return f(); }))});
        Args a{c};
        b.obj()->send("ADDCOLUMN", a);
    }
    // The numbers shown in the first column of the four data rows.
    std::vector<int> shown() const {
        std::vector<int> out;
        for (int r = 4; r <= 7; ++r) {
            const std::string t = rt::alltrim(text_at(r, 0, 10));
            // A blank row below the last record reads as 0.
            out.push_back(t.empty() ? 0 : std::stoi(t));
        }
        return out;
    }

    // count is the number of records, at the current one counted from 1, and skips how many times
    // the skip block has run.
    rt::con::Headless* h = nullptr;
    TBrowse* tb = nullptr;
    int count = 0, at = 1, skips = 0;
};

TEST_F(ArrayBrowse, StabilisesARowAtATimeAndEndsOnTheCurrentRow) {
    Value b = make(10);
    // stabilize answers false while work remains, so counting its false answers gives the number
    // of incremental steps.
    int steps = 0;
    while (!tb->stabilize()) ++steps;
    // The frame with the window laid out, then one step per data row.
    EXPECT_EQ(steps, 1 + 4);
    EXPECT_TRUE(tb->stable());
    EXPECT_EQ(tb->row_count(), 4);
    EXPECT_EQ(text_at(2, 0, 3), "N  ");
    EXPECT_EQ(text_at(3, 0, 3), "\xCD\xCD\xCD") << "the heading separator runs under the headings";
    EXPECT_EQ(shown(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(at, 1) << "the data stands on the current row once stable";
    // The current cell is lit in the second colour, the others in the first.
    EXPECT_EQ(rt::con::screenattr(4, 0), 0x70);
    EXPECT_EQ(rt::con::screenattr(4, 11), 0x07);
    EXPECT_EQ(rt::con::screenattr(5, 0), 0x07);
    // A stable browse does nothing more.
    const int before = skips;
    EXPECT_TRUE(tb->stabilize());
    EXPECT_EQ(skips, before);
}

// Each case builds a fresh browse over ten numbers and applies its keys. It then checks the
// numbers shown, the cursor row counted from 1, the record pointer and the end flags. Trace of
// "PgDn keeps the row": Down puts the cursor on row 2 at record 2; PgDn moves four records to 6
// and shows 5..8 with the cursor still on row 2. The flags are set only by a move stopped at an
// end: Up on record 1 sets hit_top, while Ctrl+PgUp ending on record 1 leaves it false.
TEST_F(ArrayBrowse, MovesScrollAndStopAtTheEnds) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        std::vector<int> shown;
        int row_pos;
        int at;
        bool hit_top, hit_bottom;
    } cases[] = {
        {"Down within the window", {key::Down, key::Down}, {1, 2, 3, 4}, 3, 3, false, false},
        {"Down past the last row scrolls one row",
         {key::Down, key::Down, key::Down, key::Down},
         {2, 3, 4, 5},
         4,
         5,
         false,
         false},
        {"Up on the first record", {key::Up}, {1, 2, 3, 4}, 1, 1, true, false},
        {"PgDn keeps the row", {key::Down, key::PgDn}, {5, 6, 7, 8}, 2, 6, false, false},
        {"PgDn near the end fills the last page", {key::PgDn, key::PgDn}, {7, 8, 9, 10}, 3, 9, false, false},
        {"PgDn on the last record", {key::CtrlPgDn, key::PgDn}, {7, 8, 9, 10}, 4, 10, false, true},
        {"Ctrl+PgDn, then Up scrolls back",
         {key::CtrlPgDn, key::Up, key::Up, key::Up, key::Up},
         {6, 7, 8, 9},
         1,
         6,
         false,
         false},
        {"PgUp from the bottom", {key::CtrlPgDn, key::PgUp}, {3, 4, 5, 6}, 4, 6, false, false},
        {"Ctrl+PgUp back to the top", {key::PgDn, key::Down, key::CtrlPgUp}, {1, 2, 3, 4}, 1, 1, false, false},
    };
    for (const auto& c : cases) {
        Value b = make(10);
        // force_stable finishes stabilising at once, so each key's effect is on screen before the
        // next key is applied.
        tb->force_stable();
        for (int k : c.keys) {
            EXPECT_EQ(tb->apply_key(k), rt::screens::tb_key::Handled) << c.name;
            tb->force_stable();
        }
        EXPECT_EQ(shown(), c.shown) << c.name;
        EXPECT_EQ(tb->row_pos(), c.row_pos) << c.name;
        EXPECT_EQ(at, c.at) << c.name;
        EXPECT_EQ(tb->hit_top(), c.hit_top) << c.name;
        EXPECT_EQ(tb->hit_bottom(), c.hit_bottom) << c.name;
        // Only the current cell is lit.
        for (int r = 4; r <= 7; ++r)
            EXPECT_EQ(rt::con::screenattr(r, 0), r - 3 == c.row_pos ? 0x70 : 0x07) << c.name << " row " << r;
    }
}

// Two records in four rows leave rows 3 and 4 blank. The second Down starts from record 2 and
// cannot move, so it sets hit_bottom without changing the row or the record.
TEST_F(ArrayBrowse, FewerRecordsThanRowsLeaveTheRestBlank) {
    Value b = make(2);
    tb->force_stable();
    EXPECT_EQ(shown(), (std::vector<int>{1, 2, 0, 0}));
    tb->down();
    tb->force_stable();
    tb->down();
    tb->force_stable();
    EXPECT_TRUE(tb->hit_bottom());
    EXPECT_EQ(tb->row_pos(), 2);
    EXPECT_EQ(at, 2);
}

// Row 2 holds the headings, row 3 the separator and rows 4..7 the data. Column 1 spans screen
// columns 0..9, a separator sits at 10 and column 2 runs from 11 through 20. Points past the
// columns, such as 25, or outside the window answer None. After a left press is read, MROWPOS and
// MCOLPOS give the data row and column under it, counted from 1, or 0 where there is no cell.
TEST_F(ArrayBrowse, HitTestsAndTheCellUnderTheMouse) {
    Value b = make(10);
    tb->force_stable();
    struct Case {
        int row, col, hit, data_row, column;
    } cases[] = {
        {2, 0, rt::screens::tb_hit::Heading, 0, 0}, {3, 1, rt::screens::tb_hit::HeadSep, 0, 0},
        {5, 0, rt::screens::tb_hit::Cell, 2, 1},    {7, 14, rt::screens::tb_hit::Cell, 4, 2},
        {5, 10, rt::screens::tb_hit::ColSep, 0, 0}, {7, 25, rt::screens::tb_hit::None, 0, 0},
        {1, 0, rt::screens::tb_hit::None, 0, 0},    {4, 35, rt::screens::tb_hit::None, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tb->hit_test(c.row, c.col), c.hit) << c.row << "," << c.col;
        h->mouse(key::LDown, c.row, c.col);
        // Reading the queued press lets the browse take the mouse position that MROWPOS and
        // MCOLPOS report.
        rt::inkey(0.0, 255);
        Args none;
        EXPECT_EQ(b.obj()->send("MROWPOS", none).as_int(), c.data_row) << c.row << "," << c.col;
        EXPECT_EQ(b.obj()->send("MCOLPOS", none).as_int(), c.column) << c.row << "," << c.col;
    }
}

// apply_key answers -1 for Esc, 0 for the moves it handles and 1 for keys it leaves to the caller,
// a double click and F2 among them. A press on a cell is handled and moves both the cursor and the
// record there. A press outside the window answers 1 and moves nothing.
TEST_F(ArrayBrowse, ApplyKeyAnswersAndAClickMovesToTheCell) {
    rt::set(rt::set_no::EventMask, Value(255));
    Value b = make(10);
    tb->force_stable();
    struct Case {
        int key;
        int answer;
    } cases[] = {
        {key::Esc, -1},      {key::Tab, 1},       {key::ShiftTab, 1}, {key::Enter, 1},
        {key::ctrl('W'), 1}, {key::LDblClk, 1},   {key::F2, 1},       {'a', 1},
        {key::Down, 0},      {key::Up, 0},        {key::Right, 0},    {key::Left, 0},
        {key::Home, 0},      {key::End, 0},       {key::CtrlHome, 0}, {key::CtrlEnd, 0},
        {key::CtrlLeft, 0},  {key::CtrlRight, 0}, {key::PgDn, 0},     {key::PgUp, 0},
        {key::CtrlPgUp, 0},  {key::CtrlPgDn, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(tb->apply_key(c.key), c.answer) << c.key;
    // The move keys above changed the position, so the browse returns to the top before the click.
    tb->go_top();
    tb->force_stable();

    // A press on the third data row's second column.
    h->mouse(key::LDown, 6, 14);
    EXPECT_EQ(rt::inkey(0.0, 255), key::LDown);
    // Row 6 is the third data row and column 14 lies in the second column, so the press moves the
    // cursor to row 3, column 2 and the skip block to record 3.
    EXPECT_EQ(tb->apply_key(key::LDown), 0);
    tb->force_stable();
    EXPECT_EQ(tb->row_pos(), 3);
    EXPECT_EQ(tb->col_pos(), 2);
    EXPECT_EQ(at, 3);
    EXPECT_EQ(rt::con::screenattr(6, 14), 0x70);
    EXPECT_EQ(rt::con::screenattr(4, 0), 0x07);
    // A press outside the cells is not the browse's.
    h->mouse(key::LDown, 20, 14);
    rt::inkey(0.0, 255);
    EXPECT_EQ(tb->apply_key(key::LDown), 1);
    EXPECT_EQ(tb->row_pos(), 3);
}

// Five columns of width 4 in a window 12 wide: three fit; the first is frozen.
TEST_F(ArrayBrowse, ColumnsPanAndTheFrozenColumnStays) {
    count = 3;
    Value b = rt::call("TBROWSENEW", {Value(0), Value(0), Value(3), Value(13)});
    tb = rt::screens::as_browse(b);
    for (int n = 1; n <= 5; ++n) {
        const std::string name = "C" + std::to_string(n);
        column(b, name.c_str(), [n] { return Value(std::string(4, static_cast<char>('a' + n - 1))); });
    }
    Args one{Value(1)};
    // One frozen column keeps C1 drawn at the left however far the other columns pan.
    b.obj()->send("_FREEZE", one);
    tb->force_stable();
    // With width 4 and one blank between, C1 fills 0..3, C2 5..8 and C3 10..13. left_visible and
    // right_visible name the first and last unfrozen columns on screen, 2 and 3.
    EXPECT_EQ(text_at(1, 0, 14), "aaaa bbbb cccc");
    EXPECT_EQ(tb->left_visible(), 2);
    EXPECT_EQ(tb->right_visible(), 3);
    struct Case {
        const char* name;
        std::vector<int> keys;
        const char* row;
        int col_pos;
    } cases[] = {
        {"Right onto a hidden column pans", {key::Right, key::Right, key::Right}, "aaaa cccc dddd", 4},
        {"End of the line", {key::CtrlEnd}, "aaaa dddd eeee", 5},
        {"Home goes to the frozen column", {key::CtrlEnd, key::Home}, "aaaa dddd eeee", 1},
        {"Ctrl+Right pans, the current column kept in view", {key::Right, key::CtrlRight}, "aaaa cccc dddd", 3},
        {"Ctrl+Home back", {key::CtrlEnd, key::CtrlHome}, "aaaa bbbb cccc", 1},
        {"Ctrl+Left at the start does nothing", {key::CtrlLeft}, "aaaa bbbb cccc", 1},
    };
    // Trace of the first case: Right goes from column 1 to 2, then to 3, then to 4, which is off
    // screen, so the unfrozen part shifts one column to show C3 and C4 beside the frozen C1.
    for (const auto& c : cases) {
        tb->pan_home();
        for (int k : c.keys) tb->apply_key(k);
        tb->force_stable();
        EXPECT_EQ(text_at(1, 0, 14), c.row) << c.name;
        EXPECT_EQ(tb->col_pos(), c.col_pos) << c.name;
    }
}

// ADDCOLUMN with a number and GETCOLUMN past the two columns each raise one recorded error, and
// neither changes the column count.
TEST_F(ArrayBrowse, BadColumnsAndBlocksRaiseOrAreIgnored) {
    test::RecordErrors raised;
    Value b = make(3);
    Args not_a_column{Value(5)};
    b.obj()->send("ADDCOLUMN", not_a_column);
    Args beyond{Value(9)};
    b.obj()->send("GETCOLUMN", beyond);
    EXPECT_EQ(raised.errors().size(), 2u);
    EXPECT_EQ(tb->col_count(), 2);
    // A skip block that answers nonsense counts as no move.
    tb->set_skip_block(rt::make_block("TEST", [](Args&) { return Value("x"); }));
    tb->force_stable();
    tb->down();
    EXPECT_TRUE(tb->hit_bottom());
}

// A table of five records, browsed with TBROWSEDB over its work area.
class TableBrowse : public ::testing::Test {
protected:
    // Each test creates a table in work area 1 with a six-character NAME field and a three-digit N
    // field. It appends five records numbered 1..5 and goes to the top. TearDown closes every area
    // so no table stays open into the next test.
    void SetUp() override {
        rt::con::setcolor("W/N,N/W");
        rt::rdd::close_all();
        rt::rdd::select_area(1);
        const std::string path = dir.win("names.dbf");
        auto row = [](const char* n, const char* t, int len) {
            return Value::array({Value(n), Value(t), Value(len), Value(0)});
        };
        rt::call("DBCREATE", {Value(path), Value::array({row("NAME", "C", 6), row("N", "N", 3)})});
        rt::call("DBUSEAREA", {Value(true), Value(), Value(path), Value("NAMES"), Value(false), Value(false)});
        ASSERT_TRUE(rt::rdd::used());
        const char* names[] = {"anna", "boris", "vera", "gleb", "dina"};
        for (int i = 0; i < 5; ++i) {
            rt::rdd::append();
            rt::rdd::fieldput(1, Value(names[i]));
            rt::rdd::fieldput(2, Value(i + 1));
        }
        rt::rdd::go_top();
    }
    void TearDown() override { rt::rdd::close_all(); }

    // TBROWSEDB moves through the work area itself, so only the columns are added: one per field,
    // each reading its field at the record the browse stands on.
    Value browse() {
        Value b = rt::call("TBROWSEDB", {Value(0), Value(0), Value(3), Value(20)});
        for (int pos : {1, 2}) {
            Value c = rt::call("TBCOLUMNNEW",
                               {Value(rt::rdd::fieldname(pos)),
                                Value(rt::make_block("TEST", [pos](Args&) { return rt::rdd::fieldget(pos); }))});
            Args a{c};
            b.obj()->send("ADDCOLUMN", a);
        }
        return b;
    }
    test::ScratchDir dir;
};

// The name and the number shown on a screen row.
std::string record_at(int row) { return rt::alltrim(text_at(row, 0, 6)) + "|" + rt::alltrim(text_at(row, 7, 10)); }

// The window has a heading on row 0 and three data rows over five records. Ctrl+PgDn shows records
// 3..5 with the cursor on the last row. PgUp from record 5 moves three records to 2 and, since the
// window cannot start before record 1, shows 1..3 with the cursor on row 2; two Ups then reach
// record 1 and stop there.
TEST_F(TableBrowse, WalksTheRecordsAndStopsAtBothEnds) {
    Value b = browse();
    TBrowse* tb = rt::screens::as_browse(b);
    tb->force_stable();
    EXPECT_EQ(record_at(0), "NAME|N");
    EXPECT_EQ(record_at(1), "anna|1");
    EXPECT_EQ(record_at(3), "vera|3");
    EXPECT_EQ(rt::rdd::recno(), 1);

    tb->apply_key(key::CtrlPgDn);
    tb->force_stable();
    EXPECT_EQ(record_at(1), "vera|3");
    EXPECT_EQ(record_at(3), "dina|5");
    EXPECT_EQ(rt::rdd::recno(), 5);
    EXPECT_EQ(tb->row_pos(), 3);
    tb->down();
    EXPECT_TRUE(tb->hit_bottom());
    EXPECT_FALSE(rt::rdd::eof()) << "the browse never leaves the table at its end";

    tb->apply_key(key::PgUp);
    tb->force_stable();
    EXPECT_EQ(record_at(1), "anna|1");
    EXPECT_EQ(rt::rdd::recno(), 2);
    tb->up();
    tb->up();
    EXPECT_TRUE(tb->hit_top());
    EXPECT_EQ(rt::rdd::recno(), 1);

    // A record changed under the browse shows once it is refreshed.
    rt::rdd::fieldput(1, Value("ANNA"));
    // Marking the current row for a redraw makes the next stabilisation read the changed field
    // again.
    tb->refresh_current();
    tb->force_stable();
    EXPECT_EQ(record_at(1), "ANNA|1");
}

TEST_F(TableBrowse, AnEmptyTableShowsOneBlankRow) {
    const std::string path = dir.win("empty.dbf");
    rt::call("DBCREATE", {Value(path), Value::array({Value::array({Value("NAME"), Value("C"), Value(6), Value(0)}),
                                                     Value::array({Value("N"), Value("N"), Value(3), Value(0)})})});
    // With its first argument false, DBUSEAREA opens the empty table in the current area in place
    // of NAMES, so the browse below walks it.
    rt::call("DBUSEAREA", {Value(false), Value(), Value(path), Value("EMPTY"), Value(false), Value(false)});
    ASSERT_EQ(rt::rdd::lastrec(), 0);
    Value b = browse();
    TBrowse* tb = rt::screens::as_browse(b);
    tb->force_stable();
    tb->down();
    EXPECT_TRUE(tb->hit_bottom());
    tb->page_down();
    tb->force_stable();
    // On the empty table the first data row shows a blank name and the number 0, and the row under
    // it stays blank.
    EXPECT_EQ(record_at(1), "|0");
    EXPECT_EQ(record_at(2), "|");
}

}  // namespace
