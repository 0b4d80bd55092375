#include "menu_install.patch.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "menu_install.h"
#include "menu_upgrade.h"
#include "net.locks.h"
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

// A table file and its memo file.
struct TableFiles {
    std::string stem;
    std::string dbf() const { return stem + ".dbf"; }
    std::string dbt() const { return stem + ".dbt"; }
    bool has_memo() const { return rt::fs::file(dbt()); }
};

// Puts the rebuilt table file in the old one's place (the memo file stays
// as it is: the rebuilt records point at the same memo blocks). The old file
// first moves aside and is compared with the bytes read while the table was
// held, so a change made by another program between the read and the rename
// is never lost; any failure moves the files back.
void swap_tables(const TableFiles& table, const TableFiles& scratch, const std::string& old_dbf) {
    const std::string aside = free_stem(table.stem.substr(0, table.stem.rfind('\\')), "param_old") + ".dbf";
    if (!rt::fs::frename(table.dbf(), aside)) fail(rt::Gen::Write, "The table could not be renamed", table.dbf());
    auto undo_fail = [&](const char* why) {
        rt::fs::frename(aside, table.dbf());
        fail(rt::Gen::Write, why, table.dbf());
    };
    if (read_exclusive(aside) != old_dbf) undo_fail("The table was changed by another program while it was rebuilt");
    if (!rt::fs::frename(scratch.dbf(), table.dbf())) undo_fail("The rebuilt table could not be renamed");
    rt::fs::ferase(aside);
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
        auto ident = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; };
        for (std::size_t at = key.find("KEYS"); at != std::string::npos; at = key.find("KEYS", at + 1)) {
            if ((at == 0 || !ident(key[at - 1])) && (at + 4 >= key.size() || !ident(key[at + 4]))) {
                rt::tracelog({rt::Value("индекс по полю KEYS нужно перестроить"_866), rt::Value(path), rt::Value(key)});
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
    // open; the rebuild works on them.
    const std::optional<std::string> old_dbf = read_exclusive(table.dbf());
    if (!old_dbf) fail(rt::Gen::Open, "The table is open in another program", table.dbf());
    if (!rt::rdd::use_area(true, table.dbf(), "", rt::Value(false), false))
        fail(rt::Gen::Open, "Open error", table.dbf());
    rt::Value rows = rt::rdd::dbstruct();
    rt::rdd::close_area();

    rt::Array& fields = *rows.arr();
    std::size_t keys = fields.size();
    bool uses_memo = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const rt::Array& row = *fields[i].arr();
        if (rt::upper(rt::alltrim(row[0].text())) == "KEYS") keys = i;
        uses_memo = uses_memo || row[1].text() == "M";
    }
    // The memo texts stay in the memo file, which must be there and free:
    // without it the table is not touched.
    if (uses_memo) {
        if (!table.has_memo()) fail(rt::Gen::Open, "The memo file is missing", table.dbt());
        if (!read_exclusive(table.dbt())) fail(rt::Gen::Open, "The memo file is open in another program", table.dbt());
    }
    const bool had_keys = keys < fields.size();
    if (had_keys) {
        rt::Array& row = *fields[keys].arr();
        if (row[2].as_int() == kKeysWidth && row[3].as_int() == 0) return;
        row[2] = rt::Value(kKeysWidth);
        row[3] = rt::Value(0);
    } else {
        fields.push_back(rt::Value::array({rt::Value("KEYS"), rt::Value("C"), rt::Value(kKeysWidth), rt::Value(0)}));
    }

    std::string rebuilt, why;
    if (!rt::rdd::restructured_table(*old_dbf, rows, rebuilt, why)) fail(rt::Gen::DataWidth, why, table.dbf());
    scratch_stem = free_stem(base, "tmp");
    const TableFiles scratch{scratch_stem};
    // Written, read back whole and opened as a table before it takes the
    // old one's place.
    if (!rt::fs::memowrit(scratch.dbf(), rebuilt, false) || read_exclusive(scratch.dbf()) != rebuilt)
        fail(rt::Gen::Write, "Write error", scratch.dbf());
    if (!rt::rdd::use_area(true, scratch.dbf(), "PATCH_TMP", rt::Value(false), true))
        fail(rt::Gen::Open, "Open error", scratch.dbf());
    rt::rdd::close_area();

    swap_tables(table, scratch, *old_dbf);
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

void update_setting(const std::string& base, const std::string& install, std::string& why) {
    if (!rt::rdd::use_area(true, base + "\\setting.dbf", "SETTING", rt::Value(true), false))
        fail(rt::Gen::Open, "Open error", base + "\\setting.dbf");
    // A table without one of the fields is left as it is, not half written.
    for (const char* field : {"KP", "NAME", "PATH", "ZIP1"})
        if (rt::rdd::fieldpos(field) == 0) fail(rt::Gen::NoVar, std::string("No field ") + field, "setting.dbf");
    const SettingRecord records[] = {
        {"MM", "Главное меню"_866, join_path(install, "MENU"), "MM##_##@.ZIP"},
        {"UU", "Установка новых версий"_866, join_path(install, "UPD"), "UU##_##@.ZIP"},
    };
    // A value longer than its text field would be stored cut: nothing is
    // written then, and the reason goes to the installer.
    const rt::Value rows = rt::rdd::dbstruct();
    auto width = [&](const char* field) {
        for (const rt::Value& row : *rows.arr())
            if (rt::upper(rt::alltrim(rt::at1(row, 1).text())) == field && rt::at1(row, 2).text() == "C")
                return rt::at1(row, 3).as_int();
        return -1;  // not a text field: the table engine checks the value
    };
    for (const SettingRecord& r : records) {
        const std::pair<const char*, const std::string*> values[] = {
            {"KP", nullptr}, {"NAME", &r.name}, {"PATH", &r.path}, {"ZIP1", &r.zip}};
        for (const auto& [field, value] : values) {
            const std::size_t length = value ? value->size() : std::string_view(r.code).size();
            const int w = width(field);
            if (w >= 0 && length > static_cast<std::size_t>(w)) {
                why = "поле "_866 + field + " (" + std::to_string(w) + ") короче значения "_866 + r.code;
                fail(rt::Gen::DataWidth, "A value is longer than its field", base + "\\setting.dbf");
            }
        }
    }
    for (const SettingRecord& r : records) {
        const bool found = find_code(r.code);
        const bool ok = found ? ask_lock(rt::Args{}) : add_rec(std::nullopt);
        if (!ok) continue;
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

bool patch_setting(const std::string& base, const std::string& install, std::string* why) {
    RT_PROC("PATCH_SETTING");
    if (!rt::fs::file(base + "\\setting.dbf")) return true;
    KeepArea keep;
    bool ok = true;
    std::string reason;
    rt::try_block([&] { update_setting(base, install, reason); },
                  [&](const rt::Value&) {
                      ok = false;
                      rt::rdd::close_all();
                      rt::tracelog({rt::Value("возникли ошибки при обновлении базы setting.dbf"_866), rt::Value(base)});
                  });
    if (why) *why = reason;
    return ok;
}

}  // namespace merva

// The patches by name, with the base folder and the installation folder;
// false, or the reason as a text, when the patch failed.
RT_FUNC(PATCH_PARAM) { return rt::Value(merva::patch_param(rt::str_arg(args, 0))); }
RT_FUNC(PATCH_SETTING) {
    std::string why;
    if (merva::patch_setting(rt::str_arg(args, 0), rt::str_arg(args, 1), &why)) return rt::Value(true);
    return why.empty() ? rt::Value(false) : rt::Value(why);
}
