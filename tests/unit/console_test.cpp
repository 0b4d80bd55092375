/*
 * Exercises the console runtime through its screen buffer and a headless back end: colour strings
 * to attribute bytes and back, the colour positions, clipped drawing, saving and restoring
 * regions, scrolling and mode changes. Per row, the damage record keeps the first and last changed
 * cell until a present clears it. damage_text() renders that record for comparison. The last test
 * counts headless presents around key waits, display batches and idle time.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "rt/console.h"

namespace con = rt::con;

// The background takes the high nibble and the foreground the low one; '+' adds 0x08 and '*' adds
// 0x80, so N/W is 0x70 and N/W* 0xF0. Lower case reads the same, only a list's first pair counts,
// and text that does not parse gives the default.
TEST(Colours, PairsBecomeAttributeBytes) {
    struct Case {
        const char* pair;
        int attr;
    } cases[] = {
        {"W+/B", 0x1F},   {"N/W*", 0xF0},   {"W+/R", 0x4F}, {"BG+/B", 0x1B}, {"n/w", 0x70},
        {"GR+/RB", 0x5E}, {"RB/GR*", 0xE5}, {"B/BG", 0x31}, {"GB/N", 0x03},  {"W/N,N/W", 0x07},
    };
    for (const auto& c : cases) EXPECT_EQ(con::color_to_attr(c.pair, 0x07), c.attr) << c.pair;
    EXPECT_EQ(con::color_to_attr("Q/Z", 0x42), 0x42);
    EXPECT_EQ(con::color_to_attr("", 0x42), 0x42);
    EXPECT_EQ(con::color_to_attr("/B", 0x4E), 0x1E);  // an empty foreground keeps it
    EXPECT_EQ(con::attr_to_color(0xF0), "N/W*");
    EXPECT_EQ(con::attr_to_color(0x1B), "BG+/B");
}

// Positions count from 1; an empty slot, a position past the end and position 0 all give an empty
// string.
TEST(Colours, PairNumberOfAColourText) {
    struct Case {
        const char* colours;
        int n;
        const char* pair;
    } cases[] = {
        {"W+/B,N/W,,R/G,GR+/RB", 1, "W+/B"},
        {"W+/B,N/W,,R/G,GR+/RB", 2, "N/W"},
        {"W+/B,N/W,,R/G,GR+/RB", 3, ""},
        {"W+/B,N/W,,R/G,GR+/RB", 5, "GR+/RB"},
        {"W+/B,N/W,,R/G,GR+/RB", 6, ""},
        {"W+/B", 1, "W+/B"},
        {"W+/B", 0, ""},
        {"", 1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(con::color_pair(c.colours, c.n), c.pair) << c.colours << " " << c.n;
}

TEST(Colours, SettingPositionsAndEmptyPositions) {
    EXPECT_EQ(con::setcolor("W+/B,N/BG"), "W/N,N/W,N/N,N/N,N/W");
    EXPECT_EQ(con::color_attr(0), 0x1F);
    EXPECT_EQ(con::color_attr(1), 0x30);
    EXPECT_EQ(con::color_attr(4), 0x30);  // the enhanced colour sets the unselected one
    con::setcolor(",,,,BG/W");
    EXPECT_EQ(con::color_attr(0), 0x1F);  // empty positions keep their colour
    EXPECT_EQ(con::color_attr(4), 0x73);
    con::setcolor("N/W,GR+/RB,,,W/R");
    EXPECT_EQ(con::color_attr(1), 0x5E);
    EXPECT_EQ(con::color_attr(4), 0x47);  // a later position wins
    // An empty text restores the default set, unlike an empty position, which keeps its colour.
    con::setcolor("");
    EXPECT_EQ(con::setcolor(), "W/N,N/W,N/N,N/N,N/W");
}

// Text is cut cell by cell: from column -2, 'abcd' shows 'cd' at columns 0-1; from column 78 only
// 'xy' fits; rows -1 and 30 take nothing.
TEST(Drawing, OutputIsClippedToTheScreen) {
    con::devpos(3, -2);
    con::devout("abcd", 0x1F);
    EXPECT_EQ(con::cell(3, 0).ch, 'c');
    EXPECT_EQ(con::cell(3, 1).ch, 'd');
    con::devpos(4, 78);
    con::devout("xyz", 0x1F);
    EXPECT_EQ(con::row_text(4).substr(78), "xy");
    EXPECT_EQ(con::cell(5, 0).ch, ' ');  // nothing wraps to the next row
    con::devpos(-1, 0);
    con::devout("hidden");
    con::devpos(30, 0);
    con::devout("hidden");
    con::dispbox(-3, -3, 30, 90, "123456789", 0x20);  // a box larger than the screen
    // The box's corners and edges fall off screen, so both visible screen corners show its ninth
    // character, the fill.
    EXPECT_EQ(con::cell(0, 0).ch, '9');
    EXPECT_EQ(con::cell(24, 79).ch, '9');
}

TEST(Drawing, SaveAndRestoreRoundTripWithClipping) {
    con::dispbox(0, 0, 24, 79, "+-+|+-+|.", 0x17);
    std::string cells = con::savescreen(23, 77, 26, 82);  // clipped to rows 23-24, cols 77-79
    ASSERT_EQ(cells.size(), 2u * 3u * 2u);
    // Each cell is its character then its attribute, row by row; (23,77) is inside the box, so it
    // holds the fill '.' with 0x17.
    EXPECT_EQ(cells[0], '.');
    EXPECT_EQ(cells[1], '\x17');
    con::scroll(0, 0, 24, 79);
    con::restscreen(23, 77, 26, 82, cells);
    EXPECT_EQ(con::cell(24, 79).ch, '+');
    EXPECT_EQ(con::cell(23, 77).attr, 0x17);
    EXPECT_EQ(con::savescreen(5, 5, 4, 5), "");  // an inverted region is empty
    con::restscreen(0, 0, 0, 3, "ab");           // a short text restores what it holds
    EXPECT_EQ(con::cell(0, 0).ch, 'a');
    EXPECT_EQ(con::cell(0, 1).ch, ' ');
}

TEST(Drawing, ScrollMovesAndClears) {
    con::setcolor("W/B");
    for (int r = 0; r < 3; ++r) con::put_text(r, 0, std::string(1, static_cast<char>('a' + r)), 0x07);
    // Rows 0-2 move up one: 'b' and 'c' rise, and row 2 is blanked in the current colour W/B,
    // 0x17, not the 0x07 the letters used.
    con::scroll(0, 0, 2, 0, 1, 0);
    EXPECT_EQ(con::cell(0, 0).ch, 'b');
    EXPECT_EQ(con::cell(1, 0).ch, 'c');
    EXPECT_EQ(con::cell(2, 0).ch, ' ');
    EXPECT_EQ(con::cell(2, 0).attr, 0x17);
}

TEST(Drawing, SetModeKeepsWhatFits) {
    test::fresh_runtime(50, 100);
    EXPECT_EQ(con::maxrow(), 49);
    con::put_text(0, 0, "keep", 0x07);
    // Shrinking from 50x100 to 25x80 keeps the cells both sizes share, so the top-left text
    // survives.
    EXPECT_TRUE(con::setmode(25, 80));
    EXPECT_EQ(con::maxrow(), 24);
    EXPECT_EQ(con::maxcol(), 79);
    EXPECT_EQ(con::row_text(0).substr(0, 4), "keep");
    EXPECT_FALSE(con::setmode(0, 80));
}

// The damage record: what every back end presents from.
namespace {
// "first-last" of each damaged row, "row:first-last ...", or "all".
std::string damage_text() {
    // all_damaged() is checked first, so a resize reads "all" rather than a list of every row;
    // rows with no changed cell are skipped.
    const con::Screen& s = con::screen();
    if (s.all_damaged()) return "all";
    std::string out;
    for (int r = 0; r < s.rows; ++r) {
        con::RowDamage d = s.damage(r);
        if (!d.any()) continue;
        if (!out.empty()) out += ' ';
        out += std::to_string(r) + ':' + std::to_string(d.first) + '-' + std::to_string(d.last);
    }
    return out;
}
}  // namespace

// Each case starts with 'hello' on row 2, already presented. Only cells whose character or
// attribute differ count: 'help!' records columns 3-4. Scrolling rows 1-3 moves 'hello' to row 1
// and blanks row 2, so both record 0-4, and the blank row 3 stays clean. Two writes on one row
// merge into one span.
TEST(DamageRecord, DrawingRecordsTheFirstAndLastChangedCellOfEachRow) {
    const struct {
        const char* what;
        void (*draw)();
        const char* damage;
    } cases[] = {
        {"text", [] { con::put_text(3, 10, "abc", 0x1F); }, "3:10-12"},
        {"the same text again", [] { con::put_text(2, 0, "hello", 0x07); }, ""},
        {"a change inside the same text", [] { con::put_text(2, 0, "help!", 0x07); }, "2:3-4"},
        {"only the colour", [] { con::put_text(2, 1, "el", 0x70); }, "2:1-2"},
        {"two places on one row",
         [] {
             con::put_text(5, 2, "a", 7);
             con::put_text(5, 40, "b", 7);
         },
         "5:2-40"},
        {"a box", [] { con::dispbox(6, 4, 8, 7, "12345678", 0x1E); }, "6:4-7 7:4-7 8:4-7"},
        {"a shadow", [] { con::shadow(2, 3, 3, 4, 0x08); }, "2:3-4 3:3-4"},
        {"a scroll", [] { con::scroll(1, 0, 3, 79, 1, 0); }, "1:0-4 2:0-4"},
        {"clipped text", [] { con::put_text(24, 78, "xyz", 0x07); }, "24:78-79"},
        {"a new size", [] { con::setmode(30, 80); }, "all"},
        {"the blink setting", [] { con::setblink(false); }, "all"},
    };
    for (const auto& c : cases) {
        test::fresh_runtime();
        con::put_text(2, 0, "hello", 0x07);
        con::force_flush();
        EXPECT_EQ(damage_text(), "") << c.what;
        c.draw();
        EXPECT_EQ(damage_text(), c.damage) << c.what;
        con::force_flush();
        EXPECT_EQ(damage_text(), "") << c.what << ": a present clears it";
    }
}

TEST(DamageRecord, AKeyWaitPresentsEverythingTheKeyDrewAtOnce) {
    auto& h = *rt::con::headless();
    con::put_text(0, 0, "desktop", 0x17);
    con::flush_pending();
    // flush_pending stands for a key wait; counting from here lets each step be checked as a
    // difference in presents.
    const int before = h.presents();
    // Two batches and a plain write between key waits: one present, at the wait.
    for (int batch = 0; batch < 2; ++batch) {
        con::dispbegin();
        con::put_text(5 + batch, 0, "item", 0x70);
        con::dispend();
    }
    con::put_text(9, 0, "thumb", 0x07);
    EXPECT_EQ(h.presents(), before);
    con::flush_pending();
    EXPECT_EQ(h.presents(), before + 1);
    EXPECT_EQ(h.shown().at(6, 0).ch, 'i');
    EXPECT_EQ(h.shown().at(9, 0).ch, 't');
    // Drawing after 30 ms without a present shows at once (a message before
    // long work); a batch ending then waits for the key wait still.
    h.sleep_ms(50);
    con::put_text(12, 0, "wait", 0x07);
    EXPECT_EQ(h.presents(), before + 2);
    h.sleep_ms(50);
    con::dispbegin();
    con::put_text(13, 0, "batch", 0x07);
    con::dispend();
    EXPECT_EQ(h.presents(), before + 2);
    // ... unless it has waited 30 ms: then the next change presents.
    h.sleep_ms(50);
    con::put_text(14, 0, "more", 0x07);
    EXPECT_EQ(h.presents(), before + 3);
}
