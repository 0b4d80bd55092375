// The controls a field may carry: CheckBox, PushButton, ListBox (with its
// drop-down form), RadioGroup and its RadioButtons; their constructors
// CHECKBOX, PUSHBUTTON, LISTBOX, RADIOGROUP, RADIOBUTTON; and GUIREADER, the
// reader of a field with a control.
//
// Looks: a check box "[√] caption", a push button "<caption>", a radio
// button "(∙) caption" inside its group's frame, a list box framed with a
// scroll bar on its right side when the items do not fit; a drop-down list
// is one line with a "↓" button and opens below it.
#include "rt/controls.h"

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/macro.h"
#include "rt/props.h"
#include "rt/readmodal.h"
#include "rt/screens.h"
#include "rt/text.h"

namespace rt::screens {

namespace {
constexpr std::string_view kFrame = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";  // single lines
constexpr char kDropButton = '\x19';

// The n-th (1-based) comma-separated part of a colour text.
std::string_view pair_at(std::string_view spec, int n) {
    // pair_at("W/N,N/W,GR/N", 2) skips past the first comma and gives "N/W"; if n names a part
    // beyond the last, the result is an empty view.
    for (int i = 1; i < n; ++i) {
        const auto comma = spec.find(',');
        if (comma == std::string_view::npos) return {};
        spec.remove_prefix(comma + 1);
    }
    return spec.substr(0, spec.find(','));
}

// Evaluates a block property when it holds a block.
void run(const Value& block, const Value& arg) {
    // Values that are not blocks, such as an unset FBLOCK or SBLOCK, are ignored, so both are
    // optional.
    if (block.is_block()) eval_block(block.block(), Args{arg});
}

// The caption as shown: its first "&" taken out.
std::string shown_caption(const std::string& caption) {
    const auto amp = caption.find('&');
    // "&Save" becomes "Save" and "A&&B" becomes "A&B"; a "&" at the very end is kept.
    if (amp == std::string::npos || amp + 1 >= caption.size()) return caption;
    return caption.substr(0, amp) + caption.substr(amp + 1);
}

// The item a list box's or radio group's SELECT names: an item number, or a
// value, which names the first item n for which `names(n, value)` holds.
// Hit codes and keys name nothing; 0 when nothing is named.
template <class Names>
int selected_item(const Args& a, int count, Names names) {
    const Value& v = a[0];
    // A number is passed on unchecked; choose() ignores one outside 1..count.
    if (v.is_number()) return v.as_int();
    // When no value is given, or it is NIL, the result is 0, so the current choice stays.
    if (!a.given(0) || v.is_nil()) return 0;
    // With duplicate items, the first one that matches wins.
    for (int n = 1; n <= count; ++n)
        if (names(n, v)) return n;
    return 0;
}

// Whether an item stands for a value: its data when it has any (a value of
// the same type and equal), else its text (a text, equal but for trailing
// blanks).
bool names_item(const Value& v, const Value& data, const std::string& text) {
    // "Apple  " names an item whose text is "Apple".
    if (data.is_nil()) return v.is_text() && rtrim(text) == rtrim(v.text());
    // Types must match first, so the number 1 never names an item whose data is the text "1".
    return data.type() == v.type() && ops::compare(data, v, true) == 0;
}

// The items PREVITEM and NEXTITEM move to from item `value` (0 for none).
int item_before(int value) { return value <= 1 ? 1 : value - 1; }
// No wrap at either end: item_before(1) is 1, item_after(0, 5) is 1 and item_after(5, 5) is 5.
int item_after(int value, int count) { return value < 1 ? 1 : std::min(value + 1, count); }

// The STYLE of a control drawn as a mark, the member M: four characters, or
// it stays.
template <auto M>
Value mark_style(auto& control, const Prop& p) {
    // M is a pointer to the string member; if a set value is not exactly four characters, it is
    // ignored and the current style is returned.
    std::string& style = control.*M;
    if (p.setting() && p.value().is_text() && p.value().text().size() == 4) style = p.value().text();
    return style;
}

bool is_hit_or_key(const Value& v) {
    if (!v.is_number()) return false;
    const int n = v.as_int();
    // PushButton::select uses this to tell a real press from the field's own variable being passed
    // in.
    return n == ' ' || n == key::LDown || n == key::LDblClk || n == ctl_hit::Client || n == ctl_hit::Caption;
}
}  // namespace

int spec_color(std::string_view spec, int n, int fallback) {
    const std::string_view pair = pair_at(spec, n);
    // A missing or blank part keeps the fallback; for example, "W/N,,GR/N" leaves part 2 at its
    // default.
    if (alltrim(pair).empty()) return fallback;
    return con::color_to_attr(pair, fallback);
}

char accel_of(const std::string& caption) {
    const auto amp = caption.find('&');
    // This agrees with shown_caption: a trailing "&" or no "&" means there is no accelerator,
    // reported as 0.
    if (amp == std::string::npos || amp + 1 >= caption.size()) return 0;
    return static_cast<char>(lower_ch(static_cast<unsigned char>(caption[amp + 1])));
}

// ---- what every control has ----------------------------------------------------

Value Control::self() {
    // When no shared pointer owns the control, the lock fails and the result is NIL.
    if (auto me = weak_from_this().lock()) return ObjectPtr(me);
    return {};
}

int Control::color(int n) const {
    // fallback_positions maps each colour slot n to a standard colour number; a slot outside that
    // list falls back to colour 0 before COLORSPEC can override it.
    const std::vector<int> pos = fallback_positions();
    const int fallback = con::color_attr(n >= 1 && n <= static_cast<int>(pos.size())
                                             ? pos[static_cast<std::size_t>(n - 1)]
                                             : 0);
    return spec_color(color_spec_, n, fallback);
}

// The width leaves out the "&": "&Ok" is 2 wide.
int Control::caption_width(const std::string& caption) { return static_cast<int>(shown_caption(caption).size()); }

void Control::draw_caption(int row, int col, const std::string& caption, int normal, int accel) {
    const std::string shown = shown_caption(caption);
    con::put_text(row, col, shown, normal);
    const auto amp = caption.find('&');
    // Removing the "&" moves the accelerator letter onto the amp's column: for "Sa&ve", the "v" is
    // redrawn at col + 2 over "Save".
    if (amp != std::string::npos && amp + 1 < caption.size())
        con::put_text(row, col + static_cast<int>(amp), std::string(1, caption[amp + 1]), accel);
}

void Control::caption_place(int& row, int& col) const {
    default_caption_place(row, col);
    // CAPROW and CAPCOL override the subclass's default place only when they are 0 or more.
    if (cap_row_ >= 0) row = cap_row_;
    if (cap_col_ >= 0) col = cap_col_;
}

bool Control::on_caption(int row, int col) const {
    // A control with no caption never reports a caption hit; the span checked is the caption's
    // shown width.
    if (caption_.empty()) return false;
    int r, c;
    caption_place(r, c);
    return row == r && col >= c && col < c + caption_width(caption_);
}

// SBLOCK gets the control itself as its argument.
void Control::state_changed() { run(sblock_, self()); }

void Control::draw_marked(int row, int col, const std::string& style, bool on, int mark_attr, int caption_attr) {
    con::dispbegin();
    // The four style characters are the left end, the on mark, the off mark and the right end;
    // STYLE only accepts four-character texts.
    const std::string mark{style[0], on ? style[1] : style[2], style[3]};
    con::put_text(row, col, mark, mark_attr);
    int r, c;
    caption_place(r, c);
    draw_caption(r, c, caption_, caption_attr, color(4));
    con::dispend();
}

int Control::marked_hit(int row, int col, int hit_row, int hit_col) const {
    // The three mark columns starting at col count as the client area and are tried before the
    // caption.
    if (hit_row == row && hit_col >= col && hit_col < col + 3) return ctl_hit::Client;
    if (on_caption(hit_row, hit_col)) return ctl_hit::Caption;
    return ctl_hit::None;
}

void Control::set_focus() {
    // A second SETFOCUS does nothing, so FBLOCK runs once each time focus is gained and once each
    // time it is lost, and both are followed by a redraw.
    if (focus_) return;
    focus_ = true;
    run(fblock_, self());
    display();
}

void Control::kill_focus() {
    if (!focus_) return;
    focus_ = false;
    run(fblock_, self());
    display();
}

// The messages every control answers come first, then the control's own
// (own), then BUFFER for a control whose own messages leave it out.
Value Control::send(std::string_view msg, Args& a) {
    // Lookup order: common properties, common actions, SELECT, HITTEST, the subclass's own
    // messages, then BUFFER, and anything left gets no_method.
    static constexpr PropRow<Control> kProps[] = {
        {"CLASSNAME", prop::read<&Control::class_name>}, {"CAPTION", prop::text<&Control::caption_>},
        {"MESSAGE", prop::text<&Control::message_>},     {"COLORSPEC", prop::text<&Control::color_spec_>},
        {"FBLOCK", prop::block<&Control::fblock_>},      {"SBLOCK", prop::block<&Control::sblock_>},
        {"CAPROW", prop::integer<&Control::cap_row_>},   {"CAPCOL", prop::integer<&Control::cap_col_>},
        {"CARGO", prop::any<&Control::cargo_>},          {"HASFOCUS", prop::read<&Control::focus_>},
        {"TYPEOUT", prop::read<&Control::type_out>},
    };
    static constexpr ActionRow<Control> kActions[] = {
        {"SETFOCUS", &Control::set_focus},
        {"KILLFOCUS", &Control::kill_focus},
        {"DISPLAY", &Control::display},
    };
    // A property and an action with the same name would fail to compile, so the order of the
    // lookups can never hide one.
    static_assert(distinct_names(kProps, kActions));

    const Prop p(msg, a);
    const std::string& m = p.name();
    if (const auto* row = find_row(kProps, m)) return row->access(*this, p);
    // Actions return the control itself so calls can be chained.
    if (run_action(kActions, *this, m)) return self();
    if (m == "SELECT") {
        select(a);
        return self();
    }
    // Missing coordinates default to -1.
    if (m == "HITTEST") return hit_test(int_arg(a, 0, -1), int_arg(a, 1, -1));
    bool known = true;
    // own clears known when it does not handle the message; its return value is then thrown away.
    Value out = own(p, a, known);
    if (known) return out;
    // A check box answers BUFFER through its own table, so it never reaches this point.
    if (m == "BUFFER") return buffer();
    return no_method(m);
}

// ---- the check box ------------------------------------------------------------------

CheckBox::CheckBox(int row, int col, std::string caption) : row_(row), col_(col) { caption_ = std::move(caption); }

void CheckBox::default_caption_place(int& row, int& col) const {
    row = row_;
    // The caption starts four columns after the mark: three columns for the mark plus one blank.
    col = col_ + 4;
}

void CheckBox::display() {
    draw_marked(row_, col_, style_, checked_, color(focus_ ? 2 : 1), color(3));
    // The cursor sits on the middle column of the mark.
    if (focus_) con::setpos(row_, col_ + 1);
}

int CheckBox::hit_test(int row, int col) { return marked_hit(row_, col_, row, col); }

// A logical sets the box; anything else (nothing, a key, a hit code) turns it over.
void CheckBox::select(const Args& a) {
    // SELECT(.T.) checks the box and SELECT(.F.) clears it, while SELECT() or SELECT(32) flips it.
    checked_ = a.given(0) && a[0].is_logical() ? a[0].log() : !checked_;
    state_changed();
    display();
}

Value CheckBox::own(const Prop& msg, const Args&, bool& known) {
    static constexpr PropRow<CheckBox> kProps[] = {
        {"BUFFER", prop::logical<&CheckBox::checked_>},
        {"STYLE", mark_style<&CheckBox::style_>},
        {"ROW", prop::read<&CheckBox::row_>},
        {"COL", prop::read<&CheckBox::col_>},
    };
    static_assert(distinct_names(kProps));
    if (const auto* row = find_row(kProps, msg.name())) return row->access(*this, msg);
    known = false;
    return {};
}

// ---- the push button ------------------------------------------------------------------

PushButton::PushButton(int row, int col, std::string caption) : row_(row), col_(col) { caption_ = std::move(caption); }

void PushButton::default_caption_place(int& row, int& col) const {
    row = row_;
    // With a style set, the caption starts after the left end character.
    col = col_ + (style_.empty() ? 0 : 1);
}

// With style "<>" and caption "&Ok", the width is 2 + 2 = 4.
int PushButton::width() const { return caption_width(caption_) + static_cast<int>(style_.size()); }

void PushButton::display() {
    // Colour 3 is used while pressed, 2 with focus, and 1 otherwise.
    const int attr = color(pressed_ ? 3 : focus_ ? 2 : 1);
    con::dispbegin();
    // Blanks fill the whole width first, so nothing from an earlier, longer drawing is left
    // behind.
    con::put_text(row_, col_, std::string(static_cast<std::size_t>(width()), ' '), attr);
    if (!style_.empty()) {
        con::put_text(row_, col_, style_.substr(0, 1), attr);
        // A one-character style draws that same character at both ends.
        con::put_text(row_, col_ + width() - 1, style_.substr(style_.size() - 1), attr);
    }
    int r, c;
    caption_place(r, c);
    draw_caption(r, c, caption_, attr, color(4));
    if (focus_) con::setpos(r, c);
    con::dispend();
}

int PushButton::hit_test(int row, int col) {
    if (row == row_ && col >= col_ && col < col_ + width()) return ctl_hit::Client;
    return ctl_hit::None;
}

// Pressed by nothing, by the space bar, by a click or by a hit code: the
// state block runs while the button shows pressed. Any other value (the
// field's variable) leaves it alone.
void PushButton::select(const Args& a) {
    // A value that is neither a hit code nor a key means no press, and nothing changes.
    if (a.given(0) && !is_hit_or_key(a[0])) return;
    pressed_ = true;
    display();
    // The press is counted before SBLOCK runs, so it still counts if the block raises an error.
    ++presses_;
    try {
        state_changed();
    } catch (...) {
        // The pressed state is cleared before the error is passed on, so a later display does not
        // show the button stuck down; no redraw happens on this path.
        pressed_ = false;
        throw;
    }
    pressed_ = false;
    display();
}

Value PushButton::own(const Prop& msg, const Args&, bool& known) {
    static constexpr PropRow<PushButton> kProps[] = {
        // No more than two characters: the left and the right end.
        {"STYLE",
         [](PushButton& b, const Prop& p) -> Value {
             // An empty style is allowed, which draws no end marks and puts the caption at col.
             if (p.setting() && p.value().is_text() && p.value().text().size() <= 2) b.style_ = p.value().text();
             return b.style_;
         }},
        {"ROW", prop::read<&PushButton::row_>},
        {"COL", prop::read<&PushButton::col_>},
    };
    static_assert(distinct_names(kProps));
    if (const auto* row = find_row(kProps, msg.name())) return row->access(*this, msg);
    known = false;
    return {};
}

// ---- the list box ----------------------------------------------------------------------

ListBox::ListBox(int top, int left, int bottom, int right, bool drop_down)
    : top_(top), left_(left), bottom_(bottom), right_(right), drop_down_(drop_down) {}

void ListBox::default_caption_place(int& row, int& col) const {
    row = top_;
    // The caption sits left of the box with one blank gap, but never left of column 0: for left 10
    // and "&Name", it starts at 5.
    col = std::max(0, left_ - caption_width(caption_) - 1);
}

Value ListBox::buffer() const {
    // NIL is returned when nothing is chosen (value_ 0) or value_ is past the end.
    if (value_ < 1 || value_ > item_count()) return {};
    const Item& it = items_[static_cast<std::size_t>(value_ - 1)];
    return it.data.is_nil() ? Value(it.text) : it.data;
}

void ListBox::add_item(std::string text, Value data) { items_.push_back(Item{std::move(text), std::move(data)}); }

void ListBox::keep_in_view() {
    const int vis = std::max(1, visible());
    // For example, with 5 rows visible, value 12 and top 1, the top becomes 8.
    if (value_ >= 1 && value_ < top_item_) top_item_ = value_;
    if (value_ >= top_item_ + vis) top_item_ = value_ - vis + 1;
    // The clamp keeps the last page full: with 20 items and 5 rows, the top is at most 16.
    top_item_ = std::clamp(top_item_, 1, std::max(1, item_count() - vis + 1));
}

void ListBox::draw_list() {
    const int t = list_top();
    // The frame needs at least two rows between list_top() and bottom_; with fewer, nothing is
    // drawn.
    if (bottom_ - t < 1) return;
    const int plain = color(1);
    con::dispbox(t, left_, bottom_, right_, std::string(kFrame) + " ", plain);
    // The item text fills the columns between the two frame sides.
    const int width = right_ - left_ - 1;
    for (int i = 0; i < visible(); ++i) {
        const int n = top_item_ + i;
        if (n > item_count()) break;
        // The chosen item uses colour 2 with focus and 3 without; the others use colour 1.
        const int attr = n == value_ ? color(focus_ ? 2 : 3) : plain;
        con::put_text(t + 1 + i, left_ + 1, padr(items_[static_cast<std::size_t>(n - 1)].text, width), attr);
    }
    if (scrolls()) {
        ScrollBar sb(t + 1, bottom_ - 1, right_);
        sb.set_color_spec(con::attr_to_color(plain));
        // The total is raised to at least 2, and the current item to at least 1, even for an empty
        // list or no choice.
        sb.set_total(std::max(2, item_count()));
        sb.set_current(std::max(1, value_));
        sb.display();
    }
}

void ListBox::display() {
    con::dispbegin();
    int r, c;
    caption_place(r, c);
    draw_caption(r, c, caption_, color(4), color(5));
    if (drop_down_) {
        const int width = right_ - left_;
        // Nothing chosen shows as blanks; the width stops one column short so the drop button fits
        // at right_.
        const std::string shown = value_ >= 1 && value_ <= item_count()
                                      ? items_[static_cast<std::size_t>(value_ - 1)].text
                                      : "";
        con::put_text(top_, left_, padr(shown, width), color(focus_ ? 2 : 3));
        con::put_text(top_, right_, std::string(1, kDropButton), color(1));
        if (open_) draw_list();
    } else {
        draw_list();
    }
    if (focus_) {
        // A closed drop-down puts the cursor on its single line; otherwise it goes to the chosen
        // item's row, or the first row when that item is above the top.
        if (drop_down_ && !open_) con::setpos(top_, left_);
        else con::setpos(list_top() + 1 + std::max(0, value_ - top_item_), left_ + 1);
    }
    con::dispend();
}

int ListBox::hit_test(int row, int col) {
    // Checks go in this order: caption, then the drop-down line, then the open list with its
    // scroll bar, items and frame.
    if (on_caption(row, col)) return ctl_hit::Caption;
    if (drop_down_ && row == top_) {
        if (col == right_) return ctl_hit::DropButton;
        if (col >= left_ && col < right_) return ctl_hit::Client;
    }
    if (!is_open()) return ctl_hit::None;
    const int t = list_top();
    if (row < t || row > bottom_ || col < left_ || col > right_) return ctl_hit::None;
    if (scrolls()) {
        ScrollBar sb(t + 1, bottom_ - 1, right_);
        sb.set_total(std::max(2, item_count()));
        sb.set_current(std::max(1, value_));
        // Scroll bar hits count only in the right-hand frame column.
        if (int h = sb.hit_test(row, col); h != sb_hit::None && col == right_) return h;
    }
    if (row > t && row < bottom_ && col > left_ && col < right_) {
        const int n = top_item_ + (row - t - 1);
        // The result is the item number itself; rows below the last item fall through to Client.
        if (n <= item_count()) return n;
    }
    return ctl_hit::Client;
}

void ListBox::choose(int n) {
    // An out-of-range number changes nothing and does not run SBLOCK.
    if (n < 1 || n > item_count()) return;
    value_ = n;
    keep_in_view();
    state_changed();
}

void ListBox::select(const Args& a) {
    choose(selected_item(a, item_count(), [&](int n, const Value& v) {
        const Item& it = items_[static_cast<std::size_t>(n - 1)];
        return names_item(v, it.data, it.text);
    }));
    // The list box is redrawn even when nothing was chosen.
    display();
}

void ListBox::prev_item() {
    if (items_.empty()) return;
    choose(item_before(value_));
    display();
}

void ListBox::next_item() {
    if (items_.empty()) return;
    choose(item_after(value_, item_count()));
    display();
}

int ListBox::find_text(std::string_view text, int start, bool case_sensitive, bool exact) const {
    const int n = item_count();
    if (n == 0) return 0;
    // An invalid start becomes 1; with 5 items and start 3, items 3, 4, 5, 1, 2 are checked.
    if (start < 1 || start > n) start = 1;
    const std::string want = case_sensitive ? std::string(text) : upper(text);
    for (int k = 0; k < n; ++k) {
        const int i = (start - 1 + k) % n + 1;
        const std::string& t = items_[static_cast<std::size_t>(i - 1)].text;
        const std::string have = case_sensitive ? t : upper(t);
        // Exact matching ignores trailing blanks; otherwise the item only has to begin with the
        // text, so an empty text matches the first item checked.
        const bool match = exact ? rtrim(have) == rtrim(want) : have.compare(0, want.size(), want) == 0;
        if (match) return i;
    }
    return 0;
}

void ListBox::open() {
    // A second OPEN is ignored, so the saved screen is never replaced by the open list's own
    // picture before CLOSE restores it.
    if (!drop_down_ || open_) return;
    saved_ = con::savescreen(top_ + 1, left_, bottom_, right_);
    open_ = true;
    display();
}

void ListBox::close() {
    if (!drop_down_ || !open_) return;
    con::restscreen(top_ + 1, left_, bottom_, right_, saved_);
    open_ = false;
    display();
}

// Only the top item moves and the choice stays; other hit codes return without a redraw.
void ListBox::scroll(int hit) {
    const int vis = std::max(1, visible());
    switch (hit) {
        case sb_hit::StartArrow: --top_item_; break;
        case sb_hit::EndArrow: ++top_item_; break;
        case sb_hit::TroughBefore: top_item_ -= vis; break;
        case sb_hit::TroughAfter: top_item_ += vis; break;
        default: return;
    }
    top_item_ = std::clamp(top_item_, 1, std::max(1, item_count() - vis + 1));
    display();
}

Value ListBox::own(const Prop& msg, const Args& a, bool& known) {
    static constexpr PropRow<ListBox> kProps[] = {
        {"VALUE", prop::read<&ListBox::value_>},
        {"TEXTVALUE",
         [](ListBox& b, const Prop&) {
             return b.value_ >= 1 && b.value_ <= b.item_count()
                        ? Value(b.items_[static_cast<std::size_t>(b.value_ - 1)].text)
                        : Value("");
         }},
        {"ITEMCOUNT", prop::read<&ListBox::item_count>},
        {"TOPITEM",
         [](ListBox& b, const Prop& p) -> Value {
             if (p.setting() && p.value().is_number()) {
                 // The clamp here stops at the item count, not at the last full page as
                 // keep_in_view does.
                 b.top_item_ = std::clamp(p.value().as_int(), 1, std::max(1, b.item_count()));
                 b.display();
             }
             return b.top_item_;
         }},
        {"DROPDOWN", prop::logical<&ListBox::drop_down_>},
        {"ISOPEN", prop::read<&ListBox::is_open>},
        {"TOP", prop::read<&ListBox::top_>},
        {"LEFT", prop::read<&ListBox::left_>},
        {"BOTTOM", prop::read<&ListBox::bottom_>},
        {"RIGHT", prop::read<&ListBox::right_>},
    };
    static constexpr ActionRow<ListBox> kActions[] = {
        {"PREVITEM", &ListBox::prev_item},
        {"NEXTITEM", &ListBox::next_item},
        {"OPEN", &ListBox::open},
        {"CLOSE", &ListBox::close},
    };
    static_assert(distinct_names(kProps, kActions));

    const std::string& m = msg.name();
    if (const auto* row = find_row(kProps, m)) return row->access(*this, msg);
    if (run_action(kActions, *this, m)) return self();
    auto item_at = [&](int n) -> const Item* {
        return n >= 1 && n <= item_count() ? &items_[static_cast<std::size_t>(n - 1)] : nullptr;
    };
    if (m == "ADDITEM") {
        add_item(str_arg(a, 0), a[1]);
        return self();
    }
    if (m == "INSITEM" || m == "DELITEM") {
        const int n = int_arg(a, 0);
        // INSITEM may use count + 1, which appends, while DELITEM must name an existing item; any
        // other number raises a bound error.
        const int limit = item_count() + (m == "INSITEM" ? 1 : 0);
        if (n < 1 || n > limit) return ops::raise_error(static_cast<int>(Gen::Bound), 1132, "Bound error", m, a);
        if (m == "INSITEM") {
            items_.insert(items_.begin() + (n - 1), Item{str_arg(a, 1), a[2]});
            // With item 3 chosen, inserting at 2 moves the choice to 4 so it still names the same
            // item.
            if (value_ >= n) ++value_;
        } else {
            items_.erase(items_.begin() + (n - 1));
            // With 5 items, deleting 2 while 5 is chosen gives 4; deleting the chosen 2 leaves 2,
            // now the next item; deleting the chosen last item moves the choice back to 4.
            if (value_ > n || value_ > item_count()) --value_;
        }
        return self();
    }
    if (m == "GETITEM") {
        const Item* it = item_at(int_arg(a, 0));
        // The answer is a two-element array {text, data}, or NIL for a number out of range.
        return it ? Value::array({Value(it->text), it->data}) : Value();
    }
    if (m == "GETTEXT") return item_at(int_arg(a, 0)) ? Value(item_at(int_arg(a, 0))->text) : Value();
    if (m == "GETDATA") return item_at(int_arg(a, 0)) ? item_at(int_arg(a, 0))->data : Value();
    // The defaults are start 1, case-sensitive and prefix matching.
    if (m == "FINDTEXT") return find_text(str_arg(a, 0), int_arg(a, 1, 1), log_arg(a, 2, true), log_arg(a, 3, false));
    if (m == "SCROLL") {
        scroll(int_arg(a, 0));
        return self();
    }
    known = false;
    return {};
}

// ---- radio buttons and their group ------------------------------------------------------

RadioButton::RadioButton(int row, int col, std::string caption, Value data)
    : row_(row), col_(col), data_(std::move(data)) {
    caption_ = std::move(caption);
}

void RadioButton::default_caption_place(int& row, int& col) const {
    row = row_;
    col = col_ + 4;
}

// When lit, both mark and caption use colour 2; otherwise they use 1 and 3.
void RadioButton::display() { draw_marked(row_, col_, style_, on_, color(lit_ ? 2 : 1), color(lit_ ? 2 : 3)); }

int RadioButton::hit_test(int row, int col) { return marked_hit(row_, col_, row, col); }

void RadioButton::select(const Args& a) {
    // Unlike a check box, SELECT() turns the button on and never flips it off.
    on_ = a.given(0) && a[0].is_logical() ? a[0].log() : true;
    state_changed();
    display();
}

Value RadioButton::own(const Prop& msg, const Args&, bool& known) {
    static constexpr PropRow<RadioButton> kProps[] = {
        {"DATA", prop::any<&RadioButton::data_>},
        {"STYLE", mark_style<&RadioButton::style_>},
        {"ROW", prop::read<&RadioButton::row_>},
        {"COL", prop::read<&RadioButton::col_>},
    };
    static_assert(distinct_names(kProps));
    if (const auto* row = find_row(kProps, msg.name())) return row->access(*this, msg);
    known = false;
    return {};
}

RadioGroup::RadioGroup(int top, int left, int bottom, int right)
    : top_(top), left_(left), bottom_(bottom), right_(right) {}

void RadioGroup::default_caption_place(int& row, int& col) const {
    row = top_;
    // The caption is drawn on the frame's top row, two columns in.
    col = left_ + 2;
}

RadioButton* RadioGroup::button(int n) const {
    if (n < 1 || n > item_count()) return nullptr;
    const Value& b = buttons_[static_cast<std::size_t>(n - 1)];
    // An entry that is not a RadioButton gives nullptr, and every caller skips it.
    return b.is_object() ? dynamic_cast<RadioButton*>(b.obj().get()) : nullptr;
}

void RadioGroup::add_item(const Value& b) { buttons_.push_back(b); }

Value RadioGroup::buffer() const {
    const RadioButton* b = button(value_);
    if (!b) return {};
    // Without data, the button's value is its caption without the "&".
    return b->data().is_nil() ? Value(shown_caption(b->caption())) : b->data();
}

void RadioGroup::display() {
    con::dispbegin();
    // The frame is drawn only when the group spans at least two rows and two columns.
    if (bottom_ > top_ && right_ > left_) con::dispbox(top_, left_, bottom_, right_, kFrame, color(1));
    int r, c;
    caption_place(r, c);
    draw_caption(r, c, caption_, color(3), color(4));
    for (int n = 1; n <= item_count(); ++n) {
        if (RadioButton* b = button(n)) {
            // Each display sets every button's on and lit state from value_, overwriting whatever
            // SELECT did to a button directly.
            b->set_on(n == value_);
            b->set_lit(focus_ && n == value_);
            b->display();
        }
    }
    if (focus_) {
        if (RadioButton* b = button(value_)) {
            Args none;
            // The cursor goes one column right of the chosen button's COL, read back through send.
            con::setpos(b->send("ROW", none).as_int(), b->send("COL", none).as_int() + 1);
        }
    }
    con::dispend();
}

int RadioGroup::hit_test(int row, int col) {
    if (on_caption(row, col)) return ctl_hit::Caption;
    for (int n = 1; n <= item_count(); ++n)
        if (RadioButton* b = button(n); b && b->hit_test(row, col) != ctl_hit::None) return n;
    // A point inside the frame but on no button or caption gives Client.
    if (row >= top_ && row <= bottom_ && col >= left_ && col <= right_) return ctl_hit::Client;
    return ctl_hit::None;
}

void RadioGroup::choose(int n) {
    if (n < 1 || n > item_count()) return;
    value_ = n;
    state_changed();
}

// A button stands for its data, or else for its caption as shown.
void RadioGroup::select(const Args& a) {
    choose(selected_item(a, item_count(), [&](int n, const Value& v) {
        const RadioButton* b = button(n);
        return b && names_item(v, b->data(), shown_caption(b->caption()));
    }));
    display();
}

int RadioGroup::get_accel(int k) const {
    for (int n = 1; n <= item_count(); ++n) {
        const RadioButton* b = button(n);
        const char c = b ? accel_of(b->caption()) : 0;
        if (c == 0) continue;
        // A typed character matches the accelerator without regard to case; its Alt key also
        // matches.
        const bool typed = k >= 32 && k <= 255 &&
                           lower_ch(static_cast<unsigned char>(k)) == static_cast<unsigned char>(c);
        if (typed || k == key::alt(c)) return n;
    }
    return 0;
}

void RadioGroup::prev_item() {
    if (buttons_.empty()) return;
    choose(item_before(value_));
    display();
}

void RadioGroup::next_item() {
    if (buttons_.empty()) return;
    choose(item_after(value_, item_count()));
    display();
}

Value RadioGroup::own(const Prop& msg, const Args& a, bool& known) {
    static constexpr PropRow<RadioGroup> kProps[] = {
        {"VALUE", prop::read<&RadioGroup::value_>},
        {"TEXTVALUE",
         [](RadioGroup& g, const Prop&) {
             const RadioButton* b = g.button(g.value_);
             return b ? Value(shown_caption(b->caption())) : Value("");
         }},
        {"ITEMCOUNT", prop::read<&RadioGroup::item_count>},
        {"TOP", prop::read<&RadioGroup::top_>},
        {"LEFT", prop::read<&RadioGroup::left_>},
        {"BOTTOM", prop::read<&RadioGroup::bottom_>},
        {"RIGHT", prop::read<&RadioGroup::right_>},
    };
    static constexpr ActionRow<RadioGroup> kActions[] = {
        {"PREVITEM", &RadioGroup::prev_item},
        {"NEXTITEM", &RadioGroup::next_item},
    };
    static_assert(distinct_names(kProps, kActions));

    const std::string& m = msg.name();
    if (const auto* row = find_row(kProps, m)) return row->access(*this, msg);
    if (run_action(kActions, *this, m)) return self();
    if (m == "ADDITEM") {
        // Only a RadioButton object can be added; anything else raises an argument error.
        if (!a[0].is_object() || !dynamic_cast<RadioButton*>(a[0].obj().get())) return ops::arg_error(1099, m, a);
        add_item(a[0]);
        return self();
    }
    if (m == "DELITEM") {
        const int n = int_arg(a, 0);
        if (n < 1 || n > item_count()) return ops::raise_error(static_cast<int>(Gen::Bound), 1132, "Bound error", m, a);
        buttons_.erase(buttons_.begin() + (n - 1));
        // The choice shifts as in the list box, so a deleted button before the choice keeps the
        // same button chosen.
        if (value_ > n || value_ > item_count()) --value_;
        return self();
    }
    if (m == "GETITEM") {
        const int n = int_arg(a, 0);
        // The button object itself is returned, not a copy of its values.
        return n >= 1 && n <= item_count() ? buttons_[static_cast<std::size_t>(n - 1)] : Value();
    }
    if (m == "GETACCEL") return get_accel(int_arg(a, 0));
    known = false;
    return {};
}

}  // namespace rt::screens

namespace {
using rt::Args;
using rt::Value;
namespace scr = rt::screens;

// A missing row or column defaults to the cursor's current position.
int row_arg(const Args& a, std::size_t i) { return rt::int_arg(a, i, rt::con::row()); }
int col_arg(const Args& a, std::size_t i) { return rt::int_arg(a, i, rt::con::col()); }
}  // namespace

// CHECKBOX(row, column, caption): a check box, not checked.
RT_FUNC(CHECKBOX) {
    return rt::ObjectPtr(std::make_shared<scr::CheckBox>(row_arg(args, 0), col_arg(args, 1), rt::str_arg(args, 2)));
}

// PUSHBUTTON(row, column, caption): a push button.
RT_FUNC(PUSHBUTTON) {
    return rt::ObjectPtr(std::make_shared<scr::PushButton>(row_arg(args, 0), col_arg(args, 1), rt::str_arg(args, 2)));
}

// LISTBOX(top, left, bottom, right, drop-down): an empty list box.
RT_FUNC(LISTBOX) {
    return rt::ObjectPtr(std::make_shared<scr::ListBox>(row_arg(args, 0), col_arg(args, 1), rt::int_arg(args, 2),
                                                        rt::int_arg(args, 3), rt::log_arg(args, 4)));
}

// RADIOGROUP(top, left, bottom, right): an empty radio group.
RT_FUNC(RADIOGROUP) {
    return rt::ObjectPtr(std::make_shared<scr::RadioGroup>(row_arg(args, 0), col_arg(args, 1), rt::int_arg(args, 2),
                                                           rt::int_arg(args, 3)));
}

// RADIOBUTTON(row, column, caption, data): a radio button for a group.
RT_FUNC(RADIOBUTTON) {
    return rt::ObjectPtr(std::make_shared<scr::RadioButton>(row_arg(args, 0), col_arg(args, 1), rt::str_arg(args, 2),
                                                            args[3]));
}

// GUIREADER(field, list, menu, message line): the reader of a field with a
// control, run by the list (the active one when none is given).
RT_FUNC(GUIREADER) {
    // Without a list object, and with no active one, nothing is read and NIL is returned;
    // otherwise the field, menu and message line are passed to the list's GUIREADER.
    const Value list = args[1].is_object() ? args[1] : scr::getlist_active();
    if (!list.is_object()) return {};
    Args a{args[0], args[2], args[3]};
    return list.obj()->send("GUIREADER", a);
}
