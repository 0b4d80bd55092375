// Desk utilities on tables: signature lines from SPR_SIGN, a table created
// from a structure table, and the structure of an open table written as one.
#include <string>

#include "net.h"
#include "net.maint.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/macro.h"
#include "rt/rdd.h"
#include "rt/text.h"

namespace merva {

namespace rdd = rt::rdd;

namespace {

// A name without any "." gets ".dbf" (a "." in a folder's name counts too).
std::string with_dbf(const rt::Value& v) {
    std::string name = v.is_text() ? rt::alltrim(v.text()) : std::string();
    if (!name.empty() && name.find('.') == std::string::npos) name += ".dbf";
    return name;
}

bool same_table(const std::string& a, const std::string& b) {
    return rt::iequal(rt::fs::truename(a), rt::fs::truename(b));
}

// The create error (with default) for a call that would write a table over
// the one it reads.
void refuse_to_replace(const std::string& file, const char* what, const char* op) {
    rt::Error e = rt::new_error(static_cast<int>(rt::Gen::Create), what, op, 1004);
    e.filename = file;
    e.candefault = true;
    rt::raise(e);
}

}  // namespace

// SIGNATURE(key): the lines STR1..STR5 of the key's record up to the last
// non-empty one, each followed by CR LF; "" when the key is not found.
rt::Value signature(const rt::Value& key) {
    RT_PROC("SIGNATURE");
    const int open_before = rdd::area_of("SPR_SIGN");
    const int back = rdd::current_area();
    const bool had_alias = !rdd::area_info(back).alias.empty();
    if (!open_before) {
        rdd::select_area(rdd::free_area());
        RT_LINE;
        net_use(rt::Value("SPR_SIGN/SPR_SIGN"), rt::Value(), rt::Value());
    } else {
        rdd::select_area(open_before);
    }
    std::string out;
    // A table that did not open holds no signatures: nothing is sought in the empty area.
    RT_LINE;
    if (rdd::used()) rdd::seek(key, rt::Value());
    // FOUND answers, not the seek: a raised error's answer leaves the mark as it was.
    if (rdd::used() && rdd::found()) {
        bool any = false;
        for (int i = 5; i >= 1; --i) {
            RT_LINE;
            const rt::Value v = rt::macro::eval("STR" + std::to_string(i));
            const std::string line = rt::rtrim(v.is_text() ? v.text() : std::string());
            any = any || !line.empty();
            if (any) out = line + "\r\n" + out;
        }
    }
    if (!open_before) rdd::close_area();
    if (had_alias) rdd::select_area(back);
    return rt::Value(out);
}

// DBFCREATE(structure, new): the new table is made under a free name in
// its folder and takes the target's place only when it was made whole; a
// target that is the structure table itself is refused.
bool dbfcreate(const rt::Value& structure, const rt::Value& target) {
    RT_PROC("DBFCREATE");
    const std::string from = with_dbf(structure), to = with_dbf(target);
    if (from.empty() || !rt::fs::file(from)) return false;
    const std::string file = rdd::table_path(to);
    if (same_table(from, file)) {
        RT_LINE;
        refuse_to_replace(file, "Create error: the structure table cannot be replaced by itself", "DBFCREATE");
        return false;
    }
    const int back = rdd::current_area();
    const std::string fresh = free_table_file(folder_of(file));
    if (fresh.empty()) return false;
    rdd::select_area(rdd::free_area());
    struct Cleanup {
        int back;
        std::string fresh;
        ~Cleanup() {
            if (!fresh.empty()) erase_table(fresh);
            rdd::select_area(back);
        }
    } cleanup{back, fresh};
    RT_LINE;
    const bool made = rdd::create_from(fresh, from, false, "__DBFCREATE");
    if (rdd::used()) rdd::close_area();
    if (!made || !replace_table(fresh, file)) return false;
    cleanup.fresh.clear();
    return true;
}

// EXTCREATE(area, structure): the area's structure written as a structure
// table; a structure table that is the area's own table is refused.
bool extcreate(const rt::Value& area, const rt::Value& structure) {
    RT_PROC("EXTCREATE");
    if (area.is_number()) {
        rdd::select_area(area.as_int());
    } else if (area.is_text()) {
        const int n = rdd::area_of(rt::alltrim(area.text()));
        rdd::select_area(n ? n : rdd::free_area());
    }
    const std::string name = with_dbf(structure);
    if (!rdd::used()) return false;
    // Written over the table it describes, the structure table would take
    // that table's records with it.
    const std::string file = rdd::table_path(name);
    if (same_table(rdd::area_info(rdd::current_area()).file, file)) {
        RT_LINE;
        refuse_to_replace(file, "Create error: the table cannot be replaced by its own structure", "EXTCREATE");
        return false;
    }
    RT_LINE;
    rdd::copy_struct_extended(name);
    return true;
}

RT_FUNC(SIGNATURE) { return signature(args[0]); }
RT_FUNC(DBFCREATE) { return dbfcreate(args[0], args[1]); }
RT_FUNC(EXTCREATE) { return extcreate(args[0], args[1]); }

}  // namespace merva
