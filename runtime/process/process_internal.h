// Between the batch conversion and the POSIX command runner.
#pragma once

#include <string>
#include <string_view>

namespace rt::process::detail {

// A text in single quotes for the shell, as one word (bytes as they are).
std::string sh_quote(std::string_view s);

// The definitions of the helper functions a translated script calls (by
// name, in `body`), those they call included; `host_function` gives the
// drive table's function when a path is mapped while the script runs.
std::string helpers_for(std::string_view body, std::string (*host_function)());

}  // namespace rt::process::detail
