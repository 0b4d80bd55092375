// Work areas and aliases: the only part of the table engine that knows the
// current area, SET DELETED, filters and the record buffer. The files
// themselves are dbf/dbt/ntx; the lock bytes are lock.h's.
#include <algorithm>
#include <cstring>
#include <utility>

#include "area.h"
#include "lock.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/rdd.h"
#include "rt/reset.h"
#include "rt/sets.h"
#include "rt/text.h"

namespace rt::rdd {

namespace {

// Valid area numbers run from 1 to this value. area_at and select_area refuse others.
constexpr int kMaxAreas = 65534;

// The whole engine's state, made on first use by st(). areas[n-1] holds area n and is created on
// demand. serial counts every successful open.
struct State {
    std::string driver = "DBFNTX";
    int current = 1;
    bool neterr = false;
    std::uint64_t serial = 0;
    std::vector<std::unique_ptr<Area>> areas;
};
State& st() {
    static State s;
    return s;
}

// An alias is a name of the expression language: ASCII letters, digits and
// "_", not starting with a digit (a table named with blanks or Cyrillic
// letters needs an alias of its own).
bool valid_alias(std::string_view a) {
    // Takes 1 to 63 characters. "CUST_2" and "_X" pass, while "2CUST" and "MY CUST" fail.
    if (a.empty() || a.size() > 63) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(a[i]);
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

// The file name's stem: "C:\DATA\CUST.DBF" gives "CUST".
std::string stem_of(std::string_view path) {
    // A path may end its directory part with a backslash, a slash or a drive colon, so
    // "D:CUST.DBF" also gives "CUST". A leading dot is kept, so ".DBF" stays ".DBF".
    std::size_t slash = path.find_last_of("\\/:");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

bool has_extension(std::string_view path) {
    std::size_t slash = path.find_last_of("\\/:");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Only the name part counts: "DIR.X\CUST" has no extension, and "CUST.OLD" has one.
    return name.find('.') != std::string_view::npos;
}

// Runs `body` in every area that holds a table, and selects the current one again.
template <class Body>
void each_open(Body&& body) {
    // The current area is set directly, without select_area, so the body works on that area
    // through cur(). The previous selection is restored after the last area.
    int old = st().current;
    for (const auto& a : st().areas)
        if (a && a->open()) {
            st().current = a->number;
            body();
        }
    st().current = old;
}

// The record is covered for writing, or the error block was told why not.
bool may_write(Area& a, std::string_view op) {
    // The checks run in order: read-only, then damage, then the lock. In a shared table a lock is
    // needed unless the table is locked, the record is a freshly appended one, or the record is in
    // the area's lock list.
    int gen = 0, sub = 0;
    std::string what;
    if (a.dbf.readonly()) {
        gen = static_cast<int>(Gen::ReadOnly), sub = 1025, what = "Write to a table opened read-only";
    } else if (!a.dbf.damage().empty()) {
        gen = static_cast<int>(Gen::Corruption), sub = 1012, what = "Table may not be written: " + a.dbf.damage();
    } else if (a.dbf.shared() && !a.table_locked && !a.fresh &&
               std::find(a.locks.begin(), a.locks.end(), a.rec) == a.locks.end()) {
        gen = static_cast<int>(Gen::Unlocked), sub = 1022, what = "Lock required";
    } else {
        return true;
    }
    // None of these errors can be retried. Whatever the handler answers, the write is refused.
    Error e = make_error(gen, sub, what, a.dbf.path(), 0, false, true);
    e.operation = std::string(op);
    raise(e);
    return false;
}

// Table, memo and index files to disk: a commit and a close. A flush the
// host refuses is a write error naming the file: what was written may not be
// on the disk. Every file is flushed before the first error is raised.
void sync_files(Area& a) {
    // A read-only table has nothing to flush.
    if (a.dbf.readonly()) return;
    std::vector<std::pair<std::string, int>> failed;
    int err = 0;
    if (!a.dbf.flush(err)) failed.emplace_back(a.dbf.path(), err);
    // `err` is reset so a failed file never reports the code of an earlier one. An OS code of 0 is
    // reported as WriteFault.
    err = 0;
    if (!a.dbt.flush(err)) failed.emplace_back(a.dbt.path(), err);
    sync_orders(a, failed);
    for (const auto& [file, code] : failed) {
        Error e = make_error(static_cast<int>(Gen::Write), 1011, "Write error", file, code ? code : fs::err::WriteFault,
                             false, true);
        raise(e);
    }
}

void release_records(Area& a) {
    // Only record locks are released here. A table lock stays.
    for (std::uint32_t r : a.locks) a.dbf.unlock_record(r);
    a.locks.clear();
}

void write_error(Area& a, int oscode, std::string_view what) {
    Error e = make_error(static_cast<int>(Gen::Write), 1011, what, a.dbf.path(), oscode, false, true);
    raise(e);
}

// One step in record order; false past either end (the area then stands on the phantom record).
bool natural_step(Area& a, int dir) {
    if (dir > 0) {
        // Stepping forward from the phantom record tries the record after the last one. When the
        // count has grown, for example through another process's append, that record can be
        // loaded.
        std::uint32_t r = a.at_eof ? a.lastrec() + 1 : a.rec + 1;
        if (r > a.dbf.count()) a.dbf.reread_count();
        load(a, r);
        return !a.at_eof;
    }
    // Record 1 has no predecessor. From the phantom, rec is count+1, so stepping back reaches the
    // last record.
    if (a.rec <= 1) return false;
    load(a, a.rec - 1);
    return !a.at_eof;
}

bool step(Area& a, int dir) { return a.order > 0 ? order_step(a, dir) : natural_step(a, dir); }

// Moves on from the current record to the nearest visible one in `dir`.
bool seek_visible(Area& a, int dir) {
    // Deleted records, when SET DELETED is on, and records the filter rejects are passed over. The
    // result is false when the end is reached first.
    while (!a.at_eof && !visible(a))
        if (!step(a, dir)) return false;
    return !a.at_eof;
}

Area* find_alias(std::string_view alias) {
    // An empty alias, FIELD and _FIELD all mean the current area, even when it has no table. An
    // alias no open area uses gives nullptr.
    if (alias.empty() || iequal(alias, "FIELD") || iequal(alias, "_FIELD")) return &cur();
    int n = area_of(alias);
    return n ? area_at(n) : nullptr;
}

// Runs `body` with area `n` selected and selects the previous one again.
template <class Body>
void with_area(int n, Body&& body) {
    // The destructor selects the previous area again even when the body throws.
    struct Back {
        int old;
        ~Back() { st().current = old; }
    } back{st().current};
    st().current = n;
    body();
}

macro::FieldHooks make_hooks() {
    macro::FieldHooks h;
    h.get = [](std::string_view alias, std::string_view name, Value& out) {
        Area* a = find_alias(alias);
        // With an empty alias and no open table the status is NoField, not NoAlias. field_index
        // counts from 0 and gives -1 when the name is unknown.
        if (!a || !a->open()) return alias.empty() ? macro::FieldStatus::NoField : macro::FieldStatus::NoAlias;
        int i = a->dbf.field_index(name);
        if (i < 0) return macro::FieldStatus::NoField;
        with_area(a->number, [&] { out = fieldget(i + 1); });
        return macro::FieldStatus::Ok;
    };
    h.put = [](std::string_view alias, std::string_view name, const Value& v) {
        Area* a = find_alias(alias);
        if (!a || !a->open()) return alias.empty() ? macro::FieldStatus::NoField : macro::FieldStatus::NoAlias;
        int i = a->dbf.field_index(name);
        if (i < 0) return macro::FieldStatus::NoField;
        with_area(a->number, [&] { fieldput(i + 1, v); });
        return macro::FieldStatus::Ok;
    };
    h.in_area = [](std::string_view alias, const std::function<void()>& body) {
        Area* a = find_alias(alias);
        // An empty alias runs the body in the current area, even when that area has no table.
        if (!a || (!alias.empty() && !a->open())) return macro::FieldStatus::NoAlias;
        with_area(a->number, body);
        return macro::FieldStatus::Ok;
    };
    // A handle is the field's position and the open's serial number.
    h.resolve = [](std::string_view name) -> int {
        Area& a = cur();
        if (!a.open()) return -1;
        int i = a.dbf.field_index(name);
        if (i < 0) return -1;
        // Bits 12 and up hold the serial modulo 0x7FFFF, and the low 12 bits hold the 0-based
        // field index. Serial 3 with field index 5 gives (3 << 12) | 5 = 12293.
        return static_cast<int>((a.serial % 0x7FFFF) << 12) | i;
    };
    h.read = [](int handle, Value& out) {
        Area& a = cur();
        // A handle taken before the table was reopened, or in another area, carries a different
        // serial in its high bits and reads as NoField.
        if (!a.open() || static_cast<int>((a.serial % 0x7FFFF) << 12) != (handle & ~0xFFF))
            return macro::FieldStatus::NoField;
        int i = handle & 0xFFF;
        if (i >= static_cast<int>(a.dbf.fields().size())) return macro::FieldStatus::NoField;
        out = fieldget(i + 1);
        return macro::FieldStatus::Ok;
    };
    return h;
}

// The hooks are installed during static initialization.
const bool g_hooks = (macro::set_field_hooks(make_hooks()), true);

}  // namespace

// ---- areas -------------------------------------------------------------------

Area* area_at(int n) {
    // Any number in range gets an Area object, created empty when first asked for. Out-of-range
    // numbers give nullptr.
    if (n < 1 || n > kMaxAreas) return nullptr;
    auto& v = st().areas;
    if (static_cast<std::size_t>(n) > v.size()) v.resize(static_cast<std::size_t>(n));
    auto& slot = v[static_cast<std::size_t>(n - 1)];
    if (!slot) {
        slot = std::make_unique<Area>();
        slot->number = n;
    }
    return slot.get();
}

// cur() dereferences without a check, because st().current is only ever given numbers in range.
Area& cur() { return *area_at(st().current); }

std::string default_driver() { return st().driver; }
// Returns the previous driver name. An empty name changes nothing, and any other name is stored in
// upper case.
std::string default_driver(std::string name) {
    std::string old = st().driver;
    if (!name.empty()) st().driver = upper(name);
    return old;
}
int current_area() { return st().current; }
int select_area(int area) {
    int old = st().current;
    // Area 0 means the first free area. A number out of range leaves the selection as it was, and
    // the previous area is returned either way.
    if (area == 0) area = free_area();
    if (area >= 1 && area <= kMaxAreas) st().current = area;
    return old;
}
int free_area() {
    const auto& v = st().areas;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (!v[i] || !v[i]->open()) return static_cast<int>(i + 1);
    return static_cast<int>(std::min<std::size_t>(v.size() + 1, kMaxAreas));
}
int area_of(std::string_view alias) {
    for (const auto& a : st().areas)
        if (a && a->open() && iequal(a->alias, alias)) return a->number;
    return 0;
}
void close_all() { each_open(close_area); }

// Every table closed (its records and header written, its locks gone), no
// work area left, area 1 selected, NETERR off and the default driver. The
// open count goes on, so that a field handle of a table closed here stays
// stale.
RT_ON_RESET(Tables) {
    try {
        // close_area works on the current area, and each_open selects each open one in turn.
        close_all();
    } catch (...) {
        // A table that could not be written has reported why; it is closed all the same.
    }
    State fresh;
    // The serial is carried over, so handles taken before the reset never match a later open.
    fresh.serial = st().serial;
    st() = std::move(fresh);
}

void no_table(std::string_view op) {
    // Unlike make_error's errors, this one names the DBCMD subsystem.
    Error e = new_error(static_cast<int>(Gen::NoTable), "Workarea not in use", op, 2001);
    e.subsystem = "DBCMD";
    raise(e);
}

bool neterr() { return st().neterr; }
bool neterr(bool on) {
    bool old = st().neterr;
    st().neterr = on;
    return old;
}

AreaInfo area_info(int n) {
    AreaInfo info;
    Area* a = area_at(n);
    if (!a || !a->open()) return info;
    info.alias = a->alias;
    info.recno = static_cast<long>(a->rec);
    info.filter = a->filter_text;
    info.order = a->order;
    info.key = order_key_text(*a, a->order);
    info.file = a->dbf.path();
    return info;
}

// ---- errors ------------------------------------------------------------------

Error make_error(int gencode, int subcode, std::string_view description, const std::string& file, int oscode,
                 bool canretry, bool candefault) {
    Error e = new_error(gencode, description, {}, subcode);
    // The subsystem is always DBFNTX, whatever default driver is set.
    e.subsystem = "DBFNTX";
    e.filename = file;
    e.oscode = oscode;
    e.canretry = canretry;
    e.candefault = candefault;
    return e;
}

bool table_error(Error& e) {
    Value answer = raise(e);
    // canretry is read after the handler has run, so it is checked on the error as the handler
    // left it.
    return answer.is_logical() && answer.log() && e.canretry;
}

// ---- records -----------------------------------------------------------------

void load(Area& a, std::uint32_t r) {
    const std::size_t len = static_cast<std::size_t>(a.dbf.record_len());
    a.buf.resize(len);
    // Asking for a record beyond the known count rereads the count first, which picks up records
    // appended elsewhere.
    if (r >= 1 && r > a.dbf.count()) a.dbf.reread_count();
    if (r >= 1 && r <= a.dbf.count() && a.dbf.read(r, a.buf.data())) {
        a.rec = r;
        a.at_eof = false;
    } else {
        // A record out of range, 0, or unreadable leaves the area on the phantom record: rec is
        // count+1 and the buffer is all blanks. Pending edits in the buffer are discarded, so
        // callers flush first.
        a.rec = a.dbf.count() + 1;
        a.at_eof = true;
        std::memset(a.buf.data(), ' ', len);
    }
    a.orig = a.buf;
    a.dirty = a.fresh = a.unwritten = false;
}

void flush_record(Area& a) {
    if (!a.dirty && !a.fresh) return;
    // The flags are taken and cleared before the write, so an error raised below does not leave
    // them set.
    const bool dirty = a.dirty, fresh = a.fresh, unwritten = a.unwritten;
    a.dirty = a.fresh = a.unwritten = false;
    int err = 0;
    const bool ok = write_indexed(a, fresh, err, [&] {
        // A fresh record that was never changed still goes through write_indexed for its keys, but
        // its data is not written again. An unwritten record is new to the file and also needs the
        // record count written.
        if (!dirty) return true;
        return unwritten ? a.dbf.write_new(a.rec, a.buf.data(), err) && a.dbf.write_count(a.rec, err)
                         : a.dbf.write(a.rec, a.buf.data(), err);
    });
    if (!ok) {
        // An err of 0 means the table hit its size limit. The record is reloaded from the file, so
        // the failed edits are dropped.
        write_error(a, err, err ? "Write error" : "Table would reach one billion bytes");
        load(a, a.rec);
        return;
    }
    a.orig = a.buf;
}

bool visible(Area& a) {
    if (a.at_eof) return false;
    // A '*' in the first byte marks a deleted record. A filter that returns anything other than a
    // logical leaves the record visible.
    if (set_bool(set_no::Deleted) && a.buf[0] == '*') return false;
    if (a.filter.is_block()) {
        Value v = eval_block(a.filter.block());
        if (v.is_logical() && !v.log()) return false;
    }
    return true;
}

// ---- opening and closing ---------------------------------------------------------

std::string table_path(const std::string& name, std::string_view ext) {
    // `ext` is added only when the name has no dot in its name part. truename then gives the full
    // path.
    std::string n = alltrim(name);
    if (!has_extension(n)) n += std::string(ext);
    return fs::truename(n);
}

bool use_area(bool new_area, const std::string& file, const std::string& alias_arg, const Value& shared,
              bool readonly) {
    // The area is emptied first, so opening into an area that holds a table closes that table.
    st().neterr = false;
    if (new_area) st().current = free_area();
    close_area();
    Area& a = cur();
    const std::string path = table_path(file);
    // When `shared` is not a logical, the opposite of SET EXCLUSIVE decides.
    const bool sh = shared.is_logical() ? shared.log() : !set_bool(set_no::Exclusive);
    // Without an alias, the file's stem is used: "C:\DATA\CUST.DBF" opens as CUST.
    std::string alias = upper(alltrim(alias_arg.empty() ? stem_of(file) : alias_arg));
    if (!valid_alias(alias)) {
        Error e = make_error(static_cast<int>(Gen::BadAlias), 1002,
                             "Invalid alias \"" + alias + "\": give the table an alias of letters, digits and _", path,
                             0, false, true);
        raise(e);
        return false;
    }
    // This check runs after the area was closed, so reopening the same alias in the same area
    // works.
    if (area_of(alias)) {
        Error e = make_error(static_cast<int>(Gen::DupAlias), 1011, "Alias already in use: " + alias, path, 0, false,
                             true);
        raise(e);
        return false;
    }
    // One error object serves every retry. It can be retried only while the failure is an open
    // error.
    Error e = make_error(static_cast<int>(Gen::Open), 1001, "Open error", path, 0, true, true);
    for (;;) {
        Failure why;
        if (a.dbf.open(path, sh, readonly, why)) break;
        e.gencode = why.gencode;
        e.oscode = why.oscode;
        e.description = why.message;
        e.canretry = why.gencode == static_cast<int>(Gen::Open);
        if (table_error(e)) continue;
        return false;
    }
    a.memo_missing = false;
    if (a.dbf.has_memo()) {
        std::string memo = path;
        std::size_t dot = memo.rfind('.'), slash = memo.rfind('\\');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) memo.resize(dot);
        memo += ".dbt";
        Error me = make_error(static_cast<int>(Gen::Open), 1001, "Open error", memo, 0, true, true);
        for (;;) {
            Failure why;
            if (a.dbt.open(memo, sh, readonly, why)) break;
            // A memo file that does not exist is tolerated: memo fields then read as empty and
            // cannot be written. Any other memo failure that is not retried closes the table
            // again.
            if (why.oscode == fs::err::FileNotFound) {
                a.memo_missing = true;
                break;
            }
            me.oscode = why.oscode;
            if (table_error(me)) continue;
            a.dbf.close();
            return false;
        }
    }
    a.alias = alias;
    // Each open gets a new serial, which makes field handles from earlier opens stale.
    a.serial = ++st().serial;
    a.filter = Value();
    a.filter_text.clear();
    a.order = 0;
    a.locks.clear();
    a.table_locked = false;
    a.was_found = false;
    // Filter and order are cleared first, so this lands on the first record in natural order that
    // is not hidden by SET DELETED.
    go_top();
    // A table that reads but may not be written says so when it opens,
    // not only at the first write.
    if (!a.dbf.damage().empty()) {
        Error w = make_error(static_cast<int>(Gen::Corruption), 1012, "Table may not be written: " + a.dbf.damage(),
                             path, 0, false, true);
        // Severity 1 reports the damage as a warning. The open still succeeds.
        w.severity = 1;
        w.operation = "DBUSEAREA";
        raise(w);
    }
    return true;
}

void close_area() {
    Area& a = cur();
    if (!a.open()) return;
    // The order matters. The pending record is written before locks are released and files
    // flushed, and the indexes, memo and table are closed only after that.
    flush_record(a);
    unlock(0);
    sync_files(a);
    close_orders(a);
    a.dbt.close();
    a.dbf.close();
    a.alias.clear();
    a.filter = Value();
    a.filter_text.clear();
    a.order = 0;
    a.buf.clear();
    a.orig.clear();
    a.rec = 0;
    a.at_eof = true;
    a.at_bof = a.was_found = false;
}

bool used() { return cur().open(); }

// ---- moving ------------------------------------------------------------------

bool go_to(long recno) {
    Area& a = cur();
    if (!a.open()) return false;
    flush_record(a);
    // A number below 1 lands on the phantom record. order_sync puts the index position on the
    // loaded record.
    load(a, recno < 1 ? 0 : static_cast<std::uint32_t>(recno));
    a.at_bof = false;
    a.was_found = false;
    order_sync(a);
    return !a.at_eof;
}

namespace {

// The first visible record in the current order, or with `last` the last
// one; the record after the end when none is visible.
bool go_end(bool last) {
    Area& a = cur();
    if (!a.open()) return false;
    flush_record(a);
    a.was_found = false;
    // Without an order, going to the bottom starts at the freshly reread last record and searches
    // backwards.
    if (a.order > 0) order_first(a, last);
    else load(a, last ? a.dbf.reread_count() : 1);
    bool any = seek_visible(a, last ? -1 : 1);
    // When no record is visible the area stands on the phantom record with BOF set.
    if (!any) load(a, 0);
    a.at_bof = !any;
    return any;
}

}  // namespace

bool go_top() { return go_end(false); }
bool go_bottom() { return go_end(true); }

bool skip(long n) {
    Area& a = cur();
    if (!a.open()) return false;
    flush_record(a);
    a.at_bof = false;
    a.was_found = false;
    if (n == 0) {
        // A skip of 0 rereads the current record, which picks up changes written by others.
        if (!a.at_eof) {
            load(a, a.rec);
            order_sync(a);
        }
        return !a.at_eof;
    }
    const int dir = n > 0 ? 1 : -1;
    for (long i = 0; i < (n > 0 ? n : -n); ++i) {
        if (dir > 0) {
            if (a.at_eof) break;
            bool moved = step(a, 1);
            // Running off the end forward leaves the area on the phantom record.
            if (!moved || !seek_visible(a, 1)) {
                load(a, 0);
                break;
            }
        } else {
            std::uint32_t from = a.rec;
            const bool was_at_end = a.at_eof;
            bool moved = step(a, -1) && seek_visible(a, -1);
            // An entry whose record cannot be read leaves the area after
            // the last record, where the step put it.
            if (!moved && a.at_eof && !was_at_end) break;
            if (!moved) {
                // Before the first record: stand on the first visible one.
                go_top();
                a.at_bof = true;
                (void)from;
                break;
            }
        }
    }
    return !a.at_eof;
}

long recno() { return cur().open() ? static_cast<long>(cur().rec) : 0; }
long lastrec() {
    Area& a = cur();
    if (!a.open()) return 0;
    // While an appended record has not yet been written, the count is not reread from the file.
    if (!a.unwritten) a.dbf.reread_count();
    return static_cast<long>(a.lastrec());
}
bool eof() { return cur().open() ? cur().at_eof : true; }
bool bof() { return cur().open() ? cur().at_bof : true; }
bool found() { return cur().open() && cur().was_found; }
// The phantom record never counts as deleted.
bool deleted() { return cur().open() && !cur().at_eof && cur().buf[0] == '*'; }

void set_deleted(bool on) {
    Area& a = cur();
    if (!a.open()) {
        no_table(on ? "DBDELETE" : "DBRECALL");
        return;
    }
    // On the phantom record nothing happens. The mark only changes the buffer and is written when
    // the record is flushed.
    if (a.at_eof || !may_write(a, on ? "DBDELETE" : "DBRECALL")) return;
    a.buf[0] = on ? '*' : ' ';
    a.dirty = true;
}

bool append() {
    st().neterr = false;
    Area& a = cur();
    if (!a.open()) {
        no_table("DBAPPEND");
        return false;
    }
    // A read-only or damaged table is refused before any lock is taken.
    if (a.dbf.readonly() || !a.dbf.damage().empty()) {
        Error e = make_error(a.dbf.readonly() ? static_cast<int>(Gen::ReadOnly) : static_cast<int>(Gen::Corruption),
                             a.dbf.readonly() ? 1025 : 1012,
                             a.dbf.readonly() ? "Write to a table opened read-only"
                                              : "Table may not be written: " + a.dbf.damage(),
                             a.dbf.path(), 0, false, true);
        raise(e);
        return false;
    }
    flush_record(a);
    const std::size_t len = static_cast<std::size_t>(a.dbf.record_len());
    std::string blank(len, ' ');
    if (!a.dbf.shared()) {
        // In an exclusive table the new record exists only in the buffer, numbered one past the
        // last record. All three flags are set, so flush_record writes it, its count and its keys.
        std::uint32_t r = a.lastrec() + 1;
        a.buf = blank;
        a.orig = blank;
        a.rec = r;
        a.at_eof = a.at_bof = false;
        a.dirty = a.fresh = a.unwritten = true;
        return true;
    }
    // In a shared table the new record is locked and written at once, its count included. The
    // append lock is held for the whole write and is released even when the write throws.
    if (!a.dbf.lock_append()) {
        Error e = make_error(static_cast<int>(Gen::AppendLock), 1024, "Append lock failed", a.dbf.path(), 0, false,
                             true);
        raise(e);
        return false;
    }
    const std::uint32_t c = a.dbf.append_point();
    if (!a.table_locked) {
        // Unless the table is locked, every other record lock is dropped, and only the new record
        // stays locked.
        release_records(a);
        if (!a.dbf.lock_record(c + 1)) {
            a.dbf.unlock_append();
            Error e = make_error(static_cast<int>(Gen::AppendLock), 1024, "Append lock failed", a.dbf.path(),
                                 fs::err::LockViolation, false, true);
            raise(e);
            return false;
        }
        a.locks.push_back(c + 1);
    }
    // The blank record goes into the indexes with its count, under the
    // append lock: a record is never counted without its keys.
    a.buf = blank;
    a.orig = blank;
    a.rec = c + 1;
    a.at_eof = a.at_bof = false;
    // The flags are cleared because the blank record is written straight away below.
    a.dirty = a.unwritten = a.fresh = false;
    int err = 0;
    bool ok = true;
    try {
        ok = write_indexed(a, true, err,
                           [&] { return a.dbf.write_new(c + 1, blank.data(), err) && a.dbf.write_count(c + 1, err); });
    } catch (...) {
        a.dbf.unlock_append();
        throw;
    }
    a.dbf.unlock_append();
    if (!ok) {
        // On failure the new record's lock is released and the area moves to the phantom record
        // before the error is raised.
        if (!a.table_locked) release_records(a);
        load(a, 0);
        write_error(a, err, err ? "Write error" : "Table would reach one billion bytes");
        return false;
    }
    return true;
}

void commit() {
    Area& a = cur();
    if (!a.open()) return;
    flush_record(a);
    sync_files(a);
}

void commit_all() { each_open(commit); }

// ---- locks -------------------------------------------------------------------

bool rlock(long recno) {
    Area& a = cur();
    if (!a.open()) {
        no_table("DBRLOCK");
        return false;
    }
    // An exclusive or locked table always counts as locked, and a record already held succeeds
    // without change.
    if (!a.dbf.shared() || a.table_locked) return true;
    std::uint32_t r = recno > 0 ? static_cast<std::uint32_t>(recno) : a.rec;
    if (std::find(a.locks.begin(), a.locks.end(), r) != a.locks.end()) return true;
    flush_record(a);
    // Any other lock gives up the records already held. With {5} held, rlock(7) leaves {7}.
    release_records(a);
    if (r > a.lastrec()) a.dbf.reread_count();
    // Records beyond the count fail once the count has been reread. After locking the current
    // record it is read again, so edits start from the latest data.
    if (r < 1 || r > a.lastrec() || !a.dbf.lock_record(r)) return false;
    a.locks.push_back(r);
    if (r == a.rec && !a.at_eof) load(a, r);
    return true;
}

bool flock() {
    Area& a = cur();
    if (!a.open()) {
        no_table("FLOCK");
        return false;
    }
    if (!a.dbf.shared() || a.table_locked) return true;
    flush_record(a);
    // Record locks are released before the table lock is taken.
    release_records(a);
    if (!a.dbf.lock_table()) return false;
    a.table_locked = true;
    if (!a.at_eof) load(a, a.rec);
    return true;
}

void unlock(long recno) {
    Area& a = cur();
    if (!a.open()) return;
    flush_record(a);
    // A positive number releases only that record's lock. 0 releases every record lock and the
    // table lock.
    if (recno > 0) {
        auto it = std::find(a.locks.begin(), a.locks.end(), static_cast<std::uint32_t>(recno));
        if (it != a.locks.end()) {
            a.dbf.unlock_record(*it);
            a.locks.erase(it);
        }
        return;
    }
    release_records(a);
    if (a.table_locked) a.dbf.unlock_table();
    a.table_locked = false;
}

void unlock_all() {
    each_open([] { unlock(0); });
}

std::vector<long> rlock_list() {
    std::vector<long> out;
    for (std::uint32_t r : cur().locks) out.push_back(static_cast<long>(r));
    return out;
}

bool is_locked(long recno) {
    Area& a = cur();
    if (!a.open()) return false;
    // In an exclusive or locked table every record counts as locked.
    if (!a.dbf.shared() || a.table_locked) return true;
    std::uint32_t r = recno > 0 ? static_cast<std::uint32_t>(recno) : a.rec;
    return std::find(a.locks.begin(), a.locks.end(), r) != a.locks.end();
}

// ---- fields ------------------------------------------------------------------

int fcount() { return cur().open() ? static_cast<int>(cur().dbf.fields().size()) : 0; }
// The name is trimmed. 0 means no such field, or no open table.
int fieldpos(std::string_view name) { return cur().open() ? cur().dbf.field_index(alltrim(name)) + 1 : 0; }
std::string fieldname(int pos) {
    if (pos < 1 || pos > fcount()) return {};
    return cur().dbf.fields()[static_cast<std::size_t>(pos - 1)].name;
}

Value fieldget(int pos) {
    Area& a = cur();
    // Positions out of range, including any position when no table is open, give an empty Value.
    if (pos < 1 || pos > fcount()) return {};
    const FieldDesc& f = a.dbf.fields()[static_cast<std::size_t>(pos - 1)];
    const char* p = a.buf.data() + f.offset;
    if (f.type == 'M') {
        if (a.memo_missing) return std::string();
        std::string warning;
        bool no_number = false;
        // A damaged pointer or memo block is reported with severity 1, and the text read so far is
        // still returned.
        const std::uint32_t block = memo_block(f, p, &no_number);
        if (no_number)
            warning = "Damaged memo pointer: \"" + std::string(p, static_cast<std::size_t>(f.len)) +
                      "\" is no block number";
        std::string text = a.dbt.read(block, &warning);
        if (!warning.empty()) {
            // The text reads as empty (or stops at the bound); the error block hears why.
            Error e = make_error(static_cast<int>(Gen::Corruption), 1012, warning, a.dbt.path(), 0, false, true);
            e.severity = 1;
            e.operation = f.name;
            raise(e);
        }
        return text;
    }
    return decode(f, p);
}

void fieldput(int pos, const Value& v) {
    Area& a = cur();
    if (!a.open()) {
        no_table("FIELDPUT");
        return;
    }
    // Positions out of range and the phantom record are ignored silently.
    if (pos < 1 || pos > fcount() || a.at_eof) return;
    if (!may_write(a, "FIELDPUT")) return;
    const FieldDesc& f = a.dbf.fields()[static_cast<std::size_t>(pos - 1)];
    char* p = a.buf.data() + f.offset;
    if (f.type == 'M') {
        if (!v.is_text()) {
            Error e = make_error(static_cast<int>(Gen::DataType), 1020, "Data type error", a.dbf.path(), 0, false,
                                 true);
            e.operation = f.name;
            raise(e);
            return;
        }
        // Empty text only clears the block pointer and writes nothing to the memo file.
        if (v.text().empty()) {
            set_memo_block(f, p, 0);
            a.dirty = true;
            return;
        }
        if (a.memo_missing) {
            write_error(a, fs::err::FileNotFound, "Memo file missing: memo fields cannot be written");
            return;
        }
        Failure why;
        std::uint32_t block = 0;
        // In a shared table the append lock is held while the text goes to the memo file.
        bool locked = a.dbf.shared() && a.dbf.lock_append();
        bool ok = a.dbt.append(v.text(), block, why);
        if (locked) a.dbf.unlock_append();
        if (!ok) {
            write_error(a, why.oscode, why.message);
            return;
        }
        set_memo_block(f, p, block);
        a.dirty = true;
        return;
    }
    // encode writes into the record buffer only when the value is accepted. A refusal is a type
    // error or a width error.
    Put r = encode(f, v, p);
    if (r == Put::Ok) {
        a.dirty = true;
        return;
    }
    Error e = r == Put::Type
                  ? make_error(static_cast<int>(Gen::DataType), 1020, "Data type error", a.dbf.path(), 0, false, true)
                  : make_error(static_cast<int>(Gen::DataWidth), 1021, "Data width error", a.dbf.path(), 0, false,
                               true);
    e.operation = f.name;
    e.args = Value::array({v});
    raise(e);
}

Value dbstruct() {
    Array rows;
    if (cur().open())
        for (const FieldDesc& f : cur().dbf.fields())
            rows.push_back(Value::array({Value(f.name), Value(std::string(1, f.type)), Value(f.len), Value(f.dec)}));
    return Value::array(std::move(rows));
}

void set_filter(const Value& block, const std::string& text) {
    Area& a = cur();
    if (!a.open()) return;
    // A value that is not a block clears the filter but keeps the given text.
    a.filter = block.is_block() ? block : Value();
    a.filter_text = text;
}

void clear_filter() {
    Area& a = cur();
    // Unlike set_filter, this works without an open table.
    a.filter = Value();
    a.filter_text.clear();
}

}  // namespace rt::rdd
