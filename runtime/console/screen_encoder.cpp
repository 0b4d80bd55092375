// The terminal screen encoder (screen_encoder.h): a model's damaged cells
// as the fewest bytes of cursor moves, colour changes, glyphs, repeats and
// erasures; the cursor's shape and the OSC 52 clipboard sequence.
#include "screen_encoder.h"

#include <algorithm>
#include <cstdint>

#include "rt/text.h"

namespace rt::con::term {

std::string_view cursor_shape_seq(int shape) {
    // A terminal has three shapes where the console had sizes: the small
    // cursor an underline, the half ones a bar, the full one a block; all blink.
    switch (shape) {
        case CursorNormal: return "\x1b[3 q";
        case CursorSpecial1: return "\x1b[1 q";
        default: return "\x1b[5 q";  // insert and the upper half
    }
}

std::string osc52_seq(std::string_view cp866) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Each CP866 byte is at most three bytes of UTF-8: a text that cannot
    // fit is refused before it is converted.
    if ((cp866.size() + 2) / 3 * 4 > kOsc52MaxPayload) return {};
    const std::string utf8 = rt::to_utf8(cp866);
    if ((utf8.size() + 2) / 3 * 4 > kOsc52MaxPayload) return {};
    std::string out = "\x1b]52;c;";
    out.reserve(out.size() + (utf8.size() + 2) / 3 * 4 + 1);
    for (std::size_t i = 0; i < utf8.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, utf8.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(utf8[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 0x3F] : '=';
    }
    out += '\a';
    return out;
}

ScreenEncoder::ScreenEncoder(TermCaps caps) : caps_(caps) {
    for (int b = 0; b < 256; ++b) {
        char32_t u = rt::to_display_ucs(static_cast<unsigned char>(b));
        // Never let a control reach the terminal.
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u > 0x10FFFF) u = '?';
        rt::append_utf8(glyph_[static_cast<std::size_t>(b)], u);
    }
}

void ScreenEncoder::invalidate() {
    valid_ = false;
    shape_ = -1;
    visible_ = -1;
}

ScreenEncoder::Pen ScreenEncoder::pen_of(int attr, bool blink_mode) {
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // CGA order to ANSI order
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x0F;
    Pen p;
    p.fg = ((fg & 8) ? 90 : 30) + kAnsi[fg & 7];
    if ((bg & 8) && !blink_mode) p.bg = 100 + kAnsi[bg & 7];
    else p.bg = 40 + kAnsi[bg & 7];
    p.blink = (bg & 8) && blink_mode;
    return p;
}

void ScreenEncoder::set_pen(std::string& out, const Pen& p) {
    if (p == pen_) return;
    out += "\x1b[";
    bool first = true;
    auto add = [&](int v) {
        if (!first) out += ';';
        out += std::to_string(v);
        first = false;
    };
    if (p.fg != pen_.fg) add(p.fg);
    if (p.bg != pen_.bg) add(p.bg);
    if (p.blink != pen_.blink) add(p.blink ? 5 : 25);
    out += 'm';
    pen_ = p;
}

void ScreenEncoder::move_to(std::string& out, int r, int c) {
    if (cur_r_ == r && cur_c_ == c) return;
    if (cur_r_ == r && cur_c_ >= 0) {
        int d = c - cur_c_;
        out += "\x1b[";
        if (d > 1 || d < -1) out += std::to_string(d > 0 ? d : -d);
        out += d > 0 ? 'C' : 'D';
    } else if (r == 0 && c == 0) {
        out += "\x1b[H";
    } else {
        out += "\x1b[";
        out += std::to_string(r + 1);
        if (c > 0) {
            out += ';';
            out += std::to_string(c + 1);
        }
        out += 'H';
    }
    cur_r_ = r;
    cur_c_ = c;
}

namespace {
// The length of a CSI sequence with one number.
std::size_t csi_size(int n) { return 3 + std::to_string(n).size(); }
}  // namespace

void ScreenEncoder::write_span(std::string& out, const Screen& s, int r, int first, int last, int term_cols) {
    constexpr std::size_t kNever = static_cast<std::size_t>(-1);
    move_to(out, r, first);
    int c = first;
    while (c <= last) {
        const Cell& cell = s.at(r, c);
        int n = 1;
        while (c + n <= last && s.at(r, c + n) == cell) ++n;
        set_pen(out, pen_of(cell.attr, s.blink));
        const std::string& g = glyph_[cell.ch];
        const bool to_end = c + n > last;
        // The cheapest of: the glyph n times; once and repeated; erased (a
        // blank, where erasing paints the background).
        const std::size_t plain = g.size() * static_cast<std::size_t>(n);
        std::size_t repeat = kNever, erase = kNever, erase_line = kNever;
        if (n > 1 && caps_.rep && (!caps_.rep_ascii_only || g.size() == 1)) repeat = g.size() + csi_size(n - 1);
        if (cell.ch == ' ' && caps_.bce) {
            if (caps_.ech) erase = csi_size(n) + (to_end ? 0 : csi_size(n));
            if (to_end && c + n == term_cols) erase_line = 3;
        }
        const std::size_t best = std::min({plain, repeat, erase, erase_line});
        if (best == plain) {
            for (int k = 0; k < n; ++k) out += g;
            cur_c_ = c + n;
        } else if (best == repeat) {
            out += g;
            out += "\x1b[" + std::to_string(n - 1) + "b";
            cur_c_ = c + n;
        } else {
            // Erasing leaves the cursor where it is.
            out += best == erase_line ? std::string("\x1b[K") : "\x1b[" + std::to_string(n) + "X";
            cur_c_ = c;
            if (!to_end) move_to(out, r, c + n);
        }
        c += n;
    }
    if (cur_c_ >= term_cols) cur_r_ = cur_c_ = -1;  // at the margin: not trusted
}

std::string ScreenEncoder::update(const Screen& s, int term_rows, int term_cols) {
    std::string out;
    term_rows = std::max(term_rows, 0);
    term_cols = std::max(term_cols, 0);
    bool full = !valid_ || s.rows != shown_.rows || s.cols != shown_.cols || s.blink != shown_.blink ||
                term_rows != term_rows_ || term_cols != term_cols_ || s.all_damaged();
    if (full) {
        out += "\x1b[0m\x1b[2J";
        pen_ = Pen{};
        cur_r_ = cur_c_ = -1;
    }
    const int rows = std::min(s.rows, term_rows), cols = std::min(s.cols, term_cols);
    for (int r = 0; r < rows; ++r) {
        RowDamage d = full ? RowDamage{0, cols - 1} : s.damage(r);
        if (!d.any() || d.first >= cols) continue;
        write_span(out, s, r, d.first, std::min(d.last, cols - 1), term_cols);
    }
    bool show = s.cursor != CursorNone && s.inside(s.cur_row, s.cur_col) && s.cur_row < term_rows &&
                s.cur_col < term_cols;
    if (show) {
        if (shape_ < 0 || cursor_shape_seq(shape_) != cursor_shape_seq(s.cursor)) {
            out += cursor_shape_seq(s.cursor);
            shape_ = s.cursor;
        }
        move_to(out, s.cur_row, s.cur_col);
        if (visible_ != 1) {
            out += "\x1b[?25h";
            visible_ = 1;
        }
    } else if (visible_ != 0) {
        out += "\x1b[?25l";
        visible_ = 0;
    }
    shown_ = s;
    term_rows_ = term_rows;
    term_cols_ = term_cols;
    valid_ = true;
    return out;
}

}  // namespace rt::con::term
