// Work areas: moving with SET DELETED and filters, aliases in expressions,
// field access by position and by name, structures and whole-table copies,
// and the errors of areas without a table.
#include <gtest/gtest.h>

#include <filesystem>

#include "rdd_support.h"
#include "rt/dates.h"
#include "rt/sets.h"
#include "rt/text.h"

using rt::Value;
using namespace rt::literals;

namespace {

// Builds small tables of known numbers and lists the record numbers a walk visits, so a test can
// check everything visible in one comparison.
class Areas : public test::TableTest {
protected:
    // A table N (N 3) holding 1 .. n, opened exclusively as "T".
    void numbers(int n, const char* alias = "T") {
        // The file is named after the alias, so ONE and TWO get tables of their own; S holds "r1",
        // "r2" ... padded to four characters.
        const std::string path = make(std::string(alias) + ".dbf", {row("N", "N", 3), row("S", "C", 4)});
        ASSERT_TRUE(use(path, alias, false));
        for (int i = 1; i <= n; ++i) {
            fn("DBAPPEND");
            // Field 1 is N and field 2 is S, in the order given to make.
            fn("FIELDPUT", {Value(1), Value(i)});
            fn("FIELDPUT", {Value(2), Value("r" + std::to_string(i))});
        }
        // Leaves the area on record 1 so each test starts from the top.
        fn("DBGOTOP");
    }
    // The record numbers a walk from the top visits.
    static std::vector<int> walk() {
        std::vector<int> out;
        // Hidden records are skipped by DBSKIP itself, so the list holds only what SET DELETED and
        // the filter let through; with nothing visible DBGOTOP lands on EOF and the list is empty.
        for (fn("DBGOTOP"); !fn("EOF").log(); fn("DBSKIP")) out.push_back(static_cast<int>(fn("RECNO").num()));
        return out;
    }
};

TEST_F(Areas, WalksHonourDeletedAndFilter) {
    numbers(5);
    fn("DBGOTO", {Value(2)});
    fn("DBDELETE");
    fn("DBGOTO", {Value(4)});
    fn("DBDELETE");
    EXPECT_TRUE(fn("DELETED").log());
    EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3, 4, 5})) << "deleted records show while SET DELETED is off";
    rt::set(rt::set_no::Deleted, Value(true));
    // Records 2 and 4 are marked, so only 1, 3 and 5 remain.
    EXPECT_EQ(walk(), (std::vector<int>{1, 3, 5}));
    // The block does the filtering; the text is only what DBFILTER hands back. N > 1 also hides
    // record 1, leaving 3 and 5.
    fn("DBSETFILTER", {Value(rt::macro::compile_block("N > 1")), Value("N > 1")});
    EXPECT_EQ(walk(), (std::vector<int>{3, 5}));
    EXPECT_EQ(rt::cstr(fn("DBFILTER")), "N > 1");

    // Past the last visible record: the phantom record after the last one.
    fn("DBGOBOTTOM");
    // Record 5 is the last visible one, deleted record 4 being skipped.
    EXPECT_EQ(fn("RECNO").num(), 5);
    fn("DBSKIP");
    EXPECT_TRUE(fn("EOF").log());
    // The phantom record is LASTREC() + 1, here 6.
    EXPECT_EQ(fn("RECNO").num(), 6);
    EXPECT_EQ(fn("FIELDGET", {Value(1)}).num(), 0) << "the phantom record is blank";
    fn("DBSKIP", {Value(-1)});
    EXPECT_EQ(fn("RECNO").num(), 5);
    // Before the first visible record: BOF on the first one.
    fn("DBGOTOP");
    fn("DBSKIP", {Value(-1)});
    EXPECT_TRUE(fn("BOF").log());
    // BOF is raised while the area stays on record 3, the first visible record, not record 1.
    EXPECT_EQ(fn("RECNO").num(), 3);
    // From record 3, one step reaches 5 and the second runs past it.
    fn("DBSKIP", {Value(2)});
    EXPECT_TRUE(fn("EOF").log());

    fn("DBCLEARFILTER");
    fn("DBGOTO", {Value(4)});
    // SET DELETED is still on, so after the recall only record 2 stays hidden.
    fn("DBRECALL");
    EXPECT_EQ(walk(), (std::vector<int>{1, 3, 4, 5}));
    // Nothing visible at all: EOF and BOF together.
    fn("DBSETFILTER", {Value(rt::macro::compile_block("N > 9")), Value("N > 9")});
    fn("DBGOTOP");
    EXPECT_TRUE(fn("EOF").log());
    EXPECT_TRUE(fn("BOF").log());
}

TEST_F(Areas, AliasesSelectAreasAndReachFields) {
    numbers(3, "ONE");
    numbers(2, "TWO");
    // Each open took the next free area: ONE is in area 1, TWO in area 2.
    EXPECT_EQ(fn("SELECT").num(), 2);
    // SELECT with an alias only answers the area number, without regard to case, and 0 for an
    // alias not in use.
    EXPECT_EQ(fn("SELECT", {Value("one")}).num(), 1);
    EXPECT_EQ(fn("SELECT", {Value("NONE")}).num(), 0);
    fn("DBGOTO", {Value(2)});
    fn("DBSELECTAREA", {Value("ONE")});
    fn("DBGOTO", {Value(3)});
    EXPECT_EQ(rt::cstr(fn("ALIAS")), "ONE");
    EXPECT_EQ(rt::cstr(fn("ALIAS", {Value(2)})), "TWO");
    // ONE stands on record 3 and TWO on record 2: 3 * 10 + 2 = 32.
    EXPECT_EQ(rt::macro::eval("ONE->N * 10 + TWO->N").num(), 32);
    EXPECT_EQ(rt::macro::eval("TWO->(RECNO())").num(), 2);
    EXPECT_EQ(fn("SELECT").num(), 1) << "alias->(expr) selects the area back";
    EXPECT_EQ(rt::macro::eval("N").num(), 3) << "a plain name is a field of the current area";
    fn("DBSELECTAREA", {Value(2)});
    EXPECT_EQ(rt::macro::eval("N").num(), 2) << "the same compiled name follows the area";
    // The assignment goes to record 3 of ONE; the C 4 field pads "xy" to "xy  ".
    rt::macro::eval("ONE->S := 'xy'");
    fn("DBSELECTAREA", {Value(1)});
    EXPECT_EQ(field_text(2), "xy  ");

    // An unknown alias raises NoAlias through the error block; last_gencode reads the newest
    // recorded error.
    rt::macro::eval("NOPE->N");
    EXPECT_EQ(last_gencode(), static_cast<int>(rt::Gen::NoAlias));
    fn("DBSELECTAREA", {Value("NOPE")});
    EXPECT_EQ(last_gencode(), static_cast<int>(rt::Gen::NoAlias));
    // The failed selection leaves area 1 current.
    EXPECT_EQ(fn("SELECT").num(), 1);
    fn("DBSELECTAREA", {Value(0)});
    // Areas 1 and 2 are taken, so area 0 picks area 3.
    EXPECT_EQ(fn("SELECT").num(), 3) << "area 0 is the first free one";
    EXPECT_FALSE(fn("USED").log());

    // An alias in use cannot be given twice.
    errors.clear();
    // Opening ONE.dbf again under the alias TWO fails because TWO is already in use.
    EXPECT_FALSE(use(dir.win("ONE.dbf"), "TWO", true));
    EXPECT_EQ(last_gencode(), static_cast<int>(rt::Gen::DupAlias));
}

TEST_F(Areas, FieldsByPositionAndByName) {
    numbers(2);
    EXPECT_EQ(fn("FCOUNT").num(), 2);
    // Names match without regard to case; an unknown name gives 0.
    EXPECT_EQ(fn("FIELDPOS", {Value("s")}).num(), 2);
    EXPECT_EQ(fn("FIELDPOS", {Value("X")}).num(), 0);
    EXPECT_EQ(rt::cstr(fn("FIELDNAME", {Value(1)})), "N");
    // A position past the last field gives an empty name and, below, a nil value, with no error
    // raised, as the check at the end shows.
    EXPECT_EQ(rt::cstr(fn("FIELDNAME", {Value(3)})), "");
    EXPECT_TRUE(fn("FIELDGET", {Value(9)}).is_nil());

    // Area 5 holds no table; the block is bound to area 1 and reads S there whatever area is
    // current.
    fn("DBSELECTAREA", {Value(5)});
    Value block = fn("FIELDWBLOCK", {Value("s"), Value(1)});
    ASSERT_TRUE(block.is_block());
    Value v = rt::eval_block(block.block());
    EXPECT_EQ(v.text(), "r1  ");
    // Given an argument, the block assigns it to the field.
    rt::eval_block(block.block(), rt::Args{Value("new")});
    EXPECT_EQ(fn("SELECT").num(), 5) << "the block selects the caller's area back";
    // A block for a field that does not exist gives nil and ignores an assignment without raising
    // anything.
    Value missing = fn("FIELDWBLOCK", {Value("NOFIELD"), Value(1)});
    EXPECT_TRUE(rt::eval_block(missing.block()).is_nil());
    rt::eval_block(missing.block(), rt::Args{Value(1)});
    fn("DBSELECTAREA", {Value(1)});
    EXPECT_EQ(field_text(2), "new ");
    EXPECT_TRUE(errors.empty());

    // Values of the wrong type or width are refused through the error block.
    fn("FIELDPUT", {Value(1), Value("x")});
    EXPECT_EQ(last_gencode(), static_cast<int>(rt::Gen::DataType));
    // 1234 needs four digits and N 3 holds three, so the width check refuses it and the field
    // keeps 1.
    fn("FIELDPUT", {Value(1), Value(1234)});
    EXPECT_EQ(last_gencode(), static_cast<int>(rt::Gen::DataWidth));
    EXPECT_EQ(fn("FIELDGET", {Value(1)}).num(), 1);
}

TEST_F(Areas, StructureTablesAndAppendFrom) {
    // WIDE is longer than 255 characters, and NOTE is a memo field.
    const std::string src = make("src.dbf", {row("NAME", "C", 10), row("PRICE", "N", 8, 2), row("DAY", "D", 8),
                                             row("OK", "L", 1), row("NOTE", "M", 10), row("WIDE", "C", 300)});
    ASSERT_TRUE(use(src, "SRC", false));
    for (int i = 1; i <= 3; ++i) {
        fn("DBAPPEND");
        fn("FIELDPUT", {Value(1), Value("name" + std::to_string(i) + "_long")});
        // The second argument gives the number two decimals, matching PRICE.
        fn("FIELDPUT", {Value(2), Value(i * 1.25, 2)});
        fn("FIELDPUT", {Value(3), Value(rt::make_date(2024, 1, i))});
        // OK is true for the odd records 1 and 3.
        fn("FIELDPUT", {Value(4), Value(i % 2 == 1)});
        fn("FIELDPUT", {Value(5), Value("memo " + std::to_string(i))});
    }
    fn("DBGOTO", {Value(2)});
    fn("DBDELETE");
    Value st = fn("DBSTRUCT");
    // Each DBSTRUCT row is name, type, length, decimals.
    ASSERT_EQ(st.arr()->size(), 6u);
    EXPECT_EQ(rt::cstr(rt::at1(rt::at1(st, 6), 1)), "WIDE");
    EXPECT_EQ(rt::at1(rt::at1(st, 6), 3).num(), 300);
    EXPECT_EQ(rt::at1(rt::at1(st, 2), 4).num(), 2);

    // Writes the structure of SRC as a table of its own in ext.dbf.
    fn("__DBCOPYXSTRUCT", {Value(dir.win("ext.dbf"))});
    EXPECT_EQ(fn("SELECT").num(), 1) << "the structure table is written in a free area and closed";
    EXPECT_EQ(rt::cstr(fn("ALIAS")), "SRC");
    fn("DBCOMMIT");

    // A copy made from the structure table gets the same structure, long text field included.
    fn("__DBCREATE", {Value(dir.win("copy.dbf")), Value(dir.win("ext.dbf")), Value(), Value(true), Value("CPY")});
    ASSERT_EQ(rt::cstr(fn("ALIAS")), "CPY");
    Value st2 = fn("DBSTRUCT");
    ASSERT_EQ(st2.arr()->size(), 6u);
    // Every row and every column of the two structures is compared as text.
    for (std::size_t i = 1; i <= 6; ++i)
        for (std::size_t k = 1; k <= 4; ++k)
            EXPECT_EQ(rt::cstr(rt::at1(rt::at1(st2, i), k)), rt::cstr(rt::at1(rt::at1(st, i), k)));
    fn("DBCLOSEAREA");

    // Append into a narrower table with fields in another order: matched by name.
    make("dst.dbf", {row("PRICE", "N", 8, 2), row("NAME", "C", 5), row("NOTE", "M", 10), row("OTHER", "C", 2)});
    // With SET DELETED on, __DBAPP passes over deleted record 2.
    rt::set(rt::set_no::Deleted, Value(true));
    ASSERT_TRUE(use(dir.win("dst.dbf"), "DST", false));
    fn("DBSELECTAREA", {Value("SRC")});
    fn("DBCLOSEAREA");
    fn("DBSELECTAREA", {Value("DST")});
    // The empty field list makes the fields match by name.
    EXPECT_TRUE(fn("__DBAPP", {Value(dir.win("src.dbf")), Value::array({})}).log());
    EXPECT_EQ(fn("LASTREC").num(), 2) << "records marked deleted are not carried over";
    fn("DBGOTOP");
    // "name1_long" is cut to the five characters of NAME.
    EXPECT_EQ(field_text(2), "name1");
    EXPECT_EQ(fn("FIELDGET", {Value(1)}).num(), 1.25);
    EXPECT_EQ(field_text(3), "memo 1");
    fn("DBSKIP");
    // The second record carried over is source record 3, since record 2 was left behind.
    EXPECT_EQ(field_text(2), "name3");
    EXPECT_EQ(field_text(3), "memo 3");
    EXPECT_TRUE(errors.empty());
}

TEST_F(Areas, AreasWithoutATableRaiseTheirError) {
    // Each moving or locking operation in an area without a table raises exactly one NoTable
    // error.
    const char* ops[] = {"RLOCK", "FLOCK", "DBUNLOCK", "DBAPPEND", "DBRLOCK", "DBGOTOP", "DBSKIP"};
    for (const char* op : ops) {
        errors.clear();
        fn(op);
        ASSERT_EQ(errors.size(), 1u) << op;
        EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::NoTable)) << op;
    }
    errors.clear();
    EXPECT_EQ(rt::cstr(fn("ALIAS")), "");
    EXPECT_EQ(fn("RECNO").num(), 0);
    EXPECT_EQ(fn("LASTREC").num(), 0);
    EXPECT_TRUE(fn("EOF").log());
    EXPECT_TRUE(fn("FIELDGET", {Value(1)}).is_nil());
    EXPECT_TRUE(errors.empty()) << "the queries answer quietly";
}

TEST_F(Areas, NamesWithBlanksAndCyrillicLetters) {
    const std::string spaced = make("my table.dbf", {row("N", "N", 3)});
    ASSERT_TRUE(dir.exists("my table.dbf"));
    // Without an alias the name would come from the file name, and "my table" has a blank, so
    // BadAlias is raised.
    EXPECT_FALSE(use(spaced, "", true)) << "the file name is no alias";
    EXPECT_EQ(last_gencode(), static_cast<int>(rt::Gen::BadAlias));
    EXPECT_NE(errors.back().description.text().find("alias"), std::string::npos);
    EXPECT_TRUE(use(spaced, "SPACED", true)) << "given an alias it opens";
    fn("DBCLOSEAREA");

    // The Cyrillic file name is in code page 866, as the runtime's strings are.
    const std::string cyr = make("Таблица.dbf"_866, {row("N", "N", 3)});
    ASSERT_TRUE(rt::fs::file(cyr));
    errors.clear();
    EXPECT_FALSE(use(cyr, "", false)) << "Cyrillic letters make no name of the expression language";
    EXPECT_EQ(last_gencode(), static_cast<int>(rt::Gen::BadAlias));
    ASSERT_TRUE(use(cyr, "CYR", false));
    fn("DBAPPEND");
    fn("FIELDPUT", {Value(1), Value(7)});
    fn("DBCLOSEAREA");
    // The value 7 read below proves the capitalised name opened the same file.
    ASSERT_TRUE(use(dir.win("ТАБЛИЦА.DBF"_866), "CYR", true)) << "names match without regard to case";
    EXPECT_EQ(rt::macro::eval("CYR->N").num(), 7);
    errors.clear();
    // A missing file raises Open, with FileNotFound as the operating system's code.
    EXPECT_FALSE(use(dir.win("нет.dbf"_866), "NONE", true));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::Open));
    EXPECT_EQ(errors[0].oscode, rt::fs::err::FileNotFound);
}

TEST_F(Areas, ReadOnlyFilesOpenOnlyForReading) {
    const std::string path = make("ro.dbf", {row("N", "N", 3)});
    ASSERT_TRUE(use(path, "RO", false));
    // One appended record gives the file contents for the byte comparison.
    fn("DBAPPEND");
    fn("DBCLOSEAREA");
    const std::string before = dir.read("ro.dbf");
    // Only the owner may read the file; writing is refused from here on.
    std::filesystem::permissions(dir.host() / "ro.dbf", std::filesystem::perms::owner_read);
    EXPECT_FALSE(use(path, "RO", true));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::Open));
    EXPECT_EQ(errors[0].oscode, rt::fs::err::AccessDenied);
    errors.clear();
    // The fourth argument asks for a read-only open, which succeeds.
    ASSERT_TRUE(use(path, "RO", true, true));
    fn("FIELDPUT", {Value(1), Value(1)});
    fn("DBAPPEND");
    // FIELDPUT and DBAPPEND are each refused with their own ReadOnly error.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::ReadOnly));
    EXPECT_EQ(errors[1].gencode, static_cast<int>(rt::Gen::ReadOnly));
    fn("DBCLOSEAREA");
    EXPECT_EQ(dir.read("ro.dbf"), before);
    // No table is created over a read-only file either.
    errors.clear();
    // DBCREATE reports false with a Create error and leaves the read-only file's bytes as they
    // were.
    EXPECT_FALSE(fn("DBCREATE", {Value(path), Value::array({row("X", "C", 1)})}).log());
    EXPECT_EQ(last_gencode(), static_cast<int>(rt::Gen::Create));
    EXPECT_EQ(dir.read("ro.dbf"), before);
}

}  // namespace
