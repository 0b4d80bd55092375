// The small desk utilities: lines of a text, free file names, the memory and
// disk report; and the calculator's number text and condition loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desk.h"
#include "fixtures.h"
#include "obr.calc.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/macro.h"
#include "rt/memvar.h"
#include "rt/sysinfo.h"
#include "service.h"

using rt::Value;
using namespace rt::literals;

namespace {

// This collects the text of each element of an array result. Anything else gives an empty vector,
// so the comparison fails visibly.
std::vector<std::string> texts(const Value& v) {
    std::vector<std::string> out;
    if (v.is_array())
        for (const Value& e : *v.arr()) out.push_back(e.text());
    return out;
}

// The generic code of the error a call raises; 0 when it raises none.
template <class Body>
int raised(Body&& body) {
    int code = 0;
    // The handler stores the generic code of the raised error value. If body finishes normally,
    // code stays 0.
    rt::try_block(body, [&](const Value& e) { code = rt::as_error(e)->gencode; });
    return code;
}

// ---- CTOT -----------------------------------------------------------------------

TEST(Ctot, BreaksAtBlanks) {
    // Each case goes both through merva::ctot and through the CTOT call. A lines value of 0 means
    // no line count is passed. For example, "aaa bbb ccc ddd" at width 5 with 2 lines joins the
    // dropped "ccc" onto "bbb", which gives "bbb ccc" cut to "bbb c".
    struct Case {
        std::string text;
        int width, lines;
        std::vector<std::string> want;
    } cases[] = {
        {"aaa bbb ccc", 5, 0, {"aaa  ", "bbb  ", "ccc  "}},
        {"abcdefgh", 3, 0, {"abc", "def", "gh "}},
        {"abcde fgh", 5, 0, {"abcde", "fgh  "}},  // the blank after a full line is dropped
        {"ab   cd", 3, 0, {"ab ", " cd"}},        // further blanks start the next line
        {" abc", 3, 0, {"   ", "abc"}},           // a blank first gives an empty line
        {"1 234", 1, 0, {"1", "2", "3", "4"}},
        {"a  b", 1, 0, {"a", " ", "b"}},
        {"", 1, 0, {" "}},
        {"a ", 1, 0, {"a", " "}},
        {"aaa bbb ccc ddd", 5, 2, {"aaa  ", "bbb c"}},      // the first dropped line joins the last kept
        {"aaaa bbbb cccc dddd", 5, 2, {"aaaa ", "bbbb "}},  // cut to the width
        {"aa bb", 5, 4, {"aa bb", "     ", "     ", "     "}},
        {"aa bb cc", 3, 0, {"aa ", "bb ", "cc "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(merva::ctot(c.text, c.width, c.lines), c.want);
        const Value got = c.lines ? rt::call("CTOT", {Value(c.text), Value(c.width), Value(c.lines)})
                                  : rt::call("CTOT", {Value(c.text), Value(c.width)});
        EXPECT_EQ(texts(got), c.want);
    }
}

// A megabyte of 'x' at width 1 must give 1 << 20 = 1048576 lines.
TEST(Ctot, LongTextInOnePass) {
    const std::string text(1 << 20, 'x');
    const auto lines = merva::ctot(text, 1);
    EXPECT_EQ(lines.size(), text.size());
}

// A missing width, a zero width and a first argument that is not text each raise code 1. A text
// with width 3 raises nothing.
TEST(Ctot, WithoutAUsableWidthRaisesTheArgumentError) {
    EXPECT_EQ(raised([] { rt::call("CTOT", {Value("2024-01-01 10:00")}); }), 1);  // a timestamp field's call
    EXPECT_EQ(raised([] { rt::call("CTOT", {Value("abc"), Value(0)}); }), 1);
    EXPECT_EQ(raised([] { rt::call("CTOT", {Value(5), Value(3)}); }), 1);
    EXPECT_EQ(raised([] { rt::call("CTOT", {Value("abc"), Value(3)}); }), 0);
}

// ---- MODIF ------------------------------------------------------------------------

TEST(Modif, CountsUpToAFreeName) {
    test::ScratchDir dir;
    test::InFolder in(dir.win());
    auto modif = [](const char* name) {
        const Value v = rt::call("MODIF", {Value(name)});
        return v.text();
    };
    // Once tmp00.dbf exists, the two characters before the extension are replaced by a counter.
    // The counter moves past 01 when that name is taken too, and on "data.dbf" it replaces the
    // letters "ta".
    EXPECT_EQ((modif("tmp00.dbf")), "tmp00.dbf");  // no such file: unchanged
    dir.write("tmp00.dbf", "x");
    EXPECT_EQ((modif("tmp00.dbf")), "tmp01.dbf");
    dir.write("tmp01.dbf", "x");
    EXPECT_EQ((modif("tmp00.dbf")), "tmp02.dbf");
    dir.write("data.dbf", "x");
    EXPECT_EQ((modif("data.dbf")), "da01.dbf");  // any two characters count
    // With a full path, only the name part is changed and the directory is kept.
    EXPECT_EQ(merva::modif(dir.win("tmp00.dbf")), dir.win("tmp02.dbf"));
    // This writes t00.txt through t99.txt, so every counter from 00 to 99 is taken.
    for (int i = 0; i < 100; ++i) dir.write("t" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt", "x");
    EXPECT_EQ((modif("t00.txt")), "t00.txt");  // all taken: back to 00
}

TEST(Modif, NamesOutsideTheContract) {
    test::ScratchDir dir;
    test::InFolder in(dir.win());
    dir.write("ab", "x");
    dir.write("x.d", "x");
    EXPECT_EQ(merva::modif("ab"), "01");    // no extension: the last two characters count
    EXPECT_EQ(merva::modif("x.d"), "x.d");  // no room for a counter: unchanged
    EXPECT_EQ(raised([] { rt::call("MODIF", {Value(3)}); }), 1);
}

// ---- MEMSIZE ----------------------------------------------------------------------

TEST(Memsize, FiguresAndUnits) {
    // Memory is given in kB and disk space in bytes, and each is shown as a five-wide number with
    // a unit. For example, 3000000 kB / 1024 / 1024 = 2.86 shows as 2 gB, and 500000000 bytes /
    // 1024 / 1024 = 476.8 shows as 476 mB. 1e12 kB does not fit in five digits and shows as *****.
    struct Case {
        double memory_kb, disk_bytes;
        std::string memory, memory_unit, disk, disk_unit;
    } cases[] = {
        {3000000, 500000000, "    2", "gB", "  476", "mB"},
        {512, 2000, "  512", "kB", "    1", "kB"},
        {4096, 5e9, "    4", "mB", "    4", "gB"},
        {1e12, 1e18, "*****", "gB", "*****", "gB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memory);
        // Each case starts on a fresh screen, so the cells read below come only from this call.
        test::fresh_palette_screen();
        // The case's memory and disk figures are given to the report through rt::standin, held by
        // these locals for the case.
        auto memory = rt::standin(rt::sysinfo::memory_kb, [&c] { return static_cast<long long>(c.memory_kb); });
        auto disk = rt::standin(rt::sysinfo::disk_free, [&c](char drive) {
            EXPECT_EQ(drive, rt::fs::curdrive()) << "the current drive's space";
            return static_cast<long long>(c.disk_bytes);
        });
        // No key to read: the wait ends the call with the report still shown.
        EXPECT_THROW(rt::call("MEMSIZE"), rt::con::ScriptExhausted);
        auto at = [](int r, int col, int n) {
            return rt::con::row_text(r).substr(static_cast<std::size_t>(col), static_cast<std::size_t>(n));
        };
        EXPECT_EQ(at(2, 52, 18), "ОПЕРАТИВНАЯ ПАМЯТЬ"_866);
        EXPECT_EQ(at(5, 50, 16), "Область RUN    :"_866);
        EXPECT_EQ(at(6, 52, 21), "ДИСКОВОЕ ПРОСТРАНСТВО"_866);
        for (int r : {3, 4, 5}) {
            EXPECT_EQ(at(r, 67, 5), c.memory);
            EXPECT_EQ(at(r, 73, 2), c.memory_unit);
        }
        EXPECT_EQ(at(7, 67, 5), c.disk);
        EXPECT_EQ(at(7, 73, 2), c.disk_unit);
        EXPECT_EQ(rt::con::cell(3, 67).attr, merva::colr_attr(37));
        EXPECT_EQ(rt::con::cell(1, 48).ch, 0xDA);
        EXPECT_EQ(rt::con::cell(8, 76).ch, 0xD9);
    }
}

// A real key 'x' ends the report. Afterwards the whole screen matches the snapshot, and neither
// the keyboard buffer nor the headless queue holds a key, so the call consumed 'x' itself.
TEST(Memsize, KeyEndsItAndTheScreenComesBack) {
    rt::con::Headless& h = test::fresh_palette_screen();
    const std::string before = rt::con::savescreen(0, 0, 24, 79);
    rt::keyboard(Value("ab"), false);  // waiting keys are dropped first
    h.key('x');
    rt::call("MEMSIZE");
    EXPECT_EQ(rt::con::savescreen(0, 0, 24, 79), before);
    EXPECT_EQ(rt::inkey(), 0);
    EXPECT_EQ(h.pending(), 0u);
}

// ---- CUT0 and DO_WHILE ------------------------------------------------------------

TEST(Cut0, NumberTextWithoutZeros) {
    // CUT0 drops trailing zeros after the point, and the point too when nothing follows it.
    // 12345678901 does not fit and gives ten asterisks, while the ten-digit 1234567890 is shown in
    // full.
    struct Case {
        Value n;
        std::string want;
    } cases[] = {
        {Value(2.5, 2), "2.5"},
        {Value(1.5, 2), "1.5"},
        {Value(0.1, 3), "0.1"},
        {Value(100), "100"},
        {Value(-3), "-3"},
        {Value(2.0, 1), "2"},
        {Value(-0.25, 2), "-0.25"},
        {Value(12345678901.0, 0), "**********"},
        {Value(1234567890), "1234567890"},
    };
    for (const auto& c : cases) {
        const Value got = rt::call("CUT0", {c.n});
        EXPECT_EQ(got.text(), c.want) << c.want;
    }
    EXPECT_EQ(raised([] { rt::call("CUT0", {Value("x")}); }), 1);
}

// N is a private variable, so both the text condition and the macro-compiled block reach it. The
// first loop runs N through 1, 2 and 3 and stops when N < 3 turns false.
TEST(DoWhile, EvaluatesTheConditionBeforeEachPass) {
    rt::PrivateScope scope;
    scope.declare("N", Value(0));
    const Value count = Value(rt::macro::compile_block("N := N + 1"));
    rt::call("DO_WHILE", {Value("N < 3"), count});
    EXPECT_EQ(rt::var_get("N").as_int(), 3);
    rt::call("DO_WHILE", {Value("N < 3"), count});
    EXPECT_EQ(rt::var_get("N").as_int(), 3);  // false at once: the block never runs
    rt::Args no_block{Value(".T.")};
    rt::call("DO_WHILE", std::move(no_block));  // returns at once
    // An incomplete condition text, "N <", raises code 7.
    EXPECT_EQ(raised([&] { rt::call("DO_WHILE", {Value("N <"), count}); }), 7);
}

}  // namespace
