// The value editor driven by scripted keys: one value of each kind, an array
// of values at their places or all at one place, WHEN and VALID texts over
// the field `g`, Esc and F10, and what it puts back for its caller (F10's
// binding, the cursor shape, the caller's field list).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desk.filter.h"
#include "fixtures.h"
#include "recording.h"
#include "rt/dates.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/macro.h"
#include "rt/readmodal.h"
#include "rt/sets.h"
#include "screen_text.h"

namespace key = rt::key;
using rt::Value;

namespace {

using test::nums;
using test::text_at;
using test::texts;

// Every case loop calls reset() again for each table row, so each row starts from a fresh screen,
// key script, settings and error list.
class ValueEditor : public testing::Test {
protected:
    void SetUp() override { reset(); }
    // A fresh runtime with the run settings of the system and an error block
    // that records what was raised.
    void reset() {
        // fresh_runtime drops the earlier console, so text drawn and keys left over from a
        // previous row are gone.
        h = &test::fresh_runtime();
        errors.clear();
        // With Insert off, typed characters overwrite: "XY" over "abcd" gives "XYcd". DateFormat
        // dd/mm/yy with Epoch 1950 makes "010225" read as 1 February 2025.
        rt::set(rt::set_no::Insert, Value(false));
        rt::set(rt::set_no::Confirm, Value(true));
        rt::set(rt::set_no::Scoreboard, Value(false));
        rt::set(rt::set_no::DateFormat, Value("dd/mm/yy"));
        rt::set(rt::set_no::Epoch, Value(1950));
        // emplace destroys the previous recorder first, which puts back the block it replaced, and
        // then installs a new one that pushes into the just-cleared errors.
        recorder.emplace(errors);
    }
    // VALEDIT(rows, columns, value, pictures, colours, valid, when) after the keys.
    Value edit(std::vector<Value> a, const char* typed, std::initializer_list<int> keys) {
        // The typed text is queued before the listed keys. Arguments go positionally: rows,
        // columns, value, pictures, colours, valid, when.
        h->keys(typed);
        for (int k : keys) h->key(k);
        return rt::call("VALEDIT", rt::Args(std::move(a)));
    }
    rt::con::Headless* h = nullptr;
    std::vector<rt::Error> errors;
    std::optional<test::RecordErrors> recorder;
};

TEST_F(ValueEditor, OneValueOfEachKindIsEditedAndReturned) {
    struct Case {
        const char* name;
        Value value;
        Value picture;
        const char* typed;
        const char* want;  // the result as a literal
        const char* shown;
    } cases[] = {
        {"a number typed over", Value(42), Value(), "7", "7", "         7"},
        {"a number left as it was", Value(42), Value(), "", "42", "        42"},
        {"a number through a picture", Value(5), Value("999.99"), "12.5", "12.50", " 12.50"},
        {"a text", Value("abcd"), Value(), "XY", "'XYcd'", "XYcd"},
        {"a text through a picture", Value("abcd"), Value("@!"), "xy", "'XYCD'", "XYCD"},
        {"a date", Value(rt::make_date(2024, 3, 15)), Value(), "010225", "STOD(\"20250201\")", "01/02/25"},
        {"a logical", Value(false), Value(), "Y", ".T.", "T"},
    };
    for (const auto& c : cases) {
        reset();
        // The field sits at row 5, column 10, and a single Enter ends the reading of a lone value.
        const Value got = edit({Value(5), Value(10), c.value, c.picture}, c.typed, {key::Enter});
        EXPECT_EQ(got.type(), c.value.type()) << c.name;
        std::string lit = rt::macro::literal(got);
        // A text result is quoted by hand, so the want column can compare every kind of value as
        // one string.
        if (got.is_text()) lit = "'" + got.text() + "'";
        EXPECT_EQ(lit, c.want) << c.name;
        // Without a picture a number shows right-aligned in 10 cells ("         7"). The picture
        // "999.99" gives 6 cells (" 12.50").
        EXPECT_EQ(text_at(5, 10, static_cast<int>(std::string(c.shown).size())), c.shown) << c.name;
        // A count of zero shows the field consumed its Enter and read no further.
        EXPECT_EQ(h->pending(), 0u) << c.name;
        EXPECT_TRUE(errors.empty()) << c.name;
    }
}

TEST_F(ValueEditor, AnArrayIsEditedInPlaceAndReturned) {
    const Value values = texts({"aaa", "bbb", "ccc"});
    // Kept so that the result's array can be compared with the array the caller passed in.
    const Value original = values;
    // Field i sits at (rows[i], columns[i]). "X" overwrites the first character of "aaa", each
    // Enter moves to the next field, and the third Enter ends the reading.
    const Value got = edit({nums({3, 4, 5}), nums({10, 20, 30}), values}, "X", {key::Enter, key::Enter, key::Enter});
    ASSERT_TRUE(got.is_array());
    EXPECT_EQ(got.arr(), original.arr()) << "the caller's own array comes back";
    EXPECT_EQ(rt::cstr(rt::at1(got, 1)), "Xaa");
    EXPECT_EQ(rt::cstr(rt::at1(got, 2)), "bbb");
    EXPECT_EQ(text_at(3, 10, 3) + text_at(4, 20, 3) + text_at(5, 30, 3), "Xaabbbccc");

    // One row and one column for all: the fields lie on top of each other,
    // the last one drawn over the others.
    reset();
    const Value stacked = edit({Value(7), Value(7), texts({"111", "222", "333"})}, "",
                               {key::Enter, key::Enter, key::Enter});
    // All three fields are 3 cells wide at (7,7), so only the last one drawn, "333", is visible,
    // and the cells from column 10 on stay blank.
    EXPECT_EQ(text_at(7, 7, 3), "333");
    EXPECT_EQ(text_at(7, 10, 3), "   ");
    EXPECT_EQ(rt::cstr(rt::at1(stacked, 1)), "111");
    EXPECT_EQ(h->pending(), 0u) << "each field took its Enter";
}

TEST_F(ValueEditor, WhenAndValidTextsOverTheField) {
    struct Case {
        const char* name;
        Value valid, when;
        const char* typed;
        std::initializer_list<int> keys;
        std::vector<std::string> want;
    } cases[] = {
        {"a WHEN text skips the second field",
         Value(".T."),
         texts({".T.", "g:SubScript[1] <> 2", ".T."}),
         "X",
         {key::Enter, 'Y', key::Enter},
         {"Xaa", "bbb", "Ycc"}},
        {"a logical WHEN",
         Value(true),
         Value::array({Value(true), Value(false), Value(true)}),
         "X",
         {key::Enter, 'Y', key::Enter},
         {"Xaa", "bbb", "Ycc"}},
        {"a VALID text keeps the cursor in the field",
         texts({"LEFT(g:Buffer, 1) <> 'X'", ".T.", ".T."}),
         Value(),
         "X",
         {key::Enter, key::Home, 'Y', key::Enter, key::Enter, key::Enter},
         {"Yaa", "bbb", "ccc"}},
        {"anything but a text or a logical counts as true",
         Value(5),
         Value(5),
         "",
         {key::Enter, key::Enter, key::Enter},
         {"aaa", "bbb", "ccc"}},
    };
    for (const auto& c : cases) {
        reset();
        // A single row and column, 2 and 2, serve for every field, and the pictures and colours
        // are NIL.
        const Value got = edit({Value(2), Value(2), texts({"aaa", "bbb", "ccc"}), Value(), Value(), c.valid, c.when},
                               c.typed, c.keys);
        std::vector<std::string> texts_got;
        for (std::size_t i = 1; i <= 3; ++i) texts_got.push_back(rt::cstr(rt::at1(got, i)));
        EXPECT_EQ(texts_got, c.want) << c.name;
        EXPECT_EQ(h->pending(), 0u) << c.name;
        EXPECT_TRUE(errors.empty()) << c.name;
    }
}

TEST_F(ValueEditor, EscAndF10EndTheReadingWithTheValuesTakenSoFar) {
    for (int leave : {key::Esc, key::F10}) {
        reset();
        // The rows are 1 and 2 at column 1. The 'y' typed into the second field is dropped on
        // leaving, while "xa" from the first field is kept.
        const Value got = edit({nums({1, 2}), Value(1), texts({"aa", "bb"})}, "x", {key::Enter, 'y', leave});
        EXPECT_EQ(rt::cstr(rt::at1(got, 1)), "xa") << leave;
        EXPECT_EQ(rt::cstr(rt::at1(got, 2)), "bb") << leave << ": the field being edited is undone";
        // LASTKEY reports Esc after F10 too, since inside the editor F10 acts as Esc.
        EXPECT_EQ(rt::lastkey(), key::Esc) << leave;
    }
}

TEST_F(ValueEditor, TheCallersBindingCursorAndFieldListArePutBack) {
    int f10_runs = 0;
    // The caller's F10 binding counts its runs, so it shows whether the editor ever called it.
    const Value mine(rt::make_block("TEST", [&](rt::Args&) {
        ++f10_runs;
        return Value();
    }));
    rt::setkey(key::F10, mine);
    rt::con::setcursor(0);
    const Value callers_list = Value::array({Value("a field of the caller")});
    rt::public_declare("GETLIST", callers_list);
    // The check runs with Insert both off and on, and the binding, the cursor shape 0 and GETLIST
    // must come back the same each time.
    for (bool insert : {false, true}) {
        rt::set(rt::set_no::Insert, Value(insert));
        edit({Value(1), Value(1), Value("abc")}, "", {key::F10});
        EXPECT_EQ(f10_runs, 0) << "F10 is Esc inside the editor";
        EXPECT_EQ(rt::setkey(key::F10).block(), mine.block());
        EXPECT_EQ(rt::con::setcursor(), 0);
        const Value list = rt::var_get("GETLIST");
        EXPECT_EQ(list.arr(), callers_list.arr());
        EXPECT_EQ(list.arr()->size(), 1u);
    }

    // A break out of a VALID block puts them back too.
    rt::set(rt::set_no::Insert, Value(false));
    // The queued Enter makes the field run its VALID, "Break(1)", which leaves VALEDIT by a break,
    // so sequence returns false.
    h->key(key::Enter);
    EXPECT_FALSE(rt::sequence([&] {
        rt::call("VALEDIT", {Value(1), Value(1), Value("abc"), Value(), Value(), Value("Break(1)")});
    }));
    EXPECT_EQ(rt::setkey(key::F10).block(), mine.block());
    EXPECT_EQ(rt::con::setcursor(), 0);
}

TEST_F(ValueEditor, MissingValuesAndShortSettings) {
    // No value: NIL at once, nothing drawn and no key read.
    h->key(key::Enter);
    // Row 0 is saved first so the check below can show that nothing was drawn.
    const std::string before = rt::con::screenstr(0, 0, 80);
    EXPECT_TRUE(rt::call("VALEDIT", {Value(0), Value(0)}).is_nil());
    EXPECT_TRUE(rt::call("VALEDIT", {Value(0), Value(0), Value()}).is_nil());
    EXPECT_EQ(rt::con::screenstr(0, 0, 80), before);
    // The queued Enter is still unread after both calls.
    EXPECT_EQ(h->pending(), 1u);
    EXPECT_TRUE(errors.empty());

    // A settings array shorter than the values: the array-bound error.
    reset();
    // There are two rows for three values: looking up the third field's row raises the array-bound
    // error, and the third value comes back as "cc".
    const Value got = edit({nums({1, 2}), Value(1), texts({"aa", "bb", "cc"})}, "",
                           {key::Enter, key::Enter, key::Enter});
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::Bound));
    EXPECT_EQ(rt::cstr(rt::at1(got, 3)), "cc");
}

}  // namespace
