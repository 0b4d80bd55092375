#include "rt/reset.h"

#include <utility>
#include <vector>

namespace rt {

namespace {

// Reached at first use, so that a registration at static initialisation
// finds it built whatever the order of the files.
std::vector<std::pair<ResetTurn, ResetFn>>& resets() {
    static std::vector<std::pair<ResetTurn, ResetFn>> r;
    return r;
}

}  // namespace

void on_reset(ResetTurn turn, ResetFn fn) { resets().emplace_back(turn, fn); }

void run_resets() {
    for (ResetTurn turn : {ResetTurn::Program, ResetTurn::Services, ResetTurn::Tables, ResetTurn::Files,
                           ResetTurn::Console, ResetTurn::Start})
        for (const auto& [t, fn] : resets())
            if (t == turn) fn();
}

}  // namespace rt
