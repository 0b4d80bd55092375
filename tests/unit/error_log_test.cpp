/*
 * Tests the error-log writer merva::logerror. The fixture sets the run settings, the program's
 * name and a 25-row screen of known text. log_error then builds a bound error under a stack of
 * procedure frames and logs it. The record is compared line by line with a fixture text whose
 * {LOG}, {TRACE} and {DESC} keys are filled in, and where {*} lets the rest of a line vary.
 * Further tests cover replace and append modes, the default and fallback file, fields that are not
 * text, strvalue's forms and a runtime with no screen; ErrorLogByDefault keeps only the program's
 * name and the screen.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "errorsys.h"
#include "fixtures.h"
#include "rt/errors.h"
#include "rt/platform.h"
#include "rt/sets.h"

namespace con = rt::con;
using rt::Value;
using namespace rt::literals;
namespace n = rt::set_no;

namespace {

// Splits on CR LF only; a piece after the last CR LF is kept only if it is not empty, so
// "a\r\nb\r\n" gives {"a", "b"} and an empty string gives no lines.
std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto p = s.find("\r\n", start);
        if (p == std::string::npos) {
            if (start < s.size()) out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, p - start));
        start = p + 2;
    }
}

// Reads a fixture below MERVA_SOURCE_DIR as raw bytes; a file that cannot be opened reads as an
// empty string.
std::string fixture(const char* name) {
    std::ifstream f(std::string(MERVA_SOURCE_DIR) + "/tests/fixtures/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class ErrorLog : public testing::Test {
protected:
    void SetUp() override {
        // The run settings as the program's start leaves them.
        rt::call("HB_LANGSELECT", rt::Args{Value("RU866")});
        rt::set(n::SoftSeek, true);
        rt::set(n::DateFormat, "dd/mm/yy");
        rt::set(n::Epoch, 1920);
        rt::set(n::Exact, true);
        rt::set(n::Scoreboard, false);
        rt::set(n::Deleted, true);
        rt::set(n::Confirm, true);
        rt::set(n::Wrap, true);
        rt::set(n::Insert, true);
        // The second element chooses the mode: false replaces the log with each record, true
        // appends.
        rt::set(n::ErrorLog, Value::array({Value(dir.win("merva_error.log")), Value(false)}));
        rt::set(n::TraceFile, dir.win("merva.log"));
        rt::set(n::Trace, true);
        host_and_screen();
    }
    // The program's name and a screen of known rows under the report.
    static void host_and_screen() {
        con::setblink(false);
        con::setcursor(0);
        rt::platform::set_args({"C:\\APP\\MERVA.EXE"}, "C:\\APP\\MERVA.EXE");
        // Row r is 80 copies of the letter 'A' + r (row 0 all 'A', row 24 all 'Y') in colour 0x1E,
        // so the screen dump in the record has known contents.
        for (int r = 0; r < 25; ++r) con::put_text(r, 0, std::string(80, static_cast<char>('A' + r)), 0x1E);
    }

    // Logs an error raised three levels below MAIN, as the handler would.
    static void log_error(const char* operation = "array access") {
        // The frames from MAIN down to RUN_ITEM are the calls the record should show; the two
        // errorsys frames are pushed after the error is made, as a running handler's own frames
        // would be, and all are popped in reverse order when the function returns.
        rt::ProcFrame main_frame("MAIN", "menu_main", 12);
        rt::ProcFrame caller("NAVIGATION_WITH_A_VERY_LONG_NAME", "menu_body", 77);
        rt::ProcFrame place("RUN_ITEM", "menu_run", 1234);
        rt::Error e = rt::new_error(2, "Bound error", operation, 1132);
        e.args = Value::array({Value::array({Value(1), Value(2)}), Value(5)});
        rt::ProcFrame block("(b)ERRORSYS", "errorsys", 30);
        rt::ProcFrame handler("DEFERROR", "errorsys", 300);
        // logerror is expected to return false.
        EXPECT_FALSE(merva::logerror(rt::error_object(e)));
    }

    test::ScratchDir dir;
    test::ScopedArgs saved_args_;
};

// The same with every setting as a fresh start has it.
class ErrorLogByDefault : public ErrorLog {
protected:
    // Overrides SetUp without calling the base, so none of ErrorLog's settings are applied.
    void SetUp() override { host_and_screen(); }
};

TEST_F(ErrorLog, RecordLineByLine) {
    log_error();
    std::string want = fixture("error_log.txt");
    auto replace = [&](const std::string& key, const std::string& v) {
        // Replaces every occurrence of key, searching again from the start after each replacement.
        for (auto p = want.find(key); p != std::string::npos; p = want.find(key)) want.replace(p, key.size(), v);
    };
    // The record shows these paths upper-cased.
    replace("{LOG}", rt::upper(dir.win("merva_error.log")));
    replace("{TRACE}", rt::upper(dir.win("merva.log")));
    replace("{DESC}", "Переполнение массива"_866);
    auto expected = split_lines(want);
    auto got = split_lines(dir.read_log("merva_error.log"));
    // The counts must match first, so that got[i] below is in range.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string& e = expected[i];
        auto star = e.find("{*}");
        // A {*} line must match up to the marker and have at least one more character there.
        if (star != std::string::npos) {
            EXPECT_EQ(got[i].substr(0, star), e.substr(0, star)) << "line " << i + 1;
            EXPECT_GT(got[i].size(), star) << "line " << i + 1;
        } else {
            EXPECT_EQ(got[i], e) << "line " << i + 1;
        }
    }
}

TEST_F(ErrorLog, ReplaceModeKeepsTheLastError) {
    log_error("first");
    log_error("second");
    std::string log = dir.read_log("merva_error.log");
    EXPECT_EQ(log.find("Operation .........: first"), std::string::npos);
    EXPECT_NE(log.find("Operation .........: second"), std::string::npos);
}

TEST_F(ErrorLog, AppendModePutsTheNewestFirst) {
    rt::set(n::ErrorLog, Value::array({Value(dir.win("all.log")), Value(true)}));
    // The current folder is the scratch folder, so a record written relative to it would show up
    // in the check at the end.
    test::InFolder in(dir.win());
    for (const char* op : {"one", "two", "three"}) log_error(op);
    std::string log = dir.read("all.log");
    auto p3 = log.find("Operation .........: three"), p2 = log.find("Operation .........: two"),
         p1 = log.find("Operation .........: one");
    ASSERT_NE(p1, std::string::npos);
    EXPECT_LT(p3, p2);
    EXPECT_LT(p2, p1);
    EXPECT_FALSE(dir.exists("_error.log"));
    // Three full records, each as many lines as the fixture.
    EXPECT_EQ(split_lines(log).size(), 3 * split_lines(fixture("error_log.txt")).size());
}

TEST_F(ErrorLogByDefault, TheSettingAndTheFallbackWriteErrorLogInTheCurrentFolder) {
    test::InFolder in(dir.win());
    log_error("default");
    EXPECT_NE(dir.read_log("error.log").find("Operation .........: default"), std::string::npos);
    // A log path in a folder that does not exist sends the record to error.log in the current
    // folder instead.
    rt::set(n::ErrorLog, Value::array({Value(dir.win("no\\such\\folder\\x.log")), Value(false)}));
    log_error("fallback");
    EXPECT_NE(dir.read_log("error.log").find("Operation .........: fallback"), std::string::npos);
}

TEST_F(ErrorLog, NonTextFieldsAreWrittenAsText) {
    rt::ProcFrame place("P", "m", 1);
    rt::Error e = rt::new_error(1, "x", "y");
    e.subsystem = Value(5);
    e.operation = Value::array();
    e.filename = Value(true);
    e.description = Value();
    e.gencode = 26;  // no language text: the description itself
    merva::logerror(rt::error_object(e));
    std::string log = dir.read_log("merva_error.log");
    EXPECT_NE(log.find("Subsystem Call ....:          5\r\n"), std::string::npos);
    EXPECT_NE(log.find("Operation .........: { Array of 0 Items }\r\n"), std::string::npos);
    EXPECT_NE(log.find("Involved File .....: .T.\r\n"), std::string::npos);
    EXPECT_NE(log.find("Description .......: NIL\r\n"), std::string::npos);
}

TEST_F(ErrorLog, StrValueForms) {
    struct Case {
        Value v;
        bool onoff;
        std::string want;
    } cases[] = {
        {Value("abc"), false, "ABC"}, {Value(42), false, "42"},    {Value(true), true, "ON"},
        {Value(false), true, "OFF"},  {Value(true), false, ".T."}, {Value(), false, ""},
        {Value::array(), false, ""},  {Value(-7), true, "-7"},
    };
    // Text is upper-cased; with onoff a logical becomes ON or OFF, without it .T.; NIL and arrays
    // give an empty string; onoff leaves numbers alone.
    for (const auto& c : cases) EXPECT_EQ(merva::strvalue(c.v, c.onoff), c.want) << rt::cstr(c.v);
}

TEST_F(ErrorLog, WithoutScreenNoDump) {
    test::fresh_runtime(1, 1);
    // The fresh runtime drops the fixture's settings, so the log path is set again.
    rt::set(n::ErrorLog, Value::array({Value(dir.win("merva_error.log")), Value(false)}));
    log_error();
    std::string log = dir.read_log("merva_error.log");
    EXPECT_NE(log.find("\r\n Video Screen Dump not available\r\n"), std::string::npos);
    EXPECT_NE(log.find("\r\nDetailed Work Area Items \r\n"), std::string::npos);
}

}  // namespace
