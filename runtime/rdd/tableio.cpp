// The table files' writes and flushes (tableio.h), each past the kill point.
#include "tableio.h"

#include "killpoint.h"

namespace rt::rdd::io {

namespace {
// The kill point's word; false (and `err` set) when it fails the call.
bool go_on(Op op, bool& drop, int& err) {
    const Pass pass = kill_point(op);
    drop = pass.kind == Pass::Drop;
    if (pass.kind != Pass::Fail) return true;
    err = pass.error;
    return false;
}
}  // namespace

long write_at(std::intptr_t native, std::uint64_t offset, const char* buf, long n, int& err) {
    bool drop = false;
    if (!go_on(Op::Write, drop, err)) return -1;
    return drop ? n : fs::write_at(native, offset, buf, n, err);
}

bool flush(std::intptr_t native, int& err) {
    bool drop = false;
    if (!go_on(Op::Flush, drop, err)) return false;
    return drop || fs::flush(native, err);
}

}  // namespace rt::rdd::io
