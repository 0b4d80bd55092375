// DBF and DBT bytes: the worked examples written and read back, the field
// encodings, and the checks a table passes on opening.
#include <gtest/gtest.h>

#include <cstring>

#include "../../runtime/rdd/dbf.h"
#include "rdd_support.h"
#include "rt/macro.h"
#include "rt/dates.h"
#include "rt/sets.h"
#include "rt/sysinfo.h"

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
    fn("FIELDPUT", {Value(1), Value("a\x1A"
                                    "b")});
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
        {"another version byte", [](std::string& b) { b[0] = 0x30; }, "unsupported table format: version byte 0x30"},
        {"record length off", [](std::string& b) { b[10] = 0x0F; },
         "damaged table header: record length 15, the fields take 14"},
        {"date field of width 7", [](std::string& b) { b[0x4B] = 'D'; },
         "damaged table header: field 2 (PRICE) has width 7, a date field is 8 wide"},
        {"no terminator", [](std::string& b) { b[0x60] = 'X'; },
         "damaged table header: no 0x0D ends the field descriptors inside the header length"},
        {"header longer than the file", [](std::string& b) { b[9] = 0x10; },
         "damaged table header: header length 4194 runs past the end of the file (113 bytes)"},
        {"no field at all", [](std::string& b) { b[0x20] = 0x0D; }, "damaged table header: no fields"},
        {"a field without a name", [](std::string& b) { b[0x40] = 0x00; }, "damaged table header: field 2 has no name"},
        {"more decimals than the width holds", [](std::string& b) { b[0x51] = 7; },
         "damaged table header: field 2 (PRICE) has width 7 and 7 decimals"},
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
        const char* why;
    };
    const Case cases[] = {
        {"count past the records", [](std::string& b) { b[4] = 2; }, 1,
         "the table is cut short, 1 whole records of the 2 it counts"},
        {"record cut short", [](std::string& b) { b.resize(0x62 + 10); }, 0,
         "the table is cut short, 0 whole records of the 1 it counts"},
        {"unknown field type", [](std::string& b) { b[0x2B] = 'X'; }, 1, "field NAME is of an unknown type"},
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
        // The open warns that the table may not be written, and why.
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_EQ(errors[0].severity, 1) << c.name;
        EXPECT_EQ(rt::cstr(errors[0].description), std::string("Table may not be written: ") + c.why) << c.name;
        fn("RLOCK");
        fn("FIELDPUT", {Value(2), Value(1.0, 2)});
        fn("DBAPPEND");
        fn("DBCLOSEAREA");
        ASSERT_EQ(errors.size(), c.lastrec > 0 ? 3u : 2u) << c.name;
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
    errors.clear();
    EXPECT_EQ(field_text(1), "");
    ASSERT_EQ(errors.size(), 1u) << "a pointer that is no number is damage too";
    EXPECT_EQ(rt::cstr(errors[0].description), "Damaged memo pointer: \"     12ab \" is no block number");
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

// The table the damaged copies start from: NAME C 6, PRICE N 7.2, NOTE M
// 10, DAY D 8, OK L 1; header length 32 + 5 x 32 + 2 = 194, records of 33
// bytes, three of them, each with a memo (blocks 1, 2 and 3-4 of the DBT).
constexpr std::size_t kHeaderLen = 194, kRecordLen = 33;
struct FieldAt {
    char type;
    std::size_t offset, len;  // inside the record
};
constexpr FieldAt kFields[] = {{'C', 1, 6}, {'N', 7, 7}, {'M', 14, 10}, {'D', 24, 8}, {'L', 32, 1}};

// What opening a copy with one byte changed gives, from the format's rules.
struct Want {
    std::string refused;       // the open fails with an error whose description holds this
    std::string open_warning;  // the open succeeds with a warning holding this
    std::size_t records = 3;
    bool records_read_back = true;  // the records read are the undamaged ones, but for what follows
    std::size_t rec = 0;
    int field = -1;  // this value of record `rec` reads `value` (field 0 the deleted mark)
    std::string value;
    std::string read_warning;  // reading that value warns with this
    int raw_field = -1;        // a field of an unknown type: it reads as its bytes
};

Want after_damage(const std::string& dbf, std::size_t at, unsigned char v) {
    const unsigned char was = static_cast<unsigned char>(dbf[at]);
    Want w;
    if (v == was) return w;
    if (at == 0) return {.refused = "unsupported table format"};
    if (at < 4 || (at >= 12 && at < 32)) return w;  // the date of the last change, reserved bytes
    if (at < 8) {
        // The count: fewer records than the file holds is an append in
        // progress; more is a file cut short.
        std::string b = dbf.substr(4, 4);
        b[at - 4] = static_cast<char>(v);
        std::size_t count = 0;
        for (int k = 3; k >= 0; --k) count = count * 256 + static_cast<unsigned char>(b[static_cast<std::size_t>(k)]);
        if (count < 3) return {.records = count};
        return {.open_warning = "cut short, 3 whole records of the " + std::to_string(count)};
    }
    if (at == 8) {
        if (v < 65) return {.refused = "leaves no room for a field"};
        if (v < 193) return {.refused = "no 0x0D ends the field descriptors"};
        // Past the terminator, inside the file: the records start there.
        return {.open_warning = "cut short, " + std::to_string((294 - v) / kRecordLen) + " whole records",
                .records = (294 - v) / kRecordLen,
                .records_read_back = false};
    }
    if (at == 9) return {.refused = "runs past the end of the file"};
    if (at < 12) return {.refused = "record length"};
    if (at < 192) {
        const std::size_t i = (at - 32) / 32, k = (at - 32) % 32;
        const FieldAt& f = kFields[i];
        switch (k) {
            case 0:
                if (v == 0x0D) return {.refused = i == 0 ? "no fields" : "record length"};
                if (v == 0x00) return {.refused = "has no name"};
                return w;  // another name: the values read by position stay
            case 11: return {.open_warning = "is of an unknown type", .raw_field = static_cast<int>(i) + 1};
            case 16:
                if (f.type == 'D' || f.type == 'L' || f.type == 'M') return {.refused = "wide"};
                return {.refused = v == 0 ? "has width 0" : "record length"};
            case 17:
                if (f.type == 'C') return {.refused = "record length"};
                if (f.type == 'N' && v != 0) return {.refused = "decimals"};
                return w;
            default: return w;  // the name's tail after its 0x00, reserved bytes
        }
    }
    if (at == 192) return {.refused = "no 0x0D ends the field descriptors"};
    if (at == 193 || at >= kHeaderLen + 3 * kRecordLen) return w;  // the 0x00 after 0x0D, the end-of-file byte

    const std::size_t rec = (at - kHeaderLen) / kRecordLen, off = (at - kHeaderLen) % kRecordLen;
    if (off == 0) return {.rec = rec, .field = 0, .value = v == '*' ? "*" : " "};
    int i = 0;
    while (off >= kFields[i].offset + kFields[i].len) ++i;
    const FieldAt& f = kFields[i];
    Want changed{.rec = rec, .field = i + 1};
    switch (f.type) {
        case 'C':
            changed.value = dbf.substr(kHeaderLen + rec * kRecordLen + f.offset, f.len);
            changed.value[off - f.offset] = static_cast<char>(v);
            return changed;
        case 'N':  // blank; a digit is a number, anything else reads as 0
            changed.value = v == '9' ? "9" : "0";
            return changed;
        case 'M':
            // "         1": a blank for the digit is no memo; a digit in its
            // place or beside it points past the memo file's end (block 9,
            // block 91); anything else is no number.
            changed.value = "";
            if (v == ' ' && off - f.offset == f.len - 1) return changed;
            if (v == ' ') return w;
            changed.read_warning = v == '9' && off - f.offset >= f.len - 2 ? "lies past the end" : "is no block number";
            return changed;
        default: return w;  // a blank date or logical: other bytes read as the empty date and false
    }
}

// The values a table's records read as, as text: the deleted mark, then each field.
std::string value_text(const Value& v) {
    if (v.is_number()) return v.num() == static_cast<long>(v.num()) ? std::to_string(static_cast<long>(v.num())) : "?";
    if (v.is_date()) return rt::dtos(v.date());
    if (v.is_logical()) return v.log() ? "T" : "F";
    return v.text();
}

// Each damaged byte gives what the format's rules promise: an open refused
// with the error that names the fault, a warning on opening (a table cut
// short, a field of an unknown type), a warning on reading a memo pointer
// that leads nowhere, or the quiet reading the rules give (the value the
// bytes hold, 0 or the empty date for a number or date that is none).
TEST_F(DbfFormat, DamagedBytesNeverCrashTheReaders) {
    const std::string path = make("m.dbf", {row("NAME", "C", 6), row("PRICE", "N", 7, 2), row("NOTE", "M", 10),
                                            row("DAY", "D", 8), row("OK", "L", 1)});
    ASSERT_TRUE(use(path, "M", false));
    for (int i = 0; i < 3; ++i) {
        fn("DBAPPEND");
        fn("FIELDPUT", {Value(1), Value("n" + std::to_string(i))});
        fn("FIELDPUT",
           {Value(3), Value(std::string(static_cast<std::size_t>(100 + 400 * i), 'a' + static_cast<char>(i)))});
    }
    fn("DBCLOSEAREA");
    const std::string dbf = dir.read("m.dbf"), dbt = dir.read("m.dbt");
    ASSERT_EQ(dbf.size(), kHeaderLen + 3 * kRecordLen + 1);
    ASSERT_EQ(dbt.size(), 5u * 512);

    struct Reading {
        bool opened = false;
        std::vector<rt::Error> open_errors, read_errors;
        std::vector<std::vector<std::string>> records;
    };
    auto read_copy = [&](const std::string& b, const std::string& m) {
        put("m.dbf", b);
        put("m.dbt", m);
        Reading r;
        errors.clear();
        r.opened = use(path, "M", true);
        r.open_errors = errors;
        errors.clear();
        if (!r.opened) return r;
        for (fn("DBGOTOP"); !fn("EOF").log(); fn("DBSKIP")) {
            std::vector<std::string> rec{fn("DELETED").log() ? "*" : " "};
            for (int f = 1; f <= 5; ++f) rec.push_back(value_text(fn("FIELDGET", {Value(f)})));
            r.records.push_back(rec);
        }
        r.read_errors = errors;
        fn("DBCLOSEAREA");
        return r;
    };
    auto holds = [](const rt::Error& e, const std::string& words) {
        return rt::cstr(e.subsystem) == "DBFNTX" && rt::cstr(e.description).find(words) != std::string::npos;
    };
    const Reading sound = read_copy(dbf, dbt);
    ASSERT_TRUE(sound.opened && sound.open_errors.empty() && sound.read_errors.empty());
    ASSERT_EQ(sound.records.size(), 3u);
    ASSERT_EQ(sound.records[2][3], std::string(900, 'c'));

    // Checks what one damaged copy gave against what was due; `what` names the copy.
    auto check = [&](const Reading& got, const Want& want, const std::string& what) {
        if (!want.refused.empty()) {
            EXPECT_FALSE(got.opened) << what;
            ASSERT_EQ(got.open_errors.size(), 1u) << what;
            const rt::Error& e = got.open_errors[0];
            EXPECT_TRUE(holds(e, want.refused)) << what << ": " << rt::cstr(e.description);
            EXPECT_EQ(e.gencode, static_cast<int>(rt::Gen::Corruption)) << what;
            EXPECT_NE(rt::cstr(e.filename).find("m.dbf"), std::string::npos) << what;
            EXPECT_FALSE(e.canretry) << what;
            return;
        }
        ASSERT_TRUE(got.opened) << what;
        if (want.open_warning.empty()) {
            EXPECT_TRUE(got.open_errors.empty()) << what << ": " << rt::cstr(got.open_errors[0].description);
        } else {
            ASSERT_EQ(got.open_errors.size(), 1u) << what;
            const rt::Error& e = got.open_errors[0];
            EXPECT_TRUE(holds(e, want.open_warning)) << what << ": " << rt::cstr(e.description);
            EXPECT_EQ(e.severity, 1) << what;
            EXPECT_EQ(e.gencode, static_cast<int>(rt::Gen::Corruption)) << what;
        }
        if (want.read_warning.empty()) {
            EXPECT_TRUE(got.read_errors.empty()) << what << ": " << rt::cstr(got.read_errors[0].description);
        } else {
            ASSERT_EQ(got.read_errors.size(), 1u) << what;
            EXPECT_TRUE(holds(got.read_errors[0], want.read_warning))
                << what << ": " << rt::cstr(got.read_errors[0].description);
            EXPECT_EQ(got.read_errors[0].severity, 1) << what;
            EXPECT_EQ(rt::cstr(got.read_errors[0].operation), "NOTE") << what;
        }
        ASSERT_EQ(got.records.size(), want.records) << what;
        if (!want.records_read_back) return;
        for (std::size_t r = 0; r < want.records; ++r)
            for (int f = 0; f <= 5; ++f) {
                std::string due = sound.records[r][static_cast<std::size_t>(f)];
                if (r == want.rec && f == want.field) due = want.value;
                if (f == want.raw_field) {
                    const FieldAt& fa = kFields[f - 1];
                    due = dbf.substr(kHeaderLen + r * kRecordLen + fa.offset, fa.len);
                }
                EXPECT_EQ(got.records[r][static_cast<std::size_t>(f)].substr(0, 20), due.substr(0, 20))
                    << what << ": record " << r + 1 << ", value " << f;
            }
    };

    const unsigned char values[] = {0x00, 0x0D, 0x1A, 0x20, 0x2A, 0x39, 0x7F, 0xFF};
    for (std::size_t at = 0; at < dbf.size(); ++at)
        for (unsigned char v : values) {
            std::string b = dbf;
            b[at] = static_cast<char>(v);
            check(read_copy(b, dbt), after_damage(dbf, at, v),
                  "table byte " + std::to_string(at) + " = " + std::to_string(v));
        }
    // The memo file's header: the next free block and reserved bytes; the
    // texts read stop at their terminators whatever it says.
    for (std::size_t at = 0; at < 20; ++at)
        for (unsigned char v : values) {
            std::string m = dbt;
            m[at] = static_cast<char>(v);
            check(read_copy(dbf, m), Want{}, "memo byte " + std::to_string(at) + " = " + std::to_string(v));
        }
    // Random runs of bytes, some files cut short: the open is refused or
    // warned of by the table engine with a description, or the table reads.
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 300; ++round) {
        std::string b = dbf, m = dbt;
        for (int k = 0; k < 6; ++k) b[next() % b.size()] = static_cast<char>(next() >> 8);
        for (int k = 0; k < 6; ++k) m[next() % m.size()] = static_cast<char>(next() >> 8);
        if (round % 3 == 0) b.resize(next() % b.size());
        if (round % 5 == 0) m.resize(next() % m.size());
        const Reading got = read_copy(b, m);
        for (const auto* list : {&got.open_errors, &got.read_errors})
            for (const rt::Error& e : *list) {
                EXPECT_EQ(rt::cstr(e.subsystem), "DBFNTX") << "round " << round;
                EXPECT_FALSE(rt::cstr(e.description).empty()) << "round " << round;
            }
        if (!got.opened) {
            EXPECT_EQ(got.open_errors.size(), 1u) << "round " << round;
        }
    }
}

}  // namespace
