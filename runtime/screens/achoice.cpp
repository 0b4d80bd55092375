// The list chooser ACHOICE: a pick list in a window with a key handler named
// by text (or none), items that cannot be chosen, mouse presses and double
// clicks, and the key bindings of SETKEY running from inside its key loop.
#include <algorithm>
#include <optional>

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/macro.h"
#include "rt/screens.h"
#include "rt/text.h"

namespace rt::screens {

namespace {

class Chooser {
public:
    explicit Chooser(AchoiceSpec& s) : s_(s) {}

    int run() {
        height_ = s_.bottom - s_.top + 1;
        width_ = s_.right - s_.left + 1;
        if (height_ <= 0) return 0;  // no window row to show an item on
        resolve_handler();
        normalise();
        place_start();
        draw_all();
        if (!any_selectable()) return no_item();
        for (;;) {
            place_cursor();
            int k = rt::inkey(0);
            if (run_binding(k)) continue;
            std::optional<int> result = has_handler() ? with_handler(k) : without_handler(k);
            if (result) return *result;
        }
    }

private:
    // ---- items -------------------------------------------------------------
    void normalise() {
        count_ = static_cast<int>(s_.items.size());
        if (s_.selectable.size() < s_.items.size()) s_.selectable.resize(s_.items.size(), true);
    }
    bool selectable(int i) const { return i >= 0 && i < count_ && s_.selectable[static_cast<std::size_t>(i)]; }
    bool any_selectable() const {
        for (int i = 0; i < count_; ++i)
            if (selectable(i)) return true;
        return false;
    }
    // The nearest selectable item from `from` in steps of `dir`, down to `to` inclusive; -1 none.
    int search(int from, int to, int dir) const {
        for (int i = from; dir > 0 ? i <= to : i >= to; i += dir)
            if (selectable(i)) return i;
        return -1;
    }
    int max_first() const { return std::max(0, count_ - height_); }

    // The start item, shown on the given window row as far as the list allows.
    void place_start() {
        cur_ = count_ == 0 ? 0 : std::clamp(s_.start - 1, 0, count_ - 1);
        if (!selectable(cur_)) {
            int n = search(cur_ + 1, count_ - 1, 1);
            if (n < 0) n = search(cur_ - 1, 0, -1);
            if (n >= 0) cur_ = n;
        }
        int row = std::clamp(s_.winrow, 0, height_ - 1);
        row = std::min(row, cur_);
        first_ = std::min(cur_ - row, max_first());
    }

    // ---- drawing -----------------------------------------------------------
    void draw_row(int r) {
        if (r < 0 || r >= height_ || width_ <= 0) return;
        int i = first_ + r;
        int attr;
        std::string_view text;
        if (i < count_) {
            text = s_.items[static_cast<std::size_t>(i)];
            if (i == cur_ && selectable(i)) attr = con::color_attr(1);
            else if (selectable(i)) attr = con::color_attr(0);
            else attr = con::color_attr(4);
        } else {
            attr = con::color_attr(0);
        }
        // The text cut or filled with blanks to the window's width.
        const std::size_t width = static_cast<std::size_t>(width_);
        text = text.substr(0, width);
        con::put_text(s_.top + r, s_.left, text, attr);
        if (text.size() < width)
            con::put_text(s_.top + r, s_.left + static_cast<int>(text.size()), blanks(width - text.size()), attr);
    }
    static std::string_view blanks(std::size_t n) {
        static std::string spaces;
        if (spaces.size() < n) spaces.assign(n, ' ');
        return std::string_view(spaces).substr(0, n);
    }
    void draw_all() {
        con::dispbegin();
        for (int r = 0; r < height_; ++r) draw_row(r);
        con::dispend();
    }
    void place_cursor() { con::setpos(s_.top + (cur_ - first_), s_.left); }

    // Highlights item n; `first` asks for a window start (a page move). Only
    // the two rows that change are written unless the window scrolls.
    void show(int n, std::optional<int> first = std::nullopt) {
        int old = cur_, old_first = first_;
        cur_ = n;
        if (first) first_ = std::clamp(*first, 0, max_first());
        if (cur_ < first_) first_ = cur_;
        else if (cur_ >= first_ + height_) first_ = cur_ - height_ + 1;
        if (first_ != old_first) {
            draw_all();
        } else if (old != cur_) {
            con::dispbegin();
            draw_row(old - first_);
            draw_row(cur_ - first_);
            con::dispend();
        }
    }

    // ---- moves: each answers whether the highlight moved -------------------
    bool up() {
        int n = search(cur_ - 1, 0, -1);
        if (n < 0) return false;
        show(n);
        return true;
    }
    bool down() {
        int n = search(cur_ + 1, count_ - 1, 1);
        if (n < 0) return false;
        show(n);
        return true;
    }
    bool page_up() {
        if (search(cur_ - 1, 0, -1) < 0) return false;
        int target = std::max(cur_ - height_, 0);
        int n = search(target, 0, -1);
        if (n < 0) n = search(target + 1, cur_ - 1, 1);
        show(n, first_ - height_);
        return true;
    }
    bool page_down() {
        if (search(cur_ + 1, count_ - 1, 1) < 0) return false;
        int target = std::min(cur_ + height_, count_ - 1);
        int n = search(target, count_ - 1, 1);
        if (n < 0) n = search(target - 1, cur_ + 1, -1);
        show(n, first_ + height_);
        return true;
    }
    void window_top() {
        int n = search(first_, std::min(first_ + height_ - 1, count_ - 1), 1);
        if (n >= 0) show(n);
    }
    void window_bottom() {
        int n = search(std::min(first_ + height_ - 1, count_ - 1), first_, -1);
        if (n >= 0) show(n);
    }
    void list_top() {
        int n = search(0, count_ - 1, 1);
        if (n >= 0) show(n, 0);
    }
    void list_bottom() {
        int n = search(count_ - 1, 0, -1);
        if (n >= 0) show(n, max_first());
    }
    // The next selectable item (after the highlighted one, round the end)
    // whose text begins, leading blanks aside, with the key's letter.
    void goto_letter(int k) {
        if (k < 32 || k > 255) return;
        unsigned char want = rt::upper_ch(static_cast<unsigned char>(k));
        for (int step = 1; step <= count_; ++step) {
            int i = (cur_ + step) % count_;
            if (!selectable(i)) continue;
            const std::string& t = s_.items[static_cast<std::size_t>(i)];
            auto p = t.find_first_not_of(' ');
            if (p != std::string::npos && rt::upper_ch(static_cast<unsigned char>(t[p])) == want) {
                show(i);
                return;
            }
        }
    }
    // The selectable item under the mouse, or -1.
    int item_under_mouse() const {
        int r = rt::mrow() - s_.top, c = rt::mcol();
        if (r < 0 || r >= height_ || c < s_.left || c > s_.right) return -1;
        int i = first_ + r;
        return selectable(i) ? i : -1;
    }

    // ---- keys --------------------------------------------------------------
    bool run_binding(int k) {
        if (!rt::setkey(k).is_block()) return false;
        Args a{Value(rt::procname(1)), Value(rt::procline(1)), Value("")};
        rt::run_setkey(k, a);
        return true;
    }

    // With a key handler: the chooser takes the navigation keys and the
    // presses on items; the handler is called after every key.
    std::optional<int> with_handler(int k) {
        int mode = ac_mode::Idle;
        switch (k) {
            case key::Up: mode = up() ? ac_mode::Idle : ac_mode::HitTop; break;
            case key::PgUp: mode = page_up() ? ac_mode::Idle : ac_mode::HitTop; break;
            case key::Down: mode = down() ? ac_mode::Idle : ac_mode::HitBottom; break;
            case key::PgDn: mode = page_down() ? ac_mode::Idle : ac_mode::HitBottom; break;
            case key::CtrlHome: window_top(); break;
            case key::CtrlEnd: window_bottom(); break;
            case key::CtrlPgUp: list_top(); break;
            case key::CtrlPgDn: list_bottom(); break;
            case key::LDown: {
                int i = item_under_mouse();
                if (i >= 0) show(i);
                else mode = ac_mode::Exception;
                break;
            }
            case key::LDblClk: {
                int i = item_under_mouse();
                if (i >= 0) {
                    show(i);
                    rt::setlastkey(key::Enter);
                }
                mode = ac_mode::Exception;
                break;
            }
            default: mode = ac_mode::Exception; break;
        }
        return answer(call_handler(mode));
    }

    // Without a handler the chooser ends on Enter, Esc, Left and Right itself.
    std::optional<int> without_handler(int k) {
        switch (k) {
            case key::Up: up(); break;
            case key::Down: down(); break;
            case key::PgUp: page_up(); break;
            case key::PgDn: page_down(); break;
            case key::CtrlHome: window_top(); break;
            case key::CtrlEnd: window_bottom(); break;
            case key::Home:
            case key::CtrlPgUp: list_top(); break;
            case key::End:
            case key::CtrlPgDn: list_bottom(); break;
            case key::Enter: return cur_ + 1;
            case key::Esc:
            case key::Left:
            case key::Right: return 0;
            case key::LDown:
            case key::LDblClk: {
                int i = item_under_mouse();
                if (i >= 0) show(i);
                if (i >= 0 && k == key::LDblClk) return cur_ + 1;
                break;
            }
            default: goto_letter(k); break;
        }
        return std::nullopt;
    }

    std::optional<int> answer(int a) {
        switch (a) {
            case ac_answer::Abort: return 0;
            case ac_answer::Select: return cur_ + 1;
            case ac_answer::Goto: goto_letter(rt::lastkey()); break;
            case ac_answer::Redraw: return redraw();
            default: break;
        }
        return std::nullopt;
    }

    // Answer 4: the caller may have changed its lists; show them again.
    std::optional<int> redraw() {
        if (s_.refresh) s_.refresh(s_);
        normalise();
        if (count_ > 0) cur_ = std::clamp(cur_, 0, count_ - 1);
        if (!selectable(cur_)) {
            int n = search(cur_ + 1, count_ - 1, 1);
            if (n < 0) n = search(cur_ - 1, 0, -1);
            if (n >= 0) cur_ = n;
        }
        first_ = std::clamp(first_, 0, max_first());
        if (cur_ < first_) first_ = cur_;
        else if (cur_ >= first_ + height_) first_ = cur_ - height_ + 1;
        draw_all();
        if (!any_selectable()) return no_item();
        return std::nullopt;
    }

    // No item can be chosen: the handler hears of it once, and the choice ends.
    int no_item() {
        if (has_handler()) {
            place_cursor();
            call_handler(ac_mode::NoItem);
        }
        return 0;
    }

    // ---- the handler -------------------------------------------------------
    void resolve_handler() {
        if (s_.handler) return;
        std::string name = rt::alltrim(s_.handler_name);
        if (name.size() > 2 && name.compare(name.size() - 2, 2, "()") == 0) name.resize(name.size() - 2);
        if (!name.empty() && rt::find_func(name)) name_ = name;
    }
    bool has_handler() const { return s_.handler || !name_.empty(); }

    // The handler's answer: a missing one counts as 0, one outside 0..4 as 2.
    int call_handler(int mode) {
        place_cursor();
        int item = count_ == 0 ? 0 : cur_ + 1, row = cur_ - first_;
        if (s_.handler) {
            int a = s_.handler(mode, item, row);
            return a < 0 || a > 4 ? ac_answer::Continue : a;
        }
        Args a{Value(mode), Value(item), Value(row)};
        Value v = rt::call(name_, a);
        if (!v.is_number()) return ac_answer::Abort;
        long long n = v.integer();
        return n < 0 || n > 4 ? ac_answer::Continue : static_cast<int>(n);
    }

    AchoiceSpec& s_;
    std::string name_;
    int height_ = 0, width_ = 0, count_ = 0;
    int cur_ = 0, first_ = 0;
};

}  // namespace

int achoice(AchoiceSpec spec) {
    RT_PROC("ACHOICE");
    Chooser c(spec);
    return c.run();
}

int achoice(int top, int left, int bottom, int right, const std::vector<std::string>& items,
            const std::vector<bool>& selectable, std::string_view handler, int start, int winrow) {
    AchoiceSpec s;
    s.top = top;
    s.left = left;
    s.bottom = bottom;
    s.right = right;
    s.items = items;
    s.selectable = selectable;
    s.handler_name = std::string(handler);
    s.start = start;
    s.winrow = winrow;
    return achoice(std::move(s));
}

}  // namespace rt::screens

namespace {

// The item texts of the items argument: a list (non-texts show as blanks) or one text.
std::vector<std::string> item_texts(const rt::Value& v) {
    std::vector<std::string> out;
    if (v.is_text()) {
        out.push_back(v.text());
    } else if (v.is_array() && v.arr()) {
        out.reserve(v.arr()->size());
        for (const rt::Value& e : *v.arr()) out.push_back(e.deref().is_text() ? e.deref().text() : std::string());
    }
    return out;
}

// A text in the selectable list is an expression: its item cannot be chosen
// when the expression's value is .F. A text that is no valid expression, or
// whose evaluation raises an error, leaves the item selectable; the error is
// not shown.
bool expression_selectable(const std::string& text) {
    const rt::macro::CompiledPtr c = rt::macro::try_compile(text);
    if (!c) return true;
    rt::Value v;
    if (!rt::try_block([&] { v = rt::macro::run(c); }, [](const rt::Value&) {})) return true;
    return !(v.is_logical() && !v.log());
}

// The selectable flags: a list of logicals and expression texts (anything
// else counts as selectable), or one logical for every item; missing: all
// selectable.
std::vector<bool> flags(const rt::Value& v, std::size_t n) {
    std::vector<bool> out(n, true);
    if (v.is_logical()) {
        out.assign(n, v.log());
    } else if (v.is_array() && v.arr()) {
        const rt::Array& a = *v.arr();
        for (std::size_t i = 0; i < n && i < a.size(); ++i) {
            const rt::Value& e = a[i].deref();
            if (e.is_logical()) out[i] = e.log();
            else if (e.is_text()) out[i] = expression_selectable(e.text());
        }
    }
    return out;
}

}  // namespace

void rt::screens::achoice_values(AchoiceSpec& s, const Value& items, const Value& selectable, const Value& handler) {
    s.items = item_texts(items);
    s.selectable = flags(selectable, s.items.size());
    if (handler.is_text()) {
        s.handler_name = handler.text();
    } else if (handler.is_block()) {
        rt::BlockPtr b = handler.block();
        s.handler = [b](int mode, int item, int row) {
            rt::Value v = rt::eval_block(b, rt::Args{rt::Value(mode), rt::Value(item), rt::Value(row)});
            return v.is_number() ? static_cast<int>(std::clamp<long long>(v.integer(), -1, 5)) : 0;
        };
    }
    // The lists are read again when the handler asks for a redraw.
    s.refresh = [items, selectable](AchoiceSpec& spec) {
        spec.items = item_texts(items);
        spec.selectable = flags(selectable, spec.items.size());
    };
}

// ACHOICE(top, left, bottom, right, items, selectable, handler name,
//         initial item, initial window row) -> the chosen item's number or 0.
RT_FUNC(ACHOICE) {
    namespace con = rt::con;
    rt::screens::AchoiceSpec s;
    s.top = rt::int_arg(args, 0, 0);
    s.left = rt::int_arg(args, 1, 0);
    s.bottom = rt::int_arg(args, 2, con::maxrow());
    s.right = rt::int_arg(args, 3, con::maxcol());
    rt::screens::achoice_values(s, args[4], args[5], args[6]);
    s.start = rt::int_arg(args, 7, 1);
    s.winrow = rt::int_arg(args, 8, 0);
    return rt::screens::achoice(std::move(s));
}
