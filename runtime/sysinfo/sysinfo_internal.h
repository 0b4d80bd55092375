// The platform's answers behind the seams of rt/sysinfo.h.
#pragma once

namespace rt::sysinfo {
long long host_memory_kb();            // free physical memory in kilobytes
long long host_disk_free(char drive);  // free bytes on a drive, 0 when unknown
}  // namespace rt::sysinfo
