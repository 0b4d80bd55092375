// Factories of the console back ends (private to the runtime).
#pragma once

#include <memory>

#include "rt/console.h"

namespace rt::con {

std::unique_ptr<Backend> make_posix_backend();
std::unique_ptr<Backend> make_windows_backend();
std::unique_ptr<Backend> make_headless_backend();

// A break request (Ctrl+C, Ctrl+Break) recorded by the signal or control
// handler; reading it clears it.
bool take_break_request();

}  // namespace rt::con
