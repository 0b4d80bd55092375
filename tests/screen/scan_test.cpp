// Progress windows: the window SCAN draws at the default and other places,
// with a known and an unknown total, and what SCANIR brings up to date.
#include <gtest/gtest.h>

#include "fileio.h"
#include "fixtures.h"
#include "rt/keyboard.h"
#include "rt/memvar.h"
#include "scan.h"
#include "service.h"

namespace con = rt::con;
using rt::Value;
using namespace rt::literals;

namespace {

class Progress : public testing::Test {
protected:
    void SetUp() override { test::fresh_palette_screen(); }
    static std::string text(int row, int col, int n) {
        return con::row_text(row).substr(static_cast<std::size_t>(col), static_cast<std::size_t>(n));
    }
    static int elem(const Value& st, std::size_t i) { return rt::at1(st, i).as_int(); }
    // Columns of a row in the filled-bar colour.
    static int filled(int row, int from, int to) {
        int n = 0;
        for (int c = from; c <= to; ++c)
            n += con::cell(row, c).attr == merva::colr_attr(1) && con::cell(row, c).ch == ' ';
        return n;
    }
};

TEST_F(Progress, KnownTotalAtTheDefaultPlace) {
    Value st = merva::scan({}, {}, Value(7), Value(" Тест "_866), Value(1));
    // The state: bar row and column, spinner column, done, total, start, cells, seconds.
    EXPECT_EQ(elem(st, 1), 9);
    EXPECT_EQ(elem(st, 2), 26);
    EXPECT_EQ(elem(st, 4), 0);
    EXPECT_EQ(elem(st, 5), 7);
    EXPECT_EQ(elem(st, 7), 0);
    EXPECT_EQ(con::setcursor(), con::CursorNone);
    const int a = merva::colr_attr(2);
    struct Line {
        int row, col;
        std::string text;
    } lines[] = {
        {7, 23, "┌─"_866},
        {7, 55, "─┐"_866},
        {8, 23, "│"_866 + std::string(32, ' ') + "│"_866},
        {9, 25, rt::replicate("░"_866, 30)},
        {11, 25, "Всего"_866},
        {11, 49, "     7"},
        {12, 25, "Обработано"_866},
        {12, 49, "     0"},
        {13, 25, "Время, мин:сек"_866 + std::string(15, ' ') + "0"},
        {14, 25, "Свободная память, mB"_866},
        {15, 23, "└"_866 + rt::replicate("─"_866, 32) + "┘"_866},
    };
    for (const auto& l : lines) {
        EXPECT_EQ(text(l.row, l.col, static_cast<int>(l.text.size())), l.text) << l.row;
        EXPECT_EQ(con::cell(l.row, l.col).attr, a) << l.row;
    }
    EXPECT_EQ(con::row_text(7).substr(40 - 3, 6), " Тест "_866) << "the title centred on the top line";
    // No margin: the cells left of the frame keep the background; the shadow below.
    EXPECT_EQ(con::cell(10, 22).ch, 'x');
    EXPECT_EQ(con::cell(16, 40).attr, 8);

    // The bar gains INT(30 / 7) = 4 cells with the first item and is full with the seventh.
    merva::scanir(st);
    EXPECT_EQ(filled(9, 25, 54), 4);
    EXPECT_EQ(text(12, 49, 6), "     1");
    for (int i = 2; i <= 6; ++i) merva::scanir(st);
    EXPECT_EQ(filled(9, 25, 54), 25);
    merva::scanir(st);
    EXPECT_EQ(filled(9, 25, 54), 30);
    EXPECT_EQ(rt::at1(st, 7).num(), 10000000);
    // More items than the total: the bar stays full and the count goes on.
    merva::scanir(st);
    EXPECT_EQ(filled(9, 25, 54), 30);
    EXPECT_EQ(con::cell(9, 56).ch, 0xB3) << "the frame right of the bar is untouched";
    EXPECT_EQ(text(12, 49, 6), "     8");
}

TEST_F(Progress, UnknownTotalSpinsAndTheMarginIsBlank) {
    Value st = merva::scan(Value(3), Value(10), Value(0), Value(""), {});
    // Blank margin rows 2..12, columns 7..46, the frame inside it.
    EXPECT_EQ(text(2, 7, 40), std::string(40, ' '));
    EXPECT_EQ(text(12, 7, 40), std::string(40, ' '));
    EXPECT_EQ(con::cell(3, 10).ch, 0xDA);
    EXPECT_EQ(con::cell(13, 9).attr, 8) << "the shadow under the margin";
    // No title: the spinner stands in the middle column.
    EXPECT_EQ(elem(st, 3), 40);
    std::string spins = text(5, 40, 1);
    for (int i = 0; i < 5; ++i) {
        merva::scanir(st);
        spins += text(5, 40, 1);
    }
    EXPECT_EQ(spins, "/\\|/-\\");
    EXPECT_EQ(text(7, 12, 5), std::string(5, ' ')) << "no bar, no total";
    EXPECT_EQ(text(8, 36, 6), "     5");
}

TEST_F(Progress, TitlesWithAnUnknownTotal) {
    // A title within the window, the spinner one blank behind it.
    Value st = merva::scan({}, {}, Value(0), Value("Папки"_866), Value(1));
    EXPECT_EQ(text(9, 37, 5), "Папки"_866);
    EXPECT_EQ(elem(st, 3), 43);
    EXPECT_EQ(text(9, 43, 1), "/");
    // Too long to show: "Обработка:" inside the frame and the spinner behind it.
    con::dispbox(0, 0, 24, 79, "xxxxxxxxx", 0x07);
    st = merva::scan({}, {}, Value(0), Value(std::string(36, 'T')), Value(1));
    EXPECT_EQ(con::row_text(9).find('T'), std::string::npos);
    EXPECT_EQ(text(9, 25, 10), "Обработка:"_866);
    EXPECT_EQ(con::cell(9, 23).ch, 0xB3) << "the frame keeps its line";
    EXPECT_EQ(text(9, elem(st, 3), 1), "/");
    // A title of 35 characters is cut to the frame; the spinner stays inside it.
    con::dispbox(0, 0, 24, 79, "xxxxxxxxx", 0x07);
    st = merva::scan({}, {}, Value(0), Value(std::string(35, 'T')), Value(1));
    EXPECT_EQ(con::cell(9, 23).ch, 0xB3);
    EXPECT_EQ(con::cell(9, 56).ch, 0xB3);
    EXPECT_LE(elem(st, 3), 55);
    EXPECT_EQ(text(9, elem(st, 3), 1), "/");
}

TEST_F(Progress, KnownTotalTitlesOnTheFrame) {
    // 35 characters: cut at the frame's right corner, nothing written beyond it.
    merva::scan({}, {}, Value(3), Value(std::string(35, 'T')), Value(1));
    EXPECT_EQ(text(7, 23, 34), std::string(34, 'T'));
    EXPECT_EQ(con::cell(7, 57).ch, 'x');
    // 36 characters: not shown.
    con::dispbox(0, 0, 24, 79, "xxxxxxxxx", 0x07);
    merva::scan({}, {}, Value(3), Value(std::string(36, 'T')), Value(1));
    EXPECT_EQ(con::row_text(7).find('T'), std::string::npos);
    // A missing title is " Обработка ".
    con::dispbox(0, 0, 24, 79, "xxxxxxxxx", 0x07);
    merva::scan({}, {}, Value(3), {}, Value(1));
    EXPECT_NE(con::row_text(7).find(" Обработка "_866), std::string::npos);
}

TEST_F(Progress, ElapsedTimeInSecondsThenMinutes) {
    Value st = merva::scan({}, {}, Value(100), Value("t"), Value(1));
    rt::inkey(5.0);  // no key: the clock moves on by five seconds
    merva::scanir(st);
    EXPECT_EQ(text(13, 53, 2), " 5");
    rt::inkey(60.0);
    merva::scanir(st);
    EXPECT_EQ(text(13, 50, 5), " 1:05");
    EXPECT_EQ(elem(st, 8), 65);
}

TEST_F(Progress, NoTableAndNoTotalGivesTheSpinner) {
    Value st = merva::scan();
    EXPECT_EQ(elem(st, 5), 0);
    EXPECT_EQ(text(9, elem(st, 3), 1), "/");
}

TEST_F(Progress, ByNameAndAWindowPartlyOffTheScreen) {
    Value st = rt::call("SCAN", rt::Args{Value(20), Value(60), Value(2), Value("x"), Value(1)});
    EXPECT_TRUE(rt::call("SCANIR", rt::Args{st}).log());
    EXPECT_TRUE(rt::call("SCANIR", rt::Args{Value(5)}).log()) << "a state that is no array changes nothing";
    EXPECT_EQ(con::cell(20, 60).ch, 0xDA);
    EXPECT_EQ(con::maxrow(), 24);
}

// DIRSIZE's windows: the sub-folder's window over its parent's, whose
// numbers then go on into it.
TEST_F(Progress, FolderSizeOpensAWindowALevel) {
    test::ScratchDir dir;
    dir.write("top/f1", "1");
    dir.write("top/f2", "22");
    dir.write("top/sub/g", "333");
    EXPECT_EQ(merva::dirsize(dir.win("top")), 6);
    const std::size_t outer = rt::fs::directory(dir.win("top") + "\\", true).size();
    const std::size_t inner = rt::fs::directory(dir.win("top\\sub") + "\\", true).size();
    // Top row 13, default column 23.
    EXPECT_EQ(con::cell(13, 23).ch, 0xDA);
    EXPECT_EQ(text(17, 49, 6), rt::str(static_cast<double>(inner), 6, 0)) << "the total the inner window wrote";
    EXPECT_EQ(text(18, 49, 6), rt::str(static_cast<double>(outer), 6, 0)) << "the count the outer window wrote last";
    EXPECT_EQ(filled(15, 25, 54), 30);
}

}  // namespace
