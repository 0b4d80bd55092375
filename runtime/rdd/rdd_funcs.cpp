// The registered table functions: thin entries over rt::rdd.
#include <cstdlib>

#include "ntx.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/rdd.h"
#include "rt/text.h"

namespace {

namespace rdd = rt::rdd;

// The work area an argument names: a number, an alias or digits; 0 for none.
int area_arg(const rt::Value& a) {
    if (a.is_number()) return a.as_int();
    if (!a.is_text()) return -1;
    const std::string t = rt::alltrim(a.text());
    if (!t.empty() && rt::is_digit(static_cast<unsigned char>(t[0])))
        return static_cast<int>(std::strtol(t.c_str(), nullptr, 10));
    return rdd::area_of(t);
}

std::string name_arg(const rt::Args& args, std::size_t i) { return rt::alltrim(rt::str_arg(args, i)); }

// A record number or count from the first argument; `def` when it is no number.
long rec_arg(const rt::Args& args, long def) {
    return args[0].is_number() ? static_cast<long>(args[0].integer()) : def;
}

// An index file added to the open table's orders; `op` names the function
// in the message when no table is open.
rt::Value add_index(std::string_view op, const rt::Args& args) {
    if (rdd::need_table(op)) rdd::set_index(name_arg(args, 0));
    return {};
}

// What a field block does with the current area's field `name`: with an
// argument it stores it there and answers it, without one it reads the
// field; NIL when the area has no such field.
rt::Value field_access(const std::string& name, const rt::Args& a) {
    const int pos = rdd::fieldpos(name);
    if (pos == 0) return {};
    if (a.given(0)) {
        rdd::fieldput(pos, a[0]);
        return a[0];
    }
    return rdd::fieldget(pos);
}

}  // namespace

namespace rt::rdd {

bool need_table(std::string_view op) {
    if (used()) return true;
    no_table(op);
    return false;
}

void select_named(const Value& area) {
    int n = area_arg(area);
    if (n == 0 && area.is_text() && !alltrim(area.text()).empty()) {
        Error e = new_error(static_cast<int>(Gen::NoAlias), "Alias does not exist", "DBSELECTAREA", 1002);
        e.subsystem = "BASE";
        e.args = Value::array({area});
        raise(e);
        return;
    }
    if (n >= 0) select_area(n);
}

Value field_wblock(std::string_view field, int area) {
    const std::string name = upper(alltrim(field));
    return make_block("FIELDWBLOCK", [name, area](Args& a) -> Value {
        const int back = select_area(area);
        struct Back {
            int n;
            ~Back() { select_area(n); }
        } restore{back};
        return field_access(name, a);
    });
}

}  // namespace rt::rdd

using rt::rdd::need_table;

RT_FUNC(RDDSETDEFAULT) { return rdd::default_driver(args[0].is_text() ? args[0].text() : std::string()); }

RT_FUNC(DBUSEAREA) {
    rdd::use_area(rt::log_arg(args, 0), name_arg(args, 2), name_arg(args, 3), args[4], rt::log_arg(args, 5));
    return {};
}
RT_FUNC(DBCLOSEAREA) {
    rdd::close_area();
    return {};
}
RT_FUNC(DBCLOSEALL) {
    rdd::close_all();
    return {};
}
RT_FUNC(DBSELECTAREA) {
    rdd::select_named(args[0]);
    return {};
}
RT_PURE_FUNC(SELECT) {
    if (args.given(0) && args[0].is_text()) return rdd::area_of(rt::alltrim(args[0].text()));
    return rdd::current_area();
}
RT_PURE_FUNC(USED) { return rdd::used(); }
RT_PURE_FUNC(ALIAS) {
    int area = args[0].is_number() ? args[0].as_int() : rdd::current_area();
    return rdd::area_info(area).alias;
}

RT_FUNC(DBGOTO) {
    if (need_table("DBGOTO")) rdd::go_to(rec_arg(args, 0));
    return {};
}
RT_FUNC(DBGOTOP) {
    if (need_table("DBGOTOP")) rdd::go_top();
    return {};
}
RT_FUNC(DBGOBOTTOM) {
    if (need_table("DBGOBOTTOM")) rdd::go_bottom();
    return {};
}
RT_FUNC(DBSKIP) {
    if (need_table("DBSKIP")) rdd::skip(rec_arg(args, 1));
    return {};
}
RT_PURE_FUNC(RECNO) { return rdd::recno(); }
RT_PURE_FUNC(LASTREC) { return rdd::lastrec(); }
RT_PURE_ALIAS(RECCOUNT, LASTREC)
RT_PURE_FUNC(EOF) { return rdd::eof(); }
RT_PURE_FUNC(BOF) { return rdd::bof(); }
RT_PURE_FUNC(FOUND) { return rdd::found(); }
RT_PURE_FUNC(DELETED) { return rdd::deleted(); }
RT_FUNC(DBDELETE) {
    rdd::set_deleted(true);
    return {};
}
RT_FUNC(DBRECALL) {
    rdd::set_deleted(false);
    return {};
}
RT_FUNC(DBAPPEND) {
    // The append releases the area's record locks itself; a table lock stays.
    if (need_table("DBAPPEND")) rdd::append();
    return {};
}
RT_FUNC(DBCOMMIT) {
    rdd::commit();
    return {};
}
RT_FUNC(DBCOMMITALL) {
    rdd::commit_all();
    return {};
}

// A value that orders the other way round, for descending index keys: a
// text mirrored byte by byte in the index's order, a number negated, a date
// as its day number negated (the empty date as 0), a logical inverted; NIL
// for anything else.
RT_FUNC(DESCEND) {
    const rt::Value& v = args[0];
    if (v.is_text()) return rdd::ntx::descend(v.text());
    if (v.is_number()) return rt::Value(-v.num(), v.dec());
    if (v.is_date()) return rt::Value(-static_cast<double>(v.date().jd), 0);
    if (v.is_logical()) return !v.log();
    return {};
}
RT_FUNC(DBSEEK) { return rdd::used() ? rdd::seek(args[0], args[1], rt::log_arg(args, 2)) : false; }
RT_FUNC(DBSETINDEX) { return add_index("DBSETINDEX", args); }
RT_FUNC(ORDLISTADD) { return add_index("ORDLISTADD", args); }
RT_FUNC(DBCLEARINDEX) {
    rdd::clear_index();
    return {};
}
RT_ALIAS(ORDLISTCLEAR, DBCLEARINDEX)
RT_FUNC(DBCREATEINDEX) {
    if (need_table("DBCREATEINDEX"))
        rdd::create_index(name_arg(args, 0), rt::str_arg(args, 1), args[2], rt::log_arg(args, 3));
    return {};
}
RT_FUNC(DBSETORDER) {
    rdd::set_order(rt::int_arg(args, 0));
    return {};
}
RT_PURE_FUNC(INDEXORD) { return rdd::order(); }
RT_PURE_FUNC(INDEXKEY) { return rdd::order_key(rt::int_arg(args, 0)); }

RT_FUNC(DBSETFILTER) {
    rdd::set_filter(args[0], rt::str_arg(args, 1));
    return {};
}
RT_FUNC(DBCLEARFILTER) {
    rdd::clear_filter();
    return {};
}
RT_PURE_FUNC(DBFILTER) { return rdd::area_info(rdd::current_area()).filter; }
RT_FUNC(DBRELATION) { return rdd::area_info(rdd::current_area()).relation; }

RT_FUNC(DBUNLOCK) {
    if (need_table("DBUNLOCK")) rdd::unlock(0);
    return {};
}
RT_FUNC(DBUNLOCKALL) {
    rdd::unlock_all();
    return {};
}
RT_FUNC(DBRUNLOCK) {
    if (need_table("DBRUNLOCK")) {
        long r = rec_arg(args, 0);
        if (r > 0) rdd::unlock(r);
        else rdd::unlock(0);
    }
    return {};
}
RT_FUNC(DBRLOCK) {
    if (!need_table("DBRLOCK")) return false;
    return rdd::rlock(rec_arg(args, 0));
}
RT_FUNC(RLOCK) { return need_table("RLOCK") && rdd::rlock(0); }
RT_FUNC(FLOCK) { return need_table("FLOCK") && rdd::flock(); }
RT_FUNC(DBRLOCKLIST) {
    rt::Array out;
    for (long r : rdd::rlock_list()) out.emplace_back(r);
    return rt::Value::array(std::move(out));
}
RT_FUNC(ISLOCKED) { return rdd::is_locked(rec_arg(args, 0)); }

RT_FUNC(NETERR) {
    bool old = rdd::neterr();
    if (args[0].is_logical()) rdd::neterr(args[0].log());
    return old;
}

RT_PURE_FUNC(FCOUNT) { return rdd::fcount(); }
RT_PURE_FUNC(FIELDPOS) { return rdd::fieldpos(rt::str_arg(args, 0)); }
RT_PURE_FUNC(FIELDNAME) { return rdd::fieldname(rt::int_arg(args, 0)); }
RT_ALIAS(FIELD, FIELDNAME)
RT_PURE_FUNC(FIELDGET) { return rdd::fieldget(rt::int_arg(args, 0)); }
RT_FUNC(FIELDPUT) {
    int pos = rt::int_arg(args, 0);
    if (pos < 1 || pos > rdd::fcount()) return {};
    rdd::fieldput(pos, args[1]);
    return args[1];
}
RT_FUNC(FIELDWBLOCK) {
    if (!args[0].is_text() || !args[1].is_number()) return {};
    return rdd::field_wblock(args[0].text(), args[1].as_int());
}
RT_FUNC(FIELDBLOCK) {
    if (!args[0].is_text()) return {};
    const std::string name = rt::upper(rt::alltrim(args[0].text()));
    return rt::make_block("FIELDBLOCK", [name](rt::Args& a) { return field_access(name, a); });
}

RT_FUNC(DBSTRUCT) { return rdd::dbstruct(); }
RT_FUNC(DBCREATE) {
    const std::string file = name_arg(args, 0);
    if (!rdd::create_table(file, args[1])) return false;
    if (args[3].is_logical()) return rdd::use_area(args[3].log(), file, name_arg(args, 4), rt::Value(), false);
    return true;
}
RT_FUNC(__DBCREATE) {
    return rdd::create_from(name_arg(args, 0), name_arg(args, 1), rt::log_arg(args, 3), name_arg(args, 4));
}
RT_FUNC(__DBCOPYXSTRUCT) { return rdd::copy_struct_extended(name_arg(args, 0)); }
RT_FUNC(__DBAPP) {
    if (!need_table("__DBAPP")) return false;
    return rdd::append_from(name_arg(args, 0), args[1]);
}
