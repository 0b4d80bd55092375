// Byte-range locks through LockFileEx/UnlockFileEx on the table's handle.
#include <windows.h>

#include "lock.h"

namespace rt::rdd::lock {

namespace {
HANDLE H(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFULL);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return ov;
}

bool lock_ex(std::intptr_t native, std::uint64_t offset, std::uint64_t length, bool exclusive, bool wait) {
    OVERLAPPED ov = at(offset);
    DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    return LockFileEx(H(native), flags, 0, static_cast<DWORD>(length & 0xFFFFFFFFULL), static_cast<DWORD>(length >> 32),
                      &ov) != 0;
}
}  // namespace

bool try_lock(std::intptr_t native, std::uint64_t offset, std::uint64_t length, bool exclusive) {
    return lock_ex(native, offset, length, exclusive, false);
}

bool wait_lock(std::intptr_t native, std::uint64_t offset, std::uint64_t length, bool exclusive) {
    // Some hosts (Wine among them) do not wait on a synchronous handle:
    // attempts paced by a short sleep wait as well.
    for (;;) {
        if (lock_ex(native, offset, length, exclusive, false)) return true;
        DWORD e = GetLastError();
        if (e != ERROR_LOCK_VIOLATION && e != ERROR_IO_PENDING) return false;
        Sleep(1);
    }
}

void unlock(std::intptr_t native, std::uint64_t offset, std::uint64_t length) {
    OVERLAPPED ov = at(offset);
    UnlockFileEx(H(native), 0, static_cast<DWORD>(length & 0xFFFFFFFFULL), static_cast<DWORD>(length >> 32), &ov);
}

}  // namespace rt::rdd::lock
