// Prompt menus on the headless screen: moves with and without wrap, the
// keys that choose, letters, LASTKEY, the message row, key bindings running
// inside the menu, nested menus and the by-name form with its variable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "rt/errors.h"
#include "rt/macro.h"
#include "rt/prompt.h"

namespace con = rt::con;
namespace key = rt::key;
namespace screens = rt::screens;
using rt::Value;

namespace {

constexpr int kStd = 0x1F, kEnh = 0x4E;  // W+/B and GR+/R

class PromptMenu : public ::testing::Test {
protected:
    void SetUp() override {
        con::setcolor("W+/B,GR+/R");
        rt::setlastkey(0);
    }
    void TearDown() override {
        rt::setkey(key::F2, Value());
        rt::setlastkey(0);
    }
    // Three prompts on row 5; the second and third share their first letter.
    static void three(const char* m1 = "", const char* m2 = "", const char* m3 = "") {
        screens::at_prompt(5, 10, "  One", m1);
        screens::at_prompt(5, 20, "Two", m2);
        screens::at_prompt(5, 30, " three", m3);
    }
    static int run(const std::vector<int>& keys, int start = 1) {
        for (int k : keys) con::headless()->key(k);
        return screens::menu_to(start);
    }
};

TEST_F(PromptMenu, KeysWrapAndLastkey) {
    struct Case {
        const char* name;
        bool wrap;
        int start;
        std::vector<int> keys;
        int want, lastkey;
    } cases[] = {
        {"Enter chooses the first", true, 1, {key::Enter}, 1, key::Enter},
        {"Right and Down go on", true, 1, {key::Right, key::Down, key::Enter}, 3, key::Enter},
        {"Up and Left go back", true, 3, {key::Up, key::Left, key::Enter}, 1, key::Enter},
        {"Left on the first wraps to the last", true, 1, {key::Left, key::Enter}, 3, key::Enter},
        {"Right on the last wraps to the first", true, 3, {key::Right, key::Enter}, 1, key::Enter},
        {"without wrap Left on the first stays", false, 1, {key::Left, key::Enter}, 1, key::Enter},
        {"without wrap Down on the last stays", false, 3, {key::Down, key::Enter}, 3, key::Enter},
        {"End, then PgUp chooses", true, 1, {key::End, key::PgUp}, 3, key::PgUp},
        {"Home, then PgDn chooses", false, 3, {key::Home, key::PgDn}, 1, key::PgDn},
        {"Esc gives 0", true, 2, {key::Right, key::Esc}, 0, key::Esc},
        {"a letter chooses the first prompt it begins", true, 1, {'t'}, 2, 't'},
        {"leading blanks and case do not count", true, 3, {'o'}, 1, 'o'},
        {"a letter no prompt begins changes nothing", true, 1, {'z', key::Right, key::Enter}, 2, key::Enter},
        {"a mouse press is no choice", true, 1, {key::LDown, key::Enter}, 1, key::Enter},
        {"a start below 1 is the first", true, -4, {key::Enter}, 1, key::Enter},
        {"a start past the end is the last", true, 9, {key::Enter}, 3, key::Enter},
    };
    for (const auto& c : cases) {
        rt::set(rt::set_no::Wrap, Value(c.wrap));
        three();
        EXPECT_EQ(run(c.keys, c.start), c.want) << c.name;
        EXPECT_EQ(rt::lastkey(), c.lastkey) << c.name;
        EXPECT_EQ(screens::pending_prompts(), 0u) << c.name;
        EXPECT_EQ(con::headless()->pending(), 0u) << c.name;
    }
}

TEST_F(PromptMenu, ColoursAndCursor) {
    three();
    for (int c = 10; c < 15; ++c) EXPECT_EQ(con::cell(5, c).attr, kStd);
    EXPECT_EQ(con::row_text(5).substr(10, 5), "  One");
    EXPECT_EQ(con::col(), 36);  // after the last prompt shown
    // While the menu waits: the highlight in the enhanced colour, the cursor on it.
    std::vector<int> seen;
    rt::setkey(key::F2, Value(rt::make_block("test", [&](rt::Args&) {
                   for (int c : {10, 20, 30}) seen.push_back(con::cell(5, c).attr);
                   seen.push_back(con::row() * 100 + con::col());
                   return Value();
               })));
    EXPECT_EQ(run({key::F2, key::Right, key::F2, key::Enter}), 2);
    EXPECT_EQ(seen, (std::vector<int>{kEnh, kStd, kStd, 510, kStd, kEnh, kStd, 520}));
    // The chosen prompt stays highlighted; the cursor goes below the screen's middle rows.
    EXPECT_EQ(con::cell(5, 20).attr, kEnh);
    EXPECT_EQ(con::cell(5, 10).attr, kStd);
    EXPECT_EQ(con::row(), con::maxrow() - 1);
    EXPECT_EQ(con::col(), 0);
}

TEST_F(PromptMenu, NothingPendingReturnsAtOnce) {
    con::headless()->key(key::Enter);
    rt::setlastkey(key::PgDn);
    EXPECT_EQ(screens::menu_to(1), 0);
    EXPECT_EQ(con::headless()->pending(), 1u);  // no key was read
    EXPECT_EQ(rt::lastkey(), key::PgDn);
}

TEST_F(PromptMenu, MessageRow) {
    con::put_text(23, 0, std::string(80, '.'), 0x07);
    rt::set(rt::set_no::Message, Value(23));
    std::vector<std::string> rows;
    rt::setkey(key::F2, Value(rt::make_block("test", [&](rt::Args&) {
                   rows.push_back(rt::rtrim(con::row_text(23)));
                   return Value();
               })));
    three("first one", "", "third");
    EXPECT_EQ(run({key::F2, key::Right, key::F2, key::Right, key::F2, key::Enter}), 3);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "first one" + std::string(71, '.'));
    EXPECT_EQ(rows[1], std::string(80, '.'));  // a prompt without a message shows the row as it was
    EXPECT_EQ(rows[2], "third" + std::string(75, '.'));
    EXPECT_EQ(con::row_text(23), std::string(80, '.'));  // and so it is after the menu

    rows.clear();
    rt::set(rt::set_no::MCenter, Value(true));
    three("centred");
    EXPECT_EQ(run({key::F2, key::Esc}), 0);
    EXPECT_EQ(rows.at(0), std::string(36, '.') + "centred" + std::string(37, '.'));
}

TEST_F(PromptMenu, BindingsRunInsideAndNestedMenusKeepTheirPrompts) {
    std::vector<std::string> args;
    int inner = -1;
    rt::setkey(key::F2, Value(rt::make_block("test", [&](rt::Args& a) {
                   args = {a[0].text(), a[2].text()};
                   // A menu of its own inside the binding: its prompts are not the outer ones.
                   screens::at_prompt(10, 0, "Inner A");
                   screens::at_prompt(10, 10, "Inner B");
                   rt::keyput(key::End);
                   rt::keyput(key::Enter);
                   inner = screens::menu_to(1);
                   return Value();
               })));
    three();
    for (int k : {key::Right, key::F2, key::Enter}) con::headless()->key(k);
    {
        RT_PROC("CALLER");
        EXPECT_EQ(screens::menu_to(1, "choice"), 2);  // the outer menu goes on where it was
    }
    EXPECT_EQ(inner, 2);
    EXPECT_EQ(args, (std::vector<std::string>{"CALLER", "choice"}));
}

TEST_F(PromptMenu, ByNameThroughTheVariablesBlock) {
    rt::PrivateScope scope;
    rt::private_declare("N", Value(3));
    three();
    con::headless()->key(key::Up);
    con::headless()->key(key::Enter);
    Value block(rt::macro::compile_block("{|v| iif(v == NIL, n, n := v)}"));
    EXPECT_EQ(rt::call("__MENUTO", {block, Value("n")}).num(), 2);
    EXPECT_EQ(rt::var_get("N").num(), 2);

    // A variable that does not exist yet starts the menu at the first prompt
    // and is the caller's afterwards.
    EXPECT_EQ(rt::call("__ATPROMPT", {Value(3), Value(0), Value("Yes"), Value("")}).log(), false);
    rt::call("__ATPROMPT", {Value(3), Value(5), Value("No")});
    con::headless()->key(key::Right);
    con::headless()->key(key::Enter);
    Value fresh(rt::macro::compile_block("{|v| iif(v == NIL, fresh, fresh := v)}"));
    EXPECT_EQ(rt::call("__MENUTO", {fresh, Value("fresh")}).num(), 2);
    EXPECT_EQ(rt::var_get("FRESH").num(), 2);
}

TEST_F(PromptMenu, ClippedPromptsWriteOnlyInsideTheirRectangle) {
    con::dispbox(0, 0, 24, 79, "xxxxxxxxx", 0x07);
    screens::PromptClip clip{4, 12, 6, 16};
    screens::at_prompt(5, 10, "abcdefgh", {}, clip);
    screens::at_prompt(8, 13, "hidden", {}, clip);
    EXPECT_EQ(con::row_text(5).substr(9, 10), "xxxcdefgxx");
    EXPECT_EQ(con::row_text(8).substr(12, 8), "xxxxxxxx");
    con::headless()->key(key::Down);
    con::headless()->key(key::Enter);
    EXPECT_EQ(screens::menu_to(1), 2);  // a prompt out of sight is still a prompt
    EXPECT_EQ(con::row_text(8).substr(12, 8), "xxxxxxxx");
}

}  // namespace
