// An error block that keeps what the code under test raised.
#pragma once

#include <functional>
#include <vector>

#include "rt/errors.h"
#include "rt/value.h"

namespace test {

// Installs an error block that keeps a copy of each error raised in
// `into` and answers what `answer` gives for the error's value (without
// one: false, the default action).
inline void record_errors(std::vector<rt::Error>& into, std::function<rt::Value(const rt::Value&)> answer = {}) {
    rt::errorblock(rt::make_block("TEST", [&into, answer = std::move(answer)](rt::Args& a) -> rt::Value {
        if (rt::Error* e = rt::as_error(a[0])) into.push_back(*e);
        return answer ? answer(a[0]) : rt::Value(false);
    }));
}

}  // namespace test
