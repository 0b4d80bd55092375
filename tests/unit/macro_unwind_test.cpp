// A fault the parser finds deep inside a text unwinds the parser back to its
// caller, which then raises the syntax error with the text: what the callers
// held across the parse (the text itself among it) is still theirs after
// the unwinding, through the error block, a break out of it and a try block.
#include <gtest/gtest.h>

#include <string>

#include "macro_support.h"
#include "recording.h"
#include "rt/funcs.h"

namespace {

// Faults found after the parser had built and nested part of a tree.
constexpr const char* kFaulty[] = {"S = 1 .AND.", "S = aVal[1] .AND.", "x := (1 + 2) * (3 -",
                                   "{|a| a + }",  "f(1, {2, {3}}, ",   "!(.T. .OR. (1 = 1 .AND."};

std::string first_arg(const rt::Error& e) { return e.args.is_array() ? rt::cstr(rt::at1(e.args, 1)) : "?"; }

}  // namespace

TEST(MacroUnwind, ASyntaxErrorFoundDeepCarriesTheWholeText) {
    for (const char* text : kFaulty) {
        // The error block's substitute becomes the compiled block's value.
        std::string seen;
        {
            test::RecordErrors handler([&](rt::Error& e) {
                seen = std::to_string(e.gencode) + " " + first_arg(e);
                return rt::Value("substitute");
            });
            rt::BlockPtr b = rt::macro::compile_block(text);
            EXPECT_EQ(rt::cstr(rt::eval_block(b, rt::Args{})), "substitute") << text;
            EXPECT_EQ(seen, "7 " + std::string(text));
            seen.clear();
            EXPECT_EQ(rt::cstr(rt::macro::eval(text)), "substitute") << text;
            EXPECT_EQ(seen, "7 " + std::string(text));
        }

        // An error block that breaks out leaves through the compiler's caller.
        seen.clear();
        {
            test::RecordErrors breaker([&](rt::Error& e) -> rt::Value {
                seen = first_arg(e);
                rt::do_break(rt::Value(7));
            });
            rt::Value broke;
            EXPECT_FALSE(rt::sequence([&] { rt::macro::compile_block(text); }, [&](const rt::Value& v) { broke = v; }))
                << text;
            EXPECT_EQ(broke.num(), 7) << text;
            EXPECT_EQ(seen, text);
        }

        // In a try block the error object reaches the recovery.
        EXPECT_EQ(mtest::outcome(text), "E7/1449") << text;
    }
}
