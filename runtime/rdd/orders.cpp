// Index orders of a work area: NTX files opened beside the table, their key
// expressions compiled once with the area's field names, kept up to date as
// records are written, and the moves and seeks through the controlling one.

#include <cstdio>
#include <optional>
#include <random>

#include "area.h"
#include "chunks.h"
#include "lock.h"
#include "ntx.h"
#include "rt/fs.h"
#include "rt/rdd.h"
#include "rt/sets.h"
#include "rt/text.h"
#include "rt/tracelog.h"
#include "tableio.h"

namespace rt::rdd {

namespace {

// An exclusive index is read 32 pages at a time, up to 8 MB of it kept.
constexpr std::uint64_t kIndexChunk = 32 * ntx::kPageSize;
constexpr std::size_t kIndexChunks = 256;

// The index's pages over the engine's own handle and lock bytes.
class HandleIO : public ntx::PageIO {
public:
    // An index opened exclusively needs no index lock: nobody else can open it.
    HandleIO(int handle, bool exclusive) : handle_(handle), native_(fs::native_handle(handle)), exclusive_(exclusive) {
        chunks_.reset(0, kIndexChunk, kIndexChunks);
    }
    ~HandleIO() override { fs::fclose(handle_); }
    HandleIO(const HandleIO&) = delete;
    HandleIO& operator=(const HandleIO&) = delete;
    void read(std::uint64_t offset, void* buf, std::size_t n) override {
        // An exclusive index keeps what it read: nobody else changes it.
        if (exclusive_ && chunks_.read(native_, offset, static_cast<char*>(buf), n)) return;
        int err = 0;
        if (io::read_at(native_, offset, static_cast<char*>(buf), static_cast<long>(n), err) != static_cast<long>(n))
            throw ntx::NtxError(ntx::Fault::Io, "index read failed");
    }
    void write(std::uint64_t offset, const void* buf, std::size_t n) override {
        int err = 0;
        const auto* b = static_cast<const char*>(buf);
        if (io::write_at(native_, offset, b, static_cast<long>(n), err) != static_cast<long>(n)) {
            chunks_.forget(offset, n);  // what the file now holds there is unknown
            throw ntx::NtxError(ntx::Fault::Write, "Write error", err ? err : fs::err::WriteFault);
        }
        chunks_.wrote(offset, b, n);
        if (offset + n > size_) size_ = offset + n;
    }
    std::uint64_t size() override {
        if (exclusive_ && size_known_) return size_;
        std::int64_t s = io::size_of(native_);
        size_ = s < 0 ? 0 : static_cast<std::uint64_t>(s);
        size_known_ = exclusive_;
        return size_;
    }
    void flush() override {}
    bool sync(int& err) { return io::flush(native_, err); }
    bool lock(std::uint64_t byte, bool exclusive) override {
        return exclusive_ || lock::wait_lock(native_, byte, 1, exclusive);
    }
    void unlock(std::uint64_t byte) override {
        if (!exclusive_) lock::unlock(native_, byte, 1);
    }
    bool sole() const override { return exclusive_; }

private:
    int handle_;
    std::intptr_t native_;
    bool exclusive_;
    ChunkCache chunks_;  // used when exclusive
    std::uint64_t size_ = 0;
    bool size_known_ = false;
};

}  // namespace

struct Order {
    std::string path;
    std::unique_ptr<HandleIO> io;
    std::unique_ptr<ntx::Index> index;
    std::unique_ptr<ntx::Cursor> cursor;
    std::string expr;
    macro::CompiledPtr key;
    char type = 'C';
    int len = 0, dec = 0;
};

Area::Area() = default;
Area::~Area() = default;

namespace {

template <class Body>
auto in_area(Area& a, Body&& body) {
    struct Back {
        int old;
        ~Back() { select_area(old); }
    } back{select_area(a.number)};
    return body();
}

Order* controlling(Area& a) {
    if (a.order < 1 || a.order > static_cast<int>(a.orders.size())) return nullptr;
    return a.orders[static_cast<std::size_t>(a.order - 1)].get();
}

void index_error(Area& a, const std::string& file, const std::string& what) {
    Error e = make_error(static_cast<int>(Gen::Corruption), 1012, what, file, 0, false, true);
    (void)a;
    raise(e);
}

// A failed write of the index is the runtime's write error, with the host's
// reason; anything else the index says is damage.
void index_error(Area& a, const std::string& file, const ntx::NtxError& err) {
    if (err.fault != ntx::Fault::Write) return index_error(a, file, err.what());
    Error e = make_error(static_cast<int>(Gen::Write), 1011, err.what(), file, err.oscode, false, true);
    raise(e);
}

// A read or a write of the index failed, or its lock was refused: the
// change cannot be made, and nothing of it may be written.
bool io_fault(const ntx::NtxError& err) {
    return err.fault == ntx::Fault::Io || err.fault == ntx::Fault::Write || err.fault == ntx::Fault::Lock;
}

// An index the engine cannot keep up to date, opened with a table that may
// be written: it serves searches, and the error block hears (as a warning)
// that its keys will not follow the table's changes.
void unmaintained_warning(const Order& o) {
    Error e = make_error(static_cast<int>(Gen::Unsupported), 1012,
                         "Index not kept up to date, searched only: " + o.index->header().unmaintainable_why(), o.path,
                         0, false, true);
    e.severity = 1;
    e.operation = "DBSETINDEX";
    raise(e);
}

// The key text of the area's current record; false (and `why` said) when
// the expression gives a value of another type.
bool key_text(Area& a, Order& o, std::string& out, std::string& why) {
    Value v = in_area(a, [&] { return macro::run(o.key); });
    try {
        out = ntx::ntx_key(v, o.type, o.len, o.dec);
        return true;
    } catch (const ntx::NtxError& err) {
        why = err.what();
        return false;
    }
}
// The same with the error raised.
bool key_of(Area& a, Order& o, std::string& out) {
    std::string why;
    if (key_text(a, o, out, why)) return true;
    index_error(a, o.path, why);
    return false;
}

// Type, width and decimals of a key from its value on the current record.
bool key_shape(Area& a, const std::string& expr, const Value& v, Order& o) {
    if (v.is_text()) {
        o.type = 'C';
        o.len = static_cast<int>(v.text().size());
    } else if (v.is_number()) {
        o.type = 'N';
        int fi = a.dbf.field_index(alltrim(expr));
        if (fi >= 0 && a.dbf.fields()[static_cast<std::size_t>(fi)].type == 'N') {
            o.len = a.dbf.fields()[static_cast<std::size_t>(fi)].len;
            o.dec = a.dbf.fields()[static_cast<std::size_t>(fi)].dec;
        } else {
            o.dec = v.dec();
            o.len = 10 + (o.dec > 0 ? o.dec + 1 : 0);
        }
    } else if (v.is_date()) {
        o.type = 'D';
        o.len = 8;
    } else if (v.is_logical()) {
        o.type = 'L';
        o.len = 1;
    } else {
        return false;
    }
    return o.len >= 1 && o.len <= ntx::kMaxKeySize;
}

// Opens the index file `path` with the table's sharing (created empty first
// when asked).
int open_file(Area& a, const std::string& path, bool create) {
    if (create) {
        int h = fs::fcreate(path);
        if (h < 0) return h;
        fs::fclose(h);
    }
    return fs::fopen(path, (a.dbf.readonly() ? 0 : 2) | (a.dbf.shared() ? 64 : 16));
}

// Why an index file of a writable table did not open, when the file says so.
std::string open_failure(Area& a, const std::string& path, int oscode) {
    if (oscode != fs::err::AccessDenied || a.dbf.readonly()) return {};
    int h = fs::fopen(path, 0 | 64);  // a look only: no other program is kept out
    if (h < 0) return {};
    fs::fclose(h);
    return ": the index file is read-only, and the table is open for writing";
}

// Opens or creates the file `path` for the order, offering a failure to the
// error block with retry and default (the error names `shown`, the index the
// user asked for); false when it let the open fail.
bool attach_file(Area& a, Order& o, bool create, const std::string& path, const std::string& shown) {
    Error e = create ? make_error(static_cast<int>(Gen::Create), 1004, "Create error", shown, 0, true, true)
                     : make_error(static_cast<int>(Gen::Open), 1003, "Open error", shown, 0, true, true);
    const std::string what = e.description.text();
    for (;;) {
        int h = open_file(a, path, create);
        if (h >= 0) {
            o.io = std::make_unique<HandleIO>(h, !a.dbf.shared());
            return true;
        }
        e.oscode = fs::ferror();
        e.description = Value(what + open_failure(a, path, e.oscode));
        if (!table_error(e)) return false;
    }
}
bool attach_file(Area& a, Order& o, bool create) { return attach_file(a, o, create, o.path, o.path); }

// Every entry the order should hold: the key of each record of the table.
std::vector<ntx::Entry> table_entries(Area& a, Order& o) {
    std::vector<ntx::Entry> out;
    const std::string saved = a.buf;
    const std::uint32_t n = a.dbf.reread_count();
    out.reserve(n);
    // A record that cannot be read or keyed leaves the index as it is,
    // marked, rather than built without that record.
    for (std::uint32_t r = 1; r <= n; ++r) {
        std::string k;
        const bool ok = a.dbf.read(r, a.buf.data()) && key_of(a, o, k);
        if (!ok) {
            a.buf = saved;
            throw ntx::NtxError(ntx::Fault::Io,
                                "record " + std::to_string(r) + " gives no key: the index is not built again");
        }
        out.push_back({std::move(k), r});
    }
    a.buf = saved;
    return out;
}

// An index of a table that may be written is built again from the table
// when a program died in the middle of changing it.
void mend_from_table(Area& a, Order& o) {
    if (a.dbf.readonly() || !a.dbf.damage().empty() || !o.index->header().maintainable()) return;
    o.index->set_mender([&a, &o] {
        tracelog({Value("index " + o.path + " was left half changed by a program that stopped: built again from " +
                        a.dbf.path())});
        return table_entries(a, o);
    });
}

// Stands on the record of the entry the cursor is on (or after the last
// record when it is on none); false when it could not. An entry of a record
// past the table's last one (an older table restored beside the index, or
// the index of another table) is damage: the area stands after the last
// record, and the error block hears it as of any other damage.
bool load_order_pos(Area& a, Order& o) {
    if (!o.cursor->valid()) {
        load(a, 0);
        return false;
    }
    const std::uint32_t r = o.cursor->rec();
    load(a, r);
    if (!a.at_eof) return true;
    if (r == 0 || r > a.dbf.count())
        index_error(a, o.path,
                    "damaged index: the key " + alltrim(o.cursor->key()) + " is of record " + std::to_string(r) +
                        ", past the last record " + std::to_string(a.dbf.count()) + " of " + a.dbf.path());
    return false;
}

}  // namespace

void close_orders(Area& a) {
    a.orders.clear();
    a.order = 0;
}

std::string order_key_text(const Area& a, int n) {
    if (n < 1 || n > static_cast<int>(a.orders.size())) return {};
    return a.orders[static_cast<std::size_t>(n - 1)]->expr;
}

bool write_indexed(Area& a, bool fresh, int& err, const std::function<bool()>& write) {
    struct Change {
        Order* o;
        std::string before, now;
        // The index cannot take the record's keys: it gets the mark instead.
        bool spoiled = false;
    };
    // What the indexes refused, told once the record is written and every
    // index lock is let go.
    std::vector<std::pair<std::string, std::string>> refused;
    auto tell = [&] {
        for (const auto& [file, what] : refused) index_error(a, file, what);
    };
    std::vector<Change> changes;
    for (auto& op : a.orders) {
        Order& o = *op;
        if (!o.index->header().maintainable()) continue;
        Change c{&o, {}, {}};
        std::string why;
        if (!key_text(a, o, c.now, why)) {
            c.spoiled = true;
            refused.emplace_back(o.path, why);
        } else if (!fresh) {
            a.buf.swap(a.orig);
            const bool ok = key_text(a, o, c.before, why);
            a.buf.swap(a.orig);
            if (!ok) {
                c.spoiled = true;
                refused.emplace_back(o.path, why);
            } else if (c.before == c.now) {
                continue;
            }
        }
        changes.push_back(std::move(c));
    }
    // Every program takes the index locks in the same order, so two writers
    // never wait for each other.
    std::sort(changes.begin(), changes.end(), [](const Change& x, const Change& y) { return x.o->path < y.o->path; });
    struct Held {
        std::vector<ntx::Index*> v;
        ~Held() {
            for (ntx::Index* ix : v) ix->abandon();
        }
    } held;
    auto let_go = [&](ntx::Index& ix) { held.v.erase(std::find(held.v.begin(), held.v.end(), &ix)); };
    // An index that cannot be read, locked or marked stops the whole change
    // before anything of it is written: the record stays as it was, the
    // indexes too, and the program hears the write error.
    auto give_up = [&](const ntx::NtxError& e) {
        for (ntx::Index* ix : std::vector<ntx::Index*>(held.v)) {
            ix->cancel();
            let_go(*ix);
        }
        err = e.oscode ? e.oscode : fs::err::WriteFault;
        tell();
        return false;
    };
    // The changes are made in memory first, where a damaged index shows
    // before anything is written; then every index is marked, the record
    // written, and the pages follow. An index that refuses the change for
    // another reason than a failed read, write or lock (another program
    // built it again over another key, or it is damaged) is marked and held
    // instead, and keeps its mark: the record is never counted without its
    // keys in an index that the next user will not build again.
    std::vector<Change*> ready;
    for (Change& c : changes) {
        ntx::Index& ix = *c.o->index;
        if (!c.spoiled) {
            try {
                ix.begin();
                held.v.push_back(&ix);
                if (fresh) ix.insert(c.now, a.rec);
                else ix.update(c.before, c.now, a.rec);
                ready.push_back(&c);
                continue;
            } catch (const ntx::NtxError& e) {
                if (io_fault(e)) return give_up(e);
                if (std::find(held.v.begin(), held.v.end(), &ix) != held.v.end()) {
                    ix.abandon();
                    let_go(ix);
                }
                c.spoiled = true;
                refused.emplace_back(c.o->path, e.what());
            }
        }
        try {
            ix.spoil();
            held.v.push_back(&ix);
            ready.push_back(&c);
        } catch (const ntx::NtxError& e) {
            return give_up(e);
        }
    }
    for (Change* c : ready) {
        try {
            c->o->index->mark();
        } catch (const ntx::NtxError& e) {
            return give_up(e);
        }
    }
    const bool ok = write();
    for (Change* c : ready) {
        ntx::Index& ix = *c->o->index;
        let_go(ix);
        try {
            // A host error may have left part of the record in the file: the
            // marks stay, and the indexes are built again from the table.
            if (!ok && !err) ix.cancel();
            else if (ok && !c->spoiled) ix.commit();
            else ix.abandon();
        } catch (const ntx::NtxError& e) {
            index_error(a, c->o->path, e);
        }
    }
    tell();
    return ok;
}

void sync_orders(Area& a, std::vector<std::pair<std::string, int>>& failed) {
    for (auto& o : a.orders) {
        int err = 0;
        if (!o->io->sync(err)) failed.emplace_back(o->path, err);
    }
}

bool order_first(Area& a, bool last) {
    Order* o = controlling(a);
    if (!o) return false;
    try {
        const bool ok = last ? o->cursor->last() : o->cursor->first();
        return load_order_pos(a, *o) && ok;
    } catch (const ntx::NtxError& err) {
        index_error(a, o->path, err);
        load(a, 0);
        return false;
    }
}

void order_sync(Area& a) {
    Order* o = controlling(a);
    if (!o || a.at_eof) return;
    std::string k;
    if (!key_of(a, *o, k)) return;
    try {
        o->cursor->find(k, a.rec);
    } catch (const ntx::NtxError& err) {
        index_error(a, o->path, err);
    }
}

bool order_step(Area& a, int dir) {
    Order* o = controlling(a);
    if (!o) return false;
    try {
        if (a.at_eof) {
            if (dir > 0) return false;
            return o->cursor->last() && load_order_pos(a, *o);
        }
        if (!o->cursor->valid() || o->cursor->rec() != a.rec) order_sync(a);
        bool ok = dir > 0 ? o->cursor->next() : o->cursor->prev();
        if (ok) {
            ok = load_order_pos(a, *o);
        } else if (dir > 0) {
            load(a, 0);
        } else {
            order_sync(a);
        }
        return ok;
    } catch (const ntx::NtxError& err) {
        index_error(a, o->path, err);
        return false;
    }
}

// ---- the public side -------------------------------------------------------------

bool set_index(const std::string& file) {
    Area& a = cur();
    if (!a.open()) {
        no_table("DBSETINDEX");
        return false;
    }
    flush_record(a);
    const std::string path = table_path(file, ".ntx");
    auto o = std::make_unique<Order>();
    o->path = path;
    if (!attach_file(a, *o, false)) return false;
    try {
        o->index = ntx::Index::open(*o->io);
        o->expr = o->index->header().expr;
        macro::Diagnostic diag;
        o->key = macro::try_compile(o->expr, &diag);
        if (!o->key) throw ntx::NtxError(ntx::Fault::WrongKey, "key expression not understood: " + o->expr);
        Value v = in_area(a, [&] { return macro::run(o->key); });
        if (!key_shape(a, o->expr, v, *o)) throw ntx::NtxError(ntx::Fault::WrongKey, "key of no index type");
        o->len = o->index->header().key_size;
        o->dec = o->index->header().decimals;
        int want = o->type == 'C'   ? static_cast<int>(v.text().size())
                   : o->type == 'D' ? 8
                   : o->type == 'L' ? 1
                                    : o->len;
        o->index->expect_key(o->type, want, o->dec);
        // Only a numeric key carries decimals: one that does was built over a number.
        if (o->type != 'N' && o->dec != 0)
            throw ntx::NtxError(ntx::Fault::WrongKey, "the index was built over a numeric key");
        o->cursor = std::make_unique<ntx::Cursor>(*o->index);
        // An index a dead program left half changed is built again first;
        // any other damage refuses it.
        mend_from_table(a, *o);
        o->index->recover();
        o->index->verify();
    } catch (const ntx::NtxError& err) {
        index_error(a, path, std::string("Index not usable: ") + err.what());
        return false;
    }
    if (!a.dbf.readonly() && !o->index->header().maintainable()) unmaintained_warning(*o);
    a.orders.push_back(std::move(o));
    if (a.order == 0) {
        a.order = 1;
        go_top();
    }
    return true;
}

void clear_index() {
    Area& a = cur();
    if (!a.open()) return;
    flush_record(a);
    close_orders(a);
}

namespace {

// Opens the index a build has just put in place.
bool open_built(Area& a, Order& o) {
    try {
        o.index = ntx::Index::open(*o.io);
        return true;
    } catch (const ntx::NtxError& err) {
        index_error(a, o.path, err);
        return false;
    }
}

// Builds the order's index in its file. Over a file that exists the index is
// built in place under its exclusive lock (Index::build); a first build
// writes a file of another name and renames it into place once it is whole,
// so that a program killed on the way leaves no index file rather than a
// part of one. The rename takes the name only while no file has it: when
// another program's first build took it meanwhile, this one builds again
// over that file. False when the build failed (the error block has heard
// why, of the index's own name).
bool build_file(Area& a, Order& o, const ntx::CreateSpec& spec) {
    auto entries = [&a, &o] { return table_entries(a, o); };
    // The build over the order's open file; the error it met, if any.
    auto build = [&]() -> std::optional<ntx::NtxError> {
        try {
            o.index = ntx::Index::build(*o.io, spec, entries);
            return std::nullopt;
        } catch (const ntx::NtxError& err) {
            o.index.reset();
            return err;
        }
    };
    if (!fs::exists(o.path)) {
        // A name no other program building the same index picks.
        char tag[16];
        std::snprintf(tag, sizeof tag, ".%08X~", static_cast<unsigned>(std::random_device{}()));
        const std::string part = o.path + tag;
        // The scratch file goes on every way out: a failed build, an error
        // block that ends the program, a name another program took first.
        // It is closed first: an open file cannot be erased.
        struct Scratch {
            Order& o;
            const std::string& part;
            bool named = false;
            void erase() {
                if (named) return;
                o.index.reset();
                o.io.reset();
                fs::ferase(part);
                named = true;
            }
            ~Scratch() { erase(); }
        } scratch{o, part};
        if (!attach_file(a, o, true, part, o.path)) return false;
        std::optional<ntx::NtxError> failed = build();
        int err = 0;
        if (!failed && !o.io->sync(err))
            failed.emplace(ntx::Fault::Write, "Write error", err ? err : fs::err::WriteFault);
        if (failed) {
            scratch.erase();
            index_error(a, o.path, *failed);
            return false;
        }
        o.index.reset();
        o.io.reset();
        if (fs::frename(part, o.path)) {
            scratch.named = true;
            return attach_file(a, o, false) && open_built(a, o);
        }
        const int why = fs::ferror();
        scratch.erase();
        if (why != fs::err::AlreadyExists && why != fs::err::FileExists) {
            Error e = make_error(static_cast<int>(Gen::Create), 1004, "Create error", o.path, why, false, true);
            raise(e);
            return false;
        }
        // Another program's first build took the name: this one builds
        // again over that file, under its lock.
    }
    if (!attach_file(a, o, false)) return false;
    if (std::optional<ntx::NtxError> failed = build()) {
        index_error(a, o.path, *failed);
        return false;
    }
    return true;
}

}  // namespace

bool create_index(const std::string& file, const std::string& expr, const Value& block, bool unique) {
    Area& a = cur();
    if (!a.open()) {
        no_table("DBCREATEINDEX");
        return false;
    }
    flush_record(a);
    (void)block;
    const std::string path = table_path(file, ".ntx");
    auto o = std::make_unique<Order>();
    o->path = path;
    o->expr = alltrim(expr);
    o->key = macro::compile(o->expr);
    if (!o->key) return false;
    Value v = in_area(a, [&] { return macro::run(o->key); });
    if (!key_shape(a, o->expr, v, *o)) {
        index_error(a, path, "Key expression of no index type: " + o->expr);
        return false;
    }
    ntx::CreateSpec spec;
    spec.expr = o->expr;
    spec.key_size = o->len;
    spec.decimals = o->dec;
    spec.unique = unique || set_bool(set_no::Unique);
    // The area's own order on this file goes first: its handle would stand
    // beside the build's.
    for (auto it = a.orders.begin(); it != a.orders.end(); ++it)
        if ((*it)->path == path) {
            a.orders.erase(it);
            a.order = a.orders.empty() ? 0 : 1;
            break;
        }
    if (!build_file(a, *o, spec)) return false;
    try {
        o->cursor = std::make_unique<ntx::Cursor>(*o->index);
        mend_from_table(a, *o);
    } catch (const ntx::NtxError& err) {
        index_error(a, path, err);
        return false;
    }
    close_orders(a);
    a.orders.push_back(std::move(o));
    a.order = 1;
    go_top();
    return true;
}

bool seek(const Value& key, const Value& soft_arg, bool last) {
    Area& a = cur();
    if (!a.open()) return false;
    flush_record(a);
    Order* o = controlling(a);
    if (!o) {
        Error e = make_error(static_cast<int>(Gen::NoOrder), 1020, "Workarea not indexed", a.dbf.path(), 0, false,
                             true);
        e.operation = "DBSEEK";
        raise(e);
        return false;
    }
    const bool soft = soft_arg.is_logical() ? soft_arg.log() : set_bool(set_no::SoftSeek);
    std::string k;
    try {
        if (o->type == 'C' && key.is_text()) k = key.text().substr(0, static_cast<std::size_t>(o->len));
        else k = ntx::ntx_key(key, o->type, o->len, o->dec);
    } catch (const ntx::NtxError&) {
        load(a, 0);
        a.was_found = false;
        return false;
    }
    bool hit = false, unreadable = false;
    auto on_key = [&] { return !a.at_eof && o->cursor->valid() && o->cursor->key().compare(0, k.size(), k) == 0; };
    try {
        if (last) {
            // The last of the key's entries, and back from there to a visible one.
            const bool on = o->cursor->seek_last(k);
            hit = load_order_pos(a, *o) && on;
            // An entry whose record cannot be read ends the seek there.
            unreadable = on && !hit;
            while (hit && !visible(a)) hit = order_step(a, -1) && on_key();
        }
        if (!hit && !unreadable) {
            hit = o->cursor->seek(k);
            hit = load_order_pos(a, *o) && hit;
            if (!a.at_eof && !visible(a)) {
                while (!a.at_eof && !visible(a))
                    if (!order_step(a, 1)) break;
                hit = hit && on_key();
            }
        }
    } catch (const ntx::NtxError& err) {
        index_error(a, o->path, err);
        load(a, 0);
    }
    if (!hit && !soft) load(a, 0);
    a.was_found = hit;
    a.at_bof = false;
    return hit;
}

int order() { return cur().open() ? cur().order : 0; }
int set_order(int n) {
    Area& a = cur();
    int old = a.order;
    if (a.open() && n >= 0 && n <= static_cast<int>(a.orders.size())) {
        flush_record(a);
        a.order = n;
        order_sync(a);
    }
    return old;
}
std::string order_key(int n) {
    const Area& a = cur();
    return order_key_text(a, n == 0 ? a.order : n);
}

}  // namespace rt::rdd
