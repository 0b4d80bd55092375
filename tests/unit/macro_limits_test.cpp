// Long and deeply nested expressions evaluate; only nesting that would take
// the stack is refused, with its own error. Also the edges of messages to
// error objects and of whole-number arguments.
#include <gtest/gtest.h>

#include <string>

#include "macro_support.h"
#include "rt/errors.h"

namespace {

// Concatenates n copies of s. For n ≤ 0, it returns an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// `n` terms joined by `op`.
std::string chain(const std::string& term, const std::string& op, int n) { return term + repeat(op + term, n - 1); }

// `open` n times, the core, `close` n times.
std::string nest(const std::string& open, const std::string& core, const std::string& close, int n) {
    // For example, nest("(x+", "x", ")", 3) gives "(x+(x+(x+x)))", which is 4 with x = 1. At 250
    // levels, it gives 251.
    return repeat(open, n) + core + repeat(close, n);
}

// 2000-term chains and 250-level nests must all evaluate to their plain results.
TEST(MacroLimits, LongChainsAndDeepNestingEvaluate) {
    rt::PrivateScope scope;
    // X = 1 keeps every product at 1, so 2000 factors minus 1 gives 0.
    scope.declare("X", rt::Value(1));
    scope.declare("T", rt::Value(true));
    struct Case {
        std::string text;
        const char* want;
    } const cases[] = {
        {chain("1", "+", 2000), "N:2000"},
        {chain("x", "+", 2000), "N:2000"},
        {chain("x", "*", 2000) + " - 1", "N:0"},
        {chain("t", " .AND. ", 2000), "L:.T."},
        {chain("!t", " .OR. ", 1999) + " .OR. x > 0", "L:.T."},
        {chain("x", " < ", 2) + " = .T.", "L:.F."},  // (x < x) = .T.
        {nest("(", "x", ")", 250), "N:1"},
        {nest("(x+", "x", ")", 250), "N:251"},
        {nest("ABS(", "-x", ")", 250), "N:1"},
        {nest("IIF(t, ", "x", ", 0)", 250), "N:1"},
        {"LEN(" + nest("{", "1", "}", 250) + ")", "N:1"},
        {nest("-(", "x", ")", 250), "N:1"},
        {nest("{|| ", "x", "}", 250) + repeat(":EVAL()", 250), "N:1"},
    };
    // Only the first 60 characters are shown on failure, since the texts run to thousands.
    for (const auto& c : cases) EXPECT_EQ(mtest::outcome(c.text), c.want) << c.text.substr(0, 60);
}

TEST(MacroLimits, NestingPastTheStackIsTooComplexNotASyntaxError) {
    // 100000 levels of parentheses, calls, arrays, unary minus and indexes, each far past what the
    // stack can take.
    const std::string texts[] = {
        nest("(", "1", ")", 100000), nest("ABS(", "1", ")", 100000), nest("{", "1", "}", 100000),
        repeat("-", 100000) + "1",   "x" + repeat("[1]", 100000),
    };
    for (const auto& t : texts) {
        rt::macro::Diagnostic d;
        // Compilation returns null and fills the diagnostic instead of throwing.
        EXPECT_EQ(rt::macro::try_compile(t, &d), nullptr);
        EXPECT_TRUE(d.too_complex) << t.substr(0, 20);
        EXPECT_EQ(d.message, "expression too complex");
        int gencode = 0;
        std::string description;
        // When evaluated, the same text raises an error with gencode 8, the gencode of runaway
        // recursion, rather than the syntax error 7.
        rt::try_block([&] { rt::macro::eval(t); },
                      [&](const rt::Value& err) {
                          gencode = rt::as_error(err)->gencode;
                          description = rt::as_error(err)->description.text();
                      });
        EXPECT_EQ(gencode, 8) << t.substr(0, 20);
        EXPECT_EQ(description, "Expression too complex");
    }
    // A plain syntax error keeps its own.
    rt::macro::Diagnostic d;
    // An ordinary syntax error leaves too_complex false and still yields E7/1449.
    EXPECT_EQ(rt::macro::try_compile("1 +", &d), nullptr);
    EXPECT_FALSE(d.too_complex);
    EXPECT_EQ(mtest::outcome("1 +"), "E7/1449");
}

TEST(MacroLimits, ConstantsFoldOnlyWhereTheValueCannotChange) {
    struct Case {
        const char* text;
        const char* want;
    } const cases[] = {
        {"1 + 2 * 3 - 4 % 3", "N:6"},
        {"'ab' + 'cd' - 'e'", "C:abcde"},
        {"2 > 1 .AND. .NOT. .F.", "L:.T."},
        {"IIF(1 = 1, 'y', 'n')", "C:y"},
        {"1 / 0", "E5/1340"},  // raised when evaluated, every time
        {"1 + 'a'", "E1/1081"},
        {".T. .AND. 1", "E1/1078"},
    };
    // Every text, including 1/0, compiles to a non-null result. Errors that folding might find are
    // raised only when the text is run, each time it runs.
    for (const auto& c : cases) {
        EXPECT_EQ(mtest::outcome(c.text), c.want) << c.text;
        EXPECT_NE(rt::macro::try_compile(c.text), nullptr) << c.text;  // compiling raises nothing
    }
    // Division and text comparison follow settings that may change between evaluations.
    rt::macro::CompiledPtr div = rt::macro::try_compile("1 / 3");
    rt::set(rt::set_no::Decimals, rt::Value(4));
    EXPECT_EQ(mtest::repr(rt::macro::run(div)), "0.3333");
    // The same compiled text gives .T. and then .F. once Exact is set, so text equality is decided
    // at run time.
    rt::macro::CompiledPtr eq = rt::macro::try_compile("'abc' = 'ab'");
    EXPECT_TRUE(rt::macro::run(eq).log());
    rt::set(rt::set_no::Exact, rt::Value(true));
    EXPECT_FALSE(rt::macro::run(eq).log());
}

// An error object rejects an unknown message with E13/1004 in all three forms: read, call and
// assign. Known messages still read and write.
TEST(MacroLimits, UnknownMessagesToAnErrorObjectRaiseAsForOtherObjects) {
    rt::PrivateScope scope;
    scope.declare("E", rt::Value(rt::error_object(rt::new_error(1, "test"))));
    EXPECT_EQ(mtest::outcome("e:NoSuchThing"), "E13/1004");
    EXPECT_EQ(mtest::outcome("e:NoSuchThing()"), "E13/1004");
    EXPECT_EQ(mtest::outcome("e:NoSuchThing := 1"), "E13/1004");
    EXPECT_EQ(mtest::outcome("e:GenCode"), "N:1");
    EXPECT_EQ(mtest::outcome("e:Cargo := 5, e:Cargo"), "N:5");
    EXPECT_EQ(mtest::outcome("e:ClassName"), "C:ERROR");
}

// Huge whole-number arguments are clamped to int's range instead of wrapped. Wrapped, 2^32 + 2
// would become 2 decimals, and ROUND(1234.5678, …) would change the value. Clamped, it stays
// 1234.5678, and a negative count clamped to the bottom of int's range rounds to 0.
TEST(MacroLimits, WholeNumberArgumentsAreClampedBeforeNarrowing) {
    struct Case {
        const char* text;
        const char* want;
    } const cases[] = {
        {"ROUND(1, 2^31) == 1", "L:.T."},
        {"ROUND(1234.5678, 2^32 + 2) == 1234.5678", "L:.T."},  // not 2 decimals
        {"ROUND(1234.5678, -2^31)", "N:0"},
        {"ROUND(1234.5678, -(2^32) + 2)", "N:0"},  // not 2 decimals either
        // A key code past int's range is no Enter (2^32 + 13 wrapped would be 13).
        {"HB_KEYPUT(2^32 + 13), INKEY() == 13", "L:.F."},
        {"__KEYBOARD({2^32 + 27}), INKEY() == 27", "L:.F."},
    };
    for (const auto& c : cases) EXPECT_EQ(mtest::outcome(c.text), c.want) << c.text;
    rt::PrivateScope scope;
    scope.declare("E", rt::Value(rt::error_object(rt::new_error(1, "test"))));
    // SubCode 2^40 is stored as 2147483647, the largest int.
    EXPECT_EQ(mtest::outcome("e:SubCode := 2^40, e:SubCode"), "N:2147483647");
}

}  // namespace
