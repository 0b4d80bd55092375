// The filter dialog and the value editor. SETFILTER draws a box of labels,
// lets VALEDIT read a value for each, writes the values into the caller's
// filter template as literals and narrows the work area's filter with the
// result through SET_FILT. The dialog is left on the screen: the screen
// below repaints itself on the Ctrl+PgUp put into the type-ahead buffer.
#include "desk.filter.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "desk.words.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/get.h"
#include "rt/keyboard.h"
#include "rt/macro.h"
#include "rt/memvar.h"
#include "rt/rdd.h"
#include "rt/readmodal.h"
#include "rt/sets.h"
#include "rt/text.h"
#include "service.h"

using namespace rt::literals;
using rt::Value;

namespace merva {

namespace {

std::size_t count(const Value& v) { return v.is_array() ? v.arr()->size() : 0; }

// Element i (1-based) of an array; past its end, or of anything else, the
// array-access error, whose substitute stands in.
Value element(const Value& array, std::size_t i) {
    if (i >= 1 && i <= count(array)) return (*array.arr())[i - 1];
    return rt::ops::raise_error(static_cast<int>(rt::Gen::Bound), 1132, "Bound error", "array access",
                                rt::Args{array, Value(static_cast<long long>(i))});
}

// A per-value setting: an array gives one entry per value, anything else is
// the setting of every value.
Value setting(const Value& s, std::size_t i) { return s.is_array() ? element(s, i) : s; }

// A WHEN or VALID setting as expression text over the field `g`.
std::string condition_text(const Value& c) {
    if (c.is_text()) return c.text();
    if (c.is_logical()) return c.log() ? ".T." : ".F.";
    return ".T.";
}

// A value as expression text in a filter. A date keeps its century (a
// two-digit year would be read again under the epoch setting); a text is one
// literal holding exactly the value, whatever quotes it contains.
std::string value_text(const Value& v) {
    switch (v.type()) {
        case rt::Type::Number: {
            // A negative number in parentheses: after a minus sign of the
            // template, "-5" would read as the decrement operator.
            const std::string n = rt::ltrim(rt::str(v));
            return !n.empty() && n[0] == '-' ? "(" + n + ")" : n;
        }
        case rt::Type::Text:
            if (v.text().find('\'') == std::string::npos) return "'" + v.text() + "'";
            return rt::macro::literal(v);
        case rt::Type::Date:
        case rt::Type::Logical: return rt::macro::literal(v);
        default: return "NIL";
    }
}

// The number of a placeholder whose digits are tmpl[from, to): written
// without leading zeros, as the placeholders are; 0 when it is none.
std::size_t placeholder_number(std::string_view digits) {
    if (digits.empty() || digits.size() > 9 || digits[0] == '0') return 0;
    std::size_t n = 0;
    for (char c : digits) n = n * 10 + static_cast<std::size_t>(c - '0');
    return n;
}

// What VALEDIT puts back however the reading ends: F10's binding and the
// cursor shape.
class EditorGuard {
public:
    EditorGuard(Value f10, int shape) : f10_(std::move(f10)), shape_(shape) {}
    ~EditorGuard() {
        rt::setkey(rt::key::F10, f10_);
        rt::con::setcursor(shape_);
    }
    EditorGuard(const EditorGuard&) = delete;
    EditorGuard& operator=(const EditorGuard&) = delete;

private:
    Value f10_;
    int shape_;
};

// Selects the remembered work area again however SET_FILT ends.
class AreaGuard {
public:
    AreaGuard() : area_(rt::rdd::current_area()) {}
    ~AreaGuard() { rt::rdd::select_area(area_); }
    AreaGuard(const AreaGuard&) = delete;
    AreaGuard& operator=(const AreaGuard&) = delete;

private:
    int area_;
};

}  // namespace

std::string fill_placeholders(const std::string& tmpl, const Value& values) {
    static constexpr std::string_view kMark = "aVal[";
    const std::size_t n = count(values);
    std::string out;
    std::size_t i = 0;
    for (std::size_t at = tmpl.find(kMark); at != std::string::npos; at = tmpl.find(kMark, i)) {
        out.append(tmpl, i, at - i);
        std::size_t end = at + kMark.size();
        while (end < tmpl.size() && rt::is_digit(static_cast<unsigned char>(tmpl[end]))) ++end;
        const std::size_t k = end < tmpl.size() && tmpl[end] == ']'
                                  ? placeholder_number(std::string_view(tmpl).substr(at + kMark.size(),
                                                                                     end - at - kMark.size()))
                                  : 0;
        if (k >= 1 && k <= n) {
            out += value_text((*values.arr())[k - 1]);
            i = end + 1;
        } else {
            out += kMark;
            i = at + kMark.size();
        }
    }
    out.append(tmpl, i);
    return out;
}

void set_filt(const Value& filter, const Value& area) {
    RT_PROC("SET_FILT");
    AreaGuard back;
    RT_LINE;
    if (!area.is_nil()) rt::rdd::select_named(area);
    if (!filter.is_text() || rt::blank(filter.text())) {
        RT_LINE;
        rt::rdd::clear_filter();
    } else {
        RT_LINE;
        Value block(rt::macro::compile_block("{||" + filter.text() + "}"));
        rt::rdd::set_filter(block, filter.text());
    }
    RT_LINE;
    if (rt::rdd::need_table("DBGOTOP")) rt::rdd::go_top();
}

Value valedit(const rt::Args& a) {
    RT_PROC("VALEDIT");
    // The insert mode, F10's binding, a field list and values of its own.
    const bool insert = rt::set_bool(rt::set_no::Insert);
    Value f10 = rt::setkey(rt::key::F10);
    rt::Cell getlist = rt::private_declare("GETLIST", Value::array());
    rt::Cell avl = rt::private_declare("AVL");

    // The values being edited.
    const Value& value = a[2];
    if (value.is_nil()) return {};
    const bool many = value.is_array();
    *avl = many ? Value::array(*value.arr()) : Value::array({value});
    const std::size_t n = count(*avl);

    // One field for each value, shown in its colour.
    const Value avl_block(rt::make_block("VALEDIT", [](rt::Args&) { return rt::var_get("AVL"); }));
    std::vector<Value> fields;
    std::vector<std::string> whens, valids;
    for (std::size_t i = 1; i <= n; ++i) {
        whens.push_back(condition_text(setting(a[6], i)));
        valids.push_back(condition_text(setting(a[5], i)));
        const Value row = setting(a[0], i), col = setting(a[1], i);
        rt::con::setpos(row.is_number() ? row.as_int() : rt::con::row(),
                        col.is_number() ? col.as_int() : rt::con::col());
        RT_LINE;
        // A field on element i of AVL at the cursor, added to GETLIST.
        auto g = rt::screens::make_get(rt::con::row(), rt::con::col(), avl_block, "aVl", setting(a[3], i));
        g->set_subscript(Value::array({Value(static_cast<long long>(i))}));
        Value field = rt::ObjectPtr(g);
        rt::screens::getlist_add(field);
        g->color_disp(setting(a[4], i));
        fields.push_back(std::move(field));
    }
    // The conditions, compiled over the field `g`.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        rt::screens::Get* g = rt::screens::as_get(fields[i]);
        RT_LINE;
        Value when(rt::macro::compile_block("{|g|" + whens[i] + "}"));
        Value valid(rt::macro::compile_block("{|g|" + valids[i] + "}"));
        if (g) {
            g->set_pre_block(when);
            g->set_post_block(valid);
        }
    }

    // The reading, with F10 as Esc; the binding and the cursor put back.
    {
        EditorGuard guard(f10, rt::con::setcursor(insert ? 2 : 1));
        rt::setfunction(10, "\x1b");
        RT_LINE;
        rt::screens::readmodal(*getlist);
        *getlist = Value::array();
    }

    // The edited values, whether the reading ended with Esc or not.
    if (!many) return rt::at1(*avl, 1);
    const std::size_t back = std::min(count(value), count(*avl));
    for (std::size_t i = 0; i < back; ++i) (*value.arr())[i] = (*avl->arr())[i];
    return value;
}

Value setfilter(const rt::Args& a) {
    RT_PROC("SETFILTER");
    // The re-entry guard.
    RT_LINE;
    const Value flag = desk_var("FLAG_FUNC");
    const Value busy = rt::ops::relation(rt::ops::Rel::Eq, flag, Value(1));
    if (busy.is_logical() && busy.log()) return {};
    rt::var_set("FLAG_FUNC", Value(1));

    const Value& tmpl = a[4];
    if (!tmpl.is_text() || rt::blank(tmpl.text())) {
        // No template: the filter is cleared.
        set_filt(tmpl);
    } else {
        // The dialog.
        const Value& labels = a[2];
        const std::size_t n = count(labels);
        const int r = 12 - static_cast<int>(n / 2), last = r + static_cast<int>(n);
        const int box = colr_attr(rt::int_arg(a, 0));
        rt::con::dispbox(r - 2, 14, last + 1, 65, std::string(9, ' '), box);
        rt::con::dispbox(r - 1, 17, last, 62, "╔═╗║╝═╚║"_866, box);
        rt::Array rows, cols;
        for (std::size_t i = 1; i <= n; ++i) {
            const int row = r - 1 + static_cast<int>(i);
            const std::string& label = rt::at1(labels, i).text();
            rt::con::put_text(row, 19, label, box);
            rows.push_back(Value(row));
            cols.push_back(Value(19 + static_cast<int>(label.size()) + 1));
        }

        // AVAL holds the defaults.
        RT_LINE;
        Value aval = desk_var("AVAL");
        if (!aval.is_array()) {
            aval = Value::array();
            rt::var_set("AVAL", aval);
        }
        aval.arr()->clear();
        for (std::size_t i = 1; i <= n; ++i) aval.arr()->push_back(element(a[3], i));

        // The values read; Esc (and F10) changes nothing.
        RT_LINE;
        rt::var_set("AVAL", valedit(rt::Args{Value::array(std::move(rows)), Value::array(std::move(cols)), aval,
                                             Value(), Value(colr(rt::int_arg(a, 1))), Value(true), Value(true)}));
        if (rt::lastkey() != rt::key::Esc) {
            // The filled template, joined to the filter the area has.
            std::string filter = fill_placeholders(tmpl.text(), desk_var("AVAL"));
            const std::string old = rt::rdd::area_info(rt::rdd::current_area()).filter;
            if (!old.empty()) filter = "(" + old + ").and.(" + filter + ")";
            set_filt(Value(filter));
        }
    }

    // Ctrl+PgUp for the screen below; the guard down again.
    rt::keyboard(Value(std::string(1, static_cast<char>(rt::key::CtrlPgUp))), false);
    rt::var_set("FLAG_FUNC", Value(0));
    return {};
}

}  // namespace merva

// SETFILTER(box colour, field colour, labels, defaults, template) -> NIL
RT_FUNC(SETFILTER) { return merva::setfilter(args); }

// SET_FILT(filter text, work area) -> NIL
RT_FUNC(SET_FILT) {
    merva::set_filt(args[0], args[1]);
    return {};
}

// VALEDIT(rows, columns, value, pictures, colours, valid, when) -> the edited value
RT_FUNC(VALEDIT) { return merva::valedit(args); }
