// SET and the settings functions callable by name.
#include "rt/funcs.h"
#include "rt/sets.h"
#include "rt/text.h"

using namespace rt;

// SET with only a setting number reads that setting and leaves it unchanged, and a missing number
// reaches set as -1.
RT_FUNC(SET) {
    int n = int_arg(args, 0, -1);
    if (!args.given(1)) return set(n);
    return set(n, args[1], args[2]);
}
RT_FUNC(__SETCENTURY) {
    bool old = century();
    // Text counts as ON after trimming and uppercasing, so " on " turns it on and "YES" turns it
    // off.
    if (args[0].is_logical()) century(args[0].log());
    else if (args[0].is_text()) century(upper(alltrim(args[0].text())) == "ON");
    return old;
}
RT_FUNC(SETCANCEL) {
    Value old = set(set_no::Cancel);
    if (args[0].is_logical()) set(set_no::Cancel, args[0]);
    return old;
}
