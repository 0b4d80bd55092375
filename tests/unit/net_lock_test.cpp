// Timed lock and append retries, unlocking, and single fields read and
// written by name, on a shared table open twice: area A plays the other
// program whose locks get in the way (locks are per open file), area B is the
// caller. Pauses are counted on the headless back end's virtual clock.
#include <gtest/gtest.h>

#include <string>

#include "errorsys.h"
#include "rt/bg.h"
#include "net.locks.h"
#include "rdd_support.h"

using rt::Value;

namespace {

// Stand-ins for one lock or append attempt: count the attempts, let the
// other program give its locks up at a chosen attempt, and then make the
// real attempt. A loop that would try on without end (the release never
// came) fails the test and is told it succeeded, so that it ends.
struct Counted {
    static inline int calls = 0;
    static inline int release_at = 0;  // 0: never
    static inline bool late = false;   // the other program let go by time
    // Counts an attempt; true when it is one too many to be made.
    static bool runaway() {
        if (++calls == release_at) {
            const int back = rt::rdd::select_area(1);
            rt::rdd::unlock(0);
            rt::rdd::select_area(back);
        }
        if (calls <= 1000) return false;
        ADD_FAILURE() << "still trying after 1000 attempts";
        return true;
    }
    template <class Seam>
    static Seam& counting(Seam& seam, int release) {
        calls = 0;
        release_at = release;
        late = false;
        return seam;
    }
    // Counts the lock attempts for the scope of the object; each must be
    // of the kind `table` tells.
    struct Locks {
        explicit Locks(bool table, int release = 0)
            : keep(counting(merva::lock_attempt, release), [table](bool t) {
                  EXPECT_EQ(t, table) << "an attempt at the other kind of lock";
                  return runaway() || merva::lock_attempt.real(t);
              }) {}
        rt::Seam<bool(bool)>::Standin keep;
    };
    // Counts the append attempts for the scope of the object.
    struct Appends {
        explicit Appends(int release = 0)
            : keep(counting(merva::append_attempt, release), [] { return runaway() || merva::append_attempt.real(); }) {
        }
        rt::Seam<bool()>::Standin keep;
    };
};

class NetLock : public test::TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        h = rt::con::headless();
        path = make("t.dbf", {row("N", "N", 5), row("S", "C", 6)});
        ASSERT_TRUE(use(path, "A", false));
        for (int i = 1; i <= 3; ++i) {
            fn("DBAPPEND");
            fn("FIELDPUT", {Value(1), Value(i)});
        }
        fn("DBCLOSEAREA");
        ASSERT_TRUE(use(path, "A", true));  // area 1
        ASSERT_TRUE(use(path, "B", true));  // area 2, selected
        fn("DBGOTO", {Value(1)});
    }
    // Runs an operation in area A (the other program) and comes back.
    template <class Op>
    static auto in_a(Op op) {
        const int back = rt::rdd::select_area(1);
        auto r = op();
        rt::rdd::select_area(back);
        return r;
    }
    static bool a_takes(const char* lock) {
        return in_a([&] {
            fn("DBGOTO", {Value(1)});
            return fn(lock).log();
        });
    }
    std::int64_t now() const { return h->now_ms(); }
    // Should the counted attempts never come (a retry that no longer goes
    // through the attempt), the other program lets go after `limit_ms` on the
    // clock all the same, seen from the pauses' key waits: the retry then
    // ends and the test fails, instead of trying on for ever. It replaces the
    // one set before.
    void let_go_by(std::int64_t limit_ms) {
        rt::bg::idle_reset();
        rt::bg::idle_add(rt::make_block("TEST", [this, until = now() + limit_ms](rt::Args&) {
            if (now() > until && !Counted::late) {
                Counted::late = true;
                ADD_FAILURE() << "the counted attempt never came";
                const int back = rt::rdd::select_area(1);
                rt::rdd::unlock(0);
                rt::rdd::select_area(back);
            }
            return Value();
        }));
    }

    rt::con::Headless* h = nullptr;
    std::string path;
};

TEST_F(NetLock, TimedLockMakesOneAttemptAfterEachPauseWhileTimeRemains) {
    struct Case {
        const char* func;
        const char* lock;  // what A holds
        Value wait;
        int pauses;
    } cases[] = {
        {"R_LOCK", "RLOCK", Value(0), 0},  {"R_LOCK", "RLOCK", Value(-2), 0},      {"R_LOCK", "RLOCK", Value(3), 30},
        {"R_LOCK", "RLOCK", Value(5), 51}, {"R_LOCK", "FLOCK", Value(0.25, 2), 3}, {"F_LOCK", "RLOCK", Value(0), 0},
        {"F_LOCK", "RLOCK", Value(3), 30}, {"F_LOCK", "FLOCK", Value(5), 51},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.func) + "(" + rt::cstr(c.wait) + ") against " + c.lock;
        ASSERT_TRUE(a_takes(c.lock)) << name;
        Counted::Locks count(c.func[0] == 'F');
        const std::int64_t start = now();
        EXPECT_FALSE(fn(c.func, {Value("B"), c.wait}).log()) << name;
        EXPECT_EQ(Counted::calls, c.pauses + 1) << name;
        EXPECT_EQ(now() - start, c.pauses * 100) << name;
        in_a([] { return fn("DBUNLOCK"); });
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(NetLock, LockWithoutAWaitTriesUntilTheOtherProgramLetsGo) {
    struct Case {
        const char* func;
        bool table;  // the lock it tries for
        const char* held_by_a;
    } cases[] = {
        {"R_LOCK", false, "RLOCK"},
        {"R_LOCK", false, "FLOCK"},
        {"F_LOCK", true, "RLOCK"},
        {"F_LOCK", true, "FLOCK"},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.func) + " against " + c.held_by_a;
        ASSERT_TRUE(a_takes(c.held_by_a)) << name;
        Counted::Locks count(c.table, 40);
        let_go_by(60 * 1000);
        const std::int64_t start = now();
        EXPECT_TRUE(fn(c.func, {Value("B")}).log()) << name;
        EXPECT_EQ(Counted::calls, 40) << name;
        EXPECT_EQ(now() - start, 39 * 100) << name;
        EXPECT_TRUE(fn("ISLOCKED").log()) << name;
        EXPECT_FALSE(a_takes(c.held_by_a)) << name << ": B holds the lock now";
        fn("DBUNLOCK");
    }
}

TEST_F(NetLock, KeysPressedDuringThePausesAreTakenAndDropped) {
    ASSERT_TRUE(a_takes("FLOCK"));
    for (int k : {int('a'), int('b'), rt::key::Esc}) h->key(k, 30);
    Counted::Locks count(false);
    const std::int64_t start = now();
    EXPECT_FALSE(fn("R_LOCK", {Value(), Value(1)}).log());
    // Every key ends its pause early, yet the pauses are counted by the
    // time argument: 1 less 0.1 ten times stays above 0, so eleven of them.
    EXPECT_EQ(Counted::calls, 12);
    EXPECT_EQ(now() - start, 3 * 30 + 8 * 100);
    EXPECT_EQ(h->pending(), 0u);
    EXPECT_EQ(rt::inkey(), 0);
}

TEST_F(NetLock, AreaArgumentsSelectTheAreaAndTheCallersAreaComesBack) {
    struct Case {
        Value area;
        int caller;  // the area selected at the call
    } cases[] = {
        {Value("B"), 3}, {Value("b "), 3}, {Value(2), 3}, {Value(), 2}, {Value(""), 2}, {Value(0), 2},
    };
    for (const Case& c : cases) {
        const std::string name = "area " + rt::cstr(c.area) + " from " + std::to_string(c.caller);
        rt::rdd::select_area(c.caller);
        EXPECT_TRUE(fn("F_LOCK", {c.area, Value(0)}).log()) << name;
        EXPECT_EQ(fn("SELECT").num(), c.caller) << name;
        EXPECT_FALSE(a_takes("RLOCK")) << name << ": the table lock is B's";
        fn("UN_LOCK", {c.area});
        EXPECT_EQ(fn("SELECT").num(), c.caller) << name;
        EXPECT_TRUE(a_takes("FLOCK")) << name << ": UN_LOCK let it go";
        in_a([] { return fn("DBUNLOCK"); });
        EXPECT_TRUE(fn("ULOCKC", {c.area}).log()) << name;
        EXPECT_EQ(fn("SELECT").num(), c.caller) << name;
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(NetLock, LocksInAnAreaWithoutATableRaiseTheNoTableError) {
    for (const char* f : {"F_LOCK", "R_LOCK", "UN_LOCK"}) {
        errors.clear();
        fn(f, {Value(5), Value(0)});
        ASSERT_EQ(errors.size(), 1u) << f;
        EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::NoTable)) << f;
        EXPECT_EQ(fn("SELECT").num(), 2) << f;
    }
}

TEST_F(NetLock, UlockcWritesTheChangesBeforeItReleases) {
    ASSERT_TRUE(fn("RLOCK").log());
    fn("FIELDPUT", {Value(1), Value(77)});
    fn("ULOCKC", {Value("B")});
    EXPECT_FALSE(fn("ISLOCKED").log());
    EXPECT_EQ(in_a([] {
                  fn("DBGOTO", {Value(1)});
                  return fn("FIELDGET", {Value(1)});
              }).num(),
              77);
}

// Appends go through the system's error handler, which lets a refused
// append fail quietly with NETERR set.
class AddRec : public NetLock {
protected:
    void SetUp() override {
        NetLock::SetUp();
        merva::errorsys();
    }
};

TEST_F(AddRec, RefusedAppendsAreTriedAgainEveryHalfSecondWhileTimeRemains) {
    struct Case {
        Value wait;
        int pauses;
    } cases[] = {{Value(0), 0}, {Value(-1), 0}, {Value(0.5, 1), 1}, {Value(1.2, 1), 3}, {Value(3), 6}};
    ASSERT_TRUE(a_takes("FLOCK"));
    for (const Case& c : cases) {
        const std::string name = "ADD_REC(" + rt::cstr(c.wait) + ")";
        Counted::Appends count;
        const std::int64_t start = now();
        EXPECT_FALSE(fn("ADD_REC", {c.wait}).log()) << name;
        EXPECT_EQ(Counted::calls, c.pauses + 1) << name;
        EXPECT_EQ(now() - start, c.pauses * 500) << name;
        EXPECT_TRUE(fn("NETERR").log()) << name;
        EXPECT_EQ(fn("LASTREC").num(), 3) << name;
    }
}

TEST_F(AddRec, AppendSucceedsOnceTheTableLockIsReleased) {
    ASSERT_TRUE(a_takes("FLOCK"));
    Counted::Appends count(7);
    let_go_by(60 * 1000);
    const std::int64_t start = now();
    EXPECT_TRUE(fn("ADD_REC").log());
    EXPECT_EQ(Counted::calls, 7);
    EXPECT_EQ(now() - start, 6 * 500);
    EXPECT_FALSE(fn("NETERR").log());
    EXPECT_EQ(fn("RECNO").num(), 4);
    EXPECT_EQ(fn("LASTREC").num(), 4);
    EXPECT_TRUE(fn("ISLOCKED").log()) << "the new record stays locked";
    EXPECT_FALSE(a_takes("FLOCK"));
}

TEST_F(AddRec, FreeTableAppendsAtOnce) {
    const std::int64_t start = now();
    EXPECT_TRUE(fn("ADD_REC", {Value(5)}).log());
    EXPECT_EQ(now(), start);
    EXPECT_EQ(fn("RECNO").num(), 4);
}

TEST_F(AddRec, InsideATryBlockTheRefusalReachesTheCatchWithoutARetry) {
    ASSERT_TRUE(a_takes("FLOCK"));
    Counted::Appends count;
    int caught = 0;
    const bool finished = rt::try_block([] { fn("ADD_REC", {Value(5)}); },
                                        [&](const Value& e) { caught = rt::as_error(e)->gencode; });
    EXPECT_FALSE(finished);
    EXPECT_EQ(caught, static_cast<int>(rt::Gen::AppendLock));
    EXPECT_EQ(Counted::calls, 1);
    EXPECT_EQ(fn("SELECT").num(), 2);
}

// ---- fields ----------------------------------------------------------------------

TEST_F(NetLock, PutfieldWritesUnderALockAndKeepsOnlyTheLocksThatWereThere) {
    struct Case {
        const char* name;
        const char* held;  // B's lock before the call: "", "RLOCK" or "FLOCK"
        Value area;
        bool locked_after;
    } cases[] = {
        {"no lock: locks, writes, releases", "", Value("B"), false},
        {"no lock, by number", "", Value(2), false},
        {"record lock stays", "RLOCK", Value("B"), true},
        {"table lock stays", "FLOCK", Value(2), true},
    };
    int n = 10;
    for (const Case& c : cases) {
        rt::rdd::select_area(2);
        if (*c.held) {
            ASSERT_TRUE(fn(c.held).log()) << c.name;
        }
        rt::rdd::select_area(3);
        EXPECT_TRUE(fn("PUTFIELD", {c.area, Value("s"), Value("v" + std::to_string(++n))}).log()) << c.name;
        EXPECT_EQ(fn("SELECT").num(), 3) << c.name;
        rt::rdd::select_area(2);
        EXPECT_EQ(fn("ISLOCKED").log(), c.locked_after) << c.name;
        EXPECT_EQ(field_text(2), "v" + std::to_string(n) + "   ") << c.name;
        fn("DBUNLOCK");
        EXPECT_EQ(rt::cstr(in_a([] {
                      return fn("GETFIELD", {Value("A"), Value("S")});
                  })),
                  "v" + std::to_string(n) + "   ")
            << c.name << ": written to the file";
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(NetLock, PutfieldGivesUpWhenTheRecordIsLockedElsewhere) {
    ASSERT_TRUE(a_takes("RLOCK"));
    const std::int64_t start = now();
    EXPECT_FALSE(fn("PUTFIELD", {Value("B"), Value("N"), Value(9)}).log());
    EXPECT_EQ(now(), start) << "one attempt, no wait";
    EXPECT_EQ(fn("FIELDGET", {Value(1)}).num(), 1);
    EXPECT_FALSE(fn("RLOCK").log()) << "A's lock is still there";
    EXPECT_TRUE(errors.empty());
}

TEST_F(NetLock, GetfieldReadsTheRecordAgain) {
    in_a([] {
        fn("DBGOTO", {Value(1)});
        fn("RLOCK");
        fn("FIELDPUT", {Value(1), Value(42)});
        return fn("DBUNLOCK");
    });
    EXPECT_EQ(fn("FIELDGET", {Value(1)}).num(), 1) << "B still shows what it read";
    EXPECT_EQ(fn("GTFIELD", {Value("B"), Value("N")}).num(), 1) << "GTFIELD does not read again";
    for (const Value& area : {Value("B"), Value(2), Value()})
        EXPECT_EQ(fn("GETFIELD", {area, Value("n")}).num(), 42) << rt::cstr(area);
}

TEST_F(NetLock, PtfieldAndGtfieldWorkInTheAreaWithoutSelectingIt) {
    ASSERT_TRUE(fn("FLOCK").log());
    rt::rdd::select_area(3);
    EXPECT_TRUE(fn("PTFIELD", {Value("B"), Value("S"), Value("x")}).log());
    EXPECT_EQ(fn("SELECT").num(), 3);
    EXPECT_EQ(rt::cstr(fn("GTFIELD", {Value(2), Value("S")})), "x     ");
    EXPECT_EQ(fn("SELECT").num(), 3);
    // A name that is no field reads NIL and writes nothing.
    EXPECT_TRUE(fn("PTFIELD", {Value("B"), Value("NOPE"), Value(1)}).log());
    EXPECT_TRUE(fn("GTFIELD", {Value("B"), Value("NOPE")}).is_nil());
    EXPECT_TRUE(fn("GETFIELD", {Value("B"), Value("NOPE")}).is_nil());
    EXPECT_TRUE(fn("PUTFIELD", {Value("B"), Value("NOPE"), Value(1)}).log());
    EXPECT_TRUE(errors.empty());
    // Without a lock the engine refuses the write.
    rt::rdd::select_area(2);
    fn("DBUNLOCK");
    fn("PTFIELD", {Value(), Value("N"), Value(5)});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::Unlocked));
}

TEST_F(NetLock, DbseekkCountsOnlyTheWholeKey) {
    fn("DBSELECTAREA", {Value("A")});
    fn("DBCLOSEAREA");
    fn("DBSELECTAREA", {Value("B")});
    ASSERT_TRUE(fn("FLOCK").log());
    const char* names[] = {"abc", "abcdef", "xyz"};
    for (int i = 0; i < 3; ++i) {
        fn("DBGOTO", {Value(i + 1)});
        fn("FIELDPUT", {Value(2), Value(names[i])});
    }
    fn("DBUNLOCK");
    EXPECT_FALSE(fn("DBSEEKK", {Value("B"), Value("abc   ")}).log()) << "no controlling index";
    fn("DBCREATEINDEX", {Value(dir.win("s.ntx")), Value("S"), Value(), Value(false)});
    fn("DBCREATEINDEX", {Value(dir.win("n.ntx")), Value("N"), Value(), Value(false)});
    fn("DBCLEARINDEX");
    fn("DBSETINDEX", {Value(dir.win("s.ntx"))});
    fn("DBSETINDEX", {Value(dir.win("n.ntx"))});
    struct Case {
        Value key;
        int order;
        bool found;
        long recno;  // where the seek left the pointer
    } cases[] = {
        {Value("abcdef"), 1, true, 2}, {Value("abc   "), 1, true, 1},  {Value("abc"), 1, false, 1},
        {Value("abcd"), 1, false, 2},  {Value("xy"), 1, false, 3},     {Value("zz    "), 1, false, 4},
        {Value(""), 1, false, 3},      {Value(3), 2, true, 3},         {Value(7), 2, false, 4},
        {Value(0), 2, false, 3},       {Value("abc   "), 0, false, 3},
    };
    rt::rdd::select_area(3);
    for (const Case& c : cases) {
        const std::string name = "'" + rt::cstr(c.key) + "' order " + std::to_string(c.order);
        rt::rdd::select_area(2);
        fn("DBSETORDER", {Value(c.order)});
        fn("DBGOTO", {Value(3)});
        rt::rdd::select_area(3);
        EXPECT_EQ(fn("DBSEEKK", {Value("B"), c.key}).log(), c.found) << name;
        EXPECT_EQ(fn("SELECT").num(), 3) << name;
        rt::rdd::select_area(2);
        EXPECT_EQ(fn("RECNO").num(), c.recno) << name;
        rt::rdd::select_area(3);
    }
}

}  // namespace
