// The B-tree of NTX indexes: inserts and deletes that split and merge pages,
// duplicates, unique and descending indexes, seeks, cursors across changes,
// the free-page chain, other programs' changes and the order of writes.
#include <gtest/gtest.h>

#include <random>

#include "fixtures.h"
#include "ntx_support.h"
#include "rt/lockbytes.h"

namespace {

using namespace ntxtest;

struct Plan {
    const char* name;
    int key_size;
    int count;
    int distinct;  // keys are i % distinct: duplicates when below count
    bool shuffled;
    bool descending;
};

std::vector<int> order_of(const Plan& p, unsigned seed) {
    std::vector<int> v(static_cast<std::size_t>(p.count));
    for (int i = 0; i < p.count; ++i) v[static_cast<std::size_t>(i)] = i + 1;
    if (p.shuffled) std::shuffle(v.begin(), v.end(), std::mt19937(seed));
    return v;
}

// Inserts every record, then deletes them again in another order, checking
// the whole tree along the way; at the end the tree is one empty leaf and
// every page it used is on the free chain.
TEST(NtxTree, InsertsAndDeletesKeepTheTreeSound) {
    const Plan plans[] = {
        {"ordered, two keys a page", 250, 60, 1000, false, false},
        {"random, two keys a page", 250, 80, 1000, true, false},
        {"random with duplicates", 100, 300, 7, true, false},
        {"all one key", 100, 120, 1, true, false},
        {"descending, random", 100, 200, 1000, true, true},
        {"descending with duplicates", 250, 90, 5, true, true},
        {"many keys a page", 10, 2000, 100000, true, false},
    };
    for (const Plan& p : plans) {
        SCOPED_TRACE(p.name);
        Tree t(p.key_size, false, p.descending);
        std::vector<ntx::Entry> model;
        int step = 0;
        auto every = std::max(1, p.count / 8);
        for (int rec : order_of(p, 1)) {
            std::string k = numkey(rec % p.distinct, p.key_size);
            ASSERT_TRUE(t.ix->insert(k, static_cast<std::uint32_t>(rec)));
            model.push_back({k, static_cast<std::uint32_t>(rec)});
            if (++step % every == 0) expect_holds(*t.ix, sorted(model, p.descending));
        }
        expect_holds(*t.ix, sorted(model, p.descending));
        EXPECT_GT(t.ix->check().depth, 1);
        const std::size_t pages = t.file.bytes.size();
        for (int rec : order_of(p, p.shuffled ? 2 : 0)) {
            std::string k = numkey(rec % p.distinct, p.key_size);
            ASSERT_TRUE(t.ix->remove(k, static_cast<std::uint32_t>(rec))) << rec;
            model.erase(std::find(model.begin(), model.end(), ntx::Entry{k, static_cast<std::uint32_t>(rec)}));
            if (++step % every == 0) expect_holds(*t.ix, sorted(model, p.descending));
        }
        expect_holds(*t.ix, {});
        EXPECT_EQ(t.ix->check().depth, 1);
        EXPECT_EQ(t.file.bytes.size(), pages);  // freed pages are not given back to the system
        // Inserting the same again takes the freed pages before the file grows.
        for (int rec : order_of(p, 1))
            t.ix->insert(numkey(rec % p.distinct, p.key_size), static_cast<std::uint32_t>(rec));
        EXPECT_EQ(t.file.bytes.size(), pages);
        EXPECT_TRUE(t.ix->check().ok) << t.ix->check().problem;
    }
}

// Another writer's header may give any half up to max: splits and merges
// still leave no page empty and none below what a split leaves.
TEST(NtxTree, OddHalfInTheHeaderKeepsPagesFilled) {
    for (int half : {0, 1, 6, 8}) {
        SCOPED_TRACE(half);
        Tree made(100);  // eight keys a page
        made.file.bytes[20] = static_cast<char>(half);
        ntx::MemoryFile file(made.file.bytes);
        auto ix = ntx::Index::open(file);
        ASSERT_EQ(ix->header().half, half);
        std::vector<ntx::Entry> model;
        std::vector<int> recs(200);
        for (int i = 0; i < 200; ++i) recs[static_cast<std::size_t>(i)] = i + 1;
        std::shuffle(recs.begin(), recs.end(), std::mt19937(7));
        for (int r : recs) {
            ix->insert(numkey(r, 100), static_cast<std::uint32_t>(r));
            model.push_back({numkey(r, 100), static_cast<std::uint32_t>(r)});
        }
        expect_holds(*ix, sorted(model));
        std::shuffle(recs.begin(), recs.end(), std::mt19937(8));
        for (std::size_t i = 0; i < 190; ++i) {
            int r = recs[i];
            ASSERT_TRUE(ix->remove(numkey(r, 100), static_cast<std::uint32_t>(r)));
            model.erase(std::find(model.begin(), model.end(),
                                  ntx::Entry{numkey(r, 100), static_cast<std::uint32_t>(r)}));
            if (i % 20 == 0) expect_holds(*ix, sorted(model));
        }
        expect_holds(*ix, sorted(model));
    }
}

TEST(NtxTree, InsertRemoveAndUpdateAnswerWhatTheyDid) {
    Tree t(100);
    for (int i = 1; i <= 40; ++i) t.ix->insert(numkey(i % 4, 100), static_cast<std::uint32_t>(i));
    // A record is under a key once: an entry the index holds, in a leaf or
    // in a page above the leaves, is not added again.
    for (int i = 1; i <= 40; ++i) EXPECT_FALSE(t.ix->insert(numkey(i % 4, 100), static_cast<std::uint32_t>(i))) << i;
    EXPECT_EQ(t.ix->check().entries, 40u);
    EXPECT_FALSE(t.ix->remove(numkey(1, 100), 2));  // record 2 is under key 2
    EXPECT_FALSE(t.ix->remove(numkey(9, 100), 1));
    EXPECT_TRUE(t.ix->remove(numkey(2, 100), 2));
    EXPECT_FALSE(t.ix->remove(numkey(2, 100), 2));
    // Record 5 moves from key 1 to key 3.
    EXPECT_TRUE(t.ix->update(numkey(1, 100), numkey(3, 100), 5));
    ntx::Cursor c(*t.ix);
    EXPECT_FALSE(c.find(numkey(1, 100), 5));
    EXPECT_TRUE(c.find(numkey(3, 100), 5));
    std::vector<ntx::Entry> want;
    for (int i = 1; i <= 40; ++i)
        if (i != 2) want.push_back({numkey(i == 5 ? 3 : i % 4, 100), static_cast<std::uint32_t>(i)});
    expect_holds(*t.ix, sorted(want));
}

TEST(NtxTree, UniqueIndexKeepsTheFirstRecordOfAKey) {
    Tree t(250, true);
    std::vector<ntx::Entry> want;
    for (int i = 1; i <= 30; ++i) {
        bool first = i <= 10;
        EXPECT_EQ(t.ix->insert(numkey(i % 10, 250), static_cast<std::uint32_t>(i)), first) << i;
        if (first) want.push_back({numkey(i % 10, 250), static_cast<std::uint32_t>(i)});
    }
    expect_holds(*t.ix, sorted(want));
    // A refused key changes nothing on disk, the version counter included.
    std::string before = t.file.bytes;
    EXPECT_FALSE(t.ix->insert(numkey(3, 250), 99));
    EXPECT_EQ(t.file.bytes, before);
}

// Keys "000000" .. "000098" in steps of 2, records 1..50; key 10 also holds
// records 51..55 so that its duplicates span pages.
struct SeekTree : Tree {
    SeekTree() : Tree(10) {
        for (int i = 0; i < 50; ++i) ix->insert(numkey(2 * i, 10), static_cast<std::uint32_t>(i + 1));
        for (int r = 55; r >= 51; --r) ix->insert(numkey(10, 10), static_cast<std::uint32_t>(r));
    }
};

// What a seek answers and where the cursor stands after it.
struct SeekRow {
    std::string find;
    bool found;
    std::string key;  // where the cursor stands, "" for nowhere
    std::uint32_t rec;
};
void expect_seeks(ntx::Cursor& c, std::initializer_list<SeekRow> rows, bool last) {
    for (const SeekRow& r : rows) {
        EXPECT_EQ(last ? c.seek_last(r.find) : c.seek(r.find), r.found) << r.find;
        EXPECT_EQ(c.valid(), !r.key.empty()) << r.find;
        if (c.valid()) {
            EXPECT_EQ(c.key(), r.key) << r.find;
            EXPECT_EQ(c.rec(), r.rec) << r.find;
        }
    }
}

TEST(NtxSeek, ExactSoftAndPastTheEnd) {
    SeekTree t;
    ntx::Cursor c(*t.ix);
    expect_seeks(c,
                 {
                     {numkey(0, 10), true, numkey(0, 10), 1},
                     {numkey(44, 10), true, numkey(44, 10), 23},
                     {numkey(45, 10), false, numkey(46, 10), 24},  // soft: the next key
                     {"00004", true, numkey(40, 10), 21},          // a prefix
                     {"000041", false, numkey(42, 10), 22},
                     {numkey(98, 10), true, numkey(98, 10), 50},
                     {numkey(99, 10), false, "", 0},  // past the end
                     {"1", false, "", 0},
                     {"", true, numkey(0, 10), 1},
                     {numkey(10, 10), true, numkey(10, 10), 6},          // the lowest record of a key
                     {numkey(10, 10) + "XYZ", true, numkey(10, 10), 6},  // longer than the key: cut
                 },
                 false);
}

TEST(NtxSeek, DuplicatesWalkInRecordOrder) {
    SeekTree t;
    ntx::Check chk = t.ix->check();
    ASSERT_TRUE(chk.ok) << chk.problem;
    ASSERT_GT(chk.depth, 1);
    ntx::Cursor c(*t.ix);
    ASSERT_TRUE(c.seek(numkey(10, 10)));
    std::vector<std::uint32_t> recs;
    for (bool on = true; on && c.key() == numkey(10, 10); on = c.next()) recs.push_back(c.rec());
    EXPECT_EQ(recs, (std::vector<std::uint32_t>{6, 51, 52, 53, 54, 55}));
    for (std::uint32_t r : recs) EXPECT_TRUE(c.find(numkey(10, 10), r)) << r;
    EXPECT_FALSE(c.find(numkey(10, 10), 7));
    EXPECT_FALSE(c.valid());
}

// The last of the entries a key begins, whichever page it lies in; without
// one, the cursor stands where a seek for the first would.
TEST(NtxSeek, LastOfEqualKeys) {
    SeekTree t;
    ntx::Cursor c(*t.ix);
    expect_seeks(c,
                 {
                     {numkey(10, 10), true, numkey(10, 10), 55},
                     {numkey(0, 10), true, numkey(0, 10), 1},
                     {"00001", true, numkey(18, 10), 10},  // a prefix: its last key
                     {"", true, numkey(98, 10), 50},
                     {numkey(45, 10), false, numkey(46, 10), 24},
                     {numkey(99, 10), false, "", 0},
                 },
                 true);
    ASSERT_TRUE(c.seek_last(numkey(10, 10)));
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.key(), numkey(12, 10));
    // In a descending index the last of a key is still its highest record.
    Tree d(10, false, true);
    for (std::uint32_t r = 1; r <= 90; ++r) d.ix->insert(numkey(static_cast<int>(r % 3), 10), r);
    ntx::Cursor dc(*d.ix);
    ASSERT_TRUE(dc.seek_last(numkey(1, 10)));
    EXPECT_EQ(dc.rec(), 88u);
    ASSERT_TRUE(dc.next());
    EXPECT_EQ(dc.key(), numkey(0, 10));
    EXPECT_FALSE(dc.seek_last(numkey(3, 10)));
    EXPECT_EQ(dc.key(), numkey(2, 10)) << "the first key below it, the next in a descending index";
    EXPECT_EQ(dc.rec(), 2u);
}

// Another program may keep equal keys in any record order: their entries
// are still found, and removed, by walking every entry of the key.
TEST(NtxSeek, DuplicatesOutOfRecordOrderAreFound) {
    Tree t(250);
    const std::string k = numkey(5, 250);
    for (std::uint32_t r = 1; r <= 7; ++r) t.ix->insert(k, r);
    // Record r becomes 8 - r in every item (slot i of a page at 8 + 258 i).
    std::string f = t.file.bytes;
    for (std::size_t p = 1024; p < f.size(); p += 1024)
        for (std::size_t i = 0; i < static_cast<unsigned char>(f[p]); ++i) {
            std::size_t at = p + 8 + 258 * i + 4;
            f[at] = static_cast<char>(8 - f[at]);
        }
    ntx::MemoryFile file(f);
    auto ix = ntx::Index::open(file);
    EXPECT_FALSE(ix->check().ok);
    ntx::Cursor c(*ix);
    for (std::uint32_t r = 1; r <= 7; ++r) EXPECT_TRUE(c.find(k, r)) << r;
    for (std::uint32_t r : {4u, 1u, 7u, 2u, 6u, 3u, 5u}) EXPECT_TRUE(ix->remove(k, r)) << r;
    expect_holds(*ix, {});
}

TEST(NtxSeek, DescendingIndexSeeksDownward) {
    Tree t(10, false, true);
    for (int i = 0; i < 50; ++i) t.ix->insert(numkey(2 * i, 10), static_cast<std::uint32_t>(i + 1));
    ntx::Cursor c(*t.ix);
    ASSERT_TRUE(c.first());
    EXPECT_EQ(c.key(), numkey(98, 10));
    EXPECT_TRUE(c.seek(numkey(44, 10)));
    EXPECT_FALSE(c.seek(numkey(45, 10)));
    EXPECT_EQ(c.key(), numkey(44, 10));  // the next key in the index's order is the lower one
    EXPECT_TRUE(c.next());
    EXPECT_EQ(c.key(), numkey(42, 10));
    EXPECT_FALSE(c.seek("-"));  // below every key: past the end of a descending index
    EXPECT_FALSE(c.valid());
}

TEST(NtxSeek, EmptyIndex) {
    Tree t(10);
    ntx::Cursor c(*t.ix);
    EXPECT_FALSE(c.first());
    EXPECT_FALSE(c.last());
    EXPECT_FALSE(c.seek(""));
    EXPECT_FALSE(c.next());
    EXPECT_FALSE(c.prev());
    EXPECT_FALSE(c.valid());
}

// Seeks between changes read the pages as laid out in the file, kept from
// the searches before: a change must show in the next seek, over a file only
// this handle can change (kept pages trusted) and over one it shares.
TEST(NtxSeek, SeeksBetweenChangesSeeEveryChange) {
    struct SoleFile : ntx::MemoryFile {
        bool sole() const override { return true; }
    };
    for (bool sole : {false, true})
        for (bool descending : {false, true}) {
            SCOPED_TRACE(std::string(sole ? "sole" : "shared") + (descending ? " descending" : " ascending"));
            SoleFile sole_file;
            ntx::MemoryFile shared_file;
            ntx::MemoryFile& file = sole ? sole_file : shared_file;
            ntx::CreateSpec spec;
            spec.expr = "KEY";
            spec.key_size = 12;
            spec.descending = descending;
            auto ix = ntx::Index::create(file, spec);
            auto rec_of = [](int n) { return static_cast<std::uint32_t>(n + 1); };
            for (int n = 0; n < 400; n += 2) ix->insert(numkey(n, 12), rec_of(n));
            // Opened again, so pages come from the file: some through seeks,
            // the rest during the changes.
            ix = ntx::Index::open(file);
            ntx::Cursor c(*ix);
            for (int n = 0; n < 200; n += 2) ASSERT_TRUE(c.seek(numkey(n, 12))) << n;
            // Odd keys split the pages just searched; every fourth even key
            // goes, merging some; one key moves.
            for (int n = 1; n < 400; n += 2) ix->insert(numkey(n, 12), rec_of(n));
            for (int n = 0; n < 400; n += 4) ix->remove(numkey(n, 12), rec_of(n));
            ix->update(numkey(2, 12), numkey(1000, 12), rec_of(2));
            for (int n = 0; n < 400; ++n) {
                const bool gone = n % 4 == 0 || n == 2;
                EXPECT_EQ(c.seek(numkey(n, 12)), !gone) << n;
                if (!gone) {
                    EXPECT_EQ(c.rec(), rec_of(n)) << n;
                }
            }
            ASSERT_TRUE(c.seek(numkey(1000, 12)));
            EXPECT_EQ(c.rec(), rec_of(2));
            // A soft seek lands on the neighbour in the index's order.
            EXPECT_FALSE(c.seek(numkey(4, 12)));
            ASSERT_TRUE(c.valid());
            EXPECT_EQ(c.key(), numkey(descending ? 3 : 5, 12));
            ntx::Check chk = ix->check();
            EXPECT_TRUE(chk.ok) << chk.problem;
        }
}

// A cursor keeps its place while entries come and go through the same index.
TEST(NtxCursor, SurvivesChanges) {
    Tree t(250);
    for (int i = 1; i <= 20; ++i) t.ix->insert(numkey(10 * i, 250), static_cast<std::uint32_t>(i));
    ntx::Cursor c(*t.ix);
    ASSERT_TRUE(c.seek(numkey(100, 250)));  // record 10
    // Splits around it leave it where it was.
    for (int i = 1; i <= 20; ++i) t.ix->insert(numkey(10 * i + 5, 250), static_cast<std::uint32_t>(100 + i));
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.key(), numkey(105, 250));
    ASSERT_TRUE(c.prev());
    EXPECT_EQ(c.rec(), 10u);
    // Its own entry removed: next goes to the follower, prev to the one before.
    ntx::Cursor d(*t.ix);
    ASSERT_TRUE(d.seek(numkey(100, 250)));
    t.ix->remove(numkey(100, 250), 10);
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.key(), numkey(105, 250));
    ASSERT_TRUE(d.prev());
    EXPECT_EQ(d.key(), numkey(95, 250));
    // Merges after many deletes.
    for (int i = 1; i <= 20; ++i)
        if (i != 9) t.ix->remove(numkey(10 * i + 5, 250), static_cast<std::uint32_t>(100 + i));
    ASSERT_TRUE(d.next());
    EXPECT_EQ(d.key(), numkey(110, 250));
    // The last entry removed under a cursor standing on it.
    ASSERT_TRUE(c.last());
    t.ix->remove(numkey(200, 250), 20);
    EXPECT_FALSE(c.next());
    ASSERT_TRUE(c.last());
    EXPECT_EQ(c.key(), numkey(190, 250));
}

// Two handles on one file stand for two programs: each sees the other's
// changes through the header's version counter.
TEST(NtxShared, AnotherHandlesChangesAreSeen) {
    Tree t(100);
    for (int i = 1; i <= 30; ++i) t.ix->insert(numkey(i, 100), static_cast<std::uint32_t>(i));
    auto other = ntx::Index::open(t.file);
    ntx::Cursor c(*other);
    ASSERT_TRUE(c.seek(numkey(15, 100)));
    const std::uint16_t v = other->header().version;
    for (int i = 31; i <= 60; ++i) t.ix->insert(numkey(i, 100), static_cast<std::uint32_t>(i));
    t.ix->remove(numkey(16, 100), 16);
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.key(), numkey(17, 100));
    EXPECT_EQ(other->header().version, static_cast<std::uint16_t>(v + 31));
    EXPECT_TRUE(other->insert(numkey(16, 100), 16));  // written over the other's pages
    std::vector<ntx::Entry> want;
    for (int i = 1; i <= 60; ++i) want.push_back({numkey(i, 100), static_cast<std::uint32_t>(i)});
    expect_holds(*t.ix, want);
}

// A page I/O that records writes and can refuse them.
struct Recorder : ntx::MemoryFile {
    std::vector<std::uint64_t> writes;
    int fail_after = -1;
    int locks = 0, unlocks = 0;
    bool refuse_lock = false;
    void write(std::uint64_t off, const void* b, std::size_t n) override {
        if (fail_after == 0) throw ntx::NtxError(ntx::Fault::Io, "disk full");
        if (fail_after > 0) --fail_after;
        writes.push_back(off);
        MemoryFile::write(off, b, n);
    }
    bool lock(std::uint64_t byte, bool) override {
        EXPECT_EQ(byte, rt::lockbytes::kIndexByte);
        if (refuse_lock) return false;
        ++locks;
        return true;
    }
    void unlock(std::uint64_t) override { ++unlocks; }
};

// A split writes the new pages before the page that points to them, and the
// header last.
TEST(NtxWrites, SplitWritesNewPagesFirst) {
    Recorder io;
    ntx::CreateSpec spec{"KEY", 250, 0, false, false, ""};
    auto ix = ntx::Index::create(io, spec);
    ix->insert(numkey(1, 250), 1);
    ix->insert(numkey(2, 250), 2);
    io.writes.clear();
    ix->insert(numkey(3, 250), 3);  // the root leaf splits: a new upper half and a new root
    ASSERT_EQ(io.writes.size(), 5u);
    EXPECT_EQ(io.writes[0], 279u);   // the change mark
    EXPECT_EQ(io.writes[1], 2048u);  // upper half
    EXPECT_EQ(io.writes[2], 3072u);  // new root, pointing at both halves
    EXPECT_EQ(io.writes[3], 1024u);  // the old page cut to its lower half
    EXPECT_EQ(io.writes[4], 0u);     // header, clearing the mark
    EXPECT_EQ(io.locks, io.unlocks);
}

TEST(NtxWrites, FailedWriteOrLockLeavesTheHandleUsable) {
    Recorder io;
    ntx::CreateSpec spec{"KEY", 250, 0, false, false, ""};
    auto ix = ntx::Index::create(io, spec);
    for (int i = 1; i <= 5; ++i) ix->insert(numkey(i, 250), static_cast<std::uint32_t>(i));
    io.refuse_lock = true;
    try {
        ix->insert(numkey(6, 250), 6);
        ADD_FAILURE() << "inserted without the lock";
    } catch (const ntx::NtxError& e) {
        EXPECT_EQ(e.fault, ntx::Fault::Lock);
    }
    io.refuse_lock = false;
    io.fail_after = 0;
    EXPECT_THROW(ix->insert(numkey(6, 250), 6), ntx::NtxError);
    io.fail_after = -1;
    EXPECT_EQ(io.locks, io.unlocks);
    // Nothing of the failed changes is kept in memory.
    EXPECT_TRUE(ix->insert(numkey(7, 250), 7));
    std::vector<ntx::Entry> want;
    for (int i : {1, 2, 3, 4, 5, 7}) want.push_back({numkey(i, 250), static_cast<std::uint32_t>(i)});
    expect_holds(*ix, want);
}

// Many changes in one exclusive section are written once.
TEST(NtxWrites, BatchWritesOnce) {
    Recorder io;
    ntx::CreateSpec spec{"KEY", 10, 0, false, false, ""};
    auto ix = ntx::Index::create(io, spec);
    io.writes.clear();
    io.locks = io.unlocks = 0;
    ix->begin();
    for (int i = 1; i <= 500; ++i) ix->insert(numkey(501 - i, 10), static_cast<std::uint32_t>(i));
    EXPECT_TRUE(io.writes.empty());
    ntx::Cursor c(*ix);
    EXPECT_TRUE(c.seek(numkey(250, 10)));  // searches see the changes inside the section
    ix->commit();
    EXPECT_EQ(io.writes.back(), 0u);
    EXPECT_EQ(std::count(io.writes.begin(), io.writes.end(), 0u), 1);
    EXPECT_EQ(ix->header().version, 1);
    EXPECT_EQ(io.locks, 1);
    ntx::MemoryFile copy(io.bytes);
    ntx::Check chk = ntx::Index::open(copy)->check();
    EXPECT_TRUE(chk.ok) << chk.problem;
    EXPECT_EQ(chk.entries, 500u);
}

// An index on disk is read back by a new handle as it was written.
TEST(NtxFile, PlainFileRoundTrip) {
    test::ScratchDir dir;
    const std::string path = (dir.host() / "names.ntx").string();
    std::vector<ntx::Entry> want;
    {
        ntx::PlainFile f(path, true);
        ntx::CreateSpec spec{"NAME", 20, 0, false, false, ""};
        auto ix = ntx::Index::create(f, spec);
        for (int i = 1; i <= 300; ++i) {
            ix->insert(numkey(i * 37 % 101, 20), static_cast<std::uint32_t>(i));
            want.push_back({numkey(i * 37 % 101, 20), static_cast<std::uint32_t>(i)});
        }
    }
    ntx::PlainFile f(path, false);
    auto ix = ntx::Index::open(f);
    EXPECT_EQ(ix->header().expr, "NAME");
    expect_holds(*ix, sorted(want));
    EXPECT_THROW(ntx::PlainFile((dir.host() / "missing.ntx").string(), false), ntx::NtxError);
}

}  // namespace

// A build over whatever the file holds: killed after its first write, it
// leaves a marked index that opens (to be built again); whole, it holds
// exactly the entries, every page of the file in the tree or free. A handle
// open on the old index sees the new one, or, when the key changed, refuses
// to go on with the old key.
TEST(NtxBuild, OverAnyFileInPlace) {
    const ntx::CreateSpec spec{"KEY", 10, 0, false, false, ""};
    std::vector<ntx::Entry> entries;
    for (int i = 1; i <= 40; ++i) entries.push_back({numkey((i * 37) % 41, 10), static_cast<std::uint32_t>(i)});
    const auto mender = [&] { return entries; };
    Tree big(10), other_key(12);
    for (int i = 1; i <= 300; ++i) big.ix->insert(numkey(i, 10), static_cast<std::uint32_t>(i));
    other_key.ix->insert(numkey(1, 12), 1);
    const struct {
        const char* name;
        std::string bytes;
        bool same_key;  // a handle on the old index goes on
    } cases[] = {
        {"a sound index of more pages", big.file.bytes, true},
        {"an index of another key", other_key.file.bytes, false},
        {"nothing", "", false},
        {"damage of a broken size", std::string(3000, '\x55'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder first;
        first.bytes = c.bytes;
        first.fail_after = 1;
        EXPECT_THROW(ntx::Index::build(first, spec, mender), ntx::NtxError);
        EXPECT_EQ(first.locks, first.unlocks);
        ntx::MemoryFile killed(first.bytes);
        EXPECT_TRUE(ntx::Index::open(killed)->header().interrupted);

        Recorder io;
        io.bytes = c.bytes;
        std::unique_ptr<ntx::Index> old;
        if (!c.bytes.empty() && c.bytes[0] == 6) old = ntx::Index::open(io);
        ntx::Cursor before(old ? *old : *big.ix);
        if (old) {
            ASSERT_TRUE(before.first());
        }
        auto ix = ntx::Index::build(io, spec, mender);
        EXPECT_EQ(io.locks, io.unlocks);
        EXPECT_FALSE(ix->header().interrupted);
        expect_holds(*ix, sorted(entries));
        if (!old) continue;
        if (c.same_key) {
            EXPECT_TRUE(before.seek(numkey(5, 10)));
            EXPECT_EQ(before.rec(), 9u);  // (9 * 37) % 41 == 5
        } else {
            try {
                before.seek(numkey(5, 10));
                ADD_FAILURE() << "the old key went on over the new index";
            } catch (const ntx::NtxError& e) {
                EXPECT_EQ(e.fault, ntx::Fault::WrongKey);
            }
        }
    }
}
