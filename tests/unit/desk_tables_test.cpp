// Desk utilities on tables: SIGNATURE's lines from SPR_SIGN, DBFCREATE
// (creation from a structure table, replacing the target only when it was
// made) and EXTCREATE.
#include <gtest/gtest.h>

#include "net_maint_support.h"
#include "rt/fs.h"
#include "rt/text.h"

using rt::Value;

namespace {

// The fixture builds SPR_SIGN with a key and five lines per record, indexes it on KEY, and closes
// it, so each test starts with the table closed.
class Signature : public test::MaintTest {
protected:
    // A result that is not text becomes "(not a text)", so a wrong type shows up as a readable
    // mismatch instead of calling text() on it.
    static std::string sign(const Value& key) {
        const Value v = fn("SIGNATURE", {key});
        return v.is_text() ? v.text() : "(not a text)";
    }
    void SetUp() override {
        MaintTest::SetUp();
        make("spr_sign.dbf", {row("KEY", "C", 3), row("STR1", "C", 12), row("STR2", "C", 12), row("STR3", "C", 12),
                              row("STR4", "C", 12), row("STR5", "C", 12)});
        ASSERT_TRUE(use("spr_sign.dbf", "SPR_SIGN", false));
        // Key A has a gap between its lines, B has all lines empty, C has only the last line, with
        // its leading blanks, and D has all five lines.
        const std::vector<std::vector<const char*>> recs = {
            {"A", "Director", "", "Chief", "", ""},
            {"B", "", "", "", "", ""},
            {"C", "", "", "", "", "  last"},
            {"D", "one", "two", "three", "four", "five"},
        };
        for (const auto& r : recs) {
            fn("DBAPPEND");
            for (int i = 0; i < 6; ++i) fn("FIELDPUT", {Value(i + 1), Value(r[static_cast<std::size_t>(i)])});
        }
        // The NTX file made here on KEY is the one that KeepsTheTableAndAreasAsTheCallerHadThem
        // attaches with DBSETINDEX.
        fn("DBCREATEINDEX", {Value("spr_sign.ntx"), Value("KEY"), Value(), Value(false)});
        fn("DBCLOSEAREA");
    }
};

// Each line up to the last non-empty one is followed by CR LF, and empty ones become a bare CR LF.
// Trailing empty lines are dropped, so B and the missing key Z both give "". C keeps the two
// blanks before "last".
TEST_F(Signature, LinesUpToTheLastNonEmptyOne) {
    struct Case {
        const char* key;
        const char* lines;
    } cases[] = {
        {"A", "Director\r\n\r\nChief\r\n"},
        {"B", ""},
        {"C", "\r\n\r\n\r\n\r\n  last\r\n"},
        {"D", "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n"},
        {"Z", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(sign(Value(c.key)), c.lines);
        EXPECT_EQ(rt::rdd::area_of("SPR_SIGN"), 0);  // opened for the call only
    }
    EXPECT_TRUE(errors.empty());
}

// When SPR_SIGN is already open with its index, SIGNATURE uses that area without closing it. The
// area the caller had selected stays selected.
TEST_F(Signature, KeepsTheTableAndAreasAsTheCallerHadThem) {
    ASSERT_TRUE(use("spr_sign.dbf", "SPR_SIGN", true));
    fn("DBSETINDEX", {Value("spr_sign.ntx")});
    const int sign_area = rt::rdd::current_area();
    make("other.dbf", {row("X", "C", 1)});
    ASSERT_TRUE(use("other.dbf", "OTHER", true));
    const int other = rt::rdd::current_area();
    EXPECT_EQ(sign(Value("A")), "Director\r\n\r\nChief\r\n");
    EXPECT_EQ(rt::rdd::area_of("SPR_SIGN"), sign_area);  // left open
    EXPECT_EQ(rt::rdd::current_area(), other);
    // From an area without an alias, the area of SPR_SIGN stays selected.
    rt::rdd::select_area(rt::rdd::free_area());
    EXPECT_EQ(sign(Value("D")), "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n");
    EXPECT_EQ(rt::rdd::current_area(), sign_area);
}

TEST_F(Signature, ATableThatDoesNotOpenGivesNothing) {
    // Without the file the open fails, and SIGNATURE returns an empty text instead of raising to
    // the caller. No SPR_SIGN area is left behind.
    std::filesystem::remove(dir.host() / "spr_sign.dbf");
    EXPECT_EQ(sign(Value("A")), "");
    EXPECT_EQ(last_gencode(), 21);  // the open's error went to the error handler
    EXPECT_EQ(rt::rdd::area_of("SPR_SIGN"), 0);
}

// ---- DBFCREATE and EXTCREATE ---------------------------------------------------------

class TableCreation : public test::MaintTest {
protected:
    // src.dbf has a 300-wide character field and a memo, and its structure goes into stru.dbf
    // through EXTCREATE. A different one-field new.dbf with one record sits at the target, and
    // new_before keeps its bytes so each test can prove the target was either left alone or
    // replaced.
    void SetUp() override {
        MaintTest::SetUp();
        make("src.dbf", {row("NAME", "C", 300), row("SUM", "N", 9, 2), row("DAY", "D", 8), row("NOTE", "M", 10)});
        ASSERT_TRUE(use("src.dbf", "SRC", false));
        ASSERT_TRUE(fn("EXTCREATE", {Value("SRC"), Value("stru")}).log());
        fn("DBCLOSEAREA");
        // A table of another structure, with a record, where the new one goes.
        make("new.dbf", {row("OLD", "C", 4)});
        ASSERT_TRUE(use("new.dbf", "NEW", false));
        fn("DBAPPEND");
        fn("FIELDPUT", {Value(1), Value("keep")});
        fn("DBCLOSEAREA");
        new_before = bytes("new.dbf");
    }
    std::string new_before;
};

TEST_F(TableCreation, ExtcreateWritesTheStructureLongTextsSplit) {
    EXPECT_EQ(structure_of("stru.dbf"), "FIELD_NAME C 10 0;FIELD_TYPE C 1 0;FIELD_LEN N 3 0;FIELD_DEC N 3 0;4");
    ASSERT_TRUE(use("stru.dbf", "STRU", true, true));
    EXPECT_EQ(rt::alltrim(field_text(1)), "NAME");
    // FIELD_LEN is N(3), so the length 300 is split: 300 % 256 = 44 goes in FIELD_LEN and 300 /
    // 256 = 1 goes in FIELD_DEC. DBFCREATE joins them back into NAME C 300, as the next test
    // checks.
    EXPECT_EQ(fn("FIELDGET", {Value(3)}).as_int(), 300 % 256);
    EXPECT_EQ(fn("FIELDGET", {Value(4)}).as_int(), 1);
}

TEST_F(TableCreation, DbfcreateReplacesTheTargetWithTheNewTable) {
    const int caller = rt::rdd::current_area();
    // DBFCREATE builds new.dbf from stru, together with a memo file new.dbt, and the old one-field
    // table is gone. The caller's area stays selected with nothing open in it.
    EXPECT_TRUE(fn("DBFCREATE", {Value("stru"), Value("new")}).log());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(structure_of("new.dbf"), "NAME C 300 0;SUM N 9 2;DAY D 8 0;NOTE M 10 0;0");
    EXPECT_TRUE(dir.exists("new.dbt"));
    EXPECT_EQ(rt::rdd::current_area(), caller);
    EXPECT_FALSE(rt::rdd::used());
    // The exact file set shows that no other file is left beside the tables after the replacement.
    EXPECT_EQ(files(), (std::set<std::string>{"src.dbf", "src.dbt", "stru.dbf", "new.dbf", "new.dbt"}));
}

TEST_F(TableCreation, DbfcreateLeavesTheTargetWhenItCannotCreate) {
    // Each case returns false without changing new.dbf or stru.dbf, and the directory keeps
    // exactly its former files. A gencode of 0 means the call failed without raising an error.
    struct Case {
        const char* what;
        const char* structure;
        const char* target;
        int gencode;  // of the error the call raised, 0 for none
    } cases[] = {
        {"no structure table", "nosuch", "new", 0},
        {"the structure table as its own target", "stru", "STRU.DBF", 20},
        {"a structure the engine refuses", "bad", "new.dbf", 20},
    };
    // A structure table naming a field type that does not exist.
    make("bad.dbf",
         {row("FIELD_NAME", "C", 10), row("FIELD_TYPE", "C", 1), row("FIELD_LEN", "N", 3), row("FIELD_DEC", "N", 3)});
    ASSERT_TRUE(use("bad.dbf", "BAD", false));
    fn("DBAPPEND");
    fn("FIELDPUT", {Value(1), Value("X")});
    fn("FIELDPUT", {Value(2), Value("Q")});
    fn("FIELDPUT", {Value(3), Value(4)});
    fn("DBCLOSEAREA");
    const std::string stru_before = bytes("stru.dbf");
    const std::set<std::string> files_before = files();
    // errors is cleared for each case, so each check sees only the errors of its own call.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        EXPECT_FALSE(fn("DBFCREATE", {Value(c.structure), Value(c.target)}).log());
        EXPECT_EQ(last_gencode(), c.gencode);
        EXPECT_EQ(bytes("new.dbf"), new_before);
        EXPECT_EQ(bytes("stru.dbf"), stru_before);
        EXPECT_EQ(files(), files_before);
    }
}

#ifndef _WIN32
// DBFCREATE runs under a file limit of 100, and the lambda reports 1 only for a logical true. The
// failed create must leave new.dbf as it was and leave no new.dbt.
TEST_F(TableCreation, DbfcreateOnAFullDiskLeavesTheTarget) {
    // The new table's header needs more room than the limit leaves.
    const int rc = test::with_file_limit(100, [] {
        const Value r = fn("DBFCREATE", {Value("stru"), Value("new")});
        return r.is_logical() && r.log() ? 1 : 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(bytes("new.dbf"), new_before);
    EXPECT_EQ(files(), (std::set<std::string>{"src.dbf", "src.dbt", "stru.dbf", "new.dbf"}));
}
#endif

// EXTCREATE must refuse a target that names src.dbf itself, however it is spelled: as a bare name,
// in upper case with the extension, or behind ./. The open table stays current and keeps its
// committed record.
TEST_F(TableCreation, ExtcreateRefusesToWriteOverTheTableItDescribes) {
    ASSERT_TRUE(use("src.dbf", "SRC", true, false));
    fn("DBAPPEND");
    fn("FIELDPUT", {Value(1), Value("kept")});
    // The commit writes the appended record to disk, so before captures it.
    fn("DBCOMMIT");
    const int src = rt::rdd::current_area();
    const std::string before = bytes("src.dbf");
    const char* names[] = {"src", "SRC.DBF", "./src.dbf"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        errors.clear();
        EXPECT_FALSE(fn("EXTCREATE", {Value("SRC"), Value(name)}).log());
        EXPECT_EQ(last_gencode(), 20);
        EXPECT_EQ(bytes("src.dbf"), before);
        EXPECT_EQ(rt::rdd::current_area(), src);
        EXPECT_EQ(rt::alltrim(field_text(1)), "kept");  // the table is still open and whole
    }
    // Another name beside it is written as usual.
    errors.clear();
    // Writing src2 shows that the refusal comes from the name matching the source table, not from
    // the source being open.
    EXPECT_TRUE(fn("EXTCREATE", {Value("SRC"), Value("src2")}).log());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(bytes("src.dbf"), before);
}

TEST_F(TableCreation, ExtcreateChoosesItsArea) {
    ASSERT_TRUE(use("src.dbf", "SRC", true, true));
    const int src = rt::rdd::current_area();
    // The test starts from a free area, so whichever area is selected afterwards was chosen by the
    // call.
    rt::rdd::select_area(rt::rdd::free_area());
    struct Case {
        const char* what;
        Value area;
        bool written;
        int selected;  // the area selected afterwards, -1 a free one
    } cases[] = {
        {"by number", Value(src), true, src},
        {"by alias", Value("src"), true, src},
        {"an alias not open", Value("NOSUCH"), false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // out.dbf is removed on each pass, so the exists() check reflects only this case.
        std::filesystem::remove(dir.host() / "out.dbf");
        EXPECT_EQ(fn("EXTCREATE", {c.area, Value("out")}).log(), c.written);
        EXPECT_EQ(dir.exists("out.dbf"), c.written);
        if (c.selected > 0) {
            EXPECT_EQ(rt::rdd::current_area(), c.selected);
        } else {
            EXPECT_FALSE(rt::rdd::used());
        }
    }
    // No area argument: the current one, here without a table.
    EXPECT_FALSE(fn("EXTCREATE", {Value(), Value("out")}).log());
    EXPECT_FALSE(dir.exists("out.dbf"));
}

}  // namespace
