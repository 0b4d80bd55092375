// The cancel key and break requests, in key waits and while code runs: with
// the cancel setting on they end the program as a quit does; with it off
// Alt+C is an ordinary key and a break request is dropped. Ctrl+C is always
// a key.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/headless.h"
#include "rt/keyboard.h"
#include "rt/opcount.h"
#include "rt/sets.h"

namespace key = rt::key;
using rt::Value;

namespace {

struct Case {
    const char* what;
    bool cancel;
    bool brk;   // a break request before the keys
    int first;  // the first key typed; 'x' follows it
    bool quits;
    int got;  // INKEY's answer when it does not quit
};

TEST(CancelKey, AltCAndBreakRequestsFollowTheCancelSetting) {
    const Case cases[] = {
        {"Alt+C, cancel on", true, false, key::alt('C'), true, 0},
        {"Alt+C, cancel off", false, false, key::alt('C'), false, key::alt('C')},
        {"a break request, cancel on", true, true, 'a', true, 0},
        {"a break request, cancel off: dropped", false, true, 'a', false, 'a'},
        {"Ctrl+C is a key with cancel on", true, false, key::ctrl('C'), false, 515},
        {"Alt+X is a key with cancel on", true, false, key::alt('X'), false, key::alt('X')},
    };
    for (const Case& c : cases) {
        rt::con::Headless& h = test::fresh_runtime();
        rt::set(rt::set_no::Cancel, c.cancel);
        rt::errorlevel(3);
        if (c.brk) h.break_request();
        h.key(c.first, 100);
        h.key('x');
        if (c.quits) {
            try {
                rt::inkey(0.0);
                ADD_FAILURE() << c.what << ": no quit";
            } catch (const rt::Quit& q) {
                EXPECT_EQ(q.code, 3) << c.what << ": the exit code is the last ERRORLEVEL";
            }
        } else {
            EXPECT_EQ(rt::inkey(0.0), c.got) << c.what;
            EXPECT_EQ(rt::inkey(0.0), 'x') << c.what;
        }
        rt::errorlevel(0);
    }
}

// While code runs without waiting for a key (a loop of block evaluations),
// the count of operations looks at the console: with the cancel setting on,
// Alt+C typed meanwhile or a break request ends the program as a quit does;
// with it off the loop runs on, Alt+C waits in the type-ahead as a key and
// the break request is dropped. The loop is bounded by a count of operations,
// not by time: a few looks' worth, and the first look after a fresh start
// reads the console.
TEST(CancelKey, EndsALoopThatNeverWaitsForAKey) {
    struct Row {
        const char* what;
        bool cancel;
        bool brk;    // a break request comes
        bool alt_c;  // Alt+C has been typed
        bool quits;
        int then;  // INKEY's answer after a loop that did not end
    } rows[] = {
        {"Alt+C, cancel on", true, false, true, true, 0},
        {"a break request, cancel on", true, true, false, true, 0},
        {"Alt+C, cancel off: a key", false, false, true, false, key::alt('C')},
        {"a break request, cancel off: dropped", false, true, false, false, 0},
    };
    constexpr int kOperations = 4 * rt::opcount::kLookEvery;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        rt::con::Headless& h = test::fresh_runtime();
        rt::set(rt::set_no::Cancel, r.cancel);
        rt::errorlevel(3);
        if (r.brk) h.break_request();
        if (r.alt_c) h.delivered(key::alt('C'));
        int done = 0;
        rt::BlockPtr turn = rt::make_block("TEST", [&done](rt::Args&) -> Value {
            ++done;
            return {};
        });
        bool quit = false;
        try {
            for (int i = 0; i < kOperations; ++i) rt::eval_block(turn);
        } catch (const rt::Quit& q) {
            quit = true;
            EXPECT_EQ(q.code, 3) << "the exit code is the last ERRORLEVEL";
            EXPECT_LE(done, rt::opcount::kLookEvery) << "ended at the first look";
        }
        EXPECT_EQ(quit, r.quits);
        if (!r.quits) {
            EXPECT_EQ(done, kOperations);
            // Both were taken during the loop: with the setting on now, the
            // Alt+C already in the type-ahead is a key, and no break request
            // is left to end the program.
            rt::set(rt::set_no::Cancel, true);
            EXPECT_EQ(rt::inkey(), r.then);
        }
        rt::errorlevel(0);
    }
}

// A headless console on which Alt+C or a break request comes at a moment of
// virtual time, whatever the program is doing then.
class CancelAt : public rt::con::Headless {
public:
    CancelAt(std::int64_t at_ms, bool brk) : at_(at_ms), brk_(brk) {}
    void sleep_ms(int ms) override {
        Headless::sleep_ms(ms);
        arrive();
    }
    bool poll_event(rt::con::InputEvent& ev) override {
        arrive();
        return Headless::poll_event(ev);
    }
    bool take_break() override {
        arrive();
        return Headless::take_break();
    }

private:
    void arrive() {
        if (done_ || now_ms() < at_) return;
        done_ = true;
        if (brk_) break_request();
        else delivered(key::alt('C'));
    }
    std::int64_t at_;
    bool brk_;
    bool done_ = false;
};

// The waits that take no key (a sleep, a tone, a tone below hearing that is
// only a pause) look for the cancel key as the key waits do: Alt+C or a
// break request one second in ends a long wait at once with the setting on;
// with it off the wait lasts its length, Alt+C waits in the type-ahead as a
// key and the break request is dropped.
TEST(CancelKey, EndsTheWaitsThatTakeNoKey) {
    const struct {
        const char* what;
        const char* name;
        std::vector<Value> args;
        std::int64_t length_ms;
    } waits[] = {
        {"HB_IDLESLEEP(20)", "HB_IDLESLEEP", {Value(20)}, 20000},
        {"TONE(440, 999)", "TONE", {Value(440), Value(999)}, 54890},
        {"TONE(20, 999), a pause", "TONE", {Value(20), Value(999)}, 54890},
    };
    const struct {
        const char* what;
        bool cancel, brk, quits;
        int then;  // INKEY's answer after a wait that did not end the program
    } rows[] = {
        {"Alt+C, cancel on", true, false, true, 0},
        {"a break request, cancel on", true, true, true, 0},
        {"Alt+C, cancel off: a key", false, false, false, key::alt('C')},
        {"a break request, cancel off: dropped", false, true, false, 0},
    };
    constexpr std::int64_t kAt = 1000;
    for (const auto& w : waits) {
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(w.what) + ", " + r.what);
            test::fresh_runtime();
            auto owned = std::make_unique<CancelAt>(kAt, r.brk);
            CancelAt& h = *owned;
            rt::con::install(std::move(owned));
            rt::set(rt::set_no::Cancel, r.cancel);
            rt::errorlevel(3);
            bool quit = false;
            try {
                rt::Args args(w.args);
                rt::call(w.name, args);
            } catch (const rt::Quit& q) {
                quit = true;
                EXPECT_EQ(q.code, 3);
            }
            EXPECT_EQ(quit, r.quits);
            if (r.quits) {
                EXPECT_GE(h.now_ms(), kAt);
                EXPECT_LE(h.now_ms(), kAt + 50) << "ended within a look of the key";
            } else {
                EXPECT_EQ(h.now_ms(), w.length_ms) << "the whole length";
                rt::set(rt::set_no::Cancel, true);
                EXPECT_EQ(rt::inkey(), r.then);
            }
            rt::errorlevel(0);
        }
    }
}

// A key stuffed into the type-ahead is no cancel key: only the device's are.
TEST(CancelKey, StuffedAltCIsAKey) {
    rt::set(rt::set_no::Cancel, true);
    rt::keyput(key::alt('C'));
    EXPECT_EQ(rt::inkey(0.0), key::alt('C'));
}

// Clearing the type-ahead forgets what the device has delivered and nobody has read.
TEST(TypeAhead, ClearingDrainsWhatTheDeviceDelivered) {
    rt::con::Headless& h = *rt::con::headless();
    h.delivered('a');
    h.delivered('b');
    h.key('c');
    rt::keyput('z');
    rt::keyboard_clear();
    EXPECT_EQ(rt::inkey(0.0), 'c');
}

// The text left for the user's screen is written there after the device is given back.
TEST(ExitText, WrittenAfterTheDeviceIsGivenBack) {
    rt::con::Headless& h = *rt::con::headless();
    rt::con::leave_on_exit("line 1\nline 2\n");
    EXPECT_EQ(h.left_text(), "");
    rt::con::shutdown();
    EXPECT_EQ(h.left_text(), "line 1\nline 2\n");
    rt::con::shutdown();
    EXPECT_EQ(h.left_text(), "line 1\nline 2\n") << "written once";
}

}  // namespace
