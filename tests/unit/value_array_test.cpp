// Array functions.
#include <gtest/gtest.h>

#include <utility>

#include "macro_support.h"

// The text and the array of a value are references into it: they are read
// from named values only, never from a temporary that dies at the semicolon.
template <class V>
concept reads_text = requires {
    std::declval<V>().text();
};
template <class V>
concept reads_array = requires {
    std::declval<V>().arr();
};
static_assert(reads_text<rt::Value&> && reads_text<const rt::Value&>);
static_assert(reads_array<rt::Value&> && reads_array<const rt::Value&>);
static_assert(!reads_text<rt::Value> && !reads_text<const rt::Value&&>);
static_assert(!reads_array<rt::Value> && !reads_array<const rt::Value&&>);

TEST(ValueArray, FunctionsTable) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"ARRAY(3)", "A:{NIL,NIL,NIL}"},
        {"ARRAY(2, 2)", "A:{{NIL,NIL},{NIL,NIL}}"},
        {"ARRAY(0)", "A:{}"},
        {"ARRAY(2^40)", "E2/1131"},
        {"a := {}, AADD(a, 1), AADD(a, 'x'), a", "A:{1,x}"},
        {"AADD(5, 1)", "E1/1123"},
        {"ASIZE({1, 2, 3}, 1)", "A:{1}"},
        {"ASIZE({1}, 3)", "A:{1,NIL,NIL}"},
        {"ATAIL({1, 2})", "N:2"},
        {"ATAIL({})", "U:NIL"},
        {"s := 0, AEVAL({1, 2, 3}, {|x| s += x}), s", "N:6"},
        {"s := 0, AEVAL({1, 2, 3}, {|x, i| s += i * 10}, 2), s", "N:50"},
        {"s := 0, AEVAL({1, 2, 3, 4}, {|x| s += x}, 2, 2), s", "N:5"},
        {"ASCAN({1, 2, 3}, 2)", "N:2"},
        {"ASCAN({'abc', 'b'}, 'b')", "N:2"},
        {"ASCAN({'abc'}, 'a')", "N:1"},
        {"HB_ASCAN({'abc'}, 'a', , , .T.)", "N:0"},
        {"ASCAN({1, 'a', STOD('20240101')}, STOD('20240101'))", "N:3"},
        {"ASCAN({1, 2, 3}, {|x| x > 1})", "N:2"},
        {"ASCAN({1, 2, 3}, 9)", "N:0"},
        {"ASCAN({1, 2, 1}, 1, 2)", "N:3"},
        {"ASCAN({NIL, 1}, NIL)", "N:1"},
        {"ASCAN(5, 1)", "N:0"},
        {"ADEL({1, 2, 3}, 1)", "A:{2,3,NIL}"},
        {"AINS({1, 2, 3}, 2)", "A:{1,NIL,2}"},
        {"HB_ADEL({1, 2, 3}, 1, .T.)", "A:{2,3}"},
        {"HB_AINS({1, 2}, 3, 'z', .T.)", "A:{1,2,z}"},
        {"AFILL(ARRAY(3), 0)", "A:{0,0,0}"},
        {"AFILL({1, 2, 3}, 0, 2)", "A:{1,0,0}"},
        {"ACOPY({1, 2, 3}, ARRAY(4), 2, 2, 3)", "A:{NIL,NIL,2,3}"},
        {"ASORT({3, 1, 2})", "A:{1,2,3}"},
        {"ASORT({'b', 'a', 'c'})", "A:{a,b,c}"},
        {"ASORT({3, 1, 2}, , , {|x, y| x > y})", "A:{3,2,1}"},
        {"ASORT({5, 3, 1, 4}, 2, 2)", "A:{5,1,3,4}"},
        {"ASORT({'b', 2, .T., NIL})", "A:{NIL,.T.,2,b}"},
    };
    for (const auto& c : cases) EXPECT_EQ(mtest::outcome(c.text), c.want) << c.text;
}

TEST(ValueArray, ArraysAreSharedAndAcloneCopiesDeep) {
    rt::PrivateScope scope;
    EXPECT_EQ(mtest::repr(rt::macro::eval("a := {1, {2}}, b := a, b[1] := 9, a")), "{9,{2}}");
    EXPECT_EQ(mtest::repr(rt::macro::eval("c := ACLONE(a), c[2][1] := 7, a")), "{9,{2}}");
    EXPECT_EQ(mtest::repr(rt::macro::eval("c")), "{9,{7}}");
    // An array that holds itself clones without running away.
    rt::Value self = rt::macro::eval("s := {1, NIL}, s[2] := s, ACLONE(s)");
    ASSERT_TRUE(self.is_array());
    EXPECT_EQ((*self.arr())[1].arr(), self.arr());
    rt::macro::eval("s[2] := NIL");
    (*self.arr())[1] = rt::Value();
}

TEST(ValueArray, ASortSurvivesAnInconsistentOrder) {
    rt::PrivateScope scope;
    rt::Value r = rt::macro::eval("ASORT({5, 1, 4, 2, 3, 9, 7, 8, 6, 0, 5, 5}, , , {|| .T.})");
    ASSERT_TRUE(r.is_array());
    EXPECT_EQ(r.arr()->size(), 12u);
}

// Blocks that change the array they walk: the variable reassigned (the array
// passed by reference or by value), the array resized or emptied, a sort
// whose comparison block changes the array. The walk runs to its end over the
// array it was given; nothing is read past the array's current size. Under
// the sanitizer preset a read into a freed value fails the test.
TEST(ValueArray, BlocksThatChangeTheArrayTheyWalk) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"a := {1, 2, 3}, AEVAL(@a, {|x| a := 1}), a", "N:1"},
        {"a := {1, 2, 3}, s := 0, AEVAL(@a, {|x| s += x, a := NIL}), s", "N:6"},
        {"a := {1, 2, 3}, AEVAL(a, {|x| a := 'gone'})", "A:{1,2,3}"},
        {"a := {1, 2, 3}, AEVAL(@a, {|x| a := {}, x})", "A:{1,2,3}"},
        {"a := {1, 2, 3, 4}, n := 0, AEVAL(a, {|x| ASIZE(a, 1), n++}), n", "N:1"},
        {"a := {1, 2}, n := 0, AEVAL(a, {|x| AADD(a, x), n++}, , 4), LEN(a) * 10 + n", "N:42"},
        {"a := {1, 2, 3}, n := 0, AEVAL(a, {|x| ASIZE(a, 0), n++}), n", "N:1"},
        {"b := {|x| b := NIL, x}, AEVAL({1, 2}, @b)", "A:{1,2}"},
        {"a := {1, 2, 3}, ASCAN(@a, {|x| a := 1, x == 3})", "N:3"},
        {"a := {1, 2, 3}, ASCAN(@a, {|x| ASIZE(a, 1), x == 3})", "N:0"},
        {"a := {1, 2, 3}, ASCAN(a, {|x| ASIZE(a, 0), .F.})", "N:0"},
        {"b := {|x| b := NIL, x == 2}, ASCAN({1, 2}, @b)", "N:2"},
        {"a := {3, 1, 2}, ASORT(@a, , , {|x, y| a := NIL, x < y})", "A:{1,2,3}"},
        {"a := {3, 1, 2}, ASORT(a, , , {|x, y| ASIZE(a, 0), x < y}), LEN(a)", "N:0"},
        {"a := {3, 1, 2, 5}, ASORT(a, , , {|x, y| ASIZE(a, 2), x < y})", "A:{1,2}"},
        {"a := {3, 1, 2}, ASORT(a, , , {|x, y| AADD(a, 0), x < y}), ASIZE(a, 3)", "A:{1,2,3}"},
        {"a := {3, 1, 2}, ASORT(@a, , , {|x, y| a := {9}, x < y}), a", "A:{9}"},
    };
    for (const auto& c : cases) EXPECT_EQ(mtest::outcome(c.text), c.want) << c.text;
}
