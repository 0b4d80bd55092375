// Table maintenance: RECCOPY between work areas (with and without the
// target's lock), DBWIDE's structure changes and what it leaves on disk when
// it cannot finish, and the all-or-nothing replacement of a table's files.
#include <gtest/gtest.h>

#include "net.locks.h"
#include "net.maint.h"
#include "net_maint_support.h"
#include "rt/fs.h"
#include "rt/text.h"

using rt::Value;
using namespace rt::literals;

namespace {

// A source record in SRC and a target table dst.dbf with partly other fields.
class RecTables : public test::MaintTest {
protected:
    // Field orders differ on purpose: SRC is NAME, AGE, ONLY and dst.dbf is AGE, NAME, OTHER. A
    // copy that matched fields by position rather than by name would put "Petrov" into AGE, and
    // ONLY and OTHER each exist on one side only.
    void SetUp() override {
        MaintTest::SetUp();
        make("src.dbf", {row("NAME", "C", 10), row("AGE", "N", 3), row("ONLY", "C", 5)});
        make("dst.dbf", {row("AGE", "N", 3), row("NAME", "C", 10), row("OTHER", "C", 5)});
        ASSERT_TRUE(use("src.dbf", "SRC", true));
        fn("DBAPPEND");
        fn("FIELDPUT", {Value(1), Value("Petrov")});
        fn("FIELDPUT", {Value(2), Value(42)});
        fn("FIELDPUT", {Value(3), Value("xx")});
        fn("DBCOMMIT");
        // Releases the lock the append leaves on the new record of this shared table, so the lock
        // checks below start with no lock held.
        fn("DBUNLOCK");
    }
    // Opens the target with one record holding OTHER = "keep".
    void open_target(bool shared) {
        // Only OTHER (field 3) is filled. NAME and AGE stay blank, which target_row shows as
        // "|0|keep" until a copy lands.
        ASSERT_TRUE(use("dst.dbf", "DST", shared));
        fn("DBAPPEND");
        fn("FIELDPUT", {Value(3), Value("keep")});
        fn("DBCOMMIT");
        fn("DBUNLOCK");
    }
    std::string target_row() {
        // select_area returns the area it leaves, so the caller's selection is put back at the
        // end. In dst.dbf field 2 is NAME and field 1 is AGE, which gives "NAME|AGE|OTHER".
        const int back = rt::rdd::select_area(rt::rdd::area_of("DST"));
        fn("DBGOTO", {Value(1)});
        std::string s = rt::alltrim(field_text(2)) + "|" + std::to_string(fn("FIELDGET", {Value(1)}).as_int()) + "|" +
                        rt::alltrim(field_text(3));
        rt::rdd::select_area(back);
        return s;
    }
};

// RECCOPY with the library's own lock functions. A second open of the
// target (area OTHER) is the other program, which may hold the record's
// lock. The lock attempts are counted on their way to the real ones: on an
// exclusive table no other program can show whether one was made.
class Reccopy : public RecTables {
protected:
    void SetUp() override {
        RecTables::SetUp();
        // The loop in LocksOnlyWhenTheTargetNeedsIt calls SetUp again for each case, so the
        // counters are zeroed here and not only at construction.
        attempts = boxes = 0;
        // The host's box of the lock-conflict dialog, counted.
        rt::public_declare("BBOX", Value(rt::make_block("TEST", [this](rt::Args&) {
                               // Returns NIL and only counts. It is 0 when a free lock is got and
                               // 1 when another holder brings up the conflict dialog.
                               ++boxes;
                               return Value();
                           })));
    }
    // The other program's attempt at the target's first record.
    static bool other_locks() {
        const int back = rt::rdd::current_area();
        // The second opener is made once and kept. Later calls only move to its record 1 and try
        // RLOCK again, which succeeds only while no other area holds that record.
        if (!rt::rdd::area_of("OTHER")) {
            EXPECT_TRUE(use("dst.dbf", "OTHER", true));
        }
        rt::rdd::select_area(rt::rdd::area_of("OTHER"));
        fn("DBGOTO", {Value(1)});
        const bool ok = fn("RLOCK").log();
        rt::rdd::select_area(back);
        return ok;
    }
    int attempts = 0, boxes = 0;
    // Each lock attempt passes through here and is handed on, flag unchanged, to the real
    // function. Locking still works; only the number of attempts is recorded.
    rt::Seam<bool(bool)>::Standin counted{merva::lock_attempt, [this](bool table) {
                                              ++attempts;
                                              return merva::lock_attempt.real(table);
                                          }};
};

TEST_F(Reccopy, LocksOnlyWhenTheTargetNeedsIt) {
    struct Case {
        const char* what;
        bool shared;
        bool locked_before;
        int asks;
        bool locks_after;  // the caller's lock is still there afterwards
    } cases[] = {
        {"exclusive target", false, false, 0, false},
        {"record already locked by the caller", true, true, 0, true},
        {"unlocked record of a shared table", true, false, 1, false},
    };
    // Each case resets the runtime and runs SetUp again, which closes all areas and zeroes
    // attempts and boxes. A lock or open area from an earlier case cannot carry into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rt::reset();
        SetUp();
        open_target(c.shared);
        // Locks record 1 of DST, the area open_target left selected, as the caller's own lock
        // before the copy.
        if (c.locked_before) fn("DBRLOCK", {Value(1)});
        // SRC is selected first so the check below can show that RECCOPY puts the caller's area
        // back.
        rt::rdd::select_area(rt::rdd::area_of("SRC"));
        fn("RECCOPY", {Value("SRC"), Value("DST")});
        EXPECT_EQ(attempts, c.asks);
        EXPECT_EQ(boxes, 0) << "a free lock is had without the dialog";
        EXPECT_TRUE(errors.empty());
        // Only the fields both tables have; OTHER keeps its value.
        EXPECT_EQ(target_row(), "Petrov|42|keep");
        // The caller's area is selected again; the probe left NEEDLOCK behind nowhere.
        EXPECT_EQ(rt::rdd::current_area(), rt::rdd::area_of("SRC"));
        EXPECT_FALSE(rt::var_exists("NEEDLOCK"));
        rt::rdd::select_area(rt::rdd::area_of("DST"));
        // An exclusive target is skipped: the second shared open that other_locks needs would be
        // refused.
        if (c.shared) {
            // The lock taken for the copy is let go; one the caller had stays.
            EXPECT_EQ(rt::rdd::is_locked(1), c.locks_after);
            // The other program gets the record only when the caller holds no lock. That is true
            // in the unlocked shared case and false when the caller's own lock stayed.
            EXPECT_EQ(other_locks(), !c.locks_after);
        }
    }
}

TEST_F(Reccopy, GivingUpTheLockLeavesEachWriteToTheErrorHandler) {
    open_target(true);
    // The other program now holds record 1, so the copy's single lock attempt fails and the
    // conflict dialog comes up.
    ASSERT_TRUE(other_locks());
    // The dialog's second prompt: give up.
    for (int k : {rt::key::Right, rt::key::Enter}) rt::con::headless()->key(k);
    // Areas are passed as numbers here, where the other tests pass aliases.
    fn("RECCOPY", {Value(rt::rdd::area_of("SRC")), Value(rt::rdd::area_of("DST"))});
    EXPECT_EQ(boxes, 1) << "the lock-conflict dialog";
    EXPECT_EQ(attempts, 1);
    // Both queued keys were read, so the dialog took the give-up choice and left no input behind.
    EXPECT_EQ(rt::con::headless()->pending(), 0u);
    // Two shared fields (NAME, AGE), each refused as an unlocked record.
    ASSERT_EQ(errors.size(), 2u);
    for (const rt::Error& e : errors) EXPECT_EQ(e.gencode, 38);
    // Neither shared field was written: NAME stays blank and AGE stays 0.
    EXPECT_EQ(target_row(), "|0|keep");
    rt::rdd::select_area(rt::rdd::area_of("DST"));
    EXPECT_FALSE(fn("RLOCK").log()) << "the other program still holds the record";
}

TEST_F(Reccopy, AnAreaWithoutTableCopiesNothing) {
    open_target(false);
    const int empty = rt::rdd::free_area();
    // Two passes. The first uses an empty numeric work area as source with DST as target; the
    // second uses SRC with the unknown alias NOSUCH. Each raises exactly one error of gencode 35
    // and leaves the target row untouched.
    for (Value from : {Value(empty), Value("SRC")}) {
        errors.clear();
        const Value to = from.is_text() ? Value("NOSUCH") : Value("DST");
        fn("RECCOPY", {from, to});
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].gencode, 35);
        EXPECT_EQ(target_row(), "|0|keep");
    }
}

// With the library's own lock functions: the shared record is locked for
// the copy and let go after it.
using ReccopyLocks = RecTables;
TEST_F(ReccopyLocks, ASharedTargetIsLockedForTheCopyOnly) {
    open_target(true);
    fn("RECCOPY", {Value("SRC"), Value("DST")});
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(target_row(), "Petrov|42|keep");
    rt::rdd::select_area(rt::rdd::area_of("DST"));
    EXPECT_FALSE(rt::rdd::is_locked(1));
}

TEST_F(Reccopy, MyerrSetsTheFlagAndBreaksOut) {
    rt::PrivateScope scope;
    scope.declare("NEEDLOCK", Value(false));
    // rt::sequence answers false because MYERR breaks out of the sequence instead of returning. It
    // sets the private NEEDLOCK declared above to true.
    const bool ended = rt::sequence([] { fn("MYERR"); });
    EXPECT_FALSE(ended);
    EXPECT_TRUE(rt::var_get("NEEDLOCK").log());
}

// ---- DBWIDE ---------------------------------------------------------------------

class Dbwide : public test::MaintTest {
protected:
    void SetUp() override {
        MaintTest::SetUp();
        make("people.dbf", {row("NAME", "C", 10), row("SUM", "N", 8, 2), row("NOTE", "M", 10)});
        ASSERT_TRUE(use("people.dbf", "PEOPLE", false));
        for (int i = 1; i <= 5; ++i) {
            fn("DBAPPEND");
            // "name" + i + "abcdef" is 11 characters in a 10-wide field, so it is stored cut, e.g.
            // "name1abcde". SUM holds i × 1000.25 with 2 decimals, so record 4 holds 4001.00.
            fn("FIELDPUT", {Value(1), Value("name" + std::to_string(i) + "abcdef")});
            fn("FIELDPUT", {Value(2), Value(i * 1000.25, 2)});
            // Only odd records get a memo, so records 2 and 4, deleted below, carry empty memos.
            fn("FIELDPUT", {Value(3), Value(i % 2 ? "memo " + std::to_string(i) + "\r\nline" : std::string())});
        }
        for (int r : {2, 4}) {
            fn("DBGOTO", {Value(r)});
            fn("DBDELETE");
        }
        fn("DBCLOSEAREA");
        // The files are saved after the close so each case can write them back and start from the
        // same table.
        dbf_before = bytes("people.dbf");
        dbt_before = bytes("people.dbt");
    }
    static Value wide(const std::string& name, std::vector<Value> rows) {
        return fn("DBWIDE", {Value(name), Value::array(std::move(rows))});
    }
    // Every record as "name|sum|memo|deleted", read without SET DELETED.
    std::vector<std::string> records() {
        // Set 11 is SET DELETED, as in MaintTest::SetUp. Turning it off lets the loop visit
        // deleted records, and it is turned back on before returning.
        rt::set(11, Value(false));
        EXPECT_TRUE(use("people.dbf", "CHECK", true, true));
        std::vector<std::string> out;
        for (fn("DBGOTOP"); !rt::rdd::eof(); fn("DBSKIP")) {
            const Value sum = fn("FIELDGET", {Value(2)});
            out.push_back(rt::rtrim(field_text(1)) + "|" + rt::fixed_text(sum.num(), 2) + "|" + field_text(3) + "|" +
                          (rt::rdd::deleted() ? "D" : "-"));
        }
        fn("DBCLOSEAREA");
        rt::set(11, Value(true));
        return out;
    }
    std::string dbf_before, dbt_before;
};

// Names differ in case and extension ("people", "PEOPLE.DBF", "People.dbf") yet reach the same
// file. A new type is ignored: N 12 leaves NAME as C 12. Rounding 1000.25 to one decimal stores
// 1000.3, which records() prints as "1000.30".
TEST_F(Dbwide, ChangesLengthsAndAddsFieldsKeepingEveryRecord) {
    struct Case {
        const char* what;
        const char* table;
        std::vector<Value> rows;
        const char* structure;
        const char* first_name;  // record 1's NAME afterwards
        const char* first_sum;
    } cases[] = {
        {"widened text",
         "people",
         {row("NAME", "C", 20)},
         "NAME C 20 0;SUM N 8 2;NOTE M 10 0;",
         "name1abcde",
         "1000.25"},
        {"narrowed text, cut",
         "people",
         {row("name", "C", 5)},
         "NAME C 5 0;SUM N 8 2;NOTE M 10 0;",
         "name1",
         "1000.25"},
        {"another type keeps its own",
         "PEOPLE.DBF",
         {row("NAME", "N", 12)},
         "NAME C 12 0;SUM N 8 2;NOTE M 10 0;",
         "name1abcde",
         "1000.25"},
        {"fewer decimals",
         "People.dbf",
         {row("SUM", "N", 8, 1)},
         "NAME C 10 0;SUM N 8 1;NOTE M 10 0;",
         "name1abcde",
         "1000.30"},
        {"a new field at the end",
         "people",
         {row("NAME", "C", 10), row("CITY", "C", 15)},
         "NAME C 10 0;SUM N 8 2;NOTE M 10 0;CITY C 15 0;",
         "name1abcde",
         "1000.25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Writing both saved files back makes each case start from SetUp's table, not from the
        // previous case's result.
        dir.write("people.dbf", dbf_before);
        dir.write("people.dbt", dbt_before);
        errors.clear();
        const Value r = wide(c.table, c.rows);
        ASSERT_TRUE(r.is_logical() && r.log());
        EXPECT_TRUE(errors.empty());
        // The trailing 5 is the record count, deleted records included.
        EXPECT_EQ(structure_of("people.dbf"), std::string(c.structure) + "5");
        const auto recs = records();
        ASSERT_EQ(recs.size(), 5u);
        EXPECT_EQ(recs[0], std::string(c.first_name) + "|" + c.first_sum + "|memo 1\r\nline|-");
        // Deleted records stay where they were, memos with the records they belong to.
        EXPECT_EQ(recs[1].substr(recs[1].size() - 3), "||D");
        EXPECT_EQ(recs[3].substr(recs[3].size() - 3), "||D");
        EXPECT_NE(recs[4].find("|memo 5\r\nline|-"), std::string::npos);
        // No temporary table or memo file is left in the folder after a successful change.
        EXPECT_EQ(files(), (std::set<std::string>{"people.dbf", "people.dbt"}));
        EXPECT_FALSE(rt::rdd::used());
    }
}

TEST_F(Dbwide, AMatchingListChangesNothingAndClosesTheTable) {
    ASSERT_TRUE(use("people.dbf", "PEOPLE", true));
    const int caller = rt::rdd::current_area();
    // "sum" in lower case still matches SUM, and both rows equal the current fields, so there is
    // nothing to change.
    const Value r = wide("people.dbf", {row("NAME", "C", 10), row("sum", "N", 8, 2)});
    // NIL, rather than .T. or .F., reports that nothing needed changing.
    EXPECT_TRUE(r.is_nil());
    EXPECT_EQ(bytes("people.dbf"), dbf_before);
    EXPECT_EQ(files(), (std::set<std::string>{"people.dbf", "people.dbt"}));
    // The caller's area is selected, and the table that was open there stays closed.
    EXPECT_EQ(rt::rdd::current_area(), caller);
    // used() is checked in the caller's area, where PEOPLE was open.
    EXPECT_FALSE(rt::rdd::used());
}

TEST_F(Dbwide, ANewMemoFieldBringsAMemoFile) {
    make("plain.dbf", {row("CODE", "C", 4)});
    ASSERT_TRUE(use("plain.dbf", "PLAIN", false));
    fn("DBAPPEND");
    fn("FIELDPUT", {Value(1), Value("A1")});
    fn("DBCLOSEAREA");
    // plain.dbf had no memo field and so no memo file. Adding TEXT as M must create plain.dbt.
    EXPECT_TRUE(wide("plain", {row("TEXT", "M", 10)}).log());
    EXPECT_TRUE(dir.exists("plain.dbt"));
    ASSERT_TRUE(use("plain.dbf", "PLAIN", false));
    // "A1" keeps its field width of 4. The new memo starts empty and then accepts a write.
    EXPECT_EQ(field_text(1), "A1  ");
    EXPECT_EQ(field_text(2), "");
    fn("FIELDPUT", {Value(2), Value("now it holds text")});
    fn("DBCOMMIT");
    EXPECT_EQ(field_text(2), "now it holds text");
}

TEST_F(Dbwide, StopsWhenTheTableDoesNotOpen) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
    } cases[] = {
        {"no such table", [this] { std::filesystem::remove(dir.host() / "people.dbf"); }},
        {"held by another opener", [] { use("people.dbf", "OTHER", true); }},
        {"its memo file is gone", [this] { std::filesystem::remove(dir.host() / "people.dbt"); }},
    };
    // A held table shows no retry dialog here: the stand-in fails at once, as the
    // open does when the user's handler lets it fail.
    test::ScopedFunc quiet("NET_USE", [](rt::Args& a) -> Value {
        // Passes NET_USE's first argument as the table and !a.given(1) as DBUSEAREA's shared flag.
        // It makes one open attempt and shows no dialog.
        fn("DBUSEAREA", {Value(false), Value(), a[0], Value(), Value(!a.given(1)), Value(false)});
        return {};
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The "held" case leaves OTHER open. Closing every area first keeps it from touching the
        // next case.
        rt::rdd::close_all();
        dir.write("people.dbf", dbf_before);
        dir.write("people.dbt", dbt_before);
        // The file set is taken after prepare, so the comparison below shows that DBWIDE neither
        // added nor removed a file.
        const std::set<std::string> before_files = [&] {
            c.prepare();
            return files();
        }();
        const Value r = wide("people", {row("NAME", "C", 30)});
        // A failed open answers .F., unlike the NIL given for a list with nothing to change.
        EXPECT_TRUE(r.is_logical() && !r.log());
        EXPECT_EQ(files(), before_files);
        // In the "no such table" case people.dbf is gone, so its bytes are compared only when it
        // exists.
        if (dir.exists("people.dbf")) {
            EXPECT_EQ(bytes("people.dbf"), dbf_before);
        }
    }
}

TEST_F(Dbwide, RefusesABadArgument) {
    // A text in place of the row array is refused with .F. and an error of gencode 1, and the
    // table is not touched.
    EXPECT_FALSE(fn("DBWIDE", {Value("people"), Value("NAME")}).log());
    EXPECT_EQ(last_gencode(), 1);
    EXPECT_EQ(bytes("people.dbf"), dbf_before);
}

// The table is closed for the swap of its files: what another program does
// to it in that moment is kept, and a change stops the swap.
TEST_F(Dbwide, AChangeMadeWhileTheTableIsClosedForTheSwapIsKept) {
    struct Case {
        const char* what;
        std::function<void()> other;  // another opener's work
        bool widened;
        const char* first;  // record 1 afterwards, as records() gives it
        std::size_t count;
    } cases[] = {
        {"a field written",
         [] {
             fn("FIELDPUT", {Value(1), Value("changed")});
         },
         false, "changed|1000.25|memo 1\r\nline|-", 5},
        {"a memo written",
         [] {
             fn("FIELDPUT", {Value(3), Value("new memo")});
         },
         false, "name1abcde|1000.25|new memo|-", 5},
        {"a record appended", [] { fn("DBAPPEND"); }, false, "name1abcde|1000.25|memo 1\r\nline|-", 6},
        {"a record deleted", [] { fn("DBDELETE"); }, false, "name1abcde|1000.25|memo 1\r\nline|D", 5},
        {"only read", [] { fn("FIELDGET", {Value(1)}); }, true, "name1abcde|1000.25|memo 1\r\nline|-", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("people.dbf", dbf_before);
        dir.write("people.dbt", dbt_before);
        // The hook runs while DBWIDE has the table closed for the swap. It captures c by reference
        // and is cleared right after the call so no later test runs it.
        merva::dbwide_swap_hook = [&c] {
            // A free area is used so the other opener does not take the area DBWIDE left selected.
            rt::rdd::select_area(rt::rdd::free_area());
            ASSERT_TRUE(use("people.dbf", "OTHER", true));
            fn("DBGOTO", {Value(1)});
            // A failing ASSERT here returns from the hook only, not from the test.
            ASSERT_TRUE(rt::rdd::rlock());
            c.other();
            fn("DBCOMMIT");
            fn("DBCLOSEAREA");
        };
        const Value r = wide("people", {row("NAME", "C", 20)});
        merva::dbwide_swap_hook = nullptr;
        ASSERT_TRUE(r.is_logical());
        // A write, an append or a delete makes DBWIDE answer .F. and keep the old structure with
        // the change in it. A read alone lets the widening through.
        EXPECT_EQ(r.log(), c.widened);
        EXPECT_EQ(structure_of("people.dbf"), std::string(c.widened ? "NAME C 20 0" : "NAME C 10 0") +
                                                  ";SUM N 8 2;NOTE M 10 0;" + std::to_string(c.count));
        const auto recs = records();
        ASSERT_EQ(recs.size(), c.count);
        EXPECT_EQ(recs[0], c.first);
        EXPECT_EQ(files(), (std::set<std::string>{"people.dbf", "people.dbt"}));
        EXPECT_FALSE(rt::rdd::used());
    }
}

#ifndef _WIN32
TEST_F(Dbwide, AFullDiskLeavesTheTableAsItWas) {
    // Enough records that the widened table file outgrows the limit that
    // the old one (and its memo file) still fit under.
    ASSERT_TRUE(use("people.dbf", "PEOPLE", false));
    // With 300 blank records there are 305 in all. Widening NAME from 10 to 60 adds 50 bytes to
    // each, about 15250 bytes, far past the 200 bytes of room the limit leaves above the larger
    // old file.
    for (int i = 0; i < 300; ++i) fn("DBAPPEND");
    fn("DBCLOSEAREA");
    const std::string dbf = bytes("people.dbf"), dbt = bytes("people.dbt");
    // The limit lets the old table and memo file be written whole but not the widened copy.
    const long limit = static_cast<long>(std::max(dbf.size(), dbt.size())) + 200;
    const int rc = test::with_file_limit(limit, [] {
        const Value r = wide("people", {row("NAME", "C", 60)});
        // The child exits 0 for .F., 1 for .T. and 2 for any other answer. with_file_limit turns
        // an exception into 97 and an abnormal end into 99.
        return r.is_logical() ? (r.log() ? 1 : 0) : 2;
    });
    // 0 means DBWIDE saw the failed write and answered .F. instead of ending abnormally.
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(bytes("people.dbf"), dbf);
    EXPECT_EQ(bytes("people.dbt"), dbt);
    EXPECT_EQ(files(), (std::set<std::string>{"people.dbf", "people.dbt"}));
}

TEST_F(Dbwide, PeersReadTheWidenedTable) {
    ASSERT_TRUE(wide("people", {row("NAME", "C", 25), row("CITY", "C", 8)}).log());
    // The script finds people.dbf beside itself by replacing its own name in argv[0]. files()
    // skips peer.py, so writing it here does not disturb file-set checks.
    dir.write("peer.py", R"(
import dbf, sys
t = dbf.Table(sys.argv[0].replace('peer.py', 'people.dbf'), codepage='cp866')
t.open()
print(len(t))
for r in t:
    print(repr(r.name.rstrip()), r.sum, repr(r.note), repr(r.city.rstrip()), dbf.is_deleted(r))
)");
    std::string out;
    // 2>&1 puts the interpreter's error output into out, so a failing script shows its message in
    // the mismatch. If popen fails, out stays empty and the expectation fails.
    const std::string cmd = "/usr/bin/python3 '" + (dir.host() / "peer.py").string() + "' 2>&1";
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    // The expected rows carry the deleted flags of records 2 and 4 and an empty CITY, the added
    // field.
    EXPECT_EQ(out,
              "5\n"
              "'name1abcde' 1000.25 'memo 1\\r\\nline' '' False\n"
              "'name2abcde' 2000.5 '' '' True\n"
              "'name3abcde' 3000.75 'memo 3\\r\\nline' '' False\n"
              "'name4abcde' 4001.0 '' '' True\n"
              "'name5abcde' 5001.25 'memo 5\\r\\nline' '' False\n");
}
#endif

// ---- replacing a table's files ---------------------------------------------------------

class Replace : public test::MaintTest {
protected:
    void SetUp() override {
        MaintTest::SetUp();
        // Each file holds a distinct text, so its content afterwards shows which file ended up
        // under which name.
        dir.write("t.dbf", "old table");
        dir.write("t.dbt", "old memo");
        dir.write("n.dbf", "new table");
        dir.write("n.dbt", "new memo");
    }
};

TEST_F(Replace, TheNewFilesTakeTheNamesAndTheOldOnesGo) {
    // Both table and memo file move from n to t, and no n file remains.
    EXPECT_TRUE(merva::replace_table(dir.win("n.dbf"), dir.win("t.dbf")));
    EXPECT_EQ(bytes("t.dbf"), "new table");
    EXPECT_EQ(bytes("t.dbt"), "new memo");
    EXPECT_EQ(files(), (std::set<std::string>{"t.dbf", "t.dbt"}));
}

TEST_F(Replace, WithoutANewMemoFileTheOldOneStays) {
    std::filesystem::remove(dir.host() / "n.dbt");
    // With no n.dbt, t.dbf is still replaced while t.dbt keeps the old memo.
    EXPECT_TRUE(merva::replace_table(dir.win("n.dbf"), dir.win("t.dbf")));
    EXPECT_EQ(bytes("t.dbf"), "new table");
    EXPECT_EQ(bytes("t.dbt"), "old memo");
    EXPECT_EQ(files(), (std::set<std::string>{"t.dbf", "t.dbt"}));
}

TEST_F(Replace, AStepThatFailsUndoesTheOthers) {
    // Another program has one of the files open: it cannot be renamed.
    for (const char* held : {"t.dbt", "n.dbf", "n.dbt", "t.dbf"}) {
        SCOPED_TRACE(held);
        // Each of the four files is held open in turn across replace_table, so a failure at each
        // renaming step is tried. The handle is closed before the contents are checked.
        const int h = rt::fs::fopen(dir.win(held), 2 | 64);
        ASSERT_GE(h, 0);
        EXPECT_FALSE(merva::replace_table(dir.win("n.dbf"), dir.win("t.dbf")));
        rt::fs::fclose(h);
        EXPECT_EQ(bytes("t.dbf"), "old table");
        EXPECT_EQ(bytes("t.dbt"), "old memo");
        EXPECT_EQ(bytes("n.dbf"), "new table");
        EXPECT_EQ(bytes("n.dbt"), "new memo");
        // Whichever step failed, all four files remain with their original contents.
        EXPECT_EQ(files(), (std::set<std::string>{"t.dbf", "t.dbt", "n.dbf", "n.dbt"}));
    }
}

TEST_F(Replace, TheOldTableIsAskedAboutOnceItSteppedAside) {
    for (const bool granted : {false, true}) {
        SCOPED_TRACE(granted);
        std::string asked, held;
        EXPECT_EQ(merva::replace_table(dir.win("n.dbf"), dir.win("t.dbf"),
                                       [&](const std::string& aside) {
                                           asked = aside;
                                           // Reading the file under that name shows the old
                                           // table's content is there when the callback is asked.
                                           held = rt::fs::memoread(aside);
                                           return granted;
                                       }),
                  granted);
        EXPECT_EQ(held, "old table");
        // Comparing truename results without regard to case makes sure the aside name is a
        // different file from t.dbf, however it is spelled.
        EXPECT_FALSE(rt::iequal(rt::fs::truename(asked), rt::fs::truename(dir.win("t.dbf"))));
        // Refused, every step is undone; granted, the swap is made.
        EXPECT_EQ(bytes("t.dbf"), granted ? "new table" : "old table");
        EXPECT_EQ(bytes("t.dbt"), granted ? "new memo" : "old memo");
        EXPECT_EQ(files(), granted ? (std::set<std::string>{"t.dbf", "t.dbt"})
                                   : (std::set<std::string>{"t.dbf", "t.dbt", "n.dbf", "n.dbt"}));
    }
}

TEST(TableFiles, FreeNamesSkipTakenTablesAndMemoFiles) {
    test::ScratchDir dir;
    const std::string folder = dir.win() + "\\";
    // In an empty folder the first name offered is tmp00.dbf.
    EXPECT_EQ(merva::free_table_file(folder), folder + "tmp00.dbf");
    dir.write("tmp00.dbf", "x");
    dir.write("tmp01.dbt", "x");  // a memo file left behind counts as taken
    // tmp00 is taken by its table and tmp01 by a stray memo file, so tmp02 is the first free name.
    EXPECT_EQ(merva::free_table_file(folder), folder + "tmp02.dbf");
    // The dot in folder A.B is not read as an extension, so ".dbt" is appended to T. For T.DBF the
    // extension is replaced.
    EXPECT_EQ(merva::memo_file("C:\\A.B\\T"), "C:\\A.B\\T.dbt");
    EXPECT_EQ(merva::memo_file("C:\\A\\T.DBF"), "C:\\A\\T.dbt");
    EXPECT_EQ(merva::folder_of("C:\\A\\T.DBF"), "C:\\A\\");
    // folder_of keeps the trailing backslash and gives an empty text for a name without a folder.
    EXPECT_EQ(merva::folder_of("T.DBF"), "");
}

}  // namespace
