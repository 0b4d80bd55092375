// Tables as whole files: creation from field rows or from a structure
// table, the structure table of an open table, and appending the records of
// one table to another.
#include <algorithm>

#include "area.h"
#include "rt/fs.h"
#include "rt/rdd.h"
#include "rt/sets.h"
#include "rt/text.h"

namespace rt::rdd {

namespace {

// Field rows {name, type, length, decimals} as DBSTRUCT gives them.
bool rows_to_fields(const Value& rows, std::vector<FieldDesc>& out, std::string& why) {
    // The rows must form an array of arrays. On any failure `why` holds a reason that callers add
    // to their own error text, and `out` may already hold the fields converted before the bad row.
    if (!rows.is_array()) {
        why = "no field list";
        return false;
    }
    for (const Value& row : *rows.arr()) {
        // A row needs only a name and a type. A length or decimals entry that is not a number
        // reads as 0.
        if (!row.is_array() || row.arr()->size() < 2) {
            why = "a field row is not {name, type, length, decimals}";
            return false;
        }
        FieldDesc f;
        f.name = upper(alltrim(at1(row, 1).text()));
        const std::string t = upper(alltrim(at1(row, 2).text()));
        // An empty type becomes '?', which is left for check_fields to judge rather than refused
        // here.
        f.type = t.empty() ? '?' : t[0];
        f.len = at1(row, 3).is_number() ? at1(row, 3).as_int() : 0;
        f.dec = at1(row, 4).is_number() ? at1(row, 4).as_int() : 0;
        // Date, logical and memo fields get fixed widths whatever length was given, and only
        // numeric fields keep decimals. For example, {"born", "d", 0, 5} becomes BORN, D, 8, 0,
        // while {"price", "n", 10, 2} stays PRICE, N, 10, 2.
        if (f.type == 'D') f.len = 8;
        if (f.type == 'L') f.len = 1;
        if (f.type == 'M') f.len = 10;
        if (f.type != 'N') f.dec = 0;
        out.push_back(std::move(f));
    }
    // An empty result from check_fields means the whole list is accepted.
    why = check_fields(out);
    return why.empty();
}

// An alias for a table opened for a moment, clashing with none in use.
std::string work_alias() {
    // Tries __WORK1, __WORK2 and so on, and returns the first name that no open area uses. area_of
    // compares names without regard to case.
    for (int n = 1;; ++n) {
        std::string a = "__WORK" + std::to_string(n);
        if (!area_of(a)) return a;
    }
}

// Drops an extension only when its dot comes after the last backslash, then adds ".dbt".
// "C:\DATA\CUST.DBF" gives "C:\DATA\CUST.dbt", and "C:\DATA.X\CUST" gives "C:\DATA.X\CUST.dbt".
std::string memo_path(const std::string& table) {
    std::string m = table;
    std::size_t dot = m.rfind('.'), slash = m.rfind('\\');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) m.resize(dot);
    return m + ".dbt";
}

// Creates the table file, and also the memo file when any field is a memo. If the memo file fails,
// the table file is erased, so a failed try leaves no table file behind. The loop tries again for
// as long as table_error answers yes.
bool create_files(const std::string& path, const std::vector<FieldDesc>& fields) {
    bool memo = false;
    for (const FieldDesc& f : fields) memo = memo || f.type == 'M';
    for (;;) {
        Failure why;
        bool ok = Dbf::create(path, fields, why);
        if (ok && memo) {
            ok = Dbt::create(memo_path(path), why);
            if (!ok) fs::ferase(path);
        }
        if (ok) return true;
        // The error is retryable only when the host reported an OS code. The general code comes
        // from the failure, or is Gen::Create when the failure gives none.
        Error e = make_error(why.gencode ? why.gencode : static_cast<int>(Gen::Create), 1004,
                             why.message.empty() ? "Create error" : why.message, path, why.oscode, why.oscode != 0,
                             true);
        if (table_error(e)) continue;
        return false;
    }
}

}  // namespace

bool create_table(const std::string& file, const Value& rows) {
    const std::string path = table_path(file);
    std::vector<FieldDesc> fields;
    std::string why;
    if (!rows_to_fields(rows, fields, why)) {
        // A bad field list is not retryable, so the error is raised once and the call fails.
        Error e = make_error(static_cast<int>(Gen::Create), 1004, "Create error: " + why, path, 0, false, true);
        raise(e);
        return false;
    }
    return create_files(path, fields);
}

// Writes the structure of the current area's table into a new table with one record per field, in
// the four-field layout that create_from reads back.
bool copy_struct_extended(const std::string& file) {
    Area& a = cur();
    if (!a.open()) return false;
    // The structure must be read now, while the source table is still the selected area.
    const Value rows = dbstruct();
    const std::string path = table_path(file);
    std::vector<FieldDesc> ext = {{"FIELD_NAME", 'C', 10, 0, 0},
                                  {"FIELD_TYPE", 'C', 1, 0, 0},
                                  {"FIELD_LEN", 'N', 3, 0, 0},
                                  {"FIELD_DEC", 'N', 3, 0, 0}};
    // When this fails, the selected area has not yet been changed.
    if (!create_files(path, ext)) return false;
    const int back = current_area();
    select_area(free_area());
    // The new table is opened exclusive and writable in a free area under a work alias. The
    // caller's area is selected again afterwards, whether or not the open worked.
    bool ok = use_area(false, path, work_alias(), Value(false), false);
    if (ok) {
        for (const Value& row : *rows.arr()) {
            // If an append fails, the copy stops there. The result still reports only whether the
            // open succeeded.
            if (!append()) break;
            int len = at1(row, 3).as_int(), dec = at1(row, 4).as_int();
            // A character field longer than 255 keeps its low byte in FIELD_LEN and the rest in
            // FIELD_DEC. A length of 300 is stored as len 44, dec 1.
            if (at1(row, 2).text() == "C" && len > 255) {
                dec = len / 256;
                len %= 256;
            }
            fieldput(1, at1(row, 1));
            fieldput(2, at1(row, 2));
            fieldput(3, Value(len));
            fieldput(4, Value(dec));
        }
        // Closes the work area, which is the one currently selected.
        close_area();
    }
    select_area(back);
    return ok;
}

// Reads a structure table, shared and read-only, into field rows. It then creates `file` from
// those rows and opens it with `alias`, in a new area when `new_area` is set.
bool create_from(const std::string& file, const std::string& from, bool new_area, const std::string& alias) {
    const int back = current_area();
    select_area(free_area());
    bool ok = use_area(false, from, work_alias(), Value(true), true);
    Array rows;
    if (ok) {
        // A missing column gives position 0, and fieldget(0) then returns an empty Value.
        int fn = fieldpos("FIELD_NAME"), ft = fieldpos("FIELD_TYPE"), fl = fieldpos("FIELD_LEN"),
            fd = fieldpos("FIELD_DEC");
        for (go_top(); !eof(); skip(1)) {
            const Value tv = fieldget(ft);
            std::string type = upper(alltrim(tv.text()));
            int len = fieldget(fl).as_int(), dec = fieldget(fd).as_int();
            // This undoes the split made by copy_struct_extended: len 44 with dec 1 gives 300 with
            // dec 0.
            if (type == "C") {
                len += 256 * dec;
                dec = 0;
            }
            rows.push_back(Value::array({fieldget(fn), Value(type), Value(len), Value(dec)}));
        }
        close_area();
    }
    // The caller's area is selected again before the new table is opened, so the open applies to
    // the caller's area or to a new one.
    select_area(back);
    if (!ok) return false;
    if (!create_table(file, Value::array(std::move(rows)))) return false;
    return use_area(new_area, file, alias, Value(), false);
}

// Appends every record of `file` to the current area's table, field by field wherever the names
// match. A non-empty `names` restricts the copy to the fields it lists, compared in upper case
// after trimming.
bool append_from(const std::string& file, const Value& names) {
    Area& target = cur();
    if (!target.open()) return false;
    const int to = current_area();
    std::vector<std::string> wanted;
    if (names.is_array())
        for (const Value& n : *names.arr())
            if (n.is_text() && !alltrim(n.text()).empty()) wanted.push_back(upper(alltrim(n.text())));
    // The source is opened shared and read-only in a free area, and the target stays the area
    // numbered `to`.
    const int from = free_area();
    select_area(from);
    if (!use_area(false, file, work_alias(), Value(true), true)) {
        select_area(to);
        return false;
    }
    // Field pairs: position in the source, position in the target.
    std::vector<std::pair<int, int>> pairs;
    // The pairs are worked out once. fieldpos only looks in the selected area, so the target is
    // selected for each lookup and the source is selected again afterwards.
    for (int i = 1; i <= fcount(); ++i) {
        std::string name = fieldname(i);
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), name) == wanted.end()) continue;
        select_area(to);
        int j = fieldpos(name);
        select_area(from);
        if (j > 0) pairs.emplace_back(i, j);
    }
    bool ok = true;
    // Each source record is read in full, with its deletion mark, before the target is selected to
    // append and fill the new record.
    for (go_top(); !eof(); skip(1)) {
        std::vector<Value> values;
        for (auto [i, j] : pairs) values.push_back(fieldget(i));
        const bool del = deleted();
        select_area(to);
        if (!append()) {
            ok = false;
            select_area(from);
            break;
        }
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const FieldDesc& f = target.dbf.fields()[static_cast<std::size_t>(pairs[k].second - 1)];
            Value v = values[k];
            // A narrowed text is cut, a number too wide for the field is left blank.
            if (f.type == 'C' && v.is_text() && static_cast<int>(v.text().size()) > f.len)
                v = Value(v.text().substr(0, static_cast<std::size_t>(f.len)));
            // The number is first encoded into a scratch buffer, so a value that does not fit
            // never reaches the record. Fields wider than the buffer are skipped.
            char probe[256];
            if (f.type == 'N' && v.is_number() && (f.len > 255 || encode(f, v, probe) != Put::Ok)) continue;
            // An empty date, whose day number is 0, is not written, so the target field keeps its
            // blank.
            if (f.type == 'D' && v.is_date() && v.date().jd == 0) continue;
            fieldput(pairs[k].second, v);
        }
        // The new target record takes over the source record's deletion mark.
        if (del) set_deleted(true);
        select_area(from);
    }
    // Closes the source area, which is the one selected at this point. The target's last record
    // and files are then committed.
    close_area();
    select_area(to);
    commit();
    return ok;
}

// The rows are checked and converted first, and restructure is reached only when they pass. `out`
// and `why` are filled by whichever step ends the call.
bool restructured_table(std::string_view table, const Value& rows, std::string& out, std::string& why) {
    std::vector<FieldDesc> fields;
    return rows_to_fields(rows, fields, why) && restructure(table, fields, out, why);
}

}  // namespace rt::rdd
