// The resets of the program's state. Each service that keeps state for the
// whole process registers, beside that state, a function that puts it back
// as a fresh start has it; rt::reset() (rt/start.h) runs them all. A service
// added later registers its own, so none is forgotten. This header includes
// nothing, so every layer may register.
#pragma once

namespace rt {

// The turn of a reset. The state of the program and of the library goes
// first (it may still call into the runtime), then the runtime's services,
// then the tables while the files under them are still open, then the files
// and the console. Last come the things a start makes before the program's
// entry runs (the public field list, for instance), over the fresh state of
// all the others.
enum class ResetTurn { Program, Services, Tables, Files, Console, Start };

using ResetFn = void (*)();

void on_reset(ResetTurn turn, ResetFn fn);

// Runs every registered reset, turn by turn; within a turn in the order they
// were registered.
void run_resets();

struct ResetRegistrar {
    ResetRegistrar(ResetTurn turn, ResetFn fn) { on_reset(turn, fn); }
};

}  // namespace rt

// Registers the reset of this file's state at static initialisation:
//   RT_ON_RESET(Services) { state() = State{}; }
#define RT_RESET_CAT2(a, b) a##b
#define RT_RESET_CAT(a, b) RT_RESET_CAT2(a, b)
#define RT_ON_RESET(TURN) RT_ON_RESET_AT(TURN, RT_RESET_CAT(rt_reset_, __LINE__))
#define RT_ON_RESET_AT(TURN, NAME)                                                            \
    static void NAME();                                                                       \
    static const ::rt::ResetRegistrar RT_RESET_CAT(NAME, _reg)(::rt::ResetTurn::TURN, &NAME); \
    static void NAME()
