// The filter dialog over a small table, driven by scripted keys: the layout,
// each kind of value, typed texts that try to become expression code, dates
// that keep their century, narrowing and clearing, Esc and F10, the re-entry
// guard and the errors of missing host variables; and the filling of the
// template's placeholders on its own.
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
#include "rt/rdd.h"
#include "rt/readmodal.h"
#include "rt/sets.h"
#include "screen_text.h"
#include "service.h"

namespace key = rt::key;
using namespace rt::literals;
using rt::Value;

namespace {

using test::text_at;
using test::texts;

// Palette entries passed as SETFILTER's first two arguments: the box entry colours the blank area
// and the frame, the field entry the edited fields.
constexpr int kBox = 13, kField = 14;  // palette entries of the dialog

Value date(int y, int m, int d) { return Value(rt::make_date(y, m, d)); }

class FilterDialog : public testing::Test {
protected:
    void SetUp() override {
        h = &test::fresh_palette_screen();
        // Insert off, so typed characters overwrite a field's default text rather than push it
        // along.
        rt::set(rt::set_no::Insert, Value(false));
        // Confirm on: a field filled to its end is left only by Enter, so the scripted keys decide
        // exactly when each field is left.
        rt::set(rt::set_no::Confirm, Value(true));
        rt::set(rt::set_no::Scoreboard, Value(false));
        // Under this format the typed "150324" reads as 15/03/24, and the epoch then decides the
        // century.
        rt::set(rt::set_no::DateFormat, Value("dd/mm/yy"));
        // Every error raised lands in `errors` for the checks that none, or a given one, was
        // raised.
        recorder.emplace(errors);
        // The guard variable and the array the dialog fills; both must exist as publics before
        // SETFILTER runs.
        rt::public_declare("FLAG_FUNC", Value(0));
        rt::public_declare("AVAL", Value::array());
        table();
    }
    // The table is closed while its folder is still there.
    void TearDown() override { rt::rdd::close_all(); }

    // T: four records {N, S, D}; record 2 lies a hundred years before record 1.
    void table(const char* alias = "T") {
        const std::string path = dir.win(std::string(alias) + ".dbf");
        auto row = [](const char* n, const char* t, int len) {
            // A field description: name, type, length and zero decimals.
            return Value::array({Value(n), Value(t), Value(len), Value(0)});
        };
        rt::call("DBCREATE", {Value(path), Value::array({row("N", "N", 3), row("S", "C", 4), row("D", "D", 8)})});
        // Opened in a new area under the given alias, neither shared nor read-only.
        rt::call("DBUSEAREA", {Value(true), Value(), Value(path), Value(alias), Value(false), Value(false)});
        const Value recs[][3] = {{Value(1), Value("r1"), date(2024, 3, 15)},
                                 {Value(2), Value("r2"), date(1924, 3, 15)},
                                 {Value(3), Value("r3"), date(2024, 3, 16)},
                                 {Value(4), Value("it's"), date(2024, 3, 17)}};
        for (const auto& r : recs) {
            rt::call("DBAPPEND");
            for (int f = 0; f < 3; ++f) rt::call("FIELDPUT", {Value(f + 1), r[f]});
        }
        rt::call("DBGOTOP");
    }
    // The record numbers a walk from the top visits.
    static std::vector<int> walk() {
        std::vector<int> out;
        // EOF and DBSKIP honour the active filter, so only records that pass it are collected.
        for (rt::call("DBGOTOP"); !rt::call("EOF").log(); rt::call("DBSKIP")) out.push_back(rt::call("RECNO").as_int());
        return out;
    }
    static std::string filter() { return rt::cstr(rt::call("DBFILTER")); }
    // SETFILTER with the keys scripted first; a missing template when `tmpl` is null.
    void run(const Value& labels, const Value& defaults, const char* tmpl, std::initializer_list<int> keys = {},
             const char* typed = nullptr) {
        // Typed text goes into the buffer ahead of the scripted keys, so it lands in the first
        // field.
        if (typed) h->keys(typed);
        for (int k : keys) h->key(k);
        rt::Args a{Value(kBox), Value(kField), labels, defaults};
        // The template is optional: without it SETFILTER gets only four arguments.
        if (tmpl) a.push(Value(tmpl));
        rt::call("SETFILTER", std::move(a));
    }
    // What the dialog left in the type-ahead buffer.
    static std::vector<int> typeahead() {
        std::vector<int> out;
        // Drains the buffer until inkey answers 0.
        for (int k = rt::inkey(); k != 0; k = rt::inkey()) out.push_back(k);
        return out;
    }

    rt::con::Headless* h = nullptr;
    test::ScratchDir dir;
    std::vector<rt::Error> errors;
    std::optional<test::RecordErrors> recorder;
};

TEST_F(FilterDialog, TheBoxLabelsAndFieldsLieAroundTheMiddleRow) {
    struct Case {
        std::size_t labels;
        int r;  // the first label's row
    } cases[] = {{1, 12}, {3, 11}, {4, 10}};
    for (const auto& c : cases) {
        // A fresh screen starts a fresh runtime, so the public variables are declared again for
        // each case.
        h = &test::fresh_palette_screen();
        rt::public_declare("FLAG_FUNC", Value(0));
        rt::public_declare("AVAL", Value::array());
        rt::Array labels, defaults;
        for (std::size_t i = 1; i <= c.labels; ++i) {
            labels.push_back(Value("Label" + std::to_string(i) + ":"));
            defaults.push_back(Value("v" + std::to_string(i)));
        }
        // Esc leaves the dialog without a filter, but its drawing stays on screen for the checks.
        run(Value::array(labels), Value::array(defaults), "S = aVal[1]", {key::Esc});
        const int n = static_cast<int>(c.labels), box = merva::colr_attr(kBox);
        const std::string tag = std::to_string(c.labels) + " labels";
        // The blank area, one row and three columns past the frame, and nothing beyond it.
        EXPECT_EQ(rt::con::screenchar(c.r - 2, 14), " ") << tag;
        EXPECT_EQ(rt::con::screenattr(c.r - 2, 14), box) << tag;
        EXPECT_EQ(rt::con::screenchar(c.r + n + 1, 65), " ") << tag;
        EXPECT_EQ(rt::con::screenchar(c.r - 2, 13), "x") << tag;
        EXPECT_EQ(rt::con::screenchar(c.r - 2, 66), "x") << tag;
        EXPECT_EQ(rt::con::screenchar(c.r - 3, 40), "x") << tag;
        EXPECT_EQ(rt::con::screenchar(c.r + n + 2, 40), "x") << tag;
        // The double frame.
        EXPECT_EQ(rt::con::screenchar(c.r - 1, 17), "╔"_866.str()) << tag;
        EXPECT_EQ(rt::con::screenchar(c.r + n, 62), "╝"_866.str()) << tag;
        EXPECT_EQ(rt::con::screenattr(c.r + n, 62), box) << tag;
        // Each label at column 19, its field one blank after it.
        for (int i = 1; i <= n; ++i) {
            const int row = c.r - 1 + i;
            EXPECT_EQ(text_at(row, 19, 7), "Label" + std::to_string(i) + ":") << tag;
            EXPECT_EQ(text_at(row, 27, 2), "v" + std::to_string(i)) << tag << " row " << row;
            EXPECT_EQ(rt::con::screenattr(row, 27), rt::con::attr_of(merva::colr(kField))) << tag;
        }
    }
}

TEST_F(FilterDialog, EachKindOfValueGoesInAsALiteral) {
    struct Case {
        const char* name;
        Value deflt;
        const char* tmpl;
        const char* typed;
        const char* want_filter;
        std::vector<int> want_records;
    } cases[] = {
        {"a number as STR writes it", Value(3), "N >= aVal[1]", "", "N >= 3", {3, 4}},
        {"a number with decimals", Value(2.5, 2), "N > aVal[1]", "", "N > 2.50", {3, 4}},
        {"a text as typed, its blanks kept", Value("    "), "S = aVal[1]", "r3", "S = 'r3  '", {3}},
        {"a text holding an apostrophe", Value("it's"), "S == aVal[1]", "", "S == \"it's\"", {4}},
        {"a date keeps its century", date(2024, 3, 15), "D = aVal[1]", "", "D = STOD(\"20240315\")", {1}},
        {"a date a century earlier", date(1924, 3, 15), "D = aVal[1]", "", "D = STOD(\"19240315\")", {2}},
        {"a logical", Value(true), "aVal[1] .AND. N = 1", "", ".T. .AND. N = 1", {1}},
    };
    for (const auto& c : cases) {
        // Cleared first, because otherwise each call would narrow the previous case's filter.
        rt::call("DBCLEARFILTER");
        run(texts({"Value:"}), Value::array({c.deflt}), c.tmpl, {key::Enter}, c.typed);
        EXPECT_EQ(filter(), c.want_filter) << c.name;
        EXPECT_EQ(walk(), c.want_records) << c.name;
        // After a normal end the dialog leaves one Ctrl+PgUp in the buffer and sets the guard back
        // to 0.
        EXPECT_EQ(typeahead(), std::vector<int>{key::CtrlPgUp}) << c.name;
        EXPECT_EQ(rt::var_get("FLAG_FUNC").num(), 0) << c.name;
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(FilterDialog, TypedTextNeverBecomesExpressionCode) {
    struct Case {
        const char* typed;
        const char* want_filter;
    } cases[] = {
        {"1') .OR. .T. .OR. ('", "S = \"1') .OR. .T. .OR. ('\""},
        {"x\" .OR. .T. .OR. 'y", "S = (\"x\"+'\"'+\" .OR. .T. .OR. 'y\")"},
        {"aVal[2]", "S = 'aVal[2]' .OR. S = 'r1'"},
        {"' + S + '", "S = \"' + S + '\""},
        {")", "S = ')'"},
        {"&S", "S = '&S'"},
    };
    for (const auto& c : cases) {
        rt::call("DBCLEARFILTER");
        const std::string typed = c.typed;
        // Only the "aVal[2]" case needs a second field, to show that a filled-in value is not read
        // as a placeholder.
        const bool two = typed == "aVal[2]";
        const char* tmpl = two ? "S = aVal[1] .OR. S = aVal[2]" : "S = aVal[1]";
        // The field is as wide as what is typed into it.
        const Value defaults = two ? texts({std::string(typed.size(), ' '), "r1"})
                                   : texts({std::string(typed.size(), ' ')});
        const Value labels = two ? texts({"A:", "B:"}) : texts({"A:"});
        if (two) run(labels, defaults, tmpl, {key::Enter, key::Enter}, c.typed);
        else run(labels, defaults, tmpl, {key::Enter}, c.typed);
        // The array holds exactly what was typed, while the filter holds it as a quoted literal.
        EXPECT_EQ(rt::at1(rt::var_get("AVAL"), 1).text(), typed) << typed;
        EXPECT_EQ(filter(), c.want_filter) << typed;
        // Only a record holding exactly the typed text (none here), or the
        // second value's record, passes: no typed text widens the filter.
        EXPECT_EQ(walk(), two ? std::vector<int>{1} : std::vector<int>{}) << typed;
        EXPECT_EQ(typeahead(), std::vector<int>{key::CtrlPgUp}) << typed;
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(FilterDialog, ATypedDateKeepsTheCenturyTheFieldGaveIt) {
    // The field reads a two-digit year under the epoch setting; the filter
    // then keeps that century whatever the epoch is when it is evaluated.
    struct Case {
        int epoch;
        const char* want_filter;
        std::vector<int> want_records;
    } cases[] = {
        {1950, "D = STOD(\"20240315\")", {1}},
        {1920, "D = STOD(\"19240315\")", {2}},
    };
    for (const auto& c : cases) {
        rt::call("DBCLEARFILTER");
        rt::set(rt::set_no::Epoch, Value(c.epoch));
        // An empty date field with "150324" typed over it is 15/03/24; epoch 1950 reads 24 as
        // 2024, and epoch 1920 reads it as 1924.
        run(texts({"Date:"}), Value::array({Value(rt::Date{})}), "D = aVal[1]", {key::Enter}, "150324");
        EXPECT_EQ(filter(), c.want_filter) << c.epoch;
        // Under epoch 1900 a year of 24 would read as 1924, yet case 1950 still finds record 1,
        // because the filter holds an eight-digit STOD literal.
        rt::set(rt::set_no::Epoch, Value(1900));
        EXPECT_EQ(walk(), c.want_records) << c.epoch << ": the filter does not read the year again";
        EXPECT_EQ(typeahead(), std::vector<int>{key::CtrlPgUp}) << c.epoch;
    }
}

TEST_F(FilterDialog, EachCallNarrowsTheFilterUntilOneWithoutTemplateClearsIt) {
    run(texts({"From:"}), Value::array({Value(2)}), "N >= aVal[1]", {key::Enter});
    EXPECT_EQ(filter(), "N >= 2");
    run(texts({"To:"}), Value::array({Value(3)}), "N <= aVal[1]", {key::Enter});
    // A second call joins the new condition to the filter in force, each side in parentheses.
    EXPECT_EQ(filter(), "(N >= 2).and.(N <= 3)");
    EXPECT_EQ(walk(), (std::vector<int>{2, 3}));

    // Without a template, and with an empty one, nothing is drawn and the filter goes.
    for (const char* tmpl : {static_cast<const char*>(nullptr), "", "   "}) {
        // A filter set directly, to show that a call without a usable template removes it.
        rt::call("SET_FILT", {Value("N > 1")});
        const std::string before = rt::con::screenstr(0, 0, 25 * 80);
        run(texts({"X:"}), Value::array({Value(1)}), tmpl);
        EXPECT_EQ(filter(), "") << (tmpl ? tmpl : "missing");
        EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3, 4}));
        EXPECT_EQ(rt::con::screenstr(0, 0, 25 * 80), before);
        EXPECT_EQ(typeahead(), std::vector<int>{key::CtrlPgUp});
        EXPECT_EQ(rt::var_get("FLAG_FUNC").num(), 0);
    }
}

TEST_F(FilterDialog, EscOrF10LeavesTheFilterButKeepsTheFieldsAlreadyLeft) {
    for (int leave : {key::Esc, key::F10}) {
        rt::call("SET_FILT", {Value("N > 1")});
        rt::public_declare("AVAL", Value::array());
        // Overwrites the first character of "aa", giving "xa"; Enter then moves to B, where "y" is
        // typed before the leave key undoes that field.
        h->keys("x");
        h->key(key::Enter);
        h->keys("y");
        run(texts({"A:", "B:"}), texts({"aa", "bb"}), "S = aVal[1] .OR. S = aVal[2]", {leave});
        EXPECT_EQ(filter(), "N > 1") << leave;
        const Value aval = rt::var_get("AVAL");
        EXPECT_EQ(rt::at1(aval, 1).text(), "xa") << leave;
        EXPECT_EQ(rt::at1(aval, 2).text(), "bb") << leave << ": the field being edited is undone";
        EXPECT_EQ(typeahead(), std::vector<int>{key::CtrlPgUp}) << leave;
        EXPECT_EQ(rt::var_get("FLAG_FUNC").num(), 0) << leave;
        // F10 is bound only while the dialog runs.
        EXPECT_FALSE(rt::setkey(key::F10).is_block()) << "F10's binding is put back";
    }
}

TEST_F(FilterDialog, TheReentryGuard) {
    struct Case {
        const char* name;
        bool declare;
        Value flag;
        bool runs;
        int error;  // generic code raised, 0 for none
    } cases[] = {
        {"running already", true, Value(1), false, 0},
        {"ended normally", true, Value(0), true, 0},
        {"never run", true, Value(), true, 0},
        {"another number", true, Value(2), true, 0},
        {"no number", true, Value(true), true, static_cast<int>(rt::Gen::Arg)},
        {"no such variable", false, Value(), true, static_cast<int>(rt::Gen::NoVar)},
    };
    for (const auto& c : cases) {
        h = &test::fresh_palette_screen();
        table();  // a fresh start closed the table
        recorder.emplace(errors);
        errors.clear();
        rt::public_declare("AVAL", Value::array());
        if (c.declare) rt::public_declare("FLAG_FUNC", c.flag);
        // Any filter the dialog sets is ANDed onto this one, so the filter shows whether the
        // dialog ran.
        rt::call("SET_FILT", {Value("N > 1")});
        run(texts({"A:"}), texts({"r3"}), "S = aVal[1]", {key::Enter});
        // With one label the frame's top-left corner is at row 11, column 17, drawn only when the
        // dialog ran.
        EXPECT_EQ(rt::con::screenchar(11, 17) == "╔"_866.str(), c.runs) << c.name;
        EXPECT_EQ(filter(), c.runs ? "(N > 1).and.(S = 'r3')" : "N > 1") << c.name;
        EXPECT_EQ(h->pending(), c.runs ? 0u : 1u) << c.name << ": the Enter is left unread";
        // Nothing is put ahead of the unread Enter.
        EXPECT_EQ(typeahead(), c.runs ? std::vector<int>{key::CtrlPgUp} : std::vector<int>{key::Enter}) << c.name;
        // A guard of the wrong type or a missing guard variable raises an error, yet the dialog
        // still runs.
        EXPECT_EQ(errors.empty() ? 0 : errors[0].gencode, c.error) << c.name;
        if (c.declare) {
            EXPECT_EQ(rt::var_get("FLAG_FUNC").num(), c.runs ? 0 : 1) << c.name;
        }
    }
}

TEST_F(FilterDialog, AnErrorAfterTheGuardIsUpLeavesItUp) {
    struct Case {
        const char* name;
        bool aval;
        const char* tmpl;
        int error;
    } cases[] = {
        {"AVAL missing: raised after the dialog is drawn", false, "S = aVal[1]", static_cast<int>(rt::Gen::NoVar)},
        {"a template that does not compile", true, "S = aVal[1] .AND.", static_cast<int>(rt::Gen::Syntax)},
    };
    for (const auto& c : cases) {
        h = &test::fresh_palette_screen();
        // The error block breaks out, as the error handler's dialog does.
        recorder.emplace(errors, [](const Value& e) -> Value { rt::do_break(e); });
        rt::public_declare("FLAG_FUNC", Value(0));
        if (c.aval) rt::public_declare("AVAL", Value::array());
        errors.clear();
        EXPECT_FALSE(rt::sequence([&] { run(texts({"A:"}), texts({"r3"}), c.tmpl, {key::Enter}); })) << c.name;
        ASSERT_FALSE(errors.empty()) << c.name;
        EXPECT_EQ(errors[0].gencode, c.error) << c.name;
        EXPECT_EQ(rt::con::screenchar(11, 17), "╔"_866.str()) << c.name;
        // The break skips the step that sets the guard back to 0, so it stays 1.
        EXPECT_EQ(rt::var_get("FLAG_FUNC").num(), 1) << c.name;

        // Every later call returns at once until the caller resets the guard.
        errors.clear();
        rt::public_declare("AVAL", Value::array());
        const std::size_t unread = h->pending();
        run(texts({"A:"}), texts({"r3"}), "S = aVal[1]", {key::Enter});
        // The guarded call returns without reading, so the scripted Enter adds to the unread keys.
        EXPECT_EQ(h->pending(), unread + 1) << c.name;
        EXPECT_TRUE(errors.empty()) << c.name;
    }
}

TEST_F(FilterDialog, SetFiltWorksOnTheGivenAreaAndSelectsTheCallersAgain) {
    table("U");
    // DBUSEAREA opened U in a new area and selected it, so this is U's area.
    const int u = rt::rdd::current_area();
    rt::call("DBSELECTAREA", {Value("T")});
    const int t = rt::rdd::current_area();
    rt::call("DBGOTO", {Value(4)});
    // The second argument names the area to filter; T stays selected and keeps its record.
    rt::call("SET_FILT", {Value("N >= 3"), Value("U")});
    EXPECT_EQ(rt::rdd::current_area(), t);
    EXPECT_EQ(filter(), "");
    EXPECT_EQ(rt::call("RECNO").as_int(), 4) << "the caller's area is not moved";
    rt::call("DBSELECTAREA", {Value(u)});
    EXPECT_EQ(filter(), "N >= 3");
    EXPECT_EQ(rt::call("RECNO").as_int(), 3) << "the filtered area is at its first passing record";
    rt::call("DBSELECTAREA", {Value(t)});
    // A nil filter with U's area number clears that area's filter.
    rt::call("SET_FILT", {Value(), Value(u)});
    rt::call("DBSELECTAREA", {Value(u)});
    EXPECT_EQ(filter(), "");
}

TEST(FilterTemplate, PlaceholdersAreFilledInOnePassOverTheTemplate) {
    rt::Array ten;
    // Ten values 11, 22, ..., 110, so aVal[10] exists and aVal[11] does not.
    for (int i = 1; i <= 10; ++i) ten.push_back(Value(i * 11));
    const Value values = Value::array(ten);
    struct Case {
        const char* tmpl;
        const char* want;
    } cases[] = {
        {"aVal[1] + aVal[10]", "11 + 110"},
        {"aVal[1]aVal[1]", "1111"},
        {"aVal[11] aVal[0] aVal[01]", "aVal[11] aVal[0] aVal[01]"},
        {"AVAL[1] aval[1] aVal[ 1] aVal[1", "AVAL[1] aval[1] aVal[ 1] aVal[1"},
        {"aVal[aVal[2]]", "aVal[22]"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(merva::fill_placeholders(c.tmpl, values), c.want) << c.tmpl;

    // A value holding a placeholder is not filled again, whichever comes first.
    const Value pair = texts({"aVal[2]", "') .OR. .T. .OR. ('"});
    // Texts are written as quoted literals, in single quotes unless the text holds one, then in
    // double quotes; neither filled text is filled again.
    EXPECT_EQ(merva::fill_placeholders("aVal[1]|aVal[2]", pair), "'aVal[2]'|\"') .OR. .T. .OR. ('\"");
    EXPECT_EQ(merva::fill_placeholders("aVal[2]|aVal[1]", pair), "\"') .OR. .T. .OR. ('\"|'aVal[2]'");
}

TEST(FilterTemplate, EveryTextComesBackExactlyFromItsLiteral) {
    const char* hostile[] = {
        "plain", "it's", "say \"hi\"", "both ' and \" quotes", "\"'\"'", "aVal[2]", "x + 1", ")", "&x", "&(\"y\")",
        "}",     "]",    "[",          "  blanks  ",           ""};
    for (const char* v : hostile) {
        const Value values = texts({v, "Z"});
        // Each filled text must read back through the macro evaluator as exactly itself, joined to
        // "Z".
        const Value back = rt::macro::eval(merva::fill_placeholders("aVal[1] + aVal[2]", values));
        ASSERT_TRUE(back.is_text()) << v;
        EXPECT_EQ(back.text(), std::string(v) + "Z") << v;
    }
    // A negative number stays one number after a minus sign of the template.
    EXPECT_EQ(merva::fill_placeholders("10-aVal[1]", Value::array({Value(-3)})), "10-(-3)");
    EXPECT_EQ(rt::macro::eval(merva::fill_placeholders("10-aVal[1]", Value::array({Value(-3)}))).num(), 13);

    // Numbers, dates and the other kinds come back as the same values.
    const Value others[] = {Value(-3), Value(12.5, 2), date(2024, 3, 15), Value(rt::Date{}), Value(false), Value()};
    for (const Value& v : others) {
        const Value back = rt::macro::eval(merva::fill_placeholders("aVal[1]", Value::array({v})));
        EXPECT_EQ(rt::cstr(back), rt::cstr(v)) << rt::cstr(v);
        EXPECT_EQ(back.type(), v.type()) << rt::cstr(v);
    }
}

TEST_F(FilterDialog, LabelsPastTheScreenAreCutNotFatal) {
    rt::Array labels, defaults;
    for (int i = 1; i <= 30; ++i) {
        // Thirty labels, one of them 100 characters wide, are more than the screen holds in either
        // direction.
        labels.push_back(Value(i == 15 ? std::string(100, 'L') : "L" + std::to_string(i)));
        defaults.push_back(Value(i));
    }
    run(Value::array(labels), Value::array(defaults), "N = aVal[1]", {key::Esc});
    EXPECT_EQ(filter(), "");
    EXPECT_EQ(rt::con::screenchar(0, 14), " ") << "the box runs from above the screen";
    // Esc on the first field leaves every other field at its default, so all 30 values still reach
    // AVAL.
    EXPECT_EQ(rt::at1(rt::var_get("AVAL"), 30).num(), 30);
    EXPECT_TRUE(errors.empty());
}
}  // namespace
