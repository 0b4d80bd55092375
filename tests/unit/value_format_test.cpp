// Numbers and values as text: STR, TRANSFORM, VAL, ROUND and the other
// number functions, CSTR, EMPTY, and the text functions the library calls.
#include <gtest/gtest.h>

#include "macro_support.h"

namespace {

// An expression and its exact expected text, with nothing trimmed.
struct Case {
    const char* text;
    const char* want;  // the value's exact text, or E<gencode>/<subcode>
};

// The exact text a function gives (texts as they are, with their blanks).
std::string exact(const char* text) {
    // outcome gives a type letter and a colon before the value (for example "N:43"), or a code
    // starting with E for an error. exact keeps errors whole and strips the two-character prefix,
    // so "N:43" becomes "43".
    std::string o = mtest::outcome(text);
    if (o[0] == 'E') return o;
    return o.substr(2);
}

}  // namespace

// STR without a width reserves ten places for the integer part plus the decimals the number
// carries: STR(1.5) is nine blanks and "1.5", twelve characters. Given a width, STR rounds halves
// away from zero, so STR(-3.5, 4) gives "  -4". A result that rounds to zero never shows a minus.
// A large integer keeps about fifteen significant digits, so 1234567890123456789 prints as
// 1234567890123460000. A width of 2^30 raises E3/1234 instead of building the text.
TEST(ValueFormat, StrWidthsDecimalsAndOverflow) {
    static const Case cases[] = {
        // no width: 10 places for the integer part, more when needed, plus the decimals carried
        {"STR(5)", "         5"},
        {"STR(-5)", "        -5"},
        {"STR(0)", "         0"},
        {"STR(1234567890)", "1234567890"},
        {"STR(-1234567890)", "-1234567890"},
        {"STR(12345678901)", "12345678901"},
        {"STR(123456789012345)", "123456789012345"},
        {"STR(1234567890123456789)", "1234567890123460000"},
        {"STR(1.5)", "         1.5"},
        {"STR(12.50)", "        12.50"},
        {"STR(10/4)", "         2.50"},
        {"STR(1/3)", "         0.33"},
        {"STR(0.1 + 0.2)", "         0.3"},
        {"STR(123.456 * 2)", "       246.912"},
        // a width: rounded to whole numbers; asterisks when it does not fit
        {"STR(3.6, 4)", "   4"},
        {"STR(-3.5, 4)", "  -4"},
        {"STR(123456, 3)", "***"},
        {"STR(-12, 3)", "-12"},
        {"STR(-123, 3)", "***"},
        {"STR(42, 5)", "   42"},
        {"STR(3.14159, 8, 3)", "   3.142"},
        {"STR(1.005, 6, 2)", "  1.01"},
        {"STR(2.675, 5, 2)", " 2.68"},
        {"STR(1.5, 1)", "2"},
        {"STR(2.5, 1)", "3"},
        {"STR(-2.5, 2)", "-3"},
        {"STR(-0.001, 6, 2)", "  0.00"},
        {"STR(-0.4, 3)", "  0"},
        {"STR(0.5, 10, 0)", "         1"},
        // width 0 is the default width 10
        {"STR(7, 0)", "         7"},
        {"STR(100000*100000, 0)", "**********"},
        {"STR(99999*99999, 0)", "9999800001"},
        // never "nan", "inf" or "-0"
        {"STR(LOG(0))", "*************"},
        {"STR(LOG(-1), 6)", "******"},
        {"STR(-0)", "         0"},
        {"STR(10^400)", "*************"},
        {"STR(-10^400, 8, 2)", "********"},
        {"STR('a')", "E1/1099"},
        {"STR(1, 2^30)", "E3/1234"},
        {"STRZERO(42, 5)", "00042"},
        {"STRZERO(-5, 4)", "-005"},
        {"STRZERO(123456, 3)", "***"},
        {"STRZERO(7)", "0000000007"},
    };
    // Every row runs even after a failure; the message names the expression.
    for (const auto& c : cases) EXPECT_EQ(exact(c.text), c.want) << c.text;
}

// In a number picture, each 9 holds a digit. A comma is blanked when no digit stands to its left,
// so 5 with '9,999' gives "    5". On overflow the digit places become asterisks while the point
// and literals stay. @E swaps the comma and the point. @( wraps a negative in parentheses, and @C
// and @X append CR and DB. In a text picture, X copies a character and ! upper-cases it. Text past
// the template is kept ('abcdef' with 'XX-X' gives "ab-def"), and a short text is not padded. A
// logical with 'Y' gives Y or N. A picture that is not text raises E1/1122.
TEST(ValueFormat, TransformPictures) {
    static const Case cases[] = {
        // numbers in templates
        {"TRANSFORM(1/3, '99999999999999.99999999999999')", "             0.33333333333333"},
        {"TRANSFORM(10/4, '99999999999999.99999999999999')", "             2.50000000000000"},
        {"TRANSFORM(10^20, '99999999999999.99999999999999')", "**************.**************"},
        {"TRANSFORM(1234.5, '9,999.99')", "1,234.50"},
        {"TRANSFORM(5, '9,999')", "    5"},
        {"TRANSFORM(1234567, '9,999,999')", "1,234,567"},
        {"TRANSFORM(0.5, '99.99')", " 0.50"},
        {"TRANSFORM(0, '999')", "  0"},
        {"TRANSFORM(0.5, '.99')", ".50"},
        {"TRANSFORM(-5, '999')", " -5"},
        {"TRANSFORM(-123, '999')", "***"},
        {"TRANSFORM(12345, '999')", "***"},
        {"TRANSFORM(2.675, '9.99')", "2.68"},
        {"TRANSFORM(42, '@R 99999')", "   42"},
        {"TRANSFORM(7, '** 999')", "**   7"},
        {"TRANSFORM(7, '$$$9')", "$$$7"},
        {"TRANSFORM(0, '@Z 999')", "   "},
        {"TRANSFORM(1234.5, '@E 9,999.99')", "1.234,50"},
        {"TRANSFORM(42, '@L 99999')", "00042"},
        {"TRANSFORM(5, '@B 9999')", "5   "},
        {"TRANSFORM(-5, '@( 999')", " (5)"},
        {"TRANSFORM(5, '@C 99')", " 5 CR"},
        {"TRANSFORM(-5, '@X 99')", " 5 DB"},
        {"TRANSFORM(42, '')", "        42"},
        {"TRANSFORM(1.5)", "         1.5"},
        // infinite and not-a-number values show as an overflow: the point and the literals stay
        {"TRANSFORM(10^400, '99999999999999.99999999999999')", "**************.**************"},
        {"TRANSFORM(-(10^400), '999.99')", "***.**"},
        {"TRANSFORM(LOG(-1), '9,999.99')", "*****.**"},
        {"TRANSFORM(10^400, '@R 99-99')", "**-**"},
        {"TRANSFORM(10^400, '@E 9,999.99')", "*****,**"},
        // texts
        {"TRANSFORM('abc', '@!')", "ABC"},
        {"TRANSFORM('abcdef', 'XX-X')", "ab-def"},
        {"TRANSFORM('ab', 'XXXX')", "ab"},
        {"TRANSFORM('abc', '!XX')", "Abc"},
        {"TRANSFORM('123456', '@R 999-999')", "123-456"},
        {"TRANSFORM('abc', '@R! X.X.X')", "A.B.C"},
        {"TRANSFORM('a1b2', 'X' + CHR(30) + 'X' + CHR(30))",
         "a\x1e"
         "b\x1e"},
        // logicals, dates, others
        {"TRANSFORM(.T., 'Y')", "Y"},
        {"TRANSFORM(.F., 'Y')", "N"},
        {"TRANSFORM(.T., '')", "T"},
        {"TRANSFORM(STOD('20240315'), '@D')", "03/15/24"},
        {"TRANSFORM(STOD('20240315'), '@E')", "15/03/24"},
        {"TRANSFORM(NIL, '')", ""},
        {"TRANSFORM({}, '')", ""},
        {"TRANSFORM(1, 5)", "E1/1122"},
    };
    for (const auto& c : cases) EXPECT_EQ(exact(c.text), c.want) << c.text;
}

// VAL shows as many decimals as were written after the point, so '12.50' gives 12.50. It stops at
// the first character that cannot continue a number, so '1e3' gives 1 and '  7 apples' gives 7.
// ROUND decides on the decimal digits, so 1.005 gives 1.01 even though the binary value lies below
// it. MOD takes the divisor's sign: MOD(-7, 3) is 2, since -7 = -3*3 + 2. MOD by zero gives the
// dividend back. SQRT, EXP and LOG show two decimals, and SQRT of a negative gives 0.00.
TEST(ValueFormat, NumberFunctions) {
    static const Case cases[] = {
        // VAL: the decimals are the digits written after the point
        {"VAL('12.50')", "12.50"},
        {"VAL('  -3')", "-3"},
        {"VAL('abc')", "0"},
        {"VAL('1e3')", "1"},
        {"VAL('.5')", "0.5"},
        {"VAL('  7 apples')", "7"},
        {"VAL('-0')", "0"},
        {"VAL('')", "0"},
        {"VAL(5)", "E1/1098"},
        // ROUND: halves away from zero, decided on the decimal digits
        {"ROUND(2.5, 0)", "3"},
        {"ROUND(-2.5, 0)", "-3"},
        {"ROUND(1234.5678, 2)", "1234.57"},
        {"ROUND(1234.5, -2)", "1200"},
        {"ROUND(1.005, 2)", "1.01"},
        {"ROUND(0.285, 2)", "0.29"},
        {"ROUND(-0.001, 2)", "0.00"},
        {"ROUND(7, 1)", "7.0"},
        {"ROUND('a', 1)", "E1/1094"},
        // MOD has the divisor's sign, "%" the dividend's
        {"MOD(7, 3)", "1"},
        {"MOD(-7, 3)", "2"},
        {"MOD(7, -3)", "-2"},
        {"MOD(5, 0)", "5"},
        {"MOD(7.5, 2)", "1.5"},
        {"-7 % 3", "-1"},
        {"INT(-3.7)", "-3"},
        {"INT(3.99)", "3"},
        {"INT(-0.5)", "0"},
        {"ABS(-2.5)", "2.5"},
        {"SQRT(16)", "4.00"},
        {"SQRT(2)", "1.41"},
        {"SQRT(-4)", "0.00"},
        {"EXP(0)", "1.00"},
        {"LOG(EXP(2))", "2.00"},
        {"MAX(1, 2.5)", "2.5"},
        {"MIN(1, 2.5)", "1"},
        {"MAX(STOD('20240101'), STOD('20230101'))", "20240101"},
        {"MAX(1, 'a')", "E1/1093"},
        {"INT('a')", "E1/1090"},
        {"SQRT('a')", "E1/1097"},
    };
    for (const auto& c : cases) EXPECT_EQ(exact(c.text), c.want) << c.text;
}

// CSTR writes numbers at STR's default width, dates as DTOS does, and arrays and blocks as fixed
// descriptions. EMPTY treats a text of only blanks, tabs, CR and LF as empty. An array that holds
// one NIL is not empty.
TEST(ValueFormat, TypesAndTextForms) {
    static const Case cases[] = {
        {"CSTR(NIL)", "NIL"},
        {"CSTR(.T.)", ".T."},
        {"CSTR(7)", "         7"},
        {"CSTR(STOD('20240102'))", "20240102"},
        {"CSTR({1, 2})", "{ Array of 2 Items }"},
        {"CSTR({|| 1})", "{|| Block }"},
        {"CSTR('x')", "x"},
        {"VALTYPE(1)", "N"},
        {"VALTYPE('')", "C"},
        {"VALTYPE(.F.)", "L"},
        {"VALTYPE(DATE())", "D"},
        {"VALTYPE({})", "A"},
        {"VALTYPE(NIL)", "U"},
        {"VALTYPE(@upper())", "P"},
        {"EMPTY(0)", ".T."},
        {"EMPTY('')", ".T."},
        {"EMPTY('  ' + CHR(9) + CHR(13) + CHR(10))", ".T."},
        {"EMPTY({})", ".T."},
        {"EMPTY(.F.)", ".T."},
        {"EMPTY(NIL)", ".T."},
        {"EMPTY(CTOD(''))", ".T."},
        {"EMPTY(0.001)", ".F."},
        {"EMPTY(' a')", ".F."},
        {"EMPTY({NIL})", ".F."},
        {"EMPTY({|| 1})", ".F."},
        {"LEN('abc')", "3"},
        {"LEN({1, {2, 3}})", "2"},
        {"LEN('')", "0"},
        {"LEN(5)", "E1/1111"},
    };
    for (const auto& c : cases) EXPECT_EQ(exact(c.text), c.want) << c.text;
}

// PADL cuts from the right and keeps the left, so '123456' at width 3 gives "123". PADC puts the
// odd fill character on the right, as in " ab  ". An empty fill character pads with blanks, and
// other value types give "". SUBSTR counts a negative start from the end and treats start 0 as 1.
// STRTRAN with start 2 and count 1 replaces only the second match. Each function raises its own
// subcode for a wrong argument type.
TEST(ValueFormat, TextFunctions) {
    static const Case cases[] = {
        // PADx take texts, dates (by the date format) and numbers; "" for other values
        {"PADR('ab', 4)", "ab  "},
        {"PADL('123456', 3, '0')", "123"},
        {"PADL('42', 5, '0')", "00042"},
        {"PADC('ab', 6, '*')", "**ab**"},
        {"PADC('ab', 5)", " ab  "},
        {"PADR(STOD('20240315'), 10)", "03/15/24  "},
        {"PADR(.T., 3)", ""},
        {"PADR(NIL, 3)", ""},
        {"PADL(42, 4)", "  42"},
        {"PADR('ab', 3, '')", "ab "},
        {"PADR('ab', -1)", ""},
        {"PADR('a', 2^30)", "E3/1234"},
        {"STRTRAN('aaa', 'a', 'b')", "bbb"},
        {"STRTRAN('aaa', 'a', 'b', 2, 1)", "aba"},
        {"STRTRAN('aaa', 'a')", ""},
        {"STRTRAN('один ты', 'один ты', 'одна ты')", "одна ты"},
        {"STUFF('abcdef', 2, 3, 'XY')", "aXYef"},
        {"SUBSTR('abcdef', -2)", "ef"},
        {"SUBSTR('abcdef', 0, 2)", "ab"},
        {"SUBSTR('abc', 5)", ""},
        {"SUBSTR('abc', 2, -1)", ""},
        {"LEFT('abc', 2)", "ab"},
        {"RIGHT('abc', 2)", "bc"},
        {"RIGHT('abc', 9)", "abc"},
        {"AT('b', 'abcb')", "2"},
        {"RAT('b', 'abcb')", "4"},
        {"AT('', 'abc')", "0"},
        {"ALLTRIM('  a b  ')", "a b"},
        {"LTRIM(CHR(9) + ' a ')", "a "},
        {"TRIM(' a  ')", " a"},
        {"REPLICATE('ab', 3)", "ababab"},
        {"SPACE(3)", "   "},
        {"CHR(65)", "A"},
        {"ASC('A')", "65"},
        {"CHARODD('AxByCz')", "ABC"},
        {"CHAREVEN('AxByCz')", "xyz"},
        // wrong argument types raise the function's argument error
        {"AT(1, 'a')", "E1/1108"},
        {"SUBSTR(5, 1)", "E1/1110"},
        {"UPPER(5)", "E1/1102"},
        {"LOWER(NIL)", "E1/1103"},
        {"ALLTRIM(1)", "E1/2022"},
        {"TRIM(1)", "E1/1100"},
        {"LEFT(1, 1)", "E1/1124"},
        {"CHR('a')", "E1/1104"},
        {"REPLICATE('x', 'y')", "E1/1106"},
    };
    for (const auto& c : cases) EXPECT_EQ(exact(c.text), c.want) << c.text;
}

// The variable is declared as CRU and referred to as cRu, so names are matched without regard to
// case. The text is stored through from_utf8 in the runtime's encoding, and UPPER and LOWER map
// Cyrillic letters, ё included.
TEST(ValueFormat, CyrillicTextKeepsItsCase) {
    rt::PrivateScope scope;
    scope.declare("CRU", rt::Value(std::string(rt::from_utf8("ёлка Ж"))));
    rt::Value got = rt::macro::eval("UPPER(cRu)");
    EXPECT_EQ(rt::to_utf8(got.text()), "ЁЛКА Ж");
    got = rt::macro::eval("LOWER(cRu) + '!'");
    EXPECT_EQ(rt::to_utf8(got.text()), "ёлка ж!");
    // The expression itself holds Cyrillic literals, so it is converted as well. $ tests for a
    // substring and is true here because 'Ж' occurs in the text.
    EXPECT_TRUE(rt::macro::eval(rt::from_utf8("'ж' $ cRu .OR. 'Ж' $ cRu")).log());
}
