// Index orders in work areas: a key expression over the area's fields,
// walks and seeks through it, keys kept as records change, and indexes that
// do not fit the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "../../runtime/rdd/ntx.h"
#include "rdd_support.h"
#include "rt/dates.h"
#include "rt/sets.h"
#include "rt/text.h"

using rt::Value;
using rt::literals::operator""_866;

namespace {

class Orders : public test::TableTest {
protected:
    // NAME C 6, N N 5.1; the names given in record order, N = -record number.
    void table(const std::vector<std::string>& names, bool shared = false) {
        path = make("t.dbf", {row("NAME", "C", 6), row("N", "N", 5, 1)});
        ASSERT_TRUE(use(path, "T", shared));
        for (std::size_t i = 0; i < names.size(); ++i) {
            fn("DBAPPEND");
            fn("FIELDPUT", {Value(1), Value(names[i])});
            fn("FIELDPUT", {Value(2), Value(-static_cast<double>(i + 1), 1)});
        }
    }
    static std::vector<std::string> walk_names() {
        std::vector<std::string> out;
        for (fn("DBGOTOP"); !fn("EOF").log(); fn("DBSKIP")) out.push_back(rt::alltrim(field_text(1)));
        return out;
    }
    static std::vector<std::string> back_names() {
        std::vector<std::string> out;
        for (fn("DBGOBOTTOM"); !fn("BOF").log(); fn("DBSKIP", {Value(-1)})) out.push_back(rt::alltrim(field_text(1)));
        return out;
    }
    std::string path;
};

TEST_F(Orders, WalksAndSeeksThroughTheKey) {
    table({"PETR", "ANNA", "IVAN", "BORIS", "ANNA", "OLGA"});
    fn("DBCREATEINDEX", {Value(dir.win("t.ntx")), Value("NAME"), Value(), Value(false)});
    ASSERT_TRUE(errors.empty());
    EXPECT_EQ(fn("INDEXORD").num(), 1);
    EXPECT_EQ(rt::cstr(fn("INDEXKEY")), "NAME");
    EXPECT_EQ(walk_names(), (std::vector<std::string>{"ANNA", "ANNA", "BORIS", "IVAN", "OLGA", "PETR"}));
    EXPECT_EQ(back_names(), (std::vector<std::string>{"PETR", "OLGA", "IVAN", "BORIS", "ANNA", "ANNA"}));

    struct Case {
        const char* key;
        bool soft;
        bool found;
        const char* lands;  // "" for the end
    };
    const Case cases[] = {
        {"IVAN", false, true, "IVAN"}, {"IV", false, true, "IVAN"},   {"ANNA  ", false, true, "ANNA"},
        {"IVAX", false, false, ""},    {"IVAX", true, false, "OLGA"}, {"ZZ", true, false, ""},
        {"", false, true, "ANNA"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fn("DBSEEK", {Value(c.key), Value(c.soft)}).log(), c.found) << c.key;
        EXPECT_EQ(fn("FOUND").log(), c.found) << c.key;
        EXPECT_EQ(rt::alltrim(field_text(1)), c.lands) << c.key;
        EXPECT_EQ(fn("EOF").log(), std::string(c.lands).empty()) << c.key;
    }
    // The first of equal keys is the lower record number.
    fn("DBSEEK", {Value("ANNA")});
    EXPECT_EQ(fn("RECNO").num(), 2);
    fn("DBSKIP");
    EXPECT_EQ(fn("RECNO").num(), 5);
    // Soft seek by the setting when the call leaves it open.
    rt::set(rt::set_no::SoftSeek, Value(true));
    fn("DBSEEK", {Value("C")});
    EXPECT_EQ(rt::alltrim(field_text(1)), "IVAN");
    // Record order again without the index.
    fn("DBCLEARINDEX");
    EXPECT_EQ(fn("INDEXORD").num(), 0);
    EXPECT_EQ(walk_names(), (std::vector<std::string>{"PETR", "ANNA", "IVAN", "BORIS", "ANNA", "OLGA"}));
    fn("DBSEEK", {Value("ANNA")});
    EXPECT_EQ(last_gencode(), static_cast<int>(rt::Gen::NoOrder));
}

TEST_F(Orders, KeysFollowChangesAppendsAndTheDeletedSetting) {
    table({"PETR", "ANNA", "IVAN"});
    fn("DBCREATEINDEX", {Value(dir.win("t.ntx")), Value("NAME"), Value(), Value(false)});
    fn("DBSEEK", {Value("PETR")});
    fn("FIELDPUT", {Value(1), Value("AAA")});
    fn("DBAPPEND");
    fn("FIELDPUT", {Value(1), Value("ZED")});
    fn("DBAPPEND");  // a record left blank is in the index too, first
    EXPECT_EQ(walk_names(), (std::vector<std::string>{"", "AAA", "ANNA", "IVAN", "ZED"}));
    fn("DBSEEK", {Value("IVAN")});
    fn("DBDELETE");
    rt::set(rt::set_no::Deleted, Value(true));
    EXPECT_EQ(walk_names(), (std::vector<std::string>{"", "AAA", "ANNA", "ZED"}));
    EXPECT_FALSE(fn("DBSEEK", {Value("IVAN")}).log()) << "a hidden record is not found";
    fn("DBSETFILTER", {Value(rt::macro::compile_block("N > -2")), Value("N > -2")});
    EXPECT_EQ(walk_names(), (std::vector<std::string>{"", "AAA", "ZED"}));
    fn("DBCLEARFILTER");
    fn("DBCLOSEAREA");

    // Opened again, the index has kept every change.
    ASSERT_TRUE(use(path, "T", true));
    fn("DBSETINDEX", {Value(dir.win("t.ntx"))});
    EXPECT_EQ(walk_names(), (std::vector<std::string>{"", "AAA", "ANNA", "ZED"}));
    rt::rdd::ntx::PlainFile file((dir.host() / "t.ntx").string(), false);
    auto index = rt::rdd::ntx::Index::open(file);
    rt::rdd::ntx::Check check = index->check();
    EXPECT_TRUE(check.ok) << check.problem;
    EXPECT_EQ(check.entries, 5u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(Orders, NumericKeysOrderNegativesFirst) {
    table({"A", "B", "C", "D"});
    fn("DBGOTO", {Value(3)});
    fn("FIELDPUT", {Value(2), Value(12.5, 1)});
    fn("DBGOTO", {Value(4)});
    fn("FIELDPUT", {Value(2), Value(0.0, 1)});
    fn("DBCREATEINDEX", {Value(dir.win("n.ntx")), Value("N"), Value(), Value(false)});
    EXPECT_EQ(walk_names(), (std::vector<std::string>{"B", "A", "D", "C"}));
    EXPECT_TRUE(fn("DBSEEK", {Value(12.5, 1)}).log());
    EXPECT_EQ(rt::alltrim(field_text(1)), "C");
    EXPECT_TRUE(fn("DBSEEK", {Value(-2.0, 1)}).log());
    EXPECT_EQ(rt::alltrim(field_text(1)), "B");
    // Numbers too wide for the key (5 places, 1 decimal): no key is at least
    // a large one, every key is above a large negative one.
    struct Case {
        double value;
        bool soft;
        const char* lands;  // "" for the end
    };
    for (const Case& c : {Case{123456, true, ""}, Case{1e15, true, ""}, Case{123456, false, ""},
                          Case{-123456, true, "B"}, Case{-123456, false, ""}}) {
        EXPECT_FALSE(fn("DBSEEK", {Value(c.value, 1), Value(c.soft)}).log()) << c.value;
        EXPECT_EQ(rt::alltrim(field_text(1)), c.lands) << c.value << (c.soft ? " soft" : "");
        EXPECT_EQ(fn("EOF").log(), !*c.lands) << c.value;
    }
    // An expression key: upper-cased names, descending by their complement.
    fn("DBCREATEINDEX", {Value(dir.win("u.ntx")), Value("UPPER(NAME) + STR(N, 5, 1)"), Value(), Value(false)});
    EXPECT_EQ(rt::cstr(fn("INDEXKEY")), "UPPER(NAME) + STR(N, 5, 1)");
    EXPECT_TRUE(fn("DBSEEK", {Value("C  ")}).log());
}

// DBSEEK's third argument asks for the last of the equal keys; records that
// the deleted setting or the filter hide are passed over backwards.
TEST_F(Orders, SeekingTheLastOfEqualKeys) {
    table({"PETR", "ANNA", "IVAN", "ANNA", "ANNA", "OLGA"});
    fn("DBCREATEINDEX", {Value(dir.win("t.ntx")), Value("NAME"), Value(), Value(false)});
    struct Case {
        const char* key;
        bool soft;
        bool found;
        int recno;  // 0 for the end
    };
    auto expect_seeks = [&](const char* when, std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(when) + ": " + c.key + (c.soft ? ", soft" : ""));
            EXPECT_EQ(fn("DBSEEK", {Value(c.key), Value(c.soft), Value(true)}).log(), c.found);
            EXPECT_EQ(fn("FOUND").log(), c.found);
            EXPECT_EQ(fn("EOF").log(), c.recno == 0);
            if (c.recno) {
                EXPECT_EQ(fn("RECNO").num(), c.recno);
            }
        }
    };
    expect_seeks("all records", {{"ANNA", false, true, 5},
                                 {"AN", false, true, 5},
                                 {"IVAN", false, true, 3},
                                 {"PETR", true, true, 1},
                                 {"", false, true, 1},
                                 {"B", false, false, 0},
                                 {"B", true, false, 3},
                                 {"ZZ", true, false, 0}});
    // From the last ANNA the order goes on as from any other place.
    fn("DBSEEK", {Value("ANNA"), Value(false), Value(true)});
    fn("DBSKIP");
    EXPECT_EQ(fn("RECNO").num(), 3);
    fn("DBSEEK", {Value("ANNA"), Value(false), Value(true)});
    fn("DBSKIP", {Value(-1)});
    EXPECT_EQ(fn("RECNO").num(), 4);

    fn("DBGOTO", {Value(5)});
    fn("DBDELETE");
    rt::set(rt::set_no::Deleted, Value(true));
    expect_seeks("record 5 deleted", {{"ANNA", false, true, 4}});
    fn("DBSETFILTER", {Value(rt::macro::compile_block("N > -4")), Value("N > -4")});
    expect_seeks("records 1 to 3 shown", {{"ANNA", false, true, 2}, {"OLGA", true, false, 1}});
    fn("DBSETFILTER", {Value(rt::macro::compile_block("N > -2")), Value("N > -2")});
    expect_seeks("record 1 alone shown", {{"ANNA", false, false, 0}, {"ANNA", true, false, 1}});
    EXPECT_TRUE(errors.empty());
}

// A descending order, from a key over DESCEND() or from the header's
// descending flag: built, walked both ways, searched and kept up to date in
// reverse of the ascending order, Cyrillic letters and shorter names
// included.
TEST_F(Orders, DescendingIndexesRunBackwards) {
    const std::vector<std::string> names = {"PETR",      "ANNA",      "ИВАН"_866, "ЁЛКА"_866,
                                            "ЕЛЕНА"_866, "ЖАННА"_866, "ANN",      "ANNA"};
    const std::vector<std::string> backwards = {"ИВАН"_866, "ЖАННА"_866, "ЁЛКА"_866, "ЕЛЕНА"_866,
                                                "PETR",     "ANNA",      "ANNA",     "ANN"};
    for (bool flag : {false, true}) {
        SCOPED_TRACE(flag ? "the descending flag" : "DESCEND(NAME)");
        table(names);
        const std::string file = dir.win("d.ntx");
        if (flag) {
            {  // closed again before the table opens it (a Windows open refuses a file in use)
                rt::rdd::ntx::PlainFile io((dir.host() / "d.ntx").string(), true);
                rt::rdd::ntx::CreateSpec spec;
                spec.expr = "NAME";
                spec.key_size = 6;
                spec.descending = true;
                auto index = rt::rdd::ntx::Index::create(io, spec);
                for (std::size_t r = 0; r < names.size(); ++r)
                    index->insert(rt::rdd::ntx::ntx_key(Value(names[r]), 'C', 6, 0), static_cast<std::uint32_t>(r + 1));
            }
            fn("DBSETINDEX", {Value(file)});
        } else {
            fn("DBCREATEINDEX", {Value(file), Value("DESCEND(NAME)"), Value(), Value(false)});
        }
        ASSERT_EQ(fn("INDEXORD").num(), 1);
        EXPECT_EQ(walk_names(), backwards);
        EXPECT_EQ(back_names(), std::vector<std::string>(backwards.rbegin(), backwards.rend()));

        auto key = [&](const std::string& k) { return flag ? Value(k) : fn("DESCEND", {Value(k)}); };
        struct Seek {
            std::string key;
            bool soft, last, found;
            int recno;  // 0 for the end
        };
        const Seek seeks[] = {
            {"ЁЛКА"_866, false, false, true, 4}, {"ANNA", false, false, true, 2}, {"ANNA", false, true, true, 8},
            {"ANN", false, false, true, 2},      {"ANN", false, true, true, 7},   {"B", true, false, false, 2},
            {"Z", true, false, false, 1},        {" ", true, false, false, 0},    {"B", false, false, false, 0},
        };
        for (const Seek& c : seeks) {
            EXPECT_EQ(fn("DBSEEK", {key(c.key), Value(c.soft), Value(c.last)}).log(), c.found) << c.key;
            EXPECT_EQ(fn("EOF").log(), c.recno == 0) << c.key;
            if (c.recno) {
                EXPECT_EQ(fn("RECNO").num(), c.recno) << c.key;
            }
        }

        fn("DBAPPEND");
        fn("FIELDPUT", {Value(1), Value("БОРИС"_866)});
        fn("DBGOTO", {Value(1)});
        fn("FIELDPUT", {Value(1), Value("ZED")});
        EXPECT_EQ(walk_names(), (std::vector<std::string>{"ИВАН"_866, "ЖАННА"_866, "ЁЛКА"_866, "ЕЛЕНА"_866, "БОРИС"_866,
                                                          "ZED", "ANNA", "ANNA", "ANN"}));
        fn("DBCLOSEAREA");
        rt::rdd::ntx::PlainFile io((dir.host() / "d.ntx").string(), false);
        rt::rdd::ntx::Check check = rt::rdd::ntx::Index::open(io)->check();
        EXPECT_TRUE(check.ok) << check.problem;
        EXPECT_EQ(check.entries, 9u);
        EXPECT_TRUE(errors.empty());
    }
}

// DESCEND turns each kind of key value round; twice it gives a text back.
TEST_F(Orders, DescendTurnsValuesRound) {
    EXPECT_EQ(fn("DESCEND", {Value(12.5, 1)}).num(), -12.5);
    EXPECT_EQ(fn("DESCEND", {Value(12.5, 1)}).dec(), 1);
    EXPECT_FALSE(fn("DESCEND", {Value(true)}).log());
    const Value day = fn("DESCEND", {Value(rt::make_date(2024, 5, 17))});
    const Value next = fn("DESCEND", {Value(rt::make_date(2024, 5, 18))});
    EXPECT_LT(next.num(), day.num());
    EXPECT_TRUE(fn("DESCEND", {Value()}).is_nil());
    const std::string texts[] = {"ANNA  ", "Ёж"_866, std::string("\0\x7F\xFF", 3)};
    for (const std::string& t : texts) {
        const Value d = fn("DESCEND", {Value(t)});
        ASSERT_TRUE(d.is_text());
        EXPECT_EQ(d.text().size(), t.size());
        const Value back = fn("DESCEND", {d});
        EXPECT_EQ(back.text(), t);
    }
}

// The signature says what an index holds: the older writers' 0x0003 is an
// ordinary index, kept up to date like 0x0006; a conditional or a partial
// one holds records the engine cannot name, so it is searched, never
// changed, and opening it with a table that may be written says so.
TEST_F(Orders, TheSignatureDecidesWhetherAnIndexIsKept) {
    struct Case {
        const char* what;
        int signature;
        const char* condition;
        bool kept;
        const char* warns;  // "" for no warning
    };
    const Case cases[] = {
        {"an ordinary index", 0x06, "", true, ""},
        {"an older writer's index", 0x03, "", true, ""},
        {"a conditional index", 0x07, "N < -1", false, "(FOR N < -1)"},
        {"a partial index", 0x0E, "", false, "partial"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table({"PETR", "ANNA", "IVAN"});
        fn("DBCREATEINDEX", {Value(dir.win("t.ntx")), Value("NAME"), Value(), Value(false)});
        fn("DBCLOSEAREA");
        std::string bytes = dir.read("t.ntx");
        bytes[0] = static_cast<char>(c.signature);
        bytes.replace(282, std::strlen(c.condition), c.condition);
        put("t.ntx", bytes);
        // Read-only, nothing is said: the index serves as it is.
        ASSERT_TRUE(use(path, "T", false, true));
        errors.clear();
        fn("DBSETINDEX", {Value(dir.win("t.ntx"))});
        EXPECT_TRUE(errors.empty());
        EXPECT_TRUE(fn("DBSEEK", {Value("IVAN"), Value(false)}).log());
        fn("DBCLOSEAREA");
        ASSERT_TRUE(use(path, "T", false));
        errors.clear();
        fn("DBSETINDEX", {Value(dir.win("t.ntx"))});
        if (*c.warns) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].severity, 1) << "a warning";
            EXPECT_NE(rt::cstr(errors[0].filename).find("t.ntx"), std::string::npos);
            EXPECT_NE(rt::cstr(errors[0].description).find(c.warns), std::string::npos)
                << rt::cstr(errors[0].description);
            EXPECT_EQ(fn("INDEXORD").num(), 1) << "the index stays open for searching";
            errors.clear();
        }
        EXPECT_TRUE(errors.empty());
        fn("DBAPPEND");
        fn("FIELDPUT", {Value(1), Value("ZED")});
        fn("DBGOTO", {Value(1)});
        fn("FIELDPUT", {Value(1), Value("AAA")});
        EXPECT_EQ(fn("DBSEEK", {Value("ZED"), Value(false)}).log(), c.kept);
        EXPECT_EQ(fn("DBSEEK", {Value("AAA"), Value(false)}).log(), c.kept);
        EXPECT_TRUE(errors.empty()) << "the changes themselves say nothing more";
        fn("DBCLOSEAREA");
        if (c.kept) {
            rt::rdd::ntx::PlainFile file((dir.host() / "t.ntx").string(), false);
            auto index = rt::rdd::ntx::Index::open(file);
            EXPECT_EQ(index->header().signature, c.signature);
            rt::rdd::ntx::Check check = index->check();
            EXPECT_TRUE(check.ok) << check.problem;
            EXPECT_EQ(check.entries, 4u);
        } else {
            EXPECT_EQ(dir.read("t.ntx"), bytes) << "the index is not written";
        }
    }
}

TEST_F(Orders, IndexesThatDoNotFitTheTableAreRefusedClearly) {
    table({"PETR", "ANNA"});
    fn("DBCREATEINDEX", {Value(dir.win("n.ntx")), Value("N"), Value(), Value(false)});
    fn("DBCREATEINDEX", {Value(dir.win("name.ntx")), Value("NAME"), Value(), Value(false)});
    fn("DBCLOSEAREA");
    // The same file names over another table whose NAME is wider.
    const std::string other = make("o.dbf", {row("NAME", "C", 9), row("N", "C", 5)});
    struct Case {
        const char* index;
        const char* why;
    };
    const Case cases[] = {{"name.ntx", "a key of another width"}, {"n.ntx", "a key of another type"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(use(other, "O", true));
        errors.clear();
        fn("DBSETINDEX", {Value(dir.win(c.index))});
        ASSERT_EQ(errors.size(), 1u) << c.why;
        EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::Corruption)) << c.why;
        EXPECT_TRUE(fn("USED").log()) << "the table stays open without the index: " << c.why;
        EXPECT_EQ(fn("INDEXORD").num(), 0) << c.why;
        fn("DBCLOSEAREA");
    }
    // A damaged index file.
    const std::string bytes = dir.read("name.ntx");
    std::string bad = bytes;
    bad[12] = 0x55;  // item size no longer key size + 8
    put("bad.ntx", bad);
    put("short.ntx", bytes.substr(0, 1500));
    for (const char* f : {"bad.ntx", "short.ntx", "missing.ntx"}) {
        ASSERT_TRUE(use(path, "T", true));
        errors.clear();
        fn("DBSETINDEX", {Value(dir.win(f))});
        ASSERT_EQ(errors.size(), 1u) << f;
        EXPECT_TRUE(fn("USED").log()) << f;
        EXPECT_EQ(walk_names(), (std::vector<std::string>{"PETR", "ANNA"})) << f;
        fn("DBCLOSEAREA");
    }
    EXPECT_EQ(dir.read("name.ntx"), bytes) << "nothing on disk changes";
}

// A writable table whose index file may only be read: the open error says so,
// and a read-only open of the same table takes the index.
TEST_F(Orders, AReadOnlyIndexFileOfAWritableTableIsRefusedWithItsReason) {
    table({"PETR", "ANNA"});
    fn("DBCREATEINDEX", {Value(dir.win("name.ntx")), Value("NAME"), Value(), Value(false)});
    fn("DBCLOSEAREA");
    const auto ntx = dir.host() / "name.ntx";
    std::filesystem::permissions(ntx, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
    if (std::FILE* f = std::fopen(ntx.string().c_str(), "r+b")) {
        std::fclose(f);
        std::filesystem::permissions(ntx, std::filesystem::perms::owner_all);
        GTEST_SKIP() << "this user writes read-only files";
    }
    ASSERT_TRUE(use(path, "T", true));
    errors.clear();
    fn("DBSETINDEX", {Value(dir.win("name.ntx"))});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::Open));
    EXPECT_NE(errors[0].description.text().find("read-only"), std::string::npos) << errors[0].description.text();
    fn("DBCLOSEAREA");
    ASSERT_TRUE(use(path, "T", true, true));
    errors.clear();
    fn("DBSETINDEX", {Value(dir.win("name.ntx"))});
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(walk_names(), (std::vector<std::string>{"ANNA", "PETR"}));
    fn("DBCLOSEAREA");
    std::filesystem::permissions(ntx, std::filesystem::perms::owner_all);
}

// An index damaged below its header is reported when it is opened, before
// anything walks it (a page reached twice is walked twice) or writes into
// it: the table stays open without it, and the index file is left alone.
TEST_F(Orders, DamagedPagesAreReportedBeforeTheIndexIsUsed) {
    std::vector<std::string> names;
    for (int i = 0; i < 2000; ++i) names.push_back(std::to_string(100000 + i * 7919 % 2000));
    table(names);
    fn("DBCREATEINDEX", {Value(dir.win("t.ntx")), Value("NAME"), Value(), Value(false)});
    fn("DBCLOSEAREA");
    const std::string good = dir.read("t.ntx");
    auto u16 = [](const std::string& f, std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(f[at]) | static_cast<unsigned char>(f[at + 1]) << 8);
    };
    auto u32 = [&](const std::string& f, std::size_t at) { return u16(f, at) | u16(f, at + 2) << 16; };
    auto put32 = [](std::string& f, std::size_t at, std::size_t v) {
        for (int i = 0; i < 4; ++i) f[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    // The root is a branch: the child pointer of its item i is at child(i).
    const std::size_t root = u32(good, 4);
    ASSERT_GT(u16(good, root), 2u);
    auto child = [&](std::size_t i) { return root + u16(good, root + 2 + 2 * i); };
    ASSERT_NE(u32(good, child(0)), 0u);
    struct Case {
        const char* what;
        std::size_t at, value;
    };
    const Case cases[] = {
        {"two pointers to one page", child(1), u32(good, child(0))},   {"a child past the end", child(1), 0x7FFFFC00},
        {"a child inside a page", child(1), u32(good, child(1)) + 16}, {"a branch item without a child", child(1), 0},
        {"the free chain into the tree", 8, u32(good, child(0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        put32(bad, c.at, c.value);
        put("t.ntx", bad);
        ASSERT_TRUE(use(path, "T", false));
        errors.clear();
        fn("DBSETINDEX", {Value(dir.win("t.ntx"))});
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::Corruption));
        EXPECT_NE(rt::cstr(errors[0].description).find("damaged index"), std::string::npos)
            << rt::cstr(errors[0].description);
        EXPECT_EQ(fn("INDEXORD").num(), 0);
        EXPECT_EQ(static_cast<double>(walk_names().size()), fn("LASTREC").num());
        fn("DBAPPEND");
        fn("FIELDPUT", {Value(1), Value("NEW")});
        fn("DBCLOSEAREA");
        EXPECT_EQ(errors.size(), 1u);
        EXPECT_EQ(dir.read("t.ntx"), bad) << "nothing is written into a damaged index";
    }
}

}  // namespace
