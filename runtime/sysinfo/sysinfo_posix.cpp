// rt::sysinfo on POSIX: free memory from sysconf, free disk space from
// statvfs on the folder the drive letter maps to, the local time from
// localtime_r.
#include <sys/statvfs.h>
#include <unistd.h>

#include "rt/fs.h"
#include "rt/sysinfo.h"
#include "sysinfo_internal.h"

namespace rt::sysinfo {

long long host_memory_kb() {
    long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<long long>(pages) * size / 1024 : 0;
}

long long host_disk_free(char drive) {
    if (!rt::fs::drive_exists(drive)) return 0;
    struct statvfs s {};
    if (statvfs(rt::fs::host_path(std::string(1, drive) + ":\\").c_str(), &s) != 0) return 0;
    return static_cast<long long>(s.f_bavail) * static_cast<long long>(s.f_frsize);
}

std::tm local_now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace rt::sysinfo
