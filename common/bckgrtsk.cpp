/*
 * Keeps, per numbered slot from 1, the handle of a code block's background task and of the idle
 * task that runs it while the program waits for a key. Both handles live in two parallel vectors
 * indexed by slot minus one, and every function here goes through the shared registry. BGADDTSK
 * appends a slot, BGDELTSK empties one, and BGGETTSK reports one. BGSTARTALL adds a heartbeat slot
 * and switches background work on, and BGSTOPALL removes every task and empties the registry.
 */
#include "bckgrtsk.h"

#include <vector>

#include "menubar.h"
#include "rt/bg.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/reset.h"
#include "rt/sets.h"

namespace merva {

namespace {

// Per slot (from 1): the handle of its background task and of its idle task;
// NIL in both once the slot's tasks were removed.
struct Registry {
    std::vector<rt::Value> tasks, idles;
};

Registry& reg() {
    static Registry r;
    return r;
}

// A program reset empties the registry, so the next slot added is numbered 1 again.
RT_ON_RESET(Program) { reg() = Registry{}; }

// Slot 0 stands for the last slot: with three slots it gives 3.
int slot_or_last(int slot) { return slot == 0 ? static_cast<int>(reg().tasks.size()) : slot; }

// The NIL handle of an emptied slot comes out as 0.
int handle(const rt::Value& v) { return v.is_number() ? v.as_int() : 0; }

}  // namespace

int bgcount() { return static_cast<int>(reg().tasks.size()); }

int bgaddtsk(const rt::Value& block) {
    RT_PROC("BGADDTSK");
    if (!block.is_block()) return 0;
    Registry& r = reg();
    const int task = rt::bg::add(block.block());
    r.tasks.emplace_back(task);
    // The new slot's number is the new size: the third slot added gets 3.
    const int slot = static_cast<int>(r.tasks.size());
    rt::bg::set_active(task, true);
    // The idle task runs whatever task the slot holds when its turn comes.
    r.idles.emplace_back(rt::bg::idle_add(rt::make_block(
        "BGADDTSK",
        [slot](rt::Args&) -> rt::Value {
            const Registry& now = reg();
            // The slot is captured by number and looked up on each run. A slot emptied in the
            // middle stays in range, so its NIL handle is passed on as 0.
            if (static_cast<std::size_t>(slot) <= now.tasks.size())
                rt::bg::run(handle(now.tasks[static_cast<std::size_t>(slot - 1)]));
            return {};
        },
        "bckgrtsk")));
    return slot;
}

bool bgdeltsk(int slot_arg) {
    RT_PROC("BGDELTSK");
    Registry& r = reg();
    const int slot = slot_or_last(slot_arg);
    if (slot < 1 || slot > static_cast<int>(r.tasks.size())) return false;
    const auto i = static_cast<std::size_t>(slot - 1);
    if (!r.idles[i].is_nil()) rt::bg::idle_del(handle(r.idles[i]));
    r.idles[i] = {};
    if (!r.tasks[i].is_nil()) rt::bg::del(handle(r.tasks[i]));
    r.tasks[i] = {};
    // Only the last slot is trimmed, so the others keep their numbers. With three slots, deleting
    // 2 leaves size 3 with slot 2 NIL. Deleting 3 then shrinks it to 2, and slot 2 stays NIL.
    if (slot == static_cast<int>(r.tasks.size())) {
        r.tasks.pop_back();
        r.idles.pop_back();
    }
    return true;
}

rt::Value bggettsk(int slot_arg) {
    const Registry& r = reg();
    const int slot = slot_or_last(slot_arg);
    if (slot < 1 || slot > static_cast<int>(r.tasks.size())) return rt::Value::array({rt::Value{}, rt::Value{}});
    const auto i = static_cast<std::size_t>(slot - 1);
    return rt::Value::array({r.tasks[i], r.idles[i]});
}

void bgstartall() {
    RT_PROC("BGSTARTALL");
    // The heartbeat: a mark in the bottom-left corner each time it runs,
    // the cursor left where it is.
    RT_LINE;
    bgaddtsk(rt::make_block(
        "BGSTARTALL",
        [](rt::Args&) -> rt::Value {
            rt::con::put_text(rt::con::maxrow(), 0, "!", rt::con::attr_of("g/g*"));
            return {};
        },
        "bckgrtsk"));
    RT_LINE;
    nrtbackgtsk(true);
    rt::set(rt::set_no::Background, rt::Value("ON"));
}

void bgstopall() {
    RT_PROC("BGSTOPALL");
    RT_LINE;
    nrtbackgtsk(false);
    Registry& r = reg();
    // Each handle is deleted before both runtime lists are reset, and the registry is cleared
    // afterwards so new slots start at 1.
    for (const rt::Value& h : r.idles) rt::bg::idle_del(handle(h));
    for (const rt::Value& h : r.tasks) rt::bg::del(handle(h));
    rt::bg::reset();
    rt::bg::idle_reset();
    r.tasks.clear();
    r.idles.clear();
    rt::set(rt::set_no::Background, rt::Value("OFF"));
}

}  // namespace merva

RT_FUNC(BGSTARTALL) {
    merva::bgstartall();
    return {};
}
RT_FUNC(BGSTOPALL) {
    merva::bgstopall();
    return {};
}
RT_FUNC(BGADDTSK) { return merva::bgaddtsk(args[0]); }
RT_FUNC(BGDELTSK) { return merva::bgdeltsk(rt::int_arg(args, 0)); }
RT_FUNC(BGGETTSK) { return merva::bggettsk(rt::int_arg(args, 0)); }
