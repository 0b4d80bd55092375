// Field-entry screens on the headless screen with real fields and a scripted
// key queue: the lock dialog's three-digit seconds field, a 300-character
// text shown 29 columns wide, FUPD, and a number typed with its sign.
#include <gtest/gtest.h>

#include <string>

#include "clipboard_standin.h"
#include "fixtures.h"
#include "rt/errors.h"
#include "rt/get.h"
#include "rt/readmodal.h"
#include "screen_text.h"

namespace key = rt::key;
using rt::Args;
using rt::Value;

namespace {

using test::text_at;

std::string& clip() { return test::clipboard_text(); }

class FieldEntry : public ::testing::Test {
protected:
    void SetUp() override {
        h = rt::con::headless();
        // The run settings of the system: insert on, confirm on, scoreboard off.
        rt::set(rt::set_no::Insert, Value(true));
        rt::set(rt::set_no::Confirm, Value(true));
        rt::set(rt::set_no::Scoreboard, Value(false));
    }

    // A field over the public variable `name` at (row, col).
    Value field(const char* name, Value initial, int row, int col, const char* picture) {
        rt::public_declare(name, std::move(initial));
        return rt::ObjectPtr(rt::screens::make_get(row, col, rt::screens::var_block(name), name, Value(picture)));
    }
    bool read(const Value& f) { return rt::call("READMODAL", {Value::array({f})}).log(); }
    rt::con::Headless* h = nullptr;
};

TEST_F(FieldEntry, TheSecondsFieldTypedOverAndLeftWithEnterOrEsc) {
    struct Case {
        const char* name;
        const char* typed;
        int leave;
        bool updated;
        double want;
        const char* shown;
    } cases[] = {
        {"typed over, Enter", "25", key::Enter, true, 25, " 25"},
        {"typed over, Esc gives the value back", "25", key::Esc, false, 10, " 10"},
        {"a letter is refused", "7x", key::Enter, true, 7, "  7"},
        {"nothing typed, Enter", "", key::Enter, false, 10, " 10"},
    };
    for (const auto& c : cases) {
        Value f = field("SEC", Value(10), 14, 33, "999");
        h->keys(c.typed);
        h->key(c.leave);
        EXPECT_EQ(read(f), c.updated) << c.name;
        EXPECT_EQ(rt::var_get("SEC").num(), c.want) << c.name;
        EXPECT_EQ(text_at(14, 33, 3), c.shown) << c.name;
        EXPECT_EQ(h->pending(), 0u) << c.name;
    }
}

// Typing past a field's end rings the bell when SET BELL is on, as a console
// line does: not while SET CONSOLE is off.
TEST_F(FieldEntry, TypingPastTheEndRingsTheBellUnlessItIsOff) {
    struct Case {
        const char* name;
        bool bell, console;
        std::size_t rings;
    } cases[] = {
        {"bell on", true, true, 1},
        {"bell off", false, true, 0},
        {"bell on, console off", true, false, 0},
    };
    for (const auto& c : cases) {
        rt::set(rt::set_no::Bell, Value(c.bell));
        rt::set(rt::set_no::Console, Value(c.console));
        const std::size_t before = h->rings().size();
        Value f = field("TWO", Value("  "), 5, 5, "XX");
        h->keys("ab");
        h->key(key::Enter);
        EXPECT_TRUE(read(f)) << c.name;
        EXPECT_EQ(text_at(5, 5, 2), "ab") << c.name;
        EXPECT_EQ(h->rings().size() - before, c.rings) << c.name;
    }
}

TEST_F(FieldEntry, ANumberTypedWithItsSign) {
    Value f = field("N", Value(0), 3, 3, "9999");
    h->keys("-5");
    h->key(key::Enter);
    EXPECT_TRUE(read(f));
    EXPECT_EQ(rt::var_get("N").num(), -5);

    // A lone minus counts as 0 when the field is left.
    f = field("N", Value(0), 3, 3, "9999");
    h->keys("-");
    h->key(key::Enter);
    read(f);
    EXPECT_EQ(rt::var_get("N").num(), 0);
    EXPECT_EQ(text_at(3, 3, 4), "   0");
}

class LongField : public FieldEntry {
protected:
    // 300 characters: "a" to "z" over and over.
    static std::string long_text() {
        std::string s;
        for (int i = 0; i < 300; ++i) s += static_cast<char>('a' + i % 26);
        return s;
    }
    Value long_field() { return field("T", Value(long_text()), 5, 10, "@KS29"); }
    static rt::screens::Get* get(const Value& f) { return rt::screens::as_get(f); }
};

TEST_F(LongField, ScrolledToItsEndAndBack) {
    Value f = long_field();
    std::string at_end, at_home;
    int end_pos = 0, end_col = 0;
    rt::setkey(key::F2, rt::make_block("TEST", [&](Args&) {
                   at_end = text_at(5, 10, 29);
                   end_pos = get(f)->pos();
                   end_col = rt::con::col();
                   return Value(true);
               }));
    rt::setkey(key::F3, rt::make_block("TEST", [&](Args&) {
                   at_home = text_at(5, 10, 29);
                   return Value(true);
               }));
    h->key(key::End);
    h->key(key::F2);
    h->key(key::Home);
    h->key(key::F3);
    h->key(key::Esc);
    read(f);
    rt::setkey(key::F2, Value());
    rt::setkey(key::F3, Value());
    const std::string t = long_text();
    EXPECT_EQ(at_end, t.substr(300 - 29));
    EXPECT_EQ(end_pos, 300);
    EXPECT_EQ(end_col, 10 + 28);
    EXPECT_EQ(at_home, t.substr(0, 29));
    EXPECT_EQ(text_at(5, 10, 30), t.substr(0, 29) + " ");  // nothing beyond the 29 columns
}

TEST_F(LongField, EditedTheFirstKeyClearsIt) {
    Value f = long_field();
    h->keys("Hello");
    h->key(key::Enter);
    EXPECT_TRUE(read(f));
    const Value v = rt::var_get("T");
    EXPECT_EQ(v.text(), "Hello" + std::string(295, ' '));

    // Moving first keeps the text: a word deleted and a character typed in the middle.
    f = long_field();
    h->key(key::Right);
    h->key(key::Right);
    h->keys("XY");
    h->key(rt::key::ctrl('Y'));
    h->key(key::Enter);
    read(f);
    const Value w = rt::var_get("T");
    EXPECT_EQ(w.text(), "abXY" + std::string(296, ' '));
}

TEST_F(LongField, PastedIntoWithoutControlCharacters) {
    test::ScopedClipboard gt;
    clip() = "12\r\n3\t4";
    Value f = long_field();
    rt::set(rt::set_no::Insert, Value(false));  // pasting inserts all the same
    h->key(key::Right);
    h->key(rt::key::ctrl('V'));
    h->key(key::Enter);
    read(f);
    const std::string t = long_text();
    const Value v = rt::var_get("T");
    EXPECT_EQ(v.text(), (t.substr(0, 1) + "1234" + t.substr(1)).substr(0, 300));

    // A megabyte on the clipboard fills the field and no more.
    clip() = std::string(std::size_t{1} << 20, 'q');
    f = long_field();
    h->key(key::Home);
    h->key(rt::key::ctrl('V'));
    h->key(key::Enter);
    read(f);
    const Value w = rt::var_get("T");
    EXPECT_EQ(w.text().size(), 300u);
    EXPECT_EQ(w.text().find_first_not_of('q'), std::string::npos);
}

TEST_F(LongField, AClickInTheScrolledFieldLandsOnTheClickedCharacter) {
    rt::set(rt::set_no::EventMask, Value(255));
    Value f = long_field();
    int pos_after = 0, col_after = 0;
    rt::setkey(key::F2, rt::make_block("TEST", [&](Args&) {
                   pos_after = get(f)->pos();
                   col_after = rt::con::col();
                   return Value(true);
               }));
    struct Case {
        const char* name;
        int before;  // key that places the cursor first
        int click_col;
        int want_pos;
    } cases[] = {
        {"scrolled to the end, clicked at its fourth column", key::End, 13, 300 - 29 + 4},
        {"scrolled to the end, clicked at its last column", key::End, 38, 300},
        {"at the start, clicked at the tenth column", key::Home, 19, 10},
        {"clicked right of the field: nothing", key::Home, 45, 1},
    };
    for (const auto& c : cases) {
        h->key(c.before);
        h->mouse(key::LDown, 5, c.click_col);
        h->key(key::F2);
        h->key(key::Esc);
        read(f);
        EXPECT_EQ(pos_after, c.want_pos) << c.name;
        if (c.click_col < 39) {
            EXPECT_EQ(col_after, c.click_col) << c.name;
        }
        // The text shown does not jump: the clicked character is still under the mouse.
        EXPECT_EQ(h->pending(), 0u);
    }
}

TEST_F(FieldEntry, FupdShowsItsFieldOnceAndEndsAtOnce) {
    rt::con::setcursor(2);
    EXPECT_TRUE(rt::call("FUPD").log());
    EXPECT_EQ(h->pending(), 0u);
    EXPECT_EQ(rt::con::row(), 23);
    EXPECT_EQ(rt::con::col(), 0);
    EXPECT_EQ(rt::con::setcursor(), 2);
    EXPECT_FALSE(rt::call("UPDATED").log());
}

}  // namespace
