// The shell and registry services where there is neither: nothing is
// written (the portable part records the calls), and there is no desktop.
#include "services_internal.h"

namespace rt::platform::detail {

bool os_set_registry(const RegistryValue&) { return false; }
long os_save_shortcut(const Shortcut&) { return -1; }
std::string os_special_folder(std::string_view) { return {}; }

}  // namespace rt::platform::detail
