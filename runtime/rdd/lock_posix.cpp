// Byte-range locks through open-file-description locks: they belong to the
// open file, as LockFileEx locks belong to a Windows handle, so two opens in
// one process keep each other out and closing one open drops only its own.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "lock.h"

namespace rt::rdd::lock {

namespace {
#ifdef F_OFD_SETLK
constexpr int kSet = F_OFD_SETLK, kSetWait = F_OFD_SETLKW;
#else
constexpr int kSet = F_SETLK, kSetWait = F_SETLKW;
#endif

bool lock_op(std::intptr_t native, int cmd, short type, std::uint64_t offset, std::uint64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    for (;;) {
        if (::fcntl(static_cast<int>(native), cmd, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}
}  // namespace

bool try_lock(std::intptr_t native, std::uint64_t offset, std::uint64_t length, bool exclusive) {
    return lock_op(native, kSet, exclusive ? F_WRLCK : F_RDLCK, offset, length);
}

bool wait_lock(std::intptr_t native, std::uint64_t offset, std::uint64_t length, bool exclusive) {
    return lock_op(native, kSetWait, exclusive ? F_WRLCK : F_RDLCK, offset, length);
}

void unlock(std::intptr_t native, std::uint64_t offset, std::uint64_t length) {
    (void)lock_op(native, kSet, F_UNLCK, offset, length);
}

}  // namespace rt::rdd::lock
