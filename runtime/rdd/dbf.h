// DBF table files: the header, the field descriptors, the records and the
// encoding of each field type, read and written as the suite's programs
// share them (docs/FORMATS.md, part 1). Nothing here knows of work areas;
// the lock bytes come from lock.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chunks.h"
#include "rt/value.h"

namespace rt::rdd {

struct FieldDesc {
    std::string name;  // upper case, at most 10 characters
    char type = 'C';   // C N D L M (another letter: the table is not writable)
    int len = 0;
    int dec = 0;
    int offset = 0;  // inside the record, after the deletion flag
};

// Why an open or a creation failed: the runtime error's generic code, the
// host's code and a description.
struct Failure {
    int gencode = 0;
    int oscode = 0;
    std::string message;
};

// Creates (or replaces) a file holding exactly `bytes`; a failed write leaves no file.
bool create_file(const std::string& path, const std::string& bytes, Failure& why);

// The checks a field list passes before a table is made from it; "" when sound.
std::string check_fields(const std::vector<FieldDesc>& fields);

// The header, descriptors and 0x0D 0x00 of a new table holding `count`
// records, dated `date` (the bytes of the file before its first record).
std::string header_bytes(const std::vector<FieldDesc>& fields, std::uint32_t count, Date date);

// The field descriptors of a header (its bytes up to the header length, at
// least 32): "" when they are sound, else what is wrong; `unknown` tells of
// a field type the engine does not write.
std::string parse_fields(std::string_view header, std::vector<FieldDesc>& fields, bool& unknown);

// The bytes of a table file (`table`, as read whole) with the field list
// `fields` instead of its own: fields are matched by name; one that keeps
// its type, width and decimals keeps its bytes in every record, one that
// changes is converted and must keep its value, a new one is blank. Every
// record of the count is kept, and so are the whole records past it that a
// writer left before it counted them; deleted marks stay, and memo fields
// keep their block numbers, so the memo file serves the new table as it is.
// The header keeps its bytes that describe no structure (the reserved bytes
// 12-31 with the code page mark, the version byte while memo fields stay)
// and each kept field's descriptor bytes. False, with the reason, when the
// bytes are no table this engine reads or a value would change.
bool restructure(std::string_view table, const std::vector<FieldDesc>& fields, std::string& out, std::string& why);

// Field values: a field's bytes in a record and the value they hold.
Value decode(const FieldDesc& f, const char* p);
enum class Put { Ok, Type, Width };
// Writes the value into the field's bytes; a memo field takes no value here
// (its text goes to the memo file, see memo_block).
Put encode(const FieldDesc& f, const Value& v, char* p);
// The memo block a memo field points at, 0 for none (blank, zero or not a
// number); `damaged` tells the last kind, a pointer that is no block number.
std::uint32_t memo_block(const FieldDesc& f, const char* p, bool* damaged = nullptr);
void set_memo_block(const FieldDesc& f, char* p, std::uint32_t block);

class Dbf {
public:
    Dbf() = default;
    ~Dbf();
    Dbf(const Dbf&) = delete;
    Dbf& operator=(const Dbf&) = delete;

    // Opens the table (a full program path): shared opens let others read
    // and write, exclusive ones let nobody else open the file.
    bool open(const std::string& path, bool shared, bool readonly, Failure& why);
    void close();
    bool is_open() const { return handle_ >= 0; }

    // Creates a new empty table file (replacing one of the same name).
    static bool create(const std::string& path, const std::vector<FieldDesc>& fields, Failure& why);

    const std::string& path() const { return path_; }
    const std::vector<FieldDesc>& fields() const { return fields_; }
    int field_index(std::string_view name) const;  // 0-based, -1 when none
    std::uint32_t header_len() const { return header_len_; }
    int record_len() const { return record_len_; }
    std::uint8_t version() const { return version_; }
    bool has_memo() const;
    bool shared() const { return shared_; }
    bool readonly() const { return readonly_; }
    // Why the table may not be written ("" when it may): unknown field
    // types, a file cut short.
    const std::string& damage() const { return damage_; }

    // The record count as last read; count() again reads the header.
    std::uint32_t count() const { return count_; }
    std::uint32_t reread_count();
    // Records counted from the file's size (an append under the append lock).
    std::uint32_t count_from_size() const;
    // Where an append under the append lock puts its record (one less its
    // number): after the records the file holds, except that a record a
    // dead appender left past the header's count is taken over, as no index
    // holds it.
    std::uint32_t append_point();

    // Reads record r (1-based) into buf (record_len bytes); false when it
    // lies past the file's end.
    bool read(std::uint32_t r, char* buf) const;
    // Writes a whole record with one call; false and `err` on a host error.
    bool write(std::uint32_t r, const char* buf, int& err);
    // Writes a new record r followed by the end-of-file byte.
    bool write_new(std::uint32_t r, const char* buf, int& err);
    // Rewrites header bytes 1-7: today's date and the count.
    bool write_count(std::uint32_t count, int& err);
    // Forces what was written to disk; false with the host's code in `err`.
    bool flush(int& err);

    // The lock bytes of this handle.
    bool lock_record(std::uint32_t r);
    void unlock_record(std::uint32_t r);
    bool lock_table();
    void unlock_table();
    bool lock_append();  // waits
    void unlock_append();

    std::intptr_t native() const { return native_; }

private:
    bool parse(Failure& why);
    void forget_cache() const { chunks_.clear(); }
    void forget_chunk(std::uint32_t r) const;
    void lay_out_chunks() const;

    // Records read a chunk at a time and kept while nobody else can change
    // the file (an exclusive open); shared opens read each record from the file.
    mutable ChunkCache chunks_;

    std::string path_;
    int handle_ = -1;
    std::intptr_t native_ = -1;
    bool shared_ = true, readonly_ = false;
    std::uint8_t version_ = 3;
    std::uint32_t count_ = 0;
    std::uint32_t header_len_ = 0;
    int record_len_ = 0;
    std::vector<FieldDesc> fields_;
    std::string damage_;
};

}  // namespace rt::rdd
