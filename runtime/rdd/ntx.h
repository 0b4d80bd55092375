// NTX index files: a B-tree of fixed-width key texts and record numbers in
// 1024-byte pages. This file knows the bytes of the index and nothing of work
// areas, tables or expressions: callers turn key values into key texts with
// ntx_key() and hand the index its file through a PageIO. docs/FORMATS.md
// (part 3) describes the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "rt/value.h"

namespace rt::rdd::ntx {

inline constexpr std::uint32_t kPageSize = 1024;
inline constexpr int kMaxKeySize = 256;
inline constexpr std::size_t kMaxExprLen = 255;

// ---- errors ----------------------------------------------------------------

enum class Fault {
    NotIndex,         // not an index of this format (signature)
    DamagedHeader,    // item size, key size, max or half impossible
    DamagedIndex,     // file size, a page offset outside the file, a loop in the pages
    DamagedPage,      // a count or an item slot outside its page
    WrongKey,         // built over another key (size or decimals differ), or a key of the wrong type
    NotMaintainable,  // partial or conditional: searched, never changed
    BadArgument,      // create: key size or expression text out of range
    TooLarge,         // the file would reach the lock bytes
    Lock,             // the index lock could not be had
    Io,               // a read failed
    Write,            // a write failed (the host's code in NtxError::oscode)
    Interrupted,      // a program died in the middle of a change, and nothing can build the index again
};

class NtxError : public std::runtime_error {
public:
    NtxError(Fault f, const std::string& what, int os = 0) : std::runtime_error(what), fault(f), oscode(os) {}
    Fault fault;
    int oscode;  // the host's error code (a Windows code), 0 when none
};

// ---- file access -----------------------------------------------------------

// How the index reaches its file. The table engine implements it over its
// shared handles and its lock scheme; PlainFile and MemoryFile serve tests.
// read() and write() transfer all n bytes or throw (NtxError Io, or the
// implementation's own error).
class PageIO {
public:
    virtual ~PageIO() = default;
    virtual void read(std::uint64_t offset, void* buf, std::size_t n) = 0;
    virtual void write(std::uint64_t offset, const void* buf, std::size_t n) = 0;
    virtual std::uint64_t size() = 0;
    virtual void flush() = 0;
    // The index lock: one byte at `byte`, shared or exclusive. Answers false
    // when it cannot be had (after the implementation's brief retries).
    virtual bool lock(std::uint64_t byte, bool exclusive) = 0;
    virtual void unlock(std::uint64_t byte) = 0;
    // True when no other program can change the file while it is open (it
    // was opened exclusively): the header read last is then still the file's.
    virtual bool sole() const { return false; }
};

// A file on the host, opened for reading and writing (created when asked);
// takes no locks.
class PlainFile : public PageIO {
public:
    PlainFile(const std::string& host_path, bool create);
    ~PlainFile() override;
    PlainFile(const PlainFile&) = delete;
    PlainFile& operator=(const PlainFile&) = delete;
    void read(std::uint64_t offset, void* buf, std::size_t n) override;
    void write(std::uint64_t offset, const void* buf, std::size_t n) override;
    std::uint64_t size() override;
    void flush() override;
    bool lock(std::uint64_t, bool) override { return true; }
    void unlock(std::uint64_t) override {}

private:
    std::FILE* f_ = nullptr;
};

// The file's bytes in memory (tests and the fuzz target).
class MemoryFile : public PageIO {
public:
    MemoryFile() = default;
    explicit MemoryFile(std::string b) : bytes(std::move(b)) {}
    void read(std::uint64_t offset, void* buf, std::size_t n) override;
    void write(std::uint64_t offset, const void* buf, std::size_t n) override;
    std::uint64_t size() override { return bytes.size(); }
    void flush() override {}
    bool lock(std::uint64_t, bool) override { return true; }
    void unlock(std::uint64_t) override {}
    std::string bytes;
};

// ---- keys ------------------------------------------------------------------

// The key text of a value for a key of `type` ('C', 'N', 'D' or 'L'), `len`
// bytes and `dec` decimals: character keys padded with blanks or cut, dates
// as YYYYMMDD (8 blanks when empty), logicals T/F, numbers as fixed-width
// text that sorts in numeric order (negative numbers complemented; one too
// wide for the key sorts after every key, or before when negative).
// Throws NtxError WrongKey when the value is not of the type.
std::string ntx_key(const rt::Value& v, char type, int len, int dec);

// The text whose key order is the reverse of this one's (DESCEND): each
// byte mirrored in the order compare_keys() uses. Applied twice it gives the
// text back.
std::string descend(std::string_view text);

// Orders two key texts as the index does: code page 866 letters as letters,
// every other byte by value; a text that begins the other goes first.
int compare_keys(std::string_view a, std::string_view b);

// ---- the index -------------------------------------------------------------

struct CreateSpec {
    std::string expr;  // key expression text, at most 255 characters
    int key_size = 0;  // 1 .. kMaxKeySize
    int decimals = 0;  // of a numeric key
    bool unique = false;
    bool descending = false;
    std::string condition;  // FOR condition text, empty for none: such an index is searched, never changed
};

// What the header says.
struct Header {
    std::uint16_t signature = 6;
    std::uint16_t version = 0;
    std::uint32_t root = 0;
    std::uint32_t free = 0;
    int key_size = 0;
    int decimals = 0;
    int max = 0;   // keys per page
    int half = 0;  // least keys of a page other than the root
    std::string expr;
    bool unique = false;
    bool descending = false;
    std::string condition;  // of a conditional index
    // A change was under way: set before a change's first write and cleared
    // by its last, so found set under the index lock it means the writer died.
    bool interrupted = false;
    std::uint64_t lock_byte() const;         // where the index lock sits
    bool older() const;                      // the signature of older writers, which knew no flags
    bool maintainable() const;               // false for conditional or partial indexes
    std::string unmaintainable_why() const;  // what keeps it from being changed; "" when nothing
};

// One entry of the index.
struct Entry {
    std::string key;
    std::uint32_t rec = 0;
    bool operator==(const Entry&) const = default;
};

// What the consistency walk found.
struct Check {
    bool ok = true;
    std::string problem;  // the first fault found, empty when ok
    std::size_t entries = 0;
    int depth = 0;            // levels of pages, 1 for a lone root leaf
    std::vector<Entry> walk;  // every entry in index order
};

class Cursor;

// Every entry the index should hold, as the table gives them now: what an
// index left half changed by a dead program is built again from.
using Mender = std::function<std::vector<Entry>()>;

// An open index file. Every search takes the shared index lock, every change
// the exclusive one; the header's version counter tells when another program
// changed the file, and the pages read before are then dropped.
class Index {
public:
    // Writes a new empty index over `io` (which should be empty).
    static std::unique_ptr<Index> create(PageIO& io, const CreateSpec& spec);
    // Builds a new index of the entries the mender gives over whatever `io`
    // holds (an old index, damage, nothing), under the exclusive index lock
    // from before its first write to after its last. The first write puts
    // the new header with the change mark set (and an empty root page), the
    // last one clears it: a kill in between leaves a marked index that the
    // next writer builds again, and readers wait for the lock and then find
    // the new index. The mender runs under the lock, so no writer changes a
    // key between it and the build.
    static std::unique_ptr<Index> build(PageIO& io, const CreateSpec& spec, const Mender& entries);
    // Reads and checks the header; NtxError when it is no index or damaged.
    // A change a dead program left half done is not looked at yet: that is
    // done by the first search or change after set_mender(), or by recover().
    static std::unique_ptr<Index> open(PageIO& io);
    ~Index();
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

    const Header& header() const { return hdr_; }
    // NtxError WrongKey unless the index was built over a key of this size
    // (and these decimals for a numeric key).
    void expect_key(char type, int len, int dec) const;

    // Goes over every page once and raises NtxError DamagedIndex for damage
    // that searches would not notice and changes would spread: a page that
    // two pointers reach, a child pointer outside the file, a branch item
    // without a child. Done before an index is taken into use.
    void verify();

    // Adds an entry; false when the index is unique and holds the key already.
    bool insert(std::string_view key, std::uint32_t rec);
    // Removes the entry of this record under this key; false when there is none.
    bool remove(std::string_view key, std::uint32_t rec);
    // A record's key changed: the old entry goes, the new one comes.
    bool update(std::string_view old_key, std::string_view new_key, std::uint32_t rec);

    // Many changes under one exclusive lock, written out once at commit()
    // (an index rebuild). Calls nest; the outermost commit() writes.
    // The file is marked as being changed before the commit writes its
    // first page, and the mark is cleared by its last write, so that a kill
    // in between leaves the index to be built again by the next user.
    void begin();
    void commit();
    // Sets the mark now, in a begun change whose pages are not written yet:
    // before the caller writes something the change belongs with (the
    // table's record).
    void mark();
    // Gives up a begun change of which nothing but the mark was written:
    // the changes in memory and the mark go, and the index lock.
    void cancel();
    // Gives up a begun change after something went wrong between begin()
    // and commit(): the index lock goes, the mark stays.
    void abandon();
    // For an index that refused a change other than for a failed read,
    // write or lock (another program built it again over another key, or it
    // is damaged): takes the exclusive lock of the file as its header now
    // is and sets the change mark, as a begun change whose pages will never
    // come. abandon() then lets the lock go and leaves the mark, so that the
    // next user builds the index again from the table, the record written
    // meanwhile included; cancel() takes the mark away again when nothing
    // was written. NtxError when the lock or the mark cannot be had.
    void spoil();

    // Whoever finds the mark of a dead writer under the index lock takes the
    // exclusive lock and builds the index again from what the mender gives,
    // before it searches or changes anything. Without a mender, the index
    // answers NtxError Interrupted.
    void set_mender(Mender m);
    // Looks for the mark now (under the shared lock): true when the index
    // was built again.
    bool recover();

    // Walks the whole tree as the file holds it: order, every page within
    // its limits and filled, the offset arrays permutations, leaves at one
    // depth, no page met twice, every page in the tree or on the free chain.
    // A damaged file raises nothing here: what the walk finds is in the answer.
    Check check();

    // Counts changes seen (ours and other programs'), so cursors know when to
    // find their place again.
    std::uint64_t stamp() const { return stamp_; }

private:
    friend class Cursor;
    explicit Index(PageIO& io);
    struct Impl;
    PageIO& io_;
    Header hdr_;
    std::uint64_t stamp_ = 1;
    std::unique_ptr<Impl> impl_;
};

// A position in an index: the entry it stands on (key and record), or none
// (past either end). Survives changes made through the index: a move after a
// change finds the remembered entry again, or the place where it was.
class Cursor {
public:
    explicit Cursor(Index& index);

    // Stands on the first entry whose key begins with, or sorts after, `key`
    // (only its own length compared; a key longer than the index's is cut).
    // True when that entry's key begins with `key`. With none, stands nowhere.
    bool seek(std::string_view key);
    // Stands on the last entry whose key begins with `key` and answers true;
    // with none, stands where seek() would and answers false.
    bool seek_last(std::string_view key);
    bool first();  // false when the index is empty
    bool last();
    bool next();  // false (and nowhere) past the last entry
    bool prev();  // false (and nowhere) before the first entry
    // Stands on this record's entry under this key; false when there is none.
    bool find(std::string_view key, std::uint32_t rec);

    bool valid() const { return valid_; }
    const std::string& key() const { return key_; }
    std::uint32_t rec() const { return rec_; }

    // One level of the way down: a page and the position taken in it.
    struct Step {
        std::uint32_t page;
        int pos;
    };

private:
    Index& ix_;
    std::vector<Step> path_;  // root to the current page; the last step is the entry
    std::uint64_t stamp_ = 0;
    bool valid_ = false;
    std::string key_;
    std::uint32_t rec_ = 0;
    bool settle();       // finds the place again after a change; true when on the entry
    bool take(bool ok);  // reads the entry under the path
};

}  // namespace rt::rdd::ntx
