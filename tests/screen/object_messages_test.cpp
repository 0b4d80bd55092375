// The messages a program reads and sets the properties of the browse, its
// columns, the field, the controls, the scroll bar, the message line, the
// field list and the error object by: each name reaches a member of its own, a setter takes only
// a value that fits and answers the property after the message, a property
// that is only read stays as it is, and the messages that act answer the
// object itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "recording.h"
#include "rt/console.h"
#include "rt/controls.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/get.h"
#include "rt/macro.h"
#include "rt/readmodal.h"
#include "rt/screens.h"
#include "rt/tbrowse.h"

namespace scr = rt::screens;
using rt::Args;
using rt::Value;

namespace {

Value send(const Value& o, const std::string& m, Args a = {}) { return o.obj()->send(m, a); }

Value block_of(int n) {
    return Value(rt::make_block("TEST", [n](Args&) { return Value(n); }));
}

// Of one type and equal; the same block, array or object.
bool same(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    if (a.is_nil()) return true;
    if (a.is_block()) return a.block() == b.block();
    if (a.is_array()) return a.arr() == b.arr();
    if (a.is_object()) return a.obj() == b.obj();
    return rt::ops::compare(a, b, true) == 0;
}

std::string shown(const Value& v) {
    if (v.is_nil()) return "NIL";
    if (v.is_logical()) return v.log() ? ".T." : ".F.";
    if (v.is_number()) return std::to_string(v.num());
    if (v.is_text()) return "\"" + v.text() + "\"";
    return "a value of type " + std::to_string(static_cast<int>(v.type()));
}

// The text a property reads (how it looks when it is no text).
std::string text_of(const Value& o, const std::string& m) {
    const Value v = send(o, m);
    return v.is_text() ? v.text() : shown(v);
}

// A property: what it reads on the new object, a value its setter takes
// (NIL for a property that is only read) and what it then reads when that is
// not the value itself, and a value the assignment leaves alone (a wrong
// type; for a property that is only read, any value).
struct PropCase {
    const char* name;
    Value start;
    Value fits;
    Value refused;
    Value after = {};
};

// Reads every property, sets every one that can be set and reads them all
// again, so that two names sharing one member show; then assigns the refused
// values, which change nothing.
void check_props(const Value& o, const std::vector<PropCase>& cases) {
    auto now = [](const PropCase& c) {
        if (c.fits.is_nil()) return c.start;
        return c.after.is_nil() ? c.fits : c.after;
    };
    for (const PropCase& c : cases) {
        const Value got = send(o, c.name);
        EXPECT_TRUE(same(got, c.start)) << c.name << " reads " << shown(got);
    }
    for (const PropCase& c : cases) {
        if (c.fits.is_nil()) continue;
        const Value got = send(o, std::string("_") + c.name, {c.fits});
        EXPECT_TRUE(same(got, now(c))) << "_" << c.name << " answers " << shown(got);
    }
    for (const PropCase& c : cases) {
        const Value got = send(o, c.name);
        EXPECT_TRUE(same(got, now(c))) << c.name << " reads " << shown(got) << " after the assignments";
    }
    for (const PropCase& c : cases) {
        if (c.refused.is_nil()) continue;
        const Value got = send(o, std::string("_") + c.name, {c.refused});
        EXPECT_TRUE(same(got, now(c))) << "_" << c.name << " took " << shown(c.refused);
        EXPECT_TRUE(same(send(o, c.name), now(c))) << c.name << " after " << shown(c.refused);
    }
}

class ObjectMessages : public ::testing::Test {
protected:
};

TEST_F(ObjectMessages, BrowseColumnProperties) {
    const Value data = block_of(1), other = block_of(2), colors = block_of(3);
    const Value col = rt::call("TBCOLUMNNEW", {Value("Name"), data});
    check_props(col, {
                         {"HEADING", "Name", "Last;First", 5},
                         {"FOOTING", "", "Sum", 5},
                         {"BLOCK", data, other, {}},
                         {"PICTURE", {}, "@!", {}},
                         {"COLORBLOCK", {}, colors, {}},
                         {"DEFCOLOR", {}, Value::array({Value(1), Value(2)}), {}},
                         {"CARGO", {}, "cargo", {}},
                         {"COLSEP", {}, " | ", {}},
                         {"HEADSEP", {}, "=", {}},
                         {"FOOTSEP", {}, "-", {}},
                         {"WIDTH", 0, 7, "7"},
                         {"CLASSNAME", "TBCOLUMN", {}, "X"},
                     });
    EXPECT_EQ(send(col, "_WIDTH", {Value(-3)}).as_int(), 0) << "a width below 0 counts as 0";
}

// A browse of one column over three records.
Value browse_with_a_column(int top, int left, int bottom, int right) {
    const Value b = rt::call("TBROWSENEW", {Value(top), Value(left), Value(bottom), Value(right)});
    send(b, "ADDCOLUMN", {rt::call("TBCOLUMNNEW", {Value("N"), block_of(1)})});
    return b;
}

TEST_F(ObjectMessages, BrowseProperties) {
    const Value skip = block_of(1), top = block_of(2), bottom = block_of(3);
    const Value b = browse_with_a_column(1, 2, 10, 40);
    check_props(b, {
                       {"NTOP", 1, 3, "x"},
                       {"NLEFT", 2, 4, "x"},
                       {"NBOTTOM", 10, 14, "x"},
                       {"NRIGHT", 40, 50, "x"},
                       {"SKIPBLOCK", {}, skip, "x"},
                       {"GOTOPBLOCK", {}, top, "x"},
                       {"GOBOTTOMBLOCK", {}, bottom, "x"},
                       {"HEADSEP", "", "=", 1},
                       {"COLSEP", " ", "|", 1},
                       {"FOOTSEP", "", "-", 1},
                       {"COLORSPEC", rt::con::setcolor(), "W/B,B/W", 1},
                       {"AUTOLITE", true, false, 1},
                       {"FREEZE", 0, 1, "x"},
                       {"CARGO", {}, "cargo", {}},
                       {"COLCOUNT", 1, {}, 5},
                       {"HITTOP", false, {}, true},
                       {"HITBOTTOM", false, {}, true},
                       {"CLASSNAME", "TBROWSE", {}, "X"},
                   });
    EXPECT_EQ(send(b, "_FREEZE", {Value(-2)}).as_int(), 0) << "a freeze below 0 counts as 0";
}

// The frame's and the separators' setters lay the browse out anew: its
// data rows are what the window holds without the heading and separator rows.
TEST_F(ObjectMessages, BrowseFrameSettersLayOutAnew) {
    struct Case {
        const char* message;
        Value value;
        int rows;
    };
    const Case cases[] = {
        {"_NBOTTOM", 14, 13},  // rows 1-14 less the heading
        {"_NTOP", 5, 9},      {"_HEADSEP", "=", 8}, {"_FOOTSEP", "-", 7},
        {"_HEADSEP", "", 8},  {"_ROWCOUNT", 2, 8},  // only read
    };
    const Value b = browse_with_a_column(1, 2, 10, 40);
    EXPECT_EQ(send(b, "ROWCOUNT").as_int(), 9);
    for (const Case& c : cases) {
        send(b, c.message, {c.value});
        EXPECT_EQ(send(b, "ROWCOUNT").as_int(), c.rows) << c.message;
    }
}

// A browse of 30 records and six columns of four, five data rows and room
// for four columns: each move by message lands where it should and answers
// the browse.
TEST_F(ObjectMessages, BrowseMovesByMessage) {
    int at = 1;
    const Value b = rt::call("TBROWSENEW", {Value(0), Value(0), Value(5), Value(19)});
    send(b, "_SKIPBLOCK", {Value(rt::make_block("TEST", [&at](Args& a) {
             const int from = at;
             at = std::clamp(at + rt::int_arg(a, 0), 1, 30);
             return Value(at - from);
         }))});
    send(b, "_GOTOPBLOCK", {Value(rt::make_block("TEST", [&at](Args&) { return Value(at = 1); }))});
    send(b, "_GOBOTTOMBLOCK", {Value(rt::make_block("TEST", [&at](Args&) { return Value(at = 30); }))});
    for (int n = 1; n <= 6; ++n) {
        Value col = rt::call("TBCOLUMNNEW", {Value("C" + std::to_string(n)), block_of(n)});
        send(col, "_WIDTH", {Value(4)});
        send(b, "ADDCOLUMN", {col});
    }
    struct Case {
        const char* message;
        int record, col_pos, left_visible, right_visible;
    };
    const Case cases[] = {
        {"DOWN", 2, 1, 1, 4},     {"PAGEDOWN", 7, 1, 1, 4},     {"PAGEDOWN", 12, 1, 1, 4},     {"PAGEUP", 7, 1, 1, 4},
        {"UP", 6, 1, 1, 4},       {"GOBOTTOM", 30, 1, 1, 4},    {"GOTOP", 1, 1, 1, 4},         {"RIGHT", 1, 2, 1, 4},
        {"RIGHT", 1, 3, 1, 4},    {"LEFT", 1, 2, 1, 4},         {"END", 1, 4, 1, 4},           {"HOME", 1, 1, 1, 4},
        {"PANRIGHT", 1, 2, 2, 5}, {"PANRIGHT", 1, 3, 3, 6},     {"PANLEFT", 1, 3, 2, 5},       {"PANEND", 1, 6, 3, 6},
        {"PANHOME", 1, 1, 1, 4},  {"_LEFTVISIBLE", 1, 1, 1, 4}, {"_RIGHTVISIBLE", 1, 1, 1, 4},
    };
    send(b, "FORCESTABLE");
    for (const Case& c : cases) {
        const Value answer = send(b, c.message, {Value(3)});
        if (c.message[0] != '_') {
            EXPECT_TRUE(same(answer, b)) << c.message;
        }
        send(b, "FORCESTABLE");
        EXPECT_EQ(at, c.record) << c.message;
        EXPECT_EQ(send(b, "COLPOS").as_int(), c.col_pos) << c.message;
        EXPECT_EQ(send(b, "LEFTVISIBLE").as_int(), c.left_visible) << c.message;
        EXPECT_EQ(send(b, "RIGHTVISIBLE").as_int(), c.right_visible) << c.message;
    }
    // The drawing messages leave the browse to be drawn again; FORCESTABLE draws it.
    for (const char* m : {"CONFIGURE", "REFRESHALL", "REFRESHCURRENT", "INVALIDATE"}) {
        send(b, "FORCESTABLE");
        EXPECT_TRUE(send(b, "STABLE").log());
        EXPECT_TRUE(same(send(b, m), b)) << m;
        EXPECT_FALSE(send(b, "STABLE").log()) << m;
    }
}

TEST_F(ObjectMessages, FieldProperties) {
    const Value data = block_of(1), other = block_of(2);
    const Value g = rt::ObjectPtr(scr::make_get(2, 3, data, "v", Value("@!"), Value("W/B,B/W")));
    check_props(g, {
                       {"HASFOCUS", false, {}, true},
                       {"BLOCK", data, other, "x"},
                       {"CAPTION", "", "&Name", 5},
                       {"MESSAGE", "", "Hint", 5},
                       {"PICTURE", "@!", "@K", 5},
                       {"COLORSPEC", "W/B,B/W", "GR/N,N/GR", 5},
                       {"ORIGINAL", {}, {}, "x"},
                       {"CLASSNAME", "GET", {}, "X"},
                   });
    // A field's property is also set by the message with an argument.
    send(g, "MESSAGE", {Value("By call")});
    EXPECT_EQ(text_of(g, "MESSAGE"), "By call");
    EXPECT_TRUE(same(send(g, "NUMTOLEFT"), g));
}

TEST_F(ObjectMessages, ControlProperties) {
    const Value on_focus = block_of(1);
    const Value box = rt::ObjectPtr(std::make_shared<scr::CheckBox>(3, 5, "&Yes"));
    check_props(box, {
                         {"MESSAGE", "", "Tick it", 5},
                         {"COLORSPEC", "", "W/B,B/W", 5},
                         {"FBLOCK", {}, on_focus, "x"},
                         {"CAPROW", -1, 4, "x"},
                         {"CAPCOL", -1, 6, "x"},
                         {"CARGO", {}, "cargo", {}},
                         {"HASFOCUS", false, {}, true},
                         {"CLASSNAME", "CHECKBOX", {}, "X"},
                         {"STYLE", "[\xFB ]", "<X->", "[x]"},
                         {"ROW", 3, {}, 9},
                         {"COL", 5, {}, 9},
                     });

    const Value button = rt::ObjectPtr(std::make_shared<scr::PushButton>(4, 6, "&Go"));
    check_props(button, {
                            {"STYLE", "<>", "[]", "[ ]"},
                            {"ROW", 4, {}, 9},
                            {"COL", 6, {}, 9},
                        });

    const Value radio = rt::ObjectPtr(std::make_shared<scr::RadioButton>(3, 4, "&One", Value("d1")));
    check_props(radio, {
                           {"DATA", "d1", "d2", {}},
                           {"STYLE", "(\xF9 )", "<*->", "ab"},
                       });
}

// The list box and the radio group: their frame is only read, and the item
// moves by message step through the items.
TEST_F(ObjectMessages, ListBoxAndRadioGroupProperties) {
    const Value list = rt::ObjectPtr(std::make_shared<scr::ListBox>(2, 3, 8, 20, false));
    for (const char* item : {"a", "b", "c"}) send(list, "ADDITEM", {Value(item)});
    check_props(list, {
                          {"TEXTVALUE", "", {}, "b"},
                          {"ITEMCOUNT", 3, {}, 9},
                          {"TOPITEM", 1, 2, "x"},
                          {"TOP", 2, {}, 9},
                          {"LEFT", 3, {}, 9},
                          {"BOTTOM", 8, {}, 9},
                          {"RIGHT", 20, {}, 9},
                      });
    EXPECT_EQ(send(list, "_TOPITEM", {Value(99)}).as_int(), 3) << "no further than the last item";

    const Value group = rt::ObjectPtr(std::make_shared<scr::RadioGroup>(2, 3, 9, 30));
    for (const char* caption : {"&One", "&Two"})
        send(group, "ADDITEM", {rt::ObjectPtr(std::make_shared<scr::RadioButton>(3, 4, caption, Value()))});
    check_props(group, {
                           {"TEXTVALUE", "", {}, "One"},
                           {"ITEMCOUNT", 2, {}, 9},
                           {"TOP", 2, {}, 9},
                           {"LEFT", 3, {}, 9},
                           {"BOTTOM", 9, {}, 1},
                           {"RIGHT", 30, {}, 9},
                       });

    struct Step {
        const char* message;
        const char* list_text;
        const char* group_text;
    };
    const Step steps[] = {{"NEXTITEM", "a", "One"},
                          {"NEXTITEM", "b", "Two"},
                          {"NEXTITEM", "c", "Two"},
                          {"PREVITEM", "b", "One"},
                          {"PREVITEM", "a", "One"}};
    for (const Step& s : steps) {
        EXPECT_TRUE(same(send(list, s.message), list)) << s.message;
        EXPECT_TRUE(same(send(group, s.message), group)) << s.message;
        EXPECT_EQ(text_of(list, "TEXTVALUE"), s.list_text) << s.message;
        EXPECT_EQ(text_of(group, "TEXTVALUE"), s.group_text) << s.message;
    }
}

TEST_F(ObjectMessages, ScrollBarProperties) {
    const Value scroll = block_of(1);
    const Value bar = rt::ObjectPtr(scr::make_scrollbar(1, 10, 40));
    check_props(bar, {
                         {"CARGO", {}, "cargo", {}},
                         {"SBLOCK", {}, scroll, "x"},
                     });
}

// The message line's properties are only read: an assignment is no message
// of it and raises the error that says so.
TEST_F(ObjectMessages, MessageLineIsOnlyRead) {
    const Value line = rt::ObjectPtr(std::make_shared<scr::MessageLine>(Value(24), Value(1), Value(78), Value("W/B")));
    struct Case {
        const char* name;
        Value value;
    };
    const Case cases[] = {{"ACTIVE", true}, {"ROW", 24}, {"LEFT", 1}, {"RIGHT", 78}, {"COLOR", "W/B"}};
    test::RecordErrors errors;
    for (const Case& c : cases) {
        EXPECT_TRUE(same(send(line, c.name), c.value)) << c.name;
        send(line, std::string("_") + c.name, {Value(5)});
        EXPECT_TRUE(same(send(line, c.name), c.value)) << c.name;
    }
    EXPECT_EQ(errors.operations(), (std::vector<std::string>{"_ACTIVE", "_ROW", "_LEFT", "_RIGHT", "_COLOR"}));
}

// The error object's properties: each name reaches a member of its own. Its
// setters take any value, as it is given: a number property the value as an
// integer, a flag its truth, a name its text, the others the value itself.
TEST_F(ObjectMessages, ErrorObjectProperties) {
    rt::Error e;
    e.gencode = 21;
    e.subcode = 1010;
    e.subsystem = "DBFNTX";
    e.description = "Open error";
    e.operation = "client.dbf";
    e.procname = "MAIN";
    e.procline = 12;
    e.modulename = "menu_main";
    const Value err(rt::error_object(e));
    const Value args = Value::array({Value(1)}), cargo = Value::array();
    check_props(err, {
                         {"GENCODE", 21, 40, {}},
                         {"SUBCODE", 1010, 1001, {}},
                         {"OSCODE", 0, 32, {}},
                         {"SEVERITY", 2, 3, {}},
                         {"TRIES", 0, 1, {}},
                         {"SUBSYSTEM", "DBFNTX", "BASE", {}},
                         {"DESCRIPTION", "Open error", "Lock error", {}},
                         {"OPERATION", "client.dbf", "APPEND", {}},
                         {"FILENAME", "", "client.ntx", {}},
                         {"ARGS", {}, args, {}},
                         {"CARGO", {}, cargo, {}},
                         {"CANRETRY", false, true, {}},
                         {"CANDEFAULT", false, true, {}},
                         {"CANSUBSTITUTE", false, true, {}},
                         {"PROCNAME", "MAIN", "NET_USE", {}},
                         {"PROCLINE", 12, 30, {}},
                         {"MODULENAME", "menu_main", "net", {}},
                     });
    const struct {
        const char* message;
        Value given, reads;
    } taken[] = {
        {"_GENCODE", Value(7.9, 1), 7}, {"_GENCODE", "x", 0}, {"_CANRETRY", 1, false},
        {"_PROCNAME", 5, ""},           {"_SUBSYSTEM", 5, 5}, {"_DESCRIPTION", Value(), Value()},
        {"_severity", Value(1), 1},
    };
    for (const auto& t : taken)
        EXPECT_TRUE(same(send(err, t.message, {t.given}), t.reads)) << t.message << " " << shown(t.given);
    EXPECT_EQ(rt::as_error(err)->severity, 1) << "the object's own error changes";

    test::RecordErrors errors;
    send(err, "NOSUCH");
    send(err, "_NOSUCH", {Value(1)});
    EXPECT_EQ(errors.operations(), (std::vector<std::string>{"NOSUCH", "_NOSUCH"}));
}

// The field list's instance variables are each read and assigned by name;
// its methods are no properties, so an assignment to one is an error.
TEST_F(ObjectMessages, FieldListInstanceVariables) {
    const char* const names[] = {"AGETLIST",   "OGET",          "NPOS",          "BFORMAT",        "LUPDATED",
                                 "LKILLREAD",  "LBUMPTOP",      "LBUMPBOT",      "NLASTEXITSTATE", "NLASTPOS",
                                 "OACTIVEGET", "CREADPROCNAME", "NREADPROCLINE", "CVARNAME",       "LHASFOCUS",
                                 "LINVALID",   "NSAVECURSOR",   "NHITCODE",      "NNEXTGET",       "NMENUID"};
    const Value list = rt::call("HBGETLIST", {Value::array()});
    for (const char* n : names) EXPECT_TRUE(same(send(list, std::string("_") + n, {Value(n)}), Value(n))) << n;
    for (const char* n : names) EXPECT_TRUE(same(send(list, rt::lower(n)), Value(n))) << n;

    test::RecordErrors errors;
    send(list, "_NEW", {Value::array()});
    send(list, "_SETTLE", {Value(1)});
    EXPECT_EQ(errors.operations(), (std::vector<std::string>{"_NEW", "_SETTLE"}));
}

}  // namespace
