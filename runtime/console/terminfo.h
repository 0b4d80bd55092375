// What a terminal can do beyond plain ANSI cursor moves and colours, read
// from its compiled terminfo entry.
#pragma once

#include <string_view>

namespace rt::con::term {

// What a terminal can do beyond plain ANSI cursor moves and colours, as its
// terminfo entry says.
struct TermCaps {
    bool rep = false;             // CSI n b repeats the character just written
    bool rep_ascii_only = false;  // ... but only an ASCII one (tmux)
    bool ech = false;             // CSI n X erases characters
    bool bce = false;             // erasing fills with the current background colour
    bool described = false;       // a terminfo entry was read at all
    int colors = -1;              // the colours it shows; -1 when it names none
};

// Whether a terminal shows colours, as far as its description tells: one
// described with fewer than 8 colours, or none, does not; without a
// description nothing says otherwise and it is taken to show them.
inline bool shows_colour(const TermCaps& caps) { return !caps.described || caps.colors >= 8; }

// The capabilities in a compiled terminfo entry (either number format); none
// for bytes that are not one. rep and ech count only in their ECMA-48 form,
// the only one the encoder writes; colors is the entry's number of colours.
TermCaps caps_from_terminfo(std::string_view entry);

}  // namespace rt::con::term
