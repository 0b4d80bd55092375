// A clipboard of the test's own in place of the console's, for tests of
// copying and pasting that must not depend on the host's clipboard.
#pragma once

#include <string>
#include <string_view>

#include "rt/console.h"

namespace test {

inline std::string& clipboard_text() {
    static std::string s;
    return s;
}

// Stands in for the console's clipboard (rt::con::clipboard and
// set_clipboard, and so HB_GTINFO 15) for the scope of the object; it starts
// empty.
class ScopedClipboard {
public:
    ScopedClipboard() { clipboard_text().clear(); }

private:
    rt::Seam<std::string()>::Standin read_ = rt::standin(rt::con::clipboard, [] { return clipboard_text(); });
    rt::Seam<void(std::string_view)>::Standin write_ = rt::standin(rt::con::set_clipboard, [](std::string_view text) {
        clipboard_text().assign(text);
    });
};

}  // namespace test
