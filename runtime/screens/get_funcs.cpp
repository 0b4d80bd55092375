// The field constructors GETNEW, __GET and __GETA, the field list GETLIST, and
// DEVOUTPICT (a value written through a picture).
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/get.h"
#include "rt/macro.h"
#include "rt/memvar.h"
#include "rt/reset.h"

namespace rt::screens {

Value var_block(std::string_view name) {
    std::string n(name);
    return make_block("MEMVARBLOCK", [n](Args& a) -> Value {
        Cell c = find_var(n);
        if (!c) return ops::raise_error(static_cast<int>(Gen::NoVar), 1003, "Variable does not exist", n, a);
        if (a.given(0)) *c = a[0];
        return *c;
    });
}

void getlist_init() {
    if (!find_public("GETLIST")) public_declare("GETLIST", Value::array());
}

// After the publics are cleared, in a turn of its own.
RT_ON_RESET(Start) { getlist_init(); }

void getlist_add(const Value& field) {
    Cell c = find_var("GETLIST");
    if (!c) c = public_declare("GETLIST", Value::array());
    const Value& list = *c;
    if (!list.is_array() || !list.arr()) {
        ops::arg_error(1123, "AADD", Args{list, field});
        return;
    }
    if (list.arr()->size() >= kMaxArrayLen) {
        ops::raise_error(static_cast<int>(Gen::Bound), 1187, "Bound error", "AADD", Args{list, field});
        return;
    }
    list.arr()->push_back(field);
}

}  // namespace rt::screens

namespace {

using namespace rt;
using rt::screens::make_get;

// A field at the cursor from (block, name, picture, valid, when).
Value field_at_cursor(const Args& a) {
    auto g = make_get(con::row(), con::col(), a[0], str_arg(a, 1), a[2]);
    if (a[3].is_block()) g->set_post_block(a[3]);
    if (a[4].is_block()) g->set_pre_block(a[4]);
    return ObjectPtr(g);
}

}  // namespace

// GETNEW(row, column, block, name, picture, colour) -> a new field (not added to GETLIST).
RT_FUNC(GETNEW) {
    auto g = make_get(int_arg(args, 0, con::row()), int_arg(args, 1, con::col()), args[2], str_arg(args, 3), args[4],
                      args[5]);
    return ObjectPtr(g);
}

// __GET(block, name, picture, valid, when): a field at the cursor, appended to GETLIST.
RT_FUNC(__GET) {
    Value f = field_at_cursor(args);
    screens::getlist_add(f);
    return f;
}

// __GETA(array block, name, picture, valid, when, subscripts): a field on one
// element of an array, appended to GETLIST.
RT_FUNC(__GETA) {
    Value f = field_at_cursor(args);
    Value subs = args[5];
    if (subs.is_number()) subs = Value::array({subs});
    if (subs.is_array()) screens::as_get(f)->set_subscript(subs);
    screens::getlist_add(f);
    return f;
}

// DEVOUTPICT(value, picture, colour): the value laid out by the picture, written at the cursor.
RT_FUNC(DEVOUTPICT) {
    if (args.given(1) && !args[1].is_text() && !args[1].is_nil()) return ops::arg_error(1122, "DEVOUTPICT", args);
    con::devout(transform(args[0], args[1]), con::attr_of(str_arg(args, 2)));
    return {};
}
