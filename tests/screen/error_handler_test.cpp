/*
 * These tests drive the program's error handler, which merva::errorsys installs on a fresh
 * headless runtime set to RU866 messages, with an error log and a trace file placed in a scratch
 * directory. Some errors get a silent answer, and the rest reach a dialog whose buttons depend on
 * canretry and candefault. Answering the dialog either retries, takes the default, or quits with
 * exit code 1 after a report of the callers. Keys are scripted on the headless console before the
 * raise. When no key is scripted, the dialog's wait throws ScriptExhausted, and the tests catch it
 * to read the screen. A test that raises more than once builds a fresh runtime and runs SetUp
 * again, so every case starts from a new screen and an empty log.
 */
#include <gtest/gtest.h>

#include <new>

#include "errorsys.h"
#include "fixtures.h"
#include "rt/errors.h"
#include "rt/rdd.h"
#include "rt/sets.h"
#include "service.h"

namespace con = rt::con;
using rt::Value;
using namespace rt::literals;

namespace {

class ErrorHandler : public testing::Test {
protected:
    void SetUp() override {
        headless = &test::fresh_runtime();
        rt::call("HB_LANGSELECT", rt::Args{Value("RU866")});
        // The error log setting is a two-element array of a path and a logical; the tests check
        // for this file to see whether an error was logged.
        rt::set(rt::set_no::ErrorLog, Value::array({Value(dir.win("merva_error.log")), Value(false)}));
        rt::set(rt::set_no::TraceFile, dir.win("merva.log"));
        rt::set(rt::set_no::Trace, false);
        // NETERR is cleared before the handler is installed, so only a raise can set it.
        rt::rdd::neterr(false);
        merva::errorsys();
    }

    // Each helper error has the same description, operation and subcode 1234; only the code, the
    // two flags and the OS code vary, and they default to false, false and 0.
    static rt::Error error(int gencode, bool canretry = false, bool candefault = false, int oscode = 0) {
        rt::Error e = rt::new_error(gencode, "description", "OPERATION", 1234);
        e.canretry = canretry;
        e.candefault = candefault;
        e.oscode = oscode;
        return e;
    }
    // The text inside the dialog's frame, its lines joined by blanks.
    static std::string dialog_text() {
        std::string out;
        for (int r = 0; r <= con::maxrow(); ++r) {
            std::string row = con::row_text(r);
            // The first and the last frame byte on a row bound the inside; a row with none, or
            // with only one (a == b), holds no dialog text and is skipped.
            auto a = row.find('\xB3'), b = row.rfind('\xB3');
            if (a == std::string::npos || a == b) continue;
            std::string inside = rt::alltrim(row.substr(a + 1, b - a - 1));
            if (!inside.empty()) out += (out.empty() ? "" : " ") + inside;
        }
        return out;
    }
    // The screen's text, all rows joined.
    static std::string screen_text() {
        std::string s;
        for (int r = 0; r <= con::maxrow(); ++r) s += con::row_text(r) + "\n";
        return s;
    }

    test::ScratchDir dir;
    rt::con::Headless* headless = nullptr;
};

TEST_F(ErrorHandler, SilentRules) {
    struct Case {
        const char* name;
        rt::Error e;
        Value answer;
        bool neterr;
    } cases[] = {
        {"zero division gives 0", error(5), Value(0), false},
        {"retryable lock failure is retried", error(41, true), Value(true), false},
        {"shared open refused", error(21, false, true, 32), Value(false), true},
        {"append lock failed", error(40, false, true), Value(false), true},
    };
    for (auto& c : cases) {
        // Reset for each case, because a case that sets NETERR would otherwise leave it true for
        // the next one.
        rt::rdd::neterr(false);
        // These four are answered without any dialog, and no key is scripted for them: code 5
        // gives 0, a retryable 41 gives true, and 21 with OS code 32 and 40 give false, both
        // setting NETERR.
        Value answer = rt::raise(c.e);
        EXPECT_EQ(answer.type(), c.answer.type()) << c.name;
        EXPECT_EQ(rt::cstr(answer), rt::cstr(c.answer)) << c.name;
        EXPECT_EQ(rt::rdd::neterr(), c.neterr) << c.name;
        EXPECT_FALSE(dir.exists("merva_error.log")) << c.name;  // nothing is logged
    }
}

TEST_F(ErrorHandler, NearMissesOfTheSilentRulesReachTheDialog) {
    struct Case {
        const char* name;
        rt::Error e;
    } cases[] = {
        {"open error with another OS code", error(21, false, true, 5)},
        {"shared open without default", error(21, false, false, 32)},
        {"lock failure without retry", error(41, false, true)},
        {"append lock without default", error(40, true, false)},
    };
    for (auto& c : cases) {
        // Tab to the last button, which is never "Завершить" when there are two or more.
        headless->key(rt::key::ShiftTab);
        headless->key(rt::key::Enter);
        bool quit = false;
        try {
            rt::raise(c.e);
        } catch (const rt::Quit&) {
            quit = true;
        }
        // A quit is expected only for the case with neither retry nor default, which is "shared
        // open without default".
        EXPECT_EQ(quit, !c.e.canretry && !c.e.candefault) << c.name;
        EXPECT_TRUE(dir.exists("merva_error.log")) << c.name;
        EXPECT_FALSE(rt::rdd::neterr()) << c.name;
        // The dialog has written the error log, so a fresh runtime and SetUp give the next case an
        // empty directory.
        headless = &test::fresh_runtime();
        SetUp();
    }
}

// A failing operation of the kind the runtime runs: it raises until it has
// been tried `fails` times, honouring retry and default.
struct Operation {
    int fails;
    int tries = 0;
    Value run() {
        for (;;) {
            // With fails = 1 the first try raises and the second returns "done", so a retry ends
            // with tries = 2 and a skip ends with tries = 1.
            if (++tries > fails) return Value("done");
            rt::Error e = rt::new_error(20, "Create error", "FCREATE");
            e.canretry = true;
            e.candefault = true;
            Value answer = rt::raise(e);
            if (answer.is_logical() && answer.log()) continue;
            // A logical false means skip and becomes "default"; any other value the handler
            // returns is passed through unchanged.
            return answer.is_logical() ? Value("default") : answer;
        }
    }
};

TEST_F(ErrorHandler, RetryRepeatsAndSkipTakesTheDefault) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        Value result;
        int tries;
    } cases[] = {
        {"retry by letter", {static_cast<unsigned char>("п"_866[0])}, Value("done"), 2},
        {"retry by arrow", {rt::key::Right, rt::key::Enter}, Value("done"), 2},
        {"skip by two tabs", {rt::key::Tab, rt::key::Tab, rt::key::Enter}, Value("default"), 1},
        {"skip after Esc shows the dialog again", {rt::key::Esc, rt::key::Left, ' '}, Value("default"), 1},
    };
    for (const auto& c : cases) {
        for (int k : c.keys) headless->key(k);
        Operation op{1};
        Value got = op.run();
        EXPECT_EQ(got.text(), c.result.text()) << c.name;
        EXPECT_EQ(op.tries, c.tries) << c.name;
        // No key may be left over, which shows each script was used up exactly by the dialog.
        EXPECT_EQ(headless->pending(), 0u) << c.name;
    }
}

TEST_F(ErrorHandler, ButtonsFollowRetryAndDefault) {
    struct Case {
        bool canretry, candefault;
        std::vector<std::string> shown, absent;
    } cases[] = {
        {false, false, {"Завершить"}, {"Повторить", "Пропустить"}},
        {true, false, {"Завершить", "Повторить"}, {"Пропустить"}},
        {false, true, {"Завершить", "Пропустить"}, {"Повторить"}},
        {true, true, {"Завершить", "Повторить", "Пропустить"}, {}},
    };
    for (const auto& c : cases) {
        headless = &test::fresh_runtime();
        SetUp();
        // With no key scripted the dialog's wait runs dry: read it then.
        std::string seen;
        rt::Error e = error(1, c.canretry, c.candefault);
        try {
            rt::raise(e);
        } catch (const rt::con::ScriptExhausted&) {
            // The screen is converted to UTF-8 so that it can be searched for the UTF-8 button
            // names.
            seen = rt::to_utf8(screen_text());
        }
        for (const auto& b : c.shown) EXPECT_NE(seen.find(b), std::string::npos) << b;
        for (const auto& b : c.absent) EXPECT_EQ(seen.find(b), std::string::npos) << b;
    }
}

TEST_F(ErrorHandler, MessageAndCodeLine) {
    struct Case {
        const char* name;
        int oscode;
        Value args;
        std::vector<std::string> want, not_want;
    } cases[] = {
        {"no code line for OS code 0",
         0,
         Value(),
         {"Ошибка BASE/1234  Неверный аргумент: OPERATION"},
         {"Код DOS-ошибки", "Список аргументов"}},
        {"code line for OS code 5", 5, Value(), {"(Код DOS-ошибки: 5)"}, {}},
        {"argument list",
         0,
         Value::array({Value("A"), Value(7)}),
         {"Список аргументов: ( [ 1] = Type: C Val: A [ 2] = Type: N Val: 7)"},
         {}},
        {"empty argument list", 0, Value::array(), {"Список аргументов: ()"}, {}},
    };
    for (const auto& c : cases) {
        headless = &test::fresh_runtime();
        SetUp();
        rt::Error e = error(1);
        e.oscode = c.oscode;
        e.args = c.args;
        std::string flat;
        try {
            rt::raise(e);
        } catch (const rt::con::ScriptExhausted&) {
            flat = rt::to_utf8(dialog_text());
        }
        // Runs of blanks are collapsed on both sides, because dialog_text joins wrapped lines with
        // blanks and the dialog pads its text.
        auto squeeze = [](std::string s) {
            std::string out;
            for (char ch : s)
                if (!(ch == ' ' && !out.empty() && out.back() == ' ')) out += ch;
            return out;
        };
        for (const auto& w : c.want)
            EXPECT_NE(squeeze(flat).find(squeeze(w)), std::string::npos) << c.name << ": " << w;
        // The absent texts are searched for in the raw text, since squeezing blanks cannot create
        // a match.
        for (const auto& w : c.not_want) EXPECT_EQ(flat.find(w), std::string::npos) << c.name << ": " << w;
    }
}

// The dialog gives the engine's own description on a line of its own when it
// says more than the standard text of the code, which stands in the message.
TEST_F(ErrorHandler, TheDialogCarriesTheEngineDescription) {
    const struct {
        int gencode;
        const char* description;
        const char* shown;   // in the dialog
        const char* absent;  // not in the dialog
    } cases[] = {
        {32, "damaged index page 0x400: 70 keys", "damaged index page 0x400: 70 keys", nullptr},
        {21, "Open error: the index file is read-only, and the table is open for writing",
         "Open error: the index file is read-only", nullptr},
        {24, "Write error", "Ошибка записи", "Write error"},
    };
    for (const auto& c : cases) {
        headless = &test::fresh_runtime();
        SetUp();
        rt::Error e = error(c.gencode);
        e.description = Value(c.description);
        e.filename = Value("C:\\T.NTX");
        std::string flat;
        try {
            rt::raise(e);
        } catch (const rt::con::ScriptExhausted&) {
            flat = rt::to_utf8(dialog_text());
        }
        EXPECT_NE(flat.find(c.shown), std::string::npos) << flat;
        if (c.absent) {
            EXPECT_EQ(flat.find(c.absent), std::string::npos) << flat;
        }
    }
}

TEST_F(ErrorHandler, ErrorMessageForms) {
    struct Case {
        const char* name;
        int severity;
        Value subsystem, description, filename, operation;
        int gencode;
        std::string want;
    } cases[] = {
        {"error with file", 2, Value("DBFNTX"), Value("x"), Value("C:\\A.DBF"), Value("OP"), 21,
         "Ошибка DBFNTX/1234  Ошибка открытия: C:\\A.DBF"},
        {"warning with operation", 1, Value("BASE"), Value("x"), Value(""), Value("OP"), 1,
         "Предупреждение BASE/1234  Неверный аргумент: OP"},
        {"no language text", 2, Value("BASE"), Value("own text"), Value(""), Value(""), 26,
         "Ошибка BASE/1234  own text"},
        {"description not text", 2, Value("BASE"), Value(5), Value(""), Value("OP"), 1, "Ошибка BASE/1234: OP"},
        {"subsystem not text", 2, Value(3), Value("x"), Value(""), Value(""), 1,
         "Ошибка ?\?\?/1234  Неверный аргумент"},
    };
    for (const auto& c : cases) {
        rt::Error e = error(c.gencode);
        e.severity = c.severity;
        e.subsystem = c.subsystem;
        e.description = c.description;
        e.filename = c.filename;
        e.operation = c.operation;
        EXPECT_EQ(rt::to_utf8(merva::errormessage(rt::error_object(e))), c.want) << c.name;
    }
}

TEST_F(ErrorHandler, QuitReportListsTheCallersAndEndsWithExitCode1) {
    headless->key(rt::key::Enter);  // "Завершить"
    int place_line = 0;
    try {
        // The frames are built outermost first, so the report must list FMENU as the place, then
        // NAVIGATION, then MAIN.
        rt::ProcFrame main_frame("MAIN", "menu_main", 55);
        rt::ProcFrame caller("NAVIGATION", "menu_body", 77);
        rt::ProcFrame place("FMENU", "menu_body", 0);
        // The line is recorded with __LINE__ so the report's "FMENU(line)" can be matched exactly.
        rt::set_line(place_line = __LINE__);
        rt::Error e = rt::new_error(1, "description", "OPERATION", 1234);
        e.oscode = 5;
        rt::raise(e);
        // The raise must not return, because Завершить ends the program by throwing rt::Quit.
        FAIL();
    } catch (const rt::Quit& q) {
        EXPECT_EQ(q.code, 1);
        EXPECT_EQ(rt::errorlevel(), 1);
    }
    std::string s = rt::to_utf8(screen_text());
    EXPECT_NE(s.find("Ошибка BASE/1234  Неверный аргумент: OPERATION (Код DOS-ошибки: 5)"), std::string::npos) << s;
    // No work area is open, so the report shows record 0, and no "Команда" line appears.
    EXPECT_NE(s.find("Алиас  [ Запись 0 ]"), std::string::npos) << s;
    EXPECT_EQ(s.find("Команда"), std::string::npos);
    EXPECT_NE(s.find("Ошибка в ...: FMENU(" + std::to_string(place_line) + ") в Модуле: menu_body"), std::string::npos)
        << s;
    auto a = s.find("Вызов из : NAVIGATION(77) в Модуле: menu_body");
    auto b = s.find("Вызов из : MAIN(55) в Модуле: menu_main");
    EXPECT_NE(a, std::string::npos) << s;
    EXPECT_NE(b, std::string::npos) << s;
    EXPECT_LT(a, b);
    // The prompt in W/N, then one more new line moved it up a row.
    EXPECT_NE(con::row_text(23).find("Запишите сообщение об ошибке и нажмите любую клавишу ..."_866),
              std::string::npos);
    EXPECT_EQ(con::cell(23, 0).attr, 0x07);
    // Enter was taken by the dialog, so the prompt's key wait found none and ran the clock to its
    // 60-second limit.
    EXPECT_EQ(rt::clock_ms(), 60000);  // the wait for a key lasted its 60 seconds
}

// Memory running out inside a function reaches the dialog as the memory
// error in the function's name, with "Завершить" alone; it is logged, and
// "Завершить" ends the program with exit code 1.
TEST_F(ErrorHandler, OutOfMemoryInAFunctionIsTheMemoryErrorOfTheDialog) {
    struct Unregister {
        // The destructor unregisters the function even when an assertion ends the test early.
        ~Unregister() { rt::unregister_func("TEST_NO_MEMORY"); }
    } unregister;
    // The unary plus turns the captureless lambda into a plain function pointer for register_func.
    rt::register_func(
        "TEST_NO_MEMORY", +[](rt::Args&) -> Value { throw std::bad_alloc(); }, __FILE__);
    std::string flat;
    try {
        rt::call("TEST_NO_MEMORY");
        FAIL();
    } catch (const rt::con::ScriptExhausted&) {
        flat = rt::to_utf8(dialog_text());
    }
    // The error reaches the dialog with code BASE/0, and the function's name stands where the
    // operation is shown.
    EXPECT_NE(flat.find("Ошибка BASE/0  Не хватает памяти: TEST_NO_MEMORY"), std::string::npos) << flat;
    EXPECT_NE(flat.find("Завершить"), std::string::npos) << flat;
    EXPECT_EQ(flat.find("Повторить"), std::string::npos) << flat;
    EXPECT_EQ(flat.find("Пропустить"), std::string::npos) << flat;

    headless = &test::fresh_runtime();
    SetUp();
    // Two Enters are queued: one presses Завершить, and the other is left for the key wait that
    // follows the quit report.
    headless->key(rt::key::Enter);
    headless->key(rt::key::Enter);
    try {
        rt::call("TEST_NO_MEMORY");
        FAIL();
    } catch (const rt::Quit& q) {
        EXPECT_EQ(q.code, 1);
    }
    const std::string log = rt::to_utf8(dir.read_log("merva_error.log"));
    EXPECT_NE(log.find("Не хватает памяти"), std::string::npos) << log;
    EXPECT_NE(log.find("TEST_NO_MEMORY"), std::string::npos) << log;
}

TEST_F(ErrorHandler, ReentryEndsTheProgramAtOnce) {
    rt::set(rt::set_no::Trace, true);
    // Trace on with a zero stack depth gives the exact merva.log content expected below.
    rt::set(rt::set_no::TraceStack, 0);
    // The error log cannot be written without raising: its screen dump hook
    // raises a second error through a stand-in for QUICK_HELP.
    test::ScopedFunc quick("QUICK_HELP", [](rt::Args&) -> Value {
        rt::ProcFrame f("QUICK_HELP", "menubar", 12);
        rt::Error inner = rt::new_error(5, "Zero divisor", "/");
        // Raising from inside the handler's own work is the re-entry that the handler detects.
        return rt::raise(inner);
    });
    headless->key(rt::key::Enter);  // the re-entry alert's "Ok"
    try {
        rt::ProcFrame place("FIRST", "menu_run", 3);
        rt::Error e = rt::new_error(1, "first", "OP");
        rt::raise(e);
        FAIL();
    } catch (const rt::Quit& q) {
        EXPECT_EQ(q.code, 1);
    }
    EXPECT_FALSE(dir.exists("merva_error.log"));  // the first error's handling never got there
    std::string log = dir.read_log("merva.log");
    EXPECT_EQ(log, "\r\nType: C >>>" + std::string("Сбой в системе обнаружения ошибок!"_866) +
                       "<<<\r\nType: C >>>QUICK_HELP<<<\r\nType: N >>>        12<<<\r\n"
                       "Type: C >>>menubar<<<\r\nType: C >>>Zero divisor<<<\r\n\r\n");
    EXPECT_EQ(headless->pending(), 0u);
}

TEST_F(ErrorHandler, WithoutScreenAPlainAlertThenTheQuit) {
    // The runtime is rebuilt with the arguments 1, 1 for the no-screen case, and SetUp installs
    // the handler again on it.
    headless = &test::fresh_runtime(1, 1);
    SetUp();
    headless->key(rt::key::Enter);
    try {
        rt::ProcFrame place("PLACE", "mod", 9);
        rt::Error e = error(1, true, true);
        // Retry and default are both allowed, yet the single Enter answers the plain alert and the
        // handler still quits with code 1.
        rt::raise(e);
        FAIL();
    } catch (const rt::Quit& q) {
        EXPECT_EQ(q.code, 1);
    }
}

}  // namespace
