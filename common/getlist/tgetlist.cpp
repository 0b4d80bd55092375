// The field-entry reader: the class HBGetList (class function HBGETLIST) that
// READMODAL drives once per screen. It edits one field (a GET object) at a
// time, runs the fields' WHEN and VALID blocks and the key bindings, applies
// each key by the key table below, and settles which field comes next. Also
// CGET, which ends the running screen, and FUPD, a screen that ends at once.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/get.h"
#include "rt/keyboard.h"
#include "rt/macro.h"
#include "rt/memvar.h"
#include "rt/props.h"
#include "rt/readmodal.h"
#include "rt/sets.h"
#include "rt/text.h"

namespace {

using rt::Args;
using rt::Value;

// Exit states a field carries when it is left.
namespace xs {
inline constexpr int Editing = 0, Up = 1, Down = 2, Top = 3, Bottom = 4, Enter = 5, Write = 6, Escape = 7, Refused = 8,
                     Shortcut = 9, Mouse = 10;
}

// Hit code of a click on a field's text.
inline constexpr int kHitOnText = -2049;

// The instance variables, in declaration order.
enum Iv : std::size_t {
    aGetList,
    oGet,
    nPos,
    bFormat,
    lUpdated,
    lKillRead,
    lBumpTop,
    lBumpBot,
    nLastExitState,
    nLastPos,
    oActiveGet,
    cReadProcName,
    nReadProcLine,
    cVarName,
    lHasFocus,
    lInvalid,
    nSaveCursor,
    nHitcode,
    nNextGet,
    nMenuID,
    kIvCount
};

// ---- the key table -----------------------------------------------------------

enum class Act {
    Exit,       // the field's exit state becomes `exit_state`
    Escape,     // with the escape setting on: Undo, then exit state 7
    Insert,     // insert mode switched over
    Click,      // a mouse click
    Send,       // the field is sent `message`
    BackSpace,  // BackSpace, then NumToLeft for a number laid out to the left
    Delete,
    DelEnd,
    Copy,
    Cut,
    Paste,
};

struct KeyRow {
    int key;
    bool in_password;  // the key acts in a field whose text is hidden
    Act act;
    int exit_state;
    const char* message;
};

// Keys 32 to 255 not listed here are typed characters (they act in a
// password field too); every other key does nothing.
constexpr KeyRow kKeyTable[] = {
    {rt::key::Up, false, Act::Exit, xs::Up, nullptr},
    {rt::key::ShiftTab, false, Act::Exit, xs::Up, nullptr},
    {rt::key::Down, false, Act::Exit, xs::Down, nullptr},
    {rt::key::Tab, false, Act::Exit, xs::Down, nullptr},
    {rt::key::Enter, true, Act::Exit, xs::Enter, nullptr},
    {rt::key::Esc, true, Act::Escape, 0, nullptr},
    {rt::key::PgUp, false, Act::Exit, xs::Write, nullptr},
    {rt::key::PgDn, false, Act::Exit, xs::Write, nullptr},
    {rt::key::CtrlHome, false, Act::Exit, xs::Top, nullptr},
    {rt::key::ctrl('W'), false, Act::Exit, xs::Write, nullptr},
    {rt::key::Ins, true, Act::Insert, 0, nullptr},
    {rt::key::LDown, false, Act::Click, 0, nullptr},
    {rt::key::LDblClk, false, Act::Click, 0, nullptr},
    {rt::key::ctrl('U'), true, Act::Send, 0, "UNDO"},
    {rt::key::Home, false, Act::Send, 0, "HOME"},
    {rt::key::End, false, Act::Send, 0, "END"},
    {rt::key::Right, false, Act::Send, 0, "RIGHT"},
    {rt::key::Left, false, Act::Send, 0, "LEFT"},
    {rt::key::CtrlRight, false, Act::Send, 0, "WORDRIGHT"},
    {rt::key::CtrlLeft, false, Act::Send, 0, "WORDLEFT"},
    {rt::key::Backspace, true, Act::BackSpace, 0, nullptr},
    {rt::key::Del, false, Act::Delete, 0, nullptr},
    {rt::key::ctrl('T'), false, Act::Send, 0, "DELWORDRIGHT"},
    {rt::key::ctrl('Y'), false, Act::DelEnd, 0, nullptr},
    {127, false, Act::Send, 0, "DELWORDLEFT"},  // Ctrl+Backspace
    {rt::key::ctrl('C'), false, Act::Copy, 0, nullptr},
    {rt::key::ctrl('X'), false, Act::Cut, 0, nullptr},
    {rt::key::ctrl('V'), false, Act::Paste, 0, nullptr},
};

const KeyRow* key_row(int key) {
    for (const KeyRow& r : kKeyTable)
        if (r.key == key) return &r;
    return nullptr;
}

// Shortcut rows: the character an Alt code stands for.
struct AltRow {
    int first;
    std::string_view chars;
};
constexpr AltRow kAltRows[] = {{272, "qwertyuiop"}, {286, "asdfghjkl"}, {300, "zxcvbnm"}, {376, "1234567890"}};

char alt_char(int key) {
    for (const AltRow& r : kAltRows)
        if (key >= r.first && key < r.first + static_cast<int>(r.chars.size()))
            return r.chars[static_cast<std::size_t>(key - r.first)];
    return 0;
}

// ---- small helpers -------------------------------------------------------------

// Sends a message; a value that is no object raises "No exported method".
Value snd(const Value& o, std::string_view m, Args a = {}) {
    if (!o.is_object()) return rt::no_method(m);
    return o.obj()->send(m, a);
}

bool truth(const Value& v) { return v.is_logical() && v.log(); }
int num(const Value& v) { return v.is_number() ? v.as_int() : 0; }
bool is_num(const Value& v, int n) { return v.is_number() && v.num() == n; }
bool zero(const Value& v) { return v.is_number() && v.num() == 0; }
bool is_text(const Value& v, std::string_view t) { return v.is_text() && v.text() == t; }

std::string class_of(const Value& o) { return o.is_object() ? rt::upper(o.obj()->class_name()) : std::string(); }

// ---- the class -------------------------------------------------------------------

class GetList final : public rt::Object, public std::enable_shared_from_this<GetList> {
public:
    std::string class_name() const override { return "HBGETLIST"; }
    Value send(std::string_view msg, Args& a) override;

    void init(const Value& list);

private:
    Value self() { return rt::ObjectPtr(shared_from_this()); }
    Value& iv(Iv i) { return ivars_[i]; }
    const Value& field_at(int pos) { return rt::at1(iv(aGetList), static_cast<std::size_t>(pos < 0 ? 0 : pos)); }
    int field_count() { return iv(aGetList).is_array() ? static_cast<int>(iv(aGetList).arr()->size()) : 0; }
    static int exit_state(const Value& field) { return num(snd(field, "EXITSTATE")); }
    static bool exit_is(const Value& field, int s) { return is_num(snd(field, "EXITSTATE"), s); }
    static void set_exit(const Value& field, int s) { snd(field, "_EXITSTATE", {Value(s)}); }
    void make_last() { rt::screens::getlist_set_last(self()); }
    bool killed() { return truth(iv(lKillRead)); }

    int settle(const Value& position, bool initial);
    void post_active_get();
    void reader(const Value& menu, const Value& mline);
    void apply_key(int key, const Value& menu, const Value& mline);
    void apply_row(const KeyRow& row, const Value& menu, const Value& mline);
    void type_char(int key);
    void paste();
    void click(const Value& menu, const Value& mline);
    bool pre_validate(const Value& field_arg, const Value& mline);
    bool when_exit(const Value& field, bool answer);
    bool post_validate(const Value& field_arg, const Value& mline);
    std::optional<bool> valid_start(const Value& g);
    void valid_shown(const Value& g, const Value& before);
    bool valid_killed(const Value& g);
    bool leave_current_ok(const Value& mline);
    bool enter_ok(int target, const Value& mline);
    bool do_setkey(const Value& block);
    void show_scoreboard();
    void date_msg();
    int accelerator(int key, const Value& mline);
    int hit_test(int row, int col, const Value& mline);
    std::string get_read_var();

    // Fields with a control object or a browse.
    void gui_reader(const Value& field, const Value& menu, const Value& mline);
    void gui_apply_key(const Value& ctl, int key, const Value& menu, const Value& mline);
    Value field_of(const Value& ctl);
    Value gui_pre_validate(const Value& ctl, const Value& mline);
    Value gui_post_validate(const Value& ctl, const Value& mline);
    void tb_reader(const Value& field, const Value& menu, const Value& mline);
    void tb_apply_key(const Value& field, const Value& browse, int key, const Value& menu, const Value& mline);
    bool control_key_first(const Value& field, int& key, int& menu_item, const Value& menu, const Value& mline);
    bool menu_click(const Value& menu, int row, int col, int menu_item, const Value& mline);
    void jump_click(const Value& field, int row, int col, const Value& mline);
    Value accessor(Iv i, const Args& a);
    // The instance variable I as a property: read by its name, assigned any value.
    template <Iv I>
    static Value ivar(GetList& g, const rt::Prop& p) {
        return p.any(g.iv(I));
    }

    std::array<Value, kIvCount> ivars_;
};

// The description array the WHEN and VALID blocks get.
Value description_of(const Value& mline) {
    if (mline.is_object()) return snd(mline, "AMSG");
    return Value::array({Value(false)});
}

void GetList::init(const Value& list) {
    iv(aGetList) = list;
    for (Iv i : {lKillRead, lBumpTop, lBumpBot, lUpdated, lHasFocus, lInvalid}) iv(i) = false;
    for (Iv i : {nLastExitState, nLastPos, nHitcode, nNextGet, nMenuID}) iv(i) = 0;
    iv(cReadProcName) = "";
    iv(nPos) = 1;
    iv(oGet) = list.is_array() && !list.arr()->empty() ? list.arr()->front() : Value();
}

// ---- the next field ----------------------------------------------------------

int GetList::settle(const Value& position, bool initial) {
    rt::ProcFrame frame("HBGETLIST:SETTLE");
    int pos = position.is_nil() ? num(iv(nPos)) : num(position);
    Value state_v = 0;
    if (pos == 0) state_v = xs::Down;
    else if (pos > 0 && initial) state_v = xs::Editing;
    else state_v = snd(field_at(pos), "EXITSTATE");

    if (is_num(state_v, xs::Escape) || is_num(state_v, xs::Write)) return 0;
    int state = 0;
    if (!is_num(state_v, xs::Refused)) {
        iv(nLastPos) = pos;
        iv(lBumpTop) = false;
        iv(lBumpBot) = false;
        state = num(state_v);
    } else if (num(iv(nLastExitState)) != 0) {
        state = num(iv(nLastExitState));
    } else {
        // After a jump onto a refusing field the move goes on in the jump's direction.
        state = num(iv(nNextGet)) < num(iv(nLastPos)) ? xs::Up : xs::Down;
    }

    switch (state) {
        case xs::Up: --pos; break;
        case xs::Down: ++pos; break;
        case xs::Top:
            pos = 1;
            iv(lBumpTop) = true;
            state = xs::Down;
            break;
        case xs::Bottom:
            pos = field_count();
            iv(lBumpBot) = true;
            state = xs::Up;
            break;
        case xs::Enter: ++pos; break;
        case xs::Shortcut:
        case xs::Mouse: return num(iv(nNextGet));
        default: break;
    }

    const bool read_exit = rt::set_bool(rt::set_no::Exit);
    if (pos == 0) {
        if (!read_exit && !truth(iv(lBumpBot))) {
            iv(lBumpTop) = true;
            pos = num(iv(nLastPos));
            state = xs::Down;
        }
    } else if (pos == field_count() + 1) {
        if (!read_exit && state != xs::Enter && !truth(iv(lBumpTop))) {
            iv(lBumpBot) = true;
            pos = num(iv(nLastPos));
            state = xs::Up;
        } else {
            pos = 0;
        }
    }
    iv(nLastExitState) = state;
    if (pos != 0) set_exit(field_at(pos), state);
    return pos;
}

// ---- editing one field -------------------------------------------------------------

void GetList::post_active_get() {
    accessor(oActiveGet, Args{iv(oGet)});
    accessor(cVarName, Args{Value(get_read_var())});
    show_scoreboard();
}

std::string GetList::get_read_var() {
    const Value& g = iv(oGet);
    Value name = snd(g, "NAME");
    std::string out = rt::upper(name.is_text() ? name.text() : std::string());
    Value subs = snd(g, "SUBSCRIPT");
    if (subs.is_array()) {
        for (const Value& s : *subs.arr()) {
            if (s.is_number()) out += "[" + rt::alltrim(rt::str(s)) + "]";
            else if (s.is_text()) out += "[\"" + s.text() + "\"]";
            else out += "[" + rt::cstr(s) + "]";
        }
    }
    return out;
}

void GetList::reader(const Value& menu, const Value& mline) {
    rt::ProcFrame frame("HBGETLIST:READER");
    const Value g = iv(oGet);
    iv(lInvalid) = false;
    const int last = num(iv(nLastExitState));
    if (last != xs::Shortcut && last != xs::Mouse && !pre_validate(g, mline)) return;

    if (mline.is_object()) snd(mline, "SHOW", {g});
    iv(nHitcode) = 0;
    iv(nLastExitState) = 0;
    snd(g, "SETFOCUS");

    bool entry = true;
    while (exit_is(g, xs::Editing) && !killed()) {
        // A field with nothing to edit is left at once. Once its VALID has
        // refused it, keys are read for it all the same, so that the user
        // can still leave it with a key instead of the screen looping.
        if (entry) {
            Value buf = snd(g, "BUFFER");
            if (buf.is_text() && buf.text().empty()) set_exit(g, xs::Enter);
            if (truth(snd(g, "TYPEOUT"))) set_exit(g, xs::Enter);
            if (snd(g, "BUFFER").is_nil()) set_exit(g, xs::Enter);
            entry = false;
        }
        while (exit_is(g, xs::Editing) && !killed()) {
            const int shape = rt::con::setcursor();
            if (shape != 0) iv(nSaveCursor) = shape;
            const int saved = num(iv(nSaveCursor));
            if (saved != 0) rt::con::setcursor(saved);
            else rt::con::setcursor(rt::set_bool(rt::set_no::Insert) ? 1 : 3);
            const int key = rt::inkey(0);
            rt::con::setcursor(0);
            apply_key(key, menu, mline);
            if (mline.is_object()) snd(mline, "SHOW", {g});
        }
        const int now = num(iv(nLastExitState));
        if (now == xs::Shortcut || now == xs::Mouse) continue;
        if (!post_validate(g, mline)) set_exit(g, xs::Editing);
    }

    const int row = rt::con::row(), col = rt::con::col(), shape = rt::con::setcursor();
    snd(g, "KILLFOCUS");
    rt::con::setcursor(shape);
    rt::con::setpos(row, col);
    if (mline.is_object()) snd(mline, "ERASE");
}

// ---- keys ------------------------------------------------------------------------------

void GetList::apply_key(int key, const Value& menu, const Value& mline) {
    rt::ProcFrame frame("HBGETLIST:GETAPPLYKEY");
    const Value g = iv(oGet);
    Value bound = rt::setkey(key);
    if (bound.is_block() && do_setkey(bound)) return;

    int target = 0;
    if (!iv(aGetList).is_nil()) target = accelerator(key, mline);
    if (target != 0) {
        set_exit(g, xs::Shortcut);
        iv(nNextGet) = target;
        iv(nLastExitState) = xs::Shortcut;
    } else if (menu.is_object()) {
        const int item = num(snd(menu, "GETACCEL", {Value(key)}));
        if (item != 0) {
            iv(nMenuID) = snd(menu, "MODALGET", {Value(item), mline});
            key = 0;
        } else if (truth(snd(menu, "ISSHORTCUT", {Value(key)}))) {
            key = 0;
        }
    }

    const bool password = truth(snd(g, "PASSWORD"));
    if (const KeyRow* row = key_row(key)) {
        if (row->in_password || !password) apply_row(*row, menu, mline);
    } else if (key >= 32 && key <= 255) {
        type_char(key);
    }

    // A number field stores its value whenever it is left, and a zero never
    // keeps a minus sign.
    Value es = snd(g, "EXITSTATE");
    if (es.is_number() && es.num() > 0 && is_text(snd(g, "TYPE"), "N")) {
        if (zero(snd(g, "UNTRANSFORM"))) {
            snd(g, "_MINUS", {Value(false)});
            snd(g, "VARPUT", {Value(0)});
            Value buf = snd(g, "BUFFER");
            if (buf.is_text()) {
                std::string b = buf.text();
                for (char& c : b)
                    if (c == '-') c = ' ';
                snd(g, "_BUFFER", {Value(b)});
            }
        }
        snd(g, "ASSIGN");
        snd(g, "UPDATEBUFFER");
    }
}

void GetList::apply_row(const KeyRow& row, const Value& menu, const Value& mline) {
    const Value g = iv(oGet);
    auto num_to_left = [&] {
        if (truth(snd(g, "NTOL"))) snd(g, "NUMTOLEFT");
    };
    auto copy = [&] {
        snd(g, "ASSIGN");
        rt::con::set_clipboard(rt::cstr(snd(g, "VARGET")));
    };
    switch (row.act) {
        case Act::Exit: set_exit(g, row.exit_state); break;
        case Act::Escape:
            if (rt::set_bool(rt::set_no::Escape)) {
                snd(g, "UNDO");
                set_exit(g, xs::Escape);
            }
            break;
        case Act::Insert: {
            const bool on = !rt::set_bool(rt::set_no::Insert);
            rt::set(rt::set_no::Insert, Value(on));
            show_scoreboard();
            if (num(iv(nSaveCursor)) != 0) iv(nSaveCursor) = on ? 1 : 3;
            break;
        }
        case Act::Click: click(menu, mline); break;
        case Act::Send: snd(g, row.message); break;
        case Act::BackSpace:
            snd(g, "BACKSPACE");
            num_to_left();
            break;
        case Act::Delete:
            if (truth(snd(g, "NTOL"))) {
                Value dp = snd(g, "DECPOS");
                if (dp.is_number() && num(snd(g, "POS")) > dp.num()) {
                    snd(g, "DELETE");
                } else {
                    snd(g, "BACKSPACE");
                    snd(g, "NUMTOLEFT");
                }
            } else {
                snd(g, "DELETE");
            }
            break;
        case Act::DelEnd:
            snd(g, "DELEND");
            num_to_left();
            break;
        case Act::Copy: copy(); break;
        case Act::Cut:
            copy();
            snd(g, "DELEND");
            break;
        case Act::Paste: paste(); break;
    }
}

void GetList::type_char(int key) {
    const Value g = iv(oGet);
    const bool number = is_text(snd(g, "TYPE"), "N");
    if (truth(iv(lInvalid)) && number) {
        snd(g, "DELEND");
        if (zero(snd(g, "UNTRANSFORM"))) snd(g, "_CLEAR", {Value(true)});
    }
    const std::string ch(1, static_cast<char>(key));
    if (number && (ch == "." || ch == ",")) {
        snd(g, "_CHANGED", {Value(true)});
        snd(g, "TODECPOS");
    } else if (number && ch == "-" && truth(snd(g, "MINUS"))) {
        // A second minus is not typed.
    } else {
        snd(g, rt::set_bool(rt::set_no::Insert) ? "INSERT" : "OVERSTRIKE", {Value(ch)});
        if (truth(snd(g, "TYPEOUT"))) {
            // The bell as a console line rings it: not while SET CONSOLE is off.
            if (rt::set_bool(rt::set_no::Bell) && rt::con::output_on()) rt::con::qqout("\a");
            if (!rt::set_bool(rt::set_no::Confirm)) set_exit(g, xs::Enter);
        }
        // A number that reads as 0 shows as 0 again, unless a minus sign was
        // just typed: that one stays, so that "-5" can be typed.
        if (number && zero(snd(g, "UNTRANSFORM")) && !truth(snd(g, "MINUS"))) {
            snd(g, "_MINUS", {Value(false)});
            snd(g, "VARPUT", {Value(0)});
            snd(g, "ASSIGN");
            snd(g, "UPDATEBUFFER");
        }
    }
    if (truth(snd(g, "NTOL"))) snd(g, "NUMTOLEFT");
}

// The clipboard text typed with Insert, character by character, whatever the
// insert mode. Characters below 32 (line ends, TAB, NUL, the end-of-file
// mark) are dropped: a field holds one line of text. Once the field is full
// (the cursor ran past its end) the rest is dropped too: it could only type
// over the last position again and again.
void GetList::paste() {
    const Value g = iv(oGet);
    const std::string text = rt::con::clipboard();
    rt::con::dispbegin();
    try {
        for (char c : text) {
            if (static_cast<unsigned char>(c) < 32) continue;
            snd(g, "INSERT", {Value(std::string(1, c))});
            if (truth(snd(g, "TYPEOUT"))) break;
        }
    } catch (...) {
        rt::con::dispend();
        throw;
    }
    rt::con::dispend();
}

// A mouse click: on the menu, on the field's text (the cursor goes to the
// clicked column), or on another field (focus moves there when the current
// VALID and the target's WHEN pass).
void GetList::click(const Value& menu, const Value& mline) {
    const Value g = iv(oGet);
    const int r = rt::mrow(), c = rt::mcol();
    if (class_of(menu) == "TOPBARMENU" && num(snd(menu, "HITTEST", {Value(r), Value(c)})) != 0) {
        iv(nMenuID) = snd(menu, "MODALGET", {Value(0), mline});
        return;
    }
    const Value hit = snd(g, "HITTEST", {Value(r), Value(c)});
    if (is_num(hit, kHitOnText)) {
        // The cursor's screen column, which in a horizontally scrolled field
        // is not the field's column plus the text position.
        auto at = [&g] {
            if (const rt::screens::Get* get = rt::screens::as_get(g)) return get->cursor_col();
            return rt::con::col();
        };
        Value buf = snd(g, "BUFFER");
        const std::size_t limit = (buf.is_text() ? buf.text().size() : 0) + 2;
        for (std::size_t n = 0; at() > c && n < limit; ++n) {
            snd(g, "LEFT");
            if (truth(snd(g, "TYPEOUT"))) {
                snd(g, "HOME");
                break;
            }
        }
        for (std::size_t n = 0; at() < c && n < limit; ++n) {
            snd(g, "RIGHT");
            if (truth(snd(g, "TYPEOUT"))) {
                snd(g, "END");
                break;
            }
        }
    } else if (zero(hit)) {
        if (!iv(aGetList).is_nil() && hit_test(r, c, mline) != 0) {
            set_exit(g, xs::Mouse);
            iv(nLastExitState) = xs::Mouse;
        } else {
            set_exit(g, xs::Editing);
        }
    }
}

// ---- validation -----------------------------------------------------------------------

bool same_value(const Value& a, const Value& b) { return a.type() == b.type() && rt::ops::compare(a, b, true) == 0; }

// A check's answer where it is negated: a value that is no logical raises
// the argument error of the negation, whose logical substitute counts.
bool checked_answer(const Value& got) {
    if (got.is_logical()) return got.log();
    Value sub = rt::ops::arg_error(1077, ".NOT.", Args{got});
    return sub.is_logical() ? !sub.log() : false;
}

// The end of a WHEN check: the field's exit state from the answer, and a
// screen being killed refuses.
bool GetList::when_exit(const Value& field, bool answer) {
    if (killed()) {
        set_exit(field, xs::Escape);
        return false;
    }
    set_exit(field, answer ? xs::Editing : xs::Refused);
    return answer;
}

bool GetList::pre_validate(const Value& field_arg, const Value& mline) {
    rt::ProcFrame frame("HBGETLIST:GETPREVALIDATE");
    const Value g = field_arg.is_nil() ? iv(oGet) : field_arg;
    const Value desc = description_of(mline);
    bool answer = true;
    const Value when = snd(g, "PREBLOCK");
    if (when.is_block()) {
        snd(g, "_TYPE", {Value(std::string(1, snd(g, "VARGET").type_letter()))});
        const Value kept = iv(lUpdated);
        Args wa{g, desc};
        answer = checked_answer(rt::eval_block(when.block(), wa));
        if (!snd(g, "CONTROL").is_object() && !answer) snd(g, "DISPLAY");
        show_scoreboard();
        iv(lUpdated) = kept;
        make_last();
    }
    return when_exit(g, answer);
}

// The start of a VALID check: a field left by Esc passes and a bad date
// fails with its message, which ends the check with that answer; otherwise
// a changed buffer is assigned to the variable and the check goes on.
std::optional<bool> GetList::valid_start(const Value& g) {
    if (exit_is(g, xs::Escape)) return true;
    if (truth(snd(g, "BADDATE"))) {
        snd(g, "_TYPEOUT", {Value(false)});
        date_msg();
        show_scoreboard();
        return false;
    }
    if (truth(snd(g, "CHANGED"))) {
        snd(g, "ASSIGN");
        iv(lUpdated) = true;
    }
    return std::nullopt;
}

// A WHEN or VALID block may have changed the field's variable itself: the
// field puts the new value back through its own way of storing it. True
// when it did.
bool put_back_changed(const Value& g, const Value& before) {
    const Value after = snd(g, "VARGET");
    if (same_value(after, before)) return false;
    snd(g, "VARPUT", {after});
    return true;
}

// After the VALID block: the buffer shows the variable again, and the
// scoreboard is drawn anew.
void GetList::valid_shown(const Value& g, const Value& before) {
    put_back_changed(g, before);
    snd(g, "UPDATEBUFFER");
    show_scoreboard();
}

// The end of a VALID check that ran its block: the list becomes the last
// one read; a screen being killed leaves the field by Esc, and the check
// passes (true).
bool GetList::valid_killed(const Value& g) {
    make_last();
    if (!killed()) return false;
    set_exit(g, xs::Escape);
    return true;
}

bool GetList::post_validate(const Value& field_arg, const Value& mline) {
    rt::ProcFrame frame("HBGETLIST:GETPOSTVALIDATE");
    const Value g = field_arg.is_nil() ? iv(oGet) : field_arg;
    const Value desc = description_of(mline);
    bool answer = true;
    if (const auto early = valid_start(g)) return *early;
    {
        const int shape = rt::con::setcursor();
        snd(g, "RESET");
        rt::con::setcursor(shape);
    }
    const Value valid = snd(g, "POSTBLOCK");
    if (valid.is_block()) {
        const Value before = snd(g, "VARGET");
        const Value kept = iv(lUpdated);
        const int row = num(snd(g, "ROW")), col = num(snd(g, "COL"));
        const Value buf = snd(g, "BUFFER");
        rt::con::setpos(row, col + (buf.is_text() ? static_cast<int>(buf.text().size()) : 0));
        Args va{g, desc};
        answer = truth(rt::eval_block(valid.block(), va));
        rt::con::setpos(row, col);
        valid_shown(g, before);
        iv(lUpdated) = truth(snd(g, "CHANGED")) ? Value(true) : kept;
        if (valid_killed(g)) answer = true;
    }
    iv(lInvalid) = !answer;
    return answer;
}

// Leaving the current field for a jump: its control's or its own VALID.
bool GetList::leave_current_ok(const Value& mline) {
    const Value cur = field_at(num(iv(nPos)));
    const Value ctl = snd(cur, "CONTROL");
    if (ctl.is_object()) return truth(snd(self(), "GUIPOSTVALIDATE", {ctl, mline}));
    return post_validate(cur, mline);
}

// Entering the target of a jump: its control's or its own WHEN; a refused
// target is left with exit state 8.
bool GetList::enter_ok(int target, const Value& mline) {
    const Value t = field_at(target);
    const Value ctl = snd(t, "CONTROL");
    if (!ctl.is_object()) return pre_validate(t, mline);
    const bool ok = truth(snd(self(), "GUIPREVALIDATE", {ctl, mline}));
    if (!ok) set_exit(t, xs::Refused);
    return ok;
}

bool GetList::do_setkey(const Value& block) {
    rt::ProcFrame frame("HBGETLIST:GETDOSETKEY");
    const Value g = iv(oGet);
    if (truth(snd(g, "CHANGED"))) {
        snd(g, "ASSIGN");
        iv(lUpdated) = true;
    }
    const Value kept = iv(lUpdated);
    Args ka{iv(cReadProcName), iv(nReadProcLine), iv(cVarName)};
    const Value got = rt::eval_block(block.block(), ka);
    const bool used = got.is_logical() ? got.log() : true;
    show_scoreboard();
    snd(g, "UPDATEBUFFER");
    iv(lUpdated) = kept;
    make_last();
    if (killed()) set_exit(g, xs::Escape);
    return used;
}

// ---- the scoreboard -----------------------------------------------------------------

void GetList::show_scoreboard() {
    if (!rt::set_bool(rt::set_no::Scoreboard)) return;
    const int row = rt::con::row(), col = rt::con::col();
    const int shape = rt::con::setcursor(0);
    const int text = rt::set_bool(rt::set_no::Insert) ? 7 : 8;
    rt::con::put_text(0, 60, rt::screens::nationmsg(text), rt::con::attr_of(""));
    rt::con::setcursor(shape);
    rt::con::setpos(row, col);
}

void GetList::date_msg() {
    if (!rt::set_bool(rt::set_no::Scoreboard)) return;
    const int shape = std::max(1, rt::con::setcursor(0));
    const Value g = iv(oGet);
    const int row = num(snd(g, "ROW")), col = num(snd(g, "COL"));
    const std::string text = rt::screens::nationmsg(9);
    rt::con::put_text(0, 60, text, rt::con::attr_of(""));
    snd(g, "HOME");
    rt::con::setpos(row, col);
    rt::con::setcursor(shape);
    // Waits for a key and leaves it in the type-ahead buffer for the reader:
    // nothing else is waiting there when NEXTKEY() answers 0.
    if (rt::nextkey() == 0) {
        const int last = rt::lastkey();
        rt::keyput(rt::inkey(0));
        rt::setlastkey(last);
    }
    rt::con::put_text(0, 60, std::string(text.size(), ' '), rt::con::attr_of(""));
    rt::con::setpos(row, col);
    rt::con::setcursor(shape);
}

// ---- jumps: shortcuts and clicks --------------------------------------------------

int GetList::accelerator(int key, const Value& mline) {
    const char want = alt_char(key);
    if (want == 0) return 0;
    const int n = field_count(), cur = num(iv(nPos));
    // From the field after the current one to the last, then from the first
    // to the one before it: the current field is never a target.
    std::vector<int> order;
    for (int i = std::max(cur + 1, 1); i <= n; ++i) order.push_back(i);
    for (int i = 1; i < cur && i <= n; ++i) order.push_back(i);
    for (int i : order) {
        const Value f = field_at(i);
        const Value ctl = snd(f, "CONTROL");
        const Value cap = ctl.is_object() && class_of(ctl) != "TBROWSE" ? snd(ctl, "CAPTION") : snd(f, "CAPTION");
        if (!cap.is_text()) continue;
        const std::string& t = cap.text();
        const std::size_t amp = t.find('&');
        if (amp == std::string::npos || amp + 1 >= t.size()) continue;
        if (static_cast<char>(rt::lower_ch(static_cast<unsigned char>(t[amp + 1]))) != want) continue;
        if (!leave_current_ok(mline)) return 0;
        enter_ok(i, mline);  // a refusal leaves the target with exit state 8
        return i;
    }
    return 0;
}

int GetList::hit_test(int row, int col, const Value& mline) {
    iv(nNextGet) = 0;
    const int n = field_count();
    for (int i = 1; i <= n; ++i) {
        iv(nHitcode) = snd(field_at(i), "HITTEST", {Value(row), Value(col)});
        if (!zero(iv(nHitcode)) && iv(nHitcode).is_number()) {
            iv(nNextGet) = i;
            break;
        }
    }
    const int target = num(iv(nNextGet));
    if (target == 0) return 0;
    if (!leave_current_ok(mline) || !enter_ok(target, mline)) {
        iv(nNextGet) = 0;
        return 0;
    }
    return target;
}

// ---- fields with a control object -------------------------------------------------

// A control whose value is an item number as well: a list box or a radio group.
bool listish(const Value& ctl) {
    const std::string c = class_of(ctl);
    return !c.empty() && std::string_view("LISTBOX_HBRADIOGROUP").find(c) != std::string_view::npos;
}

// The control's value as its field's variable takes it: the item number for
// a list box or radio group over a number, its buffer otherwise.
Value control_value(const Value& ctl, const Value& var) {
    return listish(ctl) && var.is_number() ? snd(ctl, "VALUE") : snd(ctl, "BUFFER");
}

inline constexpr int kHitCaption = -1025, kHitDropButton = -4097, kHitScrollFirst = -3077, kHitScrollLast = -3073;
inline constexpr int kHitBrowseCell = -5121;
bool scroll_hit(int h) { return h >= kHitScrollFirst && h <= kHitScrollLast; }

void GetList::gui_reader(const Value& field, const Value& menu, const Value& mline) {
    rt::ProcFrame frame("HBGETLIST:GUIREADER");
    const int last = num(iv(nLastExitState));
    if (last != xs::Shortcut && last != xs::Mouse && !pre_validate(field, mline)) return;

    const Value ctl = snd(field, "CONTROL");
    if (mline.is_object()) snd(mline, "SHOW", {field});
    iv(nLastExitState) = 0;
    snd(ctl, "SELECT", {snd(field, "VARGET")});
    snd(ctl, "SETFOCUS");

    // The click that brought focus here acts on the control.
    if (exit_is(field, xs::Editing)) {
        const int hit = num(iv(nHitcode));
        if (hit > 0) snd(ctl, "SELECT", {Value(hit)});
        else if (hit == kHitCaption) snd(ctl, "SELECT");
        else if (hit == kHitOnText) snd(ctl, "SELECT", {Value(rt::key::LDown)});
        else if (hit == kHitDropButton) snd(ctl, "OPEN");
        else if (scroll_hit(hit)) snd(ctl, "SCROLL", {Value(hit)});
    }
    iv(nHitcode) = 0;

    bool entry = true;
    while (exit_is(field, xs::Editing) && !killed()) {
        // A control with nothing to choose is left at once; once its VALID
        // has refused it, keys are read for it all the same, so that the
        // screen does not loop between the two.
        if (entry && truth(snd(ctl, "TYPEOUT"))) set_exit(field, xs::Enter);
        entry = false;
        while (exit_is(field, xs::Editing) && !killed()) {
            gui_apply_key(ctl, rt::inkey(0), menu, mline);
            if (mline.is_object()) snd(mline, "SHOW", {field});
        }
        const int now = num(iv(nLastExitState));
        if (now == xs::Shortcut || now == xs::Mouse) continue;
        const bool ok = ctl.is_object() ? checked_answer(gui_post_validate(ctl, mline)) : post_validate(field, mline);
        if (!ok) set_exit(field, xs::Editing);
    }

    snd(field, "VARPUT", {control_value(ctl, snd(field, "VARGET"))});
    snd(ctl, "KILLFOCUS");
    if (mline.is_object()) snd(mline, "ERASE");
    if (class_of(ctl) == "LISTBOX" && truth(snd(ctl, "DROPDOWN")) && truth(snd(ctl, "ISOPEN"))) snd(ctl, "CLOSE");
}

// Key binding, then a shortcut to another field or to the menu. True when
// the binding used the key up; a key the menu took becomes 0.
bool GetList::control_key_first(const Value& field, int& key, int& menu_item, const Value& menu, const Value& mline) {
    Value bound = rt::setkey(key);
    if (bound.is_block() && do_setkey(bound)) return true;
    menu_item = 0;
    if (const int target = accelerator(key, mline); target != 0) {
        // The VALID of this field runs again in the reader, and the target's
        // WHEN again when it is entered.
        set_exit(field, xs::Shortcut);
        iv(nNextGet) = target;
    } else if (menu.is_object()) {
        const int item = num(snd(menu, "GETACCEL", {Value(key)}));
        if (item != 0) {
            menu_item = item;
            iv(nMenuID) = snd(menu, "MODALGET", {Value(item), mline});
            key = 0;
        } else if (truth(snd(menu, "ISSHORTCUT", {Value(key)}))) {
            key = 0;
        }
    }
    return false;
}

bool GetList::menu_click(const Value& menu, int row, int col, int menu_item, const Value& mline) {
    if (class_of(menu) != "TOPBARMENU" || zero(snd(menu, "HITTEST", {Value(row), Value(col)}))) return false;
    iv(nMenuID) = snd(menu, "MODALGET", {Value(menu_item), mline});
    return true;
}

// A click off the field: focus moves to the field clicked when the checks
// let it, else the click is ignored.
void GetList::jump_click(const Value& field, int row, int col, const Value& mline) {
    if (hit_test(row, col, mline) != 0) {
        set_exit(field, xs::Mouse);
        iv(nLastExitState) = xs::Mouse;
    } else {
        set_exit(field, xs::Editing);
    }
}

void GetList::gui_apply_key(const Value& ctl, int key, const Value& menu, const Value& mline) {
    rt::ProcFrame frame("HBGETLIST:GUIAPPLYKEY");
    const Value g = iv(oGet);
    int menu_item = 0;
    if (control_key_first(g, key, menu_item, menu, mline)) return;

    if (key != 0) {
        const std::string cls = class_of(ctl);
        auto follow = [&] {
            if (snd(g, "VARGET").is_number()) snd(g, "VARPUT", {snd(ctl, "VALUE")});
        };
        if (cls == "HBRADIOGROUP") {
            if (key == rt::key::Up || key == rt::key::Down) {
                snd(ctl, key == rt::key::Up ? "PREVITEM" : "NEXTITEM");
                key = 0;
            } else if (const int item = num(snd(ctl, "GETACCEL", {Value(key)})); item != 0) {
                snd(ctl, "SELECT", {Value(item)});
            }
            follow();
        } else if (cls == "CHECKBOX") {
            if (key == ' ') snd(ctl, "SELECT");
        } else if (cls == "PUSHBUTTON") {
            if (key == ' ') {
                snd(ctl, "SELECT", {Value(key)});
            } else if (key == rt::key::Enter) {
                snd(ctl, "SELECT");
                key = 0;
            }
        } else if (cls == "LISTBOX") {
            if (key == rt::key::Up || key == rt::key::Down) {
                snd(ctl, key == rt::key::Up ? "PREVITEM" : "NEXTITEM");
                key = 0;
            } else if (key == ' ') {
                if (truth(snd(ctl, "DROPDOWN")) && !truth(snd(ctl, "ISOPEN"))) {
                    snd(ctl, "OPEN");
                    key = 0;
                }
            } else if (key > 0 && key < 256) {
                // A character looks for the next item it begins.
                const Value at = snd(ctl, "VALUE");
                Args find{Value(std::string(1, static_cast<char>(key))), Value(num(at) + 1), Value(false),
                          Value(false)};
                if (const int item = num(snd(ctl, "FINDTEXT", std::move(find))); item != 0)
                    snd(ctl, "SELECT", {Value(item)});
            }
            follow();
        }
    }

    switch (key) {
        case rt::key::Up:
        case rt::key::ShiftTab: set_exit(g, xs::Up); break;
        case rt::key::Down:
        case rt::key::Tab: set_exit(g, xs::Down); break;
        case rt::key::Enter: set_exit(g, xs::Enter); break;
        case rt::key::Esc:
            if (rt::set_bool(rt::set_no::Escape)) set_exit(g, xs::Escape);
            break;
        case rt::key::PgUp:
        case rt::key::PgDn:
        case rt::key::ctrl('W'): set_exit(g, xs::Write); break;
        case rt::key::CtrlHome: set_exit(g, xs::Top); break;
        case rt::key::LDown:
        case rt::key::LDblClk: {
            const int r = rt::mrow(), c = rt::mcol();
            if (menu_click(menu, r, c, menu_item, mline)) break;
            const Value hit_v = snd(ctl, "HITTEST", {Value(r), Value(c)});
            const int hit = num(hit_v);
            bool kept_open = false;
            if (zero(hit_v)) {
                jump_click(g, r, c, mline);
            } else if (hit >= kHitOnText) {
                snd(ctl, "SELECT", {Value(hit)});
            } else if (hit == kHitDropButton) {
                if (!truth(snd(ctl, "ISOPEN"))) {
                    snd(ctl, "OPEN");
                    kept_open = true;
                }
            } else if (scroll_hit(hit)) {
                snd(ctl, "SCROLL", {Value(hit)});
                kept_open = true;
            }
            if (!kept_open && class_of(ctl) == "LISTBOX" && truth(snd(ctl, "DROPDOWN")) && truth(snd(ctl, "ISOPEN"))) {
                snd(ctl, "CLOSE");
                snd(ctl, "DISPLAY");
            }
            break;
        }
        default: break;
    }
}

// The field that carries a control: on a jump the target's checks run
// while the field in oGet is still the one being left.
Value GetList::field_of(const Value& ctl) {
    if (ctl.is_object() && iv(aGetList).is_array())
        for (const Value& f : *iv(aGetList).arr()) {
            const Value c = snd(f, "CONTROL");
            if (c.is_object() && c.obj() == ctl.obj()) return f;
        }
    return iv(oGet);
}

Value GetList::gui_pre_validate(const Value& ctl, const Value& mline) {
    rt::ProcFrame frame("HBGETLIST:GUIPREVALIDATE");
    const Value g = field_of(ctl);
    bool answer = true;
    const Value when = snd(g, "PREBLOCK");
    if (when.is_block()) {
        const Value before = snd(g, "VARGET");
        snd(g, "_TYPE", {Value(std::string(1, before.type_letter()))});
        const Value kept = iv(lUpdated);
        Args wa{g, description_of(mline)};
        answer = checked_answer(rt::eval_block(when.block(), wa));
        if (!put_back_changed(g, before) && class_of(ctl) != "TBROWSE") snd(g, "DISPLAY");
        show_scoreboard();
        iv(lUpdated) = kept;
        make_last();
    }
    return when_exit(g, answer);
}

Value GetList::gui_post_validate(const Value& ctl, const Value& mline) {
    rt::ProcFrame frame("HBGETLIST:GUIPOSTVALIDATE");
    const Value g = field_of(ctl);
    if (const auto early = valid_start(g)) return *early;
    snd(g, "RESET");
    snd(g, "DISPLAY");
    const bool browse = class_of(ctl) == "TBROWSE";
    if (!browse) {
        const Value var = snd(g, "VARGET");
        const Value own = control_value(ctl, var);
        if (!same_value(var, own)) {
            snd(g, "VARPUT", {own});
            iv(lUpdated) = true;
        }
    }
    Value answer = true;
    const Value valid = snd(g, "POSTBLOCK");
    if (valid.is_block()) {
        const Value before = snd(g, "VARGET");
        const Value kept = iv(lUpdated);
        Args va{g, description_of(mline)};
        answer = rt::eval_block(valid.block(), va);
        rt::con::setpos(num(snd(g, "ROW")), num(snd(g, "COL")));
        valid_shown(g, before);
        if (!browse) snd(ctl, "SELECT", {snd(g, "VARGET")});
        iv(lUpdated) = kept;
        if (valid_killed(g)) answer = true;
    }
    return answer;
}

// ---- browse fields ----------------------------------------------------------------

void GetList::tb_reader(const Value& field, const Value& menu, const Value& mline) {
    rt::ProcFrame frame("HBGETLIST:TBREADER");
    const int last = num(iv(nLastExitState));
    if (last != xs::Shortcut && last != xs::Mouse && !pre_validate(field, mline)) return;

    const Value browse = snd(field, "CONTROL");
    if (mline.is_object()) snd(mline, "SHOW", {field});
    iv(nLastExitState) = 0;
    const int shape = rt::con::setcursor(rt::con::CursorNone);
    const Value lite = snd(browse, "AUTOLITE");
    snd(browse, "_AUTOLITE", {Value(true)});
    snd(browse, "HILITE");

    // The click that brought focus here lands on the clicked cell.
    if (exit_is(field, xs::Editing) && is_num(iv(nHitcode), kHitBrowseCell)) {
        snd(browse, "_ROWPOS", {snd(browse, "MROWPOS")});
        snd(browse, "_COLPOS", {snd(browse, "MCOLPOS")});
        snd(browse, "INVALIDATE");
    }
    iv(nHitcode) = 0;

    while (exit_is(field, xs::Editing) && !killed()) {
        while (exit_is(field, xs::Editing) && !killed()) {
            // The browse draws a step at a time while no key is waiting.
            int key = 0;
            while (!truth(snd(browse, "STABILIZE")) && key == 0) key = rt::inkey();
            if (key == 0) key = rt::inkey(0);
            const Value got = snd(browse, "APPLYKEY", {Value(key)});
            if (is_num(got, -1)) {
                set_exit(field, xs::Escape);
                break;
            }
            if (is_num(got, 1)) {
                tb_apply_key(field, browse, key, menu, mline);
                if (mline.is_object()) snd(mline, "SHOW", {field});
            }
        }
        const int now = num(iv(nLastExitState));
        if (now == xs::Shortcut || now == xs::Mouse) continue;
        if (!post_validate(field, mline)) set_exit(field, xs::Editing);
    }

    snd(browse, "_AUTOLITE", {lite});
    snd(browse, "DEHILITE");
    if (mline.is_object()) snd(mline, "ERASE");
    rt::con::setcursor(shape);
}

void GetList::tb_apply_key(const Value& field, const Value& browse, int key, const Value& menu, const Value& mline) {
    rt::ProcFrame frame("HBGETLIST:TBAPPLYKEY");
    int menu_item = 0;
    if (control_key_first(field, key, menu_item, menu, mline)) return;
    switch (key) {
        case rt::key::Tab: set_exit(field, xs::Down); break;
        case rt::key::ShiftTab: set_exit(field, xs::Up); break;
        case rt::key::Enter:
            if (!truth(snd(browse, "STABLE"))) snd(browse, "FORCESTABLE");
            set_exit(field, xs::Enter);
            break;
        case rt::key::Esc:
            if (rt::set_bool(rt::set_no::Escape)) set_exit(field, xs::Escape);
            break;
        case rt::key::ctrl('W'): set_exit(field, xs::Write); break;
        case rt::key::LDown:
        case rt::key::LDblClk: {
            const int r = rt::mrow(), c = rt::mcol();
            if (menu_click(menu, r, c, menu_item, mline)) break;
            // A click inside the browse does nothing here.
            if (zero(snd(browse, "HITTEST", {Value(r), Value(c)}))) jump_click(field, r, c, mline);
            break;
        }
        default: break;
    }
}

// ---- messages ----------------------------------------------------------------------------

// An accessor: the old value; with an argument (NIL included), a new one.
Value GetList::accessor(Iv i, const Args& a) {
    Value old = iv(i);
    if (a.given(0)) iv(i) = a[0];
    return old;
}

Value GetList::send(std::string_view msg, Args& a) {
    static constexpr rt::PropRow<GetList> kProps[] = {
        {"AGETLIST", ivar<aGetList>},
        {"OGET", ivar<oGet>},
        {"NPOS", ivar<nPos>},
        {"BFORMAT", ivar<bFormat>},
        {"LUPDATED", ivar<lUpdated>},
        {"LKILLREAD", ivar<lKillRead>},
        {"LBUMPTOP", ivar<lBumpTop>},
        {"LBUMPBOT", ivar<lBumpBot>},
        {"NLASTEXITSTATE", ivar<nLastExitState>},
        {"NLASTPOS", ivar<nLastPos>},
        {"OACTIVEGET", ivar<oActiveGet>},
        {"CREADPROCNAME", ivar<cReadProcName>},
        {"NREADPROCLINE", ivar<nReadProcLine>},
        {"CVARNAME", ivar<cVarName>},
        {"LHASFOCUS", ivar<lHasFocus>},
        {"LINVALID", ivar<lInvalid>},
        {"NSAVECURSOR", ivar<nSaveCursor>},
        {"NHITCODE", ivar<nHitcode>},
        {"NNEXTGET", ivar<nNextGet>},
        {"NMENUID", ivar<nMenuID>},
    };
    static_assert(std::size(kProps) == kIvCount);
    static constexpr rt::ActionRow<GetList> kActions[] = {
        {"POSTACTIVEGET", &GetList::post_active_get},
        {"SHOWSCOREBOARD", &GetList::show_scoreboard},
        {"DATEMSG", &GetList::date_msg},
    };
    static_assert(rt::distinct_names(kProps, kActions));

    const rt::Prop p(msg, a);
    if (const auto* row = rt::find_row(kProps, p.name())) return row->access(*this, p);
    // Only the instance variables are assigned; the methods are called by their plain names.
    if (p.setting()) return rt::no_method(rt::upper(msg));
    const std::string& m = p.name();
    if (rt::run_action(kActions, *this, m)) return self();
    if (m == "NEW") {
        init(a[0]);
        return self();
    }
    if (m == "SETTLE") return settle(a[0], truth(a[1]));
    if (m == "READER") {
        reader(a[0], a[1]);
        return self();
    }
    if (m == "GETAPPLYKEY") {
        apply_key(rt::int_arg(a, 0), a[1], a[2]);
        return self();
    }
    if (m == "GETPREVALIDATE") return pre_validate(a[0], a[1]);
    if (m == "GETPOSTVALIDATE") return post_validate(a[0], a[1]);
    if (m == "GETDOSETKEY") return a[0].is_block() ? Value(do_setkey(a[0])) : Value(false);
    if (m == "GETREADVAR") return get_read_var();
    if (m == "ACCELERATOR") return accelerator(rt::int_arg(a, 0), a[1]);
    if (m == "HITTEST") return hit_test(rt::int_arg(a, 0), rt::int_arg(a, 1), a[2]);
    if (m == "GUIREADER") {
        gui_reader(a[0], a[1], a[2]);
        return self();
    }
    if (m == "GUIAPPLYKEY") {
        gui_apply_key(a[0], rt::int_arg(a, 1), a[2], a[3]);
        return self();
    }
    if (m == "GUIPREVALIDATE") return gui_pre_validate(a[0], a[1]);
    if (m == "GUIPOSTVALIDATE") return gui_post_validate(a[0], a[1]);
    if (m == "TBREADER") {
        tb_reader(a[0], a[1], a[2]);
        return self();
    }
    if (m == "TBAPPLYKEY") {
        tb_apply_key(a[0], a[1], rt::int_arg(a, 2), a[3], a[4]);
        return self();
    }
    if (m == "KILLREAD") return accessor(lKillRead, a);
    if (m == "GETACTIVE") return accessor(oActiveGet, a);
    if (m == "READUPDATED") return accessor(lUpdated, a);
    if (m == "READVAR") {
        Value old = iv(cVarName);
        if (a[0].is_text()) iv(cVarName) = a[0];
        return old;
    }
    if (m == "READEXIT") {
        Value old = rt::set(rt::set_no::Exit);
        if (a[0].is_logical()) rt::set(rt::set_no::Exit, a[0]);
        return old;
    }
    if (m == "UPDATED") return iv(lUpdated);
    if (m == "SETFORMAT") {
        Value old = iv(bFormat);
        if (!a[0].is_nil() || truth(a[1])) iv(bFormat) = a[0];
        return old;
    }
    if (m == "SETFOCUS") {
        rt::screens::getlist_set_active(self());
        make_last();
        snd(field_at(num(iv(nPos))), "SETFOCUS");
        return self();
    }
    return rt::no_method(m);
}

}  // namespace

// HBGETLIST([list]): a new field list; arguments go on to New.
RT_FUNC(HBGETLIST) {
    auto gl = std::make_shared<GetList>();
    Value o{rt::ObjectPtr(gl)};
    if (args.size() > 0) o.obj()->send("NEW", args);
    return o;
}

// CGET(): ends the running field-entry screen and empties GETLIST.
RT_FUNC(CGET) {
    RT_PROC("CGET");
    RT_LINE;
    rt::screens::kill_read();
    rt::public_declare("GETLIST", Value::array());
    return {};
}

// FUPD(): a one-field screen whose WHEN refuses, so it ends at once; .T.
RT_FUNC(FUPD) {
    RT_PROC("FUPD");
    const Value echo = rt::make_block(
        "FUPD", [](Args& a) { return a[0]; }, "tgetlist");
    RT_LINE;
    Value field(rt::ObjectPtr(rt::screens::make_get(0, 0, echo, "c")));
    const Value refuse = rt::make_block(
        "FUPD", [](Args&) { return Value(false); }, "tgetlist");
    if (field.is_object()) {
        Args pre{refuse};
        field.obj()->send("_PREBLOCK", pre);
    }
    RT_LINE;
    rt::screens::readmodal(Value::array({field}));
    return true;
}
