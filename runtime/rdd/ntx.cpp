// NTX index files: the header, key pages, the free-page chain and the B-tree
// algorithms over them (see ntx.h).
//
// Pages are read through the PageIO, decoded into a cache and changed there;
// a change is written out at the end of its exclusive section: pages new to
// the tree first, then the pages that point to them, then pages put on the
// free chain, then the header with its version counter increased. A change
// that spans pages cannot be made atomic in place, so it is made detectable:
// the exclusive section begins by setting a mark in an unused header byte
// and the final header write clears it. Found set by anyone holding the
// index lock, the mark says its writer died half way, and the index is built
// again from the table (see Mender) before it is used.
#include "ntx.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "bytes.h"
#include "rt/dates.h"
#include "rt/lockbytes.h"
#include "rt/text.h"

namespace rt::rdd::ntx {

namespace {

constexpr int kMaxDepth = 40;  // a loop guard: no honest tree is this deep

[[noreturn]] void fail(Fault f, const std::string& what) { throw NtxError(f, what); }

std::string hex(std::uint64_t v) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    do {
        s.insert(s.begin(), d[v & 15]);
        v >>= 4;
    } while (v);
    return "0x" + s;
}

int max_for(int key_size) { return 1022 / (key_size + 10) - 1; }

const std::array<unsigned char, 256>& weights() {
    // The index order must not follow the code page setting of the moment:
    // a tree sorted under one order is searched under the same one.
    static const std::array<unsigned char, 256>& w = *find_codepage("RU866")->order;
    return w;
}

}  // namespace

// ---- keys ------------------------------------------------------------------

namespace {

// The order of two runs of n bytes. The weights are a permutation, so the
// first byte that differs decides; the equal run before it is skipped eight
// bytes at a time.
int compare_run(const char* a, const char* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) break;
    }
    for (; i < n; ++i)
        if (a[i] != b[i]) {
            const auto& w = weights();
            return w[static_cast<unsigned char>(a[i])] < w[static_cast<unsigned char>(b[i])] ? -1 : 1;
        }
    return 0;
}

}  // namespace

int compare_keys(std::string_view a, std::string_view b) {
    if (int c = compare_run(a.data(), b.data(), std::min(a.size(), b.size()))) return c;
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::string descend(std::string_view text) {
    // Byte b becomes the byte whose place in the key order mirrors b's.
    static const std::array<char, 256> mirror = [] {
        const auto& w = weights();
        std::array<unsigned char, 256> byte_at{};
        for (int b = 0; b < 256; ++b) byte_at[w[static_cast<std::size_t>(b)]] = static_cast<unsigned char>(b);
        std::array<char, 256> m{};
        for (int b = 0; b < 256; ++b)
            m[static_cast<std::size_t>(b)] = static_cast<char>(byte_at[255u - w[static_cast<std::size_t>(b)]]);
        return m;
    }();
    std::string out(text);
    for (char& c : out) c = mirror[static_cast<unsigned char>(c)];
    return out;
}

namespace {
// Bytes that sort below and above every byte of a numeric key text (digits,
// the point, and the complemented digits 0x23 .. 0x2C of negative numbers).
constexpr char kBelowNumbers = '!', kAboveNumbers = ':';
}  // namespace

std::string ntx_key(const rt::Value& value, char type, int len, int dec) {
    const Value& v = value.deref();
    std::string s;
    auto wrong = [&] {
        fail(Fault::WrongKey, std::string("key value of type ") + v.type_letter() + " for a key of type " + type);
    };
    switch (type) {
        case 'C':
            if (!v.is_text()) wrong();
            s = v.text();
            break;
        case 'D':
            if (!v.is_date()) wrong();
            s = dtos(v.date());
            break;
        case 'L':
            if (!v.is_logical()) wrong();
            s = v.log() ? "T" : "F";
            break;
        case 'N': {
            if (!v.is_number()) wrong();
            s = str(v.num(), len, dec);
            // A number too wide for the key (its text all asterisks) sorts after
            // every key that fits, or before every one when it is negative, so
            // that it keeps its place in the numeric order.
            if (s.find('*') != std::string::npos) {
                s.assign(static_cast<std::size_t>(std::max(len, 0)), v.num() < 0 ? kBelowNumbers : kAboveNumbers);
                break;
            }
            // Blanks become zeros; a negative number loses its sign and has its
            // digits complemented, so every byte sorts below "0" and larger
            // magnitudes sort first.
            bool negative = false;
            for (char& c : s) {
                if (c == ' ') c = '0';
                else if (c == '-') {
                    c = '0';
                    negative = true;
                }
            }
            if (negative)
                for (char& c : s)
                    if (c >= '0' && c <= '9') c = static_cast<char>(0x5C - c);
            break;
        }
        default: fail(Fault::WrongKey, std::string("no index key of type ") + type);
    }
    if (len < 0) len = 0;
    s.resize(static_cast<std::size_t>(len), ' ');
    return s;
}

// ---- plain and memory files ------------------------------------------------

PlainFile::PlainFile(const std::string& host_path, bool create) {
    f_ = std::fopen(host_path.c_str(), create ? "w+b" : "r+b");
    if (!f_) fail(Fault::Io, "cannot open " + host_path);
}
PlainFile::~PlainFile() {
    if (f_) std::fclose(f_);
}
void PlainFile::read(std::uint64_t offset, void* buf, std::size_t n) {
    if (std::fseek(f_, static_cast<long>(offset), SEEK_SET) != 0 || std::fread(buf, 1, n, f_) != n)
        fail(Fault::Io, "read error at " + hex(offset));
}
void PlainFile::write(std::uint64_t offset, const void* buf, std::size_t n) {
    if (std::fseek(f_, static_cast<long>(offset), SEEK_SET) != 0 || std::fwrite(buf, 1, n, f_) != n)
        fail(Fault::Write, "write error at " + hex(offset));
}
std::uint64_t PlainFile::size() {
    if (std::fseek(f_, 0, SEEK_END) != 0) fail(Fault::Io, "cannot find the file size");
    long at = std::ftell(f_);
    if (at < 0) fail(Fault::Io, "cannot find the file size");
    return static_cast<std::uint64_t>(at);
}
void PlainFile::flush() {
    if (std::fflush(f_) != 0) fail(Fault::Write, "write error");
}

void MemoryFile::read(std::uint64_t offset, void* buf, std::size_t n) {
    if (offset > bytes.size() || bytes.size() - offset < n) fail(Fault::Io, "read past the end at " + hex(offset));
    std::memcpy(buf, bytes.data() + offset, n);
}
void MemoryFile::write(std::uint64_t offset, const void* buf, std::size_t n) {
    if (bytes.size() < offset + n) bytes.resize(offset + n, '\0');
    std::memcpy(bytes.data() + offset, buf, n);
}

// ---- header ----------------------------------------------------------------

std::uint64_t Header::lock_byte() const {
    return (signature & 0x10) ? lockbytes::kIndexHighByte : lockbytes::kIndexByte;
}

bool Header::older() const { return signature == 0x0003; }

bool Header::maintainable() const {
    // A partial index holds records we cannot name, a conditional one only
    // those its condition lets in, which the engine does not evaluate. The
    // older writers' signature has bit 0 set without meaning a condition.
    return older() || (signature & 0x09) == 0;
}

std::string Header::unmaintainable_why() const {
    if (maintainable()) return {};
    if (signature & 0x08) return "a partial index holds only some of the records";
    return "a conditional index holds only the records of its condition" +
           (condition.empty() ? std::string() : " (FOR " + condition + ")");
}

namespace {

constexpr std::size_t kExprAt = 22, kUniqueAt = 278, kDescendAt = 280, kCondAt = 282;
// The change mark: a header byte no format use claims (docs/FORMATS.md 3.1
// and 5.3). The final header write of a change covers it, so one write
// switches the root, the free chain and the version and clears the mark
// together.
constexpr std::size_t kMarkAt = 279;
constexpr std::size_t kHeaderWrite = kMarkAt + 1;

std::string cstring(const unsigned char* p, std::size_t n) {
    std::size_t len = 0;
    while (len < n && p[len]) ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

// Reads the fields of a header page and checks them against the file size.
Header parse_header(const unsigned char* h, std::uint64_t size) {
    if (size % kPageSize != 0 || size < 2 * kPageSize)
        fail(Fault::DamagedIndex, "damaged index: the file size " + std::to_string(size) +
                                      " is not a whole number of pages of at least two");
    Header r;
    r.signature = get16(h);
    if (r.signature != 0x0003 && (r.signature & 0x06) != 0x06)
        fail(Fault::NotIndex, "not an index of this format (signature " + hex(r.signature) + ")");
    r.version = get16(h + 2);
    r.root = get32(h + 4);
    r.free = get32(h + 8);
    int item = get16(h + 12);
    r.key_size = get16(h + 14);
    r.decimals = get16(h + 16);
    r.max = get16(h + 18);
    r.half = get16(h + 20);
    if (r.key_size < 1 || item != r.key_size + 8 || r.max < 2 || r.half > r.max ||
        (r.max + 1) * (r.key_size + 10) + 2 > static_cast<int>(kPageSize))
        fail(Fault::DamagedHeader, "damaged index header: key size " + std::to_string(r.key_size) + ", item size " +
                                       std::to_string(item) + ", " + std::to_string(r.max) + " keys a page, half " +
                                       std::to_string(r.half));
    auto page_ok = [&](std::uint32_t off) { return off % kPageSize == 0 && off >= kPageSize && off < size; };
    if (!page_ok(r.root)) fail(Fault::DamagedIndex, "damaged index: root page " + hex(r.root) + " outside the file");
    if (r.free != 0 && !page_ok(r.free))
        fail(Fault::DamagedIndex, "damaged index: free page " + hex(r.free) + " outside the file");
    r.expr = cstring(h + kExprAt, 256);
    r.unique = h[kUniqueAt] != 0;
    r.interrupted = h[kMarkAt] != 0;
    // Older writers knew no flags: what lies after the unique flag is unused.
    if (!r.older()) {
        r.descending = h[kDescendAt] != 0;
        if (r.signature & 0x01) r.condition = cstring(h + kCondAt, 256);
    }
    return r;
}

}  // namespace

// ---- pages -----------------------------------------------------------------

namespace {

struct Item {
    std::uint32_t child = 0;
    std::uint32_t rec = 0;
    std::string key;
};

struct Page {
    std::uint32_t off = 0;
    std::vector<Item> items;  // the keys in order
    std::uint32_t right = 0;  // the child after the last key
    bool free = false;        // on the free chain (written as a chain link)
    std::uint32_t next_free = 0;
    // The page as the file lays it out: the bytes read, or the items encoded
    // again. Searches between changes read these instead of the items. They
    // are good while `bytes_gen` is the index's generation, and always while
    // the items were never decoded (nothing can have changed them then).
    std::string bytes;
    std::uint64_t bytes_gen = 0;
    bool decoded = true;

    int n() const { return static_cast<int>(items.size()); }
    std::uint32_t child(int i) const { return i < n() ? items[static_cast<std::size_t>(i)].child : right; }
    void set_child(int i, std::uint32_t c) {
        if (i < n()) items[static_cast<std::size_t>(i)].child = c;
        else right = c;
    }
};

// The decoded pages by offset: one slot per page of the file, so finding a
// page is an index into an array rather than a hash lookup. Pages stay where
// they are while others come and go.
class PageMap {
public:
    Page* find(std::uint32_t off) {
        const std::size_t i = off / kPageSize;
        return i < slots_.size() ? slots_[i].get() : nullptr;
    }
    Page& emplace(std::uint32_t off, Page&& p) {
        auto& s = slot(off);
        s = std::make_unique<Page>(std::move(p));
        return *s;
    }
    Page& operator[](std::uint32_t off) {
        auto& s = slot(off);
        if (!s) s = std::make_unique<Page>();
        return *s;
    }
    Page& at(std::uint32_t off) {
        Page* p = find(off);
        if (!p) fail(Fault::DamagedIndex, "page " + hex(off) + " was never read");
        return *p;
    }
    void erase(std::uint32_t off) {
        if (off / kPageSize < slots_.size()) slots_[off / kPageSize].reset();
    }
    void clear() { slots_.clear(); }

private:
    std::unique_ptr<Page>& slot(std::uint32_t off) {
        const std::size_t i = off / kPageSize;
        if (i >= slots_.size()) slots_.resize(i + 1);
        return slots_[i];
    }
    std::vector<std::unique_ptr<Page>> slots_;
};

}  // namespace

struct Index::Impl {
    Index& ix;
    PageMap cache;
    std::vector<std::uint32_t> dirty;  // in the order first changed
    std::set<std::uint32_t> fresh;     // taken for the tree in this change
    std::uint64_t size = 0;            // the file size, pages added included
    std::string raw;                   // the header page as read
    std::string scratch;               // the header page read again
    int depth = 0;                     // nesting of begin()
    // Moves on at the end of every change and at every cache drop: page bytes
    // kept in one generation are stale in the next (a page read during a
    // change may have changed after it was read), and none are used during
    // a change.
    std::uint64_t gen = 1;
    bool held = false;  // the index lock is ours
    std::uint64_t held_byte = 0;
    bool exclusive = false;
    bool marked = false;  // our change mark is in the file
    bool mending = false;
    bool opening = false;  // the mark is looked at after the open
    bool known = false;    // the header was read once: its key is the one the caller uses
    Mender mender;
    std::uint64_t mends = 0;  // builds after a dead writer

    explicit Impl(Index& i) : ix(i) {}

    const Header& h() const { return ix.hdr_; }
    Header& h() { return ix.hdr_; }
    int K() const { return h().key_size; }
    // The least keys of a page other than the root: half as the header
    // gives it, within what a split of a full page leaves on both sides.
    int fill() const { return std::max(1, std::min(h().half, h().max - h().half)); }

    std::string fit(std::string_view key) const {
        std::string k(key.substr(0, static_cast<std::size_t>(K())));
        k.resize(static_cast<std::size_t>(K()), ' ');
        return k;
    }
    // The index order of two keys (descending indexes reverse it).
    int cmp(std::string_view a, std::string_view b) const {
        int c = compare_keys(a, b);
        return h().descending ? -c : c;
    }
    int cmp_entry(const Item& it, std::string_view key, std::uint32_t rec) const {
        int c = cmp(it.key, key);
        if (c) return c;
        return it.rec < rec ? -1 : it.rec > rec ? 1 : 0;
    }

    // -- the lock and the header --

    void lock(bool excl) { lock_byte(h().lock_byte(), excl); }
    void lock_byte(std::uint64_t byte, bool excl) {
        if (!ix.io_.lock(byte, excl)) fail(Fault::Lock, "the index is locked by another program");
        held = true;
        held_byte = byte;
        exclusive = excl;
    }
    void unlock() {
        if (held) ix.io_.unlock(held_byte);
        held = false;
    }

    // The index as the file holds it now refuses the change this program
    // meant to make (another program built it again over another key, or it
    // is damaged): under the exclusive lock of the file's own header, the
    // mark goes in and stays, held until abort() or cancel(), so that the
    // record written meanwhile is in the index once the next user has built
    // it again from the table.
    void spoil() {
        for (int tries = 0;; ++tries) {
            std::uint64_t byte = h().lock_byte();
            auto byte_now = [&] {
                const std::uint64_t sz = ix.io_.size();
                std::string page(kPageSize, '\0');
                if (sz >= kPageSize) ix.io_.read(0, page.data(), kPageSize);
                try {
                    return parse_header(reinterpret_cast<const unsigned char*>(page.data()), sz).lock_byte();
                } catch (const NtxError&) {
                    return byte;  // no header to go by: the byte this program knew
                }
            };
            byte = byte_now();
            // A shared lock held on the byte goes first: Windows never turns
            // a handle's shared lock into an exclusive one, and the handle's
            // own shared lock would refuse it for ever.
            unlock();
            lock_byte(byte, true);
            // A build that moved the lock byte meanwhile: the lock of the new one.
            if (byte_now() != byte && tries < 3) {
                unlock();
                continue;
            }
            break;
        }
        drop_cache();
        raw.clear();
        depth = 1;
        try {
            const char on = 1;
            ix.io_.write(kMarkAt, &on, 1);
            marked = true;
        } catch (...) {
            abort();
            throw;
        }
    }
    void drop_cache() {
        ++gen;
        cache.clear();
        dirty.clear();
        fresh.clear();
        ++ix.stamp_;
    }
    // Reads the header again; pages read before go when another program
    // changed the index since.
    void refresh(bool excl) {
        std::string& page = scratch;
        page.resize(kPageSize);
        if (!raw.empty() && !excl && ix.io_.sole() && !h().interrupted) return;
        if (!raw.empty()) {
            // The common case: nobody changed the index since. Pages other
            // programs add come with a new header, so the size matters only
            // then, or when we are about to add pages ourselves.
            bool read = true;
            try {
                ix.io_.read(0, page.data(), kPageSize);
            } catch (const NtxError&) {
                read = false;
            }
            if (read && page == raw && !excl && !h().interrupted) return;
        }
        std::uint64_t sz = ix.io_.size();
        std::fill(page.begin(), page.end(), '\0');
        if (sz >= kPageSize) ix.io_.read(0, page.data(), kPageSize);
        Header fresh_hdr = parse_header(reinterpret_cast<const unsigned char*>(page.data()), sz);
        // Another program built the index again over another key: what this
        // one's caller makes keys of no longer belongs in it.
        if (known && !same_key(h(), fresh_hdr)) {
            drop_cache();
            raw.clear();
            fail(Fault::WrongKey,
                 "another program built the index again over the key " + fresh_hdr.expr + ": open it again");
        }
        known = true;
        if (page != raw || sz != size) {
            if (page != raw) drop_cache();
            raw = page;
            h() = fresh_hdr;
            size = sz;
        }
        if (h().interrupted && !opening && !mending) mend();
    }

    static bool same_key(const Header& a, const Header& b) {
        return a.signature == b.signature && a.expr == b.expr && a.key_size == b.key_size && a.decimals == b.decimals &&
               a.unique == b.unique && a.descending == b.descending && a.condition == b.condition;
    }

    // The header holds the mark of a writer that died (we hold the index
    // lock, so no living writer is in its change): under the exclusive lock,
    // the index is built again from the mender's entries. The lock held
    // before is held again afterwards.
    void mend() {
        if (!mender) {
            drop_cache();
            fail(Fault::Interrupted,
                 "the index was left half changed by a program that stopped; "
                 "open it with its table for writing to build it again");
        }
        const bool was_exclusive = exclusive;
        for (int tries = 0;; ++tries) {
            {
                struct Back {
                    bool& m;
                    ~Back() { m = false; }
                } back{mending};
                mending = true;
                if (!exclusive) {
                    unlock();
                    lock(true);
                    raw.clear();
                    refresh(true);
                }
                if (h().interrupted) rebuild(mender());
                if (was_exclusive) return;
                unlock();
                lock(false);
                raw.clear();
                refresh(false);
            }
            if (!h().interrupted) return;
            if (tries == 3) fail(Fault::Interrupted, "the index keeps being left half changed");
        }
    }

    // Builds the tree again in the file: every page from the first on is
    // written anew, those left over go on the free chain, and the final
    // header write switches to the new tree and clears the mark.
    void rebuild(const std::vector<Entry>& entries) {
        const std::uint64_t had = size;
        drop_cache();
        h().root = kPageSize;
        h().free = 0;
        size = 2 * kPageSize;
        Page& root = cache[kPageSize];
        root = Page{};
        root.off = kPageSize;
        fresh.insert(root.off);
        touch(root);
        for (const Entry& e : entries) insert(fit(e.key), e.rec);
        for (std::uint64_t off = size; off + kPageSize <= had; off += kPageSize) {
            Page& p = cache[static_cast<std::uint32_t>(off)];
            p = Page{};
            p.off = static_cast<std::uint32_t>(off);
            release(p);
        }
        size = std::max(size, had);
        ++gen;
        write_out();
        ++ix.stamp_;
        ++mends;
    }

    // -- pages --

    void check_offset(std::uint32_t off) const {
        if (off % kPageSize != 0 || off < kPageSize || off >= size)
            fail(Fault::DamagedIndex, "damaged index: page " + hex(off) + " outside the file");
    }

    // Checks a page's key count and item slots, so that item() stays inside it.
    void check_layout(std::uint32_t off, const unsigned char* b) const {
        int n = get16(b);
        if (n > h().max)
            fail(Fault::DamagedPage, "damaged index page " + hex(off) + ": " + std::to_string(n) + " keys");
        for (int i = 0; i <= n; ++i) {
            unsigned slot = get16(b + 2 + 2 * i);
            if (slot < 2 || slot + static_cast<unsigned>(K()) + 8 > kPageSize)
                fail(Fault::DamagedPage, "damaged index page " + hex(off) + ": item slot " + hex(slot));
        }
    }
    // Item i of a checked page: child, record, key. Item n holds the child
    // after the last key.
    static const unsigned char* item(const unsigned char* b, int i) { return b + get16(b + 2 + 2 * i); }

    Page decode(std::uint32_t off, const unsigned char* b) const {
        check_layout(off, b);
        Page p;
        p.off = off;
        decode_items(p, b);
        return p;
    }
    void decode_items(Page& p, const unsigned char* b) const {
        const int n = get16(b);
        p.items.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const unsigned char* it = item(b, i);
            Item& x = p.items[static_cast<std::size_t>(i)];
            x.child = get32(it);
            x.rec = get32(it + 4);
            x.key.assign(reinterpret_cast<const char*>(it + 8), static_cast<std::size_t>(K()));
        }
        p.right = get32(item(b, n));
        p.decoded = true;
    }

    // Lays a page out with its items in slot order: entry i in slot i, the
    // rightmost child after them, the unused slots following in order.
    std::string encode(const Page& p) const {
        std::string out(kPageSize, '\0');
        auto* b = reinterpret_cast<unsigned char*>(out.data());
        if (p.free) {
            put32(b, p.next_free);
            return out;
        }
        const unsigned first = 2 + 2 * static_cast<unsigned>(h().max + 1);
        const unsigned item = static_cast<unsigned>(K()) + 8;
        put16(b, static_cast<unsigned>(p.n()));
        for (int k = 0; k <= h().max; ++k) put16(b + 2 + 2 * k, first + static_cast<unsigned>(k) * item);
        for (int i = 0; i < p.n(); ++i) {
            unsigned char* s = b + first + static_cast<unsigned>(i) * item;
            const Item& x = p.items[static_cast<std::size_t>(i)];
            put32(s, x.child);
            put32(s + 4, x.rec);
            std::memcpy(s + 8, x.key.data(), std::min<std::size_t>(x.key.size(), static_cast<std::size_t>(K())));
        }
        put32(b + first + static_cast<unsigned>(p.n()) * item, p.right);
        return out;
    }

    Page& page(std::uint32_t off) {
        Page& p = cached(off);
        if (!p.decoded) decode_items(p, bytes_of(p));
        return p;
    }
    // A page for searching between changes: its bytes as the file lays them
    // out, the items not decoded when they were not yet.
    const unsigned char* view(std::uint32_t off) {
        Page& p = cached(off);
        if (p.decoded && p.bytes_gen != gen) {
            p.bytes = encode(p);
            p.bytes_gen = gen;
        }
        return bytes_of(p);
    }
    static const unsigned char* bytes_of(const Page& p) {
        return reinterpret_cast<const unsigned char*>(p.bytes.data());
    }
    // The page in the cache, read (and its layout checked) when absent; its
    // items are decoded by page().
    Page& cached(std::uint32_t off) {
        if (Page* p = cache.find(off)) {
            if (p->free) fail(Fault::DamagedIndex, "damaged index: page " + hex(off) + " is both free and in use");
            return *p;
        }
        check_offset(off);
        Page p;
        p.off = off;
        p.decoded = false;
        p.bytes.resize(kPageSize);
        ix.io_.read(off, p.bytes.data(), kPageSize);
        check_layout(off, bytes_of(p));
        p.bytes_gen = gen;
        return cache.emplace(off, std::move(p));
    }

    void touch(const Page& p) {
        if (std::find(dirty.begin(), dirty.end(), p.off) == dirty.end()) dirty.push_back(p.off);
    }

    Page& alloc() {
        std::uint32_t off = h().free;
        if (off != 0) {
            check_offset(off);
            std::uint32_t next = 0;
            if (const Page* p = cache.find(off)) {
                if (!p->free) fail(Fault::DamagedIndex, "damaged index: free page " + hex(off) + " is in use");
                next = p->next_free;
            } else {
                unsigned char b[4];
                ix.io_.read(off, b, 4);
                next = get32(b);
            }
            if (next != 0) check_offset(next);
            if (next == off) fail(Fault::DamagedIndex, "damaged index: the free page chain loops");
            h().free = next;
        } else {
            std::uint64_t end = (size + kPageSize - 1) / kPageSize * kPageSize;
            if (end + kPageSize >= lockbytes::kDataLimit)
                fail(Fault::TooLarge, "the index file would reach " + std::to_string(lockbytes::kDataLimit) + " bytes");
            off = static_cast<std::uint32_t>(end);
            size = end + kPageSize;
        }
        Page& p = cache[off];
        p = Page{};
        p.off = off;
        fresh.insert(off);
        touch(p);
        return p;
    }

    void release(Page& p) {
        p.items.clear();
        p.right = 0;
        p.free = true;
        p.next_free = h().free;
        h().free = p.off;
        fresh.erase(p.off);
        touch(p);
    }

    // Goes once over every page of the tree and of the free chain, reading
    // only their counts and child pointers: a page reached twice (from two
    // parents, or from the tree and the free chain), a child pointer outside
    // the file or a branch item without a child is damage that walks and
    // changes would otherwise go through without a word.
    void verify() {
        std::vector<bool> seen(static_cast<std::size_t>(size / kPageSize));
        auto reach = [&](std::uint32_t off) {
            check_offset(off);
            if (seen[off / kPageSize])
                fail(Fault::DamagedIndex, "damaged index: page " + hex(off) + " is reached twice");
            seen[off / kPageSize] = true;
        };
        std::vector<std::uint32_t> todo{h().root};
        while (!todo.empty()) {
            const std::uint32_t off = todo.back();
            todo.pop_back();
            reach(off);
            const unsigned char* b = view(off);
            const bool leaf = get32(item(b, 0)) == 0;
            for (int i = 0, n = get16(b); i <= n; ++i) {
                const std::uint32_t child = get32(item(b, i));
                if ((child == 0) != leaf)
                    fail(Fault::DamagedIndex, "damaged index: page " + hex(off) + " mixes leaf and branch items");
                if (child) todo.push_back(child);
            }
        }
        for (std::uint32_t f = h().free; f != 0;) {
            reach(f);
            unsigned char b[4];
            ix.io_.read(f, b, 4);
            f = get32(b);
        }
    }

    // -- the exclusive section --

    void begin() {
        if (depth++ > 0) return;
        try {
            lock(true);
            refresh(true);
        } catch (...) {
            depth = 0;
            unlock();
            throw;
        }
    }

    // The change mark goes into the file before anything the change writes.
    void put_mark() {
        if (marked) return;
        const char on = 1;
        ix.io_.write(kMarkAt, &on, 1);
        marked = true;
    }

    void write_out() {
        put_mark();
        auto put = [&](std::uint32_t off) {
            std::string b = encode(cache.at(off));
            ix.io_.write(off, b.data(), b.size());
        };
        // New pages, then the pages that point to them, then freed pages.
        for (std::uint32_t off : dirty)
            if (fresh.count(off)) put(off);
        for (std::uint32_t off : dirty)
            if (!fresh.count(off) && !cache.at(off).free) put(off);
        for (std::uint32_t off : dirty)
            if (cache.at(off).free) put(off);
        Header& hd = h();
        hd.version = static_cast<std::uint16_t>(hd.version + 1);
        auto* b = reinterpret_cast<unsigned char*>(raw.data());
        put16(b + 2, hd.version);
        put32(b + 4, hd.root);
        put32(b + 8, hd.free);
        b[kMarkAt] = 0;
        hd.interrupted = false;
        ix.io_.write(0, raw.data(), kHeaderWrite);
        marked = false;
        ix.io_.flush();
        // Freed pages stay out of the cache: they are no key pages. A page
        // is freed only in a change, so it is among the changed ones.
        for (std::uint32_t off : dirty)
            if (cache.at(off).free) cache.erase(off);
        dirty.clear();
        fresh.clear();
    }

    void commit() {
        if (depth == 0 || --depth > 0) return;
        ++gen;
        try {
            if (!dirty.empty()) {
                write_out();
            } else if (marked) {
                const char off = 0;
                ix.io_.write(kMarkAt, &off, 1);
                marked = false;
            }
        } catch (...) {
            abort();
            throw;
        }
        unlock();
    }

    // A change given up before anything but its mark was written: the file
    // is as it was, so the mark goes too.
    void cancel() {
        if (marked) {
            try {
                const char off = 0;
                ix.io_.write(kMarkAt, &off, 1);
            } catch (const NtxError&) {
                // The mark stays: the next user builds the index again.
            }
        }
        abort();
    }

    // A change that failed half way: forget it. What it wrote may be in the
    // file, so its mark stays there for the next user to mend.
    void abort() {
        depth = 0;
        marked = false;
        drop_cache();
        raw.clear();
        unlock();
    }

    template <class F>
    auto changing(F&& f) {
        if (!h().maintainable())
            fail(Fault::NotMaintainable, h().unmaintainable_why() + ": it cannot be kept up to date");
        begin();
        try {
            auto r = f();
            ++ix.stamp_;
            commit();
            return r;
        } catch (...) {
            abort();
            throw;
        }
    }

    template <class F>
    auto reading(F&& f) {
        if (depth > 0) return f();
        lock(false);
        try {
            refresh(false);
            auto r = f();
            unlock();
            return r;
        } catch (...) {
            unlock();
            throw;
        }
    }

    // -- searching --

    using Path = std::vector<Cursor::Step>;

    void push(Path& path, std::uint32_t page_off, int pos) {
        if (static_cast<int>(path.size()) >= kMaxDepth)
            fail(Fault::DamagedIndex,
                 "damaged index: the pages loop (more than " + std::to_string(kMaxDepth) + " levels)");
        path.push_back({page_off, pos});
    }

    // Goes down from the path's last step, taking the leftmost (or rightmost)
    // child on every level.
    void descend(Path& path, std::uint32_t child, bool rightmost) {
        while (child != 0) {
            Page& p = page(child);
            int pos = rightmost ? p.n() : 0;
            push(path, p.off, pos);
            child = p.child(pos);
        }
    }
    // Moves up from a position past its page's keys to the next entry.
    bool settle_forward(Path& path) {
        while (!path.empty() && path.back().pos >= page(path.back().page).n()) path.pop_back();
        return !path.empty();
    }
    // From a position meaning "before key pos", to the entry before it.
    static bool settle_backward(Path& path) {
        while (!path.empty() && path.back().pos == 0) path.pop_back();
        if (path.empty()) return false;
        --path.back().pos;
        return true;
    }

    bool first(Path& path) {
        path.clear();
        push(path, h().root, 0);
        descend(path, page(h().root).child(0), false);
        return settle_forward(path);
    }
    bool last(Path& path) {
        path.clear();
        Page& r = page(h().root);
        push(path, r.off, r.n());
        descend(path, r.child(r.n()), true);
        return settle_backward(path);
    }
    bool next(Path& path) {
        Cursor::Step& s = path.back();
        ++s.pos;
        descend(path, page(s.page).child(s.pos), false);
        return settle_forward(path);
    }
    bool prev(Path& path) {
        Cursor::Step s = path.back();
        descend(path, page(s.page).child(s.pos), true);
        return settle_backward(path);
    }

    // Stands on the first entry not before the target; `before(item)` says
    // whether an item sorts before it. False when every entry does.
    template <class Before>
    bool lower_bound(Path& path, Before&& before) {
        path.clear();
        std::size_t found = 0;
        bool any = false;
        std::uint32_t off = h().root;
        while (off != 0) {
            Page& p = page(off);
            auto it = std::partition_point(p.items.begin(), p.items.end(), before);
            int i = static_cast<int>(it - p.items.begin());
            push(path, off, i);
            if (i < p.n()) {
                found = path.size();
                any = true;
            }
            off = p.child(i);
        }
        if (!any) {
            path.clear();
            return false;
        }
        path.resize(found);
        return true;
    }
    // Stands on the first entry whose key begins with s or sorts after it,
    // or with `past` on the first that sorts after every key beginning with s.
    bool seek_prefix(Path& path, std::string_view s, bool past = false) {
        if (depth == 0) return seek_prefix_bytes(path, s, past);
        return lower_bound(path, [&](const Item& it) {
            int c = cmp(std::string_view(it.key).substr(0, s.size()), s);
            return past ? c <= 0 : c < 0;
        });
    }
    // seek_prefix between changes, over the pages' bytes.
    bool seek_prefix_bytes(Path& path, std::string_view s, bool past) {
        path.clear();
        std::size_t found = 0;
        const std::size_t m = std::min(s.size(), static_cast<std::size_t>(K()));
        const bool desc = h().descending;
        std::uint32_t off = h().root;
        while (off != 0) {
            const unsigned char* b = view(off);
            const int n = get16(b);
            int lo = 0, hi = n;  // the first key not before s (past: after it)
            while (lo < hi) {
                int mid = (lo + hi) / 2;
                int c = compare_run(reinterpret_cast<const char*>(item(b, mid) + 8), s.data(), m);
                if (c == 0 && m < s.size()) c = -1;  // a key shorter than s sorts before it
                if (desc) c = -c;
                if (past ? c <= 0 : c < 0) lo = mid + 1;
                else hi = mid;
            }
            push(path, off, lo);
            if (lo < n) found = path.size();
            off = get32(item(b, lo));
        }
        path.resize(found);
        return found != 0;
    }
    // The key and record a path stands on, without decoding its page.
    void entry(const Path& path, std::string& key, std::uint32_t& rec) {
        const Cursor::Step& st = path.back();
        Page* p = cache.find(st.page);
        if (p && !p->decoded) {
            const unsigned char* it = item(bytes_of(*p), st.pos);
            key.assign(reinterpret_cast<const char*>(it + 8), static_cast<std::size_t>(K()));
            rec = get32(it + 4);
            return;
        }
        const Item& it = at(path);
        key = it.key;
        rec = it.rec;
    }
    bool seek_entry(Path& path, std::string_view key, std::uint32_t rec) {
        return lower_bound(path, [&](const Item& it) { return cmp_entry(it, key, rec) < 0; });
    }
    const Item& at(const Path& path) { return page(path.back().page).items[static_cast<std::size_t>(path.back().pos)]; }

    // Finds the entry of (key, rec): straight down when equal keys are in
    // record order, else by walking every entry of the key.
    bool locate(Path& path, const std::string& key, std::uint32_t rec) {
        if (seek_entry(path, key, rec) && at(path).rec == rec && at(path).key == key) return true;
        Path walk;
        bool on = lower_bound(walk, [&](const Item& it) { return cmp(it.key, key) < 0; });
        // Honest trees hold no more entries than their pages have room for.
        std::uint64_t budget = size / kPageSize * static_cast<std::uint64_t>(h().max + 1);
        while (on && at(walk).key == key) {
            if (budget-- == 0) fail(Fault::DamagedIndex, "damaged index: the pages loop");
            if (at(walk).rec == rec) {
                path = std::move(walk);
                return true;
            }
            on = next(walk);
        }
        return false;
    }

    // -- changing --

    bool insert(const std::string& key, std::uint32_t rec) {
        if (h().unique) {
            Path p;
            if (lower_bound(p, [&](const Item& it) { return cmp(it.key, key) < 0; }) && at(p).key == key) return false;
        }
        Path path;
        std::uint32_t off = h().root;
        while (true) {
            Page& p = page(off);
            auto it = std::partition_point(p.items.begin(), p.items.end(),
                                           [&](const Item& x) { return cmp_entry(x, key, rec) <= 0; });
            int i = static_cast<int>(it - p.items.begin());
            // The entry is there already (a page of a sound tree on the way
            // down holds it): an index holds a record under a key once.
            if (i > 0 && cmp_entry(p.items[static_cast<std::size_t>(i - 1)], key, rec) == 0) return false;
            push(path, off, i);
            std::uint32_t c = p.child(i);
            if (c == 0) break;
            off = c;
        }
        Page& leaf = page(path.back().page);
        leaf.items.insert(leaf.items.begin() + path.back().pos, Item{0, rec, key});
        touch(leaf);
        split_up(path);
        return true;
    }

    // Splits the pages along the path that hold more than max keys, from the
    // bottom up.
    void split_up(Path& path) {
        for (std::size_t d = path.size(); d-- > 0;) {
            Page& p = page(path[d].page);
            if (p.n() <= h().max) return;
            const auto m = static_cast<std::size_t>(fill());
            Page& upper = alloc();
            Page& lower = page(path[d].page);  // the cache may have grown
            Item up = lower.items[m];
            upper.items.assign(std::make_move_iterator(lower.items.begin() + static_cast<long>(m) + 1),
                               std::make_move_iterator(lower.items.end()));
            upper.right = lower.right;
            lower.items.resize(m);
            lower.right = up.child;
            up.child = lower.off;
            touch(lower);
            if (d == 0) {
                Page& root = alloc();
                root.items.push_back(std::move(up));
                root.right = upper.off;
                h().root = root.off;
                return;
            }
            Page& parent = page(path[d - 1].page);
            int j = path[d - 1].pos;
            parent.items.insert(parent.items.begin() + j, std::move(up));
            parent.set_child(j + 1, upper.off);
            touch(parent);
        }
    }

    bool remove(const std::string& key, std::uint32_t rec) {
        Path path;
        if (!locate(path, key, rec)) return false;
        Page& p = page(path.back().page);
        int i = path.back().pos;
        if (p.child(i) != 0) {
            // An entry above the leaves gives way to the last entry below it.
            Path below = path;
            descend(below, p.child(i), true);
            Page& leaf = page(below.back().page);
            if (leaf.n() == 0) fail(Fault::DamagedIndex, "damaged index: empty page " + hex(leaf.off) + " in the tree");
            Item& last = leaf.items.back();
            Item& mine = page(path.back().page).items[static_cast<std::size_t>(i)];
            mine.key = std::move(last.key);
            mine.rec = last.rec;
            touch(page(path.back().page));
            leaf.items.pop_back();
            touch(leaf);
            below.back().pos = leaf.n();
            path = std::move(below);
        } else {
            p.items.erase(p.items.begin() + i);
            touch(p);
        }
        rebalance(path);
        return true;
    }

    // Pages along the path left with fewer than half keys borrow from a
    // neighbour or merge with it, from the bottom up.
    void rebalance(Path& path) {
        for (std::size_t d = path.size(); d-- > 0;) {
            Page& x = page(path[d].page);
            if (d == 0) {
                if (x.n() == 0 && x.right != 0) {
                    h().root = x.right;
                    release(x);
                }
                return;
            }
            if (x.n() >= fill()) return;
            Page& q = page(path[d - 1].page);
            int j = path[d - 1].pos;
            if (q.child(j) != x.off) fail(Fault::DamagedIndex, "damaged index: page " + hex(x.off) + " moved");
            Page* left = j > 0 ? &page(q.child(j - 1)) : nullptr;
            Page* right = j < q.n() ? &page(q.child(j + 1)) : nullptr;
            for (Page* s : {left, right})
                if (s && (s->off == x.off || s->off == q.off))
                    fail(Fault::DamagedIndex, "damaged index: page " + hex(s->off) + " is met twice");
            Page& qq = page(path[d - 1].page);
            Page& xx = page(path[d].page);
            if (left && left->n() > fill()) {
                Item& sep = qq.items[static_cast<std::size_t>(j - 1)];
                Item moved{left->right, sep.rec, std::move(sep.key)};
                sep.key = std::move(left->items.back().key);
                sep.rec = left->items.back().rec;
                left->right = left->items.back().child;
                left->items.pop_back();
                xx.items.insert(xx.items.begin(), std::move(moved));
                touch(*left), touch(xx), touch(qq);
                return;
            }
            if (right && right->n() > fill()) {
                Item& sep = qq.items[static_cast<std::size_t>(j)];
                xx.items.push_back(Item{xx.right, sep.rec, std::move(sep.key)});
                xx.right = right->items.front().child;
                sep.key = std::move(right->items.front().key);
                sep.rec = right->items.front().rec;
                right->items.erase(right->items.begin());
                touch(*right), touch(xx), touch(qq);
                return;
            }
            // Merge with a neighbour and the key between them; a page of
            // another writer's that would overflow stays as it is.
            Page* a = left ? left : &xx;
            Page* b = left ? &xx : right;
            int sep_at = left ? j - 1 : j;
            if (!b || a->n() + 1 + b->n() > h().max) return;
            Item& sep = qq.items[static_cast<std::size_t>(sep_at)];
            a->items.push_back(Item{a->right, sep.rec, std::move(sep.key)});
            for (Item& it : b->items) a->items.push_back(std::move(it));
            a->right = b->right;
            qq.items.erase(qq.items.begin() + sep_at);
            qq.set_child(sep_at, a->off);
            touch(*a), touch(qq);
            release(*b);
        }
    }
};

// ---- the index -------------------------------------------------------------

Index::Index(PageIO& io) : io_(io), impl_(std::make_unique<Impl>(*this)) {}
Index::~Index() {
    if (impl_->held) impl_->unlock();
}

namespace {

// The header page of a new empty index, its root at page 1.
std::string new_header(const CreateSpec& spec) {
    if (spec.key_size < 1 || spec.key_size > kMaxKeySize)
        fail(Fault::BadArgument, "index key size " + std::to_string(spec.key_size) + " out of range");
    if (spec.expr.empty() || spec.expr.size() > kMaxExprLen || spec.condition.size() > kMaxExprLen)
        fail(Fault::BadArgument, "index key expression too long or empty");
    std::string h(kPageSize, '\0');
    auto* b = reinterpret_cast<unsigned char*>(h.data());
    int max = max_for(spec.key_size);
    put16(b, spec.condition.empty() ? 0x0006 : 0x0007);
    put32(b + 4, kPageSize);
    put16(b + 12, static_cast<unsigned>(spec.key_size + 8));
    put16(b + 14, static_cast<unsigned>(spec.key_size));
    put16(b + 16, static_cast<unsigned>(spec.decimals));
    put16(b + 18, static_cast<unsigned>(max));
    put16(b + 20, static_cast<unsigned>(max / 2));
    std::memcpy(b + kExprAt, spec.expr.data(), spec.expr.size());
    b[kUniqueAt] = spec.unique ? 1 : 0;
    b[kDescendAt] = spec.descending ? 1 : 0;
    std::memcpy(b + kCondAt, spec.condition.data(), spec.condition.size());
    return h;
}

}  // namespace

std::unique_ptr<Index> Index::create(PageIO& io, const CreateSpec& spec) {
    std::string h = new_header(spec);
    std::unique_ptr<Index> ix(new Index(io));
    ix->hdr_ = parse_header(reinterpret_cast<const unsigned char*>(h.data()), 2 * kPageSize);
    Page root;
    root.off = kPageSize;
    std::string r = ix->impl_->encode(root);
    if (!io.lock(ix->hdr_.lock_byte(), true)) fail(Fault::Lock, "the index is locked by another program");
    try {
        io.write(kPageSize, r.data(), r.size());
        io.write(0, h.data(), h.size());
        io.flush();
    } catch (...) {
        io.unlock(ix->hdr_.lock_byte());
        throw;
    }
    io.unlock(ix->hdr_.lock_byte());
    ix->impl_->raw = h;
    ix->impl_->size = 2 * kPageSize;
    ix->impl_->known = true;
    return ix;
}

std::unique_ptr<Index> Index::build(PageIO& io, const CreateSpec& spec, const Mender& entries) {
    std::string h = new_header(spec);
    std::unique_ptr<Index> ix(new Index(io));
    Impl& im = *ix->impl_;
    ix->hdr_ = parse_header(reinterpret_cast<const unsigned char*>(h.data()), 2 * kPageSize);
    // Readers of the old index lock the byte its header names: when that is
    // another byte than the new one's, both are held.
    const std::uint64_t byte = ix->hdr_.lock_byte();
    std::uint64_t old_byte = byte;
    auto old_header = [&](std::uint64_t sz) -> std::optional<Header> {
        if (sz < kPageSize) return std::nullopt;
        std::string page(kPageSize, '\0');
        io.read(0, page.data(), kPageSize);
        try {
            return parse_header(reinterpret_cast<const unsigned char*>(page.data()), sz);
        } catch (const NtxError&) {
            return std::nullopt;  // damage or no index: it is written over all the same
        }
    };
    if (auto old = old_header(io.size())) old_byte = old->lock_byte();
    if (!io.lock(byte, true)) fail(Fault::Lock, "the index is locked by another program");
    if (old_byte != byte && !io.lock(old_byte, true)) {
        io.unlock(byte);
        fail(Fault::Lock, "the index is locked by another program");
    }
    im.held = im.exclusive = true;
    im.held_byte = byte;
    struct Release {
        PageIO& io;
        Impl& im;
        std::uint64_t byte, old_byte;
        ~Release() {
            if (old_byte != byte) io.unlock(old_byte);
            im.unlock();
        }
    } release{io, im, byte, old_byte};
    // Under the lock: the file as it is now, and the entries as the table
    // holds them now.
    const std::uint64_t had = io.size();
    const std::optional<Header> old = old_header(had);
    std::vector<Entry> all = entries();
    // The build is one change: the version one above the old one (1 over no
    // index), in the first write and in the last.
    const auto version = static_cast<std::uint16_t>((old ? old->version : 0u) + 1u);
    put16(reinterpret_cast<unsigned char*>(h.data()) + 2, version);
    h[kMarkAt] = 1;
    ix->hdr_ = parse_header(reinterpret_cast<const unsigned char*>(h.data()), 2 * kPageSize);
    Page root;
    root.off = kPageSize;
    // The first write also makes a file of a broken size whole pages, so that
    // a kill right after it leaves an index that opens, marked.
    const std::uint64_t whole = (had + kPageSize - 1) / kPageSize * kPageSize;
    std::string first = h + im.encode(root);
    if (had % kPageSize != 0) first.resize(std::max<std::size_t>(first.size(), whole), '\0');
    io.write(0, first.data(), first.size());
    im.marked = true;
    im.depth = 1;
    im.raw = h;
    im.known = true;
    // The pages past the new tree go on the free chain.
    im.size = std::max<std::uint64_t>(whole, 2 * kPageSize);
    // The last write raises the counter a step, to the version already written.
    ix->hdr_.version = static_cast<std::uint16_t>(version - 1u);
    try {
        im.rebuild(all);
    } catch (...) {
        im.depth = 0;
        im.marked = false;
        im.drop_cache();
        im.raw.clear();
        throw;
    }
    im.depth = 0;
    return ix;
}

std::unique_ptr<Index> Index::open(PageIO& io) {
    std::unique_ptr<Index> ix(new Index(io));
    // The lock byte is known only from the header: read it once unlocked,
    // then again under the lock.
    std::uint64_t sz = io.size();
    unsigned char b[kPageSize] = {};
    if (sz >= kPageSize) io.read(0, b, kPageSize);
    ix->hdr_ = parse_header(b, sz);
    ix->impl_->opening = true;
    ix->impl_->reading([&] { return 0; });
    ix->impl_->opening = false;
    return ix;
}

void Index::verify() {
    impl_->reading([&] {
        impl_->verify();
        return 0;
    });
}

void Index::expect_key(char type, int len, int dec) const {
    if (hdr_.key_size != len || (type == 'N' && hdr_.decimals != dec))
        fail(Fault::WrongKey, "the index was built over another key (" + std::to_string(hdr_.key_size) + "," +
                                  std::to_string(hdr_.decimals) + " instead of " + std::to_string(len) + "," +
                                  std::to_string(dec) + ")");
}

bool Index::insert(std::string_view key, std::uint32_t rec) {
    return impl_->changing([&] { return impl_->insert(impl_->fit(key), rec); });
}
bool Index::remove(std::string_view key, std::uint32_t rec) {
    return impl_->changing([&] { return impl_->remove(impl_->fit(key), rec); });
}
bool Index::update(std::string_view old_key, std::string_view new_key, std::uint32_t rec) {
    return impl_->changing([&] {
        impl_->remove(impl_->fit(old_key), rec);
        return impl_->insert(impl_->fit(new_key), rec);
    });
}
void Index::begin() { impl_->begin(); }
void Index::commit() { impl_->commit(); }
void Index::mark() {
    if (impl_->depth > 0) impl_->put_mark();
}
void Index::cancel() {
    if (impl_->depth > 0) impl_->cancel();
}
void Index::spoil() { impl_->spoil(); }
void Index::abandon() {
    if (impl_->depth > 0) impl_->abort();
}
void Index::set_mender(Mender m) { impl_->mender = std::move(m); }
bool Index::recover() {
    const std::uint64_t before = impl_->mends;
    impl_->reading([&] { return 0; });
    return impl_->mends != before;
}

// ---- the consistency walk --------------------------------------------------

Check Index::check() {
    Check c;
    try {
        impl_->reading([&] {
            Impl& im = *impl_;
            const Header& h = hdr_;
            std::set<std::uint32_t> seen;
            int leaf_depth = -1;
            const unsigned first = 2 + 2 * static_cast<unsigned>(h.max + 1);
            const unsigned item = static_cast<unsigned>(h.key_size) + 8;
            auto problem = [&](const std::string& s) {
                if (c.ok) c.problem = s;
                c.ok = false;
            };
            // Reads a page from the file itself, not from the cache.
            auto read = [&](std::uint32_t off) {
                im.check_offset(off);
                if (!seen.insert(off).second) fail(Fault::DamagedIndex, "page " + hex(off) + " is met twice");
                unsigned char b[kPageSize];
                io_.read(off, b, kPageSize);
                Page p = im.decode(off, b);
                std::vector<unsigned> slots;
                for (int k = 0; k <= h.max; ++k) slots.push_back(get16(b + 2 + 2 * k));
                std::sort(slots.begin(), slots.end());
                for (int k = 0; k <= h.max; ++k)
                    if (slots[static_cast<std::size_t>(k)] != first + static_cast<unsigned>(k) * item)
                        problem("page " + hex(off) + ": the offset array is no permutation of the slots");
                return p;
            };
            struct Walker {
                decltype(read)& rd;
                decltype(problem)& pb;
                Check& c;
                const Impl& im;
                int& leaf_depth;
                std::uint32_t root;
                int fill;
                void walk(std::uint32_t off, int depth) {
                    if (depth >= kMaxDepth) fail(Fault::DamagedIndex, "the pages loop");
                    Page p = rd(off);
                    if (off != root && p.n() < fill) pb("page " + hex(off) + " holds fewer than half keys");
                    bool leaf = p.child(0) == 0;
                    for (int i = 0; i <= p.n(); ++i)
                        if ((p.child(i) == 0) != leaf) pb("page " + hex(off) + " mixes leaf and branch items");
                    if (leaf) {
                        if (leaf_depth < 0) leaf_depth = depth;
                        else if (leaf_depth != depth) pb("leaves at different depths");
                    }
                    for (int i = 0; i <= p.n(); ++i) {
                        if (p.child(i)) walk(p.child(i), depth + 1);
                        if (i == p.n()) break;
                        const Item& it = p.items[static_cast<std::size_t>(i)];
                        if (!c.walk.empty()) {
                            const Entry& b = c.walk.back();
                            int k = im.cmp(b.key, it.key);
                            if (k > 0 || (k == 0 && b.rec >= it.rec))
                                pb("entry " + std::to_string(it.rec) + " out of order");
                            if (k == 0 && im.h().unique) pb("a unique index holds a key twice");
                        }
                        c.walk.push_back({it.key, it.rec});
                    }
                }
            } w{read, problem, c, im, leaf_depth, h.root, im.fill()};
            w.walk(h.root, 0);
            c.depth = leaf_depth + 1;
            c.entries = c.walk.size();
            for (std::uint32_t f = h.free, n = 0; f != 0; ++n) {
                im.check_offset(f);
                if (!seen.insert(f).second) fail(Fault::DamagedIndex, "free page " + hex(f) + " is met twice");
                unsigned char b[4];
                io_.read(f, b, 4);
                f = get32(b);
            }
            std::uint64_t pages = im.size / kPageSize;
            if (seen.size() + 1 != pages)
                problem(std::to_string(pages - 1 - seen.size()) + " pages neither in the tree nor free");
            return 0;
        });
    } catch (const NtxError& e) {
        c.ok = false;
        c.problem = e.what();
    }
    return c;
}

// ---- cursors ---------------------------------------------------------------

Cursor::Cursor(Index& index) : ix_(index) {}

bool Cursor::take(bool ok) {
    stamp_ = ix_.stamp_;
    valid_ = ok && !path_.empty();
    if (!valid_) {
        path_.clear();
        return false;
    }
    ix_.impl_->entry(path_, key_, rec_);
    return true;
}

bool Cursor::settle() {
    Index::Impl& im = *ix_.impl_;
    if (stamp_ == ix_.stamp_) return true;
    if (im.locate(path_, key_, rec_)) return true;
    im.seek_entry(path_, key_, rec_);
    return false;
}

bool Cursor::seek(std::string_view key) {
    Index::Impl& im = *ix_.impl_;
    return im.reading([&] {
        std::string s(key.substr(0, static_cast<std::size_t>(im.K())));
        take(im.seek_prefix(path_, s));
        return valid_ && key_.compare(0, s.size(), s) == 0;
    });
}
bool Cursor::seek_last(std::string_view key) {
    Index::Impl& im = *ix_.impl_;
    return im.reading([&] {
        std::string s(key.substr(0, static_cast<std::size_t>(im.K())));
        const bool past = im.seek_prefix(path_, s, true);
        std::vector<Step> after = path_;
        take(past ? im.prev(path_) : im.last(path_));
        if (valid_ && key_.compare(0, s.size(), s) == 0) return true;
        path_ = std::move(after);
        take(past);
        return false;
    });
}
bool Cursor::first() {
    return ix_.impl_->reading([&] { return take(ix_.impl_->first(path_)); });
}
bool Cursor::last() {
    return ix_.impl_->reading([&] { return take(ix_.impl_->last(path_)); });
}
bool Cursor::next() {
    if (!valid_) return false;
    return ix_.impl_->reading([&] {
        if (!settle()) return take(!path_.empty());  // the entry went; its follower stands in its place
        return take(ix_.impl_->next(path_));
    });
}
bool Cursor::prev() {
    if (!valid_) return false;
    return ix_.impl_->reading([&] {
        if (!settle() && path_.empty()) return take(ix_.impl_->last(path_));
        return take(ix_.impl_->prev(path_));
    });
}
bool Cursor::find(std::string_view key, std::uint32_t rec) {
    Index::Impl& im = *ix_.impl_;
    return im.reading([&] { return take(im.locate(path_, im.fit(key), rec)); });
}

}  // namespace rt::rdd::ntx
