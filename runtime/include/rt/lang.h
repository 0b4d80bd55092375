// The language module: texts of the selected language (HB_LANGSELECT).
#pragma once

#include <string>

namespace rt {

// The text for a generic error code; "" when the language has none. With
// `english`, the English text whatever the language.
std::string lang_errmsg(int gencode, bool english = false);

}  // namespace rt
