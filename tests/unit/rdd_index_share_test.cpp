// Indexes as other programs and other tables leave them: one built again by
// another program over another key, two first builds of one missing index,
// a first build that fails, and entries of records the table does not have.
// A second work area on the same files stands for the other program: its
// handles, and so its locks, are its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "../../runtime/rdd/killpoint.h"
#include "../../runtime/rdd/ntx.h"
#include "rdd_support.h"
#include "rt/fs.h"
#include "rt/sets.h"
#include "rt/text.h"

using rt::Value;
using rt::literals::operator""_866;
namespace fsys = std::filesystem;
namespace ntx = rt::rdd::ntx;
namespace io = rt::rdd::io;

namespace {

class SharedIndexes : public test::KilledTableTest {
protected:
    // t.dbf of NAME C 8 with records "N 1" .. "N n", open shared as T.
    void table(int n) {
        path = make("t.dbf", {row("NAME", "C", 8)});
        ASSERT_TRUE(use(path, "T", true));
        for (int i = 1; i <= n; ++i) add("N " + std::to_string(i));
    }
    static void add(const std::string& name) {
        ASSERT_TRUE(rt::rdd::append());
        rt::rdd::fieldput(1, Value(name));
        rt::rdd::commit();
    }
    // The index file as it is on disk, read without the engine.
    ntx::Check on_disk(const std::string& file, bool* marked = nullptr) const {
        ntx::PlainFile f((dir.host() / file).string(), false);
        auto ix = ntx::Index::open(f);
        if (marked) *marked = ix->header().interrupted;
        return ix->check();
    }
    // The entries `file` should hold: every record's NAME, through `key`.
    std::vector<ntx::Entry> wanted(const std::string& file, const std::function<std::string(std::string)>& key) {
        const ntx::Check now = on_disk(file);
        const std::size_t width = now.walk.empty() ? 8 : now.walk[0].key.size();
        std::vector<ntx::Entry> want;
        const int was = rt::rdd::select_area(0);
        EXPECT_TRUE(use(path, "PEEK", true, true));
        for (long r = 1; r <= rt::rdd::lastrec(); ++r) {
            rt::rdd::go_to(r);
            std::string k = key(field_text(1));
            k.resize(width, ' ');
            want.push_back({k, static_cast<std::uint32_t>(r)});
        }
        rt::rdd::close_area();
        rt::rdd::select_area(was);
        std::sort(want.begin(), want.end(), [](const ntx::Entry& a, const ntx::Entry& b) {
            const int c = ntx::compare_keys(a.key, b.key);
            return c != 0 ? c < 0 : a.rec < b.rec;
        });
        return want;
    }
    // The scratch files of first builds left in the folder.
    std::vector<std::string> scratch_files() const {
        std::vector<std::string> out;
        for (const auto& e : fsys::directory_iterator(dir.host()))
            if (e.path().filename().string().back() == '~') out.push_back(e.path().filename().string());
        return out;
    }
    static std::string upper_of(std::string s) { return rt::upper(s); }
    static std::string same(std::string s) { return s; }
    std::string path;
};

// Another program builds a.ntx again over UPPER(NAME) while this one has it
// open over NAME: every record this one appends after is in a.ntx, however
// its error block answers, once the file's users have built it again.
TEST_F(SharedIndexes, RecordsWrittenAfterAnotherProgramRebuiltTheIndexReachIt) {
    for (bool says : {false, true}) {
        SCOPED_TRACE(says ? "the error block answers .T." : "the error block answers .F.");
        rt::rdd::close_all();
        fsys::remove(dir.host() / "t.dbf");
        fsys::remove(dir.host() / "a.ntx");
        answer = Value(says);
        errors.clear();
        table(4);
        ASSERT_TRUE(rt::rdd::create_index(dir.win("a.ntx"), "NAME", Value(), false));
        const int w = rt::rdd::current_area();
        rt::rdd::select_area(0);
        ASSERT_TRUE(use(path, "B", true));
        const int b = rt::rdd::current_area();
        ASSERT_TRUE(rt::rdd::create_index(dir.win("a.ntx"), "UPPER(NAME)", Value(), false));
        ASSERT_TRUE(errors.empty());

        rt::rdd::select_area(w);
        for (int i = 1; i <= 10; ++i) add("w " + std::to_string(i));
        EXPECT_FALSE(errors.empty());
        for (const rt::Error& e : errors)
            EXPECT_NE(e.description.text().find("another program built the index again"), std::string::npos)
                << e.description.text();
        EXPECT_EQ(rt::rdd::lastrec(), 14);
        bool marked = false;
        on_disk("a.ntx", &marked);
        EXPECT_TRUE(marked) << "a record counted without its key leaves the index marked";

        // The other program, still using a.ntx, builds it again at its next
        // search and finds this one's records.
        rt::rdd::select_area(b);
        EXPECT_TRUE(rt::rdd::seek(Value("W 7"), Value(false), false));
        EXPECT_EQ(rt::rdd::recno(), 11);
        EXPECT_EQ(on_disk("a.ntx").walk, wanted("a.ntx", upper_of));

        // Ten more by this one, then nobody looks until the next open.
        rt::rdd::select_area(w);
        for (int i = 11; i <= 20; ++i) add("w " + std::to_string(i));
        rt::rdd::close_all();
        on_disk("a.ntx", &marked);
        EXPECT_TRUE(marked);
        ASSERT_TRUE(use(path, "T", true));
        ASSERT_TRUE(rt::rdd::set_index(dir.win("a.ntx")));
        EXPECT_EQ(on_disk("a.ntx").walk, wanted("a.ntx", upper_of));
        EXPECT_EQ(rt::rdd::lastrec(), 24);
        rt::rdd::close_all();
    }
}

// Two programs build the missing c.ntx at once; the first one's rename is
// held back until the second has taken the name and appended. The first one
// finds the name taken, erases its scratch file and builds over the file
// that won, so that both programs go on with one index that holds every
// record.
TEST_F(SharedIndexes, TwoFirstBuildsOfOneIndexShareTheFileThatTookTheName) {
    table(10);
    const int first = rt::rdd::current_area();
    rt::rdd::select_area(0);
    ASSERT_TRUE(use(path, "SECOND", true));
    const int second = rt::rdd::current_area();
    rt::rdd::select_area(first);

    int held = 0;
    auto hold = rt::standin(rt::fs::take_name, [&](const std::string& from, const std::string& to) {
        if (held++ == 0) {
            // Meanwhile the second program builds c.ntx, and appends.
            const int was = rt::rdd::select_area(second);
            EXPECT_TRUE(rt::rdd::create_index(dir.win("c.ntx"), "NAME", Value(), false));
            for (int i = 1; i <= 5; ++i) add("second " + std::to_string(i));
            rt::rdd::select_area(was);
        }
        return rt::fs::take_name.real(from, to);
    });
    ASSERT_TRUE(rt::rdd::create_index(dir.win("c.ntx"), "NAME", Value(), false));
    EXPECT_EQ(held, 2);
    EXPECT_TRUE(errors.empty()) << errors[0].description.text();
    EXPECT_EQ(scratch_files(), std::vector<std::string>{});
    EXPECT_EQ(on_disk("c.ntx").walk, wanted("c.ntx", same));

    // Both go on with the same file.
    for (int i = 1; i <= 3; ++i) add("first " + std::to_string(i));
    rt::rdd::select_area(second);
    for (int i = 6; i <= 8; ++i) add("second " + std::to_string(i));
    EXPECT_TRUE(rt::rdd::seek(Value("first 2"), Value(false), false));
    rt::rdd::select_area(first);
    EXPECT_TRUE(rt::rdd::seek(Value("second 7"), Value(false), false));
    EXPECT_EQ(rt::rdd::lastrec(), 21);
    EXPECT_EQ(on_disk("c.ntx").walk, wanted("c.ntx", same));
}

// A first build on a full disk, failing at each of its writes and flushes in
// turn: the error names c.ntx and no scratch file stays, whether the error
// block lets the program go on or ends it.
TEST_F(SharedIndexes, AFailedFirstBuildLeavesNoScratchFile) {
    table(300);
    io::kill_after(-1);
    ASSERT_TRUE(rt::rdd::create_index(dir.win("c.ntx"), "NAME", Value(), false));
    const long points = io::points_made();
    ASSERT_GT(points, 2);
    rt::rdd::clear_index();
    ASSERT_TRUE(rt::fs::ferase(dir.win("c.ntx")));
    for (bool ends : {false, true}) {
        for (long n = 0; n < points; ++n) {
            SCOPED_TRACE((ends ? "the program ends at point " : "the program goes on at point ") + std::to_string(n));
            errors.clear();
            std::optional<test::RecordErrors> quits;
            if (ends) quits.emplace(errors, [](const Value&) -> Value { throw rt::Quit{}; });
            io::fail_after(n, 112);
            bool built = false;
            try {
                built = rt::rdd::create_index(dir.win("c.ntx"), "NAME", Value(), false);
                EXPECT_FALSE(ends);
            } catch (const rt::Quit&) {
                EXPECT_TRUE(ends);
            }
            io::kill_after(-1);
            quits.reset();
            EXPECT_FALSE(built);
            EXPECT_EQ(scratch_files(), std::vector<std::string>{});
            EXPECT_FALSE(fsys::exists(dir.host() / "c.ntx"));
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::Write));
            EXPECT_EQ(errors[0].oscode, 112);
            EXPECT_EQ(errors[0].filename.text(), rt::fs::truename(dir.win("c.ntx")));
        }
    }
}

// An older table restored beside a newer index: the entries of records 11
// to 15 point past the last record. No move answers them as found; reading
// one reports the index as damaged, and the area stands after the last
// record.
TEST_F(SharedIndexes, AnEntryPastTheLastRecordIsDamageAndNoHit) {
    table(10);
    rt::rdd::close_all();
    fsys::copy_file(dir.host() / "t.dbf", dir.host() / "old.dbf");
    ASSERT_TRUE(use(path, "T", true));
    for (int i = 11; i <= 15; ++i) add("N " + std::to_string(i));
    ASSERT_TRUE(rt::rdd::create_index(dir.win("t.ntx"), "NAME", Value(), false));
    rt::rdd::close_all();
    // The older table back in place (MinGW's copy_file does not overwrite).
    fsys::remove(dir.host() / "t.dbf");
    fsys::copy_file(dir.host() / "old.dbf", dir.host() / "t.dbf");

    struct Case {
        const char* what;
        std::function<bool()> move;
    };
    const Case cases[] = {
        {"DBSEEK('N 15')", [] { return rt::rdd::seek(Value("N 15"), Value(false), false); }},
        {"DBSEEK('N 15') soft", [] { return rt::rdd::seek(Value("N 15"), Value(true), false); }},
        {"DBSEEK('N 1',, .T.)", [] { return rt::rdd::seek(Value("N 1"), Value(false), true); }},
        {"DBSKIP from N 10",
         [] {
             rt::rdd::seek(Value("N 10"), Value(false), false);
             return rt::rdd::skip(1);
         }},
        {"DBSKIP(-1) from N 2",
         [] {
             rt::rdd::seek(Value("N 2"), Value(false), false);
             return rt::rdd::skip(-1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(use(path, "T", true));
        ASSERT_TRUE(rt::rdd::set_index(dir.win("t.ntx")));
        errors.clear();
        EXPECT_FALSE(c.move());
        EXPECT_FALSE(rt::rdd::found());
        EXPECT_TRUE(rt::rdd::eof());
        EXPECT_EQ(rt::rdd::recno(), 11);
        EXPECT_EQ(rt::rdd::lastrec(), 10);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::Corruption));
        EXPECT_EQ(errors[0].filename.text(), rt::fs::truename(dir.win("t.ntx")));
        EXPECT_NE(errors[0].description.text().find("past the last record"), std::string::npos)
            << errors[0].description.text();
        rt::rdd::close_all();
    }
}

// Field names in Cyrillic, as a table of another program has them, serve in
// key expressions as Latin ones do.
TEST_F(SharedIndexes, CyrillicFieldNamesServeInKeyExpressions) {
    // The other program's names in the descriptors (at 32 and 64), the
    // second in small letters.
    path = make("c.dbf", {row("IMY", "C", 6), row("SC", "N", 3)});
    {
        std::string bytes = dir.read("c.dbf");
        ASSERT_EQ(bytes.compare(32, 3, "IMY"), 0);
        ASSERT_EQ(bytes.compare(64, 2, "SC"), 0);
        bytes.replace(32, 3, "ИМЯ"_866.str());
        bytes.replace(64, 2, "сч"_866.str());
        put("c.dbf", bytes);
    }
    ASSERT_TRUE(use(path, "C", false));
    const std::pair<std::string, int> recs[] = {{"Яков", 1}, {"Анна", 3}, {"Борис", 2}};
    for (const auto& [name, n] : recs) {
        ASSERT_TRUE(rt::rdd::append());
        rt::rdd::fieldput(1, Value(rt::from_utf8(name)));
        rt::rdd::fieldput(2, Value(n));
    }
    struct Case {
        std::string key;
        std::vector<long> order;
    };
    const Case cases[] = {
        {"ИМЯ"_866.str(), {2, 3, 1}},
        {"сч"_866.str(), {1, 3, 2}},
        {"Имя+STR(СЧ,3)"_866.str(), {2, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        errors.clear();
        ASSERT_TRUE(rt::rdd::create_index(dir.win("c.ntx"), c.key, Value(), false));
        EXPECT_TRUE(errors.empty());
        std::vector<long> order;
        for (rt::rdd::go_top(); !rt::rdd::eof(); rt::rdd::skip(1)) order.push_back(rt::rdd::recno());
        EXPECT_EQ(order, c.order);
    }
}

// A build is one change of the index: each raises its version by one.
TEST_F(SharedIndexes, EachBuildRaisesTheVersionByOne) {
    table(3);
    for (int version = 1; version <= 3; ++version) {
        ASSERT_TRUE(rt::rdd::create_index(dir.win("t.ntx"), "NAME", Value(), false));
        ntx::PlainFile f((dir.host() / "t.ntx").string(), false);
        EXPECT_EQ(ntx::Index::open(f)->header().version, version);
    }
}

}  // namespace
