// Shared and exclusive opens and the lock bytes: two handles in one process,
// and on POSIX several processes, see each other's locks and opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "rdd_support.h"
#include "rt/sets.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using rt::Value;

namespace {

// Fixture for the locking tests: it builds one small table in the test directory and opens it
// through more than one work area or process. path names the table file.
class Locks : public test::TableTest {
protected:
    // A shared table "t.dbf" of three records, open twice: areas 1 (A) and 2 (B).
    void two_handles() {
        // Field 1 is N (numeric, width 5) and field 2 is S (character, width 5). The table is
        // opened exclusively here, so the three appends and writes need no locks.
        path = make("t.dbf", {row("N", "N", 5), row("S", "C", 5)});
        ASSERT_TRUE(use(path, "A", false));
        // Record i gets N = i, so record 1 holds 1, record 2 holds 2 and record 3 holds 3. The
        // tests below read these values to see which copy of a record a handle holds.
        for (int i = 1; i <= 3; ++i) {
            fn("DBAPPEND");
            fn("FIELDPUT", {Value(1), Value(i)});
        }
        fn("DBCLOSEAREA");
        // The second argument true opens the table shared. That lets B open the same file
        // alongside A.
        ASSERT_TRUE(use(path, "A", true));
        ASSERT_TRUE(use(path, "B", true));
        // The areas are numbered in opening order, so B, opened second, is the selected area 2.
        ASSERT_EQ(fn("SELECT").num(), 2);
    }
    // Selects the area by alias, then calls f and returns its logical result. The selection is
    // left in place after the call.
    static bool in(const char* alias, const char* f, rt::Args a = {}) {
        fn("DBSELECTAREA", {Value(alias)});
        return fn(f, std::move(a)).log();
    }
    std::string path;
    // Answers the error block gives, in order, in RetriedOpensCountTheirTries: true asks for
    // another try, false lets the open fail.
    std::vector<bool> errorblock_answers;
};

TEST_F(Locks, RecordAndTableLocksOfTwoHandlesExcludeEachOther) {
    two_handles();
    struct Step {
        const char* alias;
        const char* op;
        long rec;  // for DBRLOCK; 0 otherwise
        bool ok;
    };
    // Trace: A holds record 1, so B's table lock and B's lock of 1 fail while B's lock of 2
    // succeeds. A's table lock then fails even after A unlocks, because B still holds 2. Once B
    // unlocks, A's table lock succeeds and blocks B's lock of 3, while A itself may still lock 3.
    const Step steps[] = {
        {"A", "DBRLOCK", 1, true}, {"B", "FLOCK", 0, false},   {"B", "DBRLOCK", 1, false}, {"B", "DBRLOCK", 2, true},
        {"A", "FLOCK", 0, false},  {"A", "DBUNLOCK", 0, true}, {"A", "FLOCK", 0, false},   {"B", "DBUNLOCK", 0, true},
        {"A", "FLOCK", 0, true},   {"B", "DBRLOCK", 3, false}, {"A", "DBRLOCK", 3, true},  {"A", "DBUNLOCK", 0, true},
        {"B", "DBRLOCK", 3, true}, {"B", "DBRLOCK", 1, true},  {"A", "DBRLOCK", 3, true},
    };
    for (const Step& s : steps) {
        fn("DBSELECTAREA", {Value(s.alias)});
        // DBUNLOCK gives no logical result, so it counts as true. A nonzero rec passes the record
        // number; the other calls take no argument.
        bool got = s.op == std::string("DBUNLOCK") ? (fn("DBUNLOCK"), true)
                   : s.rec                         ? fn(s.op, {Value(static_cast<int>(s.rec))}).log()
                                                   : fn(s.op).log();
        EXPECT_EQ(got, s.ok) << s.alias << " " << s.op << " " << s.rec;
    }
    // One record lock per area: B's lock of 1 released its lock of 3.
    fn("DBSELECTAREA", {Value("B")});
    // DBRLOCKLIST gives an array of the locked record numbers of the selected area.
    Value list = fn("DBRLOCKLIST");
    ASSERT_EQ(list.arr()->size(), 1u);
    EXPECT_EQ(rt::at1(list, 1).num(), 1);
    EXPECT_TRUE(errors.empty());
}

TEST_F(Locks, WritesNeedALockAndLocksReadTheRecordAgain) {
    two_handles();
    fn("DBSELECTAREA", {Value("A")});
    // A holds no lock here. The write is refused with the Unlocked error, which offers a default.
    fn("FIELDPUT", {Value(1), Value(99)});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::Unlocked));
    EXPECT_TRUE(errors[0].candefault);
    EXPECT_EQ(fn("FIELDGET", {Value(1)}).num(), 1) << "a refused write changes nothing";

    // B changes record 1 under its lock and lets it go.
    fn("DBSELECTAREA", {Value("B")});
    ASSERT_TRUE(fn("RLOCK").log());
    fn("FIELDPUT", {Value(1), Value(42)});
    fn("DBUNLOCK");
    // A still shows what it read; its lock reads the record again.
    fn("DBSELECTAREA", {Value("A")});
    // A's buffer still holds 1, the value it read before B's write of 42.
    EXPECT_EQ(fn("FIELDGET", {Value(1)}).num(), 1);
    ASSERT_TRUE(fn("RLOCK").log());
    EXPECT_EQ(fn("FIELDGET", {Value(1)}).num(), 42);
    fn("FIELDPUT", {Value(1), Value(43)});
    // No new error, so the write under A's own record lock was accepted.
    EXPECT_EQ(errors.size(), 1u);
    fn("DBUNLOCK");
    // The table lock covers every record for writing, and reads again as well.
    fn("DBSELECTAREA", {Value("B")});
    ASSERT_TRUE(fn("FLOCK").log());
    EXPECT_EQ(fn("FIELDGET", {Value(1)}).num(), 43);
    // Record 3 has no record lock of its own. Only B's table lock covers this write, and the error
    // count staying at 1 proves it was accepted.
    fn("DBGOTO", {Value(3)});
    fn("FIELDPUT", {Value(1), Value(7)});
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(Locks, AppendsCountFromTheFileAndHonourTheTableLock) {
    two_handles();
    // A appends: B sees the new record count at once.
    fn("DBSELECTAREA", {Value("A")});
    // DBAPPEND returns NIL. Success shows in RECNO and ISLOCKED instead of a result.
    EXPECT_TRUE(fn("DBAPPEND").is_nil());
    EXPECT_EQ(fn("RECNO").num(), 4);
    EXPECT_TRUE(fn("ISLOCKED").log()) << "the new record stays locked";
    fn("FIELDPUT", {Value(1), Value(4)});
    fn("DBSELECTAREA", {Value("B")});
    // B never moved, yet LASTREC already counts A's appended record. The count is read from the
    // file, not from B's own state.
    EXPECT_EQ(fn("LASTREC").num(), 4);
    fn("DBAPPEND");
    EXPECT_EQ(fn("RECNO").num(), 5);
    fn("DBUNLOCK");
    // While A holds the table lock B's append fails with the append-lock error.
    fn("DBSELECTAREA", {Value("A")});
    ASSERT_TRUE(fn("FLOCK").log());
    fn("DBSELECTAREA", {Value("B")});
    // A's table lock blocks B's append. The record count stays at 5, as checked below.
    fn("DBAPPEND");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::AppendLock));
    EXPECT_TRUE(errors[0].candefault);
    EXPECT_FALSE(errors[0].canretry) << "the engine never offers a retry that could spin";
    EXPECT_EQ(fn("LASTREC").num(), 5);
    // A can append under its own table lock.
    fn("DBSELECTAREA", {Value("A")});
    fn("DBAPPEND");
    EXPECT_EQ(fn("RECNO").num(), 6);
    EXPECT_EQ(errors.size(), 1u);
    // This runs with B selected. Its refused lock of record 1 shows that A's own append did not
    // drop A's table lock.
    EXPECT_FALSE(in("B", "DBRLOCK", {Value(1)})) << "the append kept A's table lock";
    fn("DBSELECTAREA", {Value("A")});
    fn("DBCLOSEAREA");
    fn("DBSELECTAREA", {Value("B")});
    fn("DBGOTO", {Value(4)});
    // Record 4 was written by A. B reads 4 here after A has closed its area.
    EXPECT_EQ(fn("FIELDGET", {Value(1)}).num(), 4);
    EXPECT_EQ(fn("LASTREC").num(), 6);
}

TEST_F(Locks, ExclusiveOpensRefuseOthersWithRetryAndDefault) {
    path = make("t.dbf", {row("N", "N", 5)});
    struct Case {
        bool first_shared, second_shared;
        bool refused;
    };
    // Each case gives the share mode of the first and second open. Only shared after shared
    // succeeds; any exclusive open on either side refuses the other.
    const Case cases[] = {{false, true, true}, {true, false, true}, {false, false, true}, {true, true, false}};
    for (const Case& c : cases) {
        errors.clear();
        ASSERT_TRUE(use(path, "FIRST", c.first_shared));
        EXPECT_EQ(use(path, "SECOND", c.second_shared), !c.refused);
        if (c.refused) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::Open));
            EXPECT_EQ(errors[0].oscode, rt::fs::err::SharingViolation);
            EXPECT_TRUE(errors[0].canretry);
            EXPECT_TRUE(errors[0].candefault);
            EXPECT_EQ(rt::cstr(errors[0].filename), path);
        }
        // Closes both areas, so the next case starts with the file free.
        fn("DBCLOSEALL");
    }
    // SET EXCLUSIVE decides when the call leaves it open.
    rt::set(rt::set_no::Exclusive, Value(true));
    // Only four arguments are passed, so the shared argument is left out and SET EXCLUSIVE
    // applies. X is therefore opened exclusively, and Y's shared open is refused.
    fn("DBUSEAREA", {Value(true), Value(), Value(path), Value("X")});
    errors.clear();
    EXPECT_FALSE(use(path, "Y", true));
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(Locks, RetriedOpensCountTheirTries) {
    path = make("t.dbf", {row("N", "N", 5)});
    ASSERT_TRUE(use(path, "HOLD", false));
    // Retry twice, then let the open fail.
    errorblock_answers = {true, true, false};
    // Installs an error block for the retried open. Its return value decides whether the failed
    // open is tried again.
    recorder.emplace(errors, [this](const Value&) -> Value {
        // errors already counts the current error when the block runs. The first call reads answer
        // 0 (true) and the second reads answer 1 (true). The third answer is reached only if a
        // third error comes.
        bool r = errorblock_answers[std::min(errors.size(), errorblock_answers.size()) - 1];
        if (errors.size() == 2) {  // the holder in area 1 lets go meanwhile
            // select_area returns the area that was selected before, so the open can go on in its
            // own area after HOLD in area 1 is closed.
            int back = rt::rdd::select_area(1);
            rt::rdd::close_area();
            rt::rdd::select_area(back);
        }
        return r;
    });
    // The second retry finds the file free.
    fn("DBSELECTAREA", {Value(1)});
    // The first argument true opens the table in a free area and the fifth opens it shared. The
    // open is refused until the second retry, when HOLD has been closed.
    fn("DBUSEAREA", {Value(true), Value(), Value(path), Value("WAIT"), Value(true)});
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].tries, 1);
    EXPECT_EQ(errors[1].tries, 2);
    EXPECT_TRUE(fn("USED").log());
    EXPECT_EQ(rt::cstr(fn("ALIAS")), "WAIT");
}

#ifndef _WIN32
// A child process: runs body with a fresh table state and ends with its status.
template <class Body>
pid_t child(Body&& body) {
    // The child inherits the parent's open areas and error list. The child's body should therefore
    // make its own opens.
    pid_t pid = fork();
    if (pid == 0) {
        int rc = 1;
        try {
            rc = body() ? 0 : 3;
        } catch (...) {
            rc = 4;
        }
        // _exit ends the child without running the test framework's exit-time code, which belongs
        // to the parent. The status is 0 when the body returns true, 3 when it returns false, 4
        // when it throws, and 1 otherwise.
        _exit(rc);
    }
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal exit gives its status. A death by signal gives 100 plus the signal number, so
    // SIGKILL, signal 9, gives 109.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST_F(Locks, TwoProcessesSeeEachOthersOpensAndLocks) {
    path = make("t.dbf", {row("N", "N", 5)});
    ASSERT_TRUE(use(path, "T", false));
    fn("DBAPPEND");
    fn("DBAPPEND");
    fn("DBCLOSEAREA");
    int to_child[2], to_parent[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(to_parent), 0);
    auto say = [](int fd, char c) { return write(fd, &c, 1) == 1; };
    // Returns '\0' when nothing could be read. A child that died early therefore fails the ASSERT
    // on the letter it should have sent.
    auto hear = [](int fd) {
        char c = 0;
        return read(fd, &c, 1) == 1 ? c : '\0';
    };
    // The child opens exclusively, then shared with a record lock, then the table lock.
    pid_t pid = child([&] {
        if (!use(path, "C", false)) return false;
        say(to_parent[1], 'x');
        hear(to_child[0]);
        fn("DBCLOSEAREA");
        if (!use(path, "C", true) || !fn("DBRLOCK", {Value(2)}).log()) return false;
        say(to_parent[1], 'r');
        hear(to_child[0]);
        fn("DBUNLOCK");
        if (!fn("FLOCK").log()) return false;
        say(to_parent[1], 'f');
        hear(to_child[0]);
        return true;
    });
    ASSERT_EQ(hear(to_parent[0]), 'x');
    EXPECT_FALSE(use(path, "P", true));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].oscode, rt::fs::err::SharingViolation);
    say(to_child[1], 'g');
    ASSERT_EQ(hear(to_parent[0]), 'r');
    ASSERT_TRUE(use(path, "P", true));
    // The child holds record 2, so both this record lock and the table lock are refused. Record 1
    // is still free.
    EXPECT_FALSE(fn("DBRLOCK", {Value(2)}).log());
    EXPECT_FALSE(fn("FLOCK").log());
    EXPECT_TRUE(fn("DBRLOCK", {Value(1)}).log());
    fn("DBUNLOCK");
    say(to_child[1], 'g');
    ASSERT_EQ(hear(to_parent[0]), 'f');
    // The child's table lock now blocks record locks and appends in this process.
    EXPECT_FALSE(fn("DBRLOCK", {Value(1)}).log());
    fn("DBAPPEND");
    EXPECT_EQ(last_gencode(), static_cast<int>(rt::Gen::AppendLock));
    say(to_child[1], 'g');
    // The child returned true without closing or unlocking anything.
    EXPECT_EQ(wait_for(pid), 0);
    // This table lock succeeds only because the child's process ended and its locks were released
    // with it.
    EXPECT_TRUE(fn("FLOCK").log()) << "the child's locks went with it";
}

TEST_F(Locks, EightProcessesAppendWithoutLossOrDoubles) {
    path = make("many.dbf", {row("WHO", "N", 2), row("SEQ", "N", 6), row("NOTE", "M", 10)});
    constexpr int kProcs = 8, kEach = 10000;
    const std::string index = dir.win("many.ntx");
    ASSERT_TRUE(use(path, "M", false));
    // The key is SEQ right-aligned in 6 places followed by WHO in 2. Nonnegative numbers therefore
    // sort by SEQ first, then by WHO.
    fn("DBCREATEINDEX", {Value(index), Value("STR(SEQ, 6) + STR(WHO, 2)"), Value(), Value(false)});
    fn("DBCLOSEAREA");
    std::vector<pid_t> pids;
    for (int p = 0; p < kProcs; ++p)
        pids.push_back(child([&, p] {
            if (!use(path, "M", true)) return false;
            fn("DBSETINDEX", {Value(index)});
            for (int i = 0; i < kEach; ++i) {
                fn("DBAPPEND");
                // NETERR reports a failed append. The child then returns false, which gives exit
                // status 3.
                if (fn("NETERR").log()) return false;
                fn("FIELDPUT", {Value(1), Value(p)});
                fn("FIELDPUT", {Value(2), Value(i)});
                if (i % 1000 == 0) fn("FIELDPUT", {Value(3), Value("note " + std::to_string(p * kEach + i))});
            }
            fn("DBCLOSEAREA");
            return errors.empty();
        }));
    for (pid_t pid : pids) EXPECT_EQ(wait_for(pid), 0);
    // The fourth argument opens the table read-only for the checks below.
    ASSERT_TRUE(use(path, "M", true, true));
    EXPECT_EQ(fn("LASTREC").num(), kProcs * kEach);
    std::set<std::pair<int, int>> seen;
    int memos = 0;
    for (fn("DBGOTOP"); !fn("EOF").log(); fn("DBSKIP")) {
        int who = fn("FIELDGET", {Value(1)}).as_int(), seq = fn("FIELDGET", {Value(2)}).as_int();
        EXPECT_TRUE(seen.insert({who, seq}).second) << "doubled " << who << "/" << seq;
        if (seq % 1000 == 0) {
            EXPECT_EQ(field_text(3), "note " + std::to_string(who * kEach + seq));
            ++memos;
        }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProcs * kEach));
    EXPECT_EQ(memos, kProcs * kEach / 1000) << "memos appended at the same time keep apart";
    const std::string bytes = dir.read("many.dbf");
    // 32 × 4 covers the 32-byte header and three 32-byte field descriptors. Each record takes 19
    // bytes: one deletion-flag byte plus 2 + 6 + 10. The last byte is the end-of-file mark 0x1A,
    // checked next.
    EXPECT_EQ(bytes.size(), 32u * 4 + 2 + 80000u * 19 + 1);
    EXPECT_EQ(bytes.back(), '\x1A');
    // The index walks over every record once, in key order.
    fn("DBSETINDEX", {Value(index)});
    std::vector<std::pair<int, int>> order;
    for (fn("DBGOTOP"); !fn("EOF").log(); fn("DBSKIP"))
        order.emplace_back(fn("FIELDGET", {Value(2)}).as_int(), fn("FIELDGET", {Value(1)}).as_int());
    EXPECT_EQ(order.size(), static_cast<std::size_t>(kProcs * kEach));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(std::adjacent_find(order.begin(), order.end()), order.end());
    EXPECT_TRUE(errors.empty());
}

TEST_F(Locks, KilledAppenderLeavesAReadableTable) {
    path = make("k.dbf", {row("N", "N", 8)});
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The child appends and writes forever. It returns only on a failed write to the pipe;
    // otherwise it ends when the parent kills it.
    pid_t pid = child([&] {
        if (!use(path, "K", true)) return false;
        for (int i = 0;; ++i) {
            fn("DBAPPEND");
            fn("FIELDPUT", {Value(1), Value(i)});
            // After 501 records the parent is told it may kill, so the table holds more than 500
            // records, as checked below.
            if (i == 500) {
                char c = 'r';
                if (write(ready[1], &c, 1) != 1) return false;
            }
        }
    });
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    kill(pid, SIGKILL);
    EXPECT_EQ(wait_for(pid), 100 + SIGKILL);
    ASSERT_TRUE(use(path, "K", true));
    const long n = static_cast<long>(fn("LASTREC").num());
    EXPECT_GT(n, 500);
    // Every counted record is whole; the last one at worst was never filled in.
    for (long r = 1; r < n; ++r) {
        fn("DBGOTO", {Value(static_cast<int>(r))});
        ASSERT_EQ(fn("FIELDGET", {Value(1)}).num(), r - 1) << r;
    }
    // A record written but not yet counted when the kill came (killed between
    // the record and the header's count) is taken over by the next append:
    // it was never counted, so it has no index keys to keep.
    const long whole = static_cast<long>((rt::fs::file_size(path).value_or(0) - 32 - 32 - 2) / 9);
    EXPECT_GE(whole, n);
    EXPECT_LE(whole, n + 1);
    fn("DBAPPEND");
    // The append takes number n + 1 even when an uncounted record already sits there. The file
    // then ends exactly after that record plus one end-of-file byte.
    EXPECT_EQ(fn("RECNO").num(), n + 1);
    EXPECT_EQ(fn("LASTREC").num(), n + 1);
    EXPECT_EQ(static_cast<long>(rt::fs::file_size(path).value_or(0)), 32 + 32 + 2 + 9 * (n + 1) + 1);
    EXPECT_TRUE(errors.empty());
}
#endif

}  // namespace
