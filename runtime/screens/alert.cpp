/*
 * Splits a message into lines at its semicolons, wraps each line to the screen width and draws
 * them centred in a box with a row of buttons. It then loops on keys and mouse presses until a
 * button is picked or Esc is pressed. Before returning, it restores the screen area and cursor it
 * changed and gives back the button's 1-based number, or 0 for Esc. A shared switch, turned back
 * on at each reset, can make alert_lines return NIL without drawing anything.
 */
#include "rt/alert.h"

#include <algorithm>

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/reset.h"
#include "rt/text.h"

namespace rt {

namespace {

// The switch lives in a function-local static, so set_alerts_enabled, alerts_enabled and
// alert_lines all share one flag, and it starts on.
bool& enabled() {
    static bool on = true;
    return on;
}

// A reset turns alerts back on, so an earlier set_alerts_enabled(false) does not last past it.
RT_ON_RESET(Services) { enabled() = true; }

constexpr int kBoxAttr = 0x4F;       // W+/R
constexpr int kSelectedAttr = 0x1F;  // W+/B
// The longest shown line; the actual limit is the smaller of this and the screen width less 4, and
// never below 1.
constexpr int kMaxText = 60;

// The dialog's lines: a line longer than the dialog can show is broken at
// its last blank before the limit (or cut there).
std::vector<std::string> shown_lines(const std::vector<std::string>& given, std::size_t limit) {
    std::vector<std::string> lines;
    for (std::string line : given) {
        while (line.size() > limit) {
            // With limit 10, "hello big world" has its last blank at 9: "hello big" is kept and
            // "world" carries on.
            auto cut = line.rfind(' ', limit);
            // A blank only at position 0 would give an empty piece and no progress, so the line is
            // cut hard at the limit instead.
            if (cut == std::string::npos || cut == 0) cut = limit;
            lines.push_back(rtrim(line.substr(0, cut)));
            line = ltrim(line.substr(cut));
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

void set_alerts_enabled(bool on) { enabled() = on; }
bool alerts_enabled() { return enabled(); }

Value alert(std::string_view message, const std::vector<std::string>& given) {
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const auto semi = message.find(';', start);
        // A count of npos takes the rest of the text, and a trailing ";" adds a final empty line.
        lines.emplace_back(message.substr(start, semi == std::string_view::npos ? semi : semi - start));
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    return alert_lines(lines, given);
}

Value alert_lines(const std::vector<std::string>& message, const std::vector<std::string>& given) {
    // When alerts are off, this returns NIL at once: no frame is pushed and no screen is saved.
    if (!enabled()) return {};
    ProcFrame frame("ALERT", "alert", 0);
    std::vector<std::string> buttons = given.empty() ? std::vector<std::string>{"Ok"} : given;

    const int screen_w = con::maxcol() + 1, screen_h = con::maxrow() + 1;
    // On an 80-column screen the limit is min(60, 76) = 60.
    const std::size_t limit = static_cast<std::size_t>(std::max(1, std::min(kMaxText, screen_w - 4)));
    std::vector<std::string> lines = shown_lines(message, limit);

    // Buttons are shown as " text " with two blanks between them.
    int buttons_w = 0;
    for (const auto& b : buttons) buttons_w += static_cast<int>(b.size()) + 2;
    // "Ok" and "Cancel" need 4 + 8 columns plus one 2-blank gap, which makes 14.
    buttons_w += 2 * (static_cast<int>(buttons.size()) - 1);
    int inner = buttons_w;
    for (const auto& l : lines) inner = std::max(inner, static_cast<int>(l.size()));
    // The width is capped so the box fits across the screen; the height is not capped.
    inner = std::min(inner, screen_w - 4);
    const int width = inner + 4;
    const int height = static_cast<int>(lines.size()) + 4;
    // The box is centred, and max(0, ...) keeps its corner on screen when it is larger than the
    // screen.
    const int top = std::max(0, (screen_h - height) / 2);
    const int left = std::max(0, (screen_w - width) / 2);
    const int bottom = top + height - 1, right = left + width - 1;
    const int button_row = bottom - 1;

    std::string saved = con::savescreen(top, left, bottom, right);
    const int old_cursor = con::setcursor(con::CursorNone);
    con::dispbegin();
    con::dispbox(top, left, bottom, right, "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3 ", kBoxAttr);
    for (std::size_t i = 0; i < lines.size(); ++i)
        con::put_text(top + 1 + static_cast<int>(i), left + 2, padc(lines[i], inner), kBoxAttr);
    std::vector<int> button_col(buttons.size());
    int col = left + 2 + (inner - buttons_w) / 2;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        button_col[i] = col;
        // The column moves past the text, its two padding blanks and the two-blank gap.
        col += static_cast<int>(buttons[i].size()) + 4;
    }
    con::dispend();

    auto draw_buttons = [&](std::size_t current) {
        for (std::size_t i = 0; i < buttons.size(); ++i)
            con::put_text(button_row, button_col[i], " " + buttons[i] + " ", i == current ? kSelectedAttr : kBoxAttr);
    };

    std::size_t current = 0;
    int answer = -1;
    const std::size_t n = buttons.size();
    while (answer < 0) {
        draw_buttons(current);
        int k = inkey(0.0);
        switch (k) {
            case key::Esc: answer = 0; break;
            case key::Enter:
            case ' ': answer = static_cast<int>(current) + 1; break;
            case key::Left:
            // n - 1 is added before the modulo so the unsigned index wraps rather than underflows:
            // for current 0 and n 3 this gives 2.
            case key::ShiftTab: current = (current + n - 1) % n; break;
            case key::Right:
            case key::Tab: current = (current + 1) % n; break;
            case key::LDown:
            case key::LDblClk:
                // A click counts only on the button row, over a button's text and its padding
                // blanks but not over the gaps.
                if (mrow() == button_row)
                    for (std::size_t i = 0; i < n; ++i)
                        if (mcol() >= button_col[i] && mcol() < button_col[i] + static_cast<int>(buttons[i].size()) + 2)
                            answer = static_cast<int>(i) + 1;
                break;
            default:
                // A plain character picks the first button whose first letter matches, ignoring
                // case.
                if (k > 0 && k < 256) {
                    unsigned char u = upper_ch(static_cast<unsigned char>(k));
                    for (std::size_t i = 0; i < n && answer < 0; ++i)
                        if (!buttons[i].empty() && upper_ch(static_cast<unsigned char>(buttons[i][0])) == u)
                            answer = static_cast<int>(i) + 1;
                }
        }
    }
    con::restscreen(top, left, bottom, right, saved);
    con::setcursor(old_cursor);
    return answer;
}

}  // namespace rt

// Non-text entries in the button array are skipped, and no array at all means the default "Ok"
// button.
RT_FUNC(ALERT) {
    std::vector<std::string> buttons;
    if (args[1].is_array())
        for (const auto& b : *args[1].arr())
            if (b.is_text()) buttons.push_back(b.text());
    return rt::alert(args[0].is_text() ? args[0].text() : rt::cstr(args[0]), buttons);
}
