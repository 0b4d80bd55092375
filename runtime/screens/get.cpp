// The field object GET: focus, drawing, the variable through its block, and
// the cursor moves and edits a reader sends it.
#include "rt/get.h"

#include <algorithm>

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/macro.h"
#include "rt/memvar.h"
#include "rt/props.h"
#include "rt/sets.h"
#include "rt/text.h"

namespace rt::screens {

namespace {

// The n-th (0-based) comma-separated colour pair of a colour text.
std::string_view nth_pair(std::string_view spec, int n) {
    // Drops text through one comma for each pair skipped and answers an empty view when the commas
    // run out, which colors() treats as asking for the default. For example, "W/N,N/W" with n = 1
    // cuts after the comma at 3 and leaves "N/W".
    while (n-- > 0) {
        std::size_t comma = spec.find(',');
        if (comma == std::string_view::npos) return {};
        spec.remove_prefix(comma + 1);
    }
    // With no further comma, substr takes npos and keeps the rest, so the last pair comes back
    // whole.
    return spec.substr(0, spec.find(','));
}

// An element of an array by a subscript value; raises the bound error
// outside it and answers the error block's substitute.
Value* element(const Value& array, const Value& sub, Value& substitute) {
    // Only a number subscript into an array with storage is looked up; any other pairing falls
    // through to the bound error.
    if (array.is_array() && sub.is_number()) {
        long long i = sub.integer();
        const ArrayPtr& a = array.arr();
        // Subscripts are 1-based: 1 maps to index 0 and the size itself to the last element, while
        // 0, negatives and anything past the size raise the error.
        if (a && i >= 1 && static_cast<std::size_t>(i) <= a->size()) return &(*a)[static_cast<std::size_t>(i - 1)];
    }
    // The error call's answer goes back through substitute so the caller can return it where the
    // element would have been.
    substitute = ops::raise_error(static_cast<int>(Gen::Bound), 1132, "Bound error", "array access", Args{array, sub});
    return nullptr;
}

}  // namespace

// A block argument that is not a block is dropped to nil before the name is considered.
Get::Get(int row, int col, Value block, std::string name, Value picture, Value color)
    : row_(row), col_(col), block_(block.is_block() ? std::move(block) : Value{}), name_(std::move(name)) {
    // Without a block but with a name, a block for that variable is built, so the field can still
    // read and write it.
    if (block_.is_nil() && !name_.empty()) block_ = var_block(name_);
    set_picture(picture);
    // A text colour is kept as given; any other value builds an "unselected,enhanced" pair from
    // attributes 4 and 1 of the colour setting.
    if (color.is_text()) {
        color_spec_ = color.text();
    } else {
        // The unselected and the enhanced colour of the colour setting in force.
        color_spec_ = con::attr_to_color(con::color_attr(4)) + "," + con::attr_to_color(con::color_attr(1));
    }
}

// weak_from_this only locks when this Get is held by a shared pointer, as make_get arranges; a Get
// held otherwise answers nil to the messages that return self.
Value Get::self() {
    if (auto me = weak_from_this().lock()) return ObjectPtr(me);
    return {};
}

void Get::set_picture(const Value& pic) {
    // A picture that is not text clears it, and the parsed form in pic_ follows picture_ at every
    // change.
    picture_ = pic.is_text() ? pic : Value{};
    pic_ = parse_picture(picture_.text());
    // While focused, the buffer is laid out again from the variable at once, so it matches the new
    // picture.
    if (focus_) rebuild(var_get());
}

// ---- the variable ----------------------------------------------------------

Value Get::var_get() {
    if (!block_.is_block()) return {};
    Value v = eval_block(block_.block());
    // Without subscripts the block's value is the answer; with them, the block yields the outer
    // array and each subscript steps one level in.
    if (!subscript_.is_array() || !subscript_.arr()) return v;
    for (const Value& sub : *subscript_.arr()) {
        Value substitute;
        Value* e = element(v, sub, substitute);
        // On a bound error the error's substitute is answered in place of the element.
        if (!e) return substitute;
        // The element is copied out first because v owns the array that e points into; assigning
        // *e to v directly would release that storage while it is being read.
        Value next = *e;
        v = std::move(next);
    }
    return v;
}

Value Get::var_put(const Value& v) {
    // Without a block nothing is written, but the value is still answered.
    if (!block_.is_block()) return v;
    if (!subscript_.is_array() || !subscript_.arr() || subscript_.arr()->empty()) {
        // With no subscripts the block is called with the value as its argument, which is how it
        // assigns.
        eval_block(block_.block(), Args{v});
        return v;
    }
    // With subscripts the block is only read; every subscript but the last steps into a nested
    // array, and the last element is written through the pointer element() gives.
    Value container = eval_block(block_.block());
    const Array& subs = *subscript_.arr();
    Value substitute;
    for (std::size_t k = 0; k < subs.size(); ++k) {
        Value* e = element(container, subs[k], substitute);
        // A bound error at any level stops the walk with nothing written; the value is still
        // answered.
        if (!e) return v;
        if (k + 1 == subs.size()) {
            *e = v;
        } else {
            Value next = *e;
            container = std::move(next);
        }
    }
    return v;
}

// ---- layout and cursor -----------------------------------------------------

bool Get::editable(int i) const {
    // A place is editable only inside the mask and only where the mask character is a template
    // slot; places outside the mask answer false, which bounds every loop that relies on it.
    return i >= 0 && static_cast<std::size_t>(i) < layout_.mask.size() &&
           template_slot(layout_.mask[static_cast<std::size_t>(i)]);
}

// Answers the 1-based place, or 0 when the mask has no editable place; callers subtract 1 to get
// the 0-based place or -1.
int Get::first_editable() const {
    for (int i = 0; i < static_cast<int>(layout_.mask.size()); ++i)
        if (editable(i)) return i + 1;
    return 0;
}

int Get::last_editable() const {
    // Scans down from the end; if place 9 of a ten-place mask is editable, the answer is 10.
    for (int i = static_cast<int>(layout_.mask.size()); i-- > 0;)
        if (editable(i)) return i + 1;
    return 0;
}

// The editable place (0-based) before or after place i, -1 when none.
int Get::prev_editable(int i) const {
    while (--i >= 0)
        if (editable(i)) return i;
    return -1;
}
int Get::next_editable(int i) const {
    while (++i < static_cast<int>(layout_.mask.size()))
        if (editable(i)) return i;
    return -1;
}

// Puts the cursor on place i (0-based); with no such place (-1) the move ran past an end.
void Get::move_to(int i) {
    // Every move ends the clear-on-first-key state, so a key typed after moving no longer empties
    // the text.
    clear_ = false;
    if (i < 0) {
        // Running past an end leaves pos_ where it was and only raises TypeOut, with no redraw.
        type_out_ = true;
        return;
    }
    // pos_ is 1-based; place i = 3 puts the cursor on the fourth character.
    pos_ = i + 1;
    type_out_ = false;
    typed_full_ = false;
    display();
}

// The last place (0-based) of the run of editable places that holds i.
int Get::segment_end(int i) const {
    while (editable(i + 1)) ++i;
    // editable() is false past the mask, so the scan stops at the last place of the run.
    return i;
}

void Get::rebuild(const Value& v) {
    // The type letter and layout follow the value, so a field whose variable changes type is laid
    // out for the new type.
    type_ = v.type_letter();
    layout_ = edit_layout(v, pic_);
    int first = first_editable();
    // pos_ is kept when it still lands on an editable place of the new buffer; otherwise it goes
    // to the first editable place, or 1 when none exists.
    if (pos_ < 1 || pos_ > static_cast<int>(layout_.buffer.size()) || !editable(pos_ - 1)) pos_ = first ? first : 1;
    if (layout_.type == 'N') minus_ = layout_.buffer.find('-') != std::string::npos;
}

std::string Get::shown_text() {
    // With focus the edit buffer is shown; without it the variable is read and formatted through
    // the picture, and nil shows as empty text of width 0.
    if (focus_) return layout_.buffer;
    Value v = var_get();
    type_ = v.type_letter();
    return v.is_nil() ? std::string() : transform(v, picture_);
}

int Get::width() {
    int w = static_cast<int>(shown_text().size());
    // A scroll width smaller than the text caps the width on screen.
    if (pic_.scroll > 0 && pic_.scroll < w) w = pic_.scroll;
    return w;
}

// For example col_ 10, pos_ 5 and offset_ 2 put the cursor at column 12.
int Get::cursor_col() const { return col_ + pos_ - 1 - offset_; }

void Get::colors(int& unselected, int& selected) const {
    // The first pair is the unselected colour and the second the selected one.
    std::string_view a = nth_pair(color_spec_, 0), b = nth_pair(color_spec_, 1);
    unselected = alltrim(a).empty() ? con::color_attr(4) : con::color_to_attr(a, con::color_attr(4));
    // A blank second pair takes the unselected colour, so focus then shows no change.
    selected = alltrim(b).empty() ? unselected : con::color_to_attr(b, con::color_attr(1));
    // With Intensity off both colours fall back to attribute 0.
    if (!set_bool(set_no::Intensity)) unselected = selected = con::color_attr(0);
}

void Get::display() {
    // A field with a control object is shown by its control; a browse draws itself.
    if (control_.is_object() && control_.obj()) {
        // Any control other than a browse is sent DISPLAY; a browse is left to draw itself, and
        // the text is not drawn in either case.
        if (upper(control_.obj()->class_name()) != "TBROWSE") {
            Args none;
            control_.obj()->send("DISPLAY", none);
        }
        return;
    }
    std::string text = shown_text();
    int w = static_cast<int>(text.size());
    if (pic_.scroll > 0 && pic_.scroll < w) w = pic_.scroll;
    if (focus_) {
        // Keep the cursor's character in view.
        if (pos_ - 1 < offset_) offset_ = pos_ - 1;
        // For example, w = 5 over ten characters with pos_ 8 and offset_ 0: place 7 is past the
        // window, so offset_ becomes 3 and places 3 to 7 show.
        if (pos_ - 1 >= offset_ + w) offset_ = pos_ - w;
        // The clamp keeps the window inside the text and puts offset_ at 0 when the text is no
        // wider than the window.
        offset_ = std::clamp(offset_, 0, std::max(0, static_cast<int>(text.size()) - w));
        // Password fields show each non-blank character as '*'; blanks stay blank.
        if (password_)
            for (char& c : text) c = c == ' ' ? ' ' : '*';
    } else {
        offset_ = 0;
    }
    int unselected, selected;
    colors(unselected, selected);
    con::dispbegin();
    con::put_text(row_, col_,
                  std::string_view(text).substr(static_cast<std::size_t>(offset_), static_cast<std::size_t>(w)),
                  focus_ ? selected : unselected);
    // Delimiters are drawn only around a field with some width, one column outside each side, in
    // attribute 0.
    if (set_bool(set_no::Delimiters) && w > 0) {
        std::string d = set_text(set_no::DelimChars);
        // Fewer than two delimiter characters are padded: an empty setting becomes "::", a single
        // character is used on both sides.
        if (d.size() < 2) d.resize(2, d.empty() ? ':' : d[0]);
        int std_attr = con::color_attr(0);
        con::put_text(row_, col_ - 1, d.substr(0, 1), std_attr);
        con::put_text(row_, col_ + w, d.substr(1, 1), std_attr);
    }
    if (focus_) {
        // The cursor is clamped to the screen, so a field partly off screen still places it.
        int r = std::clamp(row_, 0, con::maxrow()), c = std::clamp(cursor_col(), 0, con::maxcol());
        con::setpos(r, c);
    }
    con::dispend();
}

void Get::color_disp(const Value& color) {
    // A colour that is not text keeps the old one but still redraws.
    if (color.is_text()) color_spec_ = color.text();
    display();
}

// ---- focus -----------------------------------------------------------------

void Get::set_focus() {
    // The variable is read first: a block that fails leaves the field as it was.
    original_ = var_get();
    focus_ = true;
    // pos_ 0 is never editable, so rebuild puts the cursor on the first editable place.
    pos_ = 0;
    offset_ = 0;
    rebuild(original_);
    changed_ = false;
    // A field with no editable place starts with TypeOut raised.
    type_out_ = first_editable() == 0;
    typed_full_ = false;
    minus_ = layout_.type == 'N' && original_.num() < 0;
    // The "K" picture function and every number field empty their text on the first typed
    // character.
    clear_ = pic_.has('K') || layout_.type == 'N';
    display();
}

void Get::kill_focus() {
    if (!focus_) return;
    // The variable is written only when the buffer was edited since focus.
    if (changed_) assign();
    focus_ = false;
    changed_ = false;
    clear_ = false;
    type_out_ = false;
    typed_full_ = false;
    pos_ = 0;
    // Clearing the layout makes BUFFER, POS and DECPOS answer nil once focus is gone.
    layout_ = EditLayout{};
    display();
}

void Get::reset() {
    if (!focus_) return;
    // Re-reads the variable and puts the cursor on the first editable place; changed_ is left as
    // it was.
    pos_ = 0;
    rebuild(var_get());
    type_out_ = false;
    typed_full_ = false;
    display();
}

// A zero number field whose text holds a sign and no other digit than 0: the
// sign stays while the field is edited, so that "-" then "5" gives -5.
bool Get::lone_minus() const {
    // Any digit from 1 to 9 means the text holds a real value, not a lone sign.
    if (layout_.type != 'N' || layout_.buffer.find('-') == std::string::npos) return false;
    for (char c : layout_.buffer)
        if (c >= '1' && c <= '9') return false;
    return true;
}

void Get::update_buffer() {
    if (focus_) {
        Value v = var_get();
        // Rebuilding over a zero variable would lay out 0 and lose the sign being typed, so in
        // that case only minus_ is raised.
        bool keep_sign = lone_minus() && v.is_number() && v.num() == 0;
        if (keep_sign) minus_ = true;
        else rebuild(v);
    }
    display();
}

void Get::assign() {
    if (!focus_) return;
    // A number too wide for its picture shows asterisks; unedited, it keeps its value.
    if (layout_.type == 'N' && !changed_ && layout_.buffer.find('*') != std::string::npos) return;
    // Only number, text, date and logical layouts are written back; other types leave the variable
    // alone.
    if (layout_.type != 'N' && layout_.type != 'C' && layout_.type != 'D' && layout_.type != 'L') return;
    var_put(untransform(layout_, pic_, original_));
}

void Get::undo() {
    if (!focus_) return;
    // Writes the original value back, then lays it out again with the cursor on the first editable
    // place.
    var_put(original_);
    pos_ = 0;
    rebuild(original_);
    minus_ = layout_.type == 'N' && original_.num() < 0;
    changed_ = false;
    type_out_ = false;
    display();
}

Value Get::untransform_value() const {
    if (!focus_) return {};
    return untransform(layout_, pic_, original_);
}

bool Get::bad_date() const {
    if (!focus_ || layout_.type != 'D') return false;
    bool any_digit = false;
    for (char c : layout_.buffer)
        if (c >= '0' && c <= '9') any_digit = true;
    // A date with no digit at all counts as blank, not bad; with any digit, a Julian day of 0 from
    // untransform marks it bad.
    return any_digit && untransform(layout_, pic_, original_).date().jd == 0;
}

int Get::hit_test(int row, int col) {
    if (control_.is_object() && control_.obj()) {
        Args a{Value(row), Value(col)};
        // A control answers its own hit test; otherwise the field's row and columns col_ to col_ +
        // width − 1 count as the client area, so col_ 10 with width 5 covers 10 to 14.
        return control_.obj()->send("HITTEST", a).as_int();
    }
    if (row == row_ && col >= col_ && col < col_ + width()) return get_hit::Client;
    return get_hit::None;
}

Value Get::buffer() const { return focus_ ? Value(layout_.buffer) : Value(); }

void Get::set_buffer(std::string_view text) {
    if (!focus_) return;
    std::string b(text);
    // The text is padded or cut to the mask length, so buffer and mask stay the same length, which
    // every place index relies on.
    b.resize(layout_.mask.size(), ' ');
    layout_.buffer = std::move(b);
    if (layout_.type == 'N') minus_ = layout_.buffer.find('-') != std::string::npos;
    display();
}

void Get::set_pos(int pos) {
    if (!focus_) return;
    int n = static_cast<int>(layout_.buffer.size());
    // The place is clamped to 1 .. buffer length and then moved forward over literal places.
    pos = std::clamp(pos, 1, std::max(1, n));
    while (pos <= n && !editable(pos - 1)) ++pos;
    typed_full_ = false;
    // For example, with five places and place 5 a literal, asking for 9 clamps to 5, steps to 6
    // and runs out; the cursor goes to the last editable place (or 1) with TypeOut raised.
    if (pos > n) {
        pos_ = last_editable() ? last_editable() : 1;
        type_out_ = true;
    } else {
        pos_ = pos;
        type_out_ = false;
    }
    display();
}

// ---- moves -----------------------------------------------------------------

void Get::home() {
    // With no editable place this passes -1, which only raises TypeOut.
    if (focus_) move_to(first_editable() - 1);
}

void Get::end() {
    if (!focus_) return;
    int last = last_editable();
    int target = last;
    // Numbers go to the last editable place; other types go just after the last typed character.
    if (layout_.type != 'N') {
        // Just after the last character typed, as far as the field goes.
        int after = 0;
        for (int i = 0; i < last; ++i)
            if (editable(i) && layout_.buffer[static_cast<std::size_t>(i)] != ' ') after = i + 2;
        // For example, editable places 0 to 9 holding "abc" then blanks give after = 4 and target
        // 4, so the cursor lands on place 3, just after "c".
        target = std::min(std::max(after, first_editable()), last);
        while (!editable(target - 1) && target < last) ++target;
    }
    move_to(target - 1);
}

void Get::left() {
    // Stepping left from the first editable place passes -1 and raises TypeOut.
    if (focus_) move_to(prev_editable(pos_ - 1));
}

void Get::right() {
    if (focus_) move_to(next_editable(pos_ - 1));
}

void Get::word_left() {
    if (!focus_) return;
    const std::string& b = layout_.buffer;
    // Starts on the place before the cursor, skips blanks and literals backwards, then walks back
    // to the start of that word; running out ends at -1 and raises TypeOut.
    int i = pos_ - 2;
    while (i >= 0 && (b[static_cast<std::size_t>(i)] == ' ' || !editable(i))) --i;
    while (i > 0 && b[static_cast<std::size_t>(i - 1)] != ' ' && editable(i - 1)) --i;
    move_to(i);
}

void Get::word_right() {
    if (!focus_) return;
    const std::string& b = layout_.buffer;
    int n = static_cast<int>(b.size());
    // Skips the rest of the current word, then blanks and literals; reaching the end of the buffer
    // raises TypeOut.
    int i = pos_ - 1;
    while (i < n && b[static_cast<std::size_t>(i)] != ' ' && editable(i)) ++i;
    while (i < n && (b[static_cast<std::size_t>(i)] == ' ' || !editable(i))) ++i;
    move_to(i < n ? i : -1);
}

// ---- edits -----------------------------------------------------------------

void Get::edited() {
    changed_ = true;
    clear_ = false;
    typed_full_ = false;
    // A number field's minus_ follows whether the edited text still holds a sign.
    if (layout_.type == 'N') minus_ = layout_.buffer.find('-') != std::string::npos;
    display();
}

// Removes the character at i (0-based); the rest of its run moves left and a blank comes in at its end.
void Get::shift_left_at(int i) {
    int e = segment_end(i);
    std::string& b = layout_.buffer;
    // Only the run holding i moves; literal places after the run keep their characters.
    for (int k = i; k < e; ++k) b[static_cast<std::size_t>(k)] = b[static_cast<std::size_t>(k + 1)];
    b[static_cast<std::size_t>(e)] = ' ';
}

void Get::back_space() {
    if (!focus_) return;
    // Nothing happens on the first editable place; otherwise the cursor moves back one editable
    // place and that character is removed.
    int i = prev_editable(pos_ - 1);
    if (i < 0) return;
    pos_ = i + 1;
    shift_left_at(i);
    edited();
}

void Get::del() {
    if (!focus_ || !editable(pos_ - 1)) return;
    shift_left_at(pos_ - 1);
    edited();
}

void Get::del_end() {
    if (!focus_ || !editable(pos_ - 1)) return;
    // Blanks every editable place from the cursor to the end of the buffer, across later runs too,
    // and leaves the cursor where it was.
    for (int i = pos_ - 1; i < static_cast<int>(layout_.buffer.size()); ++i)
        if (editable(i)) layout_.buffer[static_cast<std::size_t>(i)] = ' ';
    edited();
}

void Get::del_word_left() {
    if (!focus_) return;
    int end = pos_;
    word_left();
    // When word_left ran out or did not move left there is nothing to remove, and the TypeOut it
    // raised is taken back.
    if (type_out_ || pos_ >= end) {
        type_out_ = false;
        return;
    }
    // Each shift pulls the next character onto pos_, so end − pos_ shifts remove the word between
    // the new cursor and the old one.
    for (int n = end - pos_; n > 0; --n) shift_left_at(pos_ - 1);
    edited();
}

void Get::del_word_right() {
    if (!focus_ || !editable(pos_ - 1)) return;
    const std::string& b = layout_.buffer;
    // Counts the word's remaining characters and the blanks after it, staying inside the current
    // run; for a run "ab  cd" with the cursor on "a", four shifts leave "cd    ".
    int e = segment_end(pos_ - 1), i = pos_ - 1;
    while (i <= e && b[static_cast<std::size_t>(i)] != ' ') ++i;
    while (i <= e && b[static_cast<std::size_t>(i)] == ' ') ++i;
    for (int n = i - (pos_ - 1); n > 0; --n) shift_left_at(pos_ - 1);
    edited();
}

void Get::type_char(char ch, bool shift) {
    if (!focus_) return;
    // The text is emptied only when an editable place exists, and the cursor restarts on the first
    // one before the character is placed.
    if (clear_ && editable(first_editable() - 1)) {
        // The first character typed empties the text ("@K", and a number field on entry).
        for (std::size_t i = 0; i < layout_.buffer.size(); ++i)
            if (editable(static_cast<int>(i))) layout_.buffer[i] = ' ';
        pos_ = first_editable();
        clear_ = false;
        changed_ = true;
    }
    if (!editable(pos_ - 1)) return;
    // The field is full: the character is refused, TypeOut stays set, and
    // the reader rings the bell where the bell setting asks for it.
    if (typed_full_ && type_out_) return;
    // A number field takes only one minus sign.
    if (layout_.type == 'N' && ch == '-' && layout_.buffer.find('-') != std::string::npos) return;
    // accept_char answers the character to store, or 0 to refuse it; a refused key only redraws.
    char c = accept_char(layout_, pic_, static_cast<std::size_t>(pos_ - 1), ch);
    if (!c) {
        display();
        return;
    }
    std::string& b = layout_.buffer;
    if (shift) {
        // Inserting moves the rest of the run one place right, and the run's last character is
        // lost.
        int e = segment_end(pos_ - 1);
        for (int k = e; k > pos_ - 1; --k) b[static_cast<std::size_t>(k)] = b[static_cast<std::size_t>(k - 1)];
    }
    b[static_cast<std::size_t>(pos_ - 1)] = c;
    const int i = next_editable(pos_ - 1);
    if (i >= 0) pos_ = i + 1;
    edited();
    // After the last editable place the cursor stays put and TypeOut and full are both raised, so
    // the next character is refused.
    if (i < 0) type_out_ = typed_full_ = true;
}

void Get::insert(char ch) { type_char(ch, true); }
void Get::overstrike(char ch) { type_char(ch, false); }

void Get::to_dec_pos() {
    if (!focus_ || layout_.type != 'N') return;
    clear_ = false;
    // A sign typed with only zeros is kept by laying out -0.0 with the same decimals.
    bool neg = layout_.buffer.find('-') != std::string::npos;
    Value v = untransform(layout_, pic_, original_);
    // A sign typed before the digits stays with the number laid out again.
    rebuild(neg && v.num() == 0 ? Value(-0.0, v.dec()) : v);
    if (layout_.dec_pos) {
        // The cursor goes to the first editable place after the decimal point, the first decimal
        // digit.
        int i = next_editable(layout_.dec_pos - 1);
        if (i >= 0) pos_ = i + 1;
    }
    type_out_ = false;
    typed_full_ = false;
    display();
}

bool Get::ntol() const { return type_ == 'N' && pic_.has('L'); }

void Get::num_to_left() {
    if (!focus_ || !ntol()) return;
    int pos = pos_;
    rebuild(untransform(layout_, pic_, original_));
    // The number is re-laid out from its parsed value and the cursor keeps its place, clamped to
    // the new buffer.
    pos_ = std::clamp(pos, 1, std::max(1, static_cast<int>(layout_.buffer.size())));
    display();
}

// ---- messages --------------------------------------------------------------

Value Get::send(std::string_view msg, Args& a) {
    // Each row reads a member and, when the message sets it, writes it; TYPE stores an uppercased
    // first letter, and POS answers nil without focus.
    static constexpr PropRow<Get> kProps[] = {
        {"EXITSTATE", prop::any<&Get::exit_state_>},
        {"TYPE",
         [](Get& g, const Prop& p) -> Value {
             const Value& v = p.value();
             if (p.setting() && v.is_text() && !v.text().empty())
                 g.type_ = static_cast<char>(upper_ch(static_cast<unsigned char>(v.text()[0])));
             return std::string(1, g.type_);
         }},
        {"BUFFER",
         [](Get& g, const Prop& p) {
             if (p.setting() && p.value().is_text()) g.set_buffer(p.value().text());
             return g.buffer();
         }},
        {"POS",
         [](Get& g, const Prop& p) {
             if (p.setting() && p.value().is_number()) g.set_pos(p.value().as_int());
             return g.focus_ ? Value(g.pos_) : Value();
         }},
        {"DECPOS",
         [](Get& g, const Prop&) { return g.focus_ && g.layout_.dec_pos ? Value(g.layout_.dec_pos) : Value(); }},
        {"MINUS", prop::logical<&Get::minus_>},
        {"CLEAR", prop::logical<&Get::clear_>},
        {"CHANGED", prop::logical<&Get::changed_>},
        {"TYPEOUT", prop::logical<&Get::type_out_>},
        {"HASFOCUS", prop::read<&Get::focus_>},
        {"ROW", prop::integer<&Get::row_>},
        {"COL", prop::integer<&Get::col_>},
        {"NAME", prop::text<&Get::name_>},
        {"SUBSCRIPT",
         [](Get& g, const Prop& p) {
             if (p.setting() && (p.value().is_array() || p.value().is_nil())) g.subscript_ = p.value();
             return g.subscript_;
         }},
        {"PREBLOCK", prop::block<&Get::pre_>},
        {"POSTBLOCK", prop::block<&Get::post_>},
        {"READER", prop::block<&Get::reader_>},
        {"BLOCK", prop::block<&Get::block_>},
        {"CAPTION", prop::text<&Get::caption_>},
        {"MESSAGE", prop::text<&Get::message_>},
        {"CONTROL", prop::any<&Get::control_>},
        {"CARGO", prop::any<&Get::cargo_>},
        {"PASSWORD", prop::logical<&Get::password_>},
        {"PICTURE",
         [](Get& g, const Prop& p) {
             if (p.setting() && (p.value().is_text() || p.value().is_nil())) g.set_picture(p.value());
             return g.picture_;
         }},
        {"COLORSPEC", prop::text<&Get::color_spec_>},
        {"ORIGINAL", prop::read<&Get::original_>},
        {"CLASSNAME", prop::read<&Get::class_name>},
    };
    // Each action runs with no argument and the message answers the Get itself.
    static constexpr ActionRow<Get> kActions[] = {
        // Focus, drawing and the variable.
        {"SETFOCUS", &Get::set_focus},
        {"KILLFOCUS", &Get::kill_focus},
        {"DISPLAY", &Get::display},
        {"RESET", &Get::reset},
        {"UPDATEBUFFER", &Get::update_buffer},
        {"ASSIGN", &Get::assign},
        {"UNDO", &Get::undo},
        // Moves and edits.
        {"HOME", &Get::home},
        {"END", &Get::end},
        {"LEFT", &Get::left},
        {"RIGHT", &Get::right},
        {"WORDLEFT", &Get::word_left},
        {"WORDRIGHT", &Get::word_right},
        {"BACKSPACE", &Get::back_space},
        {"DELETE", &Get::del},
        {"DELEND", &Get::del_end},
        {"DELWORDLEFT", &Get::del_word_left},
        {"DELWORDRIGHT", &Get::del_word_right},
        {"TODECPOS", &Get::to_dec_pos},
        {"NUMTOLEFT", &Get::num_to_left},
    };
    // No name may be both a property and an action, since properties are searched first and would
    // hide the action.
    static_assert(distinct_names(kProps, kActions));

    // A state is set by assignment ("_CHANGED") or by the message with an argument (Changed(.T.)).
    const Prop p(msg, a, Prop::Sets::ByArgument);
    const std::string& m = p.name();
    const Value& v = p.value();
    // Text gives its first character and a number its low byte; 0 means no key, so INSERT and
    // OVERSTRIKE then do nothing.
    auto chr = [&]() -> char {
        if (v.is_text()) return v.text().empty() ? '\0' : v.text()[0];
        if (v.is_number()) return static_cast<char>(v.as_int() & 0xFF);
        return '\0';
    };
    if (const auto* row = find_row(kProps, m)) return row->access(*this, p);
    if (run_action(kActions, *this, m)) return self();

    if (m == "COLORDISP") {
        color_disp(v);
        return self();
    }
    if (m == "VARGET") return var_get();
    if (m == "VARPUT") return var_put(v);
    if (m == "UNTRANSFORM") return untransform_value();
    if (m == "BADDATE") return bad_date();
    // Missing coordinates default to -1, which never matches the field's own row and columns.
    if (m == "HITTEST") return hit_test(int_arg(a, 0, -1), int_arg(a, 1, -1));
    if (m == "NTOL") return ntol();
    if (m == "INSERT" || m == "OVERSTRIKE") {
        if (char c = chr()) m == "INSERT" ? insert(c) : overstrike(c);
        return self();
    }
    return no_method(m);
}

std::shared_ptr<Get> make_get(int row, int col, Value block, std::string_view name, Value picture, Value color) {
    // Shared ownership is what lets self() answer this object in replies.
    return std::make_shared<Get>(row, col, std::move(block), std::string(name), std::move(picture), std::move(color));
}

Get* as_get(const Value& v) {
    // Nil, an empty object or an object of another class answers nullptr, the last through
    // dynamic_cast.
    if (!v.is_object() || !v.obj()) return nullptr;
    return dynamic_cast<Get*>(v.obj().get());
}

}  // namespace rt::screens
