// rt::platform on POSIX: argv in UTF-8, the executable from /proc/self/exe,
// uname for the OS name (which never says "Windows"), the error mode only
// remembered; no console code page and no fault filter.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "rt/fs.h"
#include "rt/platform.h"
#include "rt/text.h"

namespace rt::platform {

namespace {
unsigned g_error_mode = 0;

std::string self_exe() {
    std::string buf(PATH_MAX, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return "";
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}
}  // namespace

void init_from_main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(rt::from_utf8(argv[i] ? argv[i] : "", rt::fs::kStandIn));
    std::string host = self_exe();
    if (host.empty() && argc > 0 && argv[0]) {
        // No /proc: the name it was called by, when it holds a folder.
        std::string a0 = argv[0];
        if (a0.find('/') != std::string::npos) host = a0;
    }
    std::string exe = host.empty() ? "" : rt::fs::from_host(host);
    set_args(std::move(args), std::move(exe));
}

std::string getenv(std::string_view name) {
    const char* v = std::getenv(rt::to_utf8(name).c_str());
    return v ? rt::from_utf8(v, rt::fs::kStandIn) : "";
}

void setenv(std::string_view name, std::string_view value) {
    const std::string n = rt::to_utf8(name);
    if (value.empty()) ::unsetenv(n.c_str());
    else ::setenv(n.c_str(), rt::to_utf8(value).c_str(), 1);
}

namespace {
std::string host_os_name() {
    struct utsname u {};
    if (::uname(&u) != 0) return "POSIX";
    return std::string(u.sysname) + " " + u.release;
}
}  // namespace

constinit Seam<std::string()> os_name{&host_os_name};

bool is_windows() { return false; }

unsigned set_error_mode(unsigned mode) {
    unsigned old = g_error_mode;
    g_error_mode = mode;
    return old;
}

std::string netname() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return "";
    return rt::from_utf8(buf);
}

// The terminal speaks UTF-8 to the program and to the shell's commands alike.
void use_program_code_page() {}
void restore_console_code_page() {}
unsigned oem_code_page() { return 0; }

std::uintptr_t set_fault_filter(FaultHandler) { return 0; }

void close_descriptors_from(int from) {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, static_cast<unsigned>(from), ~0u, 0u) == 0) return;
#endif
    struct rlimit rl {};
    const int max_fd = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY
                           ? static_cast<int>(std::min<rlim_t>(rl.rlim_cur, 65536))
                           : 4096;
    for (int fd = from; fd < max_fd; ++fd) close(fd);
}

}  // namespace rt::platform
