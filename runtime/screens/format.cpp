// The screen format of field entry: a code block kept for the field-entry
// screens, which nothing evaluates.
#include "rt/funcs.h"

namespace {
rt::Value& format_block() {
    static rt::Value block;
    return block;
}
}  // namespace

// __SETFORMAT([block]): keeps the block as the screen format (without one,
// or with another value, the format is cleared) and returns the one it held.
RT_FUNC(__SETFORMAT) {
    rt::Value old = format_block();
    format_block() = args[0].is_block() ? args[0] : rt::Value();
    return old;
}
