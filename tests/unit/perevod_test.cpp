// Amounts in Russian words: every grammatical form of the roubles, the group
// words and the kopecks, the second form, the refused amounts of 10^15 and
// more, and the workers TRI and FND outside a conversion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "recording.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/macro.h"
#include "rt/memvar.h"

using namespace rt::literals;
using rt::Value;

namespace {

// Each test evaluates an expression through the macro evaluator and compares its text. Runtime
// errors raised meanwhile are collected in errors, and the handler's substitute result is whatever
// answer holds, false unless a test changes it.
class Perevod : public testing::Test {
protected:
    // The text of an expression: the amounts are written as the calculator
    // would take them, so they carry the decimals they are written with.
    static std::string words(const std::string& expr) {
        // Going through the macro evaluator keeps written decimals. For example, 5.00 gives "00
        // копеек", while 5 gives only the rouble words.
        const Value v = rt::macro::eval(expr);
        return v.text();
    }
    std::vector<rt::Error> errors;
    Value answer = false;
    // The lambda reads answer at the moment of each error, so a test may change answer before
    // evaluating.
    test::RecordErrors recorder{errors, [this](const Value&) { return answer; }};
};

struct Case {
    // An expression and its expected text in code page 866.
    const char* expr;
    rt::Lit want;
};

TEST_F(Perevod, WholeRoublesInEveryForm) {
    const Case cases[] = {
        {"PEREVOD(0)", "Ноль рублей "_866},
        {"PEREVOD(1)", "Один рубль "_866},
        {"PEREVOD(2)", "Два рубля "_866},
        {"PEREVOD(4)", "Четыре рубля "_866},
        {"PEREVOD(5)", "Пять рублей "_866},
        {"PEREVOD(10)", "Десять рублей "_866},
        {"PEREVOD(11)", "Одиннадцать рублей "_866},
        {"PEREVOD(12)", "Двенадцать рублей "_866},
        {"PEREVOD(14)", "Четырнадцать рублей "_866},
        {"PEREVOD(19)", "Девятнадцать рублей "_866},
        {"PEREVOD(20)", "Двадцать рублей "_866},
        {"PEREVOD(21)", "Двадцать один рубль "_866},
        {"PEREVOD(22)", "Двадцать два рубля "_866},
        {"PEREVOD(100)", "Сто рублей "_866},
        {"PEREVOD(101)", "Сто один рубль "_866},
        {"PEREVOD(111)", "Сто одиннадцать рублей "_866},
        {"PEREVOD(999)", "Девятьсот девяносто девять рублей "_866},
        {"PEREVOD(1000)", "Одна тысяча рублей "_866},
        {"PEREVOD(1001)", "Одна тысяча один рубль "_866},
        {"PEREVOD(2000)", "Две тысячи рублей "_866},
        {"PEREVOD(4000)", "Четыре тысячи рублей "_866},
        {"PEREVOD(5000)", "Пять тысяч рублей "_866},
        {"PEREVOD(11000)", "Одиннадцать тысяч рублей "_866},
        {"PEREVOD(12000)", "Двенадцать тысяч рублей "_866},
        {"PEREVOD(21000)", "Двадцать одна тысяча рублей "_866},
        {"PEREVOD(22000)", "Двадцать две тысячи рублей "_866},
        {"PEREVOD(100000)", "Сто тысяч рублей "_866},
        {"PEREVOD(1000000)", "Один миллион рублей "_866},
        {"PEREVOD(2000000)", "Два миллиона рублей "_866},
        {"PEREVOD(5000000)", "Пять миллионов рублей "_866},
        {"PEREVOD(21000000)", "Двадцать один миллион рублей "_866},
        {"PEREVOD(1001001)", "Один миллион одна тысяча один рубль "_866},
        {"PEREVOD(2002002)", "Два миллиона две тысячи два рубля "_866},
        {"PEREVOD(1000000000)", "Один миллиард рублей "_866},
        {"PEREVOD(3000000000)", "Три миллиарда рублей "_866},
        {"PEREVOD(1000001000)", "Один миллиард одна тысяча рублей "_866},
        {"PEREVOD(1000000000000)", "Один триллион рублей "_866},
        {"PEREVOD(2000000000000)", "Два триллиона рублей "_866},
        {"PEREVOD(12000000000000)", "Двенадцать триллионов рублей "_866},
        {"PEREVOD(999999999999999)",
         "Девятьсот девяносто девять триллионов девятьсот девяносто девять миллиардов девятьсот "
         "девяносто девять миллионов девятьсот девяносто девять тысяч девятьсот девяносто девять рублей "_866},
        {"PEREVOD(-5)", "Минус пять рублей "_866},
        {"PEREVOD(-1)", "Минус один рубль "_866},
    };
    // Every whole-rouble text ends with a space after the rouble word. The cases cover singular
    // (1, 21), the 2-4 form (2, 22), and the plural for 5-20 and the teens. Thousands are
    // feminine: 21000 is "одна тысяча", and 2000 is "Две тысячи".
    for (const auto& c : cases) EXPECT_EQ(words(c.expr), c.want.str()) << c.expr;
    EXPECT_TRUE(errors.empty());
}

TEST_F(Perevod, KopecksAsTwoDigitsWithTheirWord) {
    const Case cases[] = {
        {"PEREVOD(1234.56)", "Одна тысяча двести тридцать четыре рубля 56 копеек"_866},
        {"PEREVOD(0.01)", "Ноль рублей 01 копейка"_866},
        {"PEREVOD(0.03)", "Ноль рублей 03 копейки"_866},
        {"PEREVOD(0.05)", "Ноль рублей 05 копеек"_866},
        {"PEREVOD(0.11)", "Ноль рублей 11 копеек"_866},
        {"PEREVOD(0.12)", "Ноль рублей 12 копеек"_866},
        {"PEREVOD(0.21)", "Ноль рублей 21 копейка"_866},
        {"PEREVOD(0.24)", "Ноль рублей 24 копейки"_866},
        {"PEREVOD(0.99)", "Ноль рублей 99 копеек"_866},
        {"PEREVOD(0.00)", "Ноль рублей 00 копеек"_866},
        {"PEREVOD(5.00)", "Пять рублей 00 копеек"_866},
        {"PEREVOD(12.5)", "Двенадцать рублей 50 копеек"_866},
        {"PEREVOD(12.345)", "Двенадцать рублей 34 копейки"_866},
        {"PEREVOD(1000.02)", "Одна тысяча рублей 02 копейки"_866},
        {"PEREVOD(-1234.56)", "Минус одна тысяча двести тридцать четыре рубля 56 копеек"_866},
        {"PEREVOD(-0.5)", "Минус ноль рублей 50 копеек"_866},
    };
    // The kopeck word agrees with the two digits: 01 and 21 take "копейка", 03 and 24 take
    // "копейки", and 11, 12 and 05 take "копеек". 12.345 gives 34, with the third decimal dropped
    // rather than rounded, and -0.5 gives "Минус ноль".
    for (const auto& c : cases) EXPECT_EQ(words(c.expr), c.want.str()) << c.expr;
    EXPECT_TRUE(errors.empty());
}

TEST_F(Perevod, TheSecondFormWritesTheFractionAfterAnd) {
    const Case cases[] = {
        {"PEREVOD_VAL(1234.56)", "Одна тысяча двести тридцать четыре и 0.56"_866},
        {"PEREVOD_VAL(7)", "Семь и 0.00"_866},
        {"PEREVOD_VAL(0.5)", "Ноль и 0.50"_866},
        {"PEREVOD_VAL(21000)", "Двадцать одна тысяча и 0.00"_866},
        {"PEREVOD_VAL(-2.25)", "Минус два и 0.25"_866},
        // Only whether the second argument is given matters, not its value.
        {"PEREVOD(5, .F.)", "Пять и 0.00"_866},
        {"PEREVOD(5, NIL)", "Пять и 0.00"_866},
        {"PEREVOD(5, )", "Пять рублей "_866},
    };
    // PEREVOD_VAL gives the whole part in words, then "и" and the fraction as 0.xx, without
    // currency words. An empty second slot, as in "PEREVOD(5, )", counts as not given.
    for (const auto& c : cases) EXPECT_EQ(words(c.expr), c.want.str()) << c.expr;
}

TEST_F(Perevod, AmountsPastFiveGroupsAreRefusedThroughTheErrorBlock) {
    // Each refused call raises exactly one argument error, named PEREVOD even when PEREVOD_VAL was
    // called. The list covers both signs of 10^15, a value just below that limit with .99, 10^300,
    // a text argument and no argument.
    const char* refused[] = {"PEREVOD(10^15)",
                             "PEREVOD(-10^15)",
                             "PEREVOD(1234567890123456)",
                             "PEREVOD(999999999999999.99)",
                             "PEREVOD(10^300)",
                             "PEREVOD_VAL(10^16)",
                             "PEREVOD('12')",
                             "PEREVOD()"};
    // The recorder hands "refused" back as the substitute, so it becomes the call's whole result.
    answer = Value("refused");
    for (const char* expr : refused) {
        errors.clear();
        EXPECT_EQ(words(expr), "refused") << expr << ": the error block's substitute is the answer";
        ASSERT_EQ(errors.size(), 1u) << expr;
        EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::Arg)) << expr;
        EXPECT_EQ(rt::cstr(errors[0].operation), "PEREVOD") << expr;
    }
    // The largest amount below the limit still converts.
    errors.clear();
    // The first 9 characters are the word "Девятьсот", enough to show that 999999999999999.00
    // converts where .99 was refused.
    EXPECT_EQ(words("LEFT(PEREVOD(999999999999999.00), 9)"), "Девятьсот"_866.str());
    EXPECT_TRUE(errors.empty());
}

TEST_F(Perevod, TheWorkingStateIsPrivateToOneConversion) {
    // A caller's variables of the same names are hidden for the conversion,
    // not changed by it, and the tables are gone afterwards.
    rt::public_declare("RAZ", Value("mine"));
    rt::public_declare("SSTROKA", Value(7));
    EXPECT_EQ(words("PEREVOD(21)"), "Двадцать один рубль "_866.str());
    EXPECT_EQ(rt::cstr(rt::var_get("RAZ")), "mine");
    EXPECT_EQ(rt::var_get("SSTROKA").num(), 7);
    for (const char* name : {"SRUB", "RUBL", "MN", "MS", "MRAZ", "STRI"}) EXPECT_FALSE(rt::var_exists(name)) << name;
}

TEST_F(Perevod, TheWorkersOnTheirOwnRaiseTheMissingVariableError) {
    struct Worker {
        const char* expr;
        const char* first_missing;
    } workers[] = {{"TRI('123')", "MN"}, {"FND('1')", "MN"}};
    for (const auto& w : workers) {
        errors.clear();
        const Value v = rt::macro::eval(w.expr);
        ASSERT_FALSE(errors.empty()) << w.expr;
        EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::NoVar)) << w.expr;
        EXPECT_EQ(rt::cstr(errors[0].operation), w.first_missing) << w.expr;
        EXPECT_FALSE(v.is_text() && !v.text().empty()) << w.expr << ": nothing found without the tables";
    }
}

}  // namespace
