// A clipboard of the test's own behind HB_GTINFO(15[, text]), for tests of
// copying and pasting that must not depend on the host's clipboard.
#pragma once

#include <string>

#include "fixtures.h"

namespace test {

inline std::string& clipboard_text() {
    static std::string s;
    return s;
}

inline rt::Value clipboard_gtinfo(rt::Args& a) {
    if (rt::int_arg(a, 0) != 15) return {};
    rt::Value old = clipboard_text();
    if (a[1].is_text()) clipboard_text() = a[1].text();
    return old;
}

// Puts the stand-in in place of HB_GTINFO for the scope of the object.
class ScopedClipboard {
public:
    ScopedClipboard() : func_("HB_GTINFO", &clipboard_gtinfo) { clipboard_text().clear(); }

private:
    ScopedFunc func_;
};

}  // namespace test
