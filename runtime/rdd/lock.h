// The lock scheme shared with the suite's other programs: byte-range locks
// far beyond the data of a table or index file. The offsets live here and
// nowhere else.
#pragma once

#include <cstdint>

namespace rt::rdd::lock {

// One billion: the lock bytes start here, so the data must stay below it.
inline constexpr std::uint64_t kBase = 1000000000ULL;
// The append lock of a table, and the index lock of an NTX file.
inline constexpr std::uint64_t kAppendByte = kBase;
// The record lock of record r: one byte.
inline constexpr std::uint64_t record_byte(std::uint64_t r) { return kBase + r; }
// The table lock covers the record bytes of records 1 .. one billion.
inline constexpr std::uint64_t kTableFirst = kBase + 1;
inline constexpr std::uint64_t kTableLength = kBase;
// The index lock byte when the index's signature asks for the high one.
inline constexpr std::uint64_t kIndexHighByte = 0xFFFFFFFFULL;

// ---- the host calls (lock_posix.cpp / lock_win.cpp) -------------------------
// `native` is the host handle behind a runtime file handle (fs::native_handle).
// Locks belong to the handle: two handles of one process conflict as two
// processes do.

// One attempt; true when the range is now held.
bool try_lock(std::intptr_t native, std::uint64_t offset, std::uint64_t length, bool exclusive);
// Waits until the range is held; false only when the host refuses for good.
bool wait_lock(std::intptr_t native, std::uint64_t offset, std::uint64_t length, bool exclusive);
void unlock(std::intptr_t native, std::uint64_t offset, std::uint64_t length);

}  // namespace rt::rdd::lock
