// A small program on the runtime that shows the key codes its key waits
// read, in order, and the shift state (KBDSTAT) after each wait, for the
// process tests of real keys. F2 puts "коды" and the codes read so far on the
// clipboard, F3 shows what the clipboard holds; F10 ends it.
#include <string>
#include <utility>

#include "demo.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/text.h"

using namespace rt::literals;

namespace {

// The shift state as a number and in words ("shift 5 Shift+Ctrl").
std::string shift_text(int shift) {
    std::string words;
    for (auto [bit, name] : {std::pair{1, "Shift"}, {4, "Ctrl"}, {8, "Alt"}})
        if (shift & bit) words += (words.empty() ? "" : "+") + std::string(name);
    return "shift " + std::to_string(shift) + " " + (words.empty() ? "none" : words);
}

void show(const std::string& codes, int shift) {
    namespace con = rt::con;
    con::scroll(1, 0, con::maxrow(), con::maxcol());
    con::put_text(1, 0, shift_text(shift), 0x07);
    // The codes from row 3 on, as many rows as they take.
    const int width = con::maxcol() + 1;
    for (std::size_t at = 0, r = 3; at < codes.size() && static_cast<int>(r) <= con::maxrow(); at += width, ++r)
        con::put_text(static_cast<int>(r), 0, codes.substr(at, width), 0x07);
}

void demo() {
    RT_PROC("KEY_DEMO");
    rt::con::setcursor(0);
    rt::con::scroll_all();
    rt::con::put_text(0, 0, "key demo: F10 ends", 0x07);
    std::string codes = "keys:";
    int shown_shift = -1;
    show(codes, 0);
    for (;;) {
        // Short waits, as a screen with a live key bar does: a change of the
        // held modifiers shows between them.
        int k = rt::inkey(0.2);
        int shift = rt::kbdstat();
        if (k == rt::key::F10) break;
        if (k == rt::key::F2) rt::con::set_clipboard("коды"_866 + codes.substr(4));
        if (k != 0) codes += " " + std::to_string(k);
        if (k != 0 || shift != shown_shift) show(codes, shift);
        if (k == rt::key::F3) rt::con::put_text(rt::con::maxrow(), 0, "clip " + rt::con::clipboard(), 0x07);
        shown_shift = shift;
    }
}

}  // namespace

MERVA_DEMO(KEY_DEMO, demo)
