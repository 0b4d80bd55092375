/*
 * Keeps pieces of one file in memory, keyed by their index counted in fixed spans from a base
 * offset. read serves a request only when it falls inside a single chunk, loading that chunk on a
 * miss and emptying the whole map once it is full. forget drops the chunks a coming write will
 * touch, and wrote copies written bytes into chunks already held so they match the file. reset
 * must run first: while the span is zero, read declines and forget and wrote do nothing.
 */
#include "chunks.h"

#include <algorithm>
#include <cstring>

#include "tableio.h"

namespace rt::rdd {

void ChunkCache::reset(std::uint64_t base, std::uint64_t span, std::size_t max_chunks) {
    chunks_.clear();
    base_ = base;
    span_ = span;
    max_ = max_chunks;
}

bool ChunkCache::read(std::intptr_t native, std::uint64_t offset, char* buf, std::size_t n) {
    if (span_ == 0 || offset < base_) return false;
    // With base 100 and span 1000, offset 2150 lies in chunk 2 (file offset 2100 on) at 50 into
    // it; 50 bytes end at 100, inside the span, so one chunk serves them.
    const std::uint64_t k = (offset - base_) / span_;
    const std::uint64_t at = (offset - base_) % span_;
    if (at + n > span_) return false;
    auto it = chunks_.find(k);
    if (it == chunks_.end()) {
        // No eviction order is kept: reaching the limit drops every chunk.
        if (chunks_.size() >= max_) chunks_.clear();
        Chunk c{std::unique_ptr<char[]>(new char[static_cast<std::size_t>(span_)]), 0};
        int err = 0;
        long got = io::read_at(native, base_ + k * span_, c.bytes.get(), static_cast<long>(span_), err);
        // A failed read caches nothing; a short one is kept with the size it got.
        if (got < 0) return false;
        c.size = static_cast<std::size_t>(got);
        it = chunks_.emplace(k, std::move(c)).first;
    }
    if (at + n > it->second.size) {
        chunks_.erase(it);  // past what the file held: read again next time
        return false;
    }
    std::memcpy(buf, it->second.bytes.get() + at, n);
    return true;
}

void ChunkCache::forget(std::uint64_t offset, std::size_t n) {
    if (chunks_.empty() || span_ == 0 || n == 0 || offset + n <= base_) return;
    const std::uint64_t first = offset < base_ ? 0 : (offset - base_) / span_;
    const std::uint64_t last = (offset + n - 1 - base_) / span_;
    for (std::uint64_t k = first; k <= last; ++k) chunks_.erase(k);
}

void ChunkCache::wrote(std::uint64_t offset, const char* buf, std::size_t n) {
    if (chunks_.empty() || span_ == 0 || n == 0 || offset + n <= base_) return;
    const std::uint64_t first = offset < base_ ? 0 : (offset - base_) / span_;
    const std::uint64_t last = (offset + n - 1 - base_) / span_;
    for (std::uint64_t k = first; k <= last; ++k) {
        auto it = chunks_.find(k);
        if (it == chunks_.end()) continue;
        const std::uint64_t start = base_ + k * span_;
        const std::uint64_t from = std::max(offset, start), to = std::min(offset + n, start + span_);
        Chunk& c = it->second;
        // A chunk holds what the file held from its start on; a write that
        // leaves a hole after that end is not the file's content there.
        if (from - start > c.size) {
            chunks_.erase(it);
            continue;
        }
        // A write starting at or before the chunk's end can extend it, since the bytes stay
        // contiguous from the chunk's start.
        c.size = std::max(c.size, static_cast<std::size_t>(to - start));
        std::memcpy(c.bytes.get() + (from - start), buf + (from - offset), static_cast<std::size_t>(to - from));
    }
}

}  // namespace rt::rdd
