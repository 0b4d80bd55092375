// The scroll-bar class HBScrollBar and its class function HBSCROLLBAR.
#include <cmath>

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/props.h"
#include "rt/screens.h"
#include "rt/text.h"

namespace rt::screens {

namespace {
// Default looks: arrows, trough "░", thumb "▓".
constexpr std::string_view kVertical = "\x18\xB0\xB2\x19";
// The four style characters are used by position: start arrow, trough, thumb and end arrow,
// indexed 0 to 3 by display.
constexpr std::string_view kHorizontal = "\x1B\xB0\xB2\x1A";

// A number as a Value, with decimals only when it has a fraction.
Value number(double v) { return v == std::floor(v) ? Value(v, 0) : Value(v, 2); }

// The n-th (0-based) comma-separated part of a colour text.
std::string_view pair_of(std::string_view spec, int n) {
    // Each pass drops one part and its comma. For "A,B,C" with n 1 the result is "B"; for "A" with
    // n 1 the commas run out and the result is empty.
    for (int i = 0; i < n; ++i) {
        auto comma = spec.find(',');
        if (comma == std::string_view::npos) return {};
        spec.remove_prefix(comma + 1);
    }
    return spec.substr(0, spec.find(','));
}
}  // namespace

ScrollBar::ScrollBar(int start, int end, int offset, Value block, int orient) {
    init(start, end, offset, std::move(block), orient);
}

// Resets everything but cargo_: current 1 of total 100, the default style for the orientation and
// an empty colour text. Any orientation other than horizontal becomes vertical, and a non-block is
// kept as NIL. shown_thumb_ 0 lets the next update draw the thumb without erasing an old cell.
void ScrollBar::init(int start, int end, int offset, Value block, int orient) {
    start_ = start;
    end_ = end;
    offset_ = offset;
    orient_ = orient == sb_orient::Horizontal ? sb_orient::Horizontal : sb_orient::Vertical;
    block_ = block.is_block() ? std::move(block) : Value{};
    current_ = 1;
    total_ = 100;
    style_ = std::string(orient_ == sb_orient::Vertical ? kVertical : kHorizontal);
    color_spec_.clear();
    shown_thumb_ = 0;
}

// The thumb's cell, counted from 1 past start_, scales current_ against total_ over bar_length()
// cells, rounds half up and is kept between 1 and that length. With current 50, total 100 and
// length 10: 50/100*10 = 5, plus 0.5 and floored, gives 5. A current of 1 or less, or a length
// under 1, gives cell 1.
int ScrollBar::thumb_pos() const {
    int len = bar_length();
    if (len < 1 || current_ <= 1) return 1;
    double cell = std::floor(current_ / total_ * len + 0.5);  // ROUND(x, 0) for x > 0
    if (cell < 1) return 1;
    if (cell > len) return len;
    return static_cast<int>(cell);
}

// A value above the total is refused and current_ stays; there is no lower limit.
bool ScrollBar::set_current(double v) {
    if (v > total_) return false;
    current_ = v;
    return true;
}

bool ScrollBar::set_total(double v) {
    if (v < 2) return false;
    total_ = v;
    return true;
}

bool ScrollBar::set_style(std::string_view s) {
    if (s.size() != 4) return false;
    style_ = std::string(s);
    return true;
}

// The first colour part paints the trough and the second the arrows and thumb. A blank first part
// falls back to con::color_attr(0) and a blank second one to the first, so "A" alone paints the
// whole bar in A.
void ScrollBar::colors(int& first, int& second) const {
    std::string_view a = pair_of(color_spec_, 0), b = pair_of(color_spec_, 1);
    first = rt::alltrim(a).empty() ? con::color_attr(0) : con::color_to_attr(a, con::color_attr(0));
    second = rt::alltrim(b).empty() ? first : con::color_to_attr(b, first);
}

// pos runs along the bar: it is a row for a vertical bar, whose column is offset_, and a column
// for a horizontal one, whose row is offset_.
void ScrollBar::put(int pos, char ch, int attr) const {
    std::string_view one(&ch, 1);
    if (orient_ == sb_orient::Vertical) con::put_text(pos, offset_, one, attr);
    else con::put_text(offset_, pos, one, attr);
}

// The trough is drawn first, then the arrows and the thumb over it, inside one dispbegin/dispend
// pair. The thumb's cell is remembered for update.
void ScrollBar::display() {
    if (bar_length() < 2) return;
    int first, second;
    colors(first, second);
    int thumb = thumb_pos();
    con::dispbegin();
    for (int p = start_ + 1; p < end_; ++p) put(p, style_[1], first);
    put(start_, style_[0], second);
    put(start_ + thumb, style_[2], second);
    put(end_, style_[3], second);
    con::dispend();
    shown_thumb_ = thumb;
}

// Repaints only the old thumb cell as trough and the new one as thumb. It does nothing when the
// thumb has not moved.
void ScrollBar::update() {
    if (bar_length() < 2) return;
    int thumb = thumb_pos();
    if (thumb == shown_thumb_) return;
    int first, second;
    colors(first, second);
    con::dispbegin();
    if (shown_thumb_ >= 1 && shown_thumb_ <= bar_length()) put(start_ + shown_thumb_, style_[1], first);
    put(start_ + thumb, style_[2], second);
    con::dispend();
    shown_thumb_ = thumb;
}

int ScrollBar::hit_test(int row, int col) const {
    // A bar that is not drawn has nothing to hit.
    if (bar_length() < 2) return sb_hit::None;
    int pos;
    if (orient_ == sb_orient::Vertical) {
        // A vertical bar answers for two columns: offset_ and the one to its right.
        if (col != offset_ && col != offset_ + 1) return sb_hit::None;
        pos = row;
    } else {
        if (row != offset_) return sb_hit::None;
        pos = col;
    }
    if (pos < start_ || pos > end_) return sb_hit::None;
    if (pos == start_) return sb_hit::StartArrow;
    if (pos == end_) return sb_hit::EndArrow;
    // With start_ 5 and thumb_pos 3 the thumb is at 8; position 6 is TroughBefore and 12 is
    // TroughAfter.
    int thumb = start_ + thumb_pos();
    if (pos == thumb) return sb_hit::Thumb;
    return pos < thumb ? sb_hit::TroughBefore : sb_hit::TroughAfter;
}

Value ScrollBar::send(std::string_view msg, Args& a) {
    static constexpr PropRow<ScrollBar> kProps[] = {
        {"START", prop::integer<&ScrollBar::start_>},
        {"END", prop::integer<&ScrollBar::end_>},
        {"OFFSET", prop::integer<&ScrollBar::offset_>},
        {"ORIENT",
         [](ScrollBar& sb, const Prop& p) -> Value {
             const Value& v = p.value();
             // Only 1 or 2 is taken; anything else keeps the old orientation, which is the answer.
             if (p.setting() && v.is_number() && (v.integer() == 1 || v.integer() == 2)) sb.orient_ = v.as_int();
             return sb.orient_;
         }},
        {"CURRENT",
         [](ScrollBar& sb, const Prop& p) {
             if (p.setting() && p.value().is_number()) sb.set_current(p.value().num());
             return number(sb.current_);
         }},
        {"TOTAL",
         [](ScrollBar& sb, const Prop& p) {
             if (p.setting() && p.value().is_number()) sb.set_total(p.value().num());
             return number(sb.total_);
         }},
        {"COLORSPEC", prop::text<&ScrollBar::color_spec_>},
        {"STYLE",
         [](ScrollBar& sb, const Prop& p) -> Value {
             if (p.setting() && p.value().is_text()) sb.set_style(p.value().text());
             return sb.style_;
         }},
        {"CARGO", prop::any<&ScrollBar::cargo_>},
        {"SBLOCK", prop::block<&ScrollBar::block_>},
        {"BARLENGTH", prop::read<&ScrollBar::bar_length>},
        {"THUMBPOS", prop::read<&ScrollBar::thumb_pos>},
    };
    static constexpr ActionRow<ScrollBar> kActions[] = {
        {"DISPLAY", &ScrollBar::display},
        {"UPDATE", &ScrollBar::update},
    };
    static_assert(distinct_names(kProps, kActions));

    const Prop p(msg, a);
    const std::string& m = p.name();
    // weak_from_this yields an owner only while a std::shared_ptr holds the object, as
    // make_scrollbar arranges; otherwise the answer is NIL.
    auto self = [this]() -> Value {
        if (auto me = weak_from_this().lock()) return ObjectPtr(me);
        return {};
    };
    if (const auto* row = find_row(kProps, m)) return row->access(*this, p);
    if (run_action(kActions, *this, m)) return self();
    if (m == "HITTEST") return hit_test(int_arg(a, 0, -1), int_arg(a, 1, -1));
    // init clears the colour text, and a text passed where the block goes then becomes the colour
    // text.
    if (m == "NEW") {
        init(int_arg(a, 0), int_arg(a, 1), int_arg(a, 2), a[3], int_arg(a, 4, sb_orient::Vertical));
        if (a[3].is_text()) color_spec_ = a[3].text();
        return self();
    }
    return no_method(m);
}

std::shared_ptr<ScrollBar> make_scrollbar(int start, int end, int offset, Value block, int orient) {
    return std::make_shared<ScrollBar>(start, end, offset, std::move(block), orient);
}

ScrollBar* as_scrollbar(const Value& v) {
    if (!v.is_object() || !v.obj()) return nullptr;
    return dynamic_cast<ScrollBar*>(v.obj().get());
}

}  // namespace rt::screens

// HBSCROLLBAR(start, end, offset, scroll block, orientation) -> a new scroll bar.
// A colour text in place of the block is taken as the ColorSpec.
RT_FUNC(HBSCROLLBAR) {
    using namespace rt::screens;
    auto sb = make_scrollbar(rt::int_arg(args, 0), rt::int_arg(args, 1), rt::int_arg(args, 2), args[3],
                             rt::int_arg(args, 4, sb_orient::Vertical));
    if (args[3].is_text()) sb->set_color_spec(args[3].text());
    return rt::ObjectPtr(sb);
}
