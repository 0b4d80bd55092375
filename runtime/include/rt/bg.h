// Background and idle tasks: code blocks the runtime runs between the
// program's operations and while the program waits for a key.
//
// All work runs on the program's one thread:
// - while the background setting (200) is on, one active background task runs
//   every setting-201 operations of the program (rt/opcount.h: calls by name,
//   block and expression evaluations; 1000 by default), and at every turn of
//   a key wait (INKEY with a wait), the active tasks taking turns;
// - one idle task runs at every turn of a key wait, the idle tasks taking
//   turns. A turn of the wait lasts kIdleTurnMs on the runtime's one clock
//   (virtual under the headless back end).
// A task never runs from inside another task, and a task is never re-entered:
// a key wait inside a task runs nothing. A task may add or remove tasks, itself
// included, while it runs.
//
// Handles are whole numbers from 1; 0 names no task. The numbering of each
// list starts again from 1 once the list is empty.
#pragma once

#include <optional>

#include "rt/value.h"

namespace rt::bg {

// ---- background tasks (HB_BACKGROUND...) ------------------------------------
// A new task, active; its handle.
int add(BlockPtr block);
// Removes a task; false when the handle names none.
bool del(int handle);
// The task's active flag; nullopt when the handle names none.
std::optional<bool> active(int handle);
// Sets the flag and returns the previous one (nullopt, changing nothing, when
// the handle names no task).
std::optional<bool> set_active(int handle, bool on);
// Runs the task's block once, now, whatever setting 200 and its active flag
// say; nothing while a background task is running. False when it did not run.
bool run(int handle);
// One background turn now: the next active task runs (whatever setting 200 says).
void run_turn();
// When the turn-taking has passed the last task, the next turn starts at the first.
void reset();

// ---- idle tasks (HB_IDLE...) ------------------------------------------------
int idle_add(BlockPtr block);
bool idle_del(int handle);
void idle_reset();

// ---- the key waits ------------------------------------------------------------
// Called at each turn of a key wait before it waits `wait_ms` (negative:
// without limit): runs the idle and background tasks that are due and returns
// how long the wait may last until the next task is due (`wait_ms` itself
// when no task can come due).
int run_due(int wait_ms);

// The length of one idle turn of a key wait.
inline constexpr int kIdleTurnMs = 50;

// True while a task runs.
bool running();
// How many tasks there are (tests).
std::size_t count();
std::size_t idle_count();
// No tasks at all, numbering from 1 again (a fresh runtime).
void clear();

}  // namespace rt::bg
