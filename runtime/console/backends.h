// Factories of the console back ends (private to the runtime).
#pragma once

#include <memory>

#include "rt/console.h"

namespace rt::con {

// Null when there is no terminal (console) to draw on.
std::unique_ptr<Backend> make_posix_backend();
std::unique_ptr<Backend> make_windows_backend();
std::unique_ptr<Backend> make_headless_backend();

}  // namespace rt::con
