// Keyboard and mouse functions callable by name.
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/sets.h"

using namespace rt;

// With no number for the seconds, INKEY takes a buffered key or one the device has already
// delivered, without waiting. Zero or a negative number waits until an admitted key comes. With no
// number for the mask, the event mask setting decides which keys count.
RT_FUNC(INKEY) {
    std::optional<double> secs;
    if (args[0].is_number()) secs = args[0].num();
    std::optional<int> mask;
    if (args[1].is_number()) mask = int_arg(args, 1);
    return inkey(secs, mask);
}
RT_FUNC(LASTKEY) { return lastkey(); }
// With no number given, the last key is answered and left as it is.
RT_FUNC(SETLASTKEY) { return args[0].is_number() ? setlastkey(int_arg(args, 0)) : lastkey(); }
RT_FUNC(NEXTKEY) {
    std::optional<int> mask;
    if (args[0].is_number()) mask = int_arg(args, 0);
    return nextkey(mask);
}
RT_FUNC(__KEYBOARD) {
    keyboard(args[0], log_arg(args, 1));
    return {};
}
RT_FUNC(HB_KEYPUT) {
    if (args[0].is_number()) keyput(int_arg(args, 0));
    else if (args[0].is_array())
        for (const Value& v : *args[0].arr())
            if (v.is_number()) keyput(v.as_int());
    return {};
}
RT_FUNC(HB_KEYCLEAR) {
    keyboard_clear();
    return {};
}
RT_FUNC(SETKEY) {
    if (!args[0].is_number()) return {};
    // Given a second argument, the binding is replaced and the old one is answered; a value that
    // is no block, such as NIL, removes the binding.
    if (args.given(1)) return setkey(int_arg(args, 0), args[1]);
    return setkey(int_arg(args, 0));
}
RT_FUNC(KBDSTAT) { return kbdstat(); }
RT_FUNC(MPRESENT) { return mpresent(); }
RT_FUNC(SETMOUSE) { return args[0].is_logical() ? setmouse(args[0].log()) : mouse_on(); }
RT_FUNC(MSETCURSOR) { return args[0].is_logical() ? setmouse(args[0].log()) : mouse_on(); }
RT_FUNC(MROW) { return mrow(); }
RT_FUNC(MCOL) { return mcol(); }
// The seconds of the day are always shown with two decimals.
RT_PURE_FUNC(SECONDS) { return Value(seconds(), 2); }
RT_FUNC(HB_IDLESLEEP) {
    sleep_seconds(num_arg(args, 0));
    return {};
}
// TONE(frequency, duration in clock ticks of 1/18.2 second).
RT_FUNC(TONE) {
    // With no duration given, the tone lasts one tick.
    tone(num_arg(args, 0), num_arg(args, 1, 1.0));
    return {};
}
RT_FUNC(READINSERT) {
    // The setting as it was before any change is answered.
    Value old = set(set_no::Insert);
    if (args[0].is_logical()) set(set_no::Insert, args[0]);
    return old;
}
