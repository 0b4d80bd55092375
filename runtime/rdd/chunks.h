// Parts of a file read a chunk at a time and kept, for files nobody else can
// change while they are open (exclusive opens): a walk over a table or an
// index then makes one host read per chunk instead of one per record or page.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace rt::rdd {

class ChunkCache {
public:
    // Chunks of `span` bytes from `base` on; at most `max_chunks` are kept
    // (all are dropped when one more is needed).
    void reset(std::uint64_t base, std::uint64_t span, std::size_t max_chunks);
    // Copies n bytes at `offset` out of their chunk, reading it when absent.
    // False when they cannot come from one chunk (they span two, lie before
    // the base, or the file ends within them): the caller reads them itself.
    bool read(std::intptr_t native, std::uint64_t offset, char* buf, std::size_t n);
    // The chunks holding these bytes go: they are being written.
    void forget(std::uint64_t offset, std::size_t n);
    // These bytes were written to the file: the chunks holding them take
    // them too.
    void wrote(std::uint64_t offset, const char* buf, std::size_t n);
    void clear() { chunks_.clear(); }

private:
    // The bytes of one chunk, as many as the file held (not zeroed first:
    // the read fills them).
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };
    std::unordered_map<std::uint64_t, Chunk> chunks_;
    std::uint64_t base_ = 0, span_ = 0;
    std::size_t max_ = 0;
};

}  // namespace rt::rdd
