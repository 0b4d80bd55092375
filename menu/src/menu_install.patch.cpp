#include "menu_install.patch.h"

#include <cstddef>
#include <optional>
#include <vector>

#include "menu_upgrade.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/rdd.h"
#include "rt/text.h"
#include "rt/tracelog.h"

using namespace rt::literals;

namespace merva {

namespace {

constexpr int kKeysWidth = 30;

// Ends the patch through its try block's recovery.
[[noreturn]] void fail(rt::Gen code, const std::string& description, const std::string& file) {
    rt::Error e = rt::new_error(static_cast<int>(code), description, "PATCH");
    e.filename = file;
    rt::raise(e);  // inside the patch's try block this does not return
    throw rt::ThrownError{rt::error_object(e)};
}

std::string without_ext(const std::string& path) {
    const std::size_t dot = path.rfind('.'), slash = path.rfind('\\');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
}

// A stem in the folder under which no table, memo or index file exists.
std::string free_stem(const std::string& folder, const std::string& stem) {
    for (int i = 0; i < 1000; ++i) {
        const std::string s = folder + "\\" + stem + (i ? std::to_string(i) : std::string());
        if (!rt::fs::exists(s + ".dbf") && !rt::fs::exists(s + ".dbt") && !rt::fs::exists(s + ".ntx")) return s;
    }
    fail(rt::Gen::Create, "No free name for a scratch table", folder + "\\" + stem + ".dbf");
}

// Two field values hold the same data (texts without their trailing blanks).
bool same_value(const rt::Value& a, const rt::Value& b) {
    if (a.type_letter() != b.type_letter()) return false;
    if (a.is_text()) return rt::rtrim(a.text()) == rt::rtrim(b.text());
    if (a.is_number()) return a.num() == b.num();
    if (a.is_logical()) return a.log() == b.log();
    if (a.is_date()) return a.date().jd == b.date().jd;
    return a.is_nil() && b.is_nil();
}

// A table file and its memo file, moved together.
struct TableFiles {
    std::string stem;
    std::string dbf() const { return stem + ".dbf"; }
    std::string dbt() const { return stem + ".dbt"; }
    bool has_memo() const { return rt::fs::file(dbt()); }
};

// Puts the rebuilt table in the old one's place. The old files first move
// aside and are compared with the bytes read while the table was held, so a
// change made by another program between the close and the rename is never
// lost; any failure moves every file back.
void swap_tables(const TableFiles& table, const TableFiles& scratch, const std::string& old_dbf,
                 const std::optional<std::string>& old_dbt) {
    const TableFiles aside{free_stem(table.stem.substr(0, table.stem.rfind('\\')), "param_old")};
    std::vector<std::pair<std::string, std::string>> done;  // renames made, to undo
    auto undo = [&] {
        for (auto it = done.rbegin(); it != done.rend(); ++it) rt::fs::frename(it->second, it->first);
    };
    auto move = [&](const std::string& from, const std::string& to) {
        if (rt::fs::frename(from, to)) {
            done.emplace_back(from, to);
            return;
        }
        undo();
        fail(rt::Gen::Write, "The table could not be renamed", from);
    };
    move(table.dbf(), aside.dbf());
    if (old_dbt) move(table.dbt(), aside.dbt());
    if (read_exclusive(aside.dbf()) != old_dbf || (old_dbt && read_exclusive(aside.dbt()) != old_dbt)) {
        undo();
        fail(rt::Gen::Write, "The table was changed by another program while it was rebuilt", table.dbf());
    }
    move(scratch.dbf(), table.dbf());
    if (scratch.has_memo()) move(scratch.dbt(), table.dbt());
    rt::fs::ferase(aside.dbf());
    if (old_dbt) rt::fs::ferase(aside.dbt());
}

// Index files of the folder whose key expression names the field KEYS: their
// keys have the old width now.
void report_keys_indexes(const std::string& base) {
    for (const rt::fs::DirEntry& e : rt::fs::directory(base + "\\*.ntx")) {
        const std::string path = base + "\\" + e.name;
        int h = rt::fs::fopen(path, 0 | 64);
        if (h < 0) continue;
        std::string head;
        rt::fs::fread(h, head, 278);
        rt::fs::fclose(h);
        if (head.size() < 278) continue;
        std::string key = head.substr(22, 256);
        key = rt::upper(key.substr(0, key.find('\0')));
        auto ident = [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        };
        for (std::size_t at = key.find("KEYS"); at != std::string::npos; at = key.find("KEYS", at + 1)) {
            if ((at == 0 || !ident(key[at - 1])) && (at + 4 >= key.size() || !ident(key[at + 4]))) {
                rt::tracelog({rt::Value("индекс по полю KEYS нужно перестроить"_866), rt::Value(path),
                              rt::Value(key)});
                break;
            }
        }
    }
}

// Restores the caller's work area when the patch ends, however it ends.
struct KeepArea {
    int area = rt::rdd::current_area();
    ~KeepArea() { rt::rdd::select_area(area); }
};

void rebuild_param(const std::string& base, std::string& scratch_stem) {
    const TableFiles table{without_ext(rt::fs::truename(base + "\\param.dbf"))};
    // The bytes as they are now, read while no other program has the table
    // open; the table is then held exclusively while it is read.
    const std::optional<std::string> old_dbf = read_exclusive(table.dbf());
    if (!old_dbf) fail(rt::Gen::Open, "The table is open in another program", table.dbf());
    std::optional<std::string> old_dbt;
    if (table.has_memo()) {
        old_dbt = read_exclusive(table.dbt());
        if (!old_dbt) fail(rt::Gen::Open, "The memo file is open in another program", table.dbt());
    }
    if (!rt::rdd::use_area(true, table.dbf(), "", rt::Value(false), false))
        fail(rt::Gen::Open, "Open error", table.dbf());
    const int source = rt::rdd::current_area();

    rt::Value rows = rt::rdd::dbstruct();
    rt::Array& fields = *rows.arr();
    std::size_t keys = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const rt::Value name = (*fields[i].arr())[0];
        if (rt::upper(rt::alltrim(name.text())) == "KEYS") keys = i;
    }
    // The memo file goes with the table only when a field keeps its texts there.
    bool uses_memo = false;
    for (const rt::Value& f : fields) uses_memo = uses_memo || (*f.arr())[1].text() == "M";
    if (!uses_memo) old_dbt.reset();
    const bool had_keys = keys < fields.size();
    if (had_keys) {
        rt::Array& row = *fields[keys].arr();
        if (row[2].as_int() == kKeysWidth && row[3].as_int() == 0) {
            rt::rdd::close_area();
            return;
        }
        row[2] = rt::Value(kKeysWidth);
        row[3] = rt::Value(0);
    } else {
        fields.push_back(rt::Value::array({rt::Value("KEYS"), rt::Value("C"), rt::Value(kKeysWidth), rt::Value(0)}));
    }

    scratch_stem = free_stem(base, "tmp");
    const TableFiles scratch{scratch_stem};
    if (!rt::rdd::create_table(scratch.dbf(), rows)) fail(rt::Gen::Create, "Create error", scratch.dbf());
    if (!rt::rdd::use_area(true, scratch.dbf(), "PATCH_TMP", rt::Value(false), false))
        fail(rt::Gen::Open, "Open error", scratch.dbf());
    const int target = rt::rdd::current_area();

    // Every record in record order, deleted ones included, so record numbers
    // stay; each value is read back from the new table and must be the same.
    rt::rdd::select_area(source);
    const long count = rt::rdd::lastrec();
    const int nfields = rt::rdd::fcount();
    std::vector<rt::Value> values(static_cast<std::size_t>(nfields));
    for (long r = 1; r <= count; ++r) {
        rt::rdd::select_area(source);
        rt::rdd::go_to(r);
        for (int i = 1; i <= nfields; ++i) values[static_cast<std::size_t>(i - 1)] = rt::rdd::fieldget(i);
        const bool deleted = rt::rdd::deleted();
        rt::rdd::select_area(target);
        if (!rt::rdd::append()) fail(rt::Gen::Write, "Append error", scratch.dbf());
        for (int i = 1; i <= nfields; ++i) rt::rdd::fieldput(i, values[static_cast<std::size_t>(i - 1)]);
        if (deleted) rt::rdd::set_deleted(true);
        rt::rdd::commit();
        rt::rdd::go_to(r);
        if (rt::rdd::recno() != r || rt::rdd::deleted() != deleted)
            fail(rt::Gen::Write, "Record " + std::to_string(r) + " was not copied whole", scratch.dbf());
        for (int i = 1; i <= nfields; ++i)
            if (!same_value(rt::rdd::fieldget(i), values[static_cast<std::size_t>(i - 1)]))
                fail(rt::Gen::DataWidth,
                     "Field " + rt::rdd::fieldname(i) + " of record " + std::to_string(r) + " would lose data",
                     table.dbf());
    }
    rt::rdd::select_area(target);
    rt::rdd::close_area();
    rt::rdd::select_area(source);
    rt::rdd::close_area();

    swap_tables(table, scratch, *old_dbf, old_dbt);
    scratch_stem.clear();
    if (had_keys) report_keys_indexes(base);
}

void write_field(const char* name, const rt::Value& v) {
    const int pos = rt::rdd::fieldpos(name);
    if (pos == 0) fail(rt::Gen::NoVar, std::string("No field ") + name, "setting.dbf");
    rt::rdd::fieldput(pos, v);
}

// The first record whose KP, in upper case and without trailing blanks, is
// the code; false at the end of the table.
bool find_code(const std::string& code) {
    const int kp = rt::rdd::fieldpos("KP");
    if (kp == 0) fail(rt::Gen::NoVar, "No field KP", "setting.dbf");
    for (rt::rdd::go_top(); !rt::rdd::eof(); rt::rdd::skip(1)) {
        const rt::Value v = rt::rdd::fieldget(kp);
        if (rt::text_equal(rt::upper(v.text()), code, true)) return true;
    }
    return false;
}

struct SettingRecord {
    const char* code;
    std::string name, path, zip;
};

void update_setting(const std::string& base, const std::string& install) {
    if (!rt::rdd::use_area(true, base + "\\setting.dbf", "SETTING", rt::Value(true), false))
        fail(rt::Gen::Open, "Open error", base + "\\setting.dbf");
    // A table without one of the fields is left as it is, not half written.
    for (const char* field : {"KP", "NAME", "PATH", "ZIP1"})
        if (rt::rdd::fieldpos(field) == 0) fail(rt::Gen::NoVar, std::string("No field ") + field, "setting.dbf");
    const SettingRecord records[] = {
        {"MM", "Главное меню"_866, install + "\\MENU", "MM##_##@.ZIP"},
        {"UU", "Установка новых версий"_866, install + "\\UPD", "UU##_##@.ZIP"},
    };
    for (const SettingRecord& r : records) {
        const bool found = find_code(r.code);
        const rt::Value ok = found ? rt::call("ASK_LOCK") : rt::call("ADD_REC");
        if (!ok.is_logical() || !ok.log()) continue;
        if (!found) write_field("KP", rt::Value(r.code));
        write_field("NAME", rt::Value(r.name));
        write_field("PATH", rt::Value(r.path));
        write_field("ZIP1", rt::Value(r.zip));
    }
    rt::rdd::close_area();
}

}  // namespace

bool patch_param(const std::string& base) {
    RT_PROC("PATCH_PARAM");
    if (!rt::fs::file(base + "\\param.dbf")) return true;
    KeepArea keep;
    std::string scratch;
    bool ok = true;
    rt::try_block([&] { rebuild_param(base, scratch); },
                  [&](const rt::Value&) {
                      ok = false;
                      rt::rdd::close_all();
                      if (!scratch.empty()) {
                          rt::fs::ferase(scratch + ".dbf");
                          if (rt::fs::file(scratch + ".dbt")) rt::fs::ferase(scratch + ".dbt");
                      }
                      rt::tracelog({rt::Value("возникли ошибки при обновлении базы param.dbf"_866), rt::Value(base)});
                  });
    return ok;
}

bool patch_setting(const std::string& base, const std::string& install) {
    RT_PROC("PATCH_SETTING");
    if (!rt::fs::file(base + "\\setting.dbf")) return true;
    KeepArea keep;
    bool ok = true;
    rt::try_block([&] { update_setting(base, install); },
                  [&](const rt::Value&) {
                      ok = false;
                      rt::rdd::close_all();
                      rt::tracelog(
                          {rt::Value("возникли ошибки при обновлении базы setting.dbf"_866), rt::Value(base)});
                  });
    return ok;
}

}  // namespace merva

// The installer runs the two patches by name, with the base folder and the
// installation folder; false tells it the patch failed.
RT_FUNC(PATCH_PARAM) { return rt::Value(merva::patch_param(rt::str_arg(args, 0))); }
RT_FUNC(PATCH_SETTING) { return rt::Value(merva::patch_setting(rt::str_arg(args, 0), rt::str_arg(args, 1))); }
