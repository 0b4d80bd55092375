// The check-list dialog driven by scripted keys: marks with Space, "+", "-"
// and "*", the results in index and flag mode, the layout at ordinary sizes
// and past them, and the key bindings suspended while it runs.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "multic.h"
#include "obr.h"
#include "rt/keyboard.h"
#include "rt/memvar.h"
#include "service.h"

namespace con = rt::con;
using rt::Value;
using namespace rt::literals;

namespace {

using test::nums;
using test::texts;

constexpr int kF2 = -1;

std::vector<int> numbers(const Value& v) {
    std::vector<int> out;
    if (v.is_array())
        for (const Value& x : *v.arr()) out.push_back(x.as_int());
    return out;
}

class CheckList : public testing::Test {
protected:
    void SetUp() override {
        h = &test::fresh_palette_screen();
        rt::setkey(kF2, Value(rt::make_block("TEST", [](rt::Args&) { return Value(); })));
    }
    // The key-assignment stack is as the dialog found it: no level left
    // saved, the key bound over the screen bound again.
    bool bindings_as_before() const { return merva::otmena_depth() == 0 && rt::setkey(kF2).is_block(); }
    // MULTIC(headings, items, index mode, marks) with the keys typed first.
    Value run(const Value& headings, const Value& items, const Value& index_mode, const Value& marks,
              std::initializer_list<int> keys, std::vector<Value> more = {}) {
        for (int k : keys) h->key(k);
        rt::Args a{headings, items, index_mode, marks};
        for (auto& v : more) a.push(v);
        return merva::multic(a);
    }
    Value three() const { return texts({"один"_866, "два"_866, "три"_866}); }
    rt::con::Headless* h = nullptr;
};

constexpr int kDown = 24, kEnter = 13, kEsc = 27, kSpace = 32, kF10 = -9;

TEST_F(CheckList, MarksAndResults) {
    struct Case {
        const char* name;
        Value index_mode, marks;
        std::vector<int> keys;
        bool nil;
        std::vector<int> want;
    } cases[] = {
        {"Space on item 2, index mode", {}, {}, {kDown, kSpace, kEnter}, false, {2}},
        {"Space on item 2, flag mode", Value(false), {}, {kDown, kSpace, kEnter}, false, {0, 1, 0}},
        {"Space twice unmarks", {}, {}, {kSpace, kSpace, kEnter}, false, {}},
        {"* inverts 1 and 3", {}, nums({1, 3}), {'*', kEnter}, false, {2}},
        {"+ marks all", {}, {}, {'+', kEnter}, false, {1, 2, 3}},
        {"- unmarks all, flag mode", Value(false), nums({1, 1, 0}), {'-', kEnter}, false, {0, 0, 0}},
        {"+ then Esc drops the marks", {}, {}, {'+', kEsc}, true, {}},
        {"F10 leaves too", {}, nums({2}), {kF10}, true, {}},
        {"Enter with nothing marked", {}, {}, {kEnter}, false, {}},
        {"initial marks given back", {}, nums({3, 1}), {kEnter}, false, {1, 3}},
        {"numbers that name no item are left out", {}, nums({0, 4, 2}), {kEnter}, false, {2}},
        {"a flag other than 0 or 1 counts as 1", Value(false), nums({5, 0, -1}), {kEnter}, false, {1, 0, 1}},
        {"a short flag list leaves the rest unmarked", Value(false), nums({1}), {kEnter}, false, {1, 0, 0}},
        {"other keys change nothing", {}, {}, {'q', kDown, kEnter}, false, {}},
    };
    for (const auto& c : cases) {
        SetUp();
        const std::string before = con::savescreen(0, 0, 24, 79);
        for (int k : c.keys) h->key(k);
        Value r = merva::multic(rt::Args{texts({"Выбор"_866}), three(), c.index_mode, c.marks});
        EXPECT_EQ(r.is_nil(), c.nil) << c.name;
        if (!c.nil) {
            EXPECT_EQ(numbers(r), c.want) << c.name;
        }
        EXPECT_EQ(con::savescreen(0, 0, 24, 79), before) << c.name << ": the screen is put back";
        EXPECT_TRUE(bindings_as_before()) << c.name;
        EXPECT_FALSE(rt::var_exists("AM")) << c.name << ": the dialog's variables are gone";
    }
}

TEST_F(CheckList, LayoutAndMarksOnTheScreen) {
    // Keep the screen to look at the dialog as it was left.
    std::vector<Value> more(13);
    more[12] = Value(true);
    Value r = run(texts({"Выбор"_866}), three(), {}, nums({3}), {kDown, kSpace, kEnter}, more);
    EXPECT_EQ(numbers(r), (std::vector<int>{2, 3}));
    // Frame rows 9..14, columns 33..46; margin rows 8..15, columns 30..49.
    EXPECT_EQ(con::cell(9, 33).ch, 0xDA);
    EXPECT_EQ(con::cell(14, 46).ch, 0xD9);
    EXPECT_EQ(con::cell(8, 30).ch, ' ');
    EXPECT_EQ(con::cell(15, 49).ch, ' ');
    EXPECT_EQ(con::cell(8, 29).ch, 'x');
    EXPECT_EQ(con::cell(16, 40).attr, 8) << "the shadow under the margin";
    EXPECT_EQ(con::row_text(10).substr(38, 5), "Выбор"_866);
    EXPECT_EQ(con::row_text(11).substr(36, 8), "[ ] один"_866);
    EXPECT_EQ(con::row_text(12).substr(36, 7), "[X] два"_866);
    EXPECT_EQ(con::row_text(13).substr(36, 7), "[X] три"_866);
    EXPECT_EQ(con::cell(12, 36).attr, merva::colr_attr(53)) << "the highlight on the item last chosen";
    EXPECT_EQ(con::cell(11, 36).attr, merva::colr_attr(2));
}

TEST_F(CheckList, MoreThanFitsScrollsInsideTheLargestFrame) {
    rt::Array items;
    for (int i = 1; i <= 30; ++i) items.push_back(Value("item " + std::to_string(i)));
    std::vector<Value> more(13);
    more[12] = Value(true);
    // To the last item and mark it.
    std::vector<int> keys(29, kDown);
    for (int k : keys) h->key(k);
    h->key(kSpace);
    h->key(kEnter);
    rt::Args a{texts({std::string(100, 'H')}), Value::array(items), {}, {}};
    for (auto& v : more) a.push(v);
    Value r = merva::multic(a);
    EXPECT_EQ(numbers(r), (std::vector<int>{30}));
    // Rows 3..20, columns 4..70 with margin and shadow.
    EXPECT_EQ(con::cell(3, 4).ch, 0xDA);
    EXPECT_EQ(con::cell(20, 70).ch, 0xD9);
    // The heading is cut to the inside of the frame.
    EXPECT_EQ(con::cell(4, 4).ch, 0xB3);
    EXPECT_EQ(con::cell(4, 70).ch, 0xB3);
    EXPECT_EQ(con::row_text(4).substr(5, 65), std::string(65, 'H'));
    EXPECT_EQ(con::row_text(19).find("[X] item 30"), 33u) << con::row_text(19);
}

TEST_F(CheckList, TooManyHeadingsLeaveTheListOneRow) {
    rt::Array heads;
    for (int i = 0; i < 40; ++i) heads.push_back(Value("head"));
    std::vector<Value> more(13);
    more[12] = Value(true);
    h->key(kSpace);
    h->key(kEnter);
    rt::Args a{Value::array(heads), three(), {}, {}};
    for (auto& v : more) a.push(v);
    EXPECT_EQ(numbers(merva::multic(a)), (std::vector<int>{1}));
    EXPECT_EQ(con::cell(20, 33).ch, 0xC0) << "the frame's bottom is drawn, not a heading";
    EXPECT_EQ(con::row_text(19).find("[X]"), con::row_text(19).find('['));
}

TEST_F(CheckList, GivenCornersNearTheEdgesLoseMarginAndShadow) {
    std::vector<Value> more(13);
    more[4] = Value(1);   // left
    more[5] = Value(24);  // bottom
    more[12] = Value(true);
    h->key(kEnter);
    rt::Args a{texts({"h"}), three(), {}, {}};
    for (auto& v : more) a.push(v);
    EXPECT_EQ(numbers(merva::multic(a)), std::vector<int>{});
    // Frame rows 9..24 from column 1: no margin left of it, no shadow right of it.
    EXPECT_EQ(con::cell(9, 1).ch, 0xDA);
    EXPECT_EQ(con::cell(24, 1).ch, 0xC0);
    EXPECT_EQ(con::cell(12, 0).ch, 'x');
    EXPECT_EQ(con::cell(8, 1).ch, 'x');
    for (int r = 9; r <= 24; ++r) EXPECT_EQ(con::cell(r, 47).attr, 7) << r;
}

TEST_F(CheckList, OneItemAndNoItems) {
    const std::string before = con::savescreen(0, 0, 24, 79);
    EXPECT_EQ(numbers(merva::multic(rt::Args{texts({"h"}), texts({"only"})})), (std::vector<int>{1}));
    EXPECT_EQ(numbers(merva::multic(rt::Args{texts({"h"}), texts({"only"}), Value(false)})), (std::vector<int>{1}));
    EXPECT_EQ(con::savescreen(0, 0, 24, 79), before) << "nothing shown";
    EXPECT_TRUE(bindings_as_before());
    // With "always show" the one item is shown.
    std::vector<Value> more(12);
    more[11] = Value(true);
    h->key(kEnter);
    rt::Args a{texts({"h"}), texts({"only"}), {}, {}};
    for (auto& v : more) a.push(v);
    EXPECT_EQ(numbers(merva::multic(a)), std::vector<int>{});
    // No items: the box with its heading stays, and NIL.
    EXPECT_TRUE(merva::multic(rt::Args{texts({"Пусто"_866}), Value::array({})}).is_nil());
    EXPECT_NE(con::savescreen(0, 0, 24, 79), before);
    EXPECT_NE(con::row_text(11).find("Пусто"_866), std::string::npos);
    EXPECT_TRUE(bindings_as_before()) << "no list, no bindings left suspended";
}

// With the real key-assignment stack: a key bound over the screen does not
// fire inside the list and is bound again afterwards.
TEST(CheckListBindings, SuspendedWhileTheListRuns) {
    auto& h = test::fresh_palette_screen(false);
    int fired = 0;
    const int f2 = -1;
    rt::setkey(f2, Value(rt::make_block("TEST", [&](rt::Args&) {
                   ++fired;
                   return Value();
               })));
    h.key(f2);
    h.key(kSpace);
    h.key(kEnter);
    Value r = merva::multic(rt::Args{Value::array({}), Value::array({Value("a"), Value("b")})});
    EXPECT_EQ(numbers(r), (std::vector<int>{1}));
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(merva::otmena_depth(), 0u);
    EXPECT_TRUE(rt::setkey(f2).is_block()) << "the binding is back";
}

TEST_F(CheckList, ByNameWithTheKeyHandler) {
    h->key(kSpace);
    h->key(kEnter);
    Value r = rt::call("MULTIC", rt::Args{texts({}), three(), Value(false)});
    EXPECT_EQ(numbers(r), (std::vector<int>{1, 0, 0}));
    // ANCUSER passes every mode but 3.
    EXPECT_EQ(rt::call("ANCUSER", rt::Args{Value(0), Value(1)}).as_int(), 2);
}

}  // namespace

// The options and the registered entry are one dialog: a mistyped argument
// takes the option's default, always show and keep screen count when given
// and not NIL; the answer and the screen left are those of the typed call.
TEST_F(CheckList, TheEntryReadsItsArgumentsIntoTheOptions) {
    const Value nil;
    struct Case {
        const char* name;
        std::vector<Value> args;  // from the heading lines on
        merva::MulticOptions opt;
        std::vector<int> keys;
    } cases[] = {
        {"placed, plain, starting on the second item",
         {texts({"h"}), three(), Value(false), nums({0, 1, 0}), Value(13), Value(37), Value(2), Value(3), Value(10),
          Value(9), Value(40), Value(false), Value(2), Value(false), Value("+-+|+-+| "), nil, Value(true)},
         {.headings = texts({"h"}),
          .items = three(),
          .index_mode = false,
          .initial = nums({0, 1, 0}),
          .box_colour = 13,
          .item_colour = 37,
          .highlight_colour = 2,
          .top = 3,
          .left = 10,
          .bottom = 9,
          .right = 40,
          .margin = false,
          .start = 2,
          .shadow = false,
          .frame = "+-+|+-+| ",
          .keep_screen = true},
         {kSpace, kEnter}},
        {"mistyped arguments are the defaults",
         {texts({"h"}), three(), Value("x"), nums({3}), Value("1"), nil, Value(true), Value("3"), nil, nil, nil,
          Value(1), Value("2"), Value(0), Value(5), nil, Value(0)},
         {.headings = texts({"h"}), .items = three(), .initial = nums({3}), .keep_screen = true},
         {kDown, kSpace, kEnter}},
        {"one item shown when asked",
         {texts({"h"}), texts({"only"}), nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, Value(false),
          Value(true)},
         {.headings = texts({"h"}), .items = texts({"only"}), .always_show = true, .keep_screen = true},
         {kEsc}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h = &test::fresh_palette_screen();
        for (int k : c.keys) h->key(k);
        rt::Args a(c.args);
        const std::vector<int> by_name = numbers(rt::call("MULTIC", a));
        const std::string shown = rt::con::savescreen(0, 0, 24, 79);
        h = &test::fresh_palette_screen();
        for (int k : c.keys) h->key(k);
        EXPECT_EQ(numbers(merva::multic(c.opt)), by_name);
        EXPECT_EQ(rt::con::savescreen(0, 0, 24, 79), shown);
    }
}
