// What the runtime tells about itself and the machine: version texts, free
// memory and disk space, the time of day.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "rt/dates.h"
#include "rt/seam.h"

namespace rt::sysinfo {

std::string version();     // the runtime's version text
std::string build_date();  // when the runtime was built
std::string compiler();    // the compiler that built it
std::string time_text();   // "hh:mm:ss"
std::tm local_now();       // the local date and time now

// Free physical memory in kilobytes (MEMORY). A seam: tests stand in for it.
extern Seam<long long()> memory_kb;
// Free bytes on a drive, 0 when unknown (DISKSPACE). A seam: tests stand in
// for it.
extern Seam<long long(char drive)> disk_free;

}  // namespace rt::sysinfo

namespace rt {
Date today();  // the local date now (DATE())
}  // namespace rt
