// The expression calculator on the headless screen: the result line for each
// kind of value, errors, the history, Ctrl+Enter into a field and over the
// menu box, a calculator opened inside another, help and move screens, the
// exit effects and the closing pause.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "recording.h"
#include "menu_body.h"
#include "obr.calc.h"
#include "obr.h"
#include "rt/errors.h"
#include "rt/get.h"
#include "rt/macro.h"
#include "service.h"

namespace con = rt::con;
namespace key = rt::key;
using rt::Value;
using namespace rt::literals;

namespace {

// Each press of this key runs the block bound in SetUp, which stores a Shot of the screen, insert
// mode and cursor. Tests can then look at the calculator in the middle of its wait, with the shots
// kept in press order.
constexpr int kProbe = key::F12;  // not among the keys a dialog suspends
// Ctrl+Enter arrives as key code 10. After the calculator closes, SETKEY for this code must be
// unbound again.
constexpr int kCtrlEnter = 10;
// This is the result line expected for every failed evaluation: a runtime error such as 1/0, a
// syntax error such as 2+, a bad argument or an unknown function.
const std::string kError = "О ш и б к а !"_866;

// What a press of the probe key saw while the calculator waited.
struct Shot : test::CellShot {
    // Set Insert as it stood at the moment of the probe press.
    bool insert = false;
    // Stays -1 until a probe fills it with the setcursor() shape.
    int cursor = -1;
    // The result line of the default window.
    std::string result() const { return rt::alltrim(text(13, 23, 30)); }
};

// Each test starts on the fresh palette screen with the probe key and Alt+K bound. The starting
// screen is saved in `before`, so the closing tests can compare all 25x80 cells.
class Calc : public ::testing::Test {
protected:
    void SetUp() override {
        h = &test::fresh_palette_screen();
        rt::set(rt::set_no::Exact, Value(true));  // as the program runs
        // The block captures the fixture, so every snapshot is appended to `shots`. It returns NIL
        // so the wait it interrupted goes on.
        rt::setkey(kProbe, Value(rt::make_block("test", [this](rt::Args&) {
                       Shot s;
                       s.cells = con::savescreen(0, 0, 24, 79);
                       s.insert = rt::set_bool(rt::set_no::Insert);
                       s.cursor = con::setcursor();
                       shots.push_back(std::move(s));
                       return Value();
                   })));
        // Alt+K is bound to CALCULATOR, so a calculator can be opened from a field, a menu box or
        // another calculator.
        rt::setkey(key::AltK, Value(rt::make_block("test", [](rt::Args&) { return rt::call("CALCULATOR"); })));
        // This snapshot is taken after both keys are bound. It is the baseline for every restore
        // check.
        before = con::savescreen(0, 0, 24, 79);
    }
    // Every test must leave otmena_depth() at zero. A calculator that returns, quits or nests
    // without unwinding it fails the test that caused it.
    void TearDown() override { EXPECT_EQ(merva::otmena_depth(), 0u); }
    // Scripts keys: numbers as key codes, texts as their characters.
    void keys(std::initializer_list<Value> script) {
        // The whole script is queued before the calculator reads any key. Numbers go in as one key
        // code each; any other value goes in as its characters.
        for (const Value& k : script) {
            if (k.is_number()) h->key(k.as_int());
            else h->keys(k.text());
        }
    }
    // Opens the calculator as Alt+K does and runs it over the script.
    void run(std::initializer_list<Value> script) {
        keys(script);
        // LASTKEY is set to Alt+K before the call, as if the key binding had opened the
        // calculator.
        rt::setlastkey(key::AltK);
        rt::call("CALCULATOR");
    }
    // The keys waiting in the type-ahead buffer, as text.
    static std::string typed_ahead() {
        std::string s;
        // Reads keys until inkey() answers 0, keeping the low byte of each code. The buffer is
        // left empty.
        for (int k = rt::inkey(); k != 0; k = rt::inkey()) s += static_cast<char>(k);
        return s;
    }
    // at() throws on a missing snapshot, so a probe that never ran fails the test instead of being
    // read out of range.
    const Shot& shot(std::size_t i = 0) const { return shots.at(i); }

    con::Headless* h = nullptr;
    // One entry per probe press, in press order. Loops clear it for each case.
    std::vector<Shot> shots;
    std::string before;
};

// ---- results -------------------------------------------------------------------

struct Kind {
    const char* expr;
    // The displayed line trimmed, because the result is centred.
    std::string shown;  // the result line, trimmed
};

TEST_F(Calc, ResultLineForEachKindOfValue) {
    // The date is built through DTOC, so the expected text follows whatever date format is in
    // force.
    const Value date = rt::call("DTOC", {rt::call("STOD", {Value("20240315")})});
    const std::string date_text = date.text();
    // The numeric field holds ten digits. 99999*99999 = 9999800001 fits, but 100000*100000 needs
    // eleven digits and shows as asterisks. Text longer than the 30-column line shows only its
    // start: the 40 characters of REPLICATE('ab', 20) show as the first 30, "abab…ab".
    const std::vector<Kind> cases = {
        {"2+2", "4"},
        {"10/4", "2.5"},
        {"1/3", "0.33333333333333"},
        {"0.5*4", "2"},
        {"2^10", "1024"},
        {"SQRT(2)", "1.4142135623731"},
        {"-7/2", "-3.5"},
        {"100000*100000", "**********"},
        {"99999*99999", "9999800001"},
        {"1/0", kError},
        {"2+", kError},
        {"SUBSTR(5, 1)", kError},
        {"UNKNOWNFUNC()", kError},
        {".T.", ".t. - истина"_866},
        {".F.", ".f. - ложь"_866},
        {"{1, 2}", "{ ... } - массив"_866},
        {"{|| 1}", "{|| ...} - блок кода"_866},
        {"NIL", "NIL"},
        {"'abc'", "abc"},
        {"REPLICATE('ab', 20)", std::string(30, 'a').replace(1, 29, "babababababababababababababab")},
        {"STOD('20240315')", date_text},
    };
    for (const Kind& c : cases) {
        SCOPED_TRACE(c.expr);
        // Cleared for each case, so shot() is this case's own snapshot.
        shots.clear();
        // The Esc after the probe closes the calculator, so the next case starts from a closed
        // calculator.
        run({c.expr, key::Enter, kProbe, key::Esc});
        EXPECT_EQ(shot().result(), c.shown);
    }
}

TEST_F(Calc, ResultIsCentredInTheLine) {
    run({"2+2", key::Enter, kProbe, key::Esc});
    // padc("4", 30) puts 14 blanks before the digit, so it lands at column 23 + 14 = 37. That cell
    // is the one checked for colour 53.
    EXPECT_EQ(shot().text(13, 23, 30), rt::padc("4", 30));
    EXPECT_EQ(shot().attr(13, 37), merva::colr_attr(53));
}

TEST_F(Calc, ValueThatShowsAsNothingBlanksTheLine) {
    // 123456 is evaluated first so the line holds text. The second result must then blank it
    // rather than leave the old text.
    run({"123456", key::Enter, "HBSCROLLBAR()", key::Enter, kProbe, key::Esc});
    EXPECT_EQ(shot().text(13, 23, 30), std::string(30, ' '));
}

TEST_F(Calc, LongTextShowsItsStartAndTheViewHint) {
    const std::string digits = "1234567890123456789012345678901234567890";
    // The first Esc leaves the Tab view and the second closes the calculator.
    run({"'" + digits + "'", key::Enter, kProbe, key::Tab, kProbe, key::End, kProbe, key::Esc, key::Esc});
    EXPECT_EQ(shot(0).text(13, 23, 30), digits.substr(0, 30));
    EXPECT_EQ(shot(0).text(12, 29, 6), " Tab: ");
    EXPECT_EQ(shot(0).text(12, 35, 12), "просмотреть "_866);
    // Tab: the whole text in a scrolling field, in colour 4.
    EXPECT_EQ(shot(1).attr(13, 23), merva::colr_attr(4));
    // After End, the 30-wide field shows characters 10 to 39 of the 40. Its last ten cells, from
    // offset 20, hold digits 30 to 39.
    EXPECT_EQ(shot(2).text(13, 23, 30).substr(20), digits.substr(30));
    EXPECT_EQ(merva::calc_history().front(), "'" + digits + "'");
}

TEST_F(Calc, MegabyteResultIsViewedAndTypedWhole) {
    // The text is 'ab ' 350000 times, 1,050,000 characters. The typed length below is one carriage
    // return, 2 × 350000 letters with the inner blanks left out, and the final blank: 700002.
    run({"REPLICATE('ab ', 350000)", key::Enter, kProbe, key::Tab, key::End, kProbe, key::Esc, kCtrlEnter});
    EXPECT_EQ(shot(0).text(13, 23, 30), "ab ab ab ab ab ab ab ab ab ab ");
    EXPECT_EQ(shot(0).text(12, 29, 6), " Tab: ");
    EXPECT_EQ(shot(1).attr(13, 23), merva::colr_attr(4));  // the view takes it
    const std::string typed = typed_ahead();
    EXPECT_EQ(typed.size(), 1u + 2u * 350000u + 1u);
    EXPECT_EQ(typed.substr(0, 5), "\rabab");
    EXPECT_EQ(typed.substr(typed.size() - 3), "ab ");
}

TEST_F(Calc, ErrorsStayInsideTheCalculator) {
    // RecordErrors notes errors that reach the error block below the calculator. It must stay
    // empty, and evaluation must keep working after the failure.
    test::RecordErrors below;
    run({"1/0", key::Enter, kProbe, "2+2", key::Enter, kProbe, key::Esc});
    EXPECT_EQ(shot(0).result(), kError);
    EXPECT_EQ(shot(1).result(), "4");
    EXPECT_TRUE(below.empty()) << "the error reached the error block below";
}

TEST_F(Calc, InputOf300CharactersIsKept) {
    std::string expr = "1";
    // "1" followed by 149 "+1" is 1 + 298 = 299 characters, and it evaluates to 150.
    for (int i = 0; i < 149; ++i) expr += "+1";
    ASSERT_EQ(expr.size(), 299u);
    run({expr, key::Enter, kProbe, key::Esc});
    EXPECT_EQ(shot().result(), "150");
    EXPECT_EQ(merva::calc_history().front(), expr);
}

// ---- history -------------------------------------------------------------------

TEST_F(Calc, HistoryHasNoDuplicatesMostRecentFirstTrimmed) {
    // "1+1  " is stored trimmed. The later "1+1" moves that entry to the front instead of adding a
    // second one, and the failed "1/0" is recorded too.
    run({"1+1  ", key::Enter, "2+2", key::Enter, "1+1", key::Enter, "1/0", key::Enter, key::Esc});
    EXPECT_EQ(merva::calc_history(), (std::vector<std::string>{"1/0", "1+1", "2+2"}));
}

TEST_F(Calc, HistoryListChoosesAndEvaluates) {
    // The first probe sees the arrow that marks a history. Down opens the list, the second Down
    // highlights "2+2", and Enter evaluates it. Choosing it moves it to the front.
    run({"1+1", key::Enter, "2+2", key::Enter, "1+1", key::Enter, kProbe, key::Down, kProbe, key::Down, key::Enter,
         kProbe, key::Esc});
    EXPECT_EQ(shot(0).ch(11, 52), 0x19);  // the down arrow beside the input line
    // The list: the window's columns from its separator row, most recent first.
    EXPECT_EQ(shot(1).text(13, 23, 3), "1+1");
    EXPECT_EQ(shot(1).text(14, 23, 3), "2+2");
    EXPECT_EQ(shot(2).result(), "4");
    EXPECT_EQ(merva::calc_history(), (std::vector<std::string>{"2+2", "1+1"}));
}

TEST_F(Calc, DelInTheHistoryListRemovesEntries) {
    // Down opens the list and Del removes the highlighted "1+1". The probe finds the list redrawn,
    // Esc leaves the list, and the last Esc closes the calculator.
    run({"1+1", key::Enter, "2+2", key::Enter, "1+1", key::Enter, key::Down, key::Del, kProbe, key::Esc, kProbe,
         key::Esc});
    EXPECT_EQ(merva::calc_history(), (std::vector<std::string>{"2+2"}));
    EXPECT_EQ(shot(0).text(13, 23, 3), "2+2");  // the list shown again
}

TEST_F(Calc, DelOfTheLastEntryTakesTheListsArrowAway) {
    run({"1+1", key::Enter, key::Down, key::Del, kProbe, key::Esc});
    EXPECT_TRUE(merva::calc_history().empty());
    EXPECT_EQ(shot(0).ch(11, 52), ' ');  // the arrow is gone with the last entry
}

TEST_F(Calc, DownWithEmptyHistoryDoesNothing) {
    // With no history, Down neither opens a list nor disturbs the typed "2".
    run({"2", key::Down, kProbe, key::Esc});
    EXPECT_EQ(shot().text(13, 23, 3), std::string(3, ' '));
    EXPECT_EQ(shot().text(11, 23, 1), "2");
}

TEST_F(Calc, LongHistoryListEndsAboveTheLastRow) {
    // The twenty entries are queued ahead of the run's own keys, so one calculator evaluates all
    // of them before Down.
    for (int i = 1; i <= 20; ++i) keys({Value(std::to_string(i)), key::Enter});
    run({key::Down, kProbe, key::Esc, key::Esc});
    // The box's bottom line is on row 23, the entries end on row 22.
    EXPECT_EQ(shot().ch(23, 21), 0xC0);
    // Most recent first from row 13, rows 13 to 22 hold "20" down to "11". That is ten of the
    // twenty entries before the box's bottom row.
    EXPECT_EQ(shot().text(22, 23, 2), "11");
    EXPECT_EQ(merva::calc_history().size(), 20u);
}

TEST_F(Calc, HistorySurvivesAClosingAndTheWindowStartsAgain) {
    // F5 opens the move screen, the arrows move the window, and Esc returns from it. Then 3*3 is
    // evaluated before closing.
    run({key::F5, key::Right, key::Right, key::Down, key::Esc, "3*3", key::Enter, key::Esc});
    run({kProbe, key::Esc});
    // The second opening draws at the default place whatever the first one moved to, while the
    // history is kept.
    EXPECT_EQ(shot().ch(10, 21), 0xDA);  // back at 10, 21
    EXPECT_EQ(shot().ch(11, 52), 0x19);
    EXPECT_EQ(merva::calc_history(), (std::vector<std::string>{"3*3"}));
}

// ---- Ctrl+Enter ----------------------------------------------------------------

struct Typed {
    // nullptr stands for a run whose only key is Ctrl+Enter.
    const char* expr;  // nullptr: Ctrl+Enter before any evaluation
    // Runs of blanks are shortened as the cases show, and a NIL-free start types a single blank.
    std::string keys;  // what reaches the type-ahead after the Enter
};

TEST_F(Calc, CtrlEnterOverTheMenuBoxPutsEnterAndTheText) {
    const std::vector<Typed> cases = {
        {"'1 234'", "1234"},
        {"'a;b'", "a\rb"},
        {nullptr, " "},
        {"6*7", "42"},
        {"'a  b   c'", "a b c"},
        {"REPLICATE('xy ', 12)", "xyxyxyxyxyxyxyxyxyxyxyxy "},
        {".T.", ".t.-истина"_866},
    };
    for (const Typed& c : cases) {
        SCOPED_TRACE(c.expr ? c.expr : "(nothing)");
        if (c.expr) run({c.expr, key::Enter, kCtrlEnter});
        else run({kCtrlEnter});
        // Ctrl+Enter closes the calculator leaving LASTKEY at 0. The typed keys wait in the
        // buffer, led by a carriage return.
        EXPECT_EQ(rt::lastkey(), 0);
        EXPECT_EQ(typed_ahead(), "\r" + c.keys);
    }
    // The Ins and Ctrl+Enter bindings the calculator used are gone, and the screen is exactly as
    // it was.
    EXPECT_TRUE(rt::setkey(key::Ins).is_nil());
    EXPECT_TRUE(rt::setkey(kCtrlEnter).is_nil());
    EXPECT_EQ(con::savescreen(0, 0, 24, 79), before);
}

// A field-entry screen with one field on the public X, Alt+K bound as MAIN binds it.
class CalcOverField : public Calc {
protected:
    // Queues the script, then reads one GET on the public X at row 5, column 10. Alt+K inside the
    // read reaches the calculator through the fixture's binding.
    std::string read_x(const std::string& start, const char* picture, std::initializer_list<Value> script) {
        rt::public_declare("X", Value(start));
        con::devpos(5, 10);
        Value f = rt::call("__GET",
                           {rt::call("MEMVARBLOCK", {Value("X")}), Value("X"), Value(picture), Value(), Value()});
        keys(script);
        rt::call("READMODAL", {Value::array({f})});
        // GETLIST is reset to an empty array so no GET survives into later tests.
        rt::public_declare("GETLIST", Value::array());
        const Value x = rt::var_get("X");
        return x.text();
    }
};

TEST_F(CalcOverField, InputStartsAsTheFieldsTextAndCtrlEnterTypesIntoIt) {
    // The field "  125     " opens the calculator with "125 " as input. End and "*2" make 125*2.
    // Ctrl+Enter types 250 into the field, and the final Enter ends the read.
    const std::string x = read_x("  125     ", "@K",
                                 {key::AltK, kProbe, key::End, "*2", key::Enter, kProbe, kCtrlEnter, key::Enter});
    EXPECT_EQ(shot(0).text(11, 23, 4), "125 ");
    EXPECT_EQ(shot(1).result(), "250");
    // A number shows no hint, yet Ctrl+Enter types it.
    EXPECT_EQ(shot(1).text(12, 28, 13), std::string(13, '\xC4'));
    EXPECT_EQ(x, "250       ");
}

TEST_F(CalcOverField, TypedCharacterReplacesTheFieldsText) {
    // Typing "7" first replaces the field text, so the result is 7, not something built from 125.
    read_x("  125     ", "@K", {key::AltK, "7", key::Enter, kProbe, key::Esc, key::Esc});
    EXPECT_EQ(shot().result(), "7");
}

TEST_F(CalcOverField, ShortTextResultShowsTheInsertHint) {
    const std::string x = read_x("          ", "@K", {key::AltK, "'ab'", key::Enter, kProbe, kCtrlEnter, key::Enter});
    EXPECT_EQ(shot().text(12, 28, 13), " Ctrl+Enter: ");
    EXPECT_EQ(shot().text(12, 41, 8), "занести "_866);
    EXPECT_EQ(x, "ab        ");
}

// ---- over the menu box -----------------------------------------------------------

TEST_F(Calc, OverTheMenuBoxEverythingAndTheBoxComesBackCellForCell) {
    // Three items padded to 20 characters, each with its first letter as the hot key.
    rt::Array items, hot;
    for (const char* t : {"first entry", "second entry", "third entry"}) {
        items.emplace_back(rt::padr(t, 20));
        hot.emplace_back(std::string(1, t[0]));
    }
    rt::Args a{Value("Menu"),
               Value("C:\\MENU"),
               Value::array(std::move(items)),
               Value::array(std::move(hot)),
               Value(),
               Value(2),
               Value(1),
               Value(1)};
    // Two arguments are passed as missing, not as NIL, before the last array.
    a.push_missing();
    a.push_missing();
    a.push(Value::array({Value(), Value(20), Value(30)}));
    // The probes capture, in order: the bare menu box; the result 4; the history list after 7*6;
    // the result after the help and its 'x'; the window after F5, Left and Esc; and the menu box
    // after the calculator closes. The final Esc closes the menu box.
    keys({kProbe,  key::AltK, "2+2",  key::Enter, kProbe,    "7*6",    key::Enter, key::Down, kProbe, key::Esc,
          key::F1, 'x',       kProbe, key::F5,    key::Left, key::Esc, kProbe,     key::Esc,  kProbe, key::Esc});
    EXPECT_EQ(merva::menu_box(merva::menu_box_options(a)), 0);
    // Every scripted key was consumed.
    EXPECT_EQ(h->pending(), 0u);
    ASSERT_EQ(shots.size(), 6u);
    EXPECT_EQ(shot(1).result(), "4");
    EXPECT_EQ(shot(1).text(10, 32, 13), " Калькулятор "_866);
    EXPECT_EQ(shot(2).text(13, 23, 3), "7*6");  // the history list
    EXPECT_EQ(shot(2).text(14, 23, 3), "2+2");
    EXPECT_EQ(shot(3).result(), "42");        // back from the help
    // The corner moved from column 21 to 20 and stays there for the rest of this opening.
    EXPECT_EQ(shot(4).ch(10, 20), 0xDA);      // moved one column left
    EXPECT_EQ(shot(5).cells, shot(0).cells);  // the menu box, every cell as it was
    EXPECT_EQ(merva::calc_history(), (std::vector<std::string>{"7*6", "2+2"}));
}

// ---- a calculator inside a calculator --------------------------------------------

TEST_F(Calc, NestedCalculatorGivesTheOuterOneItsKeysBack) {
    // The inner calculator evaluates 1+1 and closes on Esc. Its NIL result shows in the outer one,
    // which must still own Ins and Ctrl+Enter.
    run({"CALCULATOR()", key::Enter, "1+1", key::Enter, key::Esc, kProbe, key::Ins, kProbe, kCtrlEnter});
    EXPECT_EQ(shot(0).result(), "NIL");
    EXPECT_TRUE(shot(0).insert);
    EXPECT_FALSE(shot(1).insert);       // Ins still toggles the insert mode
    EXPECT_EQ(typed_ahead(), "\rNIL");  // and Ctrl+Enter still inserts
    EXPECT_EQ(merva::calc_history(), (std::vector<std::string>{"1+1", "CALCULATOR()"}));
    // Puts insert mode back on after the Ins press turned it off.
    rt::call("READINSERT", {Value(true)});
}

TEST_F(Calc, FiveLevelsDeepCloseBackToTheScreen) {
    // F1 and Tab are bound to test blocks beforehand. Every level of nesting must hand back the
    // very same block objects, compared by identity.
    const Value f1 = Value(rt::make_block("test", [](rt::Args&) { return Value(); }));
    rt::setkey(key::F1, f1);
    const Value tab = Value(rt::make_block("test", [](rt::Args&) { return Value(); }));
    rt::setkey(key::Tab, tab);
    const Value altk = rt::setkey(key::AltK);
    // The run plus five typed CALCULATOR() calls make six calculators, so six Esc presses close
    // them all. The probe sees the innermost one at the default place.
    run({"CALCULATOR()", key::Enter, "CALCULATOR()", key::Enter, "CALCULATOR()", key::Enter, "CALCULATOR()", key::Enter,
         "CALCULATOR()", key::Enter, kProbe, key::Esc, key::Esc, key::Esc, key::Esc, key::Esc, key::Esc});
    EXPECT_EQ(shot().ch(10, 21), 0xDA);
    EXPECT_EQ(rt::setkey(key::F1).block(), f1.block());
    EXPECT_EQ(rt::setkey(key::Tab).block(), tab.block());
    EXPECT_EQ(rt::setkey(key::AltK).block(), altk.block());
    EXPECT_EQ(con::savescreen(0, 0, 24, 79), before);
}

TEST_F(Calc, QuitTypedIntoItRestoresTheScreenOnTheWayOut) {
    // __QUIT() raises rt::Quit inside the evaluation. The screen must be back to `before` even
    // though CALCULATOR never returns normally.
    keys({"__QUIT()", key::Enter});
    rt::setlastkey(key::AltK);
    EXPECT_THROW(rt::call("CALCULATOR"), rt::Quit);
    EXPECT_EQ(con::savescreen(0, 0, 24, 79), before);
}

// ---- closing -----------------------------------------------------------------------

TEST_F(Calc, EscRestoresScreenColourCursorAndKeys) {
    // Colour, cursor shape 3 and insert mode off are set first, so a restore can be told apart
    // from the defaults.
    con::setcolor("W/N,N/W");
    const std::string colour = con::setcolor();
    con::setcursor(3);
    rt::call("READINSERT", {Value(false)});
    run({"2+2", key::Enter, key::Esc});
    EXPECT_EQ(con::savescreen(0, 0, 24, 79), before);
    EXPECT_EQ(con::setcolor(), colour);
    EXPECT_EQ(con::setcursor(), 3);
    EXPECT_EQ(rt::lastkey(), 0);
    EXPECT_TRUE(rt::set_bool(rt::set_no::Insert));  // left as the calculator set it
    EXPECT_TRUE(rt::setkey(key::Ins).is_nil());
    EXPECT_TRUE(rt::setkey(kCtrlEnter).is_nil());
    EXPECT_TRUE(rt::setkey(key::AltK).is_block());
}

TEST_F(Calc, ClosingPauseEndsOnTimeAcrossMidnight) {
    // Just before midnight by the time of day.
    const double now = rt::seconds();
    // The headless clock is moved to 0.05 s before 86400 seconds, the end of the day.
    h->sleep_ms(static_cast<int>((86400.0 - 0.05 - now) * 1000));
    ASSERT_GT(rt::seconds(), 86399.9);
    keys({key::Esc});
    const auto start = h->now_ms();
    rt::setlastkey(key::AltK);
    rt::call("CALCULATOR");
    const auto waited = h->now_ms() - start;
    // The closing pause lasts between 120 and 1000 ms of headless time. Starting at 86399.95, it
    // ends after seconds() has wrapped to below 1.
    EXPECT_GE(waited, 120);
    EXPECT_LT(waited, 1000);
    EXPECT_LT(rt::seconds(), 1.0);
}

// ---- help and move screens -------------------------------------------------------------

TEST_F(Calc, HelpScreenAtTheDefaultWindow) {
    // The queued 'x' is the key that ends the help screen. The snapshot after the return shows
    // that the help stays drawn.
    h->key('x');
    merva::calc_help(merva::CalcWindow{});
    const std::string s = con::savescreen(0, 0, 24, 79);
    Shot shown{s};
    EXPECT_EQ(shown.ch(10, 21), 0xDA);
    EXPECT_EQ(shown.ch(10, 54), 0xBF);
    EXPECT_EQ(shown.text(10, 34, 8), " Помощь "_866);
    EXPECT_EQ(shown.text(11, 24, 28), "* : умножить,  / : разделить"_866);
    EXPECT_EQ(shown.text(12, 24, 29), "^: степень, SQRT(): кв.корень"_866);
    EXPECT_EQ(shown.text(13, 24, 28), "F5: сдвинуть, \x19: предыстория"_866);
    EXPECT_EQ(shown.text(14, 26, 23), " нажмите любую клавишу "_866);
    // The key label "* : " in columns 24 to 27 uses colour 18, and its text from column 28 uses
    // colour 2.
    EXPECT_EQ(shown.attr(11, 24), merva::colr_attr(18));
    EXPECT_EQ(shown.attr(11, 27), merva::colr_attr(18));
    EXPECT_EQ(shown.attr(11, 28), merva::colr_attr(2));
    EXPECT_EQ(con::setcursor(), 1);
}

TEST_F(Calc, HelpAndMoveInsideTheCalculatorEndInTheFullDraw) {
    // The help ends with 'x' and the move screen ends with Enter. Each must come back to a full
    // redraw that keeps the typed "5".
    run({"5", key::F1, 'x', kProbe, key::F5, key::Right, key::Down, key::Enter, kProbe, key::Esc});
    EXPECT_EQ(shot(0).text(10, 32, 13), " Калькулятор "_866);
    EXPECT_EQ(shot(0).text(11, 23, 1), "5");  // the text typed so far is kept
    EXPECT_EQ(shot(1).ch(11, 22), 0xDA);      // moved to 11, 22
    // The old corner cell shows the screen's own 'x' again, so the move left nothing behind.
    EXPECT_EQ(shot(1).ch(10, 21), 'x');       // and no trace of the old place
    EXPECT_EQ(con::savescreen(0, 0, 24, 79), before);
}

struct Move {
    merva::CalcWindow from;
    int key;
    merva::CalcWindow to;
};

TEST_F(Calc, MoveScreenKeysKeepTheWindowOnTheScreen) {
    // Width 30 allows a top from 0 to 19 and a left from 0 to 45. The width stays at 14 or more,
    // and a widening that would pass the right edge at left 45 is refused. Backspace returns any
    // window to 10, 21, 30.
    const std::vector<Move> cases = {
        {{10, 21, 30}, key::Up, {9, 21, 30}},         {{0, 21, 30}, key::Up, {0, 21, 30}},
        {{19, 21, 30}, key::Down, {19, 21, 30}},      {{18, 21, 30}, key::Down, {19, 21, 30}},
        {{10, 0, 30}, key::Left, {10, 0, 30}},        {{10, 45, 30}, key::Right, {10, 45, 30}},
        {{10, 44, 30}, key::Right, {10, 45, 30}},     {{10, 21, 14}, key::CtrlLeft, {10, 21, 14}},
        {{10, 21, 15}, key::CtrlLeft, {10, 21, 14}},  {{10, 45, 30}, key::CtrlRight, {10, 45, 30}},
        {{10, 21, 30}, key::CtrlRight, {10, 21, 31}}, {{3, 7, 20}, key::Backspace, {10, 21, 30}},
    };
    const std::string saved = con::savescreen(0, 0, 24, 79);
    for (const Move& m : cases) {
        SCOPED_TRACE(m.key);
        merva::CalcWindow w = m.from;
        // One move key, then Esc. calc_move answers with the key that ended it.
        keys({m.key, key::Esc});
        EXPECT_EQ(merva::calc_move(w, saved), key::Esc);
        EXPECT_EQ(w.top, m.to.top);
        EXPECT_EQ(w.left, m.to.left);
        EXPECT_EQ(w.width, m.to.width);
    }
}

TEST_F(Calc, MoveScreenTextsAtTheDefaultWindow) {
    merva::CalcWindow w;
    // Enter, like any key that is not a move key, leaves the move screen.
    keys({key::Enter});
    merva::calc_move(w, before);
    Shot shown{con::savescreen(0, 0, 24, 79)};
    EXPECT_EQ(shown.text(10, 27, 21), " Двигаем калькулятор "_866);
    EXPECT_EQ(shown.text(11, 23, 15), "\x18 , \x19 , \x1A , \x1B :");
    EXPECT_EQ(shown.text(12, 23, 17), "Ctrl \x1A , Ctrl \x1B :");
    EXPECT_EQ(shown.text(12, 42, 11), "изм. размер"_866);
    EXPECT_EQ(shown.text(13, 23, 11), "BackSpace :");
    EXPECT_EQ(shown.text(13, 35, 18), "первоначальный вид"_866);
    EXPECT_EQ(shown.text(14, 26, 25), " другие клавиши: возврат "_866);
}

// ---- exit effects ------------------------------------------------------------------------

TEST_F(Calc, SweepGoesRowByRowTurningAtEachEnd) {
    // Effect 0 runs over rows 10 to 15 and columns 21 to 56, that is 30 + 6 = 36 columns. Row 10
    // goes left to right and row 11 right to left. The sixth row ends at column 21.
    const auto order = merva::calc_effect_order(0, merva::CalcWindow{10, 21, 30});
    ASSERT_EQ(order.size(), 6u * 36u);
    EXPECT_EQ(order[0], std::make_pair(10, 21));
    EXPECT_EQ(order[35], std::make_pair(10, 56));
    EXPECT_EQ(order[36], std::make_pair(11, 56));
    EXPECT_EQ(order[71], std::make_pair(11, 21));
    EXPECT_EQ(order.back(), std::make_pair(15, 21));
}

TEST_F(Calc, DissolveOrderAtAnEvenAndAnOddWidth) {
    struct Case {
        int width;
        std::pair<int, int> first;
    };
    // Each entry is a two-cell piece, so 3 × span pieces cover 6 rows × span cells. At width 30
    // the span is 36, giving 18 pieces per row.
    for (const Case& c : {Case{30, {15, 41}}, Case{29, {15, 46}}}) {
        SCOPED_TRACE(c.width);
        const merva::CalcWindow w{10, 21, c.width};
        const int span = c.width + 6;
        const auto order = merva::calc_effect_order(1, w);
        ASSERT_EQ(order.size(), static_cast<std::size_t>(3 * span));
        EXPECT_EQ(order.front(), c.first);
        std::set<std::pair<int, int>> cells;
        for (const auto& [r, col] : order) {
            // The second cell of each piece is added too. A piece may not start on a cell an
            // earlier piece already holds.
            EXPECT_TRUE(cells.insert({r, col}).second) << "piece taken twice";
            cells.insert({r, col + 1});
            EXPECT_GE(r, 10);
            EXPECT_LE(r, 15);
        }
        // Every cell of the area once at an even width; at an odd one the
        // pieces keep their places in the row-by-row reading.
        if (c.width % 2 == 0) {
            EXPECT_EQ(cells.size(), static_cast<std::size_t>(6 * span));
        }
    }
}

TEST_F(Calc, EachExitEffectOnASmallSavedScreen) {
    // A 40×8 screen, so the window's six-row area starting at row 3 and column 20 runs past row 7
    // and column 39.
    con::setmode(8, 40);
    con::dispbox(0, 0, 7, 39, "abcdefgh.", 0x1E);
    const std::string saved = con::savescreen(0, 0, con::maxrow(), con::maxcol());
    auto saved_ch = [&](int r, int c) {
        // The saved screen holds two bytes per cell with the character first, so cell (r, c) is at
        // byte (r × 40 + c) × 2.
        return static_cast<unsigned char>(saved[static_cast<std::size_t>((r * 40 + c) * 2)]);
    };
    const merva::CalcWindow w{3, 20, 16};  // the area runs past the bottom and the right edge
    for (int effect = 0; effect <= 10; ++effect) {
        SCOPED_TRACE(effect);
        con::scroll(0, 0, 7, 39);
        merva::calc_exit_effect(effect, w, saved);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 40; ++c) {
                // Only effects 0 and 1 put saved cells back, and only inside the clipped area.
                // Every other effect leaves this small screen blank.
                const bool restored = (effect == 0 || effect == 1) && r >= 3 && c >= 20;
                EXPECT_EQ(con::cell(r, c).ch, restored ? saved_ch(r, c) : ' ') << r << "," << c;
            }
    }
    // A saved text shorter than the screen: the cells past it stay as they are.
    con::scroll(0, 0, 7, 39);
    // 2 × 40 × 5 bytes cover rows 0 to 4 only, so row 4 is restored and row 5 is not.
    merva::calc_exit_effect(0, w, saved.substr(0, 2 * 40 * 5));
    EXPECT_EQ(con::cell(4, 25).ch, saved_ch(4, 25));
    EXPECT_EQ(con::cell(5, 25).ch, ' ');
}

TEST_F(Calc, EffectTwoWritesTwoBlanksBelowTheWindow) {
    merva::calc_exit_effect(2, merva::CalcWindow{}, before);
    // At the default window, effect 2 blanks the cells at row 15, columns 53 and 54, in colour 1,
    // and leaves column 55 alone.
    EXPECT_EQ(con::cell(15, 53).ch, ' ');
    EXPECT_EQ(con::cell(15, 54).ch, ' ');
    EXPECT_EQ(con::cell(15, 53).attr, merva::colr_attr(1));
    EXPECT_EQ(con::cell(15, 55).ch, 'x');
    // None of effects 3 to 10 touches the cell at row 15, column 55 either.
    for (int effect = 3; effect <= 10; ++effect) merva::calc_exit_effect(effect, merva::CalcWindow{}, before);
    EXPECT_EQ(con::cell(15, 55).ch, 'x');
}

}  // namespace
