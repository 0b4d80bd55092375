// The lock-conflict dialog on the headless screen: a shared table open twice,
// area A holding the lock that area B asks for. The host's box block BBOX
// is the test's own; the timed attempts run on the virtual clock, each one
// costing a quarter of a second.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../unit/rdd_support.h"
#include "net.locks.h"
#include "service.h"

namespace con = rt::con;
namespace key = rt::key;
using rt::Value;
using namespace rt::literals;

namespace {

// One lock attempt, counted: each attempt takes `cost_ms`
// (250 ms unless a test says otherwise); at attempt `release_at` area A lets
// its locks go first.
struct Attempts {
    static inline int calls = 0;
    static inline int release_at = 0;
    static inline int cost_ms = 250;
    static inline std::vector<std::int64_t> at;  // when each attempt began
    static bool call(bool table) {
        at.push_back(rt::clock_ms());
        con::headless()->sleep_ms(cost_ms);
        // A dialog that would try far too long gets the lock, so that a
        // test of its timing fails at once instead of running on.
        if (++calls > 1000) return true;
        if (calls == release_at) {
            const int back = rt::rdd::select_area(1);
            rt::rdd::unlock(0);
            rt::rdd::select_area(back);
        }
        return merva::lock_attempt.real(table);
    }
};

class LockDialog : public test::TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        h = &test::fresh_palette_screen();
        // The run settings of the system: insert on, confirm on, scoreboard off.
        rt::set(rt::set_no::Insert, Value(true));
        rt::set(rt::set_no::Confirm, Value(true));
        rt::set(rt::set_no::Scoreboard, Value(false));
        recorder.emplace(errors);
        const std::string path = make("client.dbf", {row("N", "N", 5)});
        ASSERT_TRUE(use(path, "A", false));
        fn("DBAPPEND");
        fn("DBCLOSEAREA");
        ASSERT_TRUE(use(path, "A", true));       // area 1: the other program
        ASSERT_TRUE(use(path, "CLIENT", true));  // area 2: the caller
        con::setcolor("W/N");
        if (with_box())
            rt::public_declare("BBOX", Value(rt::make_block("TEST", [this](rt::Args& a) {
                                   std::vector<int> got;
                                   for (std::size_t i = 0; i < a.size(); ++i) got.push_back(a[i].as_int());
                                   boxes.push_back(got);
                                   con::dispbox(9, 10, 16, 69, "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA", con::color_attr(0));
                                   return Value();
                               })));
        f10_marker = Value(rt::make_block("TEST", [](rt::Args&) { return Value(); }));
        rt::setkey(key::F10, f10_marker);
        rt::setkey(key::F1, Value(rt::make_block("TEST", [this](rt::Args&) {
                       shots.push_back(con::savescreen(0, 0, 24, 79));
                       f10_during.push_back(rt::setkey(key::F10));
                       return Value();
                   })));
        before = con::savescreen(0, 0, 24, 79);
        colour = con::setcolor();
        Attempts::calls = 0;
        Attempts::release_at = 0;
        Attempts::cost_ms = 250;
        Attempts::at.clear();
    }
    void TearDown() override {
        rt::setkey(key::F1, Value());
        rt::setkey(key::F10, Value());
        TableTest::TearDown();
    }
    virtual bool with_box() const { return true; }
    static bool a_locks(const char* lock) {
        const int back = rt::rdd::select_area(1);
        const bool ok = fn(lock).log();
        rt::rdd::select_area(back);
        return ok;
    }
    bool ask(std::vector<int> keys, rt::Args args = {}) {
        for (int k : keys) h->key(k);
        const bool held = merva::ask_lock(args);
        EXPECT_EQ(h->pending(), 0u) << "every scripted key was read";
        return held;
    }
    // The dialog as it was left: nothing of it on the screen, the colour
    // and the F10 binding as before.
    void expect_closed() const {
        EXPECT_EQ(con::savescreen(0, 0, 24, 79), before);
        EXPECT_EQ(con::setcolor(), colour);
        EXPECT_EQ(rt::setkey(key::F10).block(), f10_marker.block());
    }
    static std::string text_of(const std::string& cells, int r, int c, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += cells[static_cast<std::size_t>((r * 80 + c + i) * 2)];
        return s;
    }
    static int attr_of(const std::string& cells, int r, int c) {
        return static_cast<unsigned char>(cells[static_cast<std::size_t>((r * 80 + c) * 2 + 1)]);
    }
    // Keys that arrive a moment later: the timed attempts, which take only
    // the keys already there, leave them to the prompts.
    void later(std::initializer_list<int> keys) const {
        for (int k : keys) h->key(k, 1);
    }
    std::vector<int> tones() const {
        std::vector<int> out;
        for (const auto& r : h->rings()) out.push_back(r.freq_hz);
        return out;
    }

    con::Headless* h = nullptr;
    std::vector<std::vector<int>> boxes;
    std::vector<std::string> shots;
    std::vector<Value> f10_during;
    Value f10_marker;
    std::string before, colour;
};

TEST_F(LockDialog, AFreeLockIsTakenWithoutTheDialog) {
    struct Case {
        const char* name;
        rt::Args args;
        const char* held;  // what A can no longer take
    } cases[] = {
        {"record lock", {}, "RLOCK"},
        {"table lock", {Value("CLIENT"), Value(), Value(), Value(), Value(1)}, "RLOCK"},
    };
    for (Case& c : cases) {
        EXPECT_TRUE(merva::ask_lock(c.args)) << c.name;
        EXPECT_TRUE(boxes.empty()) << c.name;
        expect_closed();
        EXPECT_FALSE(a_locks(c.held)) << c.name;
        fn("DBUNLOCK");
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(LockDialog, TheDialogNamesTheTableAndTheLockAndGivesUpOnTheSecondPrompt) {
    const std::string record = "Запись в файле client.dbf захвачена другим пользователем"_866;
    const std::string table = "Файл client.dbf захвачен другим пользователем"_866;
    struct Case {
        const char* name;
        rt::Args args;
        const std::string& message;
        int text_attr;
    } cases[] = {
        {"record lock of the current area", {}, record, merva::colr_attr(13)},
        {"record lock by alias, own colour", {Value(" Client "), Value("W+/B")}, record, 0x1F},
        {"table lock by number", {Value(2), Value(), Value(), Value(), Value("x")}, table, merva::colr_attr(13)},
    };
    ASSERT_TRUE(a_locks("FLOCK"));
    for (Case& c : cases) {
        boxes.clear();
        shots.clear();
        f10_during.clear();
        EXPECT_FALSE(ask({key::F1, key::Right, key::Enter}, c.args)) << c.name;
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0], (std::vector<int>{9, 10, 16, 69, 1, 1, 13, 1})) << c.name;
        ASSERT_EQ(shots.size(), 1u) << c.name;
        const std::string& s = shots[0];
        EXPECT_EQ(text_of(s, 11, 12, 57), rt::padc(c.message, 57)) << c.name;
        EXPECT_EQ(attr_of(s, 11, 12), c.text_attr) << c.name;
        EXPECT_EQ(text_of(s, 12, 30, 20), "Продолжать попытки ?"_866) << c.name;
        EXPECT_EQ(attr_of(s, 12, 30), c.text_attr) << c.name;
        EXPECT_EQ(text_of(s, 14, 16, 26), " Продолжать ... секунд(ы) "_866) << c.name;
        EXPECT_EQ(attr_of(s, 14, 16), merva::colr_attr(77)) << c.name << ": the highlight starts on the first";
        EXPECT_EQ(text_of(s, 14, 50, 14), "  Отказаться  "_866) << c.name;
        EXPECT_EQ(attr_of(s, 14, 50), merva::colr_attr(2)) << c.name;
        // The button shadows in black on red.
        EXPECT_EQ(text_of(s, 14, 42, 1), "\xDC") << c.name;
        EXPECT_EQ(text_of(s, 15, 16, 28), "x" + std::string(26, '\xDF') + "x") << c.name;
        EXPECT_EQ(text_of(s, 14, 64, 1), "\xDC") << c.name;
        EXPECT_EQ(text_of(s, 15, 50, 16), "x" + std::string(14, '\xDF') + "x") << c.name;
        for (int col : {42, 64}) EXPECT_EQ(attr_of(s, 14, col), 0x40) << c.name;
        for (int col : {17, 42, 51, 64}) EXPECT_EQ(attr_of(s, 15, col), 0x40) << c.name;
        // F10 types Esc while the dialog runs.
        ASSERT_EQ(f10_during.size(), 1u);
        EXPECT_TRUE(f10_during[0].is_block());
        EXPECT_NE(f10_during[0].block(), f10_marker.block()) << c.name;
        expect_closed();
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(LockDialog, EscAndF10AtThePromptsShowThemAgain) {
    ASSERT_TRUE(a_locks("RLOCK"));
    EXPECT_FALSE(ask({key::Esc, key::F1, key::F10, key::F1, key::Right, key::Enter}));
    EXPECT_EQ(shots.size(), 2u);
    EXPECT_EQ(boxes.size(), 1u) << "the box is drawn once";
    EXPECT_TRUE(tones().empty());
    expect_closed();
}

TEST_F(LockDialog, TimedAttemptsRunForTheSecondsLessOne) {
    struct Case {
        const char* name;
        std::vector<int> seconds_keys;  // typed into the seconds field, and how it is left
        int attempts;
    } cases[] = {
        {"5 as it starts", {key::Enter}, 17},
        {"2 typed", {'2', key::Enter}, 5},
        {"0: one attempt", {'0', key::Enter}, 1},
        {"Esc leaves the field: one attempt", {'9', key::Esc}, 1},
        {"F10 types Esc: one attempt", {'9', key::F10}, 1},
    };
    ASSERT_TRUE(a_locks("RLOCK"));
    auto stub = rt::standin(merva::lock_attempt, &Attempts::call);
    for (const Case& c : cases) {
        Attempts::calls = 0;
        h->key(key::Enter);
        for (int k : c.seconds_keys) h->key(k);
        later({key::Right, key::Enter});
        const std::size_t rung = h->rings().size();
        EXPECT_FALSE(merva::ask_lock({})) << c.name;
        EXPECT_EQ(h->pending(), 0u) << c.name;
        EXPECT_EQ(Attempts::calls - 1, c.attempts) << c.name;
        const std::vector<int> all = tones();
        EXPECT_EQ(std::vector<int>(all.begin() + static_cast<long>(rung), all.end()), (std::vector<int>{300, 300}))
            << c.name;
        expect_closed();
    }
}

// An attempt that fails at once is not repeated at once: the attempts of a
// timed wait come some tens of milliseconds apart, on the runtime's clock,
// whatever an attempt costs; one that takes longer than the gap by itself
// is followed at once (the quarter-second attempts above).
TEST_F(LockDialog, TimedAttemptsComeSomeTensOfMillisecondsApart) {
    ASSERT_TRUE(a_locks("RLOCK"));
    auto stub = rt::standin(merva::lock_attempt, &Attempts::call);
    for (int cost : {0, 30}) {
        SCOPED_TRACE(cost);
        Attempts::calls = 0;
        Attempts::at.clear();
        Attempts::cost_ms = cost;
        h->keys("\r3\r");  // three seconds: attempts for two
        later({key::Right, key::Enter});
        EXPECT_FALSE(merva::ask_lock({}));
        EXPECT_EQ(h->pending(), 0u);
        // The first attempt is the one before the dialog.
        ASSERT_GE(Attempts::at.size(), 3u);
        const std::vector<std::int64_t> timed(Attempts::at.begin() + 1, Attempts::at.end());
        const std::int64_t span = timed.back() - timed.front();
        EXPECT_GE(span, 1900);
        EXPECT_LE(span, 2100);
        for (std::size_t i = 1; i < timed.size(); ++i) {
            EXPECT_GE(timed[i] - timed[i - 1], 20) << "attempt " << i;
            EXPECT_LE(timed[i] - timed[i - 1], 100) << "attempt " << i;
        }
        const double per_second = static_cast<double>(timed.size() - 1) * 1000.0 / static_cast<double>(span);
        EXPECT_GE(per_second, 10.0);
        EXPECT_LE(per_second, 50.0);
    }
}

TEST_F(LockDialog, TheSecondsValueSurvivesAnotherRound) {
    ASSERT_TRUE(a_locks("RLOCK"));
    auto stub = rt::standin(merva::lock_attempt, &Attempts::call);
    h->keys("\r2\r");
    later({key::Enter});
    h->key(key::Enter);
    later({key::Right, key::Enter});
    EXPECT_FALSE(ask({}));
    EXPECT_EQ(Attempts::calls - 1, 5 + 5);
    EXPECT_EQ(tones(), (std::vector<int>{300, 300, 300, 300}));
}

TEST_F(LockDialog, TheLockLetGoWhileTheDialogTriesIsTaken) {
    ASSERT_TRUE(a_locks("RLOCK"));
    auto stub = rt::standin(merva::lock_attempt, &Attempts::call);
    Attempts::release_at = 8;
    EXPECT_TRUE(ask({key::Enter, key::Enter}));
    EXPECT_EQ(Attempts::calls, 8);
    EXPECT_EQ(tones(), std::vector<int>{200});
    expect_closed();
    EXPECT_TRUE(fn("ISLOCKED").log());
    EXPECT_FALSE(a_locks("RLOCK"));
}

TEST_F(LockDialog, TheTimedAttemptsEndOnTimeAcrossMidnight) {
    // The time of day two seconds before midnight.
    const double now = rt::seconds();
    h->sleep_ms(static_cast<int>((86400.0 - now - 2.0) * 1000.0));
    ASSERT_GT(rt::seconds(), 86397.0);
    ASSERT_TRUE(a_locks("RLOCK"));
    auto stub = rt::standin(merva::lock_attempt, &Attempts::call);
    h->keys("\r\r");
    later({key::Right, key::Enter});
    EXPECT_FALSE(ask({}));
    EXPECT_EQ(Attempts::calls - 1, 17);
    EXPECT_LT(rt::seconds(), 10.0) << "the day turned while it tried";
}

TEST_F(LockDialog, AnAreaWithoutATableIsReportedInAMessageBox) {
    struct Case {
        rt::Args args;
        int caller;
        const char* digits;
    } cases[] = {
        {{Value(4)}, 2, "4"},
        {{}, 3, "3"},
    };
    for (Case& c : cases) {
        errors.clear();
        shots.clear();
        rt::rdd::select_area(c.caller);
        EXPECT_FALSE(ask({key::F1, key::Enter}, c.args)) << c.digits;
        ASSERT_EQ(errors.size(), 1u) << c.digits;
        EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::NoTable)) << c.digits;
        ASSERT_EQ(shots.size(), 1u) << c.digits;
        const std::string line = "Нет открытой базы в "_866 + std::string(c.digits) + "-й области"_866;
        bool shown = false;
        for (int r = 0; r < 25; ++r) shown = shown || text_of(shots[0], r, 0, 80).find(line) != std::string::npos;
        EXPECT_TRUE(shown) << c.digits;
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(fn("SELECT").num(), c.caller);
    }
}

// The host program made no BBOX.
class NoHostBox : public LockDialog {
protected:
    bool with_box() const override { return false; }
};

TEST_F(NoHostBox, TheMissingVariableErrorEndsTheDialogBeforeAnythingIsDrawn) {
    ASSERT_FALSE(rt::var_exists("BBOX"));
    ASSERT_TRUE(a_locks("RLOCK"));
    int caught = 0;
    EXPECT_FALSE(rt::try_block(
        [] {
            merva::ask_lock({Value(), Value("GR+/B")});
        },
        [&](const Value& e) { caught = rt::as_error(e)->gencode; }));
    EXPECT_EQ(caught, static_cast<int>(rt::Gen::NoVar));
    expect_closed();
}

}  // namespace
