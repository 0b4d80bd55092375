// What the runtime tells about itself and the machine: version texts, free
// memory and disk space, the time of day.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "rt/dates.h"

namespace rt::sysinfo {

std::string version();            // the runtime's version text
std::string build_date();         // when the runtime was built
std::string compiler();           // the compiler that built it
long long memory_kb();            // free physical memory in kilobytes
long long disk_free(char drive);  // free bytes on a drive, 0 when unknown
std::string time_text();          // "hh:mm:ss"
std::tm local_now();              // the local date and time now

}  // namespace rt::sysinfo

namespace rt {
Date today();  // the local date now (DATE())
}  // namespace rt
