// TYPE: the type of a text's value without raising; bad input of any kind
// gives a compile error, never a crash or a hang.
#include <gtest/gtest.h>

#include <random>

#include "macro_support.h"
#include "recording.h"
#include "rt/funcs.h"

TEST(MacroType, AnswersWithoutRaising) {
    int raised = 0;
    test::RecordErrors eb([&](rt::Error&) {
        ++raised;
        return rt::Value(false);
    });
    rt::PrivateScope scope;
    scope.declare("NUM", rt::Value(1));
    scope.declare("ARR", rt::Value::array({rt::Value(1)}));
    scope.declare("CTEXT", rt::Value("NUM"));
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"NUM", "N"},
        {"arr", "A"},
        {"'a'", "C"},
        {".T.", "L"},
        {"CTOD('')", "D"},
        {"{|| 1}", "B"},
        {"NIL", "U"},
        {"UPPER('a')", "C"},
        {"LEN(arr) + 1", "N"},
        {"&ctext", "N"},
        {"MISSING_Q", "U"},
        {"stk[2][ustk]", "U"},
        {"arr[5]", "U"},
        {"1/0", "U"},
        {"1 + 'a'", "U"},
        {"&cMissing", "U"},
        {"1 +", "UE"},
        {"(", "UE"},
        {"", "UE"},
        {"NO_SUCH_FUNCTION_Q()", "UI"},
        {"MAIN()", "UI"},
        {"NUM + EVAL({|| 1})", "UI"},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::macro::type_of(c.text), c.want) << c.text;
    EXPECT_EQ(raised, 0);
    // A function with effects is never started by TYPE.
    EXPECT_EQ(rt::macro::type_of("NUM := 5"), "N");
    EXPECT_EQ(rt::macro::type_of("__KEYBOARD('x')"), "UI");
    // Called by name from expression text, as the error handler does.
    rt::Value got = rt::macro::eval("TYPE('Select()')");
    EXPECT_EQ(got.text().substr(0, 1), rt::find_func("SELECT") ? "N" : "U");
    got = rt::macro::eval("TYPE(5)");
    EXPECT_EQ(got.text(), "U");
}

// TYPE runs a function only when its registration says it only reads; the
// static check refuses the whole text before anything runs otherwise.
TEST(MacroType, RunsOnlyFunctionsRegisteredAsReading) {
    static int reads = 0, writes = 0;
    reads = writes = 0;
    rt::register_func(
        "MTEST_READS_Q", [](rt::Args&) { return rt::Value(++reads); }, __FILE__, true);
    rt::register_func(
        "MTEST_WRITES_Q", [](rt::Args&) { return rt::Value(++writes); }, __FILE__);
    struct Case {
        const char* text;
        const char* want;
        int reads, writes;  // the calls made by TYPE
    } cases[] = {
        {"MTEST_READS_Q()", "N", 1, 0},
        {"MTEST_WRITES_Q()", "UI", 0, 0},
        {"MTEST_READS_Q() + MTEST_WRITES_Q()", "UI", 0, 0},
        {"IIF(.F., MTEST_WRITES_Q(), 1)", "UI", 0, 0},
        {"RECCOUNT() + LASTREC()", "N", 0, 0},  // a second name carries the flag too
        {"DBGOTOP()", "UI", 0, 0},
    };
    for (const auto& c : cases) {
        reads = writes = 0;
        EXPECT_EQ(rt::macro::type_of(c.text), c.want) << c.text;
        EXPECT_EQ(reads, c.reads) << c.text;
        EXPECT_EQ(writes, c.writes) << c.text;
    }
    // Outside TYPE the flag changes nothing: both run.
    EXPECT_EQ(rt::macro::eval("MTEST_READS_Q() + MTEST_WRITES_Q()").num(), 2);
    rt::unregister_func("MTEST_READS_Q");
    rt::unregister_func("MTEST_WRITES_Q");
    EXPECT_EQ(rt::macro::type_of("MTEST_READS_Q()"), "UI");
}

TEST(MacroType, TheErrorHandlersLabelTest) {
    // "stk[2][ustk]" as the error handler's report reads it.
    rt::PrivateScope scope;
    EXPECT_EQ(rt::macro::type_of("stk[2][ustk]"), "U");
    scope.declare("STK", rt::Value::array({rt::Value(0), rt::Value::array({rt::Value(7), rt::Value(12)})}));
    EXPECT_EQ(rt::macro::type_of("stk[2][ustk]"), "U");  // USTK missing
    scope.declare("USTK", rt::Value(3));
    EXPECT_EQ(rt::macro::type_of("stk[2][ustk]"), "U");  // out of the array
    rt::var_set("USTK", rt::Value(2));
    EXPECT_EQ(rt::macro::type_of("stk[2][ustk]"), "N");
}

TEST(MacroType, MalformedTextNeverCrashesOrHangs) {
    std::vector<std::string> texts = {
        std::string(100000, '('),
        std::string(100000, ')'),
        std::string(50000, '-') + "1",
        [] {
            std::string s = "1";
            for (int i = 0; i < 50000; ++i) s += "+1";
            return s;
        }(),
        [] {
            std::string s;
            for (int i = 0; i < 20000; ++i) s += "{|| ";
            return s;
        }(),
        [] {
            std::string s;
            for (int i = 0; i < 5000; ++i) s += "IIF(.T.,";
            return s + "1";
        }(),
        std::string(1, '\0'),
        "\"",
        "'",
        "[",
        "{|",
        "{|x|",
        "&(",
        "..",
        ".AND",
        "@",
        "x:",
        "x::y",
        std::string(1000000, 'a'),
    };
    std::mt19937 rng(12345);
    for (int n = 0; n < 2000; ++n) {
        std::string s;
        std::size_t len = rng() % 40;
        static const char alphabet[] = "()[]{}|,.:=+-*/%^$#!<>&@'\"aAxX01.9 TFNAD\x80\xff";
        for (std::size_t i = 0; i < len; ++i) s += alphabet[rng() % (sizeof alphabet - 1)];
        texts.push_back(s);
    }
    for (const auto& t : texts) {
        rt::macro::Diagnostic d;
        rt::macro::CompiledPtr c = rt::macro::try_compile(t, &d);
        std::string type = rt::macro::type_of(t);
        if (!c) {
            EXPECT_EQ(type, "UE") << t.substr(0, 40);
            EXPECT_FALSE(d.message.empty());
            EXPECT_LE(d.offset, t.size());
        }
        mtest::outcome(t);  // evaluation raises at most; never crashes
    }
    EXPECT_EQ(rt::macro::type_of(std::string(100000, '(') + "1" + std::string(100000, ')')), "UE");
}
