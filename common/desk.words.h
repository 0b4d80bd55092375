// Money amounts in Russian words: PEREVOD writes the roubles in words and the
// kopecks in digits, PEREVOD_VAL the whole part in words with "и 0." and the
// fraction's two digits; TRI and FND are their workers on one group of three
// digits and one word.
#pragma once

#include <string_view>

#include "rt/value.h"

namespace merva {

// PEREVOD(amount, second form): only whether the second argument is given
// matters. An amount of 10^15 or more has no group word left and raises the
// argument error; the error block's substitute is the answer then.
rt::Value perevod(const rt::Args& args);

// The value of a variable the desk functions share by name (their own
// privates, the host's publics); a missing one raises the evaluator's error
// for a missing variable (retry allowed), and its answer stands in.
rt::Value desk_var(std::string_view name);

}  // namespace merva
