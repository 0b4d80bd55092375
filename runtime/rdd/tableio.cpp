// The table files' writes and flushes (tableio.h), each past the kill point.
#include "tableio.h"

#include "killpoint.h"

namespace rt::rdd::io {

long write_at(std::intptr_t native, std::uint64_t offset, const char* buf, long n, int& err) {
    const Pass pass = kill_point(Op::Write);
    if (pass.kind == Pass::Drop) return n;
    if (pass.kind == Pass::Fail) {
        err = pass.error;
        return -1;
    }
    return fs::write_at(native, offset, buf, n, err);
}

bool flush(std::intptr_t native) { return kill_point(Op::Flush).kind == Pass::Drop || fs::flush(native); }

}  // namespace rt::rdd::io
