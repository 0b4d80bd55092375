// The scroll-bar class: thumb geometry, what Display and Update write, the
// hit codes, and the messages as a caller by name sends them.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "rt/errors.h"
#include "rt/screens.h"

namespace con = rt::con;
namespace hit = rt::screens::sb_hit;
using rt::Value;
using rt::screens::ScrollBar;

namespace {

const std::string kVStyle = "\x1E\xB0\xB2\x1F";  // the menu's vertical look: code 30, "░", "▓", code 31

// A bar made as the menu's wrapper makes it: New, ColorSpec, Current, Total, Style.
std::shared_ptr<ScrollBar> bar(int start, int end, int offset, Value current, Value total,
                               int orient = rt::screens::sb_orient::Vertical) {
    // The colour is left empty and the bar is then set up by messages in the wrapper's order; the
    // order matters, because _CURRENT is checked against the total in force, still 100 at this
    // point, before _TOTAL is sent.
    auto sb = rt::screens::make_scrollbar(start, end, offset, Value(), orient);
    // Two colours: the first paints the trough cells, the second the ends and the thumb, as the
    // Display test checks cell by cell.
    rt::Args a{Value("W/B,GR+/R")};
    sb->send("_COLORSPEC", a);
    rt::Args c{current};
    sb->send("_CURRENT", c);
    rt::Args t{total};
    sb->send("_TOTAL", t);
    // Orient 1 is vertical; a horizontal bar gets "<" and ">" as its ends around the same two
    // middle characters.
    rt::Args s{Value(orient == 1 ? kVStyle : std::string("<\xB0\xB2>"))};
    sb->send("_STYLE", s);
    return sb;
}

TEST(ScrollBarClass, ThumbCellFromCurrentAndTotal) {
    struct Case {
        const char* name;
        Value current, total;
        int thumb;
    } cases[] = {
        {"the last item puts it above the end arrow", Value(50), Value(50), 10},
        {"ROUND(0.4) is 0, raised to 1", Value(2), Value(50), 1},
        {"half way", Value(25), Value(50), 5},
        {"ROUND(5.5) is 6", Value(11), Value(20), 6},
        {"current 1 is the first cell", Value(1), Value(50), 1},
        {"current 0 is the first cell", Value(0), Value(50), 1},
        {"a negative current is the first cell", Value(-4), Value(50), 1},
        {"a total below 2 keeps 100", Value(1), Value(1), 1},
        {"a total below 2 keeps 100 (current 50 of 100)", Value(50), Value(1), 5},
        {"a current above the initial 100 is not taken at creation", Value(150), Value(200), 1},
        {"a missing total keeps 100", Value(100), Value(), 10},
    };
    for (const auto& c : cases) {
        // Rows 2 to 13 are 12 cells, 10 of them trough. The expected thumbs all fit ROUND(current
        // * 10 / total), raised to at least 1: 11 of 20 gives 5.5, rounded to 6; 2 of 50 gives
        // 0.4, rounded to 0 and raised to 1.
        auto sb = bar(2, 13, 40, c.current, c.total);  // bar length 10
        EXPECT_EQ(sb->bar_length(), 10) << c.name;
        EXPECT_EQ(sb->thumb_pos(), c.thumb) << c.name;
    }
}

TEST(ScrollBarClass, CurrentAndTotalRefuseValuesOutOfRange) {
    // Current 3 of 50; each send below returns the value in force after it, so a refused value
    // shows as the old one.
    auto sb = bar(2, 13, 40, Value(3), Value(50));
    auto send = [&](const char* msg, Value v) {
        rt::Args a{v};
        return sb->send(msg, a);
    };
    EXPECT_EQ(send("_CURRENT", Value(51)).num(), 3);  // above the total: kept
    EXPECT_EQ(send("_CURRENT", Value(50)).num(), 50);
    EXPECT_EQ(send("_TOTAL", Value(1)).num(), 50);      // below 2: kept
    // Taken even though the current, 50, is now above it: setting the total does not clip the
    // current.
    EXPECT_EQ(send("_TOTAL", Value(2)).num(), 2);       // taken although current is above it
    EXPECT_EQ(send("_CURRENT", Value("x")).num(), 50);  // not a number: kept
    rt::Args none;
    EXPECT_EQ(sb->send("TOTAL", none).num(), 2);
    // The bar length depends only on start and end, so the new total leaves it at 10.
    EXPECT_EQ(sb->send("BARLENGTH", none).num(), 10);
}

// The characters and attributes of column `col` from row `from` to `to`.
std::string column(int col, int from, int to) {
    std::string s;
    // One character per row from `from` to `to`; only characters are collected, and the attributes
    // are checked separately.
    for (int r = from; r <= to; ++r) s += static_cast<char>(con::cell(r, col).ch);
    return s;
}

TEST(ScrollBarClass, DisplayDrawsArrowsTroughAndThumb) {
    con::setcolor("BG/N");
    std::string colour = con::setcolor();
    // Colour and cursor are set beforehand so the test can check that DISPLAY puts both back
    // afterwards.
    con::setpos(20, 5);
    auto sb = bar(8, 14, 53, Value(3), Value(5));  // bar length 5, thumb ROUND(3) = 3
    rt::Args none;
    // DISPLAY answers the bar itself, checked below by comparing the pointers.
    Value self = sb->send("DISPLAY", none);
    EXPECT_EQ(rt::screens::as_scrollbar(self), sb.get());
    EXPECT_EQ(column(53, 8, 14), std::string("\x1E\xB0\xB0\xB2\xB0\xB0\x1F"));
    // Attributes of the spec's two colours, read the same way the bar is expected to read them.
    int trough = con::color_to_attr("W/B", 0), marks = con::color_to_attr("GR+/R", 0);
    int want[] = {marks, trough, trough, marks, trough, trough, marks};
    for (int r = 8; r <= 14; ++r) EXPECT_EQ(con::cell(r, 53).attr, want[r - 8]) << r;
    // The cells just outside the bar stay blank, so the bar writes only its own cells.
    EXPECT_EQ(con::cell(7, 53).ch, ' ');
    EXPECT_EQ(con::cell(15, 53).ch, ' ');
    EXPECT_EQ(con::cell(10, 54).ch, ' ');
    EXPECT_EQ(con::row(), 20);
    EXPECT_EQ(con::col(), 5);
    EXPECT_EQ(con::setcolor(), colour);

    // A fresh screen for the horizontal bar, so the vertical one drawn above cannot affect it.
    test::fresh_runtime();
    auto h = bar(10, 16, 3, Value(1), Value(5), rt::screens::sb_orient::Horizontal);
    h->display();
    // Row 3 (the offset), columns 10 to 16; current 1 puts the thumb in the first trough cell.
    EXPECT_EQ(con::row_text(3).substr(10, 7), std::string("<\xB2\xB0\xB0\xB0\xB0>"));
}

TEST(ScrollBarClass, UpdateMovesOnlyTheThumb) {
    auto sb = bar(8, 14, 53, Value(1), Value(5));
    sb->display();
    // A snapshot of the whole screen, so the test can count how many cells the update changes.
    std::string before = con::savescreen(0, 0, 24, 79);
    sb->set_current(5);
    sb->update();
    EXPECT_EQ(column(53, 8, 14), std::string("\x1E\xB0\xB0\xB0\xB0\xB2\x1F"));
    EXPECT_EQ(con::cell(9, 53).attr, con::color_to_attr("W/B", 0));
    EXPECT_EQ(con::cell(13, 53).attr, con::color_to_attr("GR+/R", 0));
    std::string after = con::savescreen(0, 0, 24, 79);
    int changed = 0;
    // The saved screen holds two bytes per cell, so cells are compared in pairs; only the old
    // thumb cell and the new one may differ.
    for (std::size_t i = 0; i < after.size(); i += 2)
        if (after.compare(i, 2, before, i, 2) != 0) ++changed;
    EXPECT_EQ(changed, 2);
    // The same cell again writes nothing, even over a changed screen.
    con::put_text(13, 53, "x", 0x07);
    sb->update();
    EXPECT_EQ(con::cell(13, 53).ch, 'x');
}

TEST(ScrollBarClass, ABarTooShortDrawsNothing) {
    for (int end : {3, 4}) {  // bar lengths 0 and 1
        test::fresh_runtime();
        std::string blank = con::savescreen(0, 0, 24, 79);
        auto sb = bar(2, end, 10, Value(1), Value(5));
        sb->display();
        sb->set_current(5);
        sb->update();
        EXPECT_EQ(con::savescreen(0, 0, 24, 79), blank) << end;
        // A bar too short to draw also answers None at its start position.
        EXPECT_EQ(sb->hit_test(2, 10), hit::None) << end;
    }
}

TEST(ScrollBarClass, HitTestAnswersWhatLiesUnderAPosition) {
    auto v = bar(8, 14, 53, Value(3), Value(5));                                      // thumb on row 11
    auto h = bar(10, 16, 3, Value(3), Value(5), rt::screens::sb_orient::Horizontal);  // thumb at column 13
    struct Case {
        const char* name;
        std::shared_ptr<ScrollBar> sb;
        int row, col, want;
    } cases[] = {
        {"start arrow", v, 8, 53, hit::StartArrow},
        {"end arrow", v, 14, 53, hit::EndArrow},
        {"thumb", v, 11, 53, hit::Thumb},
        {"trough before", v, 9, 53, hit::TroughBefore},
        {"trough before, next to the thumb", v, 10, 53, hit::TroughBefore},
        {"trough after", v, 12, 53, hit::TroughAfter},
        {"the column to the right counts", v, 11, 54, hit::Thumb},
        {"the column to the left does not", v, 11, 52, hit::None},
        {"two columns to the right does not", v, 11, 55, hit::None},
        {"above the bar", v, 7, 53, hit::None},
        {"below the bar", v, 15, 53, hit::None},
        {"horizontal start arrow", h, 3, 10, hit::StartArrow},
        {"horizontal thumb", h, 3, 13, hit::Thumb},
        {"horizontal trough after", h, 3, 15, hit::TroughAfter},
        {"horizontal end arrow", h, 3, 16, hit::EndArrow},
        {"the row below a horizontal bar does not count", h, 4, 13, hit::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.sb->hit_test(c.row, c.col), c.want) << c.name;
        // The HitTest message takes the row and column as arguments and must give the same code as
        // the method.
        rt::Args a{Value(c.row), Value(c.col)};
        EXPECT_EQ(c.sb->send("HitTest", a).integer(), c.want) << c.name;
    }
}

TEST(ScrollBarClass, TheClassFunctionAndItsMessagesByName) {
    // The class function by name: start 2, end 9, offset 70, no colour and orient 1; rows 2 to 9
    // leave a trough of 6.
    Value sb = rt::call("HBSCROLLBAR", rt::Args{Value(2), Value(9), Value(70), Value(), Value(1)});
    ASSERT_TRUE(sb.is_object());
    EXPECT_EQ(sb.obj()->class_name(), "HBSCROLLBAR");
    auto get = [&](const char* msg) {
        rt::Args none;
        return sb.obj()->send(msg, none);
    };
    EXPECT_EQ(get("START").integer(), 2);
    EXPECT_EQ(get("END").integer(), 9);
    EXPECT_EQ(get("OFFSET").integer(), 70);
    EXPECT_EQ(get("ORIENT").integer(), 1);
    EXPECT_EQ(get("TOTAL").integer(), 100);
    EXPECT_EQ(get("CURRENT").integer(), 1);
    EXPECT_EQ(get("BARLENGTH").integer(), 6);
    Value got = get("STYLE");
    EXPECT_EQ(got.text().size(), 4u);
    rt::Args cur{Value(100)};
    sb.obj()->send("_Current", cur);  // messages without regard to case
    // Current 100 of the default total 100 puts the thumb in the last trough cell, 6.
    EXPECT_EQ(get("THUMBPOS").integer(), 6);

    // An unknown message goes to the error block.
    static int gencode;
    // Static so the captureless block can write it; it is reset first so a stale code cannot pass
    // the check.
    gencode = 0;
    // The block keeps the generic code of the error it receives, and its return value becomes the
    // result of the failed send.
    Value old = rt::errorblock(Value(rt::make_block("TEST", [](rt::Args& a) {
        gencode = static_cast<int>(rt::as_error(a[0])->gencode);
        return Value("substitute");
    })));
    rt::Args none;
    Value r = sb.obj()->send("NOSUCHMESSAGE", none);
    // The previous block is put back before the checks run.
    rt::errorblock(old);
    EXPECT_EQ(gencode, static_cast<int>(rt::Gen::NoMethod));
    EXPECT_EQ(r.text(), "substitute");
}

}  // namespace
