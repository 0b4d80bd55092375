// rt::sysinfo on Windows: free memory from GlobalMemoryStatusEx, free disk
// space from GetDiskFreeSpaceExW, the local time from localtime_s.
#include <windows.h>

#include "rt/sysinfo.h"
#include "sysinfo_internal.h"
#include "rt/text.h"

namespace rt::sysinfo {

long long host_memory_kb() {
    MEMORYSTATUSEX m{};
    m.dwLength = sizeof m;
    if (!GlobalMemoryStatusEx(&m)) return 0;
    return static_cast<long long>(m.ullAvailPhys / 1024);
}

long long host_disk_free(char drive) {
    ULARGE_INTEGER avail{};
    std::u16string root = rt::to_utf16(std::string(1, drive) + ":\\");
    if (!GetDiskFreeSpaceExW(reinterpret_cast<LPCWSTR>(root.c_str()), &avail, nullptr, nullptr)) return 0;
    return static_cast<long long>(avail.QuadPart);
}

std::tm local_now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_s(&tm, &t);
    return tm;
}

}  // namespace rt::sysinfo
