// A program killed at any write or flush of a change: every workload below
// runs once whole to count its points (writes and flushes to disk), then
// again from the same files for every kill point, stopped just before it. The next program that opens the
// table and its indexes must find every record that was whole before the
// change unchanged, each index holding exactly one entry per counted record
// under its current key (the engine's own check), and the table readable by
// python3-dbf; one more append must then keep all of that true.
// The same workloads run again with one chosen write or flush failing (a
// dropped share, a full disk) while the program goes on: the program hears a
// write error, and the files must pass the same checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "../../runtime/rdd/ntx.h"
#include "../../runtime/rdd/killpoint.h"
#include "rdd_support.h"
#include "rt/sets.h"
#include "rt/text.h"

#ifndef _WIN32
#include <unistd.h>
#endif

using rt::Value;
namespace fsys = std::filesystem;
namespace ntx = rt::rdd::ntx;
namespace io = rt::rdd::io;

namespace {

constexpr int kNameLen = 30;                                      // the key: 24 keys a page, 12 the least
constexpr std::size_t kMemoAt = 1 + kNameLen + 6, kMemoLen = 10;  // the memo pointer in a record
const char* const kFiles[] = {"t.dbf", "t.dbt", "t.ntx", "u.ntx"};

std::string name_of(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "N%05d", (i * 7919) % 100000);
    return b;
}

// The table as the file holds it, read without the engine.
struct Raw {
    std::uint32_t count = 0;
    std::vector<std::string> recs;  // whole records within the count
};
Raw read_raw(const fsys::path& dbf) {
    std::string b;
    if (std::FILE* f = std::fopen(dbf.string().c_str(), "rb")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.append(buf, n);
        std::fclose(f);
    }
    Raw r;
    if (b.size() < 32) return r;
    auto u = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
        return v;
    };
    r.count = u(4, 4);
    const std::size_t hl = u(8, 2), rl = u(10, 2);
    for (std::uint32_t i = 0; i < r.count && hl + (i + 1) * rl <= b.size(); ++i)
        r.recs.push_back(b.substr(hl + i * rl, rl));
    return r;
}

// What a record holds for the checks: its bytes and its memo text.
struct Rec {
    std::string bytes, note;
    bool operator==(const Rec&) const = default;
};

class KillPoints : public test::KilledTableTest {
public:
    struct Workload {
        const char* name;
        int base;  // records before the change (0: found by `grow`)
        bool shared;
        std::function<void(int, const std::string&)> run;  // given the base and the folder
        bool grow = false;  // base: the records after which one more makes the tree one level deeper
        int indexes = 1;    // t.ntx on NAME; 2: u.ntx on N as well
        bool built = true;  // false: the table has no index before the change
    };
    // A kill at the chosen write, or the write failing with this error.
    enum Fault : int { Kill = 0, Eio = 30, Enospc = 112 };

    fsys::path at(const std::string& folder) const { return dir.host() / folder; }
    std::string win(const std::string& folder, const char* file) const { return dir.win(folder) + "\\" + file; }
    void copy_files(const std::string& from, const std::string& to) const {
        fsys::create_directories(at(to));
        for (const char* f : kFiles)
            if (fsys::exists(at(from) / f))
                fsys::copy_file(at(from) / f, at(to) / f, fsys::copy_options::overwrite_existing);
    }
    // Opens the table and every index the folder holds.
    bool open(const std::string& folder, bool shared) {
        if (!use(win(folder, "t.dbf"), "T", shared)) return false;
        for (const char* ix : {"t.ntx", "u.ntx"})
            if (fsys::exists(at(folder) / ix) && !rt::rdd::set_index(win(folder, ix))) return false;
        return true;
    }
    static void put_record(int i, bool memo) {
        rt::rdd::fieldput(1, Value(name_of(i)));
        rt::rdd::fieldput(2, Value(i));
        if (memo) rt::rdd::fieldput(3, Value("memo of " + name_of(i) + std::string(600, 'm')));
    }
    // With a write made to fail, an append may fail: that is no fault.
    static inline bool faulting = false;
    static void append_record(int i, bool memo = false) {
        if (!rt::rdd::append()) {
            if (!faulting) ADD_FAILURE() << "append failed";
            return;
        }
        put_record(i, memo);
        rt::rdd::commit();
    }

    // The depth of the index in a folder, by the engine's own check.
    int depth(const std::string& folder) {
        ntx::PlainFile f((at(folder) / "t.ntx").string(), false);
        auto ix = ntx::Index::open(f);
        return ix->check().depth;
    }

    // The table of `n` records and its indexes, in folder `base`.
    void build(int n, int indexes = 1) {
        fsys::create_directories(at("base"));
        make("base\\t.dbf", {row("NAME", "C", kNameLen), row("N", "N", 6), row("NOTE", "M", 10)});
        ASSERT_TRUE(use(win("base", "t.dbf"), "T", false));
        for (int i = 1; i <= n; ++i) {
            ASSERT_TRUE(rt::rdd::append());
            put_record(i, i % 5 == 0);
            if (i == 10) rt::rdd::set_deleted(true);
        }
        if (indexes > 0) {
            ASSERT_TRUE(rt::rdd::create_index(win("base", "t.ntx"), "NAME", Value(), false));
        }
        if (indexes > 1) {
            ASSERT_TRUE(rt::rdd::create_index(win("base", "u.ntx"), "N", Value(), false));
        }
        rt::rdd::close_all();
    }

    // Every record as the engine reads it (the memo texts), after a fresh open.
    std::vector<Rec> records(const std::string& folder) {
        std::vector<Rec> out;
        const Raw raw = read_raw(at(folder) / "t.dbf");
        if (!use(win(folder, "t.dbf"), "T", true)) return out;
        for (std::uint32_t r = 1; r <= raw.recs.size(); ++r) {
            rt::rdd::go_to(static_cast<long>(r));
            const Value note = rt::rdd::fieldget(3);
            out.push_back({raw.recs[r - 1], note.text()});
        }
        rt::rdd::close_all();
        return out;
    }

    // The problems after a kill in `folder`; empty when the files are sound.
    // After a failed write the program went on, so what it appended later
    // may stand where the failed record would have been.
    std::string problems(const std::string& folder, const std::vector<Rec>& before, const std::vector<Rec>& after,
                         bool went_on = false) {
        std::ostringstream out;
        errors.clear();
        // The normal open: the table and its indexes, shared.
        if (!open(folder, true)) out << "the table or an index does not open; ";
        rt::rdd::close_all();
        for (const rt::Error& e : errors) out << "error " << e.description.text() << "; ";
        errors.clear();
        const std::vector<Rec> now = records(folder);
        if (now.size() < before.size() || now.size() > after.size())
            out << now.size() << " records counted (" << before.size() << " to " << after.size() << " expected); ";
        const Rec blank{std::string(after.empty() ? 0 : after[0].bytes.size(), ' '), ""};
        // A memo written after a failed one may stand in other blocks: then
        // its text counts, not its block number.
        auto same = [&](const Rec& x, const Rec& y) {
            if (!went_on) return x == y;
            auto cut = [](std::string b) { return b.replace(kMemoAt, kMemoLen, kMemoLen, ' '); };
            return x.note == y.note && cut(x.bytes) == cut(y.bytes);
        };
        for (std::size_t i = 0; i < now.size() && i < after.size(); ++i) {
            if (went_on && i >= before.size()) break;
            const Rec& was = i < before.size() ? before[i] : blank;
            if (!same(now[i], was) && !same(now[i], after[i])) out << "record " << i + 1 << " is neither old nor new; ";
        }
        out << index_problems(folder, now);
        return out.str();
    }

    // Every index of the folder against the records: t.ntx on NAME, u.ntx on N.
    std::string index_problems(const std::string& folder, const std::vector<Rec>& recs) {
        std::string out;
        for (const char* name : {"t.ntx", "u.ntx"}) {
            if (!fsys::exists(at(folder) / name)) continue;
            std::vector<ntx::Entry> want;
            for (std::size_t i = 0; i < recs.size(); ++i) {
                std::string key = name[0] == 't' ? recs[i].bytes.substr(1, kNameLen)
                                                 : recs[i].bytes.substr(1 + kNameLen, 6);
                if (name[0] == 'u') std::replace(key.begin(), key.end(), ' ', '0');
                want.push_back({key, static_cast<std::uint32_t>(i + 1)});
            }
            std::sort(want.begin(), want.end(), [](const ntx::Entry& a, const ntx::Entry& b) {
                int c = ntx::compare_keys(a.key, b.key);
                return c != 0 ? c < 0 : a.rec < b.rec;
            });
            try {
                ntx::PlainFile f((at(folder) / name).string(), false);
                auto ix = ntx::Index::open(f);
                const ntx::Check c = ix->check();
                if (!c.ok) out += std::string(name) + " check: " + c.problem + "; ";
                else if (c.walk != want)
                    out += std::string(name) + " holds " + std::to_string(c.entries) +
                           " entries, not one for each of the " + std::to_string(recs.size()) +
                           " records under its key; ";
            } catch (const ntx::NtxError& e) {
                out += std::string(name) + ": " + e.what() + "; ";
            }
        }
        return out;
    }

    // One more append by the next program keeps the table and index sound.
    std::string after_one_more(const std::string& folder) {
        errors.clear();
        if (!open(folder, true)) return "does not open for the next append; ";
        append_record(99999);
        rt::rdd::close_all();
        std::ostringstream out;
        for (const rt::Error& e : errors) out << "next append: error " << e.description.text() << "; ";
        const std::vector<Rec> now = records(folder);
        if (now.empty() || now.back().bytes.substr(1, 6) != name_of(99999))
            out << "the next append is not the last record; ";
        const std::string ix = index_problems(folder, now);
        if (!ix.empty()) out << "after the next append: " << ix;
        return out.str();
    }

    // Runs the workload whole, then killed at each of its points (or with
    // each of its writes and flushes failing); answers the number of points
    // that left the files wrong.
    int bad_kill_points(const Workload& w, Fault fault = Kill) {
        rt::rdd::close_all();
        for (const auto& e : fsys::directory_iterator(dir.host()))
            if (e.is_directory()) fsys::remove_all(e.path());
        int base = w.base;
        if (w.grow) {
            // The smallest table whose index is one level deeper than with one record less.
            build(base);
            const int d = depth("base");
            rt::rdd::close_all();
            for (;;) {
                if (!use(win("base", "t.dbf"), "T", false) || !rt::rdd::set_index(win("base", "t.ntx"))) return -1;
                ++base;
                append_record(base, base % 5 == 0);
                rt::rdd::close_all();
                if (depth("base") > d) break;
            }
            --base;
            fsys::remove_all(at("base"));
        }
        build(base, w.built ? w.indexes : 0);
        const std::vector<Rec> before = records("base");
        copy_files("base", "whole");
        io::kill_after(-1);
        if (!open("whole", w.shared)) return -1;
        w.run(base, win("whole", "t.ntx"));
        rt::rdd::close_all();
        const long points = io::points_made();
        const std::vector<Rec> after = records("whole");
        if (!errors.empty() || points < 2) return -1;

        int bad = 0;
        std::vector<std::string> folders;
        for (long n = 0; n < points; ++n) {
            const std::string folder = "k" + std::to_string(n);
            copy_files("base", folder);
            errors.clear();
            std::string heard;
            if (open(folder, w.shared)) {
                faulting = fault != Kill;
                if (fault == Kill) io::kill_after(n);
                else io::fail_after(n, fault);
                try {
                    w.run(base, win(folder, "t.ntx"));
                    rt::rdd::close_all();  // the program's own close, which flushes
                } catch (const io::Killed&) {
                }
                // The program that went on heard of the failed write as a
                // write error with the host's reason, and of nothing else.
                if (fault != Kill) heard = write_errors_heard(fault);
                faulting = false;
            }
            rt::rdd::close_all();  // the dead program's handles go
            io::kill_after(-1);
            std::string p = heard + problems(folder, before, after, fault != Kill);
            if (p.empty()) p = after_one_more(folder);
            if (!p.empty()) {
                ++bad;
                ADD_FAILURE() << w.name << (fault == Kill ? ", killed before point " : ", failing point ") << n + 1
                              << " of " << points << ": " << p;
            }
            folders.push_back(folder);
        }
        std::printf("[ %s points ] %s: %d of %ld left the files wrong\n", fault == Kill ? "kill" : "fault", w.name, bad,
                    points);
        peers_read(folders);
        return bad;
    }

    // What the program heard of a failed write or flush: nothing wrong when
    // it is one write error with the host's code, naming a file of the table
    // (the workload may go on and hear the same again only from a later
    // failure, and there is none).
    std::string write_errors_heard(int code) {
        std::string out;
        if (errors.empty()) return "the failed write was not reported; ";
        for (const rt::Error& e : errors) {
            if (e.gencode != static_cast<int>(rt::Gen::Write) || e.oscode != code)
                out += "error " + std::to_string(e.gencode) + "/" + std::to_string(e.oscode) + " " +
                       e.description.text() + " instead of the write error; ";
            const std::string file = rt::upper(e.filename.text());
            if (std::none_of(std::begin(kFiles), std::end(kFiles), [&](const char* f) {
                    const std::string name = "\\" + rt::upper(f);
                    return file.size() >= name.size() &&
                           file.compare(file.size() - name.size(), name.size(), name) == 0;
                }))
                out += "the write error names " + e.filename.text() + "; ";
        }
        return out;
    }

    // python3-dbf reads every folder's table as the engine does.
    void peers_read(const std::vector<std::string>& folders) {
#ifndef _WIN32
        if (access("/usr/bin/python3", X_OK) != 0) return;
        std::string expect;
        for (const std::string& f : folders) {
            expect += f + ":";
            for (const Rec& r : records(f)) {
                std::string name = r.bytes.substr(1, kNameLen);
                name.erase(name.find_last_not_of(' ') + 1);
                expect += " " + name + (r.bytes[0] == '*' ? "*" : "") + "/" + std::to_string(r.note.size());
            }
            expect += "\n";
        }
        std::string list;
        for (const std::string& f : folders) list += (at(f) / "t.dbf").string() + "\n";
        dir.write("tables.txt", list);
        dir.write("peer.py", R"(import dbf, sys, os
for path in open(sys.argv[1]).read().split():
    t = dbf.Table(path, codepage='cp866')
    t.open()
    line = os.path.basename(os.path.dirname(path)) + ':'
    for r in t:
        line += ' ' + r.name.rstrip() + ('*' if dbf.is_deleted(r) else '') + '/' + str(len(r.note))
    t.close()
    print(line)
)");
        const std::string cmd = "/usr/bin/python3 '" + (dir.host() / "peer.py").string() + "' '" +
                                (dir.host() / "tables.txt").string() + "' 2>&1";
        EXPECT_EQ(test::command_output(cmd), expect);
#else
        (void)folders;
#endif
    }
};

// Appends (each with a DBCOMMIT), the first of which splits the full root leaf.
void appends(int, const std::string&) {
    for (int i = 0; i < 2; ++i) KillPoints::append_record(900 + i, i == 1);
}

// Changes each of the records under its record lock, released after (which
// writes it).
void each_locked(const std::vector<long>& recs, const std::function<void(std::size_t)>& change) {
    for (std::size_t k = 0; k < recs.size(); ++k) {
        rt::rdd::go_to(recs[k]);
        ASSERT_TRUE(rt::rdd::rlock(recs[k]));
        change(k);
        rt::rdd::unlock(recs[k]);
    }
}

// Key replacements: the smallest keys move to the end, so the leftmost leaf
// falls below half and takes keys from its neighbour or merges with it.
void key_replacements(int, const std::string&) {
    std::vector<std::pair<std::string, long>> by_key;
    for (int i = 1; i <= 60; ++i) by_key.push_back({name_of(i), i});
    std::sort(by_key.begin(), by_key.end());
    std::vector<long> smallest;
    for (std::size_t k = 0; k < 8; ++k) smallest.push_back(by_key[k].second);
    each_locked(smallest, [](std::size_t k) { rt::rdd::fieldput(1, Value("Z" + std::to_string(k))); });
}

// Memos that grow and shrink, then an append with one.
void memo_writes(int, const std::string&) {
    each_locked({2, 5, 9},
                [](std::size_t k) { rt::rdd::fieldput(3, Value("new text " + std::string(k == 1 ? 20 : 700, 'x'))); });
    KillPoints::append_record(950, true);
}

// DBCREATEINDEX over the folder's t.ntx, on the same key.
void index_build(int, const std::string& ntx) {
    if (!rt::rdd::create_index(ntx, "NAME", Value(), false) && !KillPoints::faulting)
        ADD_FAILURE() << "the index was not built";
}

const KillPoints::Workload kAppendsTwoIndexes{"appends with two indexes", 24, true, appends, false, 2};
const KillPoints::Workload kKeyReplacements{"key replacements", 60, true, key_replacements};
const KillPoints::Workload kMemoWrites{"memo writes", 30, true, memo_writes};
const KillPoints::Workload kBuildOverSound{"an index build over a sound index", 400, true, index_build};
const KillPoints::Workload kFirstBuild{"a first index build", 400, true, index_build, false, 1, false};

TEST_F(KillPoints, AppendsThatSplitTheRootLeaf) {
    EXPECT_EQ(bad_kill_points({"appends splitting the root leaf", 24, true, appends}), 0);
    EXPECT_EQ(bad_kill_points(kAppendsTwoIndexes), 0);
}

TEST_F(KillPoints, AppendsInAnExclusiveTable) {
    EXPECT_EQ(bad_kill_points({"exclusive appends", 24, false, appends}), 0);
}

TEST_F(KillPoints, AnAppendThatSplitsATwoLevelRoot) {
    // The next record (numbered base + 1) makes the tree three levels deep.
    EXPECT_EQ(bad_kill_points({"an append splitting a two-level root", 300, true,
                               [](int base, const std::string&) { KillPoints::append_record(base + 1); }, true}),
              0);
}

TEST_F(KillPoints, KeyReplacementsThatMergePages) { EXPECT_EQ(bad_kill_points(kKeyReplacements), 0); }

TEST_F(KillPoints, DeletesAndRecalls) {
    // Record 10 is deleted in the table before.
    EXPECT_EQ(
        bad_kill_points({"deletes and recalls", 30, true,
                         [](int, const std::string&) {
                             each_locked({3, 10, 12}, [](std::size_t) { rt::rdd::set_deleted(!rt::rdd::deleted()); });
                         }}),
        0);
}

TEST_F(KillPoints, MemoWrites) { EXPECT_EQ(bad_kill_points(kMemoWrites), 0); }

// A build killed at any write leaves the old index whole, the new one whole,
// or a marked one that the next opener builds again; a first build leaves no
// index file or a whole one.
TEST_F(KillPoints, IndexBuilds) {
    EXPECT_EQ(bad_kill_points(kBuildOverSound), 0);
    EXPECT_EQ(bad_kill_points(kFirstBuild), 0);
}

// One write or flush failing, at every point of each workload, in turn.
TEST_F(KillPoints, AFailedWriteIsReportedAndLeavesEveryIndexTrue) {
    const struct {
        const KillPoints::Workload& w;
        Fault fault;
    } cases[] = {
        {kAppendsTwoIndexes, Eio},    {kKeyReplacements, Eio}, {kMemoWrites, Eio},
        {kAppendsTwoIndexes, Enospc}, {kBuildOverSound, Eio},  {kFirstBuild, Enospc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w.name);
        EXPECT_EQ(bad_kill_points(c.w, c.fault), 0);
    }
}

// DBCOMMIT and a close force the table, its memo and its index to disk.
TEST_F(KillPoints, CommitAndCloseForceTableMemoAndIndexToDisk) {
    build(3);
    ASSERT_TRUE(open("base", true));
    ASSERT_TRUE(rt::rdd::append());
    put_record(7, true);
    io::kill_after(-1);
    rt::rdd::commit();
    EXPECT_EQ(io::flushes_made(), 3);
    io::kill_after(-1);
    rt::rdd::close_all();
    EXPECT_EQ(io::flushes_made(), 3);
}

// A flush the host refuses is the write error naming the file, at a commit
// and at a close alike; the files after it are flushed all the same.
TEST_F(KillPoints, AFailedFlushIsTheWriteErrorOfItsFile) {
    build(3, 2);
    const char* const order[] = {"T.DBF", "T.DBT", "T.NTX", "U.NTX"};  // the flushes of a commit, in turn
    for (bool closing : {false, true}) {
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(std::string(closing ? "close, " : "commit, ") + order[k]);
            ASSERT_TRUE(open("base", true));
            io::kill_after(-1);
            if (closing) rt::rdd::close_all();
            else rt::rdd::commit();
            ASSERT_EQ(io::flushes_made(), 4);
            const long before = io::points_made() - 4;  // the writes ahead of the flushes
            rt::rdd::close_all();
            ASSERT_TRUE(open("base", true));
            errors.clear();
            io::fail_after(before + k, Eio);
            if (closing) rt::rdd::close_all();
            else rt::rdd::commit();
            EXPECT_EQ(io::flushes_made(), 3) << "the other files are flushed";
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::Write));
            EXPECT_EQ(errors[0].oscode, static_cast<int>(Eio));
            const std::string file = rt::upper(errors[0].filename.text());
            EXPECT_EQ(file.substr(file.size() - 6), std::string("\\") + order[k]);
            io::kill_after(-1);
            rt::rdd::close_all();
        }
    }
}

// The index a dead program left half changed: a program that may not write
// the table is told so and does not use it; the next writer builds it again
// from the table before using it, and says so in the trace log.
TEST_F(KillPoints, AnIndexLeftHalfChangedIsBuiltAgainBeforeUse) {
    build(24);
    ASSERT_TRUE(open("base", true));
    io::kill_after(2);  // the index marked, the record written, not yet counted
    EXPECT_THROW(append_record(500), io::Killed);
    rt::rdd::close_all();
    io::kill_after(-1);

    errors.clear();
    ASSERT_TRUE(use(win("base", "t.dbf"), "T", true, true));
    EXPECT_FALSE(rt::rdd::set_index(win("base", "t.ntx")));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].description.text().find("half changed"), std::string::npos) << errors[0].description.text();
    rt::rdd::close_all();

    rt::set(rt::set_no::TraceFile, Value(dir.win("merva.log")));
    rt::set(rt::set_no::Trace, Value(true));
    errors.clear();
    ASSERT_TRUE(open("base", true));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(rt::rdd::lastrec(), 24);
    rt::rdd::close_all();
    rt::set(rt::set_no::Trace, Value(false));
    EXPECT_NE(dir.read_log("merva.log").find("was left half changed by a program that stopped"), std::string::npos);
    EXPECT_EQ(index_problems("base", records("base")), "");
}

}  // namespace
