// The background-task registry: slots and the runtime's handles through add,
// delete, start-all and stop-all; the heartbeat; the error handler's stop.
#include <gtest/gtest.h>

#include "bckgrtsk.h"
#include "errorsys.h"
#include "fixtures.h"
#include "menubar.h"
#include "rt/bg.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/sets.h"
#include "rt/text.h"
#include "service.h"

namespace con = rt::con;
using rt::Value;

namespace {

int g_runs = 0;

Value counting_block() {
    return Value(rt::make_block("TEST", [](rt::Args&) -> Value {
        ++g_runs;
        return {};
    }));
}

// The registry's slots as "task/idle" handles ("-" for NIL), blank-separated.
std::string slots() {
    std::string out;
    for (int s = 1; s <= merva::bgcount(); ++s) {
        Value pair = rt::call("BGGETTSK", {Value(s)});
        auto h = [](const Value& v) { return v.is_nil() ? std::string("-") : std::to_string(v.as_int()); };
        out += (out.empty() ? "" : " ") + h(rt::at1(pair, 1)) + "/" + h(rt::at1(pair, 2));
    }
    return out;
}

// The live bar's handles as NRTSTATUS gives them.
std::string bar_handles() {
    Value st = rt::call("NRTSTATUS");
    return std::to_string(rt::at1(st, 5).as_int()) + "/" + std::to_string(rt::at1(st, 6).as_int());
}

class BgRegistry : public testing::Test {
protected:
    void SetUp() override {
        h_ = rt::con::headless();
        merva::color();
        g_runs = 0;
    }
    con::Headless* h_ = nullptr;
};

TEST_F(BgRegistry, SlotsAndHandlesThroughAddDeleteStartAndStop) {
    struct Step {
        const char* call;
        Value arg;
        const char* result;  // the answer as CSTR shows it, trimmed
        const char* slots;
        const char* bar;    // the live bar's task handles
        std::size_t tasks;  // background tasks in the runtime
        std::size_t idles;  // idle tasks in the runtime
        bool background;    // setting 200
    } steps[] = {
        {"BGADDTSK", Value(), "0", "", "0/0", 0, 0, false},
        {"BGADDTSK", counting_block(), "1", "1/1", "0/0", 1, 1, false},
        {"BGADDTSK", counting_block(), "2", "1/1 2/2", "0/0", 2, 2, false},
        {"BGDELTSK", Value(1), ".T.", "-/- 2/2", "0/0", 1, 1, false},
        {"BGDELTSK", Value(), ".T.", "-/-", "0/0", 0, 0, false},
        {"BGDELTSK", Value(), ".T.", "", "0/0", 0, 0, false},
        {"BGDELTSK", Value(0), ".F.", "", "0/0", 0, 0, false},
        {"BGADDTSK", counting_block(), "1", "1/1", "0/0", 1, 1, false},
        {"BGDELTSK", Value(2), ".F.", "1/1", "0/0", 1, 1, false},
        {"BGDELTSK", Value(-1), ".F.", "1/1", "0/0", 1, 1, false},
        {"BGSTARTALL", Value(), "NIL", "1/1 2/2", "3/3", 3, 3, true},
        // Started again: a second heartbeat, and the bar's pair replaced, not doubled.
        {"BGSTARTALL", Value(), "NIL", "1/1 2/2 4/4", "5/5", 4, 4, true},
        {"BGSTOPALL", Value(), "NIL", "", "0/0", 0, 0, false},
        {"BGSTOPALL", Value(), "NIL", "", "0/0", 0, 0, false},
        {"BGSTARTALL", Value(), "NIL", "1/1", "2/2", 2, 2, true},
    };
    for (const Step& s : steps) {
        rt::Args args;
        if (!s.arg.is_nil()) args = rt::Args{s.arg};
        Value got = rt::call(s.call, std::move(args));
        std::string what = std::string(s.call) + " -> " + s.slots;
        EXPECT_EQ(rt::alltrim(rt::cstr(got)), s.result) << what;
        EXPECT_EQ(slots(), s.slots) << what;
        EXPECT_EQ(bar_handles(), s.bar) << what;
        EXPECT_EQ(rt::bg::count(), s.tasks) << what;
        EXPECT_EQ(rt::bg::idle_count(), s.idles) << what;
        EXPECT_EQ(rt::set_bool(rt::set_no::Background), s.background) << what;
    }
}

TEST_F(BgRegistry, GetTaskDefaultsToTheLastSlotAndAnswersNilOutsideTheRegistry) {
    merva::bgaddtsk(counting_block());
    merva::bgaddtsk(counting_block());
    Value last = rt::call("BGGETTSK");
    EXPECT_EQ(rt::at1(last, 1).num(), 2);
    EXPECT_EQ(rt::at1(last, 2).num(), 2);
    for (int slot : {3, -1}) {
        Value pair = rt::call("BGGETTSK", {Value(slot)});
        ASSERT_TRUE(pair.is_array()) << slot;
        EXPECT_EQ(pair.arr()->size(), 2u) << slot;
        EXPECT_TRUE(rt::at1(pair, 1).is_nil() && rt::at1(pair, 2).is_nil()) << slot;
    }
}

TEST_F(BgRegistry, ARegisteredBlockRunsInKeyWaitsWhateverTheSetting) {
    merva::bgaddtsk(counting_block());
    // Setting 200 off: only the slot's idle task runs it, every idle turn.
    rt::inkey(0.2);
    EXPECT_EQ(g_runs, 4);
    // On: a background turn at every turn of the wait runs it as well.
    g_runs = 0;
    rt::set(rt::set_no::Background, true);
    rt::inkey(0.2);
    EXPECT_EQ(g_runs, 8);
    // Removed: nothing runs it any more.
    g_runs = 0;
    merva::bgdeltsk(1);
    rt::inkey(2.0);
    EXPECT_EQ(g_runs, 0);
}

TEST_F(BgRegistry, TheHeartbeatMarksTheBottomLeftCornerEachTimeItRuns) {
    con::setpos(3, 7);
    merva::bgstartall();
    const int mark_attr = con::attr_of("G/G*");
    rt::inkey(0.1);
    // Drawn and shown on the device before the wait went on.
    EXPECT_EQ(h_->shown().at(24, 0).ch, '!');
    EXPECT_EQ(h_->shown().at(24, 0).attr, mark_attr);
    EXPECT_EQ(con::row(), 3);
    EXPECT_EQ(con::col(), 7);

    // With setting 200 off its idle task still runs it in key waits.
    rt::set(rt::set_no::Background, false);
    con::put_text(24, 0, "x", 0x07);
    rt::inkey(0.1);
    EXPECT_EQ(con::cell(24, 0).ch, '!');

    // Stopped: it is not drawn again.
    merva::bgstopall();
    con::put_text(24, 0, "x", 0x07);
    rt::inkey(3.0);
    EXPECT_EQ(con::cell(24, 0).ch, 'x');
}

TEST_F(BgRegistry, StopAllOnAnEmptyRegistryChangesNothingOnScreen) {
    con::dispbox(0, 0, 24, 79, "abcdefghi", 0x1E);
    const std::string before = con::savescreen(0, 0, 24, 79);
    merva::bgstopall();
    rt::inkey(1.0);
    EXPECT_EQ(con::savescreen(0, 0, 24, 79), before);
    EXPECT_FALSE(rt::set_bool(rt::set_no::Background));
}

// The error handler switches the bar off and stops every task on its way to
// ending the program, through the names it finds registered.
TEST_F(BgRegistry, TheErrorHandlersQuitStopsEveryTask) {
    test::ScratchDir dir;
    rt::set(rt::set_no::ErrorLog, Value::array({Value(dir.win("merva_error.log")), Value(false)}));
    rt::set(rt::set_no::TraceFile, dir.win("merva.log"));
    rt::set(rt::set_no::Trace, false);
    merva::errorsys();
    rt::public_declare("nort", merva::onortnew(Value::array({Value("1Help")}), {}, {}, {}, {}, {}));
    merva::bgstartall();
    merva::bgaddtsk(counting_block());
    ASSERT_TRUE(merva::quick_help(Value(24), Value("nort")));
    ASSERT_EQ(rt::bg::active(merva::nrtstatus().bgtask), std::optional<bool>(true));
    merva::nrtstatescan();
    ASSERT_EQ(merva::nrtstatus().state, 0);

    h_->key(rt::key::Enter);  // "Завершить"
    try {
        rt::Error e = rt::new_error(1, "description", "OPERATION", 1234);
        rt::raise(e);
        ADD_FAILURE() << "no quit";
    } catch (const rt::Quit& q) {
        EXPECT_EQ(q.code, 1);
    }
    EXPECT_EQ(rt::bg::count(), 0u);
    EXPECT_EQ(rt::bg::idle_count(), 0u);
    EXPECT_EQ(merva::bgcount(), 0);
    EXPECT_EQ(bar_handles(), "0/0");
    EXPECT_FALSE(rt::set_bool(rt::set_no::Background));
    EXPECT_EQ(merva::nrtstatus().state, -1);  // QUICK_HELP() ran: the bar was switched off
}

}  // namespace
