// The controls a field may carry in its Control: check box (CHECKBOX), push
// button (PUSHBUTTON), list box with or without a drop-down (LISTBOX), and
// radio group (RADIOGROUP, class "HBRADIOGROUP") with its radio buttons
// (RADIOBUTTON). Each draws itself in the colours of its ColorSpec (by
// default the pairs of the colour setting) and answers the messages the
// field readers send: SELECT, SETFOCUS, KILLFOCUS, TYPEOUT, VALUE, BUFFER,
// HITTEST, CAPTION, GETACCEL, PREVITEM, NEXTITEM, DROPDOWN, ISOPEN, OPEN,
// CLOSE, DISPLAY, FINDTEXT, SCROLL (each where it applies to the control).
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rt/props.h"
#include "rt/value.h"

namespace rt::screens {

// The pair n (1-based) of a colour text as an attribute byte; `fallback`
// when the text has no such pair or it is empty.
int spec_color(std::string_view spec, int n, int fallback);

// HitTest answers of the controls; a number above 0 is an item, and a list
// box's scroll bar answers with the scroll bar's codes (sb_hit).
namespace ctl_hit {
inline constexpr int None = 0, Caption = -1025, Client = -2049, DropButton = -4097;
}

// What every control has: a caption (an "&" marks its shortcut letter), a
// message, colours, a focus and a state-change block (FBLOCK run on focus
// changes, SBLOCK on a selection), a cargo, and the caption's place.
class Control : public Object, public std::enable_shared_from_this<Control> {
public:
    Value send(std::string_view msg, Args& args) override;

    virtual void display() = 0;
    virtual int hit_test(int row, int col) = 0;
    // SELECT with its argument as given (missing or not).
    virtual void select(const Args& a) = 0;
    virtual bool type_out() const { return false; }
    virtual Value buffer() const = 0;
    void set_focus();
    void kill_focus();
    bool has_focus() const { return focus_; }
    const std::string& caption() const { return caption_; }

protected:
    // A message of the control's own (`p` reads its name and its value).
    // NIL plus `known` false when the control does not answer it.
    virtual Value own(const Prop& p, const Args& a, bool& known) = 0;
    Value self();
    // Colour n of the control: its ColorSpec's pair n, else the colour
    // setting's position fallback_pos[n-1].
    int color(int n) const;
    virtual std::vector<int> fallback_positions() const = 0;
    // Writes the caption at (row, col) with its shortcut letter in `accel`.
    static void draw_caption(int row, int col, const std::string& caption, int normal, int accel);
    static int caption_width(const std::string& caption);
    // Where the caption goes unless CAPROW and CAPCOL were set.
    virtual void default_caption_place(int& row, int& col) const = 0;
    void caption_place(int& row, int& col) const;
    bool on_caption(int row, int col) const;
    void state_changed();  // runs SBLOCK
    // A control drawn as a mark of three characters at (row, col) taken from
    // a style of four (the brackets, the mark when on, the mark when off)
    // with its caption; and what a click there hits.
    void draw_marked(int row, int col, const std::string& style, bool on, int mark_attr, int caption_attr);
    int marked_hit(int row, int col, int hit_row, int hit_col) const;

    std::string caption_, message_, color_spec_;
    Value fblock_, sblock_, cargo_;
    int cap_row_ = -1, cap_col_ = -1;
    bool focus_ = false;
};

// The letter after the first "&" of a caption, in lower case; 0 when none.
char accel_of(const std::string& caption);

class CheckBox final : public Control {
public:
    CheckBox(int row, int col, std::string caption);
    std::string class_name() const override { return "CHECKBOX"; }
    void display() override;
    int hit_test(int row, int col) override;
    void select(const Args& a) override;
    Value buffer() const override { return checked_; }
    bool checked() const { return checked_; }

private:
    Value own(const Prop& p, const Args& a, bool& known) override;
    std::vector<int> fallback_positions() const override { return {0, 1, 0, 1}; }
    void default_caption_place(int& row, int& col) const override;
    int row_, col_;
    bool checked_ = false;
    std::string style_ = "[\xFB ]";  // brackets, the check mark, the blank
};

class PushButton final : public Control {
public:
    PushButton(int row, int col, std::string caption);
    std::string class_name() const override { return "PUSHBUTTON"; }
    void display() override;
    int hit_test(int row, int col) override;
    void select(const Args& a) override;
    Value buffer() const override { return pressed_; }
    int presses() const { return presses_; }

private:
    Value own(const Prop& p, const Args& a, bool& known) override;
    std::vector<int> fallback_positions() const override { return {0, 1, 1, 1}; }
    void default_caption_place(int& row, int& col) const override;
    int width() const;
    int row_, col_;
    bool pressed_ = false;
    int presses_ = 0;
    std::string style_ = "<>";
};

class ListBox final : public Control {
public:
    ListBox(int top, int left, int bottom, int right, bool drop_down);
    std::string class_name() const override { return "LISTBOX"; }
    void display() override;
    int hit_test(int row, int col) override;
    void select(const Args& a) override;
    bool type_out() const override { return items_.empty(); }
    Value buffer() const override;

    void add_item(std::string text, Value data = {});
    int value() const { return value_; }
    int item_count() const { return static_cast<int>(items_.size()); }
    int top_item() const { return top_item_; }
    bool is_open() const { return !drop_down_ || open_; }
    void open();
    void close();
    void prev_item();
    void next_item();
    // The item whose text matches, searched from `start` to the last item and
    // then from the first; 0 when none.
    int find_text(std::string_view text, int start, bool case_sensitive, bool exact) const;
    void scroll(int hit);

private:
    struct Item {
        std::string text;
        Value data;
    };
    Value own(const Prop& p, const Args& a, bool& known) override;
    std::vector<int> fallback_positions() const override { return {0, 1, 4, 0, 1}; }
    void default_caption_place(int& row, int& col) const override;
    int list_top() const { return drop_down_ ? top_ + 1 : top_; }  // the frame's first row
    int visible() const { return std::max(0, bottom_ - list_top() - 1); }
    bool scrolls() const { return item_count() > visible() && visible() >= 3; }
    void keep_in_view();
    void draw_list();
    void choose(int n);

    int top_, left_, bottom_, right_;
    bool drop_down_;
    bool open_ = false;
    std::vector<Item> items_;
    int value_ = 0, top_item_ = 1;
    std::string saved_;  // the screen under an open drop-down list
};

class RadioButton final : public Control {
public:
    RadioButton(int row, int col, std::string caption, Value data);
    std::string class_name() const override { return "RADIOBUTTON"; }
    void display() override;
    int hit_test(int row, int col) override;
    void select(const Args& a) override;
    Value buffer() const override { return on_; }
    void set_on(bool on) { on_ = on; }
    const Value& data() const { return data_; }
    // Drawn as the current button of a group that has focus.
    void set_lit(bool lit) { lit_ = lit; }

private:
    Value own(const Prop& p, const Args& a, bool& known) override;
    std::vector<int> fallback_positions() const override { return {0, 1, 0, 1}; }
    void default_caption_place(int& row, int& col) const override;
    int row_, col_;
    Value data_;
    bool on_ = false, lit_ = false;
    std::string style_ = "(\xF9 )";
};

class RadioGroup final : public Control {
public:
    RadioGroup(int top, int left, int bottom, int right);
    std::string class_name() const override { return "HBRADIOGROUP"; }
    void display() override;
    int hit_test(int row, int col) override;
    void select(const Args& a) override;
    bool type_out() const override { return buttons_.empty(); }
    Value buffer() const override;

    void add_item(const Value& button);
    int value() const { return value_; }
    int item_count() const { return static_cast<int>(buttons_.size()); }
    // The button whose shortcut is the key (a letter or digit as typed, or
    // with Alt); 0 when none.
    int get_accel(int key) const;
    void prev_item();
    void next_item();

private:
    Value own(const Prop& p, const Args& a, bool& known) override;
    std::vector<int> fallback_positions() const override { return {0, 1, 0, 1}; }
    void default_caption_place(int& row, int& col) const override;
    RadioButton* button(int n) const;  // 1-based
    void choose(int n);

    int top_, left_, bottom_, right_;
    std::vector<Value> buttons_;
    int value_ = 0;
};

}  // namespace rt::screens
