// What the runtime tells about itself on every platform, and the registered
// functions; memory, disk space and the local time sit in sysinfo_posix.cpp /
// sysinfo_win.cpp.
#include "rt/sysinfo.h"

#include <ctime>

#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/platform.h"
#include "sysinfo_internal.h"

// MEMORY and DISKSPACE call through these two, which start bound to the host functions declared in
// sysinfo_internal.h.
constinit rt::Seam<long long()> rt::sysinfo::memory_kb{&rt::sysinfo::host_memory_kb};
constinit rt::Seam<long long(char)> rt::sysinfo::disk_free{&rt::sysinfo::host_disk_free};

namespace rt::sysinfo {

std::string version() { return "Quorvane 2.0.0"; }
// __DATE__ and __TIME__ are fixed when this file is compiled, so the text gives that moment and
// not the start of the run.
std::string build_date() { return __DATE__ " " __TIME__; }

std::string compiler() {
#if defined(__MINGW32__)
    return std::string("MinGW GNU C++ ") + __VERSION__;
#elif defined(__clang__)
    return std::string("Clang C++ ") + __clang_version__;
#elif defined(__GNUC__)
    return std::string("GNU C++ ") + __VERSION__;
#else
    return "C++";
#endif
}

// Eight characters of HH:MM:SS plus the terminator fit in buf, for example 09:05:00.
std::string time_text() {
    std::tm tm = local_now();
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

}  // namespace rt::sysinfo

namespace rt {

Date today() {
    std::tm tm = sysinfo::local_now();
    // std::tm counts years from 1900 and months from 0, which is why both offsets are added.
    return make_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace rt

using namespace rt;

RT_FUNC(VERSION) { return sysinfo::version(); }
RT_FUNC(HB_BUILDDATE) { return sysinfo::build_date(); }
RT_FUNC(HB_COMPILER) { return sysinfo::compiler(); }
RT_FUNC(HB_MULTITHREAD) { return false; }
RT_FUNC(HB_VMMODE) { return 2; }
RT_FUNC(MEMORY) { return sysinfo::memory_kb(); }
RT_FUNC(DISKSPACE) {
    int d = int_arg(args, 0, 0);
    // 1 is A and 26 is Z, so 3 gives 'C'; 0, which is also the default, and any number outside
    // 1..26 use the current drive.
    char drive = d >= 1 && d <= 26 ? static_cast<char>('A' + d - 1) : fs::curdrive();
    return Value(static_cast<double>(sysinfo::disk_free(drive)), 0);
}
RT_PURE_FUNC(TIME) { return sysinfo::time_text(); }
RT_FUNC(HB_CMDARGARGV) { return platform::argv(0); }

// HB_FNAMESPLIT(path, @folder, @name, @extension, @drive).
RT_FUNC(HB_FNAMESPLIT) {
    std::string p = str_arg(args, 0);
    // The folder keeps its trailing separator: "C:\DATA\a.dbf" gives folder "C:\DATA\", name "a",
    // extension ".dbf" and drive "C:".
    auto sep = p.find_last_of("\\/:");
    std::string dir = sep == std::string::npos ? std::string() : p.substr(0, sep + 1);
    std::string rest = sep == std::string::npos ? p : p.substr(sep + 1);
    auto dot = rest.rfind('.');
    // Only the last dot splits the name; a dot in the first place, as in ".profile", stays in the
    // name and leaves the extension empty.
    std::string name = dot == std::string::npos || dot == 0 ? rest : rest.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? std::string() : rest.substr(dot);
    // The drive is read from the whole path on its own, so "C:a.dbf" gives folder "C:" and also
    // drive "C:".
    std::string drive = p.size() >= 2 && p[1] == ':' ? p.substr(0, 2) : std::string();
    args.set_ref(1, dir);
    args.set_ref(2, name);
    args.set_ref(3, ext);
    args.set_ref(4, drive);
    // The results travel only through the by-reference arguments, and the return value is empty.
    return {};
}
