// The field-entry reader against stand-in fields that record what they are
// sent: the next-field rule, the key table, WHEN and VALID, key bindings,
// shortcuts and clicks, the outside functions and nested screens.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "clipboard_standin.h"
#include "fixtures.h"
#include "rt/errors.h"
#include "rt/readmodal.h"

namespace key = rt::key;
using rt::Args;
using rt::Value;

namespace {

// A field that answers the messages the reader sends: properties kept in a
// map ("_NAME" assigns), a variable of its own, and a log of every other
// message. It is one row long at ROW, COL, WIDTH columns wide.
class FakeGet final : public rt::Object, public std::enable_shared_from_this<FakeGet> {
public:
    // A message starting with "_" writes the key without the underscore, so "_EXITSTATE" sets
    // prop["EXITSTATE"], and a message named after a key is answered from here; tests prove no
    // exit state was set by the key's absence.
    std::map<std::string, Value> prop;
    // The field's variable: VARGET reads it and VARPUT replaces it.
    Value var;
    // Copy of var taken at SETFOCUS, which UNDO puts back.
    Value var_at_focus;
    // Names of the messages that matched no property, in the order sent; some tests compare the
    // whole sequence, so one extra message fails them.
    std::vector<std::string> log;
    // Runs before the message is handled, so it sees the arguments and can change prop before the
    // lookup answers, as when INSERT sets TYPEOUT to show a full field.
    std::function<void(const std::string&, Args&)> on;  // extra behaviour per message
    bool quiet = false;                                 // keeps no log

    // BUFFER and EXITSTATE are left unset, so a field starts with no exit state and takes its
    // buffer from var at SETFOCUS; the defaults place it on row 5, columns 10 to 17.
    FakeGet() {
        prop["ROW"] = 5;
        prop["COL"] = 10;
        prop["WIDTH"] = 8;
        prop["TYPE"] = "C";
        prop["NAME"] = "x";
        prop["CAPTION"] = "";
        for (const char* flag : {"PASSWORD", "NTOL", "MINUS", "TYPEOUT", "CHANGED", "BADDATE"}) prop[flag] = false;
        for (const char* none : {"CONTROL", "PREBLOCK", "POSTBLOCK", "SUBSCRIPT", "DECPOS", "MESSAGE"})
            prop[none] = Value();
        prop["UNTRANSFORM"] = 1;
        prop["POS"] = 1;
    }
    // The reader may check for this class name before treating an element as a field.
    std::string class_name() const override { return "GET"; }
    // Order matters: the on hook first, then "_" assignments, the variable messages, HITTEST, the
    // SETFOCUS and UNDO side effects, and last the property lookup or the log, so SETFOCUS and
    // UNDO are logged as well as acted on.
    Value send(std::string_view msg, Args& a) override {
        std::string m(msg);
        if (on) on(m, a);
        // Assumes a non-empty message name.
        if (m[0] == '_') {
            prop[m.substr(1)] = a[0];
            return a[0];
        }
        if (m == "VARGET") return var;
        if (m == "VARPUT") {
            var = a[0];
            return var;
        }
        // A hit needs the row to equal ROW and the column to lie in [COL, COL+WIDTH): with the
        // defaults, (5, 17) answers -2049 and (5, 18) answers 0.
        if (m == "HITTEST") {
            int r = rt::int_arg(a, 0), c = rt::int_arg(a, 1);
            int row = prop["ROW"].as_int(), col = prop["COL"].as_int(), w = prop["WIDTH"].as_int();
            return r == row && c >= col && c < col + w ? Value(-2049) : Value(0);
        }
        // A BUFFER a test set beforehand survives focus; otherwise it starts as the variable's
        // text.
        if (m == "SETFOCUS") {
            var_at_focus = var;
            if (!prop.count("BUFFER")) prop["BUFFER"] = rt::cstr(var);
        }
        // UNDO restores the focus-time copy even if VARPUT changed var since.
        if (m == "UNDO") var = var_at_focus;
        // An unset READER or EXITSTATE answers NIL without being logged, so the reader's reads of
        // them never show up as messages received.
        if ((m == "READER" || m == "EXITSTATE") && !prop.count(m)) return {};
        // Property reads are answered here and never logged, which is why got() sees only messages
        // that are not properties.
        if (auto it = prop.find(m); it != prop.end()) return it->second;
        if (!quiet) log.push_back(m);
        return {};
    }
    // The messages logged that are no reads of a property.
    bool got(const std::string& m) const { return std::find(log.begin(), log.end(), m) != log.end(); }
};

// Builds one field whose variable holds var, the text "abc" unless given.
std::shared_ptr<FakeGet> fake(Value var = "abc") {
    auto f = std::make_shared<FakeGet>();
    f->var = var;
    return f;
}

// Takes the arguments by value because send may change the Args it is handed.
Value send(const Value& o, std::string_view m, Args a = {}) { return o.obj()->send(m, a); }
// Non-text values come back inside angle brackets, so a NIL or a number can never equal an
// expected text.
std::string txt(const Value& v) { return v.is_text() ? v.text() : "<" + rt::cstr(v) + ">"; }
// Gives 999 for anything that is not an array, so a non-array never passes a length check of 0.
std::size_t len(const Value& v) { return v.is_array() ? v.arr()->size() : 999; }
// Puts the fields into an array of objects, the form HBGETLIST and READMODAL take.
Value list_of(const std::vector<std::shared_ptr<FakeGet>>& fs) {
    rt::Array a;
    for (auto& f : fs) a.push_back(rt::ObjectPtr(f));
    return Value::array(std::move(a));
}
// The reader object under test comes from HBGETLIST applied to that array.
Value new_list(const Value& fields) { return rt::call("HBGETLIST", {fields}); }
Value block(std::function<Value(Args&)> fn) { return rt::make_block("TEST", std::move(fn)); }

class GetListTest : public ::testing::Test {
protected:
    // The headless console lets tests queue keys and mouse events through h and read the screen
    // back.
    void SetUp() override {
        h = rt::con::headless();
        // As the system runs: insert mode on, the scoreboard off.
        rt::set(rt::set_no::Insert, Value(true));
        rt::set(rt::set_no::Scoreboard, Value(false));
    }
    // Installs fn as the SET KEY binding for key k.
    void bind(int k, std::function<Value(Args&)> fn) { rt::setkey(k, block(std::move(fn))); }
    rt::con::Headless* h = nullptr;
};

// ---- the next field -------------------------------------------------------------

TEST_F(GetListTest, SettleFollowsTheExitStates) {
    // One case a row, however long.
    // clang-format off
    struct Case {
        // Each row sets the list's state, runs SETTLE once and checks the field it returns, 0
        // meaning the read ends. The exit states follow the key table below: 1 Up, 2 Down, 3
        // Ctrl+Home, 5 Enter, 6 PgUp/PgDn, 7 Esc, 8 a refusing WHEN, 10 a click. For example "Up
        // on the first field enters it again": field 1 has 1, nPos is 1, so SETTLE gives 1 and
        // lBumpTop becomes true.
        const char* name;
        std::vector<Value> exits;  // exit states of the fields (NIL: never set)
        Value pos;                 // argument of Settle (NIL: nPos)
        bool initial;
        // nPos, nLastPos, nLastExitState and nNextGet, sent to the list below as "_" messages
        // before SETTLE runs.
        int npos, last_pos, last_exit, next_get;
        bool read_exit, bump_top, bump_bot;
        int want;
        // The exit state the list should hold afterwards, also expected on the field landed on.
        int want_last_exit;
        bool want_bump_top, want_bump_bot;
    } cases[] = {
        {"start without a position enters the first field", {Value(), Value()}, Value(0), true, 1, 0, 0, 0, false, false, false, 1, 2, false, false},
        {"start on field 2", {Value(), Value()}, Value(2), true, 1, 0, 0, 0, false, false, false, 2, 0, false, false},
        {"Down on field 1", {2, Value()}, Value(), false, 1, 0, 0, 0, false, false, false, 2, 2, false, false},
        {"Up on field 2", {0, 1}, Value(), false, 2, 0, 0, 0, false, false, false, 1, 1, false, false},
        {"Up on the first field enters it again", {1, 0}, Value(), false, 1, 0, 0, 0, false, false, false, 1, 2, true, false},
        {"Up on the first field with READEXIT ends", {1, 0}, Value(), false, 1, 0, 0, 0, true, false, false, 0, 1, false, false},
        {"Down on the last field enters it again", {0, 2}, Value(), false, 2, 0, 0, 0, false, false, false, 2, 1, false, true},
        {"Down on the last field with READEXIT ends", {0, 2}, Value(), false, 2, 0, 0, 0, true, false, false, 0, 2, false, false},
        {"Enter on the last field ends", {0, 5}, Value(), false, 2, 0, 0, 0, false, false, false, 0, 5, false, false},
        {"Ctrl+Home goes to the first field", {0, 0, 3}, Value(), false, 3, 0, 0, 0, false, false, false, 1, 2, true, false},
        {"Esc ends at once", {0, 7}, Value(), false, 2, 1, 0, 0, false, false, false, 0, 0, false, false},
        {"PgDn ends at once", {6, 0}, Value(), false, 1, 1, 3, 0, false, false, false, 0, 3, false, false},
        {"a shortcut jumps to nNextGet", {9, 0, 0}, Value(), false, 1, 0, 0, 3, false, false, false, 3, 0, false, false},
        {"a click jumps to nNextGet", {0, 0, 10}, Value(), false, 3, 0, 0, 1, false, false, false, 1, 0, false, false},
        {"a refusing field goes on as the last move", {2, 8, Value()}, Value(2), false, 2, 1, 2, 0, false, false, false, 3, 2, false, false},
        {"a refusing field after a jump back goes up", {0, 8, 0}, Value(2), false, 2, 3, 0, 2, false, false, false, 1, 1, false, false},
        {"a refusing field after a jump forward goes down", {0, 8, 0}, Value(2), false, 2, 1, 0, 2, false, false, false, 3, 2, false, false},
        {"the second field refuses: Down comes back to the first", {2, 8}, Value(2), false, 2, 1, 2, 0, false, false, false, 1, 1, false, true},
        {"the second field refuses: Enter ends", {5, 8}, Value(2), false, 2, 1, 5, 0, false, false, false, 0, 5, false, false},
        {"every field refuses: runs off the end", {8}, Value(1), false, 1, 0, 2, 0, false, false, false, 0, 1, false, true},
        {"Ctrl+Home onto a lone refusing field ends", {8}, Value(1), false, 1, 1, 2, 0, false, true, false, 0, 2, true, false},
        {"an exit state never set stays", {Value(), 0}, Value(1), false, 1, 0, 4, 0, false, false, false, 1, 0, false, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        // One field per entry; a NIL entry leaves EXITSTATE unset, which the field answers with
        // NIL.
        std::vector<std::shared_ptr<FakeGet>> fs;
        for (const Value& e : c.exits) {
            fs.push_back(fake());
            if (!e.is_nil()) fs.back()->prop["EXITSTATE"] = e;
        }
        Value gl = new_list(list_of(fs));
        send(gl, "_NPOS", {Value(c.npos)});
        send(gl, "_NLASTPOS", {Value(c.last_pos)});
        send(gl, "_NLASTEXITSTATE", {Value(c.last_exit)});
        send(gl, "_NNEXTGET", {Value(c.next_get)});
        send(gl, "_LBUMPTOP", {Value(c.bump_top)});
        send(gl, "_LBUMPBOT", {Value(c.bump_bot)});
        // SET EXIT decides whether Up on the first field or Down on the last ends the read instead
        // of bumping.
        rt::set(rt::set_no::Exit, Value(c.read_exit));
        // A NIL pos means the argument is absent rather than passed as NIL, which SETTLE tells
        // apart.
        Args sa;
        if (c.pos.is_nil()) sa.push_missing();
        else sa.push(c.pos);
        sa.push(Value(c.initial));
        EXPECT_EQ(send(gl, "SETTLE", sa).num(), c.want) << c.name;
        EXPECT_EQ(send(gl, "NLASTEXITSTATE").num(), c.want_last_exit) << c.name;
        EXPECT_EQ(send(gl, "LBUMPTOP").log(), c.want_bump_top) << c.name;
        EXPECT_EQ(send(gl, "LBUMPBOT").log(), c.want_bump_bot) << c.name;
        // The field SETTLE lands on by moving carries the final exit state; a jump to nNextGet is
        // left unchecked.
        if (c.want > 0 && c.want != c.next_get) {
            EXPECT_EQ(fs[static_cast<std::size_t>(c.want - 1)]->prop["EXITSTATE"].num(), c.want_last_exit) << c.name;
        }
    }
}

// ---- the key table -------------------------------------------------------------------

TEST_F(GetListTest, KeysSetExitStatesOrSendTheirMessage) {
    // Each row: a key, whether the field is a password field, the exit state it should set and the
    // one edit message it should send. Tab in a password field sets nothing, while Enter there
    // still sets 5.
    struct Case {
        int key;
        bool password;
        int exit;             // -1: none set
        const char* message;  // the edit sent, or null
    } cases[] = {
        {key::Up, false, 1, nullptr},
        {key::Up, true, -1, nullptr},
        {key::ShiftTab, false, 1, nullptr},
        {key::Down, false, 2, nullptr},
        {key::Tab, false, 2, nullptr},
        {key::Tab, true, -1, nullptr},
        {key::Enter, false, 5, nullptr},
        {key::Enter, true, 5, nullptr},
        {key::Esc, false, 7, "UNDO"},
        {key::Esc, true, 7, "UNDO"},
        {key::PgUp, false, 6, nullptr},
        {key::PgDn, false, 6, nullptr},
        {key::PgDn, true, -1, nullptr},
        {key::CtrlHome, false, 3, nullptr},
        {key::CtrlW, false, 6, nullptr},
        {key::CtrlW, true, -1, nullptr},
        {rt::key::ctrl('U'), true, -1, "UNDO"},
        {key::Home, false, -1, "HOME"},
        {key::Home, true, -1, nullptr},
        {key::End, false, -1, "END"},
        {key::Right, false, -1, "RIGHT"},
        {key::Left, false, -1, "LEFT"},
        {key::Left, true, -1, nullptr},
        {key::CtrlRight, false, -1, "WORDRIGHT"},
        {key::CtrlLeft, false, -1, "WORDLEFT"},
        {key::Backspace, false, -1, "BACKSPACE"},
        {key::Backspace, true, -1, "BACKSPACE"},
        {key::Del, false, -1, "DELETE"},
        {key::Del, true, -1, nullptr},
        {rt::key::ctrl('T'), false, -1, "DELWORDRIGHT"},
        {rt::key::ctrl('Y'), false, -1, "DELEND"},
        {rt::key::ctrl('Y'), true, -1, nullptr},
        {127, false, -1, "DELWORDLEFT"},
        {127, true, -1, nullptr},
        {rt::key::ctrl('X'), false, -1, "DELEND"},
        {'a', false, -1, "INSERT"},
        {'a', true, -1, "INSERT"},
        {0xAE, false, -1, "INSERT"},
        {key::CtrlEnd, false, -1, nullptr},
        {key::CtrlPgUp, false, -1, nullptr},
        {10, false, -1, nullptr},
        {key::F2, false, -1, nullptr},
    };
    // Every edit message watched: each case must send exactly its own one and none of the others.
    const char* edits[] = {"UNDO",      "HOME",   "END",          "RIGHT",  "LEFT",        "WORDRIGHT", "WORDLEFT",
                           "BACKSPACE", "DELETE", "DELWORDRIGHT", "DELEND", "DELWORDLEFT", "INSERT",    "OVERSTRIKE"};
    for (const auto& c : cases) {
        auto f = fake();
        f->prop["PASSWORD"] = c.password;
        Value gl = new_list(list_of({f}));
        // The key comes with two NIL arguments.
        send(gl, "GETAPPLYKEY", {Value(c.key), Value(), Value()});
        std::string what = "key " + std::to_string(c.key) + (c.password ? " password" : "");
        // No EXITSTATE key at all means the key wrote no exit state.
        if (c.exit < 0) EXPECT_FALSE(f->prop.count("EXITSTATE")) << what;
        else EXPECT_EQ(f->prop["EXITSTATE"].num(), c.exit) << what;
        for (const char* e : edits) {
            bool want = c.message && std::string(c.message) == e;
            EXPECT_EQ(f->got(e), want) << what << " " << e;
        }
    }
}

// With SET ESCAPE off, Esc neither leaves the field nor undoes it.
TEST_F(GetListTest, EscapeOffAndInsertModeAndOverstrike) {
    auto f = fake();
    Value gl = new_list(list_of({f}));
    rt::set(rt::set_no::Escape, Value(false));
    send(gl, "GETAPPLYKEY", {Value(key::Esc)});
    EXPECT_FALSE(f->prop.count("EXITSTATE"));
    EXPECT_FALSE(f->got("UNDO"));

    // Ins switches insert mode; the cursor shape kept for editing follows it.
    rt::set(rt::set_no::Insert, Value(true));
    // The saved cursor shape 1 becomes 3 when Ins turns insert mode off and back to 1 when it
    // turns on again.
    send(gl, "_NSAVECURSOR", {Value(1)});
    send(gl, "GETAPPLYKEY", {Value(key::Ins)});
    EXPECT_FALSE(rt::set_bool(rt::set_no::Insert));
    EXPECT_EQ(send(gl, "NSAVECURSOR").num(), 3);
    // With insert mode off a typed character goes to the field as OVERSTRIKE.
    send(gl, "GETAPPLYKEY", {Value('z')});
    EXPECT_TRUE(f->got("OVERSTRIKE"));
    EXPECT_FALSE(f->got("INSERT"));
    send(gl, "GETAPPLYKEY", {Value(key::Ins)});
    EXPECT_EQ(send(gl, "NSAVECURSOR").num(), 1);
    // A hidden saved shape stays hidden.
    send(gl, "_NSAVECURSOR", {Value(0)});
    // A saved shape of 0 is left at 0 by the switch.
    send(gl, "GETAPPLYKEY", {Value(key::Ins)});
    EXPECT_EQ(send(gl, "NSAVECURSOR").num(), 0);
}

// Typing past the end is signalled by TYPEOUT turning true on INSERT; with SET CONFIRM off the
// field is left as with Enter (5), with it on no exit state is set (-1 in the check).
TEST_F(GetListTest, TypingPastTheEndLeavesOnlyWithConfirmOff) {
    for (bool confirm : {false, true}) {
        auto f = fake();
        f->on = [&](const std::string& m, Args&) {
            if (m == "INSERT") f->prop["TYPEOUT"] = true;
        };
        Value gl = new_list(list_of({f}));
        rt::set(rt::set_no::Confirm, Value(confirm));
        send(gl, "GETAPPLYKEY", {Value('q')});
        EXPECT_EQ(f->prop.count("EXITSTATE") ? f->prop["EXITSTATE"].num() : -1, confirm ? -1 : 5) << confirm;
    }
}

// Number fields: "." jumps to the decimals, a second "-" is not typed, a
// zero drops its minus, a field left stores its value, and while its VALID
// has failed each character first clears the rest.
TEST_F(GetListTest, NumberFieldKeys) {
    // A number field whose variable holds 12 and whose buffer shows "  -0"; UNTRANSFORM gives the
    // value the reader sees as typed.
    auto numfield = [](double untransform, bool minus) {
        auto f = fake(Value(12));
        f->prop["TYPE"] = "N";
        f->prop["UNTRANSFORM"] = Value(untransform, 0);
        f->prop["MINUS"] = minus;
        f->prop["BUFFER"] = "  -0";
        return f;
    };
    {
        auto f = numfield(12, false);
        Value gl = new_list(list_of({f}));
        // "," acts as the decimal point: it moves to the decimals and marks the field changed
        // instead of being typed.
        send(gl, "GETAPPLYKEY", {Value(',')});
        EXPECT_TRUE(f->got("TODECPOS"));
        EXPECT_TRUE(f->prop["CHANGED"].log());
        EXPECT_FALSE(f->got("INSERT"));
    }
    {
        // Value -3 already carries a minus, so a second "-" is not typed.
        auto f = numfield(-3, true);
        Value gl = new_list(list_of({f}));
        send(gl, "GETAPPLYKEY", {Value('-')});
        EXPECT_FALSE(f->got("INSERT"));
    }
    {
        // A "-" typed into a zero field is kept: the field is not reset.
        auto f = numfield(0, false);
        // Typing the "-" sets MINUS, as a field would on a zero value.
        f->on = [&](const std::string& m, Args&) {
            if (m == "INSERT") f->prop["MINUS"] = true;
        };
        Value gl = new_list(list_of({f}));
        send(gl, "GETAPPLYKEY", {Value('-')});
        EXPECT_TRUE(f->got("INSERT"));
        EXPECT_FALSE(f->got("UPDATEBUFFER"));
        EXPECT_TRUE(f->prop["MINUS"].log());
        // Left with Enter, the lone minus counts as 0 and leaves the text.
        send(gl, "GETAPPLYKEY", {Value(key::Enter)});
        // Leaving with Enter drops the lone minus, stores 0 and redraws the buffer as "   0".
        EXPECT_FALSE(f->prop["MINUS"].log());
        EXPECT_EQ(f->var.num(), 0);
        EXPECT_EQ(f->prop["BUFFER"].text(), "   0");
        EXPECT_TRUE(f->got("ASSIGN"));
        EXPECT_TRUE(f->got("UPDATEBUFFER"));
    }
    {
        // A digit that leaves the value 0 shows 0 again.
        auto f = numfield(0, false);
        Value gl = new_list(list_of({f}));
        send(gl, "GETAPPLYKEY", {Value('0')});
        EXPECT_EQ(f->var.num(), 0);
        EXPECT_TRUE(f->got("UPDATEBUFFER"));
    }
    {
        // After a failed VALID: the rest is deleted, and a zero is replaced whole.
        auto f = numfield(0, false);
        Value gl = new_list(list_of({f}));
        // Marks the last VALID as failed, so the next character first deletes the rest and the
        // zero is cleared.
        send(gl, "_LINVALID", {Value(true)});
        send(gl, "GETAPPLYKEY", {Value('7')});
        ASSERT_GE(f->log.size(), 2u);
        EXPECT_EQ(f->log[0], "DELEND");
        EXPECT_TRUE(f->prop["CLEAR"].log());
    }
    {
        // A non-zero number left with Up is stored, its minus kept.
        auto f = numfield(-4, true);
        Value gl = new_list(list_of({f}));
        send(gl, "GETAPPLYKEY", {Value(key::Up)});
        EXPECT_TRUE(f->got("ASSIGN"));
        EXPECT_TRUE(f->prop["MINUS"].log());
        EXPECT_EQ(f->prop["BUFFER"].text(), "  -0");
    }
}

// With NTOL set, deleting keeps the number flush left. Backspace is followed by NUMTOLEFT; Del at
// position 6 with DECPOS 4 stays a plain DELETE, but at position 2, or with no DECPOS, it turns
// into BACKSPACE plus NUMTOLEFT. The whole log is compared.
TEST_F(GetListTest, NumbersLaidOutToTheLeft) {
    struct Case {
        int key;
        Value decpos;
        int pos;
        std::vector<std::string> want;
    } cases[] = {
        {key::Backspace, Value(), 3, {"BACKSPACE", "NUMTOLEFT"}},  {key::Del, Value(4), 6, {"DELETE"}},
        {key::Del, Value(4), 2, {"BACKSPACE", "NUMTOLEFT"}},       {key::Del, Value(), 2, {"BACKSPACE", "NUMTOLEFT"}},
        {rt::key::ctrl('Y'), Value(), 2, {"DELEND", "NUMTOLEFT"}},
    };
    for (const auto& c : cases) {
        auto f = fake(Value(5));
        f->prop["TYPE"] = "C";  // the layout is the NTOL flag's business alone
        f->prop["NTOL"] = true;
        f->prop["DECPOS"] = c.decpos;
        f->prop["POS"] = c.pos;
        Value gl = new_list(list_of({f}));
        send(gl, "GETAPPLYKEY", {Value(c.key)});
        EXPECT_EQ(f->log, c.want) << c.key << " at " << c.pos;
    }
}

// ---- the clipboard ----------------------------------------------------------------------

std::string& clip() { return test::clipboard_text(); }

TEST_F(GetListTest, CopyCutAndPaste) {
    test::ScopedClipboard gt;
    struct Case {
        Value var;
        std::string text;
    } copies[] = {
        {Value(12), "        12"},
        {Value(rt::Date{2451545}), "20000101"},
        {Value(true), ".T."},
        {Value("abc"), "abc"},
    };
    // Each variable is copied as its text: 12 as a ten-column "        12", the date 2451545 as
    // "20000101", true as ".T.".
    for (const auto& c : copies) {
        auto f = fake(c.var);
        Value gl = new_list(list_of({f}));
        // Ctrl+C stores the field first (ASSIGN) and deletes nothing.
        send(gl, "GETAPPLYKEY", {Value(rt::key::ctrl('C'))});
        EXPECT_EQ(clip(), c.text);
        EXPECT_TRUE(f->got("ASSIGN"));
        EXPECT_FALSE(f->got("DELEND"));
    }
    {
        // Ctrl+X copies the whole value and deletes only from the cursor on.
        auto f = fake(Value("whole"));
        Value gl = new_list(list_of({f}));
        send(gl, "GETAPPLYKEY", {Value(rt::key::ctrl('X'))});
        EXPECT_EQ(clip(), "whole");
        EXPECT_TRUE(f->got("DELEND"));
    }
    {
        // Pasted with Insert whatever the mode; characters below 32 dropped.
        clip() = std::string("1\r\n2\t3\x1A", 7) + std::string(1, '\0') + "4";
        // Insert mode is off, yet every pasted character must arrive as INSERT. The clipboard
        // holds 1, CR, LF, 2, Tab, 3, Ctrl+Z, NUL, 4; the NUL is appended separately because the
        // literal would end there, and all below 32 drop out, leaving "1234".
        rt::set(rt::set_no::Insert, Value(false));
        auto f = fake();
        std::string typed;
        f->on = [&](const std::string& m, Args& a) {
            if (m == "INSERT") typed += a[0].text();
        };
        Value gl = new_list(list_of({f}));
        send(gl, "GETAPPLYKEY", {Value(rt::key::ctrl('V'))});
        EXPECT_EQ(typed, "1234");
        EXPECT_FALSE(f->got("OVERSTRIKE"));
    }
}

TEST_F(GetListTest, AMegabytePasteStopsWhenTheFieldIsFull) {
    test::ScopedClipboard gt;
    // One mebibyte of "x"; the field reports full at the 300th INSERT, so the paste must stop
    // after exactly 300 characters.
    clip() = std::string(std::size_t{1} << 20, 'x');
    auto f = fake();
    std::size_t typed = 0;
    f->on = [&](const std::string& m, Args&) {
        if (m == "INSERT" && ++typed == 300) f->prop["TYPEOUT"] = true;
    };
    Value gl = new_list(list_of({f}));
    send(gl, "GETAPPLYKEY", {Value(rt::key::ctrl('V'))});
    EXPECT_EQ(typed, 300u);
    // dispcount must still be 0 after the paste.
    EXPECT_EQ(rt::con::dispcount(), 0);
}

// ---- key bindings ---------------------------------------------------------------------

TEST_F(GetListTest, KeyBindingsUseTheKeyUnlessTheyGiveFalse) {
    // Only a binding that gives false lets the key act as well; true, NIL and 3 all stop it, so no
    // exit state is set.
    struct Case {
        Value answer;
        bool applied;
    } cases[] = {{Value(false), true}, {Value(true), false}, {Value(), false}, {Value(3), false}};
    for (const auto& c : cases) {
        auto f = fake();
        f->prop["NAME"] = "sec";
        f->prop["CHANGED"] = true;
        Value gl = new_list(list_of({f}));
        // Routine name, line, current field and POSTACTIVEGET are set up so the binding receives
        // them as its three arguments.
        send(gl, "_CREADPROCNAME", {Value("LOCKDLG")});
        send(gl, "_NREADPROCLINE", {Value(42)});
        send(gl, "_OGET", {Value(rt::ObjectPtr(f))});
        send(gl, "POSTACTIVEGET");
        std::vector<Value> seen;
        // Keeps the arguments: routine name, line and the variable name upper-cased, "sec"
        // becoming "SEC".
        bind(key::Up, [&](Args& a) {
            seen = a.values();
            return c.answer;
        });
        send(gl, "GETAPPLYKEY", {Value(key::Up)});
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0].text(), "LOCKDLG");
        EXPECT_EQ(seen[1].num(), 42);
        EXPECT_EQ(seen[2].text(), "SEC");
        EXPECT_TRUE(f->got("ASSIGN"));  // a changed field is stored before the block runs
        EXPECT_TRUE(f->got("UPDATEBUFFER"));
        // lUpdated turns true because the field was marked CHANGED and stored before the block
        // ran.
        EXPECT_TRUE(send(gl, "LUPDATED").log());
        EXPECT_EQ(f->prop.count("EXITSTATE") > 0, c.applied) << rt::cstr(c.answer);
        // Afterwards this list is the last one again.
        EXPECT_EQ(rt::screens::getlist_last().obj(), gl.obj());
    }
}

// GETREADVAR upper-cases the name and appends each subscript: {2} gives AVL[2], {1, "k"} gives
// M[1]["k"], and a NIL subscript leaves the bare name.
TEST_F(GetListTest, ReadVarNamesTheVariableWithItsSubscripts) {
    struct Case {
        const char* name;
        Value subs;
        const char* want;
    } cases[] = {
        {"sec", Value(), "SEC"},
        {"aVl", Value::array({Value(2)}), "AVL[2]"},
        {"m", Value::array({Value(1), Value("k")}), "M[1][\"k\"]"},
    };
    for (const auto& c : cases) {
        auto f = fake();
        f->prop["NAME"] = c.name;
        f->prop["SUBSCRIPT"] = c.subs;
        Value gl = new_list(list_of({f}));
        EXPECT_EQ(txt(send(gl, "GETREADVAR")), c.want);
    }
}

// ---- WHEN and VALID -----------------------------------------------------------------

TEST_F(GetListTest, PreValidateRunsTheWhenBlock) {
    auto f = fake(Value(7));
    Value gl = new_list(list_of({f}));
    std::vector<Value> seen;
    // The WHEN block gets two arguments: the second is the descriptor, here one element long since
    // no message line is set.
    f->prop["PREBLOCK"] = block([&](Args& a) {
        seen = a.values();
        send(gl, "_LUPDATED", {Value(true)});  // what a block does to lUpdated is undone
        return Value(false);
    });
    EXPECT_FALSE(send(gl, "GETPREVALIDATE", {Value(rt::ObjectPtr(f)), Value()}).log());
    // A refusing WHEN gives exit state 8; the type is refreshed to "N" from the numeric variable 7
    // and the field is redrawn.
    EXPECT_EQ(f->prop["EXITSTATE"].num(), 8);
    EXPECT_EQ(f->prop["TYPE"].text(), "N");
    EXPECT_TRUE(f->got("DISPLAY"));
    EXPECT_FALSE(send(gl, "LUPDATED").log());
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_TRUE(seen[1].is_array());
    EXPECT_EQ(seen[1].arr()->size(), 1u);  // no message line: {.F.}

    // A WHEN giving true clears the exit state to 0.
    f->prop["PREBLOCK"] = block([](Args&) { return Value(true); });
    EXPECT_TRUE(send(gl, "GETPREVALIDATE", {Value(rt::ObjectPtr(f))}).log());
    EXPECT_EQ(f->prop["EXITSTATE"].num(), 0);

    // After lKillRead the WHEN is not consulted: the answer is false and the exit state 7, as for
    // Esc.
    send(gl, "_LKILLREAD", {Value(true)});
    EXPECT_FALSE(send(gl, "GETPREVALIDATE", {Value(rt::ObjectPtr(f))}).log());
    EXPECT_EQ(f->prop["EXITSTATE"].num(), 7);
}

TEST_F(GetListTest, AWhenThatGivesNoLogicalRaisesTheArgumentError) {
    std::vector<int> codes;
    std::vector<std::string> ops;
    // Records each error's general code and operation; answering false offers no substitute value.
    rt::errorblock(block([&](Args& a) {
        rt::Error* e = rt::as_error(a[0]);
        codes.push_back(e->gencode);
        ops.push_back(e->operation.text());
        return Value(false);  // the default: no substitute
    }));
    auto f = fake();
    Value gl = new_list(list_of({f}));
    // A WHEN giving a text raises code 1 on ".NOT." and the field is refused with 8.
    f->prop["PREBLOCK"] = block([](Args&) { return Value("yes"); });
    EXPECT_FALSE(send(gl, "GETPREVALIDATE", {Value(rt::ObjectPtr(f))}).log());
    EXPECT_EQ(f->prop["EXITSTATE"].num(), 8);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0], 1);
    EXPECT_EQ(ops[0], ".NOT.");

    // A WHEN that raises: the error goes to the error block; a BREAK out of
    // it leaves the screen and gives the caller's state back.
    rt::errorblock(block([](Args& a) -> Value { rt::do_break(a[0]); }));
    // raise hands the error to the error block set above, which breaks out with it.
    f->prop["PREBLOCK"] = block([](Args&) {
        rt::Error e = rt::new_error(5, "Zero divisor", "/");
        return rt::raise(e);
    });
    Value outer = new_list(list_of({fake()}));
    // Makes outer the running list so the test can see it restored after the break.
    rt::screens::getlist_set_active(outer);
    // sequence reports false when a BREAK left it, hence the negation.
    bool broke = !rt::sequence([&] { rt::call("READMODAL", {list_of({f})}); });
    EXPECT_TRUE(broke);
    EXPECT_EQ(rt::screens::getlist_active().obj(), outer.obj());
    EXPECT_TRUE(send(outer, "LHASFOCUS").log());
}

// Only a logical true passes VALID; false, a text and NIL all refuse. In each case LINVALID is the
// opposite, the changed field is stored and reset, and the block runs with the cursor at row 5,
// column 14: COL 10 plus the four characters of "abcd".
TEST_F(GetListTest, PostValidateRunsTheValidBlock) {
    struct Case {
        const char* name;
        Value answer;
        bool want;
    } cases[] = {{"true passes", Value(true), true},
                 {"false refuses", Value(false), false},
                 {"a text refuses", Value("ok"), false},
                 {"NIL refuses", Value(), false}};
    for (const auto& c : cases) {
        auto f = fake(Value(1));
        f->prop["CHANGED"] = true;
        f->prop["BUFFER"] = "abcd";
        int cur_row = -1, cur_col = -1;
        f->prop["POSTBLOCK"] = block([&](Args&) {
            cur_row = rt::con::row();
            cur_col = rt::con::col();
            return c.answer;
        });
        Value gl = new_list(list_of({f}));
        EXPECT_EQ(send(gl, "GETPOSTVALIDATE", {Value(rt::ObjectPtr(f))}).log(), c.want) << c.name;
        EXPECT_EQ(send(gl, "LINVALID").log(), !c.want) << c.name;
        EXPECT_TRUE(send(gl, "LUPDATED").log()) << c.name;
        EXPECT_TRUE(f->got("ASSIGN"));
        EXPECT_TRUE(f->got("RESET"));
        EXPECT_EQ(cur_row, 5);
        EXPECT_EQ(cur_col, 14);  // just after the text
    }
    {
        // Esc leaves without a VALID check; a bad date is refused before it.
        auto f = fake();
        // Esc (7) skips VALID and passes; a bad date with Enter (5) is refused before VALID runs,
        // and TYPEOUT is cleared.
        bool ran = false;
        f->prop["POSTBLOCK"] = block([&](Args&) {
            ran = true;
            return Value(false);
        });
        Value gl = new_list(list_of({f}));
        f->prop["EXITSTATE"] = 7;
        EXPECT_TRUE(send(gl, "GETPOSTVALIDATE", {Value(rt::ObjectPtr(f))}).log());
        f->prop["EXITSTATE"] = 5;
        f->prop["BADDATE"] = true;
        f->prop["TYPEOUT"] = true;
        EXPECT_FALSE(send(gl, "GETPOSTVALIDATE", {Value(rt::ObjectPtr(f))}).log());
        EXPECT_FALSE(f->prop["TYPEOUT"].log());
        EXPECT_FALSE(ran);
    }
    {
        // A VALID that changes the variable: stored again and shown.
        auto f = fake(Value(1));
        // When VALID changes the variable to 99, exactly one VARPUT carries 99 back and the buffer
        // is redrawn.
        f->prop["POSTBLOCK"] = block([&](Args&) {
            f->var = Value(99);
            return Value(true);
        });
        std::vector<Value> put;
        f->on = [&](const std::string& m, Args& a) {
            if (m == "VARPUT") put.push_back(a[0]);
        };
        Value gl = new_list(list_of({f}));
        EXPECT_TRUE(send(gl, "GETPOSTVALIDATE", {Value(rt::ObjectPtr(f))}).log());
        ASSERT_EQ(put.size(), 1u);
        EXPECT_EQ(put[0].num(), 99);
        EXPECT_TRUE(f->got("UPDATEBUFFER"));
    }
}

// ---- shortcuts and clicks -------------------------------------------------------------

TEST_F(GetListTest, AcceleratorFindsTheCaptionAfterTheCurrentField) {
    // Captions by field: 1 "&Save", 2 "Plain", 3 "&", 4 "&Sum", 5 "&1 first"; field 3 has no
    // letter after the ampersand.
    std::vector<std::shared_ptr<FakeGet>> fs;
    for (const char* cap : {"&Save", "Plain", "&", "&Sum", "&1 first"}) {
        fs.push_back(fake());
        fs.back()->prop["CAPTION"] = cap;
    }
    Value gl = new_list(list_of(fs));
    // The search starts after the current field and wraps: Alt+S from 1 finds 4, from 4 wraps to
    // 1, from 2 finds 4, and 0 means no target.
    struct Case {
        int pos, key, want;
    } cases[] = {
        {1, rt::key::alt('S'), 4},
        {4, rt::key::alt('S'), 1},
        {2, rt::key::alt('S'), 4},
        {1, 376, 5},  // Alt+1
        {5, 376, 0},  // the current field is never a target
        {1, 271, 0},  // below the first row (Shift+Tab)
        {1, 282, 0},  // past "qwertyuiop"
        {1, 385, 0},  // Alt+0: no caption with "&0"
        {1, rt::key::alt('M'), 0},
    };
    for (const auto& c : cases) {
        send(gl, "_NPOS", {Value(c.pos)});
        EXPECT_EQ(send(gl, "ACCELERATOR", {Value(c.key), Value()}).num(), c.want) << c.pos << " " << c.key;
    }
    // A refused VALID of the current field stops the jump.
    fs[0]->prop["POSTBLOCK"] = block([](Args&) { return Value(false); });
    // Field 1's VALID now refuses, so Alt+S from it gives 0 and leaves LINVALID set.
    send(gl, "_NPOS", {Value(1)});
    EXPECT_EQ(send(gl, "ACCELERATOR", {Value(rt::key::alt('S')), Value()}).num(), 0);
    EXPECT_TRUE(send(gl, "LINVALID").log());
}

TEST_F(GetListTest, AShortcutToARefusingFieldMovesOnInItsDirection) {
    // Field 3 has the shortcut "&Go" but a WHEN that refuses, so the focus passes on in the jump's
    // direction: from 1 it ends on 4, from 4 on 2. The refusing field still receives SETFOCUS,
    // which is why 3 appears in the expected list.
    struct Case {
        const char* name;
        int start;
        std::vector<int> visited;
    } cases[] = {
        {"forward from field 1: passed on to field 4", 1, {1, 3, 4}},
        {"back from field 4: passed on to field 2", 4, {4, 3, 2}},
    };
    for (const auto& c : cases) {
        std::vector<std::shared_ptr<FakeGet>> fs;
        for (int i = 0; i < 4; ++i) fs.push_back(fake());
        fs[2]->prop["CAPTION"] = "&Go";
        fs[2]->prop["PREBLOCK"] = block([](Args&) { return Value(false); });
        std::vector<int> visited;
        for (int i = 0; i < 4; ++i)
            fs[static_cast<std::size_t>(i)]->on = [&visited, i](const std::string& m, Args&) {
                if (m == "SETFOCUS") visited.push_back(i + 1);
            };
        // Alt+G makes the jump, Esc ends the read on whichever field it reached.
        h->key(rt::key::alt('G'));
        h->key(key::Esc);
        // The second argument is the starting field.
        rt::call("READMODAL", {list_of(fs), Value(c.start)});
        EXPECT_EQ(visited, c.visited) << c.name;
    }
}

TEST_F(GetListTest, AValidThatRaisesGoesToTheErrorBlock) {
    int errors = 0;
    rt::errorblock(block([&](Args&) {
        ++errors;
        return Value(false);
    }));
    auto f = fake();
    // An error raised inside VALID goes to the error block once and counts as a refusal.
    f->prop["POSTBLOCK"] = block([](Args&) {
        rt::Error e = rt::new_error(14, "Variable does not exist", "NOSUCH");
        return rt::raise(e);
    });
    Value gl = new_list(list_of({f}));
    EXPECT_FALSE(send(gl, "GETPOSTVALIDATE", {Value(rt::ObjectPtr(f))}).log());
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(send(gl, "LINVALID").log());
}

TEST_F(GetListTest, ClicksMoveTheCursorOrTheFocus) {
    // An event mask of 255 lets mouse clicks reach the reader as keys.
    rt::set(rt::set_no::EventMask, Value(255));
    auto a = fake(), b = fake();
    b->prop["ROW"] = 7;
    int refuse_when = 0;
    // Field b, row 7, columns 10 to 17, refuses its WHEN whenever refuse_when is non-zero.
    b->prop["PREBLOCK"] = block([&](Args&) { return Value(refuse_when == 0); });
    Value gl = new_list(list_of({a, b}));
    send(gl, "_NPOS", {Value(1)});
    struct Case {
        const char* name;
        int row, col;
        bool when_refuses;
        int want_exit;  // -1 none
        int want_next;
    } cases[] = {
        {"a click on no field is ignored", 20, 0, false, 0, 0},
        {"a click on the other field moves there", 7, 12, false, 10, 2},
        {"not when its WHEN refuses", 7, 12, true, 0, 0},
    };
    for (const auto& c : cases) {
        // The exit state is erased each round so a missing one shows as -1.
        a->prop.erase("EXITSTATE");
        refuse_when = c.when_refuses;
        h->mouse(key::LDown, c.row, c.col);
        // The click is taken from the queue first, as the reader's loop would, so its position is
        // current when GETAPPLYKEY reads it.
        ASSERT_EQ(rt::inkey(0), key::LDown);
        send(gl, "GETAPPLYKEY", {Value(key::LDown), Value(), Value()});
        // A click inside b (7, 12) leaves a with exit state 10 and nNextGet 2; a click on no field
        // or a refused WHEN leaves both at 0.
        EXPECT_EQ(a->prop.count("EXITSTATE") ? a->prop["EXITSTATE"].num() : -1, c.want_exit) << c.name;
        EXPECT_EQ(send(gl, "NNEXTGET").num(), c.want_next) << c.name;
    }
    // In a password field a click does nothing.
    a->prop["PASSWORD"] = true;
    // With a as a password field the same click sets no exit state.
    a->prop.erase("EXITSTATE");
    refuse_when = 0;
    h->mouse(key::LDown, 7, 12);
    rt::inkey(0);
    send(gl, "GETAPPLYKEY", {Value(key::LDown)});
    EXPECT_FALSE(a->prop.count("EXITSTATE"));
}

TEST_F(GetListTest, AClickOnTheMenuRunsIt) {
    rt::set(rt::set_no::EventMask, Value(255));
    // A menu whose HITTEST always hits and whose MODALGET answers 6.
    struct Menu final : rt::Object {
        std::vector<std::string> got;
        std::string class_name() const override { return "TOPBARMENU"; }
        Value send(std::string_view m, Args&) override {
            got.emplace_back(m);
            if (m == "HITTEST") return 1;
            if (m == "MODALGET") return 6;
            return 0;
        }
    };
    auto menu = std::make_shared<Menu>();
    auto f = fake();
    Value gl = new_list(list_of({f}));
    h->mouse(key::LDown, 0, 3);
    rt::inkey(0);
    // The menu is passed as the second argument and is tried before the fields: its answer becomes
    // nMenuId and no field receives HITTEST.
    send(gl, "GETAPPLYKEY", {Value(key::LDown), Value(rt::ObjectPtr(menu)), Value()});
    EXPECT_EQ(send(gl, "NMENUID").num(), 6);
    EXPECT_FALSE(f->got("HITTEST"));
}

// ---- READMODAL -----------------------------------------------------------------------

TEST_F(GetListTest, ReadModalWithNothingOrAStartOutsideTheList) {
    // An empty list gives false and leaves the cursor at row 23, column 0.
    rt::con::setpos(3, 3);
    EXPECT_FALSE(rt::call("READMODAL", {Value::array()}).log());
    EXPECT_EQ(rt::con::row(), 23);
    EXPECT_EQ(rt::con::col(), 0);

    std::vector<int> codes;
    rt::errorblock(block([&](Args& a) {
        codes.push_back(rt::as_error(a[0])->gencode);
        return Value(false);
    }));
    // A start of 3 or -1 in a two-field list raises code 2 each time and focuses no field.
    for (int start : {3, -1}) {
        auto f = fake();
        EXPECT_FALSE(rt::call("READMODAL", {list_of({f, fake()}), Value(start)}).log());
        EXPECT_FALSE(f->got("SETFOCUS"));
    }
    EXPECT_EQ(codes, (std::vector<int>{2, 2}));
}

TEST_F(GetListTest, ReadModalRunsTheFieldsInOrder) {
    auto a = fake(Value("one")), b = fake(Value("two"));
    // b's WHEN passes, so Down, Up, Enter, Enter visit a, b, a, b, each focus ended before the
    // next begins.
    b->prop["PREBLOCK"] = block([](Args&) { return Value(true); });
    std::vector<std::string> order;
    auto trace = [&order](const char* who) {
        return [&order, who](const std::string& m, Args&) {
            if (m == "SETFOCUS" || m == "KILLFOCUS") order.push_back(std::string(who) + m);
        };
    };
    a->on = trace("a");
    b->on = trace("b");
    h->key(key::Down);
    h->key(key::Up);
    h->key(key::Enter);
    h->key(key::Enter);
    // The cursor shape 2 set here must be back once the read ends.
    rt::con::setcursor(2);
    EXPECT_FALSE(rt::call("READMODAL", {list_of({a, b})}).log());
    EXPECT_EQ(order, (std::vector<std::string>{"aSETFOCUS", "aKILLFOCUS", "bSETFOCUS", "bKILLFOCUS", "aSETFOCUS",
                                               "aKILLFOCUS", "bSETFOCUS", "bKILLFOCUS"}));
    EXPECT_EQ(rt::con::setcursor(), 2);
    EXPECT_EQ(rt::con::row(), 23);
    // After the read no list is running, yet the last one is still kept.
    EXPECT_FALSE(rt::screens::getlist_active().is_object());
    EXPECT_TRUE(rt::screens::getlist_last().is_object());
}

TEST_F(GetListTest, ReadModalReturnsWhetherAVariableWasChanged) {
    auto a = fake(Value("one"));
    a->on = [&](const std::string& m, Args&) {
        if (m == "INSERT") a->prop["CHANGED"] = true;
    };
    // Typing "x" marks a changed, so READMODAL and UPDATED report true.
    h->keys("x");
    h->key(key::Enter);
    EXPECT_TRUE(rt::call("READMODAL", {list_of({a})}).log());
    EXPECT_TRUE(rt::call("UPDATED").log());
    // READUPDATED gives the old flag back and stores the new one.
    EXPECT_TRUE(rt::call("READUPDATED", {Value(false)}).log());
    EXPECT_FALSE(rt::call("UPDATED").log());
}

TEST_F(GetListTest, AFieldWithNothingToEditIsLeftWithoutAKey) {
    // A field with an empty buffer and one already typed out are both left with exit state 5
    // without any key being read.
    auto a = fake(), b = fake();
    a->prop["BUFFER"] = "";
    b->prop["TYPEOUT"] = true;
    EXPECT_FALSE(rt::call("READMODAL", {list_of({a, b})}).log());
    EXPECT_EQ(a->prop["EXITSTATE"].num(), 5);
    EXPECT_EQ(b->prop["EXITSTATE"].num(), 5);
    // One that its VALID refuses reads keys, so Esc still leaves it.
    auto c = fake();
    // An empty buffer whose VALID refuses still reads keys: Enter is refused, Esc leaves with 7,
    // and no key is left over.
    c->prop["BUFFER"] = "";
    c->prop["POSTBLOCK"] = block([](Args&) { return Value(false); });
    h->key(key::Enter);
    h->key(key::Esc);
    rt::call("READMODAL", {list_of({c})});
    EXPECT_EQ(c->prop["EXITSTATE"].num(), 7);
    EXPECT_EQ(h->pending(), 0u);
}

TEST_F(GetListTest, AValidThatRefusesKeepsTheFieldAndReadsOn) {
    auto a = fake();
    int tries = 0;
    // VALID passes on its third call, so all three Enters are consumed and none remain.
    a->prop["POSTBLOCK"] = block([&](Args&) { return Value(++tries >= 3); });
    for (int i = 0; i < 3; ++i) h->key(key::Enter);
    rt::call("READMODAL", {list_of({a})});
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(h->pending(), 0u);
}

TEST_F(GetListTest, TenThousandKeysQueuedAtOnce) {
    auto a = fake();
    std::size_t typed = 0;
    a->on = [&](const std::string& m, Args&) {
        if (m == "INSERT") ++typed;
    };
    // All 10000 letters and the Enter are in the queue before the read starts; every letter must
    // be typed and the queue left empty.
    for (int i = 0; i < 10000; ++i) rt::keyput('a' + i % 26);
    rt::keyput(key::Enter);
    rt::call("READMODAL", {list_of({a})});
    EXPECT_EQ(typed, 10000u);
    EXPECT_EQ(rt::nextkey(), 0);
}

// ---- the outside functions ---------------------------------------------------------

TEST_F(GetListTest, OutsideFunctionsWithoutAScreen) {
    // Without a running screen GETACTIVE only keeps a value: setting returns the old one, no
    // argument reads it, and a NIL argument is stored like any other.
    EXPECT_TRUE(rt::call("GETACTIVE").is_nil());
    EXPECT_TRUE(rt::call("GETACTIVE", {Value("f1")}).is_nil());
    EXPECT_EQ(txt(rt::call("GETACTIVE")), "f1");             // no argument: unchanged
    EXPECT_EQ(txt(rt::call("GETACTIVE", {Value()})), "f1");  // NIL is an argument
    EXPECT_TRUE(rt::call("GETACTIVE").is_nil());
    // READVAR works the same way, its old value being ""; a number argument is answered with
    // "MNU".
    EXPECT_EQ(txt(rt::call("READVAR", {Value("MNU")})), "");
    EXPECT_EQ(txt(rt::call("READVAR")), "MNU");
    EXPECT_EQ(txt(rt::call("READVAR", {Value(5)})), "MNU");
    // READKILL and READEXIT return their previous setting: false for both here, then true after
    // READEXIT(.T.).
    EXPECT_FALSE(rt::call("READKILL", {Value(true)}).log());
    EXPECT_FALSE(rt::call("UPDATED").log());
    EXPECT_FALSE(rt::call("READUPDATED").log());
    EXPECT_TRUE(rt::call("READFORMAT").is_nil());
    EXPECT_TRUE(rt::call("__KILLREAD").is_nil());
    EXPECT_FALSE(rt::call("READEXIT", {Value(true)}).log());
    EXPECT_TRUE(rt::call("READEXIT").log());
    // CGET with no screen only empties GETLIST.
    rt::public_declare("GETLIST", Value::array({Value(1)}));
    // With no screen CGET only empties GETLIST.
    EXPECT_TRUE(rt::call("CGET").is_nil());
    EXPECT_EQ(len(rt::var_get("GETLIST")), 0u);
}

TEST_F(GetListTest, OutsideFunctionsReachTheRunningScreen) {
    auto a = fake(), b = fake();
    a->prop["NAME"] = "sec";
    std::map<std::string, Value> seen;
    // The F2 binding inspects the running screen from inside: the routine and line it was started
    // from, the active field, its variable name and the format block.
    bind(key::F2, [&](Args& ka) {
        seen["proc"] = ka[0];
        seen["line"] = ka[1];
        seen["active"] = rt::call("GETACTIVE");
        seen["var"] = rt::call("READVAR");
        seen["kill_before"] = rt::call("READKILL");
        rt::call("READFORMAT", {block([](Args&) { return Value(); })});
        seen["format"] = rt::call("READFORMAT");
        seen["setformat"] = rt::call("__SETFORMAT", {Value()});
        seen["format_after"] = rt::call("READFORMAT");
        // READKILL() without an argument does not end the screen; CGET does.
        rt::call("CGET");
        // CGET inside the binding ends the screen: a is left with 7, b never gets focus and
        // GETLIST is emptied.
        return Value(true);
    });
    h->key(key::F2);
    rt::public_declare("GETLIST", Value::array({Value(1)}));
    {
        // The screen is started from a routine named LOCKDLG, which the binding receives as its
        // first argument.
        rt::ProcFrame caller("LOCKDLG", "test", 1);
        EXPECT_FALSE(rt::call("READMODAL", {list_of({a, b})}).log());
    }
    // The key block is told the routine that started the screen and its line.
    EXPECT_EQ(txt(seen["proc"]), "LOCKDLG");
    EXPECT_GT(seen["line"].num(), 1);
    EXPECT_EQ(seen["active"].obj().get(), a.get());
    EXPECT_EQ(seen["var"].text(), "SEC");
    EXPECT_FALSE(seen["kill_before"].log());
    EXPECT_TRUE(seen["format"].is_block());
    EXPECT_TRUE(seen["setformat"].is_nil());  // the runtime's own format was empty
    EXPECT_TRUE(seen["format_after"].is_nil());
    EXPECT_EQ(a->prop["EXITSTATE"].num(), 7);
    EXPECT_FALSE(b->got("SETFOCUS"));
    EXPECT_EQ(len(rt::var_get("GETLIST")), 0u);
}

TEST_F(GetListTest, NestedScreensGiveTheOuterOneBack) {
    auto outer = fake(), inner = fake();
    outer->prop["NAME"] = "outer";
    inner->prop["NAME"] = "inner";
    // Typing into the inner field marks it changed, so the inner read returns true.
    inner->on = [&](const std::string& m, Args&) {
        if (m == "INSERT") inner->prop["CHANGED"] = true;
    };
    std::map<std::string, Value> seen;
    // F2 runs a whole inner read on its own list with "z" and Enter queued; afterwards GETACTIVE,
    // READVAR, the running list and its focus must all be the outer screen's again.
    bind(key::F2, [&](Args&) {
        seen["outer_list"] = rt::screens::getlist_active();
        rt::keyput('z');
        rt::keyput(key::Enter);
        seen["inner_result"] = rt::call("READMODAL", {list_of({inner})});
        seen["after_active"] = rt::call("GETACTIVE");
        seen["after_var"] = rt::call("READVAR");
        seen["after_list"] = rt::screens::getlist_active();
        seen["outer_focus"] = send(seen["after_list"], "LHASFOCUS");
        return Value(true);
    });
    bind(key::F3, [&](Args&) {
        // The binding's run made this screen's list the last one again.
        seen["updated"] = rt::call("UPDATED");
        return Value(true);
    });
    // Keys F2 and F3 run the two bindings, Enter ends the outer read.
    h->key(key::F2);
    h->key(key::F3);
    h->key(key::Enter);
    EXPECT_FALSE(rt::call("READMODAL", {list_of({outer})}).log());
    EXPECT_TRUE(seen["inner_result"].log());
    EXPECT_EQ(seen["after_active"].obj().get(), outer.get());
    EXPECT_EQ(seen["after_var"].text(), "OUTER");
    EXPECT_EQ(seen["after_list"].obj(), seen["outer_list"].obj());
    EXPECT_TRUE(seen["outer_focus"].log());
    // The outer read itself changed nothing and returns false; afterwards no list runs and the
    // outer one has lost its focus.
    EXPECT_FALSE(seen["updated"].log());
    EXPECT_FALSE(rt::screens::getlist_active().is_object());
    EXPECT_FALSE(send(seen["outer_list"], "LHASFOCUS").log());
}

TEST_F(GetListTest, TheMessageLineShowsAndErases) {
    // Text under the message row, to prove the screen is restored after the read.
    rt::con::put_text(22, 0, "under the line", 0x07);
    auto a = fake();
    a->prop["MESSAGE"] = "type a name";
    std::string during;
    Value desc;
    // The WHEN block keeps its descriptor to check the message-line settings passed to READMODAL.
    a->prop["PREBLOCK"] = block([&](Args& args) {
        desc = args[1];
        return Value(true);
    });
    bind(key::F2, [&](Args&) {
        // The screen text of row 22 while the field is active: eleven cells as character and
        // attribute pairs.
        during = rt::con::screenstr(22, 0, 11);
        return Value(true);
    });
    h->key(key::F2);
    h->key(key::Enter);
    // Message row 22, from column 0 to 30, in colour "W+/B".
    rt::call("READMODAL", {list_of({a}), Value(), Value(), Value(22), Value(0), Value(30), Value("W+/B")});
    std::string shown;
    // Keeps the character of each character and attribute pair.
    for (std::size_t i = 0; i < during.size(); i += 2) shown += during[i];
    EXPECT_EQ(shown, "type a name");
    ASSERT_TRUE(desc.is_array());
    // The descriptor has ten entries: [0] is true, [1] row 22, [3] right column 30.
    EXPECT_EQ(desc.arr()->size(), 10u);
    EXPECT_TRUE(desc.arr()->at(0).log());
    EXPECT_EQ(desc.arr()->at(1).num(), 22);
    EXPECT_EQ(desc.arr()->at(3).num(), 30);
    EXPECT_EQ(rt::con::screenchar(22, 0), "u");  // the screen under it is back
}

TEST_F(GetListTest, ScoreboardAndNationalTexts) {
    rt::set(rt::set_no::Language, Value("RU"));
    // National texts 7 and 8 are "Ins" and three spaces; number 1 is empty.
    EXPECT_EQ(txt(rt::call("NATIONMSG", {Value(7)})), "Ins");
    EXPECT_EQ(txt(rt::call("NATIONMSG", {Value(8)})), "   ");
    EXPECT_EQ(txt(rt::call("NATIONMSG", {Value(9)})), std::string("\x8D\xA5\xA2\xA5\xE0\xAD\xA0\xEF \xA4\xA0\xE2\xA0"));
    EXPECT_EQ(txt(rt::call("NATIONMSG", {Value(1)})), "");

    auto f = fake();
    Value gl = new_list(list_of({f}));
    rt::set(rt::set_no::Insert, Value(true));
    // With the scoreboard off nothing is drawn at row 0, column 60.
    send(gl, "SHOWSCOREBOARD");
    EXPECT_EQ(rt::con::screenchar(0, 60), " ");  // scoreboard off: nothing
    rt::set(rt::set_no::Scoreboard, Value(true));
    // Cursor position and shape set here must survive drawing the scoreboard.
    rt::con::setpos(4, 9);
    rt::con::setcursor(2);
    send(gl, "SHOWSCOREBOARD");
    EXPECT_EQ(rt::con::screenchar(0, 60) + rt::con::screenchar(0, 61) + rt::con::screenchar(0, 62), "Ins");
    EXPECT_EQ(rt::con::row(), 4);
    EXPECT_EQ(rt::con::col(), 9);
    EXPECT_EQ(rt::con::setcursor(), 2);
    // Ins turns insert mode off, so "Ins" disappears from the scoreboard.
    send(gl, "GETAPPLYKEY", {Value(key::Ins)});
    EXPECT_EQ(rt::con::screenchar(0, 60), " ");

    // A bad date: the message until a key comes, the key left for the reader.
    h->key('5');
    // DATEMSG shows its message until a key arrives, leaves the key queued for the reader and
    // erases columns 60 and 72 on row 0.
    send(gl, "_OGET", {Value(rt::ObjectPtr(f))});
    send(gl, "DATEMSG");
    EXPECT_EQ(rt::nextkey(), '5');
    EXPECT_EQ(rt::con::screenchar(0, 60), " ");
    EXPECT_EQ(rt::con::screenchar(0, 72), " ");
}

}  // namespace
