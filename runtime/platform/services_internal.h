// The operating system's part of the shell and registry services
// (services_win.cpp, services_posix.cpp).
#pragma once

#include <string>
#include <string_view>

#include "rt/platform.h"

namespace rt::platform::detail {

bool os_set_registry(const RegistryValue& v);
long os_save_shortcut(const Shortcut& s);
std::string os_special_folder(std::string_view name);

}  // namespace rt::platform::detail
