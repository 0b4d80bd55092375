// The command line as the program sees it (HB_ARGC / HB_ARGV); the rest of
// rt::platform sits in platform_posix.cpp / platform_win.cpp.
#include <utility>

#include "rt/platform.h"

namespace rt::platform {

namespace {
std::vector<std::string> g_args;
std::string g_exe;
}  // namespace

void set_args(std::vector<std::string> args, std::string exe_path) {
    g_args = std::move(args);
    g_exe = std::move(exe_path);
}

int argc() { return g_args.empty() ? 0 : static_cast<int>(g_args.size()) - 1; }

std::string argv(int i) {
    if (i == 0) return exe_path();
    if (i < 0 || static_cast<std::size_t>(i) >= g_args.size()) return "";
    return g_args[static_cast<std::size_t>(i)];
}

std::string exe_path() {
    if (!g_exe.empty()) return g_exe;
    return g_args.empty() ? "" : g_args[0];
}

}  // namespace rt::platform
