// The field constructors and the field list as expression text uses them:
// GETNEW, __GET and __GETA, the GETLIST they append to, the variable read and
// written through the field's block, DEVOUTPICT, and bad pictures and values.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "macro_support.h"
#include "rt/dates.h"
#include "rt/funcs.h"
#include "rt/get.h"
#include "rt/memvar.h"

using mtest::outcome;
using rt::Value;

namespace {

class GetFuncs : public ::testing::Test {
protected:
};

TEST_F(GetFuncs, GetAppendsToTheVisibleList) {
    rt::public_declare("X", Value(5));
    EXPECT_EQ(outcome("LEN(GETLIST)"), "N:0");
    EXPECT_EQ(outcome("__GET(MEMVARBLOCK('X'), 'X', '999'):VarGet()"), "N:5");
    EXPECT_EQ(outcome("LEN(GETLIST)"), "N:1");
    {
        // A private GETLIST of a caller hides the public one.
        rt::PrivateScope scope;
        scope.declare("GETLIST", Value::array());
        EXPECT_EQ(outcome("__GET(NIL, 'X'):Name"), "C:X");
        EXPECT_EQ(outcome("LEN(GETLIST)"), "N:1");
    }
    EXPECT_EQ(outcome("LEN(GETLIST)"), "N:1") << "the public list kept its one field";
    EXPECT_EQ(outcome("GETLIST[1]:ClassName"), "C:GET");
    // GETNEW makes a field and adds it to no list.
    EXPECT_EQ(outcome("GETNEW(3, 4, MEMVARBLOCK('X'), 'X', '99'):Col"), "N:4");
    EXPECT_EQ(outcome("LEN(GETLIST)"), "N:1");
    // A GETLIST that is no array is refused with the error AADD raises.
    rt::public_declare("GETLIST", Value(1));
    EXPECT_EQ(outcome("__GET(NIL, 'X')"), "E1/1123");
}

TEST_F(GetFuncs, FieldsAtTheCursorWithTheirBlocks) {
    rt::public_declare("S", Value("abc"));
    EXPECT_EQ(outcome("SETPOS(7, 9), __GET(MEMVARBLOCK('S'), 'S', NIL, {|g| .T.}, {|g| .F.}):Row"), "N:7");
    EXPECT_EQ(outcome("ATAIL(GETLIST):Col"), "N:9");
    EXPECT_EQ(outcome("EVAL(ATAIL(GETLIST):PreBlock, NIL)"), "L:.F.");
    EXPECT_EQ(outcome("EVAL(ATAIL(GETLIST):PostBlock, NIL)"), "L:.T.");
    // The field writes the variable through its block.
    EXPECT_EQ(outcome("ATAIL(GETLIST):VarPut('xyz')"), "C:xyz");
    EXPECT_EQ(outcome("S"), "C:xyz");
    // A field made by name alone reads and writes that variable.
    EXPECT_EQ(outcome("__GET(NIL, 'S'):VarPut('q'), S"), "C:q");
    // A name that is no variable: the missing-variable error when it is read.
    EXPECT_EQ(outcome("__GET(NIL, 'NOSUCH'):VarGet()"), "E14/1003");
}

TEST_F(GetFuncs, ArrayElementFields) {
    rt::public_declare("AVL", Value::array({Value(1), Value("two"), Value::array({Value(30), Value(31)})}));
    EXPECT_EQ(outcome("__GETA({|| AVL}, 'aVl', NIL, NIL, NIL, {2}):VarGet()"), "C:two");
    EXPECT_EQ(outcome("ATAIL(GETLIST):SubScript[1]"), "N:2");
    EXPECT_EQ(outcome("ATAIL(GETLIST):VarPut('zwei'), AVL[2]"), "C:zwei");
    EXPECT_EQ(outcome("__GETA({|| AVL}, 'aVl', NIL, NIL, NIL, {3, 2}):VarPut(32), AVL[3][2]"), "N:32");
    EXPECT_EQ(outcome("__GETA({|| AVL}, 'aVl', NIL, NIL, NIL, {9}):VarGet()"), "E2/1132");
    EXPECT_EQ(outcome("__GETA({|| AVL}, 'aVl', NIL, NIL, NIL, {1, 1}):VarPut(0)"), "E2/1132")
        << "an element that is no array has no elements";
    EXPECT_EQ(outcome("AVL[1]"), "N:1");
    // Editing an element: focus, type, store.
    EXPECT_EQ(outcome("__GETA({|| AVL}, 'aVl', '999', NIL, NIL, {1}):SetFocus():Buffer"), "C:  1");
    EXPECT_EQ(outcome("ATAIL(GETLIST):Insert('7'):Assign():KillFocus():VarGet()"), "N:7");
    EXPECT_EQ(outcome("AVL[1]"), "N:7");
}

TEST_F(GetFuncs, MessagesByName) {
    rt::public_declare("N", Value(12.5, 2));
    rt::public_declare("G", Value());
    EXPECT_EQ(outcome("G := GETNEW(1, 2, MEMVARBLOCK('N'), 'n', '@E 999.99'), G:Buffer"), "U:NIL");
    EXPECT_EQ(outcome("G:SetFocus():Buffer"), "C: 12,50");
    EXPECT_EQ(outcome("G:Type"), "C:N");
    EXPECT_EQ(outcome("G:DecPos"), "N:4");
    EXPECT_EQ(outcome("G:Pos"), "N:1");
    EXPECT_EQ(outcome("G:Clear"), "L:.T.") << "a number field is typed over";
    EXPECT_EQ(outcome("G:ToDecPos():Pos"), "N:5");
    EXPECT_EQ(outcome("G:OverStrike('7'):Changed"), "L:.T.");
    EXPECT_EQ(outcome("G:UnTransform()"), "N:12.70");
    EXPECT_EQ(outcome("G:Minus := .T., G:Minus"), "L:.T.");
    EXPECT_EQ(outcome("G:ExitState"), "U:NIL") << "empty until first set";
    EXPECT_EQ(outcome("G:ExitState := 5, G:ExitState"), "N:5");
    EXPECT_EQ(outcome("G:Buffer := ' 1,00', G:UnTransform()"), "N:1.00");
    EXPECT_EQ(outcome("G:Pos := 3, G:Pos"), "N:3");
    EXPECT_EQ(outcome("G:HitTest(1, 2)"), "N:-2049");
    EXPECT_EQ(outcome("G:HitTest(1, 8)"), "N:0");
    EXPECT_EQ(outcome("G:Cargo := {1}, LEN(G:Cargo)"), "N:1");
    EXPECT_EQ(outcome("G:Caption"), "C:");
    EXPECT_EQ(outcome("G:Undo():Buffer"), "C: 12,50");
    EXPECT_EQ(outcome("N"), "N:12.50");
    EXPECT_EQ(outcome("G:KillFocus():Buffer"), "U:NIL");
    EXPECT_EQ(outcome("G:NoSuchMessage()"), "E13/1004");
}

// Bad input: pictures that are empty, unknown, longer than the value or of
// the wrong kind, and values no picture lays out. Each gives a defined field
// that edits or refuses quietly; nothing crashes.
TEST_F(GetFuncs, BadPicturesAndValues) {
    struct Case {
        const char* name;
        Value value, picture;
        const char* buffer;
        bool nothing_to_edit;
    } cases[] = {
        {"an empty picture is the default", Value(12), Value(""), "        12", false},
        {"a lone @ is the default", Value(12), Value("@"), "        12", false},
        {"an unknown function is ignored", Value(12), Value("@Q"), "        12", false},
        {"an S without a width does not scroll", Value("abc"), Value("@S"), "abc", false},
        {"a picture that is no text counts as none", Value("abc"), Value(5), "abc", false},
        {"a logical template on a number leaves no place", Value(12), Value("L"), "L", true},
        {"a number template on a logical", Value(true), Value("999"), "T", false},
        {"a template on a date is the date format's", Value(rt::make_date(2019, 2, 1)), Value("99"), "01/02/19", false},
        {"an array has nothing to edit", Value::array({Value(1)}), Value("999"), "", true},
        {"a code block has nothing to edit", Value(rt::make_block("T", [](rt::Args&) { return Value(); })), Value("@K"),
         "", true},
        {"an enormous scroll width is the text's own", Value("abc"), Value("@S999999999"), "abc", false},
    };
    rt::set(rt::set_no::DateFormat, Value("dd/mm/yy"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cell = std::make_shared<Value>(c.value);
        Value block = rt::make_block("T", [cell](rt::Args& a) -> Value {
            if (a.given(0)) *cell = a[0];
            return *cell;
        });
        auto g = rt::screens::make_get(24, 75, block, "V", c.picture);
        g->display();
        g->set_focus();
        EXPECT_EQ(g->edit_text(), c.buffer);
        EXPECT_EQ(g->type_out(), c.nothing_to_edit);
        for (char k : std::string("a1-.")) g->insert(k);
        g->end();
        g->back_space();
        g->del_word_left();
        g->to_dec_pos();
        g->set_changed(true);
        g->kill_focus();
        if (c.nothing_to_edit) {
            EXPECT_EQ(cell->type(), c.value.type()) << "the value is not touched";
        }
    }
}

TEST_F(GetFuncs, DevOutPictWritesThroughThePicture) {
    rt::con::setpos(2, 3);
    EXPECT_EQ(outcome("DEVOUTPICT(5, '999', 'GR+/B')"), "U:NIL");
    EXPECT_EQ(rt::con::row_text(2).substr(3, 3), "  5");
    EXPECT_EQ(rt::con::cell(2, 5).attr, 0x1E);
    EXPECT_EQ(rt::con::col(), 6);
    EXPECT_EQ(outcome("DEVOUTPICT('abc', '@!')"), "U:NIL");
    EXPECT_EQ(rt::con::row_text(2).substr(6, 3), "ABC");
    EXPECT_EQ(outcome("DEVOUTPICT(5, 7)"), "E1/1122");
}

}  // namespace
