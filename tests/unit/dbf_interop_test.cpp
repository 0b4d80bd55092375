// Other programs read our tables and we read theirs: python3-dbf and
// python3-dbfread (Debian packages) as peers, both ways.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "rdd_support.h"
#include "rt/dates.h"
#include "rt/text.h"

using rt::Value;
using namespace rt::literals;

namespace {

// The Python that has the Debian packages.
std::string python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// Runs a Python script and gives its standard output.
std::string run_python(const test::ScratchDir& dir, const std::string& script) {
    // The script is saved as peer.py in the scratch directory and run by its path, and stderr is
    // merged into the result so a Python traceback shows up in a failed comparison. Each script
    // finds its table by replacing peer.py in sys.argv[0], so the table must sit beside the
    // script.
    dir.write("peer.py", script);
    return test::command_output(python() + " '" + (dir.host() / "peer.py").string() + "' 2>&1");
}

class Interop : public test::TableTest {};

TEST_F(Interop, PeersReadWhatWeWrite) {
    // The fields cover what the peers must decode: character, numeric with and without decimals,
    // date, logical and memo.
    const std::string path = make("ours.dbf", {row("NAME", "C", 12), row("PRICE", "N", 9, 2), row("DAY", "D", 8),
                                               row("OK", "L", 1), row("NOTE", "M", 10), row("QTY", "N", 5)});
    ASSERT_TRUE(use(path, "OURS", false));
    struct Rec {
        std::string name;
        double price;
        rt::Date day;
        bool ok;
        std::string note;
        int qty;
    };
    // The cases are cp866 Cyrillic text with CR LF inside the memo, an all-empty record with a
    // blank date and negative numbers, and a 1500-byte memo that is checked by its length.
    const Rec recs[] = {
        {"Иван"_866, 12.5, rt::make_date(2024, 5, 17), true, "Привет\r\nмир"_866, 3},
        {"", -1234.56, rt::Date{}, false, "", -7},
        {"x", 0, rt::make_date(1999, 12, 31), true, std::string(1500, 'z'), 0},
    };
    for (const Rec& r : recs) {
        fn("DBAPPEND");
        fn("FIELDPUT", {Value(1), Value(r.name)});
        fn("FIELDPUT", {Value(2), Value(r.price, 2)});
        fn("FIELDPUT", {Value(3), Value(r.day)});
        fn("FIELDPUT", {Value(4), Value(r.ok)});
        fn("FIELDPUT", {Value(5), Value(r.note)});
        fn("FIELDPUT", {Value(6), Value(r.qty)});
    }
    // The second, empty record is deleted before closing. dbf still lists it, with is_deleted
    // True. dbfread leaves it out of records and counts it in d.deleted.
    fn("DBGOTO", {Value(2)});
    fn("DBDELETE");
    fn("DBCLOSEAREA");
    ASSERT_TRUE(errors.empty());

    const std::string out = run_python(dir, R"(
import dbf, sys
from dbfread import DBF
t = dbf.Table(sys.argv[0].replace('peer.py', 'ours.dbf'), codepage='cp866')
t.open()
for r in t:
    print('dbf', repr(r.name.rstrip()), r.price, r.day, r.ok, repr(r.note[:20]), len(r.note), r.qty, dbf.is_deleted(r))
d = DBF(sys.argv[0].replace('peer.py', 'ours.dbf'), encoding='cp866', load=True)
for r in d.records:
    print('dbfread', repr(r['NAME'].rstrip()), r['PRICE'], r['DAY'], r['OK'], repr(r['NOTE'][:20]), len(r['NOTE']), r['QTY'])
print('deleted', len(d.deleted))
)");
    // The blank date reads back as None. The note length 11 counts CR LF as two characters:
    // "Привет" has 6, plus 2, plus "мир" has 3, giving 11.
    EXPECT_EQ(out,
              "dbf 'Иван' 12.5 2024-05-17 True 'Привет\\r\\nмир' 11 3 False\n"
              "dbf '' -1234.56 None False '' 0 -7 True\n"
              "dbf 'x' 0.0 1999-12-31 True 'zzzzzzzzzzzzzzzzzzzz' 1500 0 False\n"
              "dbfread 'Иван' 12.5 2024-05-17 True 'Привет\\r\\nмир' 11 3\n"
              "dbfread 'x' 0.0 1999-12-31 True 'zzzzzzzzzzzzzzzzzzzz' 1500 0\n"
              "deleted 1\n");
}

TEST_F(Interop, WeReadWhatAPeerWrites) {
    const std::string out = run_python(dir, R"(
import dbf, sys, datetime
t = dbf.Table(sys.argv[0].replace('peer.py', 'theirs.dbf'), 'NAME C(10); PRICE N(8,2); DAY D; OK L; NOTE M',
              dbf_type='db3', codepage='cp866')
t.open(mode=dbf.READ_WRITE)
t.append(('Иван', 12.5, datetime.date(2024, 5, 17), True, 'Привет\r\nмир'))
t.append(('', -3.25, None, False, ''))
t.append(('long', 99999.99, datetime.date(2000, 2, 29), False, 'y' * 2000))
dbf.delete(t[1])
t.close()
print('ok')
)");
    // Only a bare "ok" shows that the peer script ran to the end before our side opens the table.
    ASSERT_EQ(out, "ok\n");
    ASSERT_TRUE(use(dir.win("theirs.dbf"), "THEIRS", true));
    // LASTREC counts the record the peer deleted: three were appended and one was deleted.
    EXPECT_EQ(fn("LASTREC").num(), 3);
    // C(10) pads 'Иван' with six blanks to the field width, and the comparison is made in cp866
    // bytes.
    EXPECT_EQ(field_text(1), "Иван      "_866);
    EXPECT_EQ(fn("FIELDGET", {Value(2)}).num(), 12.5);
    EXPECT_EQ(fn("FIELDGET", {Value(3)}).date().jd, rt::make_date(2024, 5, 17).jd);
    EXPECT_TRUE(fn("FIELDGET", {Value(4)}).log());
    EXPECT_EQ(field_text(5), "Привет\r\nмир"_866);
    fn("DBSKIP");
    // This is the record the peer deleted with dbf.delete(t[1]). Its None date reads back as
    // Julian day 0.
    EXPECT_TRUE(fn("DELETED").log());
    EXPECT_EQ(fn("FIELDGET", {Value(2)}).num(), -3.25);
    EXPECT_EQ(fn("FIELDGET", {Value(3)}).date().jd, 0);
    EXPECT_EQ(field_text(5), "");
    fn("DBSKIP");
    EXPECT_EQ(fn("FIELDGET", {Value(2)}).num(), 99999.99);
    EXPECT_EQ(fn("FIELDGET", {Value(3)}).date().jd, rt::make_date(2000, 2, 29).jd);
    EXPECT_EQ(field_text(5), std::string(2000, 'y'));
    // And we may change their table: the peer reads our change.
    ASSERT_TRUE(fn("RLOCK").log());
    // The 2000-byte memo of the third record is replaced by a short one. The peer must read
    // 'short' there and still find the first record's memo unchanged.
    fn("FIELDPUT", {Value(5), Value("short")});
    fn("DBCLOSEAREA");
    EXPECT_TRUE(errors.empty());
    const std::string back = run_python(dir, R"(
import dbf, sys
t = dbf.Table(sys.argv[0].replace('peer.py', 'theirs.dbf'), codepage='cp866')
t.open()
print(repr(t[2].note), repr(t[0].note))
)");
    EXPECT_EQ(back, "'short' 'Привет\\r\\nмир'\n");
}

// The child appends records without end. After record 301 it signals through the pipe, and the
// parent kills it with SIGKILL in the middle of appending. The table is left as the last write
// left it.
TEST_F(Interop, ATableLeftByAKilledAppenderOpensInAPeer) {
    const std::string path = make("k.dbf", {row("N", "N", 8), row("NOTE", "M", 10)});
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        if (use(path, "K", true))
            for (int i = 0;; ++i) {
                fn("DBAPPEND");
                fn("FIELDPUT", {Value(1), Value(i)});
                fn("FIELDPUT", {Value(2), Value("memo " + std::to_string(i))});
                char c = 'r';
                // One byte is sent, at i == 300. A failing write ends the loop, and the child
                // exits with 1.
                if (i == 300 && write(ready[1], &c, 1) != 1) break;
            }
        // _exit skips the exit handlers and stream flushes that the forked copy of the test
        // process would otherwise run.
        _exit(1);
    }
    char c = 0;
    // This blocks until the child has appended at least 301 records.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // The peer needs more than 300 records. It checks every record except the last one, which the
    // kill may have left half written.
    const std::string out = run_python(dir, R"(
import dbf, sys
t = dbf.Table(sys.argv[0].replace('peer.py', 'k.dbf'))
t.open()
n = len(t)
bad = [i for i in range(n - 1) if t[i].n != i or t[i].note != 'memo %d' % i]
print(n > 300, bad)
)");
    EXPECT_EQ(out, "True []\n");
}

}  // namespace
#endif
