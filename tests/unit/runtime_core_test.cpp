/*
 * Checks the runtime core services one at a time: private and public variables resolved by scope,
 * the function registry, the call stack, error blocks and try blocks, and the settings table. Each
 * test drives a service through its public calls and compares what comes back. Tests that install
 * an error block keep the block that rt::errorblock returns and hand it back at the end, so later
 * code sees the block that was there before. The error-mode test likewise puts back the mode it
 * found.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/memvar.h"
#include "rt/sets.h"

using rt::Value;
namespace n = rt::set_no;

namespace {

// Lookup ignores case, so "Width", "WIDTH" and "width" name one variable. While a PrivateScope
// object lives, a private declared in it hides the same name below. When the object is destroyed
// its privates go, and the name resolves to what lies under it: first the outer private 2, then
// the public 1.
TEST(Variables, PrivatesShadowPublicsAndVanishWithTheirScope) {
    rt::public_declare("Width", Value(1));
    EXPECT_TRUE(rt::var_get("WIDTH").is_number());
    {
        rt::PrivateScope outer;
        outer.declare("width", Value(2));
        EXPECT_EQ(rt::var_get("Width").num(), 2);
        {
            rt::PrivateScope inner;
            EXPECT_EQ(rt::var_get("width").num(), 2);  // callees see their caller's privates
            rt::var_set("fresh", Value("made here"));  // an undeclared name becomes a private here
            inner.declare("WIDTH", Value(3));
            EXPECT_EQ(rt::var_get("width").num(), 3);
        }
        // "fresh" was made private in the inner scope, so it went away with that scope.
        EXPECT_FALSE(rt::var_exists("fresh"));
        EXPECT_EQ(rt::var_get("width").num(), 2);
        rt::var_set("width", Value(5));  // assigns the visible private
    }
    // The 5 went into the outer private, which is gone now, so the public's 1 shows again.
    EXPECT_EQ(rt::var_get("width").num(), 1);
    EXPECT_TRUE(rt::public_declare("new_one")->is_logical());  // a new public starts as .F.
    rt::public_declare("width");
    EXPECT_EQ(rt::var_get("width").num(), 1);  // declaring again keeps the value
}

// Answers "hi " followed by the text of its first argument; registered below under a mixed-case
// name.
Value hello(rt::Args& a) { return Value("hi " + a[0].text()); }

TEST(Registry, NamesAreCaseInsensitiveAndUnknownNamesRaise) {
    // While f lives, hello is registered as Hello_There. The call and the lookup below use other
    // cases of the name, and the registry records "test" as its module.
    test::ScopedFunc f("Hello_There", hello);
    Value got = rt::call("hello_there", rt::Args{Value("you")});
    EXPECT_EQ(got.text(), "hi you");
    EXPECT_EQ(rt::find_func("HELLO_THERE")->module, "test");
    bool raised = false;
    // An unknown name raises error 12 with the name as the operation. try_block then runs the
    // second lambda with that error.
    rt::try_block([&] { rt::call("NO_SUCH_FUNCTION"); },
                  [&](const Value& err) {
                      raised = true;
                      EXPECT_EQ(rt::as_error(err)->gencode, 12);
                      EXPECT_EQ(rt::as_error(err)->operation.text(), "NO_SUCH_FUNCTION");
                  });
    EXPECT_TRUE(raised);
}

// Each ProcFrame adds a level. Level 0 is the newest (b), level 1 its caller (a), and a level past
// the last gives an empty name.
TEST(CallStack, LevelsNamesLinesAndBlocks) {
    rt::ProcFrame a("MAIN", "menu_main", 10);
    rt::ProcFrame b("NAVIGATION", "menu_body", 20);
    EXPECT_EQ(rt::procname(0), "NAVIGATION");
    EXPECT_EQ(rt::procname(1), "MAIN");
    EXPECT_EQ(rt::procname(2), "");
    EXPECT_EQ(rt::procfile(1), "menu_main");
    // Evaluating the block adds a level of its own. Level 0 then reads "(b)NAVIGATION", level 1 is
    // frame b, and procfile(0) is the block's file.
    auto blk = rt::make_block(
        "NAVIGATION", [](rt::Args&) { return Value(rt::procname(0) + "|" + rt::procname(1) + "|" + rt::procfile(0)); },
        "menu_body");
    Value got = rt::eval_block(blk);
    EXPECT_EQ(got.text(), "(b)NAVIGATION|NAVIGATION|menu_body");
    rt::set_line(33);
    EXPECT_EQ(rt::procline(0), 33);
    // module_of keeps the bare file name, without folder or extension, for either kind of
    // separator.
    EXPECT_EQ(rt::module_of("/x/y/menu_run.cpp"), "menu_run");
    EXPECT_EQ(rt::module_of("C:\\x\\errorsys.cpp"), "errorsys");
}

TEST(Errors, AnswersRetryDefaultSubstituteAndTries) {
    std::vector<int> tries;
    // The block reads the Error it is handed each time. A number answer stands in for the
    // operation's result, while a logical answer says whether to retry.
    Value old = rt::errorblock(Value(rt::make_block("TEST", [&](rt::Args& a) -> Value {
        rt::Error* e = rt::as_error(a[0]);
        tries.push_back(e->tries);
        if (e->gencode == 5) return Value(99);  // substitute
        return Value(e->tries < 3);             // retry twice, then default
    })));
    // Error 5 is raised once, with tries 1, and the block's 99 comes back as raise's value.
    rt::Error zero = rt::new_error(5, "Zero divisor", "/");
    EXPECT_EQ(rt::raise(zero).num(), 99);
    rt::Error lock = rt::new_error(41, "Lock failure", "RLOCK");
    int attempts = 0;
    // Each raise of the same lock Error counts one more try. Tries 1 and 2 answer .T., tries 3
    // answers .F., so the loop makes three raises and attempts ends at 3.
    while (++attempts, rt::raise(lock).log()) {
    }
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(tries, (std::vector<int>{1, 1, 2, 3}));
    // Puts the earlier error block back.
    rt::errorblock(old);
}

TEST(Errors, TryBlocksBreakAndThrow) {
    std::string seen;
    // raise does not return inside the try block, so "not here" is never appended, and try_block
    // returns false because its handler ran.
    bool done = rt::try_block(
        [&] {
            rt::Error e = rt::new_error(1, "Argument error", "SUBSTR");
            rt::raise(e);
            seen += "not here";
        },
        [&](const Value& err) { seen += "caught " + rt::as_error(err)->operation.text(); });
    EXPECT_FALSE(done);
    EXPECT_EQ(seen, "caught SUBSTR");
    // An error block of a function inside the try block takes its errors.
    rt::try_block(
        [&] {
            // The error block set inside the try block answers first: its 0 becomes raise's value,
            // and the try block's handler is not called.
            Value mine = rt::errorblock(Value(rt::make_block("F", [](rt::Args&) { return Value(0); })));
            rt::Error e = rt::new_error(5, "Zero divisor", "/");
            EXPECT_EQ(rt::raise(e).num(), 0);
            rt::errorblock(mine);
        },
        [&](const Value&) { ADD_FAILURE() << "the function's own block answers"; });
    // BREAK leaves a break-out block with its value; THROW breaks out with the error.
    Value got;
    // sequence returns false when it is broken out of, and hands the BREAK value to its second
    // lambda.
    EXPECT_FALSE(rt::sequence([] { rt::call("BREAK", rt::Args{Value(7)}); }, [&](const Value& v) { got = v; }));
    EXPECT_EQ(got.num(), 7);
    Value old = rt::errorblock(Value(rt::make_block("T", [](rt::Args&) { return Value(true); })));
    Value err = rt::call("ERRORNEW", rt::Args{Value("BASE"), Value(1), Value(1001), Value("OP"), Value("d")});
    // Even with an error block that answers .T., THROW breaks out, carrying the error from
    // ERRORNEW with "OP" as its operation.
    EXPECT_FALSE(rt::sequence([&] { rt::call("THROW", rt::Args{err}); }, [&](const Value& v) { got = v; }));
    EXPECT_EQ(rt::as_error(got)->operation.text(), "OP");
    rt::errorblock(old);
}

// rt::set with a value stores it and returns the old one; without a value it only reads. cstr
// writes logicals as .T./.F. and numbers right-aligned in ten places. Cases such as Wrap "OFF" or
// EventMask 128 set the value they already had.
TEST(Settings, EachChangeReturnsTheOldValue) {
    struct Case {
        int number;
        Value value;
        std::string old_form, new_form;
    } cases[] = {
        {n::Exact, Value("ON"), ".F.", ".T."},
        {n::SoftSeek, Value("on"), ".F.", ".T."},
        {n::Deleted, Value(true), ".F.", ".T."},
        {n::Wrap, Value("OFF"), ".F.", ".F."},
        {n::Epoch, Value(1920), "      1900", "      1920"},
        {n::DateFormat, Value("dd/mm/yy"), "mm/dd/yy", "dd/mm/yy"},
        {n::EventMask, Value(128), "       128", "       128"},
        {n::Trace, Value("OFF"), ".T.", ".F."},
        {n::TraceStack, Value("CURRENT"), "         2", "         1"},
        {n::Path, Value(""), "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rt::cstr(rt::set(c.number, c.value)), c.old_form) << c.number;
        EXPECT_EQ(rt::cstr(rt::set(c.number)), c.new_form) << c.number;
    }
    // century(true) returns the old state, .F., and widens the year of the date format to four
    // digits; century(false) narrows it back.
    EXPECT_FALSE(rt::century(true));
    EXPECT_EQ(rt::set_text(n::DateFormat), "dd/mm/yyyy");
    rt::century(false);
    EXPECT_EQ(rt::set_text(n::DateFormat), "dd/mm/yy");
    // Giving only the first colour pair keeps the other four pairs of the colour string.
    Value got = rt::set(n::Color, Value("W+/B"));
    EXPECT_EQ(got.text(), "W/N,N/W,N/N,N/N,N/W");
    got = rt::set(n::Color);
    EXPECT_EQ(got.text(), "W+/B,N/W,N/N,N/N,N/W");
}

}  // namespace

#include "errorsys.h"

namespace {

TEST(ErrorMode, SetAndRestore) {
    const int before = merva::seterrormode(1);
    EXPECT_EQ(merva::seterrormode(before), 1);  // the kept value puts the old mode back
    EXPECT_EQ(rt::call("SETERRORMODE", rt::Args{Value(1)}).num(), before);
    EXPECT_EQ(rt::call("SETERRORMODE").num(), 1);  // no argument: mode 0, the old mode returned
    EXPECT_EQ(merva::seterrormode(before), 0);
}

}  // namespace
