// The field object GET: one edited value on the screen, laid out by a
// picture, read and written through its block. The reader class drives it by
// messages (send) or through the typed C++ interface below.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "rt/transform.h"
#include "rt/value.h"

namespace rt::screens {

// Exit states a reader gives a field.
namespace get_exit {
inline constexpr int None = 0, Up = 1, Down = 2, Top = 3, Bottom = 4, Enter = 5, Write = 6, Escape = 7, When = 8,
                     Shortcut = 9, Mouse = 10;
}
// HitTest answers of a field without a control object.
namespace get_hit {
inline constexpr int None = 0, Client = -2049;
}

// ---- pictures ----------------------------------------------------------------

// A picture split for editing: "@" functions (upper case, the width of "S"
// taken out) and the template after the blank.
struct EditPicture {
    std::string funcs;
    int scroll = 0;  // "@S<n>": the columns shown; 0 when the field does not scroll
    std::string tmpl;
    bool has(char f) const { return funcs.find(f) != std::string::npos; }
};
EditPicture parse_picture(std::string_view picture);

// The edit text of a value and what each position takes: `mask` holds the
// template character of an editable position ("9", "#", "A", "N", "X", "L",
// "Y", "!") and any other character for a fixed one.
struct EditLayout {
    char type = 'U';  // type letter of the value laid out
    std::string buffer;
    std::string mask;  // as long as the buffer
    int dec_pos = 0;   // 1-based place of the decimal point, 0 when none
    int decimals = 0;  // decimals a number typed into it carries
};
EditLayout edit_layout(const Value& v, const EditPicture& p);
// The value an edit text stands for; `original` is the value the layout was
// made from (a text keeps the part of it that no position edits).
Value untransform(const EditLayout& layout, const EditPicture& p, const Value& original);
// The character a position takes for a typed one, or 0 when refused.
char accept_char(const EditLayout& layout, const EditPicture& p, std::size_t i, char ch);

// ---- the field ---------------------------------------------------------------

// Messages (upper case; "_NAME" assigns): the state ExitState, Type, Buffer,
// Pos, DecPos, Minus, Clear, Changed, TypeOut, Row, Col, Name, SubScript,
// PreBlock, PostBlock, Caption, Control, Reader, Cargo, Block, Picture,
// ColorSpec, Message, PassWord, HasFocus, Original; focus and redraw
// SetFocus, KillFocus, Display, ColorDisp(colour), Reset, UpdateBuffer,
// Assign, Undo, VarGet, VarPut(value); moves and edits Home, End, Left,
// Right, WordLeft, WordRight, BackSpace, Delete, DelEnd, DelWordLeft,
// DelWordRight, Insert(char), OverStrike(char), ToDecPos, NTOL, NumToLeft;
// UnTransform, BadDate, HitTest(row, column).
class Get final : public Object, public std::enable_shared_from_this<Get> {
public:
    Get(int row, int col, Value block, std::string name, Value picture, Value color);
    std::string class_name() const override { return "GET"; }
    Value send(std::string_view msg, Args& args) override;

    // The variable through the block (and the subscripts, for an array element).
    Value var_get();
    Value var_put(const Value& v);

    void set_focus();
    void kill_focus();
    void display();
    void color_disp(const Value& color);
    void reset();
    void update_buffer();
    void assign();
    void undo();

    void home();
    void end();
    void left();
    void right();
    void word_left();
    void word_right();
    void back_space();
    void del();
    void del_end();
    void del_word_left();
    void del_word_right();
    void insert(char ch);
    void overstrike(char ch);
    void to_dec_pos();
    void num_to_left();
    bool ntol() const;

    // With focus: the value the edit text stands for; NIL without focus.
    Value untransform_value() const;
    bool bad_date() const;
    int hit_test(int row, int col);

    bool has_focus() const { return focus_; }
    // The edit text with focus; NIL without.
    Value buffer() const;
    // The edit text ("" without focus).
    const std::string& edit_text() const { return layout_.buffer; }
    void set_buffer(std::string_view text);
    int pos() const { return pos_; }
    void set_pos(int pos);
    // The screen column of the cursor while the field has focus (a scrolled
    // field shows its text from an offset).
    int cursor_col() const;
    // The columns the field takes on the screen.
    int width();
    int dec_pos() const { return layout_.dec_pos; }
    char type() const { return type_; }
    bool changed() const { return changed_; }
    void set_changed(bool on) { changed_ = on; }
    bool type_out() const { return type_out_; }
    void set_type_out(bool on) { type_out_ = on; }
    bool minus() const { return minus_; }
    void set_minus(bool on) { minus_ = on; }
    bool clear() const { return clear_; }
    void set_clear(bool on) { clear_ = on; }
    const Value& exit_state() const { return exit_state_; }
    void set_exit_state(Value v) { exit_state_ = std::move(v); }
    int row() const { return row_; }
    int col() const { return col_; }
    const std::string& name() const { return name_; }
    const Value& subscript() const { return subscript_; }
    void set_subscript(Value v) { subscript_ = std::move(v); }
    const Value& pre_block() const { return pre_; }
    const Value& post_block() const { return post_; }
    void set_pre_block(Value v) { pre_ = std::move(v); }
    void set_post_block(Value v) { post_ = std::move(v); }
    const Value& control() const { return control_; }
    const Value& reader() const { return reader_; }
    const std::string& color_spec() const { return color_spec_; }
    const Value& picture() const { return picture_; }

private:
    Value self();
    void set_picture(const Value& pic);
    // The edit text with focus, the value laid out by the picture without.
    std::string shown_text();
    // Lays the edit text out again from a value, the cursor kept in range.
    void rebuild(const Value& v);
    int first_editable() const;
    int last_editable() const;
    bool editable(int i) const;  // 0-based
    int segment_end(int i) const;
    int prev_editable(int i) const;
    int next_editable(int i) const;
    void move_to(int i);
    void edited();
    void type_char(char ch, bool shift);
    void shift_left_at(int i);
    void colors(int& unselected, int& selected) const;
    bool lone_minus() const;

    int row_ = 0, col_ = 0;
    Value block_;
    std::string name_;
    Value picture_;
    EditPicture pic_;
    std::string color_spec_;
    Value exit_state_, subscript_, pre_, post_, caption_ = "", control_, reader_, cargo_, message_ = "";
    bool password_ = false;

    bool focus_ = false;
    char type_ = 'U';
    EditLayout layout_;
    Value original_;
    int pos_ = 0;     // 1-based; 0 without focus
    int offset_ = 0;  // first text position shown, 0-based (scrolling)
    bool changed_ = false, clear_ = false, minus_ = false, type_out_ = false;
    // A character went into the last place and the cursor ran past it: the
    // field is full, and a further one is refused rather than typed over it.
    bool typed_full_ = false;
};

// A new field at (row, col). The block reads the variable when called without
// an argument and assigns it when called with one; a NIL block with a name
// reads and writes the variable of that name.
std::shared_ptr<Get> make_get(int row, int col, Value block, std::string_view name, Value picture = {},
                              Value color = {});
// The field behind a value, or null.
Get* as_get(const Value& v);
// A set/get block over the variable visible by that name.
Value var_block(std::string_view name);
// Appends a field to the GETLIST visible by name (a private over the public).
void getlist_add(const Value& field);
// Makes the public GETLIST, an empty array, unless it exists (start-up).
void getlist_init();

}  // namespace rt::screens
