/*
 * Checks the trace log that TRACELOG writes. Each test names a log file in its own scratch folder,
 * turns tracing on, calls the writer inside procedure frames and compares the whole file. A record
 * is a header naming module, procedure and line, then each caller on a line indented by 30 blanks,
 * one Type line per value and an empty line, every line ended by CR LF. The TraceStack setting
 * chooses how much of the header is written.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "rt/dates.h"
#include "rt/errors.h"
#include "rt/sets.h"
#include "rt/tracelog.h"

using rt::Value;
namespace n = rt::set_no;

namespace {

class TraceLog : public testing::Test {
protected:
    void SetUp() override {
        rt::set(n::TraceFile, dir.win("merva.log"));
        rt::set(n::Trace, true);
    }
    std::string log() const { return dir.read_log("merva.log"); }
    test::ScratchDir dir;
};

// Two procedures, so the record has a caller and a call stack.
int g_inner_line = 0;
void inner(const std::vector<Value>& values) {
    RT_PROC("INNER");
    // The header quotes the line of the tracelog call, which is one below this line.
    g_inner_line = __LINE__ + 1;
    rt::tracelog(values);
}
int g_outer_line = 0;
void outer(const std::vector<Value>& values) {
    RT_PROC("OUTER");
    g_outer_line = __LINE__ + 1;
    // RT_LINE before the call is expected to make this line OUTER's line in the call stack.
    RT_LINE, inner(values);
}

TEST_F(TraceLog, RecordWithCallStackAndEveryValueKind) {
    rt::ProcFrame main_frame("MAIN", "menu_main", 42);
    outer({Value(rt::from_utf8("метка")), Value(5), Value(true), Value(), rt::make_date(2026, 12, 15),
           Value::array({Value(1), Value(2)}), Value(rt::make_block("X", [](rt::Args&) { return Value(); }))});
    // A number is right-aligned in 10 places, a date is written as YYYYMMDD, and the record ends
    // with an empty line.
    std::string want = "[tracelog_test->INNER] (" + std::to_string(g_inner_line) + ") Called from: \r\n" +
                       std::string(30, ' ') + "tracelog_test->OUTER(" + std::to_string(g_outer_line) + ")\r\n" +
                       std::string(30, ' ') + "menu_main->MAIN(42)\r\n" + "Type: C >>>" +
                       std::string(rt::from_utf8("метка")) +
                       "<<<\r\n"
                       "Type: N >>>         5<<<\r\n"
                       "Type: L >>>.T.<<<\r\n"
                       "Type: U >>>NIL<<<\r\n"
                       "Type: D >>>20261215<<<\r\n"
                       "Type: A >>>{ Array of 2 Items }<<<\r\n"
                       "Type: B >>>{|| Block }<<<\r\n"
                       "\r\n";
    EXPECT_EQ(log(), want);
}

TEST_F(TraceLog, StackDetailSettings) {
    rt::ProcFrame main_frame("MAIN", "menu_main", 7);
    struct Case {
        int detail;
        std::string head;
    } cases[] = {
        {0, "\r\n"},
        {1, "[tracelog_test->INNER] (LINE)\r\n"},
        {2, "[tracelog_test->INNER] (LINE) Called from: \r\n" + std::string(30, ' ') +
                "tracelog_test->OUTER(OLINE)\r\n" + std::string(30, ' ') + "menu_main->MAIN(7)\r\n"},
    };
    for (const auto& c : cases) {
        rt::set(n::TraceFile, dir.win("merva.log"));  // empties the file again
        rt::set(n::TraceStack, c.detail);
        outer({Value(1)});
        std::string head = c.head;
        // OLINE is replaced before LINE, since a search for LINE done first would match inside
        // OLINE.
        for (auto [key, v] : {std::pair{"OLINE", g_outer_line}, std::pair{"LINE", g_inner_line}})
            if (auto p = head.find(key); p != std::string::npos)
                head.replace(p, std::string(key).size(), std::to_string(v));
        EXPECT_EQ(log(), head + "Type: N >>>         1<<<\r\n\r\n") << c.detail;
    }
}

TEST_F(TraceLog, NoCallerAboveMeansNoCalledFrom) {
    {
        rt::ProcFrame only("SOLO", "solo", 3);
        rt::tracelog({});
    }
    // __LINE__ - 2 is the line of the tracelog call; with only one frame there is no Called from
    // part.
    EXPECT_EQ(log(), "[solo->SOLO] (" + std::to_string(__LINE__ - 2) + ")\r\n\r\n");
}

TEST_F(TraceLog, OffWritesNothingAndRecordsAppend) {
    rt::ProcFrame f("MAIN", "menu_main", 1);
    rt::set(n::Trace, false);
    EXPECT_TRUE(rt::tracelog({Value(1)}));
    EXPECT_EQ(log(), "");
    rt::set(n::Trace, true);
    rt::set(n::TraceStack, 0);
    rt::tracelog({Value("a")});
    rt::tracelog({Value("b")});
    // With Trace off, tracelog still returns true. The two records then follow each other, each
    // with a bare CR LF as its header at detail 0.
    EXPECT_EQ(log(), "\r\nType: C >>>a<<<\r\n\r\n\r\nType: C >>>b<<<\r\n\r\n");
}

TEST_F(TraceLog, CallableByNameAndSilentWhenTheFileCannotBeWritten) {
    rt::ProcFrame f("MAIN", "menu_main", 1);
    rt::set(n::TraceStack, 0);
    EXPECT_TRUE(rt::call("TRACELOG", rt::Args{Value("x")}).log());
    EXPECT_EQ(log(), "\r\nType: C >>>x<<<\r\n\r\n");
    rt::set(n::TraceFile, dir.win("no-such-folder\\merva.log"));
    // A log in a folder that does not exist still gives true and raises no error.
    EXPECT_TRUE(rt::tracelog({Value("lost")}));
}

TEST_F(TraceLog, NamingTheFileEmptiesItUnlessKept) {
    dir.write("t.log", "old");
    rt::set(n::TraceFile, dir.win("t.log"), Value(true));
    EXPECT_EQ(dir.read("t.log"), "old");
    Value got = rt::set(n::TraceFile, dir.win("t.log"));
    EXPECT_EQ(got.text(), dir.win("t.log"));
    EXPECT_EQ(dir.read("t.log"), "");
}

TEST_F(TraceLog, NameWithoutFolderIsInTheCurrentFolder) {
    test::InFolder in(dir.win());
    rt::set(n::TraceFile, "plain.log");
    rt::set(n::TraceStack, 0);
    rt::ProcFrame f("MAIN", "menu_main", 1);
    rt::tracelog({Value(true)});
    EXPECT_EQ(dir.read("plain.log"), "\r\nType: L >>>.T.<<<\r\n\r\n");
}

}  // namespace
