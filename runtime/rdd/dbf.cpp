// DBF table files, byte for byte.
#include "dbf.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bytes.h"
#include "lock.h"
#include "rt/dates.h"
#include "rt/fs.h"
#include "rt/sysinfo.h"
#include "rt/text.h"
#include "tableio.h"

namespace rt::rdd {

namespace {

// Header bytes 1-3: the date of the last change.
void put_date(char* p, Date date) {
    int y = 0, m = 0, d = 0;
    split_date(date, y, m, d);
    // The year goes into one byte as its distance from 1900, masked to 8 bits; years before 1900
    // store 0.
    p[0] = static_cast<char>((y >= 1900 ? y - 1900 : 0) & 0xFF);
    p[1] = static_cast<char>(m);
    p[2] = static_cast<char>(d);
}

// Letters may come anywhere in a field name; digits and underscore only after the first character.
bool name_char(unsigned char c, bool first) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return !first && ((c >= '0' && c <= '9') || c == '_');
}

// The text of a number as an N field stores it, "" when it does not fit.
std::string number_text(double v, const FieldDesc& f) {
    std::string t = fixed_text(v, f.dec);
    // When the text is 4 characters and the width 6, two blanks go before it; longer than the
    // width gives "".
    if (t.empty() || static_cast<int>(t.size()) > f.len) return {};
    return std::string(static_cast<std::size_t>(f.len) - t.size(), ' ') + t;
}

}  // namespace

std::string check_fields(const std::vector<FieldDesc>& fields) {
    if (fields.empty()) return "no fields";
    // The header is 32 bytes per field plus 34 and its length sits in 16 bits: 2046 fields give
    // 65506 bytes, 2047 would give 65538.
    if (fields.size() > 2046) return "too many fields";
    // Starts at 1 for the flag byte each record begins with (blank or '*').
    long reclen = 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldDesc& f = fields[i];
        if (f.name.empty() || f.name.size() > 10) return "field name \"" + f.name + "\" is not 1-10 characters";
        for (std::size_t k = 0; k < f.name.size(); ++k)
            if (!name_char(static_cast<unsigned char>(f.name[k]), k == 0))
                return "field name \"" + f.name + "\" holds a character other than letters, digits and _";
        for (std::size_t j = 0; j < i; ++j)
            if (iequal(fields[j].name, f.name)) return "field name \"" + f.name + "\" given twice";
        switch (f.type) {
            case 'C':
                if (f.len < 1 || f.len > 65535) return "field " + f.name + ": width out of range";
                break;
            case 'N':
                // With decimals the width must hold at least a digit, the point and the decimals:
                // 2 decimals need a width of 4.
                if (f.len < 1 || f.len > 255 || f.dec < 0 || f.dec > 15 || (f.dec > 0 && f.len < f.dec + 2))
                    return "field " + f.name + ": width or decimals out of range";
                break;
            case 'D':
                if (f.len != 8) return "field " + f.name + ": a date field is 8 wide";
                break;
            case 'L':
                if (f.len != 1) return "field " + f.name + ": a logical field is 1 wide";
                break;
            case 'M':
                if (f.len != 10) return "field " + f.name + ": a memo field is 10 wide";
                break;
            default: return "field " + f.name + ": unknown type " + std::string(1, f.type);
        }
        reclen += f.len;
    }
    // The record length is stored in 16 bits at header bytes 10-11.
    if (reclen > 65535) return "record longer than 65535 bytes";
    // An empty message means the fields are acceptable.
    return {};
}

std::string header_bytes(const std::vector<FieldDesc>& fields, std::uint32_t count, Date date) {
    // Three fields give 130 bytes: the 0x0D at byte 128, and the last byte left zero.
    const std::size_t hlen = 32 * fields.size() + 34;
    std::string h(hlen, '\0');
    bool memo = false;
    long reclen = 1;
    for (const FieldDesc& f : fields) {
        memo = memo || f.type == 'M';
        reclen += f.len;
    }
    // Only these two version bytes are accepted by parse and restructure.
    h[0] = static_cast<char>(memo ? 0x83 : 0x03);
    put_date(&h[1], date);
    // Record count at bytes 4-7, header length at 8-9, record length at 10-11.
    put32(&h[4], count);
    put16(&h[8], static_cast<std::uint32_t>(hlen));
    put16(&h[10], static_cast<std::uint32_t>(reclen));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        char* d = &h[32 + 32 * i];
        const FieldDesc& f = fields[i];
        std::string name = upper(f.name);
        // Names are uppercased and cut to 10 bytes; the zero bytes after a shorter name are where
        // parse_fields ends it.
        std::memcpy(d, name.data(), std::min<std::size_t>(name.size(), 10));
        d[11] = f.type;
        // A C field's width takes bytes 16 and 17, up to 65535; other types keep their width in
        // byte 16 and decimals in 17, nonzero only for N.
        if (f.type == 'C') {
            put16(d + 16, static_cast<std::uint32_t>(f.len));
        } else {
            d[16] = static_cast<char>(f.len & 0xFF);
            d[17] = static_cast<char>(f.type == 'N' ? f.dec : 0);
        }
    }
    h[hlen - 2] = 0x0D;
    return h;
}

Value decode(const FieldDesc& f, const char* p) {
    std::string_view raw(p, static_cast<std::size_t>(f.len));
    switch (f.type) {
        case 'N': {
            // Leading and trailing blanks, leading zeros, "+"; anything else reads as 0.
            std::size_t a = 0, b = raw.size();
            while (a < b && raw[a] == ' ') ++a;
            while (b > a && raw[b - 1] == ' ') --b;
            std::string t(raw.substr(a, b - a));
            if (t.empty()) return Value(0.0, f.dec);
            const char* s = t.c_str();
            char* end = nullptr;
            double v = std::strtod(s, &end);
            // strtod must use up the whole text, and any of these letters rejects it, so
            // exponents, hex, nan and inf read as 0, as does a non-finite result.
            bool ok = end == s + t.size() && t.find_first_of("eExXnNiI") == std::string::npos;
            return Value(ok && std::isfinite(v) ? v : 0.0, f.dec);
        }
        case 'D': {
            // Any non-digit, including the blanks of an empty date, gives an empty date.
            for (char c : raw)
                if (c < '0' || c > '9') return Value(Date{});
            return Value(stod(raw));
        }
        case 'L': {
            char c = raw.empty() ? ' ' : raw[0];
            // Only T, t, Y and y read as true; a blank or anything else is false.
            return Value(c == 'T' || c == 't' || c == 'Y' || c == 'y');
        }
        // C, M and unknown types return their raw bytes as text, so an M field gives the text of
        // its block number.
        default: return Value(std::string(raw));
    }
}

Put encode(const FieldDesc& f, const Value& v, char* p) {
    const std::size_t w = static_cast<std::size_t>(f.len);
    switch (f.type) {
        case 'C': {
            if (!v.is_text()) return Put::Type;
            const std::string& t = v.text();
            std::size_t n = std::min(w, t.size());
            std::memcpy(p, t.data(), n);
            // Text is cut to the width or padded with blanks: "abc" into a width of 5 gives "abc
            // ".
            std::memset(p + n, ' ', w - n);
            return Put::Ok;
        }
        case 'N': {
            if (!v.is_number()) return Put::Type;
            std::string t = number_text(v.num(), f);
            // A number whose text does not fit the width is refused, leaving the field's bytes
            // unchanged.
            if (t.empty()) return Put::Width;
            std::memcpy(p, t.data(), w);
            return Put::Ok;
        }
        case 'D': {
            if (!v.is_date()) return Put::Type;
            std::string t = dtos(v.date());
            std::memcpy(p, t.data(), 8);
            return Put::Ok;
        }
        case 'L':
            if (!v.is_logical()) return Put::Type;
            p[0] = v.log() ? 'T' : 'F';
            return Put::Ok;
        // M and unknown types take no value here.
        default: return Put::Type;
    }
}

std::uint32_t memo_block(const FieldDesc& f, const char* p, bool* damaged) {
    std::string_view raw(p, static_cast<std::size_t>(f.len));
    std::size_t a = 0, b = raw.size();
    while (a < b && raw[a] == ' ') ++a;
    while (b > a && raw[b - 1] == ' ') --b;
    if (damaged) *damaged = false;
    // An all-blank field means no memo and is not damage.
    if (a == b) return 0;
    bool number = b - a <= 10;  // leading zeros allowed; no more fits 32 bits
    std::uint64_t n = 0;
    for (std::size_t i = a; i < b && number; ++i) {
        number = raw[i] >= '0' && raw[i] <= '9';
        // At most 10 digits keep n within 64 bits, so the 32-bit check after the loop is reliable:
        // "0000000042" gives 42, "4294967296" is damaged, as is any non-digit.
        n = n * 10 + static_cast<std::uint64_t>(raw[i] - '0');
    }
    if (!number || n > 0xFFFFFFFFu) {
        if (damaged) *damaged = true;
        return 0;
    }
    return static_cast<std::uint32_t>(n);
}

void set_memo_block(const FieldDesc& f, char* p, std::uint32_t block) {
    std::memset(p, ' ', static_cast<std::size_t>(f.len));
    if (block == 0) return;
    std::string t = std::to_string(block);
    // The number is right-aligned: block 42 in a width of 10 gives eight blanks then "42"; block 0
    // leaves the field blank.
    std::memcpy(p + f.len - static_cast<int>(t.size()), t.data(), t.size());
}

// ---- the file ----------------------------------------------------------------

Dbf::~Dbf() { close(); }

bool Dbf::open(const std::string& path, bool shared, bool readonly, Failure& why) {
    close();
    path_ = path;
    shared_ = shared;
    readonly_ = readonly;
    // The mode combines one value chosen by readonly and one chosen by shared.
    int mode = (readonly ? 0 : 2) | (shared ? 64 : 16);
    int h = fs::fopen(path, mode);
    if (h < 0) {
        why = {21, fs::ferror(), "Open error"};
        return false;
    }
    handle_ = h;
    native_ = fs::native_handle(h);
    // A header that fails the checks closes the file again, so a failed open leaves no handle
    // held.
    if (!parse(why)) {
        close();
        return false;
    }
    return true;
}

void Dbf::close() {
    // The cache goes first, so a later open never reads chunks of the previous file; close on a
    // closed Dbf only resets the members again.
    forget_cache();
    if (handle_ >= 0) fs::fclose(handle_);
    handle_ = -1;
    native_ = -1;
    fields_.clear();
    damage_.clear();
    count_ = 0;
}

std::string parse_fields(std::string_view hdr, std::vector<FieldDesc>& fields, bool& unknown) {
    const std::string damaged = "damaged table header: ";
    fields.clear();
    unknown = false;
    long sum = 1;
    bool terminated = false;
    // The 0x0D test comes before the 32-byte check, so the terminator may be the header's last
    // byte: a 65-byte header holds one descriptor at 32 and 0x0D at 64.
    for (std::size_t at = 32; at + 1 <= hdr.size(); at += 32) {
        const unsigned char* d = reinterpret_cast<const unsigned char*>(hdr.data()) + at;
        if (d[0] == 0x0D) {
            terminated = true;
            break;
        }
        // A partial descriptor ends the loop without a terminator, which is reported as damage.
        if (at + 32 > hdr.size()) break;
        FieldDesc f;
        std::size_t n = 0;
        while (n < 10 && d[n] != 0) ++n;
        f.name = upper(std::string_view(reinterpret_cast<const char*>(d), n));
        f.type = static_cast<char>(d[11]);
        f.len = d[16];
        f.dec = d[17];
        if (f.type == 'C') {  // a text field's width takes both bytes
            f.len = get16(d + 16);
            f.dec = 0;
        }
        const std::string which = "field " + std::to_string(fields.size() + 1);
        if (f.name.empty()) return damaged + which + " has no name";
        const std::string width = which + " (" + f.name + ") has width " + std::to_string(f.len);
        switch (f.type) {
            case 'D':
                if (f.len != 8) return damaged + width + ", a date field is 8 wide";
                break;
            case 'L':
                if (f.len != 1) return damaged + width + ", a logical field is 1 wide";
                break;
            case 'M':
                if (f.len != 10) return damaged + width + ", a memo field is 10 wide";
                break;
            case 'N':
                if (f.len < 1) return damaged + width;
                // The decimals and the point need room inside the width.
                if (f.dec > 0 && f.dec >= f.len) return damaged + width + " and " + std::to_string(f.dec) + " decimals";
                break;
            case 'C':
                if (f.len < 1) return damaged + width;
                break;
            default:
                if (f.len < 1) return damaged + width;
                // Unknown types are accepted here; the caller decides whether that is fatal.
                unknown = true;
        }
        // Offsets follow the descriptors' order from 1, after the flag byte.
        f.offset = static_cast<int>(sum);
        sum += f.len;
        fields.push_back(std::move(f));
    }
    if (!terminated) return damaged + "no 0x0D ends the field descriptors inside the header length";
    if (fields.empty()) return damaged + "no fields";
    return {};
}

namespace {

// Another member of the format family: its version byte, in hex.
std::string version_damage(unsigned char version) {
    const char* hex = "0123456789ABCDEF";
    return std::string("unsupported table format: version byte 0x") + hex[version >> 4] + hex[version & 15];
}

// What is wrong with a header's length or its record length ("" when sound).
std::string header_length_damage(std::uint32_t header_len, std::int64_t file_size) {
    // 65 bytes is the smallest header: 32 of table header, one 32-byte descriptor and the 0x0D.
    if (header_len < 32 + 32 + 1)
        return "damaged table header: header length " + std::to_string(header_len) + " leaves no room for a field";
    if (static_cast<std::int64_t>(header_len) > file_size)
        return "damaged table header: header length " + std::to_string(header_len) +
               " runs past the end of the file (" + std::to_string(file_size) + " bytes)";
    return {};
}

std::string record_length_damage(const std::vector<FieldDesc>& fields, long record_len) {
    // Needs at least one field: a last field at offset 11 and 8 wide requires a record length of
    // 19.
    const long need = fields.back().offset + fields.back().len;
    if (need == record_len) return {};
    return "damaged table header: record length " + std::to_string(record_len) + ", the fields take " +
           std::to_string(need);
}

}  // namespace

bool Dbf::parse(Failure& why) {
    const std::int64_t size = io::size_of(native_);
    auto bad = [&why](int gen, std::string msg) {
        why = {gen, 0, std::move(msg)};
        return false;
    };
    unsigned char head[32];
    int err = 0;
    // The fixed 32 bytes are read and checked before the whole header, whose length comes from
    // them.
    if (size < 32 || io::read_at(native_, 0, reinterpret_cast<char*>(head), 32, err) != 32)
        return bad(32, "not a table");
    version_ = head[0];
    if (version_ != 0x03 && version_ != 0x83) return bad(32, version_damage(version_));
    count_ = get32(head + 4);
    header_len_ = get16(head + 8);
    record_len_ = get16(head + 10);
    if (std::string wrong = header_length_damage(header_len_, size); !wrong.empty()) return bad(32, wrong);
    std::string hdr(header_len_, '\0');
    if (io::read_at(native_, 0, hdr.data(), static_cast<long>(header_len_), err) != static_cast<long>(header_len_))
        return bad(32, "damaged table header");
    bool unknown = false;
    if (std::string bad_header = parse_fields(hdr, fields_, unknown); !bad_header.empty()) return bad(32, bad_header);
    // parse_fields gives at least one field; the last ends the record.
    if (std::string wrong = record_length_damage(fields_, record_len_); !wrong.empty()) return bad(32, wrong);
    // An unknown field type and a cut-short file still open, with the problem kept in damage_
    // rather than failing.
    if (unknown)
        for (const FieldDesc& f : fields_)
            if (std::string("CNDLM").find(f.type) == std::string::npos) {
                damage_ = "field " + f.name + " is of an unknown type";
                break;
            }
    // Runs only after the checks, which ensure a record length of at least 2, so the span in
    // lay_out_chunks is never divided by zero.
    lay_out_chunks();
    // A file of 1000 bytes with a 130-byte header and 20-byte records holds 43 whole records (870
    // / 20); a count above that is lowered to 43.
    const std::uint32_t complete = count_from_size();
    if (complete < count_) {
        damage_ = "the table is cut short, " + std::to_string(complete) + " whole records of the " +
                  std::to_string(count_) + " it counts";
        count_ = complete;
    }
    return true;
}

namespace {

// Two values a field held before and after a change of its width: texts
// without their trailing blanks.
bool same_field_value(const Value& a, const Value& b) {
    // Trailing blanks are dropped so a text field made wider or narrower still compares equal;
    // values of different types never match.
    if (a.is_text() && b.is_text()) return rtrim(a.text()) == rtrim(b.text());
    if (a.is_number() && b.is_number()) return a.num() == b.num();
    if (a.is_date() && b.is_date()) return a.date().jd == b.date().jd;
    if (a.is_logical() && b.is_logical()) return a.log() == b.log();
    return false;
}

}  // namespace

// Builds in out a whole new file image from the old image t, laid out with the wanted fields;
// fails with the reason in why when the old header is damaged, holds an unknown type, the file is
// short of its count, or a value would change.
bool restructure(std::string_view t, const std::vector<FieldDesc>& wanted, std::string& out, std::string& why) {
    const auto* h = reinterpret_cast<const unsigned char*>(t.data());
    if (t.size() < 32) return why = "not a table", false;
    if (h[0] != 0x03 && h[0] != 0x83) return why = version_damage(h[0]), false;
    const std::uint32_t count = get32(h + 4), hlen = get16(h + 8);
    const std::size_t reclen = get16(h + 10);
    why = header_length_damage(hlen, static_cast<std::int64_t>(t.size()));
    if (!why.empty()) return false;
    std::vector<FieldDesc> old;
    bool unknown = false;
    why = parse_fields(t.substr(0, hlen), old, unknown);
    if (!why.empty()) return false;
    if (unknown) return why = "a field of an unknown type", false;
    why = record_length_damage(old, static_cast<long>(reclen));
    if (!why.empty()) return false;

    // Every record the count holds, and the whole records after them that a
    // writer left before it counted them (they begin as records do).
    const std::size_t whole = (t.size() - hlen) / reclen;
    if (whole < count) return why = "the table is cut short", false;
    std::size_t records = count;
    while (records < whole && (t[hlen + records * reclen] == ' ' || t[hlen + records * reclen] == '*')) ++records;

    std::vector<FieldDesc> fields = wanted;
    // Each new field takes the old field of the same name, ignoring case; new fields with none
    // stay blank in every record.
    std::vector<int> from(fields.size(), -1);  // the old field of each new one
    int sum = 1;
    bool memo_before = false, memo_after = false;
    for (const FieldDesc& f : old) memo_before = memo_before || f.type == 'M';
    for (std::size_t j = 0; j < fields.size(); ++j) {
        fields[j].offset = sum;
        sum += fields[j].len;
        memo_after = memo_after || fields[j].type == 'M';
        for (std::size_t i = 0; i < old.size(); ++i)
            if (iequal(old[i].name, fields[j].name)) from[j] = static_cast<int>(i);
    }
    // The new header counts every record carried over, the uncounted ones found past the count
    // included.
    std::string head = header_bytes(fields, static_cast<std::uint32_t>(records), today());
    // The header keeps what describes no structure: the version byte (while
    // memo fields stay), bytes 12-31 (the code page mark among them), and
    // each kept field's descriptor but for its type, width and decimals.
    if (memo_before == memo_after) head[0] = t[0];
    std::memcpy(&head[12], t.data() + 12, 20);
    for (std::size_t j = 0; j < fields.size(); ++j) {
        if (from[j] < 0) continue;
        char* d = &head[32 + 32 * j];
        const char type = d[11], width = d[16], decimals = d[17];
        std::memcpy(d, t.data() + 32 + 32 * static_cast<std::size_t>(from[j]), 32);
        // The old descriptor is copied whole and then given back the new type, width and decimals.
        d[11] = type, d[16] = width, d[17] = decimals;
    }

    out = head;
    out.reserve(head.size() + records * static_cast<std::size_t>(sum) + 1);
    std::string rec(static_cast<std::size_t>(sum), ' ');
    for (std::size_t r = 0; r < records; ++r) {
        const char* src = t.data() + hlen + r * reclen;
        std::fill(rec.begin(), rec.end(), ' ');
        // The flag byte is kept, so deleted records stay deleted.
        rec[0] = src[0];
        for (std::size_t j = 0; j < fields.size(); ++j) {
            if (from[j] < 0) continue;
            const FieldDesc& a = old[static_cast<std::size_t>(from[j])];
            const FieldDesc& b = fields[j];
            char* dst = rec.data() + b.offset;
            if (a.type == b.type && a.len == b.len && a.dec == b.dec) {
                // An unchanged layout copies the bytes as they are, so even values decode would
                // alter survive.
                std::memcpy(dst, src + a.offset, static_cast<std::size_t>(a.len));  // its bytes as they are
                continue;
            }
            const Value v = decode(a, src + a.offset);
            // A converted value must read back equal after encode: a number too wide or a changed
            // type fails, and so does any conversion into M.
            if (b.type == 'M' || encode(b, v, dst) != Put::Ok || !same_field_value(decode(b, dst), v)) {
                why = "field " + b.name + " of record " + std::to_string(r + 1) + " would lose data";
                // out is left partly built when this fails.
                return false;
            }
        }
        out += rec;
    }
    // The image ends with 0x1A, as create and write_new leave the file.
    out += '\x1A';
    return true;
}

// Compared ignoring case; -1 when no field has the name.
int Dbf::field_index(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (iequal(fields_[i].name, name)) return static_cast<int>(i);
    return -1;
}

bool Dbf::has_memo() const {
    for (const FieldDesc& f : fields_)
        if (f.type == 'M') return true;
    return false;
}

std::uint32_t Dbf::count_from_size() const {
    std::int64_t size = io::size_of(native_);
    // A file no longer than its header holds no records.
    if (size <= static_cast<std::int64_t>(header_len_) || record_len_ <= 0) return 0;
    return static_cast<std::uint32_t>((size - header_len_) / record_len_);
}

std::uint32_t Dbf::append_point() {
    const std::uint32_t whole = count_from_size();
    // Our own appends leave the header's count at the records the file
    // holds; read the header only when the two differ.
    if (whole == count_) return whole;
    // When the header's count differs from the whole records present, the lower of the two is
    // used: 10 whole records and a header count of 9 give 9.
    unsigned char b[4];
    int err = 0;
    // When the header cannot be read, the whole records present decide.
    if (io::read_at(native_, 4, reinterpret_cast<char*>(b), 4, err) != 4) return whole;
    return std::min(whole, get32(b));
}

std::uint32_t Dbf::reread_count() {
    unsigned char b[4];
    int err = 0;
    if (io::read_at(native_, 4, reinterpret_cast<char*>(b), 4, err) != 4) return count_;
    std::uint32_t c = get32(b);
    // A count past the complete records (a file cut short) is not believed.
    if (c > count_) c = std::min(c, count_from_size());
    count_ = std::max(count_, c);
    return count_;
}

namespace {
// 256 chunks of up to 32768 bytes keep at most 8 MiB per table.
constexpr std::uint64_t kChunkBytes = 32 * 1024;
constexpr std::size_t kMaxChunks = 256;
}  // namespace

// Whole records to a chunk, so none spans two.
void Dbf::lay_out_chunks() const {
    const auto len = static_cast<std::uint64_t>(record_len_);
    // Records of 100 bytes give 327 to a chunk, a span of 32700; a record longer than 32768 bytes
    // gets a chunk of its own.
    chunks_.reset(header_len_, std::max<std::uint64_t>(1, kChunkBytes / len) * len, kMaxChunks);
}

bool Dbf::read(std::uint32_t r, char* buf) const {
    if (r < 1) return false;
    int err = 0;
    const std::uint64_t len = static_cast<std::uint64_t>(record_len_);
    const std::uint64_t off = header_len_ + std::uint64_t(r - 1) * len;
    // Shared files are never served from the cache; a miss or a declined read falls back to one
    // host read, and a short read returns false.
    if (!shared_ && chunks_.read(native_, off, buf, static_cast<std::size_t>(len))) return true;
    return io::read_at(native_, off, buf, record_len_, err) == record_len_;
}

void Dbf::forget_chunk(std::uint32_t r) const {
    if (r < 1) return;
    const std::uint64_t len = static_cast<std::uint64_t>(record_len_);
    chunks_.forget(header_len_ + std::uint64_t(r - 1) * len, static_cast<std::size_t>(len));
}

bool Dbf::write(std::uint32_t r, const char* buf, int& err) {
    // The record's chunk is dropped rather than patched, so the next read of it goes to the file.
    forget_chunk(r);
    std::uint64_t off = header_len_ + std::uint64_t(r - 1) * std::uint64_t(record_len_);
    return io::write_at(native_, off, buf, record_len_, err) == record_len_;
}

bool Dbf::write_new(std::uint32_t r, const char* buf, int& err) {
    forget_chunk(r);
    std::uint64_t off = header_len_ + std::uint64_t(r - 1) * std::uint64_t(record_len_);
    // A record that would reach the lock area's limit is refused with err 0, the code callers take
    // as the table growing too large.
    if (off + std::uint64_t(record_len_) + 1 >= lock::kDataLimit) {
        err = 0;
        return false;
    }
    std::string rec(buf, static_cast<std::size_t>(record_len_));
    // The 0x1A goes after the new record in the same write, so the file ends with its marker after
    // every append.
    rec.push_back('\x1A');
    return io::write_at(native_, off, rec.data(), static_cast<long>(rec.size()), err) == static_cast<long>(rec.size());
}

bool Dbf::write_count(std::uint32_t count, int& err) {
    // One write sets the change date in bytes 1-3 and the count in bytes 4-7.
    char b[7];
    put_date(b, today());
    put32(b + 3, count);
    if (io::write_at(native_, 1, b, 7, err) != 7) return false;
    // The count in memory only grows, as in reread_count.
    if (count > count_) count_ = count;
    return true;
}

bool Dbf::flush(int& err) { return io::flush(native_, err); }

bool Dbf::lock_record(std::uint32_t r) { return lock::try_lock(native_, lock::record_byte(r), 1, true); }
void Dbf::unlock_record(std::uint32_t r) { lock::unlock(native_, lock::record_byte(r), 1); }
bool Dbf::lock_table() { return lock::try_lock(native_, lock::kTableFirst, lock::kTableLength, true); }
void Dbf::unlock_table() { lock::unlock(native_, lock::kTableFirst, lock::kTableLength); }
// The append lock uses wait_lock where the record and table locks use try_lock.
bool Dbf::lock_append() { return lock::wait_lock(native_, lock::kAppendByte, 1, true); }
void Dbf::unlock_append() { lock::unlock(native_, lock::kAppendByte, 1); }

bool Dbf::create(const std::string& path, const std::vector<FieldDesc>& fields, Failure& why) {
    std::string msg = check_fields(fields);
    if (!msg.empty()) {
        why = {20, 0, msg};
        return false;
    }
    // A new table holds no records: its header with count 0, then 0x1A.
    return create_file(path, header_bytes(fields, 0, today()) + '\x1A', why);
}

bool create_file(const std::string& path, const std::string& bytes, Failure& why) {
    int h = fs::fcreate(path);
    if (h < 0) {
        why = {20, fs::ferror(), "Create error"};
        return false;
    }
    bool ok = fs::fwrite(h, bytes) == static_cast<long>(bytes.size());
    int e = fs::ferror();
    fs::fclose(h);
    if (!ok) {
        // A short write erases the partial file; the error falls back to 112 when the host gave no
        // code.
        fs::ferase(path);
        why = {20, e ? e : 112, "Create error"};
    }
    return ok;
}

}  // namespace rt::rdd
