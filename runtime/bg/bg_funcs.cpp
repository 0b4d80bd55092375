// Background and idle tasks callable by name.
#include "rt/bg.h"
#include "rt/funcs.h"
#include "rt/macro.h"

using namespace rt;

namespace {

// A task's block; anything else is the argument error of the function.
BlockPtr block_arg(const Args& args, int subcode, const char* function) {
    if (args[0].is_block()) return args[0].block();
    ops::arg_error(subcode, function, args);
    return nullptr;
}

}  // namespace

// HB_BACKGROUNDADD(block) -> the handle of a new active task (-1 for no block).
RT_FUNC(HB_BACKGROUNDADD) {
    BlockPtr b = block_arg(args, 3101, "HB_BACKGROUNDADD");
    return b ? bg::add(std::move(b)) : -1;
}
// HB_BACKGROUNDDEL(handle) -> .T. when a task was removed; other handles are ignored.
RT_FUNC(HB_BACKGROUNDDEL) { return args[0].is_number() && bg::del(int_arg(args, 0)); }
// HB_BACKGROUNDACTIVE(handle, flag) -> the previous flag; the flag is on when left out.
RT_FUNC(HB_BACKGROUNDACTIVE) {
    if (!args[0].is_number()) return false;
    bool on = args[1].is_logical() ? args[1].log() : true;
    return bg::set_active(int_arg(args, 0), on).value_or(false);
}
// HB_BACKGROUNDRUN(handle) runs that task once now; without one, one turn.
RT_FUNC(HB_BACKGROUNDRUN) {
    if (args[0].is_number()) bg::run(int_arg(args, 0));
    else bg::run_turn();
    return {};
}
RT_FUNC(HB_BACKGROUNDRESET) {
    bg::reset();
    return {};
}
// HB_IDLEADD(block) -> the handle of a new idle task (-1 for no block).
RT_FUNC(HB_IDLEADD) {
    BlockPtr b = block_arg(args, 3102, "HB_IDLEADD");
    return b ? bg::idle_add(std::move(b)) : -1;
}
RT_FUNC(HB_IDLEDEL) { return args[0].is_number() && bg::idle_del(int_arg(args, 0)); }
RT_FUNC(HB_IDLERESET) {
    bg::idle_reset();
    return {};
}
