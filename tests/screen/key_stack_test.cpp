// The key-assignment stack: saves and restores of the 54 keys, nesting, the
// keys to keep, the warning on a restore with nothing saved; and function
// keys that type a text.
#include <gtest/gtest.h>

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

Value marker() {
    return Value(rt::make_block("test", [](rt::Args&) { return Value(); }));
}

// Keys outside the list whose bindings a save or restore never touches.
constexpr int kOutside[] = {key::F1, key::AltK, 'a'};

const void* bound(int k) {
    const Value b = rt::setkey(k);
    return b.is_block() ? b.block().get() : nullptr;
}
const void* bound(const Value& block) { return block.block().get(); }

// The blocks bound to the 54 keys and then to the keys outside the list.
std::vector<const void*> bindings() {
    std::vector<const void*> out;
    for (int k : merva::kStackKeys) out.push_back(bound(k));
    for (int k : kOutside) out.push_back(bound(k));
    return out;
}

class KeyStack : public ::testing::Test {
protected:
    void SetUp() override {
        test::fresh_palette_screen(false);
        // Every other key of the list bound, and the keys outside it.
        for (std::size_t i = 0; i < merva::kStackKeys.size(); i += 2) rt::setkey(merva::kStackKeys[i], marker());
        for (int k : kOutside) rt::setkey(k, marker());
        start = bindings();
    }
    void TearDown() override {
        for (int k : merva::kStackKeys) rt::setkey(k, Value());
        for (int k : kOutside) rt::setkey(k, Value());
        EXPECT_EQ(merva::otmena_depth(), 0u);
        while (merva::otmena_depth() > 0) merva::otmena(1);
    }
    static bool list_unbound() {
        for (int k : merva::kStackKeys)
            if (!rt::setkey(k).is_nil()) return false;
        return true;
    }
    std::vector<const void*> start;
};

TEST_F(KeyStack, TheListOfKeys) {
    std::vector<int> want;
    for (int k = -1; k >= -39; --k) want.push_back(k);
    for (int k : {5, 24, 19, 4, 1, 6, 18, 3, 26, 2, 29, 23, 31, 30, 9}) want.push_back(k);
    EXPECT_EQ(std::vector<int>(merva::kStackKeys.begin(), merva::kStackKeys.end()), want);
}

TEST_F(KeyStack, SaveClearsAndRestoreBringsBack) {
    merva::otmena(0);
    EXPECT_EQ(merva::otmena_depth(), 1u);
    EXPECT_TRUE(list_unbound());
    // F1, Alt+K and letters keep their bindings.
    const auto during = bindings();
    EXPECT_EQ(std::vector<const void*>(during.begin() + 54, during.end()),
              std::vector<const void*>(start.begin() + 54, start.end()));
    rt::call("OTMENA", {Value(1)});
    EXPECT_EQ(merva::otmena_depth(), 0u);
    EXPECT_EQ(bindings(), start);  // a key that had none has none again
}

TEST_F(KeyStack, NestedSavesRestoreInTurn) {
    merva::otmena(0);
    const Value between = marker();
    rt::setkey(key::F2, between);  // bound by the first dialog
    rt::call("OTMENA", {Value(0)});
    EXPECT_EQ(merva::otmena_depth(), 2u);
    EXPECT_TRUE(list_unbound());
    rt::call("OTMENA");  // a missing mode restores
    EXPECT_EQ(bound(key::F2), bound(between));
    rt::setkey(key::F2, Value());
    EXPECT_TRUE(list_unbound());
    merva::otmena(Value("0"));  // any mode but the number 0 restores
    EXPECT_EQ(bindings(), start);
}

TEST_F(KeyStack, KeysToKeep) {
    // F2 (among the 54) and Shift+Tab (not among them) keep what they have.
    const Value keep = Value::array({Value(key::F2), Value(key::ShiftTab), Value("junk")});
    const Value shift_tab = marker();
    rt::setkey(key::ShiftTab, shift_tab);
    merva::otmena(0, keep);
    EXPECT_EQ(bound(key::F2), start[0]);
    EXPECT_TRUE(rt::setkey(key::F3).is_nil());
    // In a restore they keep the bindings they have just before it, made
    // while the level was saved included.
    const Value f3 = marker();
    rt::setkey(key::F3, f3);
    rt::setkey(key::F2, Value());
    merva::otmena(1, Value::array({Value(key::F2), Value(key::F3)}));
    EXPECT_TRUE(rt::setkey(key::F2).is_nil());
    EXPECT_EQ(bound(key::F3), bound(f3));
    EXPECT_EQ(bound(key::ShiftTab), bound(shift_tab));
    EXPECT_EQ(bound(key::F4), start[2]);
    rt::setkey(key::ShiftTab, Value());
}

TEST_F(KeyStack, RestoreWithNothingSavedWarns) {
    std::vector<std::string> rows;
    std::size_t depth_inside = 99;
    rt::setkey(key::F1, Value(rt::make_block("test", [&](rt::Args&) {
                   for (int r = 0; r <= 24; ++r) rows.push_back(con::row_text(r));
                   depth_inside = merva::otmena_depth();
                   return Value();
               })));
    start = bindings();
    con::headless()->key(key::F1);
    con::headless()->key(key::Enter);
    const std::string before = con::savescreen(0, 0, 24, 79);
    merva::otmena(1);
    EXPECT_EQ(con::headless()->pending(), 0u);  // the box waited for its key
    EXPECT_EQ(merva::otmena_depth(), 0u);
    EXPECT_EQ(depth_inside, 1u);  // the box saved a level while it was shown
    EXPECT_EQ(bindings(), start);
    EXPECT_EQ(con::savescreen(0, 0, 24, 79), before);
    // The 3-D box of three lines and the default button.
    const std::string second = "Лишний раз восстанавливаются назначения клавиш"_866;
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[9].substr(36, 9), "OTMENA():");
    EXPECT_EQ(rows[10].substr(17, second.size()), second);
    EXPECT_EQ(rows[12].substr(37, 7), "  Ok  \xDC");
    EXPECT_EQ(rows[13].substr(38, 6), std::string(6, '\xDF'));
    EXPECT_EQ(con::cell(12, 37).attr, 0x07);  // gone after
}

TEST(SetFunction, BindsAFunctionKeyThatTypesItsText) {
    struct Case {
        int n, code;
    } cases[] = {{1, key::F1}, {2, key::F2}, {10, key::F10}, {11, -10}, {21, -20}, {40, -39}};
    for (const auto& c : cases) {
        rt::call("__SETFUNCTION", {Value(c.n), Value("ab;")});
        ASSERT_TRUE(rt::setkey(c.code).is_block()) << c.n;
        rt::keyput('z');  // emptied first
        rt::Args none;
        rt::run_setkey(c.code, none);
        std::vector<int> typed;
        while (int k = rt::inkey()) typed.push_back(k);
        EXPECT_EQ(typed, (std::vector<int>{'a', 'b', key::Enter})) << c.n;
        rt::setfunction(c.n, "");
        EXPECT_TRUE(rt::setkey(c.code).is_nil()) << c.n;
    }
    // Numbers outside 1..40 bind nothing.
    rt::setfunction(0, "x");
    rt::setfunction(41, "x");
    EXPECT_TRUE(rt::setkey(-40).is_nil());
    EXPECT_TRUE(rt::setkey(28).is_nil());
}

}  // namespace
