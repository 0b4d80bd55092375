// Between the batch conversion and the POSIX command runner.
#pragma once

#include <string>
#include <string_view>

namespace rt::process {
// The platform's command runner behind the seam `run`. run_batch uses it
// directly, so a test's stand-in for `run` leaves batch files alone.
int run_line(std::string_view cmdline);
}  // namespace rt::process

namespace rt::process::detail {

// A text in single quotes for the shell, as one word (bytes as they are).
std::string sh_quote(std::string_view s);

// The definitions of the helper functions a translated script calls (by
// name, in `body`), those they call included; `host_function` gives the
// drive table's function when a path is mapped while the script runs.
std::string helpers_for(std::string_view body, std::string (*host_function)());

}  // namespace rt::process::detail
