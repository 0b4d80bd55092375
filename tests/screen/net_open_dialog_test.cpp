// The retry dialogs of the shared table opening on the headless screen, with
// scripted keys on the virtual clock: NET_USE's dialog and its period of
// quiet retries, and the dialog of DBOPEN's error handler with its try limit.
#include "../unit/net_open_support.h"

#include "rt/keyboard.h"
#include "service.h"

namespace key = rt::key;
using rt::Value;
using namespace rt::literals;

namespace {

class RetryDialog : public test::NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        h = rt::con::headless();
        rt::public_declare("CFGFILE", "C:\\no\\such\\plorex.txt");
        merva::color();
        rt::con::dispbox(0, 0, 24, 79, "xxxxxxxxx", 0x07);
        cust = table("cust.dbf", {row("NAME", "C", 8)}, {{Value("a")}});
        index(cust, dir.win("cust.ntx"), "NAME");
        setup({{"cust", dir.win(), 1}});
        holder = hold(cust);
        // A retry loop that never ends fails the test instead of hanging it.
        on_error = [this](const rt::Error&) {
            times.push_back(h->now_ms());
            if (times.size() > 5000) rt::do_break(Value("runaway"));
        };
        // F2 in a dialog keeps the screen as it stands then.
        rt::setkey(key::F2, rt::make_block("TEST", [this](rt::Args&) -> Value {
                       shown.clear();
                       for (int r = 9; r <= 16; ++r) shown.push_back(rt::con::row_text(r));
                       return {};
                   }));
    }

    // Runs body; a break out of it gives its value.
    template <class Body>
    Value broke(Body&& body) {
        Value out = "no break";
        rt::sequence(body, [&](const Value& v) { out = v; });
        return out;
    }
    void net_use() { rt::call("NET_USE", {Value("cust/cust")}); }
    Value dbopen(const char* flags = "") {
        return rt::call("DBOPEN",
                        {Value(1), Value("cust"), Value(), Value(), Value(flags), Value::array({Value("cust")})});
    }
    static std::string at(const std::string& row, int col, std::size_t n) { return row.substr(col, n); }
    std::size_t tones() const { return h->rings().size(); }

    rt::con::Headless* h = nullptr;
    std::string cust;
    int holder = 0;
    std::vector<std::int64_t> times;
    std::vector<std::string> shown;
};

// ---- NET_USE ---------------------------------------------------------------------------

TEST_F(RetryDialog, NetUseDrawsItsDialogAndGivingUpBreaksWithOne) {
    h->key(key::F2);
    h->key(key::Right);
    h->key(key::Enter);
    EXPECT_EQ(broke([&] { net_use(); }).num(), 1);
    ASSERT_EQ(shown.size(), 8u);
    const std::string message = "Файл cust.dbf захвачен другим пользователем"_866;
    EXPECT_EQ(at(shown[2], 17, 47), rt::padc(message, 47));
    EXPECT_EQ(at(shown[3], 30, 20), "Продолжать попытки ?"_866);
    EXPECT_EQ(at(shown[5], 16, 27), " Продолжать ... секунд(ы) ▄"_866);
    EXPECT_EQ(at(shown[5], 50, 15), "  Отказаться  ▄"_866);
    EXPECT_EQ(at(shown[6], 17, 26), rt::replicate("▀"_866, 26));
    EXPECT_EQ(at(shown[6], 51, 14), rt::replicate("▀"_866, 14));
    EXPECT_EQ(at(shown[0], 10, 60), "┌"_866 + rt::replicate("─"_866, 58) + "┐"_866);
    EXPECT_EQ(tones(), 2u);
    // Leaving by the break keeps the dialog on the screen, in its colours.
    EXPECT_EQ(rt::con::cell(9, 10).attr, merva::colr_attr(13));
    EXPECT_EQ(rt::con::cell(15, 20).attr, rt::con::color_to_attr("n/r", 0));
    EXPECT_EQ(rt::con::cell(14, 50).attr, rt::con::color_to_attr(merva::colr(77), 0));
    EXPECT_FALSE(rt::rdd::used());
}

TEST_F(RetryDialog, NetUseEscRetriesAtOnceAndAsksAgain) {
    h->key(key::Esc);
    h->key(key::Esc);
    h->key(key::Right);
    h->key(key::Enter);
    EXPECT_EQ(broke([&] { net_use(); }).num(), 1);
    EXPECT_EQ(times.size(), 3u);
    EXPECT_EQ(tones(), 6u);
    EXPECT_EQ(h->pending(), 0u);
}

TEST_F(RetryDialog, NetUsePeriodRetriesWithPausesAndEndsOnTimeAcrossMidnight) {
    // Five seconds before midnight by the time of day.
    h->sleep_ms(static_cast<int>((86400.0 - rt::seconds() - 5.0) * 1000.0));
    const double before = rt::seconds();
    h->key(key::Enter);
    h->keys("10");
    h->key(key::Enter);
    h->key(key::Right);
    h->key(key::Enter);
    EXPECT_EQ(broke([&] { net_use(); }).num(), 1);
    EXPECT_LT(rt::seconds(), before);  // the day turned meanwhile
    ASSERT_GE(times.size(), 3u);
    EXPECT_EQ(tones(), 4u);  // two dialogs
    // The second dialog came once the ten seconds were over, not later.
    const std::int64_t waited = times.back() - times.front();
    EXPECT_GE(waited, 10000);
    EXPECT_LT(waited, 11000);
    // Between the retries of the period the loop pauses.
    for (std::size_t i = 2; i + 1 < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 100) << i;
    EXPECT_LT(times.size(), 200u);
}

TEST_F(RetryDialog, NetUseOpensOnceTheHolderLetsGoDuringThePeriod) {
    on_error = [this](const rt::Error&) {
        times.push_back(h->now_ms());
        if (times.size() == 10) release(holder);
    };
    h->key(key::Enter);
    h->keys("30");
    h->key(key::Enter);
    EXPECT_EQ(rt::cstr(broke([&] { net_use(); })), "no break");
    EXPECT_TRUE(rt::rdd::used());
    EXPECT_FALSE(rt::rdd::neterr());
    EXPECT_EQ(rt::rdd::order_key(1), "NAME");
    EXPECT_EQ(times.size(), 10u);
    EXPECT_EQ(tones(), 2u);
    // The screen under the dialog is back.
    EXPECT_EQ(rt::con::row_text(14), std::string(80, 'x'));
}

// ---- DBOPEN's dialog ---------------------------------------------------------------------

TEST_F(RetryDialog, OpenDbfDrawsItsDialogAndSkippingBreaksWithOne) {
    struct Case {
        const char* name;
        std::vector<int> keys;
    } cases[] = {{"skip", {key::F2, key::Right, key::Enter}}, {"Esc", {key::F2, key::Esc}}};
    for (const Case& c : cases) {
        shown.clear();
        for (int k : c.keys) h->key(k);
        EXPECT_EQ(broke([&] { dbopen(); }).num(), 1) << c.name;
        EXPECT_TRUE(rt::rdd::neterr()) << c.name;
        EXPECT_FALSE(rt::rdd::used()) << c.name;
        ASSERT_EQ(shown.size(), 8u) << c.name;
        EXPECT_EQ(at(shown[2], 15, 43), "Файл cust.dbf захвачен другим пользователем"_866) << c.name;
        EXPECT_EQ(at(shown[3], 15, 33), "Продолжать попытки открыть файл ?"_866) << c.name;
        EXPECT_EQ(at(shown[5], 11, 58),
                  " Продолжать ... секунд(ы) ▄ "_866 + "  Пропустить  ▄ "_866 + "  Завершить  ▄"_866)
            << c.name;
        EXPECT_EQ(at(shown[6], 12, 57),
                  rt::replicate("▀"_866, 26) + "  " + rt::replicate("▀"_866, 14) + "  " + rt::replicate("▀"_866, 13))
            << c.name;
        // The handler puts the screen back; the error block in force before is back.
        for (int r = 9; r <= 17; ++r) EXPECT_EQ(rt::con::row_text(r), std::string(80, 'x')) << c.name << r;
        EXPECT_EQ(errors.size(), 0u) << c.name;
    }
}

TEST_F(RetryDialog, OpenDbfAsksAtMostSevenTimesForOneOpen) {
    struct Case {
        const char* seconds;
        int dialogs;
    } cases[] = {{"0", 7}, {"10", 1}};
    for (const Case& c : cases) {
        errors.clear();
        const std::size_t tones_before = tones();
        for (int i = 0; i < c.dialogs; ++i) {
            h->key(key::Enter);
            h->keys(c.seconds);
            h->key(key::Enter);
        }
        EXPECT_FALSE(dbopen().log()) << c.seconds;
        EXPECT_EQ(h->pending(), 0u) << c.seconds;
        EXPECT_EQ(tones() - tones_before, 2u * static_cast<std::size_t>(c.dialogs)) << c.seconds;
        // After seven retries the failure goes to the error block in force
        // before, which may then neither retry nor skip.
        ASSERT_EQ(errors.size(), 1u) << c.seconds;
        EXPECT_EQ(errors[0].tries - 1, 7) << c.seconds;
        EXPECT_FALSE(errors[0].canretry) << c.seconds;
        EXPECT_FALSE(errors[0].candefault) << c.seconds;
    }
}

TEST_F(RetryDialog, OpenDbfOpensWhenTheHolderLetsGoAndEndsTheProgramOnRequest) {
    rt::setkey(key::F3, rt::make_block("TEST", [this](rt::Args&) -> Value {
                   release(holder);
                   return {};
               }));
    h->key(key::F3);
    h->key(key::Enter);
    h->key(key::Enter);
    EXPECT_TRUE(dbopen().log());
    EXPECT_FALSE(rt::rdd::neterr());
    EXPECT_EQ(rt::rdd::order_key(1), "NAME");
    rt::setkey(key::F3, Value());

    rt::rdd::close_area();
    holder = hold(cust);
    h->key(key::End);
    h->key(key::Enter);
    int code = -1;
    try {
        dbopen();
    } catch (const rt::Quit& q) {
        code = q.code;
    }
    EXPECT_EQ(code, 5);
    EXPECT_EQ(rt::errorlevel(), 5);
    rt::errorlevel(0);
}

}  // namespace
