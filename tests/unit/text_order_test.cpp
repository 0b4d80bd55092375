// The order of texts under the code page in force, and translation between
// the code pages the runtime knows.
#include <gtest/gtest.h>

#include "macro_support.h"
#include "rt/funcs.h"

using namespace rt::literals;

namespace {

// Test texts are written in UTF-8; from_utf8 turns them into code page 866 text of one byte a
// character, the form that the macro compiler and the comparisons see.
std::string cp(const char* s) { return rt::from_utf8(s); }

// Sets the code page for the whole runtime through the function a program calls, so every later
// comparison and ASORT follows it; the id goes between quotes as it stands.
void codepage(const char* id) { rt::macro::eval(std::string("HB_SETCODEPAGE('") + id + "')"); }

}  // namespace

// Every byte as a one-character text, sorted: the collation's whole order
// (the blank aside, which the exact comparison drops as a trailing blank).
TEST(TextOrder, Cp866CollationOrdersEveryByte) {
    rt::PrivateScope scope;
    std::string want;
    for (int c = 0; c < 0x80; ++c)
        if (c != ' ') want += static_cast<char>(c);
    want += cp("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя");
    for (int c = 0xB0; c <= 0xDF; ++c) want += static_cast<char>(c);
    for (int c = 0xF2; c <= 0xFF; ++c) want += static_cast<char>(c);
    // 127 bytes from 0x00 to 0x7F less the blank, 66 letters with Ё after Е and ё after е, 48
    // bytes from 0xB0 to 0xDF and 14 from 0xF2 to 0xFF make 255. The box bytes, which sit between
    // п and р in byte order, come after every letter.
    ASSERT_EQ(want.size(), 255u);

    auto sorted = [] {
        rt::Value all =
            rt::macro::eval("a := {}, AEVAL(ARRAY(256), {|x, i| IIF(i == 224, NIL, AADD(a, CHR(256 - i)))}), ASORT(a)");
        std::string out;
        for (const auto& e : *all.arr()) out += e.text();
        return out;
    };
    codepage("RU866");
    EXPECT_EQ(sorted(), want);
    codepage("EN");
    std::string bytes;
    for (int c = 0; c < 256; ++c)
        if (c != ' ') bytes += static_cast<char>(c);
    EXPECT_EQ(sorted(), bytes);
}

// 'ё' is byte 0xF1 and 'я' is 0xEF, so byte order puts ё last, while the RU866 collation puts it
// between е and ж. That flips each case below that holds ё, Ё or a box byte such as ░ (0xB0).
TEST(TextOrder, RelationalOperatorsFollowTheCodePage) {
    struct Case {
        const char* text;  // UTF-8, made code page 866
        const char* ru866;
        const char* byte_order;
    } cases[] = {
        {"'ё' < 'я'", "L:.T.", "L:.F."},
        {"'Е' < 'Ё' .AND. 'Ё' < 'Ж'", "L:.T.", "L:.F."},
        {"'е' < 'ё' .AND. 'ё' < 'ж'", "L:.T.", "L:.F."},
        {"'ёлка' > 'елка' .AND. 'ёлка' < 'жук'", "L:.T.", "L:.F."},
        {"'Ёж' <= 'Ёж'", "L:.T.", "L:.T."},
        {"'Ё' >= 'Я'", "L:.F.", "L:.T."},
        {"'я' < '░'", "L:.T.", "L:.F."},
        {"'Я' < 'а' .AND. 'z' < 'А' .AND. '░' < 'Є'", "L:.T.", "L:.T."},
        {"'ab' < 'b' .AND. 'a' < 'ab'", "L:.T.", "L:.T."},
        // Equality stays byte for byte.
        {"'Ё' = 'Е' .OR. 'ё' == 'е'", "L:.F.", "L:.F."},
        {"'ёж' == 'ёж' .AND. 'ёж' = 'ё'", "L:.T.", "L:.T."},
        {"ASORT({'яма', 'ёж', 'Жук', 'еда', 'Ёлка', 'Ель', 'abc'})", "A:{abc,Ель,Ёлка,Жук,еда,ёж,яма}",
         "A:{abc,Ель,Жук,еда,яма,Ёлка,ёж}"},
        {"ASORT({'ё', 'я', 'е'}, , , {|x, y| x < y})", "A:{е,ё,я}", "A:{е,я,ё}"},
    };
    for (const auto& c : cases) {
        codepage("RU866");
        // Each case runs under RU866 and then under EN; the next pass sets RU866 again because
        // this one leaves EN in force.
        EXPECT_EQ(rt::to_utf8(mtest::outcome(cp(c.text))), c.ru866) << c.text;
        codepage("EN");
        EXPECT_EQ(rt::to_utf8(mtest::outcome(cp(c.text))), c.byte_order) << c.text;
    }
}

// HB_SETCODEPAGE returns the page in force before the call, and the first line expects EN, which
// the tests above leave. Lower-case 'ru866' is taken, while an unknown name or a number changes
// nothing and still returns the current page.
TEST(TextOrder, SetCodePageTakesOnlyKnownPages) {
    EXPECT_EQ(mtest::outcome("HB_SETCODEPAGE()"), "C:EN");
    EXPECT_EQ(mtest::outcome("HB_SETCODEPAGE('ru866')"), "C:EN");
    EXPECT_EQ(mtest::outcome("HB_SETCODEPAGE('KLINGON')"), "C:RU866");
    EXPECT_EQ(mtest::outcome("HB_SETCODEPAGE(5)"), "C:RU866");
    EXPECT_EQ(rt::set_text(rt::set_no::CodePage), "RU866");
    EXPECT_EQ(rt::current_codepage().id, "RU866");
}

TEST(TextOrder, TranslateBetweenCodePages) {
    rt::PrivateScope scope;
    // NOSUCH below is read as this page, which is why its case yields the UTF-8 text.
    codepage("RU866");
    const std::string elka = cp("Ёлка ж");
    struct Case {
        std::string text;
        const char* from;  // nullptr: left out
        const char* to;
        std::string want;
    } cases[] = {
        {elka, "RU866", "RU1251", "\xA8\xEB\xEA\xE0 \xE6"},
        {"\xA8\xEB\xEA\xE0 \xE6", "RU1251", "RU866", elka},
        {elka, "RU866", "UTF8", "Ёлка ж"},
        {"Ёлка ж", "UTF8", "RU866", elka},
        {"caf\xC3\xA9 \xE2\x82\xAC", "UTF8", "RU866", "caf? ?"},
        {"caf\xC3\xA9", "UTF8", "EN", "caf\x82"},
        {cp("Ж░№"), "RU866", "EN", "?\xB0?"},
        {cp("Ж░№"), "RU866", "RU1251", "\xC6?\xB9"},
        {"\x98", "RU1251", "UTF8", "?"},
        {elka, nullptr, nullptr, elka},
        {elka, "RU866", nullptr, elka},
        {elka, "NOSUCH", "UTF8", "Ёлка ж"},
        {"", "RU866", "UTF8", ""},
    };
    for (const auto& c : cases) {
        rt::Args args{rt::Value(c.text)};
        // A left-out source is pushed as a missing argument so that the target stays third; a
        // left-out target is not pushed at all.
        if (c.from) args.push(rt::Value(c.from));
        else args.push_missing();
        if (c.to) args.push(rt::Value(c.to));
        rt::Value got = rt::call("HB_TRANSLATE", args);
        EXPECT_EQ(got.text(), c.want) << rt::to_utf8(c.text) << " " << (c.from ? c.from : "-") << " "
                                      << (c.to ? c.to : "-");
    }
    EXPECT_EQ(mtest::outcome("HB_TRANSLATE(5, 'RU866', 'UTF8')"), "C:");
    // HB_OEMTOANSI and HB_ANSITOOEM are the same translation.
    rt::Value oem = rt::call("HB_OEMTOANSI", {rt::Value(elka)});
    EXPECT_EQ(oem.text(), "\xA8\xEB\xEA\xE0 \xE6");
}
