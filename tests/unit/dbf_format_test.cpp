// DBF and DBT bytes: the worked examples written and read back, the field
// encodings, and the checks a table passes on opening.
#include <gtest/gtest.h>

#include <cstring>

#include "../../runtime/rdd/dbf.h"
#include "rdd_support.h"
#include "rt/macro.h"
#include "rt/dates.h"
#include "rt/sets.h"

using rt::Value;

namespace {

// The one-record table of the worked example: NAME C 6, PRICE N 7.2,
// "IVAN", 12.50, changed on 17 May 2024, two-byte terminator.
std::string example_table() {
    std::string b(113, '\0');
    const unsigned char head[] = {0x03, 0x7C, 0x05, 0x11, 0x01, 0, 0, 0, 0x62, 0x00, 0x0E, 0x00};
    std::memcpy(b.data(), head, sizeof head);
    std::memcpy(&b[0x20], "NAME", 4);
    b[0x2B] = 'C';
    b[0x30] = 6;
    std::memcpy(&b[0x40], "PRICE", 5);
    b[0x4B] = 'N';
    b[0x50] = 7;
    b[0x51] = 2;
    b[0x60] = 0x0D;
    std::memcpy(&b[0x62], " IVAN    12.50", 14);
    b[0x70] = 0x1A;
    return b;
}

// The same table with the one-byte terminator (header length 97).
std::string example_short_header() {
    std::string b = example_table();
    b.erase(0x61, 1);
    b[8] = 0x61;
    return b;
}

class DbfFormat : public test::TableTest {};

TEST_F(DbfFormat, WritesTheWorkedExampleByteForByte) {
    const std::string path = make("example.dbf", {row("NAME", "C", 6), row("PRICE", "N", 7, 2)});
    ASSERT_TRUE(use(path, "EX", false));
    fn("DBAPPEND");
    fn("FIELDPUT", {Value(1), Value("IVAN")});
    fn("FIELDPUT", {Value(2), Value(12.5, 2)});
    fn("DBCLOSEAREA");
    std::string got = dir.read("example.dbf");
    ASSERT_EQ(got.size(), 113u);
    // The date bytes are the day of the change; the rest is the example.
    int y, m, d;
    rt::split_date(rt::today(), y, m, d);
    EXPECT_EQ(static_cast<unsigned char>(got[1]), y - 1900);
    EXPECT_EQ(got[2], m);
    EXPECT_EQ(got[3], d);
    got[1] = 0x7C, got[2] = 0x05, got[3] = 0x11;
    EXPECT_EQ(got, example_table());
    EXPECT_TRUE(errors.empty());
}

TEST_F(DbfFormat, ReadsBothTerminatorForms) {
    for (const std::string& bytes : {example_table(), example_short_header()}) {
        dir.write("ex.dbf", bytes);
        ASSERT_TRUE(use(dir.win("ex.dbf"), "EX", true, true));
        EXPECT_EQ(fn("LASTREC").num(), 1);
        Value name = fn("FIELDGET", {Value(1)});
        EXPECT_EQ(name.text(), "IVAN  ");
        Value price = fn("FIELDGET", {Value(2)});
        EXPECT_EQ(price.num(), 12.5);
        EXPECT_EQ(price.dec(), 2);
        EXPECT_EQ(eval_text("EX->NAME + STR(EX->PRICE, 7, 2)"), "IVAN    12.50");
        fn("DBCLOSEAREA");
    }
}

TEST_F(DbfFormat, FieldBytesReadAsTheirValues) {
    struct Case {
        const char* type;
        int len, dec;
        std::string bytes;
        Value want;
    };
    const Case cases[] = {
        {"N", 7, 2, "  12.50", Value(12.5, 2)},
        {"N", 7, 2, "0012.50", Value(12.5, 2)},
        {"N", 7, 2, " +12.5 ", Value(12.5, 2)},
        {"N", 7, 2, "  -0.01", Value(-0.01, 2)},
        {"N", 7, 2, "       ", Value(0.0, 2)},
        {"N", 7, 2, "*******", Value(0.0, 2)},
        {"N", 5, 0, "1e3  ", Value(0.0, 0)},
        {"D", 8, 0, "19601007", Value(rt::make_date(1960, 10, 7))},
        {"D", 8, 0, "        ", Value(rt::Date{})},
        {"D", 8, 0, "00000000", Value(rt::Date{})},
        {"D", 8, 0, "20241340", Value(rt::Date{})},
        {"L", 1, 0, "T", Value(true)},
        {"L", 1, 0, "y", Value(true)},
        {"L", 1, 0, "n", Value(false)},
        {"L", 1, 0, "?", Value(false)},
        {"L", 1, 0, " ", Value(false)},
        {"C", 4, 0, "ab  ", Value("ab  ")},
        {"C", 4, 0, std::string("a\0b ", 4), Value(std::string("a\0b ", 4))},
    };
    for (const Case& c : cases) {
        rt::rdd::FieldDesc f{"F", c.type[0], c.len, c.dec, 0};
        const std::string& raw = c.bytes;
        Value got = rt::rdd::decode(f, raw.data());
        EXPECT_EQ(got.type(), c.want.type()) << c.type << " [" << raw << "]";
        switch (c.want.type()) {
            case rt::Type::Number: EXPECT_EQ(got.num(), c.want.num()) << raw; break;
            case rt::Type::Date: EXPECT_EQ(got.date().jd, c.want.date().jd) << raw; break;
            case rt::Type::Logical: EXPECT_EQ(got.log(), c.want.log()) << raw; break;
            default: EXPECT_EQ(got.text(), c.want.text()) << raw;
        }
    }
}

TEST_F(DbfFormat, ValuesWriteAsFieldBytes) {
    struct Case {
        char type;
        int len, dec;
        Value v;
        const char* bytes;  // nullptr: refused
        rt::rdd::Put result;
    };
    const Case cases[] = {
        {'C', 6, 0, Value("IVAN"), "IVAN  ", rt::rdd::Put::Ok},
        {'C', 3, 0, Value("IVANOV"), "IVA", rt::rdd::Put::Ok},
        {'N', 7, 2, Value(12.5, 1), "  12.50", rt::rdd::Put::Ok},
        {'N', 7, 2, Value(-1.005, 3), "  -1.01", rt::rdd::Put::Ok},
        {'N', 4, 0, Value(12345.0, 0), nullptr, rt::rdd::Put::Width},
        {'N', 4, 0, Value("1"), nullptr, rt::rdd::Put::Type},
        {'D', 8, 0, Value(rt::make_date(2024, 5, 17)), "20240517", rt::rdd::Put::Ok},
        {'D', 8, 0, Value(rt::Date{}), "        ", rt::rdd::Put::Ok},
        {'L', 1, 0, Value(false), "F", rt::rdd::Put::Ok},
        {'L', 1, 0, Value(1), nullptr, rt::rdd::Put::Type},
    };
    for (const Case& c : cases) {
        rt::rdd::FieldDesc f{"F", c.type, c.len, c.dec, 0};
        std::string raw(static_cast<std::size_t>(c.len), '#');
        EXPECT_EQ(rt::rdd::encode(f, c.v, raw.data()), c.result) << c.type << rt::cstr(c.v);
        if (c.bytes) {
            EXPECT_EQ(raw, c.bytes);
        } else {
            EXPECT_EQ(raw, std::string(static_cast<std::size_t>(c.len), '#')) << "refused values change nothing";
        }
    }
}

TEST_F(DbfFormat, MemoWorkedExampleAndRoundTrip) {
    const std::string path = make("memo.dbf", {row("NOTE", "M", 10)});
    ASSERT_TRUE(dir.exists("memo.dbt"));
    EXPECT_EQ(dir.read("memo.dbt").size(), 512u) << "a new memo file is the header block alone";
    ASSERT_TRUE(use(path, "MEMO", false));
    fn("DBAPPEND");
    fn("FIELDPUT", {Value(1), Value("Hello")});
    fn("DBAPPEND");
    const std::string long_text(600, 'x');
    fn("FIELDPUT", {Value(1), Value(long_text)});
    fn("DBAPPEND");
    fn("FIELDPUT", {Value(1), Value("")});
    fn("DBCLOSEAREA");

    std::string expect(1024, '\0');
    expect[0] = 2;
    expect[16] = 3;
    std::memcpy(&expect[512], "Hello\x1A\x1A", 7);
    const std::string dbt = dir.read("memo.dbt");
    ASSERT_EQ(dbt.size(), 512u * 4) << "600 bytes and the terminator take two more blocks";
    EXPECT_EQ(dbt.substr(16, 1), std::string(1, '\x03'));
    EXPECT_EQ(dbt.substr(512, 512), expect.substr(512, 512));
    EXPECT_EQ(static_cast<unsigned char>(dbt[0]), 4);
    const std::string dbf = dir.read("memo.dbf");
    EXPECT_EQ(static_cast<unsigned char>(dbf[0]), 0x83);
    const std::size_t first = 32 + 32 + 2;
    EXPECT_EQ(dbf.substr(first, 11), "          1");
    EXPECT_EQ(dbf.substr(first + 11, 11), "          2");
    EXPECT_EQ(dbf.substr(first + 22, 11), "           ") << "an empty text is no memo";

    ASSERT_TRUE(use(path, "MEMO", true, true));
    EXPECT_EQ(eval_text("MEMO->NOTE"), "Hello");
    fn("DBSKIP");
    EXPECT_EQ(field_text(1), long_text);
    fn("DBSKIP");
    EXPECT_EQ(field_text(1), "");
}

TEST_F(DbfFormat, MemoTextHoldingTheTerminatorIsRefused) {
    const std::string path = make("memo.dbf", {row("NOTE", "M", 10)});
    ASSERT_TRUE(use(path, "MEMO", false));
    fn("DBAPPEND");
    fn("FIELDPUT", {Value(1), Value("a\x1A" "b")});
    EXPECT_EQ(last_gencode(), static_cast<int>(rt::Gen::Write));
    EXPECT_EQ(field_text(1), "");
}

// Each row: a change to the example table and what opening it gives.
TEST_F(DbfFormat, DamagedTablesGetClearErrors) {
    struct Case {
        const char* name;
        void (*damage)(std::string&);
        const char* message;  // "" when the open succeeds
    };
    const Case cases[] = {
        {"shorter than a header", [](std::string& b) { b.resize(20); }, "not a table"},
        {"another version byte", [](std::string& b) { b[0] = 0x30; }, "unsupported table format"},
        {"record length off", [](std::string& b) { b[10] = 0x0F; }, "damaged table header"},
        {"date field of width 7", [](std::string& b) { b[0x4B] = 'D'; }, "damaged table header"},
        {"no terminator", [](std::string& b) { b[0x60] = 'X'; }, "damaged table header"},
        {"header longer than the file", [](std::string& b) { b[9] = 0x10; }, "damaged table header"},
        {"no field at all", [](std::string& b) { b[0x20] = 0x0D; }, "damaged table header"},
    };
    for (const Case& c : cases) {
        std::string b = example_table();
        c.damage(b);
        dir.write("bad.dbf", b);
        errors.clear();
        EXPECT_FALSE(use(dir.win("bad.dbf"), "BAD", true)) << c.name;
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::Corruption)) << c.name;
        EXPECT_EQ(errors[0].description.text(), c.message) << c.name;
        EXPECT_FALSE(errors[0].canretry) << c.name;
        EXPECT_EQ(dir.read("bad.dbf"), b) << "nothing on disk changes: " << c.name;
    }
}

TEST_F(DbfFormat, TablesThatReadButRefuseWrites) {
    struct Case {
        const char* name;
        void (*damage)(std::string&);
        double lastrec;
    };
    const Case cases[] = {
        {"count past the records", [](std::string& b) { b[4] = 2; }, 1},
        {"record cut short", [](std::string& b) { b.resize(0x62 + 10); }, 0},
        {"unknown field type", [](std::string& b) { b[0x2B] = 'X'; }, 1},
    };
    for (const Case& c : cases) {
        std::string b = example_table();
        c.damage(b);
        dir.write("odd.dbf", b);
        errors.clear();
        ASSERT_TRUE(use(dir.win("odd.dbf"), "ODD", true)) << c.name;
        EXPECT_EQ(fn("LASTREC").num(), c.lastrec) << c.name;
        if (c.lastrec > 0) {
            EXPECT_EQ(eval_text("STR(PRICE, 7, 2)"), "  12.50") << c.name;
        }
        fn("RLOCK");
        fn("FIELDPUT", {Value(2), Value(1.0, 2)});
        fn("DBAPPEND");
        fn("DBCLOSEAREA");
        ASSERT_EQ(errors.size(), c.lastrec > 0 ? 2u : 1u) << c.name;
        for (const rt::Error& e : errors) EXPECT_EQ(e.gencode, static_cast<int>(rt::Gen::Corruption)) << c.name;
        EXPECT_EQ(dir.read("odd.dbf"), b) << "nothing on disk changes: " << c.name;
    }
}

TEST_F(DbfFormat, LongerFileIsAnAppendInProgress) {
    // A record written but not yet counted: the table opens with one record
    // and sees the second once the header says so.
    std::string b = example_table();
    b.insert(0x70, " PETR    99.00");
    dir.write("grow.dbf", b);
    ASSERT_TRUE(use(dir.win("grow.dbf"), "GROW", true));
    EXPECT_EQ(fn("LASTREC").num(), 1);
    b[4] = 2;
    dir.write("grow.dbf", b);
    EXPECT_EQ(fn("LASTREC").num(), 2);
    fn("DBGOTO", {Value(2)});
    EXPECT_EQ(field_text(1), "PETR  ");
}

TEST_F(DbfFormat, MemoPointerPastTheEndReadsEmpty) {
    const std::string path = make("memo.dbf", {row("NOTE", "M", 10), row("N", "N", 3)});
    ASSERT_TRUE(use(path, "MEMO", false));
    fn("DBAPPEND");
    fn("FIELDPUT", {Value(1), Value("Hello")});
    fn("DBCLOSEAREA");
    std::string b = dir.read("memo.dbf");
    std::memcpy(&b[32 * 3 + 2 + 1], "       999", 10);
    dir.write("memo.dbf", b);
    ASSERT_TRUE(use(path, "MEMO", true));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(field_text(1), "");
    // The reader says why the text is empty: a warning naming the memo file.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].severity, 1);
    EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::Corruption));
    EXPECT_NE(rt::cstr(errors[0].filename).find("memo.dbt"), std::string::npos);
    EXPECT_NE(rt::cstr(errors[0].description).find("memo pointer"), std::string::npos);
    EXPECT_EQ(rt::cstr(errors[0].operation), "NOTE");
    std::memcpy(&b[32 * 3 + 2 + 1], "     12ab ", 10);
    dir.write("memo.dbf", b);
    fn("DBGOTO", {Value(1)});
    EXPECT_EQ(field_text(1), "");
}

TEST_F(DbfFormat, MissingMemoFileReadsEmptyAndRefusesMemoWrites) {
    const std::string path = make("memo.dbf", {row("NOTE", "M", 10), row("N", "N", 3)});
    ASSERT_TRUE(use(path, "MEMO", false));
    fn("DBAPPEND");
    fn("FIELDPUT", {Value(1), Value("Hello")});
    fn("DBCLOSEAREA");
    std::filesystem::remove(dir.host() / "memo.dbt");
    ASSERT_TRUE(use(path, "MEMO", false));
    EXPECT_EQ(field_text(1), "");
    fn("FIELDPUT", {Value(2), Value(5)});
    EXPECT_TRUE(errors.empty()) << "other fields still write";
    fn("FIELDPUT", {Value(1), Value("again")});
    EXPECT_EQ(last_gencode(), static_cast<int>(rt::Gen::Write));
}

TEST_F(DbfFormat, CreationRefusesBadStructures) {
    struct Case {
        const char* name;
        std::vector<Value> rows;
    };
    const Case cases[] = {
        {"no fields", {}},
        {"name too long", {row("ABCDEFGHIJK", "C", 5)}},
        {"name with a blank", {row("A B", "C", 5)}},
        {"unknown type", {row("A", "X", 5)}},
        {"zero width", {row("A", "C", 0)}},
        {"decimals do not fit", {row("A", "N", 3, 2)}},
        {"same name twice", {row("A", "C", 1), row("a", "N", 2)}},
    };
    for (const Case& c : cases) {
        errors.clear();
        EXPECT_FALSE(fn("DBCREATE", {Value(dir.win("bad.dbf")), Value::array(c.rows)}).log()) << c.name;
        EXPECT_EQ(last_gencode(), static_cast<int>(rt::Gen::Create)) << c.name;
        EXPECT_FALSE(dir.exists("bad.dbf")) << c.name;
    }
}

}  // namespace

namespace {

// Damaged copies of a table with a memo: every byte of the header, the
// descriptors, the records and the memo header changed in turn, and random
// runs of bytes. Each opens with a clear error or reads without a crash or
// a hang.
TEST_F(DbfFormat, DamagedBytesNeverCrashTheReaders) {
    const std::string path = make("m.dbf", {row("NAME", "C", 6), row("PRICE", "N", 7, 2), row("NOTE", "M", 10),
                                           row("DAY", "D", 8), row("OK", "L", 1)});
    ASSERT_TRUE(use(path, "M", false));
    for (int i = 0; i < 3; ++i) {
        fn("DBAPPEND");
        fn("FIELDPUT", {Value(1), Value("n" + std::to_string(i))});
        fn("FIELDPUT", {Value(3), Value(std::string(static_cast<std::size_t>(100 + 400 * i), 'a' + static_cast<char>(i)))});
    }
    fn("DBCLOSEAREA");
    const std::string dbf = dir.read("m.dbf"), dbt = dir.read("m.dbt");
    const unsigned char values[] = {0x00, 0x0D, 0x1A, 0x20, 0x2A, 0x39, 0x7F, 0xFF};
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    auto try_open = [&](const std::string& b, const std::string& m) {
        put("m.dbf", b);
        put("m.dbt", m);
        errors.clear();
        if (!use(path, "M", true)) return;
        for (fn("DBGOTOP"); !fn("EOF").log(); fn("DBSKIP"))
            for (int f = 1; f <= 5; ++f) fn("FIELDGET", {Value(f)});
        fn("DBCLOSEAREA");
    };
    for (std::size_t at = 0; at < dbf.size(); ++at)
        for (unsigned char v : values) {
            std::string b = dbf;
            b[at] = static_cast<char>(v);
            try_open(b, dbt);
        }
    for (std::size_t at = 0; at < 20; ++at)
        for (unsigned char v : values) {
            std::string m = dbt;
            m[at] = static_cast<char>(v);
            try_open(dbf, m);
        }
    for (int round = 0; round < 300; ++round) {
        std::string b = dbf, m = dbt;
        for (int k = 0; k < 6; ++k) b[next() % b.size()] = static_cast<char>(next() >> 8);
        for (int k = 0; k < 6; ++k) m[next() % m.size()] = static_cast<char>(next() >> 8);
        if (round % 3 == 0) b.resize(next() % b.size());
        if (round % 5 == 0) m.resize(next() % m.size());
        try_open(b, m);
    }
    SUCCEED();
}

}  // namespace
