// The screen format of field entry: a code block kept for the field-entry
// screens, which nothing evaluates.
#include "rt/funcs.h"
#include "rt/readmodal.h"
#include "rt/reset.h"

namespace {
rt::Value& format_block() {
    static rt::Value block;
    return block;
}

RT_ON_RESET(Services) { format_block() = rt::Value(); }
}  // namespace

// __SETFORMAT([block]): keeps the block as the screen format (without one,
// or with another value, the format is cleared) and returns the one it held;
// a running field-entry screen is handed the block as well.
rt::Value rt::screens::setformat(const rt::Value& block) {
    rt::Value old = format_block();
    format_block() = block.is_block() ? block : rt::Value();
    const rt::Value& active = rt::screens::getlist_active();
    if (active.is_object()) {
        rt::Args a{format_block(), rt::Value(true)};
        active.obj()->send("SETFORMAT", a);
    }
    return old;
}

RT_FUNC(__SETFORMAT) { return rt::screens::setformat(args[0]); }
