// The bytes of NTX index files: the header and a leaf as a new index writes
// them, key texts by type, page sizes by key size, and what the reader says
// of damaged files.
#include <gtest/gtest.h>

#include <cstring>

#include "ntx_support.h"
#include "rt/dates.h"
#include "rt/lockbytes.h"
#include "rt/text.h"

namespace {

using namespace ntxtest;
using rt::literals::operator""_866;

// Packs each integer into one char, so the file images below can be spelled out byte by byte.
std::string bytes_of(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += static_cast<char>(b);
    return s;
}

// The one-key index on NAME of the format description, built by hand.
std::string worked_example() {
    // The expected file is 2048 zero bytes: a 1024-byte header, then one 1024-byte page at 0x400.
    // Every byte not set below must stay zero.
    std::string f(2048, '\0');
    std::string head = bytes_of({0x06, 0x00, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x00, 0x0E, 0x00, 0x06, 0x00, 0x00, 0x00, 0x3E, 0x00, 0x1F, 0x00}) +
                       "NAME";
    // The header bytes and the expression text overwrite only the start of the zeroed header; the
    // rest of the header stays zero.
    f.replace(0, head.size(), head);
    // A page's first two bytes hold its key count, as the damage tests read it at a page's start;
    // this leaf holds one key.
    f[0x400] = 1;
    // The offset array starts at page byte 2, with one little-endian 16-bit entry per slot. It has
    // 63 entries (k = 0 to 62), one more than the 62 keys a page may hold. Slots are 14 bytes
    // apart from page offset 0x80, so entry 0 is 0x80, entry 1 is 0x8E and entry 62 is 0x80 + 868
    // = 0x3E4.
    for (int k = 0; k <= 62; ++k) {
        int slot = 0x80 + 14 * k;
        f[static_cast<std::size_t>(0x402 + 2 * k)] = static_cast<char>(slot & 0xFF);
        f[static_cast<std::size_t>(0x403 + 2 * k)] = static_cast<char>(slot >> 8);
    }
    // An item is 14 bytes: a 4-byte child page (zero in a leaf), the 4-byte little-endian record
    // number 1, then the key padded to 6 characters.
    std::string item = bytes_of({0, 0, 0, 0, 1, 0, 0, 0}) + "IVAN  ";
    // Slot 0 lies at page offset 0x80, so with the page at 0x400 the item goes to 0x480.
    f.replace(0x480, item.size(), item);
    return f;
}

TEST(NtxFormat, WorkedExampleByteForByte) {
    ntx::MemoryFile file;
    ntx::CreateSpec spec;
    spec.expr = "NAME";
    spec.key_size = 6;
    auto ix = ntx::Index::create(file, spec);
    ASSERT_TRUE(ix->insert(ntx::ntx_key(rt::Value("IVAN"), 'C', 6, 0), 1));
    const std::string want = worked_example();
    // Sizes are compared first, so the byte loop never reads past either string; the loop then
    // names the first byte that differs.
    ASSERT_EQ(file.bytes.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(static_cast<unsigned char>(file.bytes[i]), static_cast<unsigned char>(want[i])) << "byte " << i;

    // And the reader takes the example back.
    ntx::MemoryFile copy(want);
    // Reopening a copy of the hand-built bytes checks the reader against the same image the writer
    // had to produce.
    auto rd = ntx::Index::open(copy);
    const ntx::Header& h = rd->header();
    EXPECT_EQ(h.expr, "NAME");
    EXPECT_EQ(h.key_size, 6);
    EXPECT_EQ(h.max, 62);
    EXPECT_EQ(h.half, 31);
    EXPECT_EQ(h.version, 1);
    EXPECT_FALSE(h.unique);
    EXPECT_TRUE(h.maintainable());
    EXPECT_EQ(h.lock_byte(), 1000000000u);  // the byte the suite's programs lock
    ntx::Cursor c(*rd);
    // A seek with a prefix shorter than the key size lands on the first key starting with it.
    // next() then fails because the index holds one key.
    EXPECT_TRUE(c.seek("IV"));
    EXPECT_EQ(c.key(), "IVAN  ");
    EXPECT_EQ(c.rec(), 1u);
    EXPECT_FALSE(c.next());
}

TEST(NtxFormat, KeysPerPageFollowTheKeySize) {
    struct Row {
        int k, max, half;
    };
    // Every row fits max = floor(1022 / (k + 10)) - 1 and half = floor(max / 2). For example, k =
    // 6 gives 1022 / 16 = 63, so max 62 and half 31; k = 250 gives 1022 / 260 = 3, so max 2 and
    // half 1.
    for (Row r : {Row{6, 62, 31},
                  {8, 55, 27},
                  {10, 50, 25},
                  {20, 33, 16},
                  {30, 24, 12},
                  {50, 16, 8},
                  {100, 8, 4},
                  {250, 2, 1}}) {
        Tree t(r.k);
        EXPECT_EQ(t.ix->header().max, r.max) << r.k;
        EXPECT_EQ(t.ix->header().half, r.half) << r.k;
    }
}

TEST(NtxFormat, HeaderFlagsAndTextsAreKept) {
    ntx::MemoryFile file;
    ntx::CreateSpec spec;
    spec.expr = "UPPER(NAME)+DTOS(BORN)";
    spec.key_size = 28;
    spec.unique = true;
    spec.descending = true;
    spec.condition = "!DELETED()";
    ntx::Index::create(file, spec);
    // The two flags are checked as raw header bytes 278 and 280, one byte each, before the reader
    // is asked for them.
    EXPECT_EQ(file.bytes[0], 0x07);  // ordinary index with a condition
    EXPECT_EQ(file.bytes[278], 1);
    EXPECT_EQ(file.bytes[280], 1);
    auto ix = ntx::Index::open(file);
    EXPECT_EQ(ix->header().expr, spec.expr);
    EXPECT_EQ(ix->header().condition, spec.condition);
    EXPECT_TRUE(ix->header().unique);
    EXPECT_TRUE(ix->header().descending);
    EXPECT_FALSE(ix->header().maintainable()) << "the engine does not evaluate conditions";
}

TEST(NtxFormat, CreateRefusesImpossibleKeys) {
    struct Row {
        int k;
        std::string expr;
    };
    // Key sizes 0 and 257 must each be refused, and so must an empty expression and a
    // 256-character one.
    for (const Row& r : {Row{0, "A"}, Row{257, "A"}, Row{10, ""}, Row{10, std::string(256, 'A')}}) {
        ntx::MemoryFile f;
        ntx::CreateSpec spec;
        spec.expr = r.expr;
        spec.key_size = r.k;
        try {
            ntx::Index::create(f, spec);
            ADD_FAILURE() << "created with key size " << r.k << " and expression of " << r.expr.size();
        } catch (const ntx::NtxError& e) {
            EXPECT_EQ(e.fault, ntx::Fault::BadArgument);
        }
        // The refusal comes before any write: the memory file stays empty even after the throw.
        EXPECT_TRUE(f.bytes.empty());
    }
}

TEST(NtxKeys, KeyTextsByType) {
    struct Row {
        rt::Value v;
        char type;
        int len, dec;
        std::string want;
    };
    const Row rows[] = {
        {rt::Value("IVAN"), 'C', 6, 0, "IVAN  "},
        {rt::Value("PETROVICH"), 'C', 6, 0, "PETROV"},
        {rt::Value(rt::make_date(1999, 12, 31)), 'D', 8, 0, "19991231"},
        {rt::Value(rt::Date{}), 'D', 8, 0, "        "},
        {rt::Value(true), 'L', 1, 0, "T"},
        {rt::Value(false), 'L', 1, 0, "F"},
        {rt::Value(-99.99, 2), 'N', 7, 2, ",,##.##"},
        {rt::Value(-12.5, 2), 'N', 7, 2, ",,+*.',"},
        {rt::Value(-0.01, 2), 'N', 7, 2, ",,,,.,+"},
        {rt::Value(0), 'N', 7, 2, "0000.00"},
        {rt::Value(12.5, 1), 'N', 7, 2, "0012.50"},
        {rt::Value(1234.5, 1), 'N', 7, 2, "1234.50"},
        {rt::Value(42), 'N', 5, 0, "00042"},
    };
    // Character values are padded or cut to the length. Dates give eight digits, or eight blanks
    // for an empty date, and logicals give one letter. Non-negative numbers are zero-padded with
    // the given decimals: 12.5 at length 7 with 2 decimals becomes 0012.50.
    for (const Row& r : rows) EXPECT_EQ(ntx::ntx_key(r.v, r.type, r.len, r.dec), r.want) << r.want;

    for (char type : {'C', 'D', 'L', 'N'}) {
        // Each type gets a value of the wrong kind: text for 'N', the number 7 for the others.
        // ntx_key must refuse it with WrongKey rather than convert it.
        rt::Value wrong = type == 'N' ? rt::Value("1") : rt::Value(7);
        try {
            ntx::ntx_key(wrong, type, 8, 0);
            ADD_FAILURE() << type;
        } catch (const ntx::NtxError& e) {
            EXPECT_EQ(e.fault, ntx::Fault::WrongKey);
        }
    }
}

// Numeric keys sort as their numbers do, negative ones included, and so do
// numbers too wide for the key (8 places, 2 decimals) at either end.
TEST(NtxKeys, NumericKeysSortInNumericOrder) {
    const double values[] = {-1e12, -100000, -1000, -99.99, -12.5, -12.49, -1,       -0.01,  0,
                             0.01,  1,       9.99,  10,     12.5,  1234.5, 99999.99, 100000, 1e12};
    // Adjacent pairs of the ascending list are compared, so one pass checks the whole order.
    for (std::size_t i = 1; i < std::size(values); ++i) {
        std::string a = ntx::ntx_key(rt::Value(values[i - 1], 2), 'N', 8, 2);
        std::string b = ntx::ntx_key(rt::Value(values[i], 2), 'N', 8, 2);
        // A key of 8 places with 2 decimals holds at most 99999.99. So 100000 and 1e12 must
        // compare equal, and so must -1e12 and -100000, while 99999.99 must still sort below
        // 100000.
        const bool both_too_wide = (values[i - 1] <= -100000 && values[i] <= -100000) || values[i - 1] >= 100000;
        if (both_too_wide) EXPECT_EQ(ntx::compare_keys(a, b), 0) << values[i - 1] << " / " << values[i];
        else EXPECT_LT(ntx::compare_keys(a, b), 0) << values[i - 1] << " " << a << " / " << values[i] << " " << b;
    }
}

// Another writer may keep the items in any slots: the offset array alone
// gives their order.
TEST(NtxFormat, ItemsAreReadThroughTheOffsetArray) {
    // K = 250 makes each item 258 bytes, so a page holds two keys in three slots.
    Tree t(250);  // slots at 8, 266 and 524 of the page
    t.ix->insert(numkey(1, 250), 1);
    t.ix->insert(numkey(2, 250), 2);
    std::string f = t.file.bytes;
    std::string page = f.substr(1024, 1024);
    // Item 0 into slot 2, item 1 into slot 0, the rightmost item into slot 1.
    const unsigned slot[3] = {524, 8, 266};
    // The three items are moved into another permutation of the same slots. Each item is taken
    // from the untouched copy f, so no move overwrites an item still to be read.
    for (int i = 0; i < 3; ++i) {
        page.replace(slot[i], 258, f.substr(1024 + 8 + 258 * static_cast<std::size_t>(i), 258));
        // Offset entry i, at page bytes 2 + 2i, is rewritten low byte first to point at item i's
        // new slot. The logical order stays key 1, key 2, rightmost.
        page[2 + 2 * static_cast<std::size_t>(i)] = static_cast<char>(slot[i] & 0xFF);
        page[3 + 2 * static_cast<std::size_t>(i)] = static_cast<char>(slot[i] >> 8);
    }
    // Only the page at byte 1024 is replaced; the header is unchanged.
    f.replace(1024, 1024, page);
    ntx::MemoryFile file(f);
    auto ix = ntx::Index::open(file);
    expect_holds(*ix, {{numkey(1, 250), 1}, {numkey(2, 250), 2}});
    // Inserting after the shuffle checks that the writer also goes through the offset array rather
    // than assuming slot order.
    ASSERT_TRUE(ix->insert(numkey(0, 250), 3));
    expect_holds(*ix, {{numkey(0, 250), 3}, {numkey(1, 250), 1}, {numkey(2, 250), 2}});
}

// Character keys order Cyrillic letters as letters, Ё right after Е,
// whatever code page the program has set.
TEST(NtxKeys, CharacterKeysUseTheLetterOrder) {
    std::string ye = "Е"_866, yo = "Ё"_866, zh = "Ж"_866, a_small = "а"_866;
    EXPECT_LT(ntx::compare_keys(ye, yo), 0);
    EXPECT_LT(ntx::compare_keys(yo, zh), 0);  // by byte, Ё (0xF0) sorts after every small letter
    EXPECT_LT(ntx::compare_keys(zh, a_small), 0);
    EXPECT_LT(ntx::compare_keys("Z", ye), 0);
    EXPECT_LT(ntx::compare_keys("AB", "ABC"), 0);
}

// ---- damaged files -----------------------------------------------------------

// A two-level index (K = 250, two keys a page) over records 1..7.
std::string small_tree() {
    // Record i goes in under key i in ascending order, which later tests rely on when they seek
    // key 3 and expect record 3.
    Tree t(250);
    for (int i = 1; i <= 7; ++i) t.ix->insert(numkey(i, 250), static_cast<std::uint32_t>(i));
    return t.file.bytes;
}

// Writes low byte first, matching the header and page fields the tests overwrite; put16 does the
// same with two bytes.
void put32(std::string& f, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}
void put16(std::string& f, std::size_t at, unsigned v) {
    f[at] = static_cast<char>(v & 0xFF);
    f[at + 1] = static_cast<char>(v >> 8);
}

// Each row spoils one thing: the fields at offsets 12, 14, 18 and 20 as the row names give them,
// the root pointer at 4, the free-page pointer at 8, or the file size (cut to 1024 bytes, 10 bytes
// short, or empty).
TEST(NtxDamage, OpeningReportsDamagedHeaders) {
    struct Row {
        const char* what;
        void (*spoil)(std::string&);
        ntx::Fault fault;
        const char* says;
    };
    const Row rows[] = {
        {"short file", [](std::string& f) { f.resize(1024); }, ntx::Fault::DamagedIndex, "file size"},
        {"odd size", [](std::string& f) { f.resize(f.size() - 10); }, ntx::Fault::DamagedIndex, "file size"},
        {"empty file", [](std::string& f) { f.clear(); }, ntx::Fault::DamagedIndex, "file size"},
        {"signature", [](std::string& f) { f[0] = 0x30; }, ntx::Fault::NotIndex, "not an index"},
        {"item size", [](std::string& f) { put16(f, 12, 300); }, ntx::Fault::DamagedHeader, "header"},
        {"key size", [](std::string& f) { put16(f, 14, 0); }, ntx::Fault::DamagedHeader, "header"},
        {"max too big", [](std::string& f) { put16(f, 18, 10); }, ntx::Fault::DamagedHeader, "header"},
        {"half over max", [](std::string& f) { put16(f, 20, 3); }, ntx::Fault::DamagedHeader, "header"},
        {"root past the end", [](std::string& f) { put32(f, 4, 0x100000); }, ntx::Fault::DamagedIndex, "root"},
        {"root inside a page", [](std::string& f) { put32(f, 4, 0x410); }, ntx::Fault::DamagedIndex, "root"},
        {"root is the header", [](std::string& f) { put32(f, 4, 0); }, ntx::Fault::DamagedIndex, "root"},
        {"free page past the end", [](std::string& f) { put32(f, 8, 0x100000); }, ntx::Fault::DamagedIndex, "free"},
    };
    // Each row starts from a fresh tree, so no spoiling carries into the next row.
    for (const Row& r : rows) {
        std::string f = small_tree();
        r.spoil(f);
        ntx::MemoryFile file(f);
        try {
            ntx::Index::open(file);
            ADD_FAILURE() << r.what << " opened";
        } catch (const ntx::NtxError& e) {
            EXPECT_EQ(e.fault, r.fault) << r.what;
            // Besides the fault kind, the message must name the part found bad.
            EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << r.what << ": " << e.what();
        }
    }
}

// The older writers' signature has bit 0 set and knew no flags: an ordinary
// index, whatever the unused bytes after the unique flag hold.
TEST(NtxDamage, OlderSignatureIsAnOrdinaryIndex) {
    std::string f = small_tree();
    put16(f, 0, 0x0003);
    f[280] = 1;
    f.replace(282, 4, "JUNK");
    ntx::MemoryFile file(f);
    auto ix = ntx::Index::open(file);
    EXPECT_EQ(ix->check().entries, 7u);
    EXPECT_TRUE(ix->header().maintainable());
    EXPECT_FALSE(ix->header().descending);
    EXPECT_EQ(ix->header().condition, "");
    ASSERT_TRUE(ix->insert(numkey(0, 250), 8));
    ASSERT_TRUE(ix->remove(numkey(7, 250), 7));
    std::vector<ntx::Entry> want{{numkey(0, 250), 8}};
    for (int i = 1; i <= 6; ++i) want.push_back({numkey(i, 250), static_cast<std::uint32_t>(i)});
    expect_holds(*ix, want);
    EXPECT_EQ(file.bytes[0], 0x03);
}

// Damage found below the header: every search and change ends in a clear
// error, never a hang or a read outside the file.
TEST(NtxDamage, DamagedPagesGiveClearErrors) {
    // The root offset is taken once from an untouched copy, since the spoiled copies may not be
    // readable enough to report it.
    const std::string good = small_tree();
    ntx::MemoryFile probe(good);
    const std::uint32_t root = ntx::Index::open(probe)->header().root;
    struct Row {
        const char* what;
        void (*spoil)(std::string&, std::uint32_t root);
        ntx::Fault fault;
    };
    const Row rows[] = {
        {"count over max", [](std::string& f, std::uint32_t r) { put16(f, r, 5); }, ntx::Fault::DamagedPage},
        {"slot outside the page", [](std::string& f, std::uint32_t r) { put16(f, r + 2, 1000); },
         ntx::Fault::DamagedPage},
        {"child past the end",
         [](std::string& f, std::uint32_t r) { put32(f, r + 8, 0x7FFFFC00); },  // first slot's child
         ntx::Fault::DamagedIndex},
        {"child points to itself", [](std::string& f, std::uint32_t r) { put32(f, r + 8, r); },
         ntx::Fault::DamagedIndex},
    };
    // Each damage must show in check(), and first, seek and insert must throw the row's fault
    // without writing anything.
    for (const Row& r : rows) {
        std::string f = good;
        r.spoil(f, root);
        ntx::MemoryFile file(f);
        auto ix = ntx::Index::open(file);
        ntx::Check c = ix->check();
        EXPECT_FALSE(c.ok) << r.what;
        // Runs one operation and accepts only an NtxError of the row's fault. A pass is recorded
        // as a failure; any other exception escapes to the test framework.
        auto expect_fault = [&](auto&& op, const char* name) {
            try {
                op();
                ADD_FAILURE() << r.what << ": " << name << " passed";
            } catch (const ntx::NtxError& e) {
                EXPECT_EQ(e.fault, r.fault) << r.what << ": " << name << ": " << e.what();
            }
        };
        ntx::Cursor cur(*ix);
        expect_fault([&] { cur.first(); }, "first");
        expect_fault([&] { cur.seek(numkey(1, 250)); }, "seek");
        expect_fault([&] { ix->insert(numkey(0, 250), 99); }, "insert");
        // The insert threw, so the file must be byte for byte the spoiled input.
        EXPECT_EQ(file.bytes, f) << r.what << ": a failed change wrote";
    }
}

// A page chain that loops where every page looks sound.
TEST(NtxDamage, LoopingPagesAreCaught) {
    std::string f = small_tree();
    ntx::MemoryFile probe(f);
    const std::uint32_t root = ntx::Index::open(probe)->header().root;
    // The root's rightmost child (after its first key) points back at the root.
    int n = static_cast<unsigned char>(f[root]);
    // The slot offset is read low byte first from the two bytes of that entry.
    unsigned slot = static_cast<unsigned char>(f[root + 2 + 2 * static_cast<unsigned>(n)]) |
                    static_cast<unsigned char>(f[root + 3 + 2 * static_cast<unsigned>(n)]) << 8;
    // An item begins with its 4-byte child pointer, so writing the root's own offset there makes
    // the rightward descent return to the root.
    put32(f, root + slot, root);
    ntx::MemoryFile file(f);
    auto ix = ntx::Index::open(file);
    ntx::Check c = ix->check();
    EXPECT_FALSE(c.ok);
    ntx::Cursor cur(*ix);
    // last(), a seek for 99 and an insert of 99 all descend past every key to the right, into the
    // loop; each must throw rather than spin.
    EXPECT_THROW(cur.last(), ntx::NtxError);
    EXPECT_THROW(cur.seek(numkey(99, 250)), ntx::NtxError);
    EXPECT_THROW(ix->insert(numkey(99, 250), 99), ntx::NtxError);
}

TEST(NtxDamage, IndexOverAnotherKeyIsRefused) {
    Tree t(10);
    EXPECT_NO_THROW(t.ix->expect_key('C', 10, 0));
    EXPECT_NO_THROW(t.ix->expect_key('C', 10, 2));  // decimals matter for numbers only
    // Each tuple differs from the built index in one way: a shorter key, a numeric type with
    // decimals, or a date type.
    for (auto [type, len, dec] : {std::tuple{'C', 8, 0}, {'N', 10, 2}, {'D', 8, 0}}) {
        try {
            t.ix->expect_key(type, len, dec);
            ADD_FAILURE() << type << len;
        } catch (const ntx::NtxError& e) {
            EXPECT_EQ(e.fault, ntx::Fault::WrongKey);
            EXPECT_NE(std::string(e.what()).find("another key"), std::string::npos);
        }
    }
}

// Which records a partial or a conditional index holds is not known to the
// engine: it searches them and never changes them, and says why.
TEST(NtxDamage, PartialAndConditionalIndexesAreNotMaintained) {
    struct Row {
        const char* what;
        char signature;
        const char* condition;
        const char* says;
    };
    const Row rows[] = {
        {"partial", 0x0E, "", "partial"},
        {"conditional", 0x07, "N > 0", "(FOR N > 0)"},
        {"conditional without its text", 0x07, "", "condition"},
    };
    for (const Row& r : rows) {
        std::string f = small_tree();
        // Only the signature byte changes; the tree pages stay those of small_tree.
        f[0] = r.signature;
        // The condition text is written from byte 282 on. An empty condition writes nothing,
        // leaving those bytes as small_tree wrote them.
        f.replace(282, std::strlen(r.condition), r.condition);
        ntx::MemoryFile file(f);
        auto ix = ntx::Index::open(file);
        EXPECT_EQ(ix->header().condition, r.condition) << r.what;
        EXPECT_FALSE(ix->header().maintainable()) << r.what;
        // The unary + turns each captureless lambda into a plain function pointer, so the three
        // share one type in the braced list.
        for (auto change :
             {+[](ntx::Index& x) { x.insert(numkey(0, 250), 99); }, +[](ntx::Index& x) { x.remove(numkey(1, 250), 1); },
              +[](ntx::Index& x) { x.update(numkey(1, 250), numkey(9, 250), 1); }})
            try {
                change(*ix);
                ADD_FAILURE() << r.what << " index changed";
            } catch (const ntx::NtxError& e) {
                EXPECT_EQ(e.fault, ntx::Fault::NotMaintainable) << r.what;
                EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << r.what << ": " << e.what();
            }
        // No refused change may have written a byte.
        EXPECT_EQ(file.bytes, f) << r.what;
        ntx::Cursor cur(*ix);
        // Searching still works, and key 3 still leads to record 3 as inserted.
        EXPECT_TRUE(cur.seek(numkey(3, 250))) << r.what;
        EXPECT_EQ(cur.rec(), 3u) << r.what;
    }
}

TEST(NtxDamage, HighLockByteFlag) {
    std::string f = small_tree();
    // Only the signature changes, yet the expected lock byte differs from the 1000000000 of the
    // worked example.
    f[0] = 0x16;
    ntx::MemoryFile file(f);
    EXPECT_EQ(ntx::Index::open(file)->header().lock_byte(), 0xFFFFFFFFu);
}

}  // namespace

namespace {

// Shifts the four bytes in from the highest down, so the result is the little-endian value that
// put32 writes.
std::uint32_t get32(const std::string& f, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(f[at + static_cast<std::size_t>(i)]);
    return v;
}

// In small_tree()'s pages slot k sits at 8 + 258 k and the array is in slot order.
std::uint32_t leftmost_leaf(const std::string& f) {
    // Starts at the root pointer in header bytes 4 to 7 and follows the child of slot 0 (page
    // offset 8) until it is zero, which marks a leaf.
    std::uint32_t p = get32(f, 4);
    while (get32(f, p + 8) != 0) p = get32(f, p + 8);
    return p;
}

// The consistency walk the tree tests rely on finds each kind of fault.
TEST(NtxDamage, ConsistencyWalkNamesTheFault) {
    struct Row {
        const char* what;
        void (*spoil)(std::string&);
        const char* says;
    };
    // Leaf offset 16 is the first byte of slot 0's key, past its child and record number. Offset 6
    // is offset entry 2, set to 8 so it shares slot 0 with entry 0. The appended zero page is
    // linked nowhere. Header byte 8 starts the free chain. A count of zero is below half, which is
    // 1 here.
    const Row rows[] = {
        {"key out of order", [](std::string& f) { f[leftmost_leaf(f) + 16] = '9'; }, "out of order"},
        {"array no permutation", [](std::string& f) { put16(f, leftmost_leaf(f) + 6, 8); }, "permutation"},
        {"page nowhere", [](std::string& f) { f.append(1024, '\0'); }, "neither in the tree nor free"},
        {"free chain into the tree", [](std::string& f) { put32(f, 8, leftmost_leaf(f)); }, "met twice"},
        {"page too empty", [](std::string& f) { put16(f, leftmost_leaf(f), 0); }, "fewer than half"},
    };
    // Each spoiling is judged by check() and its problem text alone; afterwards an unspoiled tree
    // must pass with all 7 entries.
    for (const Row& r : rows) {
        std::string f = small_tree();
        r.spoil(f);
        ntx::MemoryFile file(f);
        ntx::Check c = ntx::Index::open(file)->check();
        EXPECT_FALSE(c.ok) << r.what;
        EXPECT_NE(c.problem.find(r.says), std::string::npos) << r.what << ": " << c.problem;
    }
    ntx::MemoryFile good(small_tree());
    ntx::Check c = ntx::Index::open(good)->check();
    EXPECT_TRUE(c.ok) << c.problem;
    EXPECT_EQ(c.entries, 7u);
}

// A file about to reach the lock bytes takes no new page.
TEST(NtxDamage, FileNeverReachesTheLockBytes) {
    // Reports a size 1536 bytes below the data limit while holding the real small file, so only
    // the size check meets the limit.
    struct Huge : ntx::MemoryFile {
        using MemoryFile::MemoryFile;
        std::uint64_t size() override { return rt::lockbytes::kDataLimit - 512 - 1024; }
    };
    Tree t(250);
    t.ix->insert(numkey(1, 250), 1);
    t.ix->insert(numkey(2, 250), 2);
    Huge big(t.file.bytes);
    auto ix = ntx::Index::open(big);
    try {
        // With 1536 bytes of room one more 1024-byte page would fit but a second would not, so the
        // whole insert has to be refused.
        ix->insert(numkey(3, 250), 3);  // needs two new pages
        ADD_FAILURE() << "the file grew";
    } catch (const ntx::NtxError& e) {
        EXPECT_EQ(e.fault, ntx::Fault::TooLarge);
    }
    // The refused insert left no partly grown or partly split file behind.
    EXPECT_EQ(big.bytes, t.file.bytes);
    EXPECT_TRUE(ix->remove(numkey(2, 250), 2));  // changes that need no page still work
}

}  // namespace
