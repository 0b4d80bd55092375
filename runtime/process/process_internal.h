// Between the batch conversion and the POSIX command runner.
#pragma once

#include <string>
#include <string_view>

namespace rt::process::detail {

// A text in single quotes for the shell, as one word (bytes as they are).
std::string sh_quote(std::string_view s);

}  // namespace rt::process::detail
