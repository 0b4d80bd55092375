// Every byte offset the runtime locks in a file, in one place. The table
// engine's scheme (runtime/rdd/lock.h takes these locks) is shared with the
// suite's other programs: locks on bytes far beyond the data of a table or
// index file, which serve as semaphores and never cover a record. The POSIX
// file layer imitates Windows share modes with locks of its own, above all
// of them. docs/FORMATS.md describes the scheme. The header belongs to no
// service and includes nothing but <cstdint>, so the table engine and the
// file layer (which may not include the engine's own headers) both take
// their offsets from it.
#pragma once

#include <cstdint>

namespace rt::lockbytes {

// One billion: the lock bytes of a table start here, so a table, memo or
// index file must stay below it.
inline constexpr std::uint64_t kBase = 1000000000ULL;
// No table, memo or index file may grow to this size.
inline constexpr std::uint64_t kDataLimit = kBase;
// The append lock of a table (the DBF file).
inline constexpr std::uint64_t kAppendByte = kBase;
// The record lock of record r: one byte.
inline constexpr std::uint64_t record_byte(std::uint64_t r) { return kBase + r; }
// The table lock covers the record bytes of records 1 .. one billion.
inline constexpr std::uint64_t kTableFirst = kBase + 1;
inline constexpr std::uint64_t kTableLength = kBase;
// The index lock of an NTX file, and where it sits instead when the index's
// signature has bit 4 (0x10) set.
inline constexpr std::uint64_t kIndexByte = kBase;
inline constexpr std::uint64_t kIndexHighByte = 0xFFFFFFFFULL;
// The POSIX share-mode markers: four bytes from here, one each for "has it
// open for reading", "for writing", "denies reading", "denies writing".
inline constexpr std::uint64_t kShareMarkers = 0x7FFFFFFF00000000ULL;

static_assert(kTableFirst + kTableLength <= kIndexHighByte, "the table lock must not reach the high index byte");
static_assert(kIndexHighByte < kShareMarkers, "the share-mode markers lie above every lock of the scheme");

}  // namespace rt::lockbytes
