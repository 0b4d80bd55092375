// The small text functions: splitting at a delimiter, file error texts,
// zero padding and the host program's jump state.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "recording.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/memvar.h"
#include "service.h"

using rt::Value;

namespace {

// Collects the text of each element of an array value, so a CTOA result can be compared with a
// vector of strings.
std::vector<std::string> pieces(const Value& v) {
    std::vector<std::string> out;
    for (const Value& e : *v.arr()) out.push_back(e.text());
    return out;
}

// Each case is checked both through ctoa directly and by name as CTOA. n delimiters give n+1
// pieces, and a delimiter at either end leaves an empty piece there. Empty text gives one empty
// piece, an empty delimiter keeps the whole text, and delimiters may be several characters long.
TEST(Ctoa, Pieces) {
    struct Case {
        std::string text, delimiter;
        std::vector<std::string> want;
    } cases[] = {
        {"a;b", ";", {"a", "b"}},
        {"a;;b", ";", {"a", "", "b"}},
        {"a;", ";", {"a", ""}},
        {";a", ";", {"", "a"}},
        {"", ";", {""}},
        {"abc", ";", {"abc"}},
        {"cd \\A\r\ncall b\r\n", "\r\n", {"cd \\A", "call b", ""}},
        {"a;b", "", {"a;b"}},
        {"W+/B,N/W", ",", {"W+/B", "N/W"}},
        {"a<>b<>", "<>", {"a", "b", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(merva::ctoa(c.text, c.delimiter), c.want) << c.text;
        EXPECT_EQ(pieces(rt::call("CTOA", {Value(c.text), Value(c.delimiter)})), c.want) << c.text;
    }
    // Without a delimiter, CTOA splits at ";".
    EXPECT_EQ(pieces(rt::call("CTOA", {Value("x;y")})), (std::vector<std::string>{"x", "y"}));
}

// The argument error of AT reaches the error block; CTOA still answers with a list.
TEST(Ctoa, NonTextRaisesTheArgumentError) {
    // The recorder answers nil to each error, so both calls go on and return. Each raises argument
    // error 1: the first for a number as the text, the second for a number as the delimiter.
    test::RecordErrors raised([](const Value&) { return Value(); });
    Value r = rt::call("CTOA", {Value(12)});
    Value r2 = rt::call("CTOA", {Value("a;b"), Value(3)});
    EXPECT_EQ(raised.gencodes(), (std::vector<int>{1, 1}));
    ASSERT_TRUE(r.is_array());
    ASSERT_TRUE(r2.is_array());
}

TEST(Cferror, Texts) {
    struct Case {
        int code;
        const char* utf8;
    } cases[] = {
        {0, "Завершение успешное"},
        {2, "Файл не найден"},
        {3, "Маршрут не найден"},
        {5, "Доступ невозможен"},
        {19, "Попытка осуществить запись на диск, защищенный от записи"},
        {32, "Нарушение совместного использования"},
        {33, "Нарушение защиты"},
        {1, "Ошибка N 1"},
        {183, "Ошибка N 183"},
    };
    // Listed codes have fixed messages; any other code gives "Ошибка N" and the number. Expected
    // texts are written in UTF-8 and converted by from_utf8 before comparing.
    for (const auto& c : cases) EXPECT_EQ(merva::cferror(c.code), rt::from_utf8(c.utf8)) << c.code;

    test::fresh_runtime();
    test::ScratchDir dir;
    // Without an argument, CFERROR describes the last file error. Failing to open a missing file
    // gives code 2's text, and a later successful open and close gives code 0's.
    EXPECT_LT(rt::fs::fopen(dir.win("missing.txt")), 0);
    Value got = rt::call("CFERROR");
    EXPECT_EQ(got.text(), rt::from_utf8("Файл не найден"));
    dir.write("here.txt", "x");
    int h = rt::fs::fopen(dir.win("here.txt"));
    rt::fs::fclose(h);
    got = rt::call("CFERROR");
    EXPECT_EQ(got.text(), rt::from_utf8("Завершение успешное"));
}

TEST(Fzero, Padding) {
    struct Case {
        Value value, width;
        std::string want;
    } cases[] = {
        {Value(" 42 "), Value(5), "00042"},
        {Value("123456"), Value(3), "123"},
        {Value("7"), Value(), "7"},
        {Value(" 7"), Value(), "07"},
        {Value(), Value(), ""},
        {Value(42), Value(5), "00042"},
        {Value(42), Value(), "0000000042"},
        {Value(3.6, 1), Value(4), "0004"},
        {Value(-5), Value(4), "00-5"},
        {Value(123456), Value(3), "***"},
        {Value(rt::Date{2460000}), Value(5), ""},
        {Value(true), Value(5), ""},
    };
    // Blanks are trimmed and zeros padded on the left up to the width. Longer text keeps its first
    // characters, and text without a width keeps its own length (" 7" gives "07"). Numbers are
    // rounded (3.6 to 4), get zeros before the minus sign, give stars when too wide, and pad to
    // ten without a width. Dates and logicals give empty text.
    for (const auto& c : cases) {
        EXPECT_EQ(merva::fzero(c.value, c.width), c.want) << rt::cstr(c.value);
        Value got = rt::call("FZERO", {c.value, c.width});
        EXPECT_EQ(got.text(), c.want) << rt::cstr(c.value);
    }
    Value got = rt::call("FZERO");
    EXPECT_EQ(got.text(), "");
}

class JumpState : public testing::Test {
protected:
    // Declares the publics that jump and fbrk read and write: SPAR, a list of code texts; SMP,
    // whose third element indexes SPAR; and PRSTK.
    void host_state() {
        rt::public_declare("SPAR", Value::array({Value("1XYZ001"), Value("3AB1045")}));
        rt::public_declare("SMP", Value::array({Value("OLD"), Value(9), Value(2)}));
        rt::public_declare("PRSTK", Value(0));
    }
    // PRSTK, SMP[1] and SMP[2] joined by "|", with numbers in cstr's ten-place form.
    static std::string state() {
        Value smp = rt::var_get("SMP");
        return rt::cstr(rt::var_get("PRSTK")) + "|" + rt::at1(smp, 1).text() + "|" + rt::cstr(rt::at1(smp, 2));
    }
    test::RecordErrors raised;
};

TEST_F(JumpState, JumpLoadsTheCode) {
    // SMP[3] is 2, so jump takes SPAR[2], "3AB1045", and loads 3 into PRSTK, "AB1" into SMP[1] and
    // 45 into SMP[2].
    host_state();
    merva::jump();
    EXPECT_EQ(state(), "         3|AB1|        45");
    EXPECT_TRUE(raised.empty());
}

TEST_F(JumpState, FbrkSetsAndBreaks) {
    host_state();
    // With every argument nil, fbrk sets PRSTK to 0 and leaves SMP as it was.
    merva::fbrk(Value(), Value(), Value(), Value());
    EXPECT_EQ(state(), "         0|OLD|         9");

    // A fourth argument that is not empty breaks out of the sequence and leaves the state
    // unchanged.
    bool broke = !rt::sequence([] { merva::fbrk(Value(), Value(), Value(), Value(true)); });
    EXPECT_TRUE(broke);
    EXPECT_EQ(state(), "         0|OLD|         9");

    // The three arguments go to PRSTK, SMP[1] and SMP[2]; with no fourth argument there is no
    // break.
    broke = !rt::sequence([] { rt::call("FBRK", {Value(1), Value("QQQ"), Value(7)}); });
    EXPECT_FALSE(broke);
    EXPECT_EQ(state(), "         1|QQQ|         7");

    // Blank texts, 0 and empty lists are empty: no break.
    for (Value brk : {Value("  "), Value(0), Value::array({}), Value(false)})
        EXPECT_TRUE(rt::sequence([&] { merva::fbrk(Value(), Value(), Value(), brk); })) << rt::cstr(brk);
    EXPECT_TRUE(raised.empty());
}

TEST_F(JumpState, MissingHostVariables) {
    merva::jump();
    EXPECT_EQ(raised.gencodes(), (std::vector<int>{14, 14}));  // neither SPAR nor SMP exists

    raised.clear();
    rt::public_declare("SPAR", Value::array({Value("3AB1045")}));
    rt::public_declare("SMP", Value::array({Value("x"), Value(1), Value(5)}));
    merva::jump();  // SMP[3] is no index of SPAR
    EXPECT_EQ(raised.gencodes(), (std::vector<int>{2}));

    // PRSTK created by the call does not reach the host.
    raised.clear();
    // SMP's third element is set to 1 so that it indexes SPAR[1], "3AB1045"; jump then runs
    // without error and loads "AB1" into SMP[1].
    Value smp = rt::var_get("SMP");
    (*smp.arr())[2] = Value(1);
    merva::jump();
    EXPECT_TRUE(raised.empty());
    EXPECT_FALSE(rt::var_exists("PRSTK"));
    EXPECT_EQ(rt::at1(rt::var_get("SMP"), 1).text(), "AB1");
}

TEST(SmallText, EveryFunctionIsRegistered) {
    // Each of the five functions must be found by name and recorded as coming from module
    // "service".
    for (const char* name : {"CTOA", "CFERROR", "FZERO", "JUMP", "FBRK"}) {
        const rt::FuncInfo* f = rt::find_func(name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->module, "service") << name;
    }
}

}  // namespace
