// The entry points, and the dry host: it records each change and each
// program start instead of doing it, reads the real files, and runs the
// sides of a pipe one after the other through a buffer.
#include <algorithm>

#include "interp.h"
#include "rt/fs.h"

namespace rt::cmd {

// Each call builds a fresh interpreter over the given host, so nothing carries over from one batch
// run or line to the next except what the host itself keeps.
int run_batch(Host& host, std::string_view path, std::string_view args) {
    detail::Interp in(host);
    return in.batch(path, args);
}

int run_line(Host& host, std::string_view line) {
    detail::Interp in(host);
    return in.line(line);
}

// A handle of the dry host: a real file read through rt::fs, a file that
// would be written (its bytes kept only while open), the null device, or
// a buffer between the sides of a pipe.
struct DryHost::Handle {
    // kind decides how read and write treat the handle: only File reads through rt::fs, only
    // Buffer keeps bytes that can be read back, and Sink and Null give 0 on read.
    enum Kind { File, Sink, Null, Buffer } kind = Null;
    // Descriptor from rt::fs::fopen, or -1 when the handle holds no real file; close and the
    // destructor release it only when it is 0 or above.
    int fs = -1;
    std::string bytes;
    std::size_t at = 0;
};

DryHost::DryHost() = default;
DryHost::~DryHost() {
    for (auto& h : handles_)
        if (h && h->fs >= 0) rt::fs::fclose(h->fs);
}

// Handle numbers 0 to 2 are the standard streams, and slot k of handles_ is number k+3. The first
// pushed handle makes the size 1, so it is returned as 1+2 = 3, and handle(3) looks up slot 0.
DryHost::Handle* DryHost::handle(int h) {
    std::size_t k = static_cast<std::size_t>(h - 3);
    return h >= 3 && k < handles_.size() ? handles_[k].get() : nullptr;
}

std::vector<std::string> DryHost::environment() { return env; }

int DryHost::open(const std::string& path, char mode, int& err) {
    auto h = std::make_unique<Handle>();
    if (path == "NUL" || path == "CON") {
        h->kind = path == "NUL" ? Handle::Null : Handle::Sink;
    } else if (mode == 'r') {
        h->fs = rt::fs::fopen(path, 0);
        if (h->fs < 0) {
            // A failed read-open returns 5 when the path is a folder, 2 when its folder exists,
            // and 3 when it does not.
            err = rt::fs::isdir(path) ? 5 : rt::fs::isdir(path.substr(0, path.rfind('\\') + 1)) ? 2 : 3;
            return -1;
        }
        h->kind = Handle::File;
    } else {
        auto st = rt::fs::stats(path);
        std::string folder = path.substr(0, path.rfind('\\') + 1);
        if (!rt::fs::isdir(folder)) return err = 3, -1;
        // An existing target whose attributes contain R or D is refused with 5; otherwise the
        // write is only logged.
        if (st && (st->attributes.find('R') != std::string::npos || st->attributes.find('D') != std::string::npos))
            return err = 5, -1;
        log.push_back((mode == 'a' ? "append " : "write ") + path);
        h->kind = Handle::Sink;
    }
    handles_.push_back(std::move(h));
    return static_cast<int>(handles_.size()) + 2;
}

void DryHost::close(int h) {
    if (Handle* x = handle(h)) {
        if (x->fs >= 0) rt::fs::fclose(x->fs);
        // The slot is emptied but stays in the vector, so later handle numbers keep their slots
        // and a closed number looks up as null.
        handles_[static_cast<std::size_t>(h - 3)].reset();
    }
}

long DryHost::read(int h, char* buf, long n) {
    // Handle 0 reads from the input string, and input_at_ carries the position across calls.
    if (h == 0) {
        long k = std::min<long>(n, static_cast<long>(input.size() - input_at_));
        std::copy_n(input.data() + input_at_, k, buf);
        input_at_ += static_cast<std::size_t>(k);
        return k;
    }
    Handle* x = handle(h);
    if (!x) return -1;
    if (x->kind == Handle::File) {
        std::string got;
        long k = rt::fs::fread(x->fs, got, n);
        if (k > 0) std::copy_n(got.data(), k, buf);
        return k;
    }
    if (x->kind != Handle::Buffer) return 0;
    long k = std::min<long>(n, static_cast<long>(x->bytes.size() - x->at));
    std::copy_n(x->bytes.data() + x->at, k, buf);
    x->at += static_cast<std::size_t>(k);
    return k;
}

void DryHost::write(int h, std::string_view bytes) {
    if (h == 1 || h == 2) {
        // Both output handles go into one string. The size is checked before each append, so the
        // last append may pass 1 MiB (1<<20 bytes).
        if (output.size() < (1u << 20)) output.append(bytes);
        return;
    }
    // Writes to Sink, Null and File handles are dropped.
    if (Handle* x = handle(h); x && x->kind == Handle::Buffer && x->bytes.size() < (1u << 20)) x->bytes.append(bytes);
}

bool DryHost::terminal(int) { return false; }

int DryHost::erase(const std::string& path, bool) {
    log.push_back("erase " + path);
    return 0;
}
int DryHost::rename(const std::string& from, const std::string& to) {
    log.push_back("rename " + from + " -> " + to);
    return 0;
}
int DryHost::make_dir(const std::string& path) {
    log.push_back("md " + path);
    return 0;
}
int DryHost::remove_dir(const std::string& path) {
    log.push_back("rd " + path);
    return 0;
}
int DryHost::copy(const std::string& from, const std::string& to) {
    log.push_back("copy " + from + " -> " + to);
    return 0;
}

int DryHost::start(const Program& p) {
    std::string line = "start " + p.path;
    for (const std::string& a : p.args) line += " " + a;
    log.push_back(line);
    // Nothing is run; the caller receives program_code.
    return program_code;
}

std::pair<int, int> DryHost::pipe(const Side& left, const Side& right, Io io) {
    auto buf = std::make_unique<Handle>();
    buf->kind = Handle::Buffer;
    handles_.push_back(std::move(buf));
    int h = static_cast<int>(handles_.size()) + 2;
    // The left side runs to its end and fills the buffer before the right side reads it, because
    // the dry host runs no two sides at once.
    int l = left(Io{io.in, h, io.err});
    int r = right(Io{h, io.out, io.err});
    close(h);
    return {l, r};
}

int DryHost::capture(const Side& side, Io io, std::string& out) {
    auto buf = std::make_unique<Handle>();
    buf->kind = Handle::Buffer;
    handles_.push_back(std::move(buf));
    int h = static_cast<int>(handles_.size()) + 2;
    int rc = side(Io{io.in, h, io.err});
    // The bytes are copied out before close resets the slot.
    out = handle(h)->bytes;
    close(h);
    return rc;
}

int DryHost::key(int h) {
    char c;
    // The cast gives 0 to 255 for any byte, so -1 means only that no byte was read.
    return read(h, &c, 1) == 1 ? static_cast<unsigned char>(c) : -1;
}

// Whole seconds are logged; 2.7 logs "sleep 2".
void DryHost::sleep(double seconds) { log.push_back("sleep " + std::to_string(static_cast<long long>(seconds))); }

std::int64_t DryHost::now_ms() { return 1700000000000LL; }

void DryHost::trace(std::string_view text) { log.push_back("trace " + std::string(text)); }

}  // namespace rt::cmd
