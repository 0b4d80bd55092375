/*
 * Checks the runtime's code page 866 text helpers directly: the _866 suffix that turns UTF-8
 * source into page bytes, case mapping, and translation to and from UTF-8, UTF-16 and
 * Windows-1251. It also covers display glyphs, comparison, padding and trimming. Results are
 * compared as bytes, or turned back to UTF-8 where that keeps the expected text readable.
 */
#include <gtest/gtest.h>

#include "rt/sets.h"
#include "rt/text.h"

using namespace rt::literals;

TEST(Cp866, LiteralsAreCodePage866Bytes) {
    EXPECT_EQ("Меню"_866, std::string_view("\x8C\xA5\xAD\xEE"));
    EXPECT_EQ("Ёё░№"_866, std::string_view("\xF0\xF1\xB0\xFC"));
    EXPECT_EQ("abc"_866, std::string_view("abc"));
}

TEST(Cp866, CaseFollowsCyrillicLetters) {
    struct Case {
        std::string_view in, up, low;
    } cases[] = {
        {"Меню", "МЕНЮ", "меню"},
        {"привет, Мир!", "ПРИВЕТ, МИР!", "привет, мир!"},
        {"рстуфхцчшщъыьэюя", "РСТУФХЦЧШЩЪЫЬЭЮЯ", "рстуфхцчшщъыьэюя"},
        {"Ёлка ёж", "ЁЛКА ЁЖ", "ёлка ёж"},
        {"░▒│ 123", "░▒│ 123", "░▒│ 123"},
    };
    for (const auto& c : cases) {
        auto in = rt::from_utf8(c.in);
        EXPECT_EQ(rt::to_utf8(rt::upper(in)), c.up) << c.in;
        EXPECT_EQ(rt::to_utf8(rt::lower(in)), c.low) << c.in;
        // Case maps one byte to one byte, Ё (0xF0) and ё (0xF1) included, even though they lie
        // outside the other letters' ranges.
        EXPECT_EQ(rt::upper(in).size(), in.size());
    }
    EXPECT_TRUE(rt::is_alpha(static_cast<unsigned char>("ж"_866[0])));
    EXPECT_FALSE(rt::is_alpha(static_cast<unsigned char>("░"_866[0])));
}

TEST(Cp866, RoundTripsThroughUtf8AndUtf16) {
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    // All 256 bytes come back, so every byte, control bytes included, has its own Unicode
    // character.
    EXPECT_EQ(rt::from_utf8(rt::to_utf8(all)), all);
    EXPECT_EQ(rt::from_utf16(rt::to_utf16(all)), all);
    // Characters code page 866 has not become the stand-in.
    EXPECT_EQ(rt::from_utf8("a€b"), "a?b");
    EXPECT_EQ(rt::from_utf8("\xFF"), "?");
}

TEST(Cp866, ToWindows1251KeepsLettersAndSigns) {
    // The digit is written \x31 because \xB91 would be read as a single hex escape.
    EXPECT_EQ(rt::to_1251("Жук ёж №1"_866), "\xC6\xF3\xEA \xB8\xE6 \xB9\x31");
    EXPECT_EQ(rt::from_1251(rt::to_1251("АБВГДабвгдэюя"_866)), "АБВГДабвгдэюя"_866);
}

TEST(Cp866, DisplayGlyphsForControlBytes) {
    EXPECT_EQ(rt::to_display_ucs(0x01), U'\u263A');
    EXPECT_EQ(rt::to_display_ucs(0xB0), U'\u2591');
    EXPECT_EQ(rt::to_ucs(0x0D), U'\r');
}

TEST(TextCompare, ExactAndPrefixRules) {
    struct Case {
        const char *a, *b;
        bool exact, prefix;
    } cases[] = {
        {"rem", "rem ", true, false}, {"rem ", "rem", true, true}, {"c", "cd", false, false},  {"cd", "c", false, true},
        {"", "", true, true},         {"abc", "", false, true},    {"  x", "x", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rt::text_equal(c.a, c.b, true), c.exact) << c.a << "|" << c.b;
        // With true, trailing blanks on either side are ignored. With false, the right text need
        // only begin the left one, so an empty right text matches anything, while leading blanks
        // still count.
        EXPECT_EQ(rt::text_equal(c.a, c.b, false), c.prefix) << c.a << "|" << c.b;
    }
    EXPECT_TRUE(rt::iequal("Меню"_866, "МЕНЮ "_866));
}

TEST(TextPad, PaddingCutsAndCentres) {
    // Centring 2 in 5 leaves 3 blanks: 1 goes on the left and 2 on the right.
    EXPECT_EQ(rt::padc("ab", 5), " ab  ");
    EXPECT_EQ(rt::padl("ab", 4), "  ab");
    EXPECT_EQ(rt::padr("abcdef", 3), "abc");
    EXPECT_EQ(rt::padc("abcdef", 3), "abc");
    EXPECT_EQ(rt::padr("x", 0), "");
    EXPECT_EQ(rt::alltrim("\t\r\n x  "), "x");
    EXPECT_EQ(rt::alltrim(" x\t"), "x\t");  // only blanks go at the end
    EXPECT_TRUE(rt::blank(" \t\r\n"));
}
