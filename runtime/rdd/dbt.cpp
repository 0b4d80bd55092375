// DBT memo files, byte for byte.
#include "dbt.h"

#include <cstring>

#include "bytes.h"
#include "lock.h"
#include "rt/fs.h"
#include "tableio.h"

namespace rt::rdd {

namespace {
// Builds block 0 of a memo file: the next free block in its first four bytes, byte 16 set to 0x03,
// the rest zero. create() passes 1, so a new file is one block long and its first text goes into
// block 1.
std::string header_block(std::uint32_t next) {
    std::string h(Dbt::kBlock, '\0');
    put32(h.data(), next);
    h[16] = 0x03;
    return h;
}
}  // namespace

Dbt::~Dbt() { close(); }

bool Dbt::open(const std::string& path, bool shared, bool readonly, Failure& why) {
    close();
    int h = fs::fopen(path, (readonly ? 0 : 2) | (shared ? 64 : 16));
    if (h < 0) {
        why = {21, fs::ferror(), "Open error"};
        return false;
    }
    handle_ = h;
    native_ = fs::native_handle(h);
    path_ = path;
    return true;
}

void Dbt::close() {
    if (handle_ >= 0) fs::fclose(handle_);
    handle_ = -1;
    native_ = -1;
}

// A memo file that is not open has nothing to flush, so this answers true.
bool Dbt::flush(int& err) { return native_ < 0 || io::flush(native_, err); }

bool Dbt::create(const std::string& path, Failure& why) { return create_file(path, header_block(1), why); }

std::string Dbt::read(std::uint32_t b, std::string* warning) const {
    if (b == 0 || native_ < 0) return {};
    const std::int64_t size = io::size_of(native_);
    const std::uint64_t start = std::uint64_t(b) * kBlock;
    // A block that starts at or past the file's end holds no text. With 512-byte blocks and a
    // 1024-byte file, block 2 starts at 1024 and is refused.
    if (size < 0 || start >= static_cast<std::uint64_t>(size)) {
        if (warning)
            *warning = "Damaged memo pointer: block " + std::to_string(b) + " lies past the end of the memo file";
        return {};
    }
    unsigned char head[4] = {0, 0, 0, 0};
    int err = 0;
    // If this read fails, head stays zero, so the bound below stays the file size.
    io::read_at(native_, 0, reinterpret_cast<char*>(head), 4, err);
    std::uint64_t bound = static_cast<std::uint64_t>(size);
    const std::uint64_t next = std::uint64_t(get32(head)) * kBlock;
    // The next free block limits the text only when it lies after the start and inside the file.
    // For example, b=3 and next free 5 read at most bytes 1536 to 2559.
    if (next > start && next < bound) bound = next;
    std::string out;
    char buf[4096];
    for (std::uint64_t at = start; at < bound;) {
        long want = static_cast<long>(std::min<std::uint64_t>(sizeof buf, bound - at));
        long got = io::read_at(native_, at, buf, want, err);
        if (got <= 0) break;
        // A single 0x1A ends the text; the second terminator byte is never needed.
        const void* stop = std::memchr(buf, 0x1A, static_cast<std::size_t>(got));
        if (stop) {
            out.append(buf, static_cast<std::size_t>(static_cast<const char*>(stop) - buf));
            return out;
        }
        out.append(buf, static_cast<std::size_t>(got));
        at += static_cast<std::uint64_t>(got);
    }
    // The warning is given only when the text reached the next free block with no 0x1A, not when
    // it reached the file's end.
    if (warning && bound < static_cast<std::uint64_t>(size))
        *warning = "Damaged memo: the text of block " + std::to_string(b) + " runs past the next free block";
    return out;
}

bool Dbt::append(const std::string& text, std::uint32_t& block, Failure& why) {
    // read() stops at the first 0x1A, so a text holding one could not be read back whole.
    if (text.find('\x1A') != std::string::npos) {
        why = {24, 0, "a memo text cannot hold the byte 0x1A"};
        return false;
    }
    unsigned char head[4] = {0, 0, 0, 0};
    int err = 0;
    if (io::read_at(native_, 0, reinterpret_cast<char*>(head), 4, err) != 4) {
        why = {23, err, "Read error"};
        return false;
    }
    std::uint32_t f = get32(head);
    const std::int64_t size = io::size_of(native_);
    // The file size rounded up to whole blocks; a 1300-byte file gives 3.
    const std::uint32_t end_block = static_cast<std::uint32_t>((size + kBlock - 1) / kBlock);
    // Never write over what lies in the file already.
    if (f < end_block) f = end_block;
    // Block 0 is the header, so no text may start there.
    if (f < 1) f = 1;
    // The text plus its two terminator bytes, rounded up to blocks. A 510-byte text needs 1 block;
    // a 511-byte text needs 2.
    const std::uint32_t used = static_cast<std::uint32_t>((text.size() + 2 + kBlock - 1) / kBlock);
    if ((std::uint64_t(f) + used) * kBlock >= lock::kDataLimit) {
        why = {24, 0, "memo file would reach one billion bytes"};
        return false;
    }
    std::string bytes = text;
    bytes += "\x1A\x1A";
    bytes.resize(std::size_t(used) * kBlock, '\0');
    if (io::write_at(native_, std::uint64_t(f) * kBlock, bytes.data(), static_cast<long>(bytes.size()), err) !=
        static_cast<long>(bytes.size())) {
        why = {24, err, "Write error"};
        return false;
    }
    char next[4];
    // The header moves on only after the text is written. If it fails, the next append still
    // starts past the written bytes, because the file size is checked first.
    put32(next, f + used);
    if (io::write_at(native_, 0, next, 4, err) != 4) {
        why = {24, err, "Write error"};
        return false;
    }
    block = f;
    return true;
}

}  // namespace rt::rdd
