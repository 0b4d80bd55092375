// The calculator's help screen, its move screen and the effects it closes
// with when the user leaves it with Esc.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "obr.calc.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/text.h"
#include "service.h"

namespace merva {

using namespace rt::literals;
namespace con = rt::con;

namespace {

// The calculator's frame: single lines, blank fill.
constexpr auto kFrame = "┌─┐│┘─└│ "_866;

constexpr auto say = calc_say;

// Waits for a key with the cursor hidden, then shows cursor shape 1.
int wait_key() {
    con::setcursor(0);
    const int k = rt::inkey(0.0);
    con::setcursor(1);
    return k;
}

// Restores the cell at (row, col) from the whole screen saved at opening;
// a cell off the screen or past the saved text stays as it is.
void restore_cell(int row, int col, const std::string& saved) {
    if (row < 0 || col < 0 || row > con::maxrow() || col > con::maxcol()) return;
    const std::size_t at = 2 * (static_cast<std::size_t>(con::maxcol() + 1) * static_cast<std::size_t>(row) +
                                static_cast<std::size_t>(col));
    if (at + 2 > saved.size()) return;
    con::restscreen(row, col, row, col, std::string_view(saved).substr(at, 2));
}

// The sweep's pause: a count from 1 to 13 + d, each step kSweepUnitUs long,
// slept a whole millisecond at a time.
constexpr double kSweepUnitUs = 20.0;

}  // namespace

void calc_say(int row, int col, std::string_view text, int colour) {
    con::devpos(row, col);
    con::devout(text, colr_attr(colour));
}

void calc_box(int top, int left, int bottom, int right) {
    con::dispbox(top, left, bottom, right, kFrame, colr_attr(2));
    RT_LINE;
    con::box_shadow(top, left, bottom, right);
}

int calc_col(const CalcWindow& w, double k) { return static_cast<int>(std::trunc(w.left + w.width / 2.0 + k)); }

void calc_help(const CalcWindow& w) {
    RT_PROC("CALC_HELP");
    auto h = [&](double k) { return calc_col(w, k - 15); };
    calc_box(w.top, h(0), w.top + 4, h(33));
    say(w.top, h(13), " Помощь "_866, 20);
    say(w.top + 1, h(3), "* :            / :", 18);
    say(w.top + 1, h(7), "умножить,"_866, 2);
    say(w.top + 1, h(22), "разделить"_866, 2);
    say(w.top + 2, h(3), "^:          SQRT():", 18);
    say(w.top + 2, h(6), "степень,"_866, 2);
    say(w.top + 2, h(23), "кв.корень"_866, 2);
    say(w.top + 3, h(3), std::string("F5:") + std::string(11, ' ') + "\x19:", 18);
    say(w.top + 3, h(7), "сдвинуть,"_866, 2);
    say(w.top + 3, h(20), "предыстория"_866, 2);
    say(w.top + 4, calc_col(w, -10), " нажмите любую клавишу "_866, 20);
    wait_key();
}

int calc_move(CalcWindow& w, const std::string& saved_screen) {
    RT_PROC("CALC_MOVE");
    for (;;) {
        con::restscreen(0, 0, con::maxrow(), con::maxcol(), saved_screen);
        calc_box(w.top, w.left, w.top + 4, w.left + w.width + 3);
        const int t = w.top;
        say(t, calc_col(w, -9), " Двигаем калькулятор "_866, 20);
        say(t + 1, calc_col(w, -13), "\x18 , \x19 , \x1A , \x1B :", 18);
        say(t + 1, calc_col(w, 4), "сдвинуть окно"_866, 2);
        say(t + 2, calc_col(w, -13), "Ctrl \x1A , Ctrl \x1B :", 18);
        say(t + 2, calc_col(w, 6), "изм. размер"_866, 2);
        say(t + 3, calc_col(w, -13), "BackSpace :", 18);
        say(t + 3, calc_col(w, -1), "первоначальный вид"_866, 2);
        say(t + 4, calc_col(w, -10), " другие клавиши:"_866, 18);
        say(t + 4, calc_col(w, 6), " возврат "_866, 20);

        const int k = wait_key();
        switch (k) {
            case rt::key::Up: w.top = std::max(0, w.top - 1); break;
            case rt::key::Down: w.top = std::min(con::maxrow() - 5, w.top + 1); break;
            case rt::key::Left: w.left = std::max(0, w.left - 1); break;
            case rt::key::Right: w.left = std::min(con::maxcol() - w.width - 4, w.left + 1); break;
            case rt::key::CtrlLeft:
                if (w.width > 14) --w.width;
                break;
            case rt::key::CtrlRight: w.width = std::min(con::maxcol() - 4 - w.left, w.width + 1); break;
            case rt::key::Backspace: w = CalcWindow{}; break;
            default: return k;
        }
    }
}

std::vector<std::pair<int, int>> calc_effect_order(int effect, const CalcWindow& w) {
    std::vector<std::pair<int, int>> order;
    const int span = w.width + 6;  // the window's columns and its two shadow columns
    if (effect == 0) {
        for (int r = 0; r <= 5; ++r)
            for (int i = 0; i < span; ++i) order.emplace_back(w.top + r, w.left + (r % 2 == 0 ? i : span - 1 - i));
    } else if (effect == 1) {
        // 3 x span pieces of two cells, piece p (from 1) at cell position
        // 2 (p - 1) of the area read row by row; each step takes a piece
        // chosen from the previous one's place among those not yet taken.
        const int n = 3 * span;
        std::vector<bool> taken(static_cast<std::size_t>(n), false);
        int prev_row = 0, prev_col = 0;
        for (int remaining = n; remaining > 0; --remaining) {
            const int s = remaining == 1 ? 0 : ((prev_row + prev_col + 1) * 100) % (remaining - 1);
            int p = 0;
            for (int seen = -1; p < n; ++p)
                if (!taken[static_cast<std::size_t>(p)] && ++seen == s) break;
            taken[static_cast<std::size_t>(p)] = true;
            const int q = 2 * p;
            prev_row = q / span;
            prev_col = q - prev_row * span;
            order.emplace_back(w.top + prev_row, w.left + prev_col);
        }
    }
    return order;
}

void calc_exit_effect(int effect, const CalcWindow& w, const std::string& saved_screen) {
    RT_PROC("CALC_EFFECT");
    if (effect == 2) {
        say(w.top + 5, w.left + w.width + 2, "  ", 1);
        return;
    }
    double d = 999, owed_us = 0;
    for (const auto& [row, col] : calc_effect_order(effect, w)) {
        restore_cell(row, col, saved_screen);
        restore_cell(row, col + 1, saved_screen);
        if (effect != 0) continue;
        d *= 0.93;
        owed_us += (13 + d) * kSweepUnitUs;
        if (owed_us >= 1000) {
            const int ms = static_cast<int>(owed_us / 1000);
            owed_us -= ms * 1000.0;
            rt::sleep_seconds(ms / 1000.0);
        }
    }
    con::flush();
}

}  // namespace merva
