// Background and idle tasks: run between the program's operations and from
// the key waits on the runtime's clock (virtual here), taking turns, never
// from inside another task, and safe against a task that fails, removes
// itself or adds another.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "rt/bg.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/macro.h"
#include "rt/sets.h"

using rt::Value;

namespace {

// What the tasks of a test did, in order.
std::string g_log;

rt::BlockPtr logger(std::string mark) {
    return rt::make_block("TEST", [mark](rt::Args&) -> Value {
        g_log += mark;
        return {};
    });
}

class BackgroundTasks : public testing::Test {
protected:
    void SetUp() override {
        h_ = &test::fresh_runtime();
        g_log.clear();
    }
    rt::con::Headless* h_ = nullptr;
};

// Between the program's operations: every setting-201 operations (calls by
// name, block evaluations, expression texts) one active task takes its turn
// while setting 200 is on. What a task does itself is not counted.
TEST_F(BackgroundTasks, ActiveTasksTakeTurnsEverySoManyOperations) {
    enum Op { Block, CallByName, Text };
    struct Case {
        const char* what;
        bool setting;   // setting 200
        int tick;       // setting 201; 0 leaves its default
        bool b_active;  // the second of the tasks a, b, c
        int task_ops;   // blocks each task evaluates when it runs
        int before_on;  // operations before setting 200 is switched on
        Op op;
        int count;  // operations after it
        const char* log;
    } cases[] = {
        {"one turn every 1000 operations by default", true, 0, true, 0, 0, Block, 3500, "abc"},
        {"every 10 operations, in turn", true, 10, true, 0, 0, Block, 45, "abca"},
        {"the tenth operation brings the turn", true, 10, true, 0, 0, Block, 10, "a"},
        {"an inactive task is passed over", true, 10, false, 0, 0, Block, 45, "acac"},
        {"a call by name is an operation", true, 10, true, 0, 0, CallByName, 30, "abc"},
        {"an expression text and each call in it", true, 10, true, 0, 0, Text, 15, "abc"},
        {"the tasks' own operations are not counted", true, 10, true, 25, 0, Block, 30, "abc"},
        {"the count starts when the setting is switched on", true, 10, true, 0, 7, Block, 9, ""},
        {"nothing with the setting off", false, 10, true, 0, 0, Block, 5000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.tick) rt::set(rt::set_no::BackgroundTick, c.tick);
        rt::BlockPtr nothing = rt::make_block("TEST", [](rt::Args&) -> Value { return {}; });
        auto task = [&](const char* mark) {
            return rt::make_block("TEST", [&c, mark, nothing](rt::Args&) -> Value {
                g_log += mark;
                for (int i = 0; i < c.task_ops; ++i) rt::eval_block(nothing);
                return {};
            });
        };
        rt::bg::add(task("a"));
        int b = rt::bg::add(task("b"));
        rt::bg::add(task("c"));
        rt::bg::set_active(b, c.b_active);
        for (int i = 0; i < c.before_on; ++i) rt::eval_block(nothing);
        rt::set(rt::set_no::Background, c.setting);
        for (int i = 0; i < c.count; ++i) {
            if (c.op == Block) rt::eval_block(nothing);
            else if (c.op == CallByName) rt::call("LEN", {Value("x")});
            else rt::macro::eval("LEN('x')");
        }
        EXPECT_EQ(g_log, c.log);
    }
}

// In a key wait, while setting 200 is on, one active task takes its turn at
// every turn of the wait (every idle turn), whatever setting 201 says.
TEST_F(BackgroundTasks, ActiveTasksTakeTurnsAtEveryTurnOfAKeyWait) {
    struct Case {
        const char* what;
        bool setting;    // setting 200
        bool b_active;   // the second of the tasks a, b, c
        double seconds;  // the INKEY wait
        const char* log;
    } cases[] = {
        {"one task every turn, in turn", true, true, 0.2, "abca"},
        {"an inactive task is passed over", true, false, 0.2, "acac"},
        {"the wait ends at its time: no run at its last instant", true, true, 0.15, "abc"},
        {"nothing with the setting off", false, true, 0.5, ""},
    };
    for (const Case& c : cases) {
        SetUp();
        rt::set(rt::set_no::Background, c.setting);
        rt::set(rt::set_no::BackgroundTick, 100000);
        rt::bg::add(logger("a"));
        int b = rt::bg::add(logger("b"));
        rt::bg::add(logger("c"));
        rt::bg::set_active(b, c.b_active);
        const std::int64_t start = rt::clock_ms();
        EXPECT_EQ(rt::inkey(c.seconds), 0) << c.what;
        EXPECT_EQ(g_log, c.log) << c.what;
        EXPECT_EQ(rt::clock_ms() - start, static_cast<std::int64_t>(c.seconds * 1000)) << c.what;
    }
}

TEST_F(BackgroundTasks, IdleTasksTakeTurnsWhileAKeyIsAwaited) {
    rt::bg::idle_add(logger("x"));
    rt::bg::idle_add(logger("y"));
    // Setting 200 is off: idle tasks run all the same, one every idle turn.
    EXPECT_EQ(rt::inkey(0.2), 0);
    EXPECT_EQ(g_log, "xyxy");

    // A wait without limit runs them too until the key comes.
    g_log.clear();
    h_->key('A', 2 * rt::bg::kIdleTurnMs + 20);
    EXPECT_EQ(rt::inkey(0.0), 'A');
    EXPECT_EQ(g_log, "xyx");

    // No task runs where nothing is awaited: a key typed ahead, a poll.
    g_log.clear();
    rt::keyput('B');
    EXPECT_EQ(rt::inkey(1.0), 'B');
    EXPECT_EQ(rt::inkey(), 0);
    EXPECT_EQ(g_log, "");

    // A test's wait without limit on a spent script still fails at once.
    EXPECT_THROW(rt::inkey(0.0), rt::con::ScriptExhausted);
}

TEST_F(BackgroundTasks, ATaskIsNeverRunFromInsideATask) {
    rt::set(rt::set_no::Background, true);
    int self = 0;
    int depth = 0, deepest = 0;
    self = rt::bg::add(rt::make_block("TEST", [&](rt::Args&) -> Value {
        ++depth;
        deepest = std::max(deepest, depth);
        g_log += "t";
        EXPECT_TRUE(rt::bg::running());
        rt::inkey(2.0);                               // a key wait inside the task runs nothing
        rt::call("HB_BACKGROUNDRUN", {Value(self)});  // nor does a run of itself
        --depth;
        return {};
    }));
    rt::bg::idle_add(logger("i"));
    EXPECT_EQ(rt::inkey(0.5), 0);
    EXPECT_EQ(deepest, 1);
    EXPECT_FALSE(rt::bg::running());
    // The task ran once at the first turn and took 2 s of the wait, which
    // then ended: the idle task had that one turn only.
    EXPECT_EQ(g_log, "it");
}

TEST_F(BackgroundTasks, AnIdleTaskMayRunABackgroundTask) {
    int task = rt::bg::add(logger("b"));
    rt::bg::set_active(task, false);
    rt::bg::idle_add(rt::make_block("TEST", [&](rt::Args&) -> Value {
        rt::call("HB_BACKGROUNDRUN", {Value(task)});
        return {};
    }));
    EXPECT_EQ(rt::inkey(0.1), 0);  // two idle turns, setting 200 off, the task inactive
    EXPECT_EQ(g_log, "bb");
}

TEST_F(BackgroundTasks, AFailingTaskLeavesTheRunnerSound) {
    rt::set(rt::set_no::Background, true);
    rt::bg::add(rt::make_block("TEST", [](rt::Args&) -> Value {
        rt::Error e = rt::new_error(static_cast<int>(rt::Gen::ZeroDiv), "Zero divisor", "/");
        rt::raise(e);
        g_log += "after";
        return {};
    }));
    // An error block that breaks out: the wait is left through the break.
    rt::errorblock(Value(rt::make_block("TEST", [](rt::Args&) -> Value { rt::do_break(Value("out")); })));
    Value got;
    bool finished = rt::sequence([] { rt::inkey(3.0); }, [&](const Value& v) { got = v; });
    EXPECT_FALSE(finished);
    EXPECT_EQ(got.text(), "out");
    EXPECT_FALSE(rt::bg::running());
    EXPECT_EQ(rt::bg::count(), 1u);

    // An error block that answers: the task goes on and later turns run it again.
    rt::errorblock(Value(rt::make_block("TEST", [](rt::Args&) -> Value { return false; })));
    EXPECT_EQ(rt::inkey(0.1), 0);
    EXPECT_EQ(g_log, "afterafter");
}

TEST_F(BackgroundTasks, TasksMayRemoveThemselvesAndAddOthersWhileRunning) {
    rt::set(rt::set_no::Background, true);
    rt::bg::add(logger("a"));
    int b = 0;
    b = rt::bg::add(rt::make_block("TEST", [&](rt::Args&) -> Value {
        EXPECT_TRUE(rt::bg::del(b));
        g_log += "b";  // the block runs to its end
        rt::bg::add(logger("n"));
        return {};
    }));
    rt::bg::add(logger("c"));
    EXPECT_EQ(rt::inkey(0.35), 0);
    EXPECT_EQ(g_log, "abcnacn");

    // The same for idle tasks.
    g_log.clear();
    int i = 0;
    i = rt::bg::idle_add(rt::make_block("TEST", [&](rt::Args&) -> Value {
        rt::bg::idle_del(i);
        g_log += "i";
        return {};
    }));
    rt::bg::idle_add(logger("j"));
    rt::set(rt::set_no::Background, false);
    EXPECT_EQ(rt::inkey(0.15), 0);
    EXPECT_EQ(g_log, "ijj");
}

TEST_F(BackgroundTasks, TheFunctionsByName) {
    auto call = [](const char* name, rt::Args args = {}) { return rt::call(name, std::move(args)); };
    Value a = call("HB_BACKGROUNDADD", {Value(logger("a"))});
    Value b = call("HB_BACKGROUNDADD", {Value(logger("b"))});
    EXPECT_EQ(a.num(), 1);
    EXPECT_EQ(b.num(), 2);

    // The active flag: the previous one back, on when the flag is left out.
    EXPECT_EQ(call("HB_BACKGROUNDACTIVE", {a, Value(false)}).log(), true);
    EXPECT_EQ(call("HB_BACKGROUNDACTIVE", {a, Value(false)}).log(), false);
    EXPECT_EQ(call("HB_BACKGROUNDACTIVE", {a}).log(), false);
    EXPECT_EQ(rt::bg::active(a.as_int()), std::optional<bool>(true));
    EXPECT_EQ(call("HB_BACKGROUNDACTIVE", {Value(99), Value(true)}).log(), false);

    // A run by handle: at once, whatever the setting and the flag.
    call("HB_BACKGROUNDACTIVE", {b, Value(false)});
    call("HB_BACKGROUNDRUN", {b});
    EXPECT_EQ(g_log, "b");
    // Without one: one turn, of the next active task.
    call("HB_BACKGROUNDRUN");
    EXPECT_EQ(g_log, "ba");

    // Handles that name no task, a missing one too, are ignored.
    EXPECT_FALSE(call("HB_BACKGROUNDDEL", {Value(7)}).log());
    EXPECT_FALSE(call("HB_BACKGROUNDDEL").log());
    EXPECT_FALSE(call("HB_IDLEDEL", {Value(7)}).log());
    call("HB_BACKGROUNDRUN", {Value(7)});
    EXPECT_EQ(g_log, "ba");

    // Numbering starts again once no task is left.
    EXPECT_TRUE(call("HB_BACKGROUNDDEL", {a}).log());
    EXPECT_EQ(call("HB_BACKGROUNDADD", {Value(logger("c"))}).num(), 3);
    EXPECT_TRUE(call("HB_BACKGROUNDDEL", {b}).log());
    EXPECT_TRUE(call("HB_BACKGROUNDDEL", {Value(3)}).log());
    EXPECT_EQ(call("HB_BACKGROUNDADD", {Value(logger("d"))}).num(), 1);

    Value i = call("HB_IDLEADD", {Value(logger("i"))});
    EXPECT_EQ(i.num(), 1);
    EXPECT_TRUE(call("HB_IDLEDEL", {i}).log());
    EXPECT_EQ(rt::bg::idle_count(), 0u);

    // Something that is no block is the function's argument error.
    int raised = 0;
    rt::errorblock(Value(rt::make_block("TEST", [&](rt::Args& e) -> Value {
        ++raised;
        EXPECT_EQ(rt::as_error(e[0])->gencode, static_cast<int>(rt::Gen::Arg));
        return false;
    })));
    EXPECT_EQ(call("HB_BACKGROUNDADD", {Value(5)}).num(), -1);
    EXPECT_EQ(call("HB_IDLEADD").num(), -1);
    EXPECT_EQ(raised, 2);
    EXPECT_EQ(rt::bg::count(), 1u);
    EXPECT_EQ(rt::bg::idle_count(), 0u);
}

TEST_F(BackgroundTasks, ResetStartsTheTurnsAgainAtTheFirstTask) {
    rt::bg::add(logger("a"));
    rt::bg::add(logger("b"));
    rt::bg::run_turn();
    rt::bg::run_turn();  // the turn has passed the last task
    rt::bg::add(logger("c"));
    rt::bg::reset();
    rt::bg::run_turn();
    EXPECT_EQ(g_log, "aba");  // without the reset "c" would be next

    g_log.clear();
    rt::bg::run_turn();  // in the middle of the list a reset changes nothing
    rt::bg::reset();
    rt::bg::run_turn();
    EXPECT_EQ(g_log, "bc");
}

}  // namespace
