// Every function's frame carries its own private scope: a name assigned
// without a declaration is a private of the function that runs and goes when
// it returns; callees see their callers' privates; publics declared on
// purpose stay.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/macro.h"
#include "rt/memvar.h"

using rt::Value;

namespace {

// A registered function that evaluates its argument as expression text, as
// the calculator evaluates what the user types.
Value eval_text(rt::Args& a) { return rt::macro::eval(a[0].text()); }

// A registered function that reports whether a name is visible to it.
Value sees(rt::Args& a) { return rt::var_exists(a[0].text()); }

// A block's value, or the codes of the error it raised.
std::string test_outcome_of(const rt::BlockPtr& b) {
    std::string out;
    rt::try_block([&] { out = std::to_string(rt::eval_block(b).num()); },
                  [&](const Value& err) {
                      const rt::Error* e = rt::as_error(err);
                      out = "E" + std::to_string(e->gencode) + "/" + std::to_string(e->subcode);
                  });
    return out;
}

class FrameScopes : public ::testing::Test {
protected:
    test::ScopedFunc eval_{"T_EVAL", eval_text};
    test::ScopedFunc sees_{"T_SEES", sees};
};

TEST_F(FrameScopes, AnAssignmentInsideAFunctionLeavesNoVariableBehind) {
    {
        rt::ProcFrame main("MAIN");
        {
            rt::ProcFrame navigation("NAVIGATION");
            rt::macro::eval("x := 1");
            EXPECT_EQ(rt::var_get("X").num(), 1);  // a private of the running function
            EXPECT_EQ(rt::find_public("X"), nullptr);
        }
        EXPECT_FALSE(rt::var_exists("X"));  // went when NAVIGATION returned

        // Through the registry: the registered function's own scope.
        EXPECT_EQ(rt::call("T_EVAL", {Value("y := 2, y * 10")}).num(), 20);
        EXPECT_FALSE(rt::var_exists("Y"));
        EXPECT_EQ(rt::macro::eval("T_EVAL('z := 3') + 1").num(), 4);
        EXPECT_FALSE(rt::var_exists("Z"));
    }
    EXPECT_FALSE(rt::var_exists("X"));
}

TEST_F(FrameScopes, CalleesSeeAndChangeTheirCallersPrivates) {
    rt::ProcFrame main("MAIN");
    rt::macro::eval("p := 'outer'");
    {
        rt::ProcFrame run_item("RUN_ITEM");
        EXPECT_TRUE(rt::call("T_SEES", {Value("P")}).log());
        rt::call("T_EVAL", {Value("p := p + '+inner'")});  // the visible variable is assigned
        // __MVPUT inside T_EVAL makes a private of T_EVAL, gone when it returns.
        rt::macro::eval("T_EVAL(\"__MVPUT('q', 1)\")");
    }
    const Value p = rt::var_get("P");
    EXPECT_EQ(p.text(), "outer+inner");
    EXPECT_FALSE(rt::var_exists("Q"));
}

TEST_F(FrameScopes, NestedFramesEachReleaseTheirOwn) {
    rt::ProcFrame main("MAIN");
    rt::macro::eval("a := 1");
    {
        rt::ProcFrame level1("LEVEL1");
        rt::macro::eval("b := a + 1");
        {
            rt::ProcFrame level2("LEVEL2");
            rt::PrivateScope own;
            own.declare("A", Value(100));  // hides MAIN's A for LEVEL2 and its callees
            rt::macro::eval("c := a + b");
            EXPECT_EQ(rt::var_get("C").num(), 102);
        }
        EXPECT_FALSE(rt::var_exists("C"));
        EXPECT_EQ(rt::var_get("A").num(), 1);
        EXPECT_EQ(rt::var_get("B").num(), 2);
    }
    EXPECT_FALSE(rt::var_exists("B"));
    EXPECT_EQ(rt::var_get("A").num(), 1);
}

TEST_F(FrameScopes, PublicsDeclaredOnPurposeOutliveTheFunction) {
    {
        rt::ProcFrame main("MAIN");
        rt::public_declare("MENUTITLE", Value("t"));
        rt::call("__MVPUBLIC", {Value("KEEP")});
        rt::macro::eval("KEEP := 5, MENUTITLE := 'u'");  // existing publics are assigned, not hidden
    }
    EXPECT_EQ(rt::var_get("KEEP").num(), 5);
    const Value title = rt::var_get("MENUTITLE");
    EXPECT_EQ(title.text(), "u");
}

TEST_F(FrameScopes, ABlockCreatesVariablesOfTheFunctionThatEvaluatesIt) {
    rt::ProcFrame main("MAIN");
    rt::BlockPtr b = rt::macro::compile_block("{|| made := 7}");
    {
        rt::ProcFrame caller("CALLER");
        rt::eval_block(b);
        EXPECT_EQ(rt::var_get("MADE").num(), 7);  // the block's frame has no scope of its own
    }
    EXPECT_FALSE(rt::var_exists("MADE"));
    // __MVPUT assigns on behalf of the expression that calls it.
    rt::macro::eval("__MVPUT('viaput', 8)");
    EXPECT_EQ(rt::var_get("VIAPUT").num(), 8);
    EXPECT_EQ(rt::find_public("VIAPUT"), nullptr);
}

TEST_F(FrameScopes, AnErrorLeavingAFunctionStillReleasesItsPrivates) {
    rt::ProcFrame main("MAIN");
    bool broke = !rt::sequence([] {
        rt::ProcFrame inner("INNER");
        rt::macro::eval("gone := 1");
        rt::do_break();
    });
    EXPECT_TRUE(broke);
    EXPECT_FALSE(rt::var_exists("GONE"));
    rt::macro::eval("after := 2");  // the scopes are still in step
    EXPECT_EQ(rt::var_get("AFTER").num(), 2);
}

// A compiled block remembers what its names meant; each evaluation must
// still see the binding in force then.
TEST_F(FrameScopes, ACompiledBlockFollowsTheBindingsOfEachEvaluation) {
    rt::BlockPtr read = rt::macro::compile_block("{|| v}");
    rt::BlockPtr write = rt::macro::compile_block("{|| v := v * 10}");
    rt::public_declare("V", Value(1));
    EXPECT_EQ(rt::eval_block(read).num(), 1);
    {
        rt::ProcFrame caller("CALLER");
        rt::PrivateScope own;
        own.declare("V", Value(2));
        EXPECT_EQ(rt::eval_block(read).num(), 2);
        rt::eval_block(write);
        EXPECT_EQ(rt::eval_block(read).num(), 20);
        {
            rt::ProcFrame inner("INNER");
            rt::macro::eval("v := 3");  // the visible private, not a new one
            EXPECT_EQ(rt::eval_block(read).num(), 3);
        }
        EXPECT_EQ(rt::eval_block(read).num(), 3);
    }
    EXPECT_EQ(rt::eval_block(read).num(), 1);  // the private went; the public again
    rt::eval_block(write);
    EXPECT_EQ(rt::find_public("V")->num(), 10);
    rt::publics_clear();
    {
        rt::ProcFrame caller("CALLER");
        rt::macro::eval("v := 4");
        EXPECT_EQ(rt::eval_block(read).num(), 4);
    }
    EXPECT_EQ(test_outcome_of(read), "E14/1003");  // no variable any more
}

}  // namespace
