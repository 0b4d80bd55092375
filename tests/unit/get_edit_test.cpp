// The field object's editing: a value laid out by its picture, keys typed and
// moves made through the messages a reader sends, and what the text then
// stands for.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "rt/dates.h"
#include "rt/errors.h"
#include "rt/get.h"

using rt::Value;
using rt::screens::Get;

namespace {

// A variable of the test's own, read and written through a set/get block.
struct Var {
    // The cell is a shared pointer to the value, and the block below keeps its own copy of it, so
    // the test reads through var.cell whatever the field stored through the block.
    rt::Cell cell;
    Value block;
    // The block gets and sets in one: called with an argument it stores it, and either way it
    // returns the value now held.
    explicit Var(Value v) : cell(std::make_shared<Value>(std::move(v))) {
        // Copying the member into a local lets the lambda hold its own shared pointer, not a
        // pointer into this Var, so the block stays usable after Var is copied or moved.
        rt::Cell c = cell;
        block = rt::make_block("TEST", [c](rt::Args& a) -> Value {
            // Only an argument actually given counts as a store; a bare call is a read, which is
            // how the field fetches the value on focus.
            if (a.given(0)) *c = a[0];
            return *c;
        });
    }
};

// Sends a message by name with no arguments unless some are given; play uses it for every "<NAME>"
// in a script that is not a mode switch.
Value send(Get& g, std::string_view msg, rt::Args a = {}) { return g.send(msg, a); }

// Plays a script of keys into a focused field. Characters are typed (insert
// mode unless "<O>" switched to overwrite); "<NAME>" sends a move or an edit.
// A number field follows the reader's rule after each typed character: when
// the text stands for 0, Minus is cleared and 0 stored and shown again.
void play(Get& g, std::string_view script) {
    // Insert mode is where every script starts; each "<O>" or "<I>" lasts until the next one.
    bool insert = true;
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i] == '<') {
            // Each '<' is taken to have a closing '>'. Example "<End>7": i is 0, close is 4, cmd
            // is "End", and i set to 4 makes the loop's ++i land on '7'.
            std::size_t close = script.find('>', i);
            std::string cmd(script.substr(i + 1, close - i - 1));
            i = close;
            // "O" and "I" only switch the mode and are never sent to the field.
            if (cmd == "O") insert = false;
            else if (cmd == "I") insert = true;
            else send(g, cmd);
            // The loop's ++i then steps past the '>'.
            continue;
        }
        char c = script[i];
        // In a number field a point or a comma is never typed. It marks the field changed and
        // jumps to the decimals, so "12,5" in "999.99" ends as " 12.50".
        if (g.type() == 'N' && (c == '.' || c == ',')) {
            g.set_changed(true);
            g.to_dec_pos();
            continue;
        }
        // Each typed character takes the mode in force at that point of the script.
        insert ? g.insert(c) : g.overstrike(c);
        // The zero rule runs after each character. Example: "0" typed into "999" stands for 0, so
        // 0 is stored and the text is laid out again as "  0".
        if (g.type() == 'N' && g.untransform_value().num() == 0) {
            // The sign is cleared before the store, so the variable gets a plain 0 and the new
            // layout shows no minus.
            g.set_minus(false);
            g.var_put(Value(0));
            g.assign();
            // update_buffer lays the stored 0 out through the picture again, replacing what was
            // typed.
            g.update_buffer();
        }
    }
}

// One scripted edit: the starting value and picture, the keys, and what the text, the cursor and
// the value read back must be afterwards.
struct Case {
    const char* name;
    Value value;
    const char* picture;
    const char* script;
    const char* buffer;  // after the script
    // The cursor is counted from 1. It sits at 1 on focus, and at 3 after "10" in a field of three
    // places.
    int pos;
    // The value UnTransform gives back from the final text. It is compared by type first, then by
    // the value kind.
    Value result;  // UnTransform
};

// Each case gets a fresh variable and a field at row 5, column 10, so no case sees another's
// edits.
void check(const Case& c) {
    SCOPED_TRACE(c.name);
    Var var(c.value);
    // A null picture goes in as NIL, which makes the field pick its default picture for the
    // value's type.
    auto g = rt::screens::make_get(5, 10, var.block, "V", c.picture ? Value(c.picture) : Value());
    g->set_focus();
    play(*g, c.script);
    EXPECT_EQ(g->edit_text(), c.buffer);
    EXPECT_EQ(g->pos(), c.pos);
    Value r = g->untransform_value();
    // The type is asserted first, so the switch compares only values of the same kind. Dates
    // compare by jd; NIL and other types compare by type alone.
    ASSERT_EQ(r.type(), c.result.type());
    switch (r.type()) {
        case rt::Type::Number: EXPECT_DOUBLE_EQ(r.num(), c.result.num()); break;
        case rt::Type::Text: EXPECT_EQ(r.text(), c.result.text()); break;
        case rt::Type::Date: EXPECT_EQ(r.date().jd, c.result.date().jd); break;
        case rt::Type::Logical: EXPECT_EQ(r.log(), c.result.log()); break;
        default: break;
    }
}

class GetEdit : public ::testing::Test {
protected:
    // The date cases depend on this format and epoch. Both are global settings, so they are set
    // again before each test.
    void SetUp() override {
        rt::set(rt::set_no::DateFormat, Value("dd/mm/yy"));
        // With epoch 1920, two-digit years 20 to 99 fall in 1920 to 1999 and 00 to 19 in 2000 to
        // 2019: "24" gives 1924, "99" gives 1999.
        rt::set(rt::set_no::Epoch, Value(1920));
    }
};

TEST_F(GetEdit, NumberFields) {
    const Case cases[] = {
        {"focus shows the value in its picture", Value(5), "999", "", "  5", 1, Value(5)},
        {"the first digit typed replaces the text", Value(5), "999", "10", "10 ", 3, Value(10)},
        {"typing runs past the last place", Value(5), "999", "123", "123", 3, Value(123)},
        {"a letter is refused", Value(5), "999", "1x", "1  ", 2, Value(1)},
        {"a cursor key first keeps the text for editing", Value(5), "999", "<End>7", "  7", 3, Value(7)},
        {"the default picture follows STR", Value(12), nullptr, "", "        12", 1, Value(12)},
        {"the point moves to the decimals", Value(0.0, 2), "999.99", "3.25", "  3.25", 6, Value(3.25, 2)},
        {"a comma moves to the decimals too", Value(0.0, 2), "999.99", "12,5", " 12.50", 6, Value(12.5, 2)},
        {"a second minus is not typed", Value(0), "999", "-5-", "-5 ", 3, Value(-5)},
        {"a minus typed first gives a negative number", Value(0), "999", "-5", "-5 ", 3, Value(-5)},
        {"a minus before the point stays", Value(0.0, 2), "999.99", "-.5", " -0.50", 6, Value(-0.5, 2)},
        {"a lone minus stands for zero", Value(0), "999", "-", "-  ", 2, Value(0)},
        {"a typed 0 shows the zero laid out again", Value(0), "999", "0", "  0", 2, Value(0)},
        {"backspace takes the digit left of the cursor", Value(123), "999", "<End><BackSpace>", "13 ", 2, Value(13)},
        {"delete to the end empties the rest", Value(123), "999", "<Right><DelEnd>", "1  ", 2, Value(1)},
        {"European pictures swap point and comma", Value(1.5, 2), "@E 999.99", "", "  1,50", 1, Value(1.5, 2)},
        {"blank zero edits from an empty text", Value(0), "@Z 999", "", "   ", 1, Value(0)},
        {"thousands separators are skipped", Value(1234), "9,999", "", "1,234", 1, Value(1234)},
    };
    // SCOPED_TRACE in check names the failing case, so all cases can share one test.
    for (const Case& c : cases) check(c);
}

TEST_F(GetEdit, TextFields) {
    const Case cases[] = {
        {"overwrite keeps the length", Value("abcde"), nullptr, "<O>XY", "XYcde", 3, Value("XYcde")},
        {"insert pushes the tail, the last character drops", Value("abcde"), nullptr, "XY", "XYabc", 3, Value("XYabc")},
        {"@K: the first key empties the text", Value("abcde"), "@K", "z", "z    ", 2, Value("z    ")},
        {"@K: a cursor key first keeps it", Value("abcde"), "@K", "<Right>z", "azbcd", 3, Value("azbcd")},
        {"@! types upper case", Value("ab   "), "@!", "<End>cd", "ABCD ", 5, Value("ABCD ")},
        {"A takes letters only", Value("    "), "AAAA", "a1b", "ab  ", 3, Value("ab  ")},
        {"N takes letters and digits", Value("    "), "NNNN", "a-1", "a1  ", 3, Value("a1  ")},
        {"9 in a text takes digits", Value("    "), "9999", "1a2", "12  ", 3, Value("12  ")},
        {"! in the template makes one place upper case", Value("    "), "!XXX", "ab", "Ab  ", 3, Value("Ab  ")},
        {"Russian letters are letters", Value("  "), "AA", "\xA0\xA1", "\xA0\xA1", 2, Value("\xA0\xA1")},
        {"@R keeps the template's own characters out of the value", Value("1234567"), "@R 999-9999", "", "123-4567", 1,
         Value("1234567")},
        {"@R skips them while typing", Value("       "), "@R 999-9999", "12345", "123-45  ", 7, Value("12345  ")},
        {"@R with fewer places keeps the rest of the value", Value("abcdef"), "@R XX-XX", "<O>zz", "zz-cd", 4,
         Value("zzcdef")},
        {"a template longer than the text is cut to it", Value("ab"), "XXXXXX", "", "ab", 1, Value("ab")},
        {"without @R a template character replaces the value's", Value("abcd"), "XX-X", "", "ab-d", 1, Value("ab-d")},
        {"home after end", Value("ab  "), nullptr, "<End><Home>", "ab  ", 1, Value("ab  ")},
        {"end goes after the last character", Value("ab  "), nullptr, "<End>", "ab  ", 3, Value("ab  ")},
        {"delete pulls the rest left", Value("abcd"), nullptr, "<Right><Delete>", "acd ", 2, Value("acd ")},
        {"word right and left", Value("one two three"), nullptr, "<WordRight><WordRight>", "one two three", 9,
         Value("one two three")},
        {"word left from the end", Value("one two   "), nullptr, "<End><WordLeft>", "one two   ", 5,
         Value("one two   ")},
        {"delete word right takes the blanks after it", Value("one two"), nullptr, "<DelWordRight>", "two    ", 1,
         Value("two    ")},
        {"delete word left", Value("one two  "), nullptr, "<End><DelWordLeft>", "one      ", 5, Value("one      ")},
        {"end on a full text stays on its last place", Value("abc"), nullptr, "<End>", "abc", 3, Value("abc")},
    };
    for (const Case& c : cases) check(c);
}

// Once a character went into the last place, the field is full: a further
// one is refused (TypeOut stays set for the reader's bell), in either mode;
// a move or an edit at the end makes room again.
TEST_F(GetEdit, AFullFieldRefusesAFurtherCharacter) {
    // A field with three places takes three characters. The fourth and later ones are refused, so
    // "abcde" leaves "abc" with the cursor at 3.
    const Case cases[] = {
        {"overwrite", Value("   "), nullptr, "<O>abcd", "abc", 3, Value("abc")},
        {"insert", Value("   "), nullptr, "abcde", "abc", 3, Value("abc")},
        {"a number", Value(0), "999", "1234", "123", 3, Value(123)},
        {"a picture with a literal at its end", Value("    "), "@R 99-9", "1234", "12-3", 4, Value("123 ")},
        {"Right past the end still refuses", Value("   "), nullptr, "<O>abc<Right>d", "abc", 3, Value("abc")},
        {"Left, then the character goes over the one there", Value("   "), nullptr, "<O>abc<Left>x", "axc", 3,
         Value("axc")},
        {"Del at the end makes room", Value("   "), nullptr, "<O>abc<Delete>d", "abd", 3, Value("abd")},
        {"Home and typing again", Value("   "), nullptr, "<O>abc<Home>xyzw", "xyz", 3, Value("xyz")},
        {"End of a full text: the last place, then full", Value("abc"), nullptr, "<End><O>de", "abd", 3, Value("abd")},
    };
    for (const auto& c : cases) check(c);
}

TEST_F(GetEdit, DateAndLogicalFields) {
    // 7 March 2019, which the dd/mm/yy format shows as "07/03/19".
    rt::Date d = rt::make_date(2019, 3, 7);
    const Case cases[] = {
        {"a date in the date format", Value(d), nullptr, "", "07/03/19", 1, Value(d)},
        {"digits skip the separators", Value(rt::Date{}), nullptr, "010219", "01/02/19", 8,
         Value(rt::make_date(2019, 2, 1))},
        {"the epoch puts 99 before 2000", Value(rt::Date{}), nullptr, "<O>311299", "31/12/99", 8,
         Value(rt::make_date(1999, 12, 31))},
        {"a letter is refused", Value(rt::Date{}), nullptr, "x", "  /  /  ", 1, Value(rt::Date{})},
        {"the epoch puts 24 after 1920", Value(rt::Date{}), nullptr, "010124", "01/01/24", 8,
         Value(rt::make_date(1924, 1, 1))},
        {"an empty date stays empty", Value(rt::Date{}), nullptr, "", "  /  /  ", 1, Value(rt::Date{})},
        {"@E is British whatever the format", Value(d), "@E", "", "07/03/19", 1, Value(d)},
        {"a logical shows T or F", Value(true), nullptr, "", "T", 1, Value(true)},
        {"Y and N are taken for a logical", Value(true), nullptr, "<O>n", "N", 1, Value(false)},
        {"other letters are refused", Value(false), nullptr, "<O>q", "F", 1, Value(false)},
        {"a Y picture shows Y or N", Value(true), "Y", "", "Y", 1, Value(true)},
        {"a Y picture refuses T", Value(false), "Y", "<O>t", "N", 1, Value(false)},
    };
    for (const Case& c : cases) check(c);
}

// A two-digit year: left as the value had it (or typed again the same), the
// value's century stays; typed otherwise, or into an empty date, the epoch
// in force decides (the program's own, or one a caller set).
TEST_F(GetEdit, TwoDigitYearsKeepTheirCenturyUnlessChanged) {
    // Both dates fall on the same day a century apart, so a result shows whether the value's
    // century was kept or the epoch chose it.
    const rt::Date d2026 = rt::make_date(2026, 12, 15);
    const rt::Date d1926 = rt::make_date(1926, 12, 15);
    // Each row carries the epoch in force while its case runs.
    struct Row {
        int epoch;
        Case c;
    } rows[] = {
        {1920,
         {"the day edited, the year untouched", Value(d2026), nullptr, "<O>20", "20/12/26", 4,
          Value(rt::make_date(2026, 12, 20))}},
        {1920, {"the year typed again as it was", Value(d2026), nullptr, "<O>151226", "15/12/26", 8, Value(d2026)}},
        {1920,
         {"@E: the month edited", Value(d2026), "@E", "<Right><Right><O>11", "15/11/26", 7,
          Value(rt::make_date(2026, 11, 15))}},
        {1920,
         {"a changed year follows the caller's epoch", Value(d2026), nullptr, "<O>151227", "15/12/27", 8,
          Value(rt::make_date(1927, 12, 15))}},
        {1920,
         {"an empty date follows the caller's epoch", Value(rt::Date{}), nullptr, "151226", "15/12/26", 8,
          Value(d1926)}},
        {1946,
         {"an old date keeps its century too", Value(d1926), nullptr, "<O>20", "20/12/26", 4,
          Value(rt::make_date(1926, 12, 20))}},
        {1946, {"26 typed under the epoch 1946", Value(rt::Date{}), nullptr, "151226", "15/12/26", 8, Value(d2026)}},
        {1946,
         {"50 typed under the epoch 1946", Value(rt::Date{}), nullptr, "010150", "01/01/50", 8,
          Value(rt::make_date(1950, 1, 1))}},
        {1946,
         {"45 typed under the epoch 1946", Value(d2026), nullptr, "<O>010145", "01/01/45", 8,
          Value(rt::make_date(2045, 1, 1))}},
    };
    for (const Row& r : rows) {
        // The epoch stays set after the row. Each row sets its own, and SetUp puts 1920 back for
        // the next test.
        rt::set(rt::set_no::Epoch, Value(r.epoch));
        check(r.c);
    }
}

// Under epoch 1920, "310219" is 31 February 2019 and a lone "99" leaves the day and month places
// blank; both count as bad. "290224" is 29 February 1924, a leap year, so it is no bad date; an
// empty date is not bad either.
TEST_F(GetEdit, BadDateOnlyForATextThatIsNoDate) {
    struct {
        const char* typed;
        bool bad;
    } cases[] = {{"", false}, {"010219", false}, {"310219", true}, {"99", true}, {"290224", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Var var{Value(rt::Date{})};
        auto g = rt::screens::make_get(0, 0, var.block, "D");
        g->set_focus();
        // "<O>" makes the digits go over the empty date's blank places instead of pushing them
        // along.
        play(*g, std::string("<O>") + c.typed);
        EXPECT_EQ(g->bad_date(), c.bad);
    }
    // Without focus, and for another type, never.
    Var t{Value("31/02/19")};
    // A text that looks like a date is still a text, so bad_date stays false with or without
    // focus.
    auto g = rt::screens::make_get(0, 0, t.block, "T");
    EXPECT_FALSE(g->bad_date());
    g->set_focus();
    EXPECT_FALSE(g->bad_date());
}

// The reader's state reads: Changed, Assign, Undo, KillFocus, TypeOut.
TEST_F(GetEdit, ChangedAssignAndUndo) {
    Var var{Value("abc")};
    auto g = rt::screens::make_get(0, 0, var.block, "V");
    // Without focus the field has no text, so buffer is NIL.
    EXPECT_TRUE(g->buffer().is_nil()) << "no text without focus";
    g->set_focus();
    EXPECT_FALSE(g->changed());
    g->overstrike('x');
    EXPECT_TRUE(g->changed());
    // Assign writes the edited text to the variable through the block but keeps the field's
    // changed state.
    g->assign();
    EXPECT_EQ(var.cell->text(), "xbc");
    EXPECT_TRUE(g->changed()) << "Assign keeps Changed";
    g->overstrike('y');
    // Undo goes back to the value saved at focus, not to the last assigned one: the variable
    // returns to "abc" even though "xbc" was stored.
    g->undo();
    EXPECT_EQ(var.cell->text(), "abc") << "Undo puts back the value from focus";
    EXPECT_EQ(g->edit_text(), "abc") << "and the text";
    EXPECT_FALSE(g->changed());
    rt::Args on{Value(true)};
    // CHANGED with an argument sets the flag; _CHANGED below is the assignment form and sets it
    // the same way.
    g->send("CHANGED", on);
    EXPECT_TRUE(g->changed()) << "Changed(.T.)";
    rt::Args off{Value(false)};
    g->send("_CHANGED", off);
    EXPECT_FALSE(g->changed());
    g->send("_CHANGED", on);
    g->set_focus();
    EXPECT_FALSE(g->changed()) << "SetFocus clears Changed";

    g->overstrike('q');
    // Because the text was changed, KillFocus stores it first, then clears Changed and drops
    // focus.
    g->kill_focus();
    EXPECT_EQ(var.cell->text(), "qbc") << "KillFocus stores an edited text";
    EXPECT_FALSE(g->changed());
    EXPECT_FALSE(g->has_focus());
}

TEST_F(GetEdit, MovesPastAnEndSetTypeOut) {
    Var var{Value("ab")};
    auto g = rt::screens::make_get(0, 0, var.block, "V");
    g->set_focus();
    // Left from the first place runs past the start and sets TypeOut; Home clears it again.
    g->left();
    EXPECT_TRUE(g->type_out());
    g->home();
    EXPECT_FALSE(g->type_out());
    g->right();
    EXPECT_FALSE(g->type_out());
    // The second Right moves past the end of a two-character text.
    g->right();
    EXPECT_TRUE(g->type_out());
    g->home();
    g->overstrike('x');
    g->overstrike('y');
    EXPECT_TRUE(g->type_out()) << "typing into the last place runs past it";
    // Typing into the last place sets TypeOut but leaves the cursor on that place, at 2.
    EXPECT_EQ(g->pos(), 2);

    // Nothing to edit: a NIL value or an empty text has no place at all.
    for (Value v : {Value(), Value("")}) {
        Var empty{v};
        auto e = rt::screens::make_get(0, 0, empty.block, "E");
        e->set_focus();
        EXPECT_EQ(e->edit_text(), "");
        EXPECT_TRUE(e->type_out());
        e->insert('a');
        e->del();
        e->back_space();
        EXPECT_EQ(e->edit_text(), "");
    }
}

TEST_F(GetEdit, NumberFieldSignRule) {
    // Typing "-" into an empty or zero field keeps it, so "-5" gives -5; a
    // lone "-" still stands for 0 when the field is left.
    Var var{Value(0)};
    // A field of three places with no decimals.
    auto g = rt::screens::make_get(0, 0, var.block, "N", Value("999"));
    g->set_focus();
    play(*g, "-");
    EXPECT_EQ(g->edit_text(), "-  ");
    EXPECT_TRUE(g->minus());
    play(*g, "5");
    g->assign();
    EXPECT_DOUBLE_EQ(var.cell->num(), -5);
    g->update_buffer();
    g->kill_focus();
    EXPECT_DOUBLE_EQ(var.cell->num(), -5);

    Var lone{Value(7)};
    auto h = rt::screens::make_get(0, 0, lone.block, "N", Value("999"));
    h->set_focus();
    play(*h, "-");
    // Changed is forced here so KillFocus stores the lone "-", which stands for 0.
    h->set_changed(true);
    h->kill_focus();
    EXPECT_DOUBLE_EQ(lone.cell->num(), 0);
    h->set_focus();
    // The next focus lays out the stored 0 fresh from the value, so no minus is left over.
    EXPECT_EQ(h->edit_text(), "  0") << "no sign is kept once the field was left";
}

TEST_F(GetEdit, NumberTooWideKeepsItsValueUnedited) {
    Var var{Value(1234)};
    auto g = rt::screens::make_get(0, 0, var.block, "N", Value("999"));
    g->set_focus();
    // 1234 does not fit in "999", so the text shows stars instead of digits.
    EXPECT_EQ(g->edit_text(), "***");
    g->assign();
    g->kill_focus();
    // Neither Assign nor KillFocus writes the stars back, because nothing was edited; the variable
    // keeps 1234.
    EXPECT_DOUBLE_EQ(var.cell->num(), 1234);
}

TEST_F(GetEdit, ScrolledFieldKeepsTheCursorInView) {
    std::string text(300, ' ');
    Var var{Value(text)};
    // "@KS29" shows 29 columns of the 300-character text and scrolls the rest through them.
    auto g = rt::screens::make_get(11, 23, var.block, "VAL", Value("@KS29"));
    g->set_focus();
    EXPECT_EQ(g->width(), 29);
    // Forty characters go over the blanks, leaving the cursor at place 41.
    for (int i = 0; i < 40; ++i) g->overstrike(static_cast<char>('a' + i % 26));
    EXPECT_EQ(g->pos(), 41);
    // Past the width, the text scrolls instead of the cursor: column 23 plus 28 is the field's
    // last one.
    EXPECT_EQ(g->cursor_col(), 23 + 28) << "the cursor stays on the field's last column";
    g->home();
    EXPECT_EQ(g->cursor_col(), 23);
    g->end();
    EXPECT_EQ(g->pos(), 41);
    EXPECT_EQ(g->cursor_col(), 23 + 28);
    // Right stops at place 300, the text's last one, and sets TypeOut.
    for (int i = 0; i < 300; ++i) g->right();
    EXPECT_EQ(g->pos(), 300);
    EXPECT_TRUE(g->type_out());
    EXPECT_EQ(g->cursor_col(), 23 + 28);
    g->assign();
    // Assign stores the whole 300 characters, not only the 29 on show.
    EXPECT_EQ(var.cell->text().size(), 300u);
    EXPECT_EQ(var.cell->text().substr(0, 3), "abc");
}

}  // namespace
