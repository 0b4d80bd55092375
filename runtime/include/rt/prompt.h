// Prompt menus: prompts shown one by one (__ATPROMPT) and then a light bar
// run over them (__MENUTO).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rt::screens {

// A rectangle a prompt is drawn inside: cells of the prompt outside it are
// not written (a prompt that lies past the frame of its box).
struct PromptClip {
    int top = 0, left = 0, bottom = 0, right = 0;
};

// Writes the part of the text at (row, col) that lies inside the clip.
void put_clipped(const PromptClip& clip, int row, int col, std::string_view text, int attr);

// Shows the prompt at (row, col) in the standard colour, the cursor after
// it, and appends it to the pending menu. `message` is shown on the message
// row (setting 36, centred under setting 37) while the prompt is highlighted.
void at_prompt(int row, int col, std::string_view text, std::string_view message = {},
               std::optional<PromptClip> clip = std::nullopt);

// The number of prompts waiting for the next menu.
std::size_t pending_prompts();

// Runs the menu over the pending prompts and takes them all; a prompt made
// while it runs (by a key binding) belongs to the next menu. The highlight
// starts at `start` (below 1 the first, past the last the last) and shows in
// the enhanced colour. Right and Down go to the next prompt, Left and Up to
// the previous one (round the ends while the wrap setting is on), Home and
// End to the first and the last; Enter, PgUp and PgDn choose the highlighted
// prompt, a letter the first prompt whose first non-blank character it is;
// Esc gives 0. A bound key runs its block (given the caller's procedure and
// line and `var`) and the menu goes on. Returns the chosen prompt's number,
// or 0 at once when no prompt is pending. LASTKEY tells the key that ended it;
// the cursor is left at (MAXROW() - 1, 0).
int menu_to(int start, std::string_view var = {});

}  // namespace rt::screens
