// The menu box on the headless screen: its geometry cell by cell, hotkey
// walks, wrap-around, the wheel, clicks and double clicks, the scroll bar,
// the window row kept between calls, and what it puts back.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "menu_body.h"
#include "rt/console.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/sets.h"
#include "rt/text.h"
#include "service.h"

namespace con = rt::con;
namespace key = rt::key;
using rt::Value;
using namespace rt::literals;

namespace {

// A snapshot of the screen while the box waits for a key (taken by a key binding).
struct Shot {
    std::vector<con::Cell> cells;
    int cursor = 0;
    const con::Cell& at(int r, int c) const { return cells[static_cast<std::size_t>(r * 80 + c)]; }
    std::string row(int r, int from, int n) const {
        std::string s;
        for (int c = from; c < from + n; ++c) s += static_cast<char>(at(r, c).ch);
        return s;
    }
    std::string col(int c, int from, int n) const {
        std::string s;
        for (int r = from; r < from + n; ++r) s += static_cast<char>(at(r, c).ch);
        return s;
    }
};
std::vector<Shot> g_shots;
constexpr int kSnap = -4;  // F5

Shot take_shot() {
    Shot s;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) s.cells.push_back(con::cell(r, c));
    s.cursor = con::setcursor();
    return s;
}

using test::logicals;
using test::texts;
std::vector<std::string> numbered(int n, int width = 7) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) out.push_back(rt::padr("item " + std::to_string(i), width));
    return out;
}

// A scripted event: a key, or a mouse event at a place.
struct Ev {
    int code;
    int row = -1, col = -1;
};

class MenuBox : public testing::Test {
protected:
    void SetUp() override {
        g_shots.clear();
        h = &test::fresh_runtime();
        rt::public_declare("CFGFILE", dir.win("plorex.txt"));
        merva::color();
        con::dispbox(0, 0, 24, 79, "xxxxxxxxx", 0x07);
        con::setcolor("W/N");
        rt::setkey(kSnap, Value(rt::make_block("test", [](rt::Args&) {
                       g_shots.push_back(take_shot());
                       return Value();
                   })));
    }

    // FMENU with the menu loop's arguments but for the items, hotkeys, flags and start.
    int menu(const Value& items, const Value& hotkeys, const Value& enabled, int start, std::vector<Ev> script,
             const char* title = "Меню", const char* footer = "C:\\MENU") {
        rt::Args a{
            Value(rt::from_utf8(title)), Value(footer), items, hotkeys, enabled, Value(start), Value(1), Value(1)};
        a.push_missing();
        a.push_missing();
        a.push(Value::array({Value(), Value(20), Value(30)}));
        return run(a, std::move(script));
    }
    int run(const rt::Args& a, std::vector<Ev> script) {
        for (const Ev& e : script) {
            if (e.row >= 0) h->mouse(e.code, e.row, e.col);
            else h->key(e.code);
        }
        int r = merva::menu_box(merva::menu_box_options(a));
        EXPECT_EQ(h->pending(), 0u) << "events left over";
        return r;
    }

    con::Headless* h = nullptr;
    test::ScratchDir dir;
};

// Five items of 20 characters (item indent 1, so 22 columns), hotkeys on some,
// title and footer, on 25 x 80: every cell of the screen.
TEST_F(MenuBox, GeometryOfTheMenuLoopsBox) {
    std::vector<std::string> items;
    for (char c : std::string("ABCDE")) items.push_back(std::string(20, c));
    const Value hot = texts({"a", "", "b", "", "c"});
    const std::string before = con::savescreen(0, 0, 24, 79);
    EXPECT_EQ(menu(texts(items), hot, Value(), 1, {{kSnap}, {key::Esc}}), 0);
    ASSERT_EQ(g_shots.size(), 1u);
    const Shot& s = g_shots[0];

    // The expected screen, built on the background.
    std::vector<con::Cell> want(25 * 80, con::Cell{'x', 0x07});
    auto put = [&](int r, int c, std::string_view text, int attr) {
        for (std::size_t i = 0; i < text.size(); ++i)
            want[static_cast<std::size_t>(r * 80 + c + static_cast<int>(i))] = {static_cast<std::uint8_t>(text[i]),
                                                                                static_cast<std::uint8_t>(attr)};
    };
    const int frame = merva::colr_attr(2);
    put(8, 25, "┌"_866, frame);
    for (int c = 26; c <= 52; ++c) put(8, c, "─"_866, frame);
    put(14, 25, "└"_866, frame);
    for (int c = 26; c <= 52; ++c) put(14, c, "─"_866, frame);
    for (int r = 9; r <= 13; ++r) {
        put(r, 25, "│"_866, frame);
        put(r, 26, std::string(27, ' '), frame);
    }
    const char hotkeys[] = {'a', ' ', 'b', ' ', 'c'};
    for (int i = 0; i < 5; ++i) {
        put(9 + i, 27, std::string(1, hotkeys[i]), merva::colr_attr(37));
        put(9 + i, 30, " " + items[static_cast<std::size_t>(i)] + " ", merva::colr_attr(i == 0 ? 53 : 2));
    }
    put(8, 37, "Меню"_866, merva::colr_attr(20));
    put(14, 36, "C:\\MENU", merva::colr_attr(30));
    // The scroll bar down the frame's right column, thumb on the first cell.
    put(8, 53, "\x1E", frame);
    put(9, 53, "▓"_866, frame);
    for (int r = 10; r <= 13; ++r) put(r, 53, "░"_866, frame);
    put(14, 53, "\x1F", frame);
    // The shadow: row 15 from column 27 to 55, columns 54 and 55 of rows 9 to 14.
    for (int c = 27; c <= 55; ++c) want[static_cast<std::size_t>(15 * 80 + c)].attr = 8;
    for (int r = 9; r <= 14; ++r)
        for (int c = 54; c <= 55; ++c) want[static_cast<std::size_t>(r * 80 + c)].attr = 8;

    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            const con::Cell& got = s.at(r, c);
            const con::Cell& w = want[static_cast<std::size_t>(r * 80 + c)];
            EXPECT_EQ(int(got.ch), int(w.ch)) << "char at " << r << "," << c;
            EXPECT_EQ(int(got.attr), int(w.attr)) << "attr at " << r << "," << c;
        }
    EXPECT_EQ(s.cursor, con::CursorNone);

    // Afterwards the screen, colour and cursor are back.
    EXPECT_EQ(con::savescreen(0, 0, 24, 79), before);
    EXPECT_EQ(con::setcolor().substr(0, 3), "W/N");
}

TEST_F(MenuBox, HotkeyWalks) {
    // Items 2 and 5 bear "a" (lower case in the file), item 4 a Cyrillic letter,
    // item 3 a hotkey but cannot be chosen.
    const Value items = texts(numbered(6));
    const Value hot = texts({"", "a", "q", rt::from_utf8("ж"), "a", ""});
    const Value enabled = logicals({true, true, false, true, true, true});
    const std::string zhe_upper = rt::from_utf8("Ж"), zhe_lower = rt::from_utf8("ж");
    struct Case {
        const char* name;
        int start;
        std::vector<Ev> keys;
        int want;
    } cases[] = {
        {"from 3 up to 2", 3, {{'A'}, {key::Enter}}, 2},
        {"from 2 down to 5", 2, {{'A'}, {key::Enter}}, 5},
        {"from 5 up to 2", 5, {{'a'}, {key::Enter}}, 2},
        {"two letters walk twice", 1, {{'a'}, {'a'}, {key::Enter}}, 5},
        {"a Cyrillic capital", 1, {{static_cast<unsigned char>(zhe_upper[0])}, {key::Enter}}, 4},
        {"its own hotkey, none later", 4, {{static_cast<unsigned char>(zhe_lower[0])}, {key::Enter}}, 4},
        {"the hotkey of an item that cannot be chosen", 1, {{'q'}, {key::Enter}}, 1},
        {"Space", 1, {{' '}, {key::Enter}}, 1},
        {"a letter no item bears", 6, {{'z'}, {key::Enter}}, 6},
    };
    for (const auto& c : cases) {
        SetUp();
        EXPECT_EQ(menu(items, hot, enabled, c.start, c.keys), c.want) << c.name;
    }
}

// A walk goes the short way, item by item: up from item 25 to item 2 the
// window scrolls with it and item 2 ends on the window's first row (a walk
// round the bottom and the top would leave it on the second).
TEST_F(MenuBox, WalksStepTowardsTheTarget) {
    std::vector<std::string> hot(30, "");
    hot[1] = "a";
    hot[27] = "a";
    std::vector<Ev> keys;
    for (int i = 0; i < 24; ++i) keys.push_back({key::Down});
    keys.push_back({'a'});
    keys.push_back({key::Enter});
    EXPECT_EQ(menu(texts(numbered(30)), texts(hot), Value(), 1, keys), 2);
    EXPECT_EQ(merva::menu_winrow(), 0);
    // Down from item 2 to item 28: item 28 on the last window row.
    EXPECT_EQ(menu(texts(numbered(30)), texts(hot), Value(), 2, {{'a'}, {key::Enter}}), 28);
    EXPECT_EQ(merva::menu_winrow(), 19);
}

// A walk is shown once, where it ends: a walk of 25 steps presents the
// screen as often as a walk of one.
TEST_F(MenuBox, AWalkIsShownOnceWhereItEnds) {
    std::vector<std::string> hot(30, "");
    hot[1] = hot[2] = hot[27] = "a";
    auto presents = [&](int start) {
        SetUp();
        const int before = h->presents();
        EXPECT_EQ(menu(texts(numbered(30)), texts(hot), Value(), start, {{'a'}, {key::Enter}}), start == 2 ? 3 : 28);
        EXPECT_EQ(con::dispcount(), 0);
        return h->presents() - before;
    };
    EXPECT_EQ(presents(3), presents(2));
}

TEST_F(MenuBox, KeysTypedDuringAWalkAreDropped) {
    rt::keyput('A');
    rt::keyput(key::Down);
    rt::keyput(key::Down);
    EXPECT_EQ(menu(texts(numbered(6)), texts({"", "a", "", "", "a", ""}), Value(), 3, {{key::Enter}}), 2);
}

// Keys the terminal delivered in the same burst as the hotkey, not read yet
// when the walk empties the type-ahead, are dropped as well.
TEST_F(MenuBox, KeysDeliveredWithTheHotkeyAreDroppedToo) {
    h->delivered('A');
    h->delivered(key::Down);
    h->delivered(key::Down);
    EXPECT_EQ(menu(texts(numbered(6)), texts({"", "a", "", "", "a", ""}), Value(), 3, {{key::Enter}}), 2);
}

TEST_F(MenuBox, WrapAroundAndKeysThatChangeNothing) {
    struct Case {
        const char* name;
        int start;
        std::vector<Ev> keys;
        int want;
    } cases[] = {
        {"Up on the first", 1, {{key::Up}, {key::Enter}}, 4},
        {"Down on the last", 4, {{key::Down}, {key::Enter}}, 1},
        {"PgUp on the first", 1, {{key::PgUp}, {key::Enter}}, 4},
        {"PgDn on the last", 4, {{key::PgDn}, {key::Enter}}, 1},
        {"wheel forward on the first", 1, {{key::WheelFwd, 10, 30}, {key::Enter}}, 4},
        {"wheel backward on the last", 4, {{key::WheelBack, 10, 30}, {key::Enter}}, 1},
        {"wheel backward", 2, {{key::WheelBack, 10, 30}, {key::Enter}}, 3},
        {"Home", 2, {{key::Home}, {key::Enter}}, 2},
        {"End", 2, {{key::End}, {key::Enter}}, 2},
        {"Left", 2, {{key::Left}, {key::Enter}}, 2},
        {"Right", 2, {{key::Right}, {key::Enter}}, 2},
        {"F10 leaves", 2, {{key::F10}}, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        EXPECT_EQ(menu(texts(numbered(4)), Value(), Value(), c.start, c.keys), c.want) << c.name;
    }
    // Separators at both ends are skipped by the wrap.
    SetUp();
    EXPECT_EQ(menu(texts(numbered(5)), Value(), logicals({false, true, true, true, false}), 2,
                   {{key::Up}, {key::Enter}}),
              4);
}

// The five-item box of the geometry test: items on rows 9 to 13 from column
// 30, hotkeys in column 27, the scroll bar in column 53 from row 8 to 14.
TEST_F(MenuBox, MouseAndScrollBar) {
    struct Case {
        const char* name;
        int start;
        std::vector<Ev> events;
        int want;
    } cases[] = {
        {"double click on an item", 1, {{key::LDblClk, 11, 35}}, 3},
        {"press on an item moves the highlight", 1, {{key::LDown, 12, 40}, {key::Enter}}, 4},
        {"double click on the highlighted row's hotkey", 2, {{key::LDblClk, 10, 27}}, 2},
        {"double click on \"выход\"", 1, {{key::LDblClk, 24, 72}}, 0},
        {"double click on \"Esc\"", 1, {{key::LDblClk, 24, 59}}, 0},
        {"double click on \"F10\"", 1, {{key::LDblClk, 24, 68}}, 0},
        {"double click on \"Enter\" in the hint line", 1, {{key::LDblClk, 24, 45}, {key::Enter}}, 1},
        {"double click on the left half of the hint line", 1, {{key::LDblClk, 24, 6}, {key::Enter}}, 1},
        {"double click on the desktop", 1, {{key::LDblClk, 3, 3}, {key::Enter}}, 1},
        {"mouse moves change nothing", 2, {{key::MouseMove, 12, 40}, {key::Enter}}, 2},
        {"press on the end arrow", 1, {{key::LDown, 14, 53}, {key::Enter}}, 2},
        {"press on the start arrow wraps", 1, {{key::LDown, 8, 53}, {key::Enter}}, 5},
        {"press on the trough after the thumb, beside the bar", 1, {{key::LDown, 12, 54}, {key::Enter}}, 2},
        {"press on the trough before the thumb", 4, {{key::LDown, 10, 53}, {key::Enter}}, 3},
        {"double click on the thumb", 3, {{key::LDblClk, 11, 53}}, 3},
        {"double click on the trough", 3, {{key::LDblClk, 9, 53}, {key::Enter}}, 3},
    };
    std::vector<std::string> items;
    for (char c : std::string("ABCDE")) items.push_back(std::string(20, c));
    for (const auto& c : cases) {
        SetUp();
        merva::draw_hint_line();
        EXPECT_EQ(menu(texts(items), texts({"a", "", "b", "", "c"}), Value(), c.start, c.events), c.want) << c.name;
    }
}

TEST_F(MenuBox, WithoutAMouseNothingOfItIsTouched) {
    h->set_mouse_present(false);
    rt::set(rt::set_no::EventMask, 128);
    EXPECT_EQ(menu(texts(numbered(3)), Value(), Value(), 1, {{kSnap}, {key::Down}, {key::Enter}}), 2);
    EXPECT_EQ(rt::set_int(rt::set_no::EventMask), 128);
    EXPECT_FALSE(rt::setkey(key::WheelFwd).is_block());
}

TEST_F(MenuBox, PutsBackBindingsMaskAndPointer) {
    Value mine = Value(rt::make_block("test", [](rt::Args&) { return Value(); }));
    rt::setkey(key::WheelFwd, mine);
    rt::set(rt::set_no::EventMask, 128);
    rt::setmouse(false);
    int mask_inside = 0;
    bool mouse_inside = false;
    rt::setkey(-5, Value(rt::make_block("test", [&](rt::Args&) {
        mask_inside = rt::set_int(rt::set_no::EventMask);
        mouse_inside = rt::mouse_on();
        return Value();
    })));
    EXPECT_EQ(menu(texts(numbered(3)), Value(), Value(), 1, {{-5}, {key::Esc}}), 0);
    EXPECT_EQ(mask_inside, 255);
    EXPECT_TRUE(mouse_inside);
    EXPECT_EQ(rt::setkey(key::WheelFwd).block(), mine.block());
    EXPECT_FALSE(rt::setkey(key::WheelBack).is_block());
    EXPECT_EQ(rt::set_int(rt::set_no::EventMask), 128);
    EXPECT_FALSE(rt::mouse_on());
}

// The highlighted item's window row is kept for the next box, and the hotkey
// column follows the scrolling.
TEST_F(MenuBox, WindowRowKeptBetweenCalls) {
    std::vector<std::string> hot;
    for (int i = 0; i < 30; ++i) hot.push_back(std::string(1, static_cast<char>('a' + i % 26)));
    std::vector<Ev> downs;
    for (int i = 0; i < 24; ++i) downs.push_back({key::Down});
    downs.push_back({kSnap});
    downs.push_back({key::Enter});
    EXPECT_EQ(menu(texts(numbered(30)), texts(hot), Value(), 1, downs), 25);
    EXPECT_EQ(merva::menu_winrow(), 19);
    // 30 items of 9 columns with hotkeys: the frame from row 1 to 22 and from
    // column 31 to 46, hotkeys in column 33, items from column 36 on rows 2 to 21.
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_EQ(g_shots[0].col(33, 2, 20), "fghijklmnopqrstuvwxy");

    EXPECT_EQ(menu(texts(numbered(30)), texts(hot), Value(), 25, {{kSnap}, {key::Enter}}), 25);
    ASSERT_EQ(g_shots.size(), 2u);
    EXPECT_EQ(g_shots[1].at(21, 36).attr, merva::colr_attr(53));  // item 25 on the last row again
    EXPECT_EQ(g_shots[1].row(21, 36, 9), " item 25 ");
    EXPECT_EQ(g_shots[1].col(33, 2, 20), "fghijklmnopqrstuvwxy");

    EXPECT_EQ(menu(texts(numbered(30)), texts(hot), Value(), 1, {{kSnap}, {key::Esc}}), 0);
    EXPECT_EQ(merva::menu_winrow(), 0);
    EXPECT_EQ(g_shots[2].col(33, 2, 20), "abcdefghijklmnopqrst");
}

// A window row left from an earlier box that the new start item cannot use:
// the hotkey column shows blanks where it would read outside the hotkey string.
TEST_F(MenuBox, HotkeyColumnNeverReadsOutsideTheHotkeys) {
    merva::set_menu_winrow(5);
    EXPECT_EQ(menu(texts(numbered(6)), texts({"a", "b", "c", "d", "e", "f"}), Value(), 3,
                   {{kSnap}, {key::Down}, {kSnap}, {key::Enter}}),
              4);
    ASSERT_EQ(g_shots.size(), 2u);
    // Six items: the frame from row 8 to 15; hotkeys in column 33.
    EXPECT_EQ(g_shots[0].col(33, 9, 6), "   abc");
    EXPECT_EQ(g_shots[1].col(33, 9, 6), "abcdef");
}

TEST_F(MenuBox, ShapesOfTheBox) {
    // One item of 100 characters with a hotkey: cut to 69 columns, the frame
    // from column 1 to 76; a bar of one cell draws nothing.
    EXPECT_EQ(menu(texts({std::string(100, 'w')}), texts({"w"}), Value(), 1, {{kSnap}, {key::Esc}}, "T", ""), 0);
    const Shot& wide = g_shots.back();
    EXPECT_EQ(wide.row(10, 1, 1), "┌"_866);
    EXPECT_EQ(wide.row(10, 76, 1), "┐"_866);
    EXPECT_EQ(wide.row(11, 76, 1), "│"_866);
    EXPECT_EQ(wide.row(12, 1, 1), "└"_866);
    EXPECT_EQ(wide.row(11, 3, 1), "w");  // the hotkey column
    EXPECT_EQ(wide.row(11, 6, 69), " " + std::string(68, 'w'));
    EXPECT_EQ(wide.row(11, 75, 1), " ");

    // 21 items: frame rows 1 to 22 (columns 33 to 45), 20 items shown.
    EXPECT_EQ(menu(texts(numbered(21)), Value(), Value(), 1, {{kSnap}, {key::Esc}}), 0);
    const Shot& tall = g_shots.back();
    EXPECT_EQ(tall.row(1, 33, 1), "┌"_866);
    EXPECT_EQ(tall.row(22, 33, 1), "└"_866);
    EXPECT_EQ(tall.row(21, 35, 9), " item 20 ");
    EXPECT_EQ(tall.at(23, 38).attr, 8);  // the shadow below

    // A title longer than the items widens the box; the items are centred in it.
    EXPECT_EQ(menu(texts({"ab", "cd"}), Value(), Value(), 1, {{kSnap}, {key::Esc}}, "A title of thirty characters!!",
                   ""),
              0);
    const Shot& titled = g_shots.back();
    EXPECT_EQ(titled.row(10, 22, 1), "┌"_866);  // B = 32: columns 22 to 55
    EXPECT_EQ(titled.row(10, 55, 1), "\x1E");
    EXPECT_EQ(titled.row(10, 24, 30), "A title of thirty characters!!");
    EXPECT_EQ(titled.row(11, 36, 6), "  ab  ");
}

TEST_F(MenuBox, ColourText) {
    rt::Args a{Value("T"), Value(), texts({"one", "two", "---"}), Value(), logicals({true, true, false}), Value(2)};
    for (int i = 0; i < 4; ++i) a.push_missing();
    a.push(Value("W+/B,GR+/R,X,Y,BG/N"));
    a.push(Value(false));  // no shadow
    a.push(Value(false));  // no scroll bar
    EXPECT_EQ(run(a, {{kSnap}, {key::Esc}}), 0);
    const Shot& s = g_shots.back();
    // Three items of 3: B = 5; rows 9 to 13, columns 36 to 42, items from column 38.
    EXPECT_EQ(s.row(9, 36, 7), std::string("┌──"_866) + "T" + std::string("──┐"_866));
    EXPECT_EQ(s.at(9, 36).attr, 0x1F);
    EXPECT_EQ(s.at(11, 38).attr, 0x03);  // the highlight: the fifth pair
    EXPECT_EQ(s.at(12, 38).attr, 0x4E);  // unavailable: the second pair
    EXPECT_EQ(s.at(10, 38).attr, 0x1F);
    EXPECT_EQ(s.at(14, 38).attr, 0x07);    // no shadow
    EXPECT_EQ(s.row(10, 42, 1), "│"_866);  // no scroll bar
}

TEST_F(MenuBox, ItemsThatAreNoList) {
    const std::string before = con::savescreen(0, 0, 24, 79);
    for (Value items : {Value(), Value::array({}), Value(""), Value(7), Value(true)}) {
        rt::Args a{Value("T"), Value(), items};
        EXPECT_EQ(run(a, {}), 0) << rt::cstr(items);
        EXPECT_EQ(con::savescreen(0, 0, 24, 79), before);
    }
    rt::Args one{Value("T"), Value(), Value("single")};
    EXPECT_EQ(run(one, {{key::Enter}}), 1);
    // Separators only: nothing to choose, no wait.
    EXPECT_EQ(menu(texts({"---", "---"}), Value(), logicals({false, false}), 1, {}), 0);
}

TEST(MenuBoxNames, Registered) {
    for (const char* name : {"FMENU", "FMENUKEYS", "NAVIGATION", "OPMESSAGE"}) {
        const rt::FuncInfo* f = rt::find_func(name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->module, "menu_body") << name;
    }
    const rt::FuncInfo* run = rt::find_func("RUN_ITEM");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->module, "menu_run");
}

// FMENU by name (from a menu file or the calculator) shows the box through
// the same seam as the menu loop.
TEST(MenuBoxNames, ByNameMeetsTheStandIn) {
    std::optional<merva::MenuBoxOptions> seen;
    auto box = rt::standin(merva::fmenu, [&](const merva::MenuBoxOptions& o) {
        seen = o;
        return 7;
    });
    EXPECT_EQ(rt::call("FMENU", {Value("T"), Value("F"), Value("one"), Value(), Value(), Value(2)}).as_int(), 7);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->title, "T");
    EXPECT_EQ(seen->footer, "F");
    EXPECT_EQ(seen->items.text(), "one");
    EXPECT_EQ(seen->start, 2);
}

}  // namespace

// The options and the registered entry are one box: a mistyped argument
// takes the option's default, and the answer and the screen the box shows
// are those of the typed call.
TEST_F(MenuBox, TheEntryReadsItsArgumentsIntoTheOptions) {
    const Value nil;
    const Value items = texts(numbered(4));
    struct Case {
        const char* name;
        std::vector<Value> args;
        merva::MenuBoxOptions opt;
    } cases[] = {
        {"defaults", {nil, Value("F"), items}, {.footer = "F", .items = items}},
        {"given",
         {Value("T"), Value("F"), items, texts({"a", "", "b", ""}), logicals({true, false, true, true}), Value(3),
          Value(2), Value(1), Value::array({Value(3), Value(10)}), Value(2),
          Value::array({Value(), Value(20), Value(30)}), Value(false), Value(false)},
         {.title = "T",
          .footer = "F",
          .items = items,
          .hotkeys = texts({"a", "", "b", ""}),
          .flags = logicals({true, false, true, true}),
          .start = 3,
          .margin = 2,
          .indent = 1,
          .coords = Value::array({Value(3), Value(10)}),
          .frame = Value(2),
          .colours = Value::array({Value(), Value(20), Value(30)}),
          .shadow = false,
          .bar = false}},
        {"mistyped",
         {nil, Value("F"), items, nil, nil, Value("3"), Value("2"), Value(-4), nil, nil, nil, Value(0), Value("n")},
         {.footer = "F", .items = items}},
    };
    // The box as it is shown (the key bound to kSnap takes the screen while
    // the box waits), then the answer to Down and Enter.
    auto script = [&] {
        g_shots.clear();
        merva::set_menu_winrow(0);
        h->key(kSnap);
        h->key(key::Down);
        h->key(key::Enter);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script();
        rt::Args a(c.args);
        const int by_name = rt::call("FMENU", a).as_int();
        ASSERT_EQ(g_shots.size(), 1u);
        const Shot shown = g_shots[0];
        script();
        EXPECT_EQ(merva::menu_box(c.opt), by_name);
        ASSERT_EQ(g_shots.size(), 1u);
        EXPECT_EQ(g_shots[0].cells, shown.cells);
        EXPECT_EQ(g_shots[0].cursor, shown.cursor);
    }
}
