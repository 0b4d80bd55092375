// Between the command runner's portable part and the platform's.
#pragma once

#include <string_view>

namespace rt::process {
// The platform's command runner behind the seam `run`. run_batch uses it
// directly, so a test's stand-in for `run` leaves batch files alone.
int run_line(std::string_view cmdline);
}  // namespace rt::process
