// Names in expression text: privates innermost first, publics, fields;
// macros; assignment to undeclared names.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "macro_support.h"
#include "rt/funcs.h"

namespace {

// A work area of two fields, X and TOTAL, and an alias "CLIENTS" with NAME.
class FakeArea {
public:
    FakeArea() {
        rt::macro::FieldHooks h;
        h.get = [this](std::string_view alias, std::string_view name, rt::Value& out) {
            auto& t = alias.empty() ? current : (alias == "CLIENTS" ? clients : none);
            if (alias != "" && alias != "CLIENTS") return rt::macro::FieldStatus::NoAlias;
            auto it = t.find(std::string(name));
            if (it == t.end()) return rt::macro::FieldStatus::NoField;
            out = it->second;
            return rt::macro::FieldStatus::Ok;
        };
        h.put = [this](std::string_view alias, std::string_view name, const rt::Value& v) {
            if (alias != "" && alias != "CLIENTS") return rt::macro::FieldStatus::NoAlias;
            auto& t = alias.empty() ? current : clients;
            auto it = t.find(std::string(name));
            if (it == t.end()) return rt::macro::FieldStatus::NoField;
            it->second = v;
            return rt::macro::FieldStatus::Ok;
        };
        h.in_area = [this](std::string_view alias, const std::function<void()>& body) {
            if (alias != "CLIENTS") return rt::macro::FieldStatus::NoAlias;
            std::swap(current, clients);
            body();
            std::swap(current, clients);
            return rt::macro::FieldStatus::Ok;
        };
        old_ = rt::macro::set_field_hooks(h);
    }
    ~FakeArea() { rt::macro::set_field_hooks(old_); }

    std::map<std::string, rt::Value> current{{"X", rt::Value(100)}, {"TOTAL", rt::Value(12.5, 1)}};
    std::map<std::string, rt::Value> clients{{"NAME", rt::Value("Ivanov")}};
    std::map<std::string, rt::Value> none;

private:
    rt::macro::FieldHooks old_;
};

}  // namespace

TEST(MacroNames, PrivatesPublicsAndFieldsInThatOrder) {
    FakeArea area;
    rt::public_declare("X", rt::Value(1));
    rt::public_declare("ONLYPUB", rt::Value("p"));
    EXPECT_EQ(mtest::outcome("x"), "N:1");  // a public over a field
    {
        rt::PrivateScope outer;
        outer.declare("X", rt::Value(2));
        struct Case {
            const char* text;
            const char* want;
        } cases[] = {
            {"x", "N:2"},     // a private over the public and the field
            {"M->x", "N:2"},  // a variable only
            {"MEMVAR->X", "N:2"},
            {"FIELD->X", "N:100"},  // the field only
            {"_FIELD->x", "N:100"},
            {"total", "N:12.5"},  // no variable of that name: the field
            {"OnlyPub", "C:p"},   // case does not matter
            {"CLIENTS->NAME", "C:Ivanov"},
            {"clients->(NAME + '!')", "C:Ivanov!"},
            {"CLIENTS->X", "E14/1003"},
            {"OTHER->X", "E15/1002"},
        };
        for (const auto& c : cases) EXPECT_EQ(mtest::outcome(c.text), c.want) << c.text;
        {
            rt::PrivateScope inner;
            inner.declare("x", rt::Value(3));
            EXPECT_EQ(mtest::outcome("X"), "N:3");  // innermost first
        }
        EXPECT_EQ(mtest::outcome("X"), "N:2");  // released with its function
    }
    EXPECT_EQ(mtest::outcome("X"), "N:1");
}

TEST(MacroNames, AssigningAnUndeclaredNameMakesAPrivateOfTheRunningFunction) {
    FakeArea area;
    {
        rt::PrivateScope running;
        EXPECT_EQ(mtest::outcome("NEWVAR := 7"), "N:7");
        // mtest::outcome has its own scope: the variable went with it.
        EXPECT_FALSE(rt::var_exists("NEWVAR"));
        rt::macro::eval("NEWVAR := 8");
        EXPECT_EQ(rt::var_get("newvar").num(), 8);
        EXPECT_EQ(rt::find_public("NEWVAR"), nullptr);
    }
    EXPECT_FALSE(rt::var_exists("NEWVAR"));

    // A name that is a field and no variable: the field is written.
    rt::macro::eval("TOTAL := TOTAL * 2");
    EXPECT_EQ(mtest::repr(area.current["TOTAL"]), "25.0");
    rt::macro::eval("CLIENTS->NAME := 'Petrov'");
    EXPECT_EQ(area.clients["NAME"].text(), "Petrov");
    // M-> always means a variable, even where a field of the name exists.
    rt::PrivateScope s;
    rt::macro::eval("M->TOTAL := 1");
    EXPECT_EQ(rt::var_get("TOTAL").num(), 1);
    EXPECT_EQ(mtest::repr(area.current["TOTAL"]), "25.0");
}

TEST(MacroNames, MacrosExpandVariablesHoldingText) {
    rt::PrivateScope scope;
    scope.declare("CNAME", rt::Value("nValue"));
    scope.declare("NVALUE", rt::Value(5));
    scope.declare("CEXPR", rt::Value("nValue * 2 + 1"));
    scope.declare("CFUNC", rt::Value("upper"));
    scope.declare("CSUF", rt::Value("VALUE"));
    scope.declare("CBAD", rt::Value("1 +"));
    scope.declare("NNUM", rt::Value(3));
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"&cName", "N:5"},
        {"&cName.", "N:5"},
        {"&cExpr", "N:11"},
        {"&(cExpr) - 1", "N:10"},
        {"&('n' + 'Value')", "N:5"},
        {"n&cSuf", "N:5"},  // part of a name
        {"n&cSuf. + 1", "N:6"},
        {"&cName.=5.AND.&cName.>4", "L:.T."},
        {"&cFunc('abc')", "C:ABC"},
        {"&(cFunc)('x')", "C:X"},
        {"&cBad", "E7/1449"},
        {"&nNum", "E1/1065"},
        {"&cMissing", "E14/1003"},
        {"EVAL({|| &cExpr})", "N:11"},
        {"&cName := 9, nValue", "N:9"},
    };
    for (const auto& c : cases) EXPECT_EQ(mtest::outcome(c.text), c.want) << c.text;

    // The macro is expanded at each evaluation, from the variable's value then.
    rt::BlockPtr b = rt::macro::compile_block("{|| &cExpr}");
    rt::var_set("CEXPR", rt::Value("nValue - 1"));
    EXPECT_EQ(mtest::repr(rt::eval_block(b)), "8");
}

TEST(MacroNames, FunctionPointersNameRegistryEntries) {
    rt::Value p = rt::macro::eval("HB_FUNCPTR('upper')");
    ASSERT_TRUE(p.is_pointer());
    EXPECT_EQ(p.ptr().p, rt::find_func("UPPER"));
    EXPECT_EQ(static_cast<const rt::FuncInfo*>(p.ptr().p)->name, "UPPER");
    EXPECT_TRUE(rt::macro::eval("HB_FUNCPTR('No_Such_Function_Q')").is_nil());
    EXPECT_TRUE(rt::macro::eval("HB_FUNCPTR(5)").is_nil());
    EXPECT_EQ(rt::macro::eval("@Upper()").ptr().p, rt::find_func("UPPER"));
}

namespace {

// Two work areas that give handles: a handle is the area's number times 100
// plus the field's position, and reads only while that area is current.
class HandleAreas {
public:
    HandleAreas() { install(); }
    ~HandleAreas() { rt::macro::set_field_hooks(old_); }

    void install() {
        rt::macro::FieldHooks h;
        h.get = [this](std::string_view alias, std::string_view name, rt::Value& out) {
            ++by_name;
            int pos = position(name);
            if (!alias.empty() || pos < 0) return rt::macro::FieldStatus::NoField;
            out = areas[current][static_cast<std::size_t>(pos)].second;
            return rt::macro::FieldStatus::Ok;
        };
        h.resolve = [this](std::string_view name) {
            ++resolved;
            int pos = position(name);
            return pos < 0 ? -1 : current * 100 + pos;
        };
        h.read = [this](int handle, rt::Value& out) {
            ++by_handle;
            if (handle / 100 != current) return rt::macro::FieldStatus::NoField;
            out = areas[current][static_cast<std::size_t>(handle % 100)].second;
            return rt::macro::FieldStatus::Ok;
        };
        rt::macro::FieldHooks old = rt::macro::set_field_hooks(h);
        if (first_) old_ = old;
        first_ = false;
    }

    int position(std::string_view name) const {
        const auto& a = areas[current];
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].first == name) return static_cast<int>(i);
        return -1;
    }

    std::vector<std::pair<std::string, rt::Value>> areas[2] = {
        {{"X", rt::Value(1)}, {"Y", rt::Value(2)}},
        {{"Y", rt::Value(20)}, {"X", rt::Value(10)}},
    };
    int current = 0;
    int resolved = 0, by_handle = 0, by_name = 0;

private:
    rt::macro::FieldHooks old_;
    bool first_ = true;
};

}  // namespace

TEST(MacroNames, AFieldNameResolvesOnceToAHandleThatHoldsWhileItReads) {
    HandleAreas areas;
    rt::BlockPtr b = rt::macro::compile_block("{|| X * 2 + Y}");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rt::eval_block(b).num(), 4);
    EXPECT_EQ(areas.resolved, 2);  // X and Y, once each
    EXPECT_EQ(areas.by_handle, 6);
    EXPECT_EQ(areas.by_name, 0);

    // Another area: the old handles read nothing, the names are read by
    // name, and resolved again for the next evaluation.
    areas.current = 1;
    EXPECT_EQ(rt::eval_block(b).num(), 40);
    EXPECT_EQ(areas.by_name, 2);
    EXPECT_EQ(rt::eval_block(b).num(), 40);
    EXPECT_EQ(areas.resolved, 4);
    EXPECT_EQ(areas.by_name, 2);

    // A private of the name hides the field; hooks installed anew resolve again.
    {
        rt::PrivateScope scope;
        *scope.declare("X") = rt::Value(5);
        EXPECT_EQ(rt::eval_block(b).num(), 30);
    }
    areas.install();
    EXPECT_EQ(rt::eval_block(b).num(), 40);
    EXPECT_EQ(areas.resolved, 6);
}

// A relation of a name and a constant ("SUMMA > 100", "KOD = 'A'") reads the
// name in place, apart from the general operators; it must answer exactly as
// the relational operator itself does, whether the name is a variable or a
// field, under either setting of exact comparison, errors included.
TEST(MacroNames, ANameAgainstAConstantComparesAsTheOperatorDoes) {
    using rt::ops::Rel;
    struct Row {
        const char* left;  // the name's value, as expression text
        const char* op;
        Rel rel;
        const char* right;  // the constant
    } const rows[] = {
        {"150", ">", Rel::Gt, "100"},   {"100", ">", Rel::Gt, "100"},        {"99.5", "<", Rel::Lt, "100"},
        {"100", "<=", Rel::Le, "100"},  {"100", ">=", Rel::Ge, "100.0"},     {"7", "=", Rel::Eq, "7"},
        {"7", "==", Rel::ExactEq, "7"}, {"7", "!=", Rel::Ne, "8"},           {"-0", "=", Rel::Eq, "0"},
        {"'AB'", "=", Rel::Eq, "'A'"},  {"'AB'", "==", Rel::ExactEq, "'A'"}, {"'AB'", "!=", Rel::Ne, "'A'"},
        {"'A '", "=", Rel::Eq, "'A'"},  {"'A'", "=", Rel::Eq, "'A '"},       {"'A'", "==", Rel::ExactEq, "'A '"},
        {"'AB'", ">", Rel::Gt, "'A'"},  {"''", "=", Rel::Eq, "''"},          {"'x'", "=", Rel::Eq, "''"},
        {"''", "!=", Rel::Ne, "'x'"},   {"NIL", "=", Rel::Eq, "NIL"},        {"NIL", "==", Rel::ExactEq, "1"},
        {"NIL", "!=", Rel::Ne, "'a'"},  {".T.", "=", Rel::Eq, ".T."},        {"'5'", ">", Rel::Gt, "1"},
        {"5", "=", Rel::Eq, "'five'"},  {"{1}", "==", Rel::ExactEq, "1"},    {".T.", "<", Rel::Lt, "3"},
    };
    auto shown = [](const std::function<rt::Value()>& f) {
        rt::TryScope quiet;
        try {
            rt::Value v = f();
            return std::string(1, v.type_letter()) + ":" + mtest::repr(v);
        } catch (const rt::ThrownError& e) {
            return mtest::error_code(e.error);
        }
    };
    HandleAreas areas;
    for (bool exact : {false, true}) {
        rt::set(rt::set_no::Exact, rt::Value(exact));
        for (const auto& r : rows) {
            const rt::Value value = rt::macro::eval(r.left), constant = rt::macro::eval(r.right);
            const std::string expected = shown([&] { return rt::ops::relation(r.rel, value, constant); });
            const std::string text = std::string("X ") + r.op + " " + r.right;
            const std::string what = std::string(r.left) + " " + r.op + " " + r.right + ", exact " +
                                     (exact ? "on" : "off");
            // The name as a private variable.
            {
                rt::PrivateScope scope;
                *scope.declare("X") = value;
                EXPECT_EQ(mtest::outcome(text), expected) << what << ", variable";
            }
            // The name as a field, read through a handle and, in the other
            // area where that handle no longer reads, by name.
            areas.areas[0][0].second = value;
            areas.areas[1][1].second = value;
            rt::BlockPtr b = rt::macro::compile_block("{|| " + text + "}");
            for (int area : {0, 1}) {
                areas.current = area;
                EXPECT_EQ(shown([&] { return rt::eval_block(b); }), expected) << what << ", field of area " << area;
            }
        }
    }
}
