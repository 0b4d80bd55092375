#include "rt/bg.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/headless.h"
#include "rt/reset.h"
#include "rt/sets.h"

namespace rt::bg {

namespace {

struct Task {
    int handle;
    BlockPtr block;
    bool active;
};

// One list of tasks with its turn-taking: `next` is the place of the task
// whose turn comes next (past the end: the turn starts again at the first).
struct TaskList {
    std::vector<Task> tasks;
    std::size_t next = 0;
    bool ended = false;  // the last turn went to the last task of the list
    int last_handle = 0;

    int add(BlockPtr block, bool active) {
        if (tasks.empty()) last_handle = 0;
        tasks.push_back(Task{++last_handle, std::move(block), active});
        return last_handle;
    }
    Task* find(int handle) {
        auto it = std::find_if(tasks.begin(), tasks.end(), [&](const Task& t) { return t.handle == handle; });
        return it == tasks.end() ? nullptr : &*it;
    }
    bool del(int handle) {
        auto it = std::find_if(tasks.begin(), tasks.end(), [&](const Task& t) { return t.handle == handle; });
        if (it == tasks.end()) return false;
        auto place = static_cast<std::size_t>(it - tasks.begin());
        if (place < next) --next;
        tasks.erase(it);
        return true;
    }
    // The block whose turn it is (the next active one when `active_only`),
    // moving the turn on past it; null when there is none.
    BlockPtr take_turn(bool active_only) {
        const std::size_t n = tasks.size();
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t place = (next + i) % n;
            if (active_only && !tasks[place].active) continue;
            next = place + 1;
            ended = next == n;
            return tasks[place].block;
        }
        return nullptr;
    }
    bool any_active() const {
        return std::any_of(tasks.begin(), tasks.end(), [](const Task& t) { return t.active; });
    }
    void reset() {
        if (ended || next >= tasks.size()) next = 0;
        ended = false;
    }
};

struct State {
    TaskList background, idle;
    bool in_background = false;
    bool in_idle = false;
};

State& st() {
    static State s;
    return s;
}

// Runs a block with its flag raised; the flag falls again however the block
// ends (an error answered by a BREAK, a quit). The block is held here, so a
// task that removes itself runs to its end.
void run_block(BlockPtr block, bool& flag) {
    struct Raised {
        bool& f;
        explicit Raised(bool& x) : f(x) { f = true; }
        ~Raised() { f = false; }
    } raised(flag);
    eval_block(block);
}

}  // namespace

int add(BlockPtr block) { return st().background.add(std::move(block), true); }
bool del(int handle) { return st().background.del(handle); }

std::optional<bool> active(int handle) {
    if (const Task* t = st().background.find(handle)) return t->active;
    return std::nullopt;
}

std::optional<bool> set_active(int handle, bool on) {
    Task* t = st().background.find(handle);
    if (!t) return std::nullopt;
    bool old = t->active;
    t->active = on;
    return old;
}

bool run(int handle) {
    State& s = st();
    if (s.in_background) return false;
    const Task* t = s.background.find(handle);
    if (!t) return false;
    run_block(t->block, s.in_background);
    return true;
}

void run_turn() {
    State& s = st();
    if (s.in_background) return;
    if (BlockPtr b = s.background.take_turn(true)) run_block(std::move(b), s.in_background);
}

void reset() { st().background.reset(); }

int idle_add(BlockPtr block) { return st().idle.add(std::move(block), true); }
bool idle_del(int handle) { return st().idle.del(handle); }
void idle_reset() { st().idle.reset(); }

int run_due(int wait_ms) {
    State& s = st();
    if (s.in_background || s.in_idle) return wait_ms;
    bool ran = false;
    int wait = wait_ms;
    if (BlockPtr b = s.idle.take_turn(false)) {
        run_block(std::move(b), s.in_idle);
        ran = true;
    }
    const bool background = set_bool(set_no::Background) && s.background.any_active();
    if ((!s.idle.tasks.empty() || background) && (wait < 0 || kIdleTurnMs < wait)) wait = kIdleTurnMs;
    if (background) {
        run_turn();
        ran = true;
    }
    if (ran) con::flush_pending();
    // A test's wait without limit on a spent key script ends as it would
    // without tasks, instead of turning for ever.
    if (wait_ms < 0)
        if (const con::Headless* h = con::headless(); h && h->pending() == 0) return wait_ms;
    return wait;
}

bool running() { return st().in_background || st().in_idle; }
std::size_t count() { return st().background.tasks.size(); }
std::size_t idle_count() { return st().idle.tasks.size(); }

void clear() {
    State& s = st();
    s.background = TaskList{};
    s.idle = TaskList{};
}

RT_ON_RESET(Services) { clear(); }

}  // namespace rt::bg
