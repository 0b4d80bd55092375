#include "obr.h"

#include <vector>

#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/reset.h"
#include "rt/text.h"
#include "service.h"

namespace merva {

using namespace rt::literals;

// The keys stay grouped by modifier, one group a line.
// clang-format off
const std::array<int, 54> kStackKeys = {
    -1,  -2,  -3,  -4,  -5,  -6,  -7,  -8,  -9,                   // F2 .. F10
    -10, -11, -12, -13, -14, -15, -16, -17, -18, -19,              // Shift+F1 .. F10
    -20, -21, -22, -23, -24, -25, -26, -27, -28, -29,              // Ctrl+F1 .. F10
    -30, -31, -32, -33, -34, -35, -36, -37, -38, -39,              // Alt+F1 .. F10
    rt::key::Up, rt::key::Down, rt::key::Left, rt::key::Right, rt::key::Home, rt::key::End,
    rt::key::PgUp, rt::key::PgDn, rt::key::CtrlLeft, rt::key::CtrlRight, rt::key::CtrlHome,
    rt::key::CtrlEnd, rt::key::CtrlPgUp, rt::key::CtrlPgDn, rt::key::Tab};
// clang-format on

namespace {

// One saved level: the block each of the 54 keys had (NIL for none).
using Level = std::array<rt::Value, 54>;

// The stack lives for the whole run; the deepest level is the latest save.
std::vector<Level>& key_stack() {
    static std::vector<Level> stack;
    return stack;
}

RT_ON_RESET(Program) { key_stack().clear(); }

// A binding as SETKEY takes it: a block binds, anything else removes.
void bind(const rt::Value& key, const rt::Value& block) {
    if (key.is_number()) rt::setkey(key.as_int(), block);
}

void warn_extra_restore() {
    RT_LINE;
    warning_alert(rt::Value::array({rt::Value("OTMENA():"),
                                    rt::Value("Лишний раз восстанавливаются назначения клавиш"_866), rt::Value("")}));
}

}  // namespace

void otmena(const rt::Value& mode, const rt::Value& keep) {
    RT_PROC("OTMENA");
    // The keys to keep, copied: the caller's array may change while the warning is shown.
    std::vector<rt::Value> keep_keys, kept;
    if (keep.is_array())
        for (const rt::Value& k : *keep.arr()) keep_keys.push_back(k.deref());
    for (const rt::Value& k : keep_keys) kept.push_back(k.is_number() ? rt::setkey(k.as_int()) : rt::Value());

    auto& stack = key_stack();
    if (mode.is_number() && mode.num() == 0) {
        Level level;
        for (std::size_t i = 0; i < kStackKeys.size(); ++i) level[i] = rt::setkey(kStackKeys[i], rt::Value());
        stack.push_back(std::move(level));
    } else if (!stack.empty()) {
        const Level level = std::move(stack.back());
        stack.pop_back();
        for (std::size_t i = 0; i < kStackKeys.size(); ++i) rt::setkey(kStackKeys[i], level[i]);
    } else {
        warn_extra_restore();
    }

    for (std::size_t i = 0; i < keep_keys.size(); ++i) bind(keep_keys[i], kept[i]);
}

std::size_t otmena_depth() { return key_stack().size(); }

}  // namespace merva

// OTMENA(mode, keys to keep) -> NIL
RT_FUNC(OTMENA) {
    merva::otmena(args[0], args[1]);
    return {};
}
