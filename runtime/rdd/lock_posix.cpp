// Byte-range locks through open-file-description locks: they belong to the
// open file, as LockFileEx locks belong to a Windows handle, so two opens in
// one process keep each other out and closing one open drops only its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lock.h"
#include "rt/fs.h"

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

int code_of(int e) {
    switch (e) {
        case ENOSPC: return 112;  // disk full
        case EFBIG: return 112;
        case EACCES:
        case EPERM:
        case EBADF: return fs::err::AccessDenied;
        default: return fs::err::WriteFault;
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

long read_at(std::intptr_t native, std::uint64_t offset, char* buf, long n, int& err) {
    long done = 0;
    while (done < n) {
        ssize_t r = ::pread(static_cast<int>(native), buf + done, static_cast<size_t>(n - done),
                            static_cast<off_t>(offset + static_cast<std::uint64_t>(done)));
        if (r == 0) break;
        if (r < 0) {
            if (errno == EINTR) continue;
            err = errno == EBADF ? fs::err::AccessDenied : fs::err::ReadFault;
            return -1;
        }
        done += static_cast<long>(r);
    }
    return done;
}

long write_at(std::intptr_t native, std::uint64_t offset, const char* buf, long n, int& err) {
    if (!write_allowed()) return n;
    long done = 0;
    while (done < n) {
        ssize_t w = ::pwrite(static_cast<int>(native), buf + done, static_cast<size_t>(n - done),
                             static_cast<off_t>(offset + static_cast<std::uint64_t>(done)));
        if (w < 0) {
            if (errno == EINTR) continue;
            err = code_of(errno);
            return -1;
        }
        if (w == 0) {
            err = 112;
            return -1;
        }
        done += static_cast<long>(w);
    }
    return done;
}

std::int64_t size_of(std::intptr_t native) {
    struct stat st;
    if (::fstat(static_cast<int>(native), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool flush(std::intptr_t native) { return !flush_allowed() || ::fdatasync(static_cast<int>(native)) == 0; }

}  // namespace rt::rdd::lock
