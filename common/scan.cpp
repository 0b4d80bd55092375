// Progress windows: SCAN opens a framed window with a 30-cell bar (a
// spinner when the number of items is not known), the items done, the time
// taken and the free memory, and returns its state; SCANIR counts one more
// item done and brings the window up to date. Nothing is saved or restored:
// the window stays until something is drawn over it.
#include <algorithm>
#include <string>

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/get.h"
#include "rt/keyboard.h"
#include "rt/rdd.h"
#include "rt/sysinfo.h"
#include "rt/text.h"
#include "scan.h"
#include "service.h"

using namespace rt::literals;
using rt::Value;

namespace merva {

namespace {

constexpr int kBarCells = 30;
constexpr double kBarFull = 10000000;

std::string picture(const Value& v, std::string_view pic) { return rt::transform(v, Value(pic)); }

// Writes at the cursor, in the window's colour, only the part of the text
// that falls in the columns [from, to]; the cursor moves past the whole text.
void out_within(int row, int col, const std::string& text, int from, int to, int attr) {
    rt::con::devpos(row, col);
    const int first = std::max(col, from), last = std::min(col + static_cast<int>(text.size()) - 1, to);
    if (first <= last)
        rt::con::put_text(row, first,
                          std::string_view(text).substr(static_cast<std::size_t>(first - col),
                                                        static_cast<std::size_t>(last - first + 1)),
                          attr);
    rt::con::devpos(row, col + static_cast<int>(text.size()));
}

void out(int row, int col, const std::string& text, int attr) {
    rt::con::devpos(row, col);
    rt::con::devout(text, attr);
}

void set_elem(const Value& state, std::size_t i, Value v) {
    if (state.is_array() && i >= 1 && i <= state.arr()->size()) (*state.arr())[i - 1] = std::move(v);
}

}  // namespace

Value scan(const Value& top_arg, const Value& left_arg, const Value& total_arg, const Value& title_arg,
           const Value& no_margin) {
    RT_PROC("SCAN");
    rt::con::setcursor(0);
    const int t = top_arg.is_number() ? top_arg.as_int() : (rt::con::maxrow() - 9) / 2;
    const int l = left_arg.is_number() ? left_arg.as_int() : (rt::con::maxcol() + 1) / 2 - 17;
    long long total = 0;
    if (total_arg.is_number()) total = total_arg.integer();
    else total = rt::rdd::lastrec();
    const std::string title = title_arg.is_nil() ? " Обработка "_866 : title_arg.is_text() ? title_arg.text() : "";
    const int attr = colr_attr(2);

    if (rt::empty(no_margin)) {
        rt::con::dispbox(t - 1, l - 3, t + 9, l + 36, std::string(9, ' '), attr);
        sha_shadow(t - 1, l - 3, t + 9, l + 36);
        rt::con::dispbox(t, l, t + 8, l + 33, "┌─┐│┘─└│"_866, attr);
    } else {
        sha_shadow(t, l, t + 8, l + 33);
        rt::con::dispbox(t, l, t + 8, l + 33, "┌─┐│┘─└│ "_866, attr);
    }

    // The title and the spinner stay within the frame: a title on the top
    // line between its corners, one inside the window left of the spinner.
    int spinner = (rt::con::maxcol() + 1) / 2;
    if (!title.empty()) {
        const int n = static_cast<int>(title.size()) / 2;
        if (title.size() <= 35) {
            if (total != 0) out_within(t, l + 17 - n, title, l, l + 33, attr);
            else out_within(t + 2, l + 16 - n, title, l + 1, l + 30, attr);
        } else if (total == 0) {
            out(t + 2, l + 2, "Обработка:"_866, attr);
        }
        spinner = total == 0 ? std::min(rt::con::col() + 1, l + 32) : rt::con::col() + 1;
    }
    if (total == 0) {
        out(t + 2, spinner, "/", attr);
    } else {
        out(t + 2, l + 2, rt::replicate("░"_866, kBarCells), attr);
        out(t + 4, l + 2, "Всего"_866, attr);
        out(t + 4, l + 26, picture(Value(total), "999999"), attr);
    }
    out(t + 5, l + 2, "Обработано"_866, attr);
    out(t + 5, l + 26, picture(Value(0), "999999"), attr);
    out(t + 6, l + 2, "Время, мин:сек"_866 + std::string(15, ' ') + "0", attr);
    out(t + 7, l + 2, "Свободная память, mB"_866, attr);
    out(t + 7, l + 27, picture(Value(rt::sysinfo::memory_kb() / 1024), "99999"), attr);

    return Value::array({Value(t + 2), Value(l + 3), Value(spinner), Value(0), Value(total), Value(rt::seconds(), 2),
                         Value(0), Value(0)});
}

bool scanir(const Value& state) {
    RT_PROC("SCANIR");
    if (!state.is_array() || state.arr()->size() < 8) return true;
    auto el = [&](std::size_t i) -> const Value& { return (*state.arr())[i - 1]; };
    const int row = el(1).as_int(), col = el(2).as_int();
    const long long done = el(4).integer() + 1;
    set_elem(state, 4, Value(done));
    const double total = el(5).num();
    if (total == 0) {
        static constexpr const char* kSpin[] = {"-", "\\", "|", "/"};
        out(row, el(3).as_int(), kSpin[((done % 4) + 4) % 4], colr_attr(2));
    } else {
        const long long cells = static_cast<long long>(static_cast<double>(done) * kBarCells / total);
        if (static_cast<double>(cells) > el(7).num()) {
            // The bar never grows past its 30 cells.
            out(row, col - 1, std::string(static_cast<std::size_t>(std::min<long long>(cells, kBarCells)), ' '),
                colr_attr(1));
            set_elem(state, 7, Value(cells >= kBarCells ? kBarFull : static_cast<double>(cells), 0));
        }
    }
    out(row + 3, col + 23, rt::str(static_cast<double>(done), 6, 0), colr_attr(2));
    const long long elapsed = static_cast<long long>(rt::seconds() - el(6).num());
    if (static_cast<double>(elapsed) > el(8).num()) {
        if (elapsed > 59)
            out(row + 4, col + 24, picture(Value(elapsed / 60 * 100 + elapsed % 60), "@R 99:99"), colr_attr(2));
        else out(row + 4, col + 27, rt::str(static_cast<double>(elapsed), 2, 0), colr_attr(2));
        set_elem(state, 8, Value(elapsed));
    }
    return true;
}

}  // namespace merva

RT_FUNC(SCAN) { return merva::scan(args[0], args[1], args[2], args[3], args[4]); }
RT_FUNC(SCANIR) { return merva::scanir(args[0]); }
