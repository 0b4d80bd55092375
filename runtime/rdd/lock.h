// The lock scheme shared with the suite's other programs: byte-range locks
// far beyond the data of a table or index file. The offsets are
// rt/lockbytes.h's (the file layer's share-mode markers sit beside them);
// here they are taken on the host.
#pragma once

#include <cstdint>

#include "rt/lockbytes.h"

namespace rt::rdd::lock {

// kBase, kAppendByte, record_byte(), kTableFirst, kTableLength, ...
using namespace rt::lockbytes;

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
