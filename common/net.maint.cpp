#include "net.maint.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/memvar.h"
#include "rt/rdd.h"
#include "rt/reset.h"
#include "rt/text.h"
#include "net.h"
#include "net.locks.h"
#include "service.h"

namespace merva {

using namespace rt::literals;
namespace rdd = rt::rdd;

namespace {

// The work-area argument: a number, an alias (0 when no table has it), or
// the current area when missing or empty.
int area_arg(const rt::Value& v) {
    if (v.is_number()) return v.as_int();
    if (v.is_text() && !rt::alltrim(v.text()).empty()) return rdd::area_of(rt::alltrim(v.text()));
    return rdd::current_area();
}

bool area_used(int area) { return area > 0 && !rdd::area_info(area).alias.empty(); }

// Selects an area for the scope of the object and the remembered one after.
struct AreaBack {
    int old = rdd::current_area();
    ~AreaBack() { rdd::select_area(old); }
};

int int_of(const rt::Value& v) { return v.is_number() ? v.as_int() : 0; }

bool ends_dbf(std::string_view name) { return name.size() >= 4 && rt::iequal(name.substr(name.size() - 4), ".dbf"); }

// An alias for a table opened for a moment, clashing with none in use.
std::string spare_alias(std::string_view stem) {
    for (int n = 1;; ++n) {
        std::string a = std::string(stem) + std::to_string(n);
        if (!rdd::area_of(a)) return a;
    }
}

}  // namespace

// ---- table files --------------------------------------------------------------

std::string folder_of(std::string_view path) {
    std::size_t cut = path.find_last_of("\\:");
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::string memo_file(std::string_view dbf) {
    std::string m(dbf);
    std::size_t dot = m.rfind('.'), slash = m.find_last_of("\\:");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) m.resize(dot);
    return m + ".dbt";
}

std::string free_table_file(std::string_view folder, std::string_view stem) {
    for (int n = 0; n < 100; ++n) {
        const char digits[] = {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10), '\0'};
        std::string dbf = std::string(folder) + std::string(stem) + digits + ".dbf";
        if (!rt::fs::exists(dbf) && !rt::fs::exists(memo_file(dbf))) return dbf;
    }
    return {};
}

void erase_table(std::string_view dbf) {
    if (rt::fs::exists(dbf)) rt::fs::ferase(dbf);
    const std::string dbt = memo_file(dbf);
    if (rt::fs::exists(dbt)) rt::fs::ferase(dbt);
}

namespace {
// An existing file's name as the folder spells it (the new file then keeps
// the spelling the old one had); a name that does not exist as given.
std::string as_spelt(const std::string& path) {
    const std::string full = rt::fs::truename(path);
    if (full.find_first_of("*?") != std::string::npos) return full;
    const auto found = rt::fs::directory(full);
    return found.size() == 1 ? folder_of(full) + found[0].name : full;
}
}  // namespace

bool replace_table(const std::string& fresh, const std::string& target_name,
                   const std::function<bool(const std::string&)>& unchanged) {
    const std::string target = as_spelt(target_name);
    const std::string fresh_dbt = memo_file(fresh), target_dbt = as_spelt(memo_file(target));
    const bool memo = rt::fs::exists(fresh_dbt);
    const bool old_dbf = rt::fs::exists(target), old_dbt = memo && rt::fs::exists(target_dbt);
    std::string aside;
    if (old_dbf || old_dbt) {
        aside = free_table_file(folder_of(rt::fs::truename(target)), "old");
        if (aside.empty()) return false;
    }
    // The old table steps aside before the new one takes its names, the memo
    // file first, so that the table file never names a memo file of the other table.
    std::vector<std::pair<std::string, std::string>> done;
    auto move = [&done](const std::string& from, const std::string& to) {
        if (!rt::fs::frename(from, to)) return false;
        done.emplace_back(from, to);
        return true;
    };
    const bool ok = (!old_dbf || move(target, aside)) && (!old_dbt || move(target_dbt, memo_file(aside))) &&
                    (!old_dbf || !unchanged || unchanged(aside)) && (!memo || move(fresh_dbt, target_dbt)) &&
                    move(fresh, target);
    if (!ok) {
        const int why = rt::fs::ferror();
        for (auto it = done.rbegin(); it != done.rend(); ++it) rt::fs::frename(it->second, it->first);
        rt::fs::set_ferror(why);
        return false;
    }
    if (!aside.empty()) erase_table(aside);
    return true;
}

// ---- RECCOPY -------------------------------------------------------------------

void myerr() {
    RT_PROC("MYERR");
    rt::var_set("NEEDLOCK", rt::Value(true));
    rt::do_break();
}

void reccopy(const rt::Value& source, const rt::Value& target) {
    RT_PROC("RECCOPY");
    AreaBack back;
    const int from = area_arg(source), to = area_arg(target);
    // Copying from or into an area without a table would go on as if it
    // held an empty record: that is an error of the call.
    if (!area_used(from) || !area_used(to)) {
        if (to > 0 || from > 0) rdd::select_area(area_used(from) ? to : from);
        rdd::no_table("RECCOPY");
        return;
    }
    rt::private_declare("NEEDLOCK", rt::Value(false));
    {
        struct BlockBack {
            rt::Value old;
            ~BlockBack() { rt::errorblock(old); }
        } block{rt::errorblock(rt::make_block("RECCOPY", [](rt::Args&) -> rt::Value {
            RT_LINE;
            myerr();
            return rt::Value();
        }))};
        // The probe: the first field written with its own value.
        rt::sequence([to] {
            rdd::select_area(to);
            if (rdd::fcount() > 0) {
                RT_LINE;
                rdd::fieldput(1, rdd::fieldget(1));
            }
        });
    }
    rdd::select_area(back.old);
    const bool needlock = rt::var_get("NEEDLOCK").is_logical() && rt::var_get("NEEDLOCK").log();
    if (needlock) {
        RT_LINE;
        ask_lock(rt::Args{target});
    }
    rdd::select_area(from);
    const int n = rdd::fcount();
    for (int i = 1; i <= n; ++i) {
        rdd::select_area(from);
        const std::string name = rdd::fieldname(i);
        const rt::Value v = rdd::fieldget(i);
        rdd::select_area(to);
        if (int j = rdd::fieldpos(name); j > 0) {
            RT_LINE;
            rdd::fieldput(j, v);
        }
    }
    rdd::select_area(back.old);
    if (needlock) {
        RT_LINE;
        un_lock(target);
    }
}

// ---- DBWIDE ----------------------------------------------------------------------

namespace {

// The rows of the structure brought up to the given rows; `changed` tells
// whether any row was added or given another length or decimals.
rt::Value widened(const rt::Value& now, const rt::Value& want, bool& changed) {
    rt::Array out;
    for (const rt::Value& r : *now.arr()) out.push_back(r);
    for (const rt::Value& w : *want.arr()) {
        if (!w.is_array()) continue;
        const std::string name = at1(w, 1).is_text() ? rt::rtrim(rt::upper(at1(w, 1).text())) : std::string();
        rt::Value* hit = nullptr;
        for (rt::Value& r : out)
            if (rt::rtrim(rt::upper(at1(r, 1).text())) == name) {
                hit = &r;
                break;
            }
        const rt::Value len = at1(w, 3), dec = at1(w, 4);
        if (!hit) {
            out.push_back(rt::Value::array({at1(w, 1), at1(w, 2), len, dec}));
            changed = true;
        } else if (int_of(at1(*hit, 3)) != int_of(len) || int_of(at1(*hit, 4)) != int_of(dec)) {
            *hit = rt::Value::array({at1(*hit, 1), at1(*hit, 2), len, dec});
            changed = true;
        }
    }
    return rt::Value::array(std::move(out));
}

// A field of the old table and where its value goes in the new one.
struct Carry {
    int from = 0, to = 0;
    char type = 'C';
    int len = 0, dec = 0;
};

// The value as the new field takes it: a narrowed text is cut; a number
// that no longer fits is left blank (NIL).
rt::Value fitted(const Carry& c, rt::Value v) {
    if (c.type == 'C' && v.is_text() && static_cast<int>(v.text().size()) > c.len)
        return rt::Value(v.text().substr(0, static_cast<std::size_t>(c.len)));
    if (c.type == 'N' && v.is_number()) {
        const std::string t = rt::fixed_text(v.num(), c.dec);
        if (t.empty() || static_cast<int>(t.size()) > c.len) return {};
    }
    return v;
}

// Everything DBWIDE opened or made, put away on every way out.
struct WideWork {
    int back = rdd::current_area();
    std::string screen;
    int source = 0, fresh_area = 0;
    std::string fresh;  // the new table's file until it took the table's place
    ~WideWork() {
        for (int a : {fresh_area, source})
            if (a > 0) {
                rdd::select_area(a);
                rdd::close_area();
            }
        if (!fresh.empty()) erase_table(fresh);
        rdd::select_area(back);
        rt::con::restscreen(0, 0, rt::con::maxrow(), rt::con::maxcol(), screen);
    }
};

void show_wait_box() {
    AlertOptions a;
    a.lines = rt::Value::array({rt::Value(" Изменение структур "_866), rt::Value("Ждите ..."_866)});
    a.buttons = rt::Value::array({rt::Value("")});
    a.margin = false;
    RT_LINE;
    clalert(a);
}

// Copies every record of the current area `from` into the empty table open
// in `to`, deleted ones with their marks; false when an append failed.
bool copy_records(int from, int to, const std::vector<Carry>& carry) {
    rdd::select_area(from);
    const long n = rdd::lastrec();
    std::vector<rt::Value> values(carry.size());
    for (long r = 1; r <= n; ++r) {
        rdd::select_area(from);
        rdd::go_to(r);
        for (std::size_t k = 0; k < carry.size(); ++k) values[k] = rdd::fieldget(carry[k].from);
        const bool del = rdd::deleted();
        rdd::select_area(to);
        if (!rdd::append()) return false;
        for (std::size_t k = 0; k < carry.size(); ++k) {
            rt::Value v = fitted(carry[k], std::move(values[k]));
            if (!v.is_nil()) rdd::fieldput(carry[k].to, v);
        }
        if (del) rdd::set_deleted(true);
    }
    rdd::commit();
    return true;
}

// A digest of what the table open in `area` holds: its record count and
// every record's deletion mark and field values (memo texts included).
std::uint64_t table_digest(int area) {
    rdd::select_area(area);
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    auto add = [&h](const void* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
    };
    auto add_number = [&add](auto x) { add(&x, sizeof x); };
    const long n = rdd::lastrec();
    const int fields = rdd::fcount();
    add_number(n);
    for (long r = 1; r <= n; ++r) {
        rdd::go_to(r);
        add_number(rdd::deleted());
        for (int i = 1; i <= fields; ++i) {
            const rt::Value v = rdd::fieldget(i);
            add_number(static_cast<int>(v.type()));
            if (v.is_text()) {
                add_number(v.text().size());
                add(v.text().data(), v.text().size());
            } else if (v.is_number()) {
                add_number(v.num());
            } else if (v.is_date()) {
                add_number(v.date().jd);
            } else if (v.is_logical()) {
                add_number(v.log());
            }
        }
    }
    return h;
}

// Whether the old table, stepped aside under the name `aside`, still holds
// what it held when DBWIDE closed it (`before`); it is opened exclusively, so
// nobody who still has it open is missed.
bool still_as_closed(const std::string& aside, std::uint64_t before) {
    AreaBack back;
    rdd::select_area(rdd::free_area());
    if (!rdd::use_area(false, aside, spare_alias("WIDEOLD"), rt::Value(false), true)) return false;
    const bool same = table_digest(rdd::current_area()) == before;
    rdd::close_area();
    return same;
}

// Reads the new table back from its file: every record there, with its
// deletion mark and its memo texts as the old table has them.
bool copied_whole(int from, const std::string& fresh, const std::vector<Carry>& carry) {
    rdd::select_area(rdd::free_area());
    if (!rdd::use_area(false, fresh, spare_alias("WIDECHK"), rt::Value(true), true)) return false;
    const int check = rdd::current_area();
    rdd::select_area(from);
    const long n = rdd::lastrec();
    rdd::select_area(check);
    bool same = rdd::lastrec() == n;
    for (long r = 1; same && r <= n; ++r) {
        rdd::select_area(from);
        rdd::go_to(r);
        const bool del = rdd::deleted();
        std::vector<rt::Value> memos;
        for (const Carry& c : carry)
            if (c.type == 'M') memos.push_back(rdd::fieldget(c.from));
        rdd::select_area(check);
        rdd::go_to(r);
        same = rdd::deleted() == del;
        std::size_t m = 0;
        for (const Carry& c : carry)
            if (c.type == 'M' && same) {
                const rt::Value now = rdd::fieldget(c.to);
                same = now.text() == memos[m++].text();
            }
    }
    rdd::close_area();
    return same;
}

}  // namespace

rt::Value dbwide(const rt::Value& table, const rt::Value& rows) {
    RT_PROC("DBWIDE");
    WideWork work;
    work.screen = rt::con::savescreen(0, 0, rt::con::maxrow(), rt::con::maxcol());
    std::string name = table.is_text() ? rt::alltrim(table.text()) : std::string();
    if (ends_dbf(name)) name.resize(name.size() - 4);
    if (name.empty() || !rows.is_array()) {
        rt::Error e = rt::new_error(static_cast<int>(rt::Gen::Arg), "Argument error", "DBWIDE", 1004);
        rt::raise(e);
        return false;
    }
    // The area of the table's alias (the name without its folder), else a free one.
    const std::string stem = name.substr(folder_of(name).size());
    const int area = rdd::area_of(stem);
    rdd::select_area(area ? area : rdd::free_area());
    work.source = rdd::current_area();
    // Held exclusively from here on: nobody changes it between the structure
    // read and the replacement of its files.
    rdd::close_area();
    RT_LINE;
    net_use(rt::Value(name), rt::Value(1), rt::Value());
    if (!rdd::used()) return false;
    const rt::Value netpath = rt::var_get("NETPATH");
    const std::string file = rdd::table_path((netpath.is_text() ? netpath.text() : std::string()) + name);
    bool changed = false;
    const rt::Value now = rdd::dbstruct();
    const rt::Value rows_new = widened(now, rows, changed);
    if (!changed) return rt::Value();
    // Memo texts are carried only when the memo file is there to read them from.
    std::vector<Carry> carry;
    bool memo = false;
    for (const rt::Value& r : *now.arr()) memo = memo || at1(r, 2).text() == "M";
    if (memo && !rt::fs::exists(memo_file(file))) return false;

    show_wait_box();
    work.fresh = free_table_file(folder_of(file));
    if (work.fresh.empty() || !rdd::create_table(work.fresh, rows_new)) {
        work.fresh.clear();
        return false;
    }
    rdd::select_area(rdd::free_area());
    if (!rdd::use_area(false, work.fresh, spare_alias("WIDE"), rt::Value(false), false)) return false;
    work.fresh_area = rdd::current_area();
    const rt::Value made = rdd::dbstruct();
    for (std::size_t i = 1; i <= now.arr()->size(); ++i) {
        const rt::Value& r = (*now.arr())[i - 1];
        for (std::size_t j = 1; j <= made.arr()->size(); ++j) {
            const rt::Value& m = (*made.arr())[j - 1];
            if (rt::iequal(at1(r, 1).text(), at1(m, 1).text())) {
                const std::string t = at1(m, 2).text();
                carry.push_back({static_cast<int>(i), static_cast<int>(j), t.empty() ? 'C' : t[0], at1(m, 3).as_int(),
                                 at1(m, 4).as_int()});
            }
        }
    }
    if (!copy_records(work.source, work.fresh_area, carry)) return false;
    rdd::select_area(work.fresh_area);
    rdd::close_area();
    work.fresh_area = 0;
    if (!copied_whole(work.source, work.fresh, carry)) return false;
    // The files of an open table cannot be renamed: the table is closed for
    // the swap, and a change another program made to it meanwhile stops the
    // swap, which then leaves the table with that change.
    const std::uint64_t closed_as = table_digest(work.source);
    rdd::select_area(work.source);
    rdd::close_area();
    work.source = 0;
    if (dbwide_swap_hook) dbwide_swap_hook();
    if (!replace_table(work.fresh, file,
                       [closed_as](const std::string& aside) { return still_as_closed(aside, closed_as); }))
        return false;
    work.fresh.clear();
    return rt::Value(true);
}

std::function<void()> dbwide_swap_hook;

RT_ON_RESET(Program) { dbwide_swap_hook = nullptr; }

// ---- registered --------------------------------------------------------------------

RT_FUNC(RECCOPY) {
    reccopy(args[0], args[1]);
    return {};
}
RT_FUNC(MYERR) { myerr(); }
RT_FUNC(DBWIDE) { return dbwide(args[0], args[1]); }

}  // namespace merva
