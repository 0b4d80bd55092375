/*
 * Keeps the runtime's settings: kDefs gives each setting its number, name, kind and starting
 * value, and one lazily built State holds the current values in the same order. set() reads or
 * changes a setting by number, coerces a new value according to its kind, and returns the previous
 * one, while Color and Cursor go to the console instead of the table. Changes to the code page,
 * date format, epoch or console setting, and every century() call, push the governing values down
 * to the text, date and console services through hand_down. sets_reset restores every starting
 * value and restarts the operation counter.
 */
#include "rt/sets.h"

#include <array>

#include "rt/console.h"
#include "rt/dates.h"
#include "rt/fs.h"
#include "rt/opcount.h"
#include "rt/reset.h"
#include "rt/text.h"

namespace rt {

namespace {

// Decides how set() coerces a new value: Bool takes a logical or ON/OFF text, Num takes only
// numbers (plus words for TraceStack), Text takes only strings, and Any stores whatever is given.
enum class Kind { Bool, Num, Text, Any };

// The starting value is a function, not a stored Value, so each reset calls it again to build the
// setting's initial value.
struct Def {
    SetInfo info;
    Kind kind;
    Value (*initial)();
};

Value f() { return false; }
Value t() { return true; }
// Turns a compile-time number into a starting-value function, so numeric defaults such as n<50>
// fit the same function pointer as f, t and empty.
template <int N>
Value n() {
    return N;
}
Value empty() { return std::string(); }

// An entry's position fixes its slot in State::values and its place in set_table's output; lookup
// goes by info.number, so the order need not follow the numbers.
const Def kDefs[] = {
    {{set_no::Exact, "_SET_EXACT"}, Kind::Bool, f},
    {{set_no::Fixed, "_SET_FIXED"}, Kind::Bool, f},
    {{set_no::Decimals, "_SET_DECIMALS"}, Kind::Num, n<2>},
    {{set_no::DateFormat, "_SET_DATEFORMAT"}, Kind::Text, [] { return Value("mm/dd/yy"); }},
    {{set_no::Epoch, "_SET_EPOCH"}, Kind::Num, n<1900>},
    {{set_no::Path, "_SET_PATH"}, Kind::Text, empty},
    {{set_no::Default, "_SET_DEFAULT"}, Kind::Text, empty},
    {{set_no::Exclusive, "_SET_EXCLUSIVE"}, Kind::Bool, t},
    {{set_no::SoftSeek, "_SET_SOFTSEEK"}, Kind::Bool, f},
    {{set_no::Unique, "_SET_UNIQUE"}, Kind::Bool, f},
    {{set_no::Deleted, "_SET_DELETED"}, Kind::Bool, f},
    {{set_no::Cancel, "_SET_CANCEL"}, Kind::Bool, t},
    {{set_no::Debug, "_SET_DEBUG"}, Kind::Bool, f},
    {{set_no::TypeAhead, "_SET_TYPEAHEAD"}, Kind::Num, n<50>},
    {{set_no::Color, "_SET_COLOR"}, Kind::Text, empty},
    {{set_no::Cursor, "_SET_CURSOR"}, Kind::Num, n<1>},
    {{set_no::Console, "_SET_CONSOLE"}, Kind::Bool, t},
    {{set_no::Alternate, "_SET_ALTERNATE"}, Kind::Bool, f},
    {{set_no::AltFile, "_SET_ALTFILE"}, Kind::Text, empty},
    {{set_no::Device, "_SET_DEVICE"}, Kind::Text, [] { return Value("SCREEN"); }},
    {{set_no::Extra, "_SET_EXTRA"}, Kind::Bool, f},
    {{set_no::ExtraFile, "_SET_EXTRAFILE"}, Kind::Text, empty},
    {{set_no::Printer, "_SET_PRINTER"}, Kind::Bool, f},
    {{set_no::PrintFile, "_SET_PRINTFILE"}, Kind::Text, empty},
    {{set_no::Margin, "_SET_MARGIN"}, Kind::Num, n<0>},
    {{set_no::Bell, "_SET_BELL"}, Kind::Bool, f},
    {{set_no::Confirm, "_SET_CONFIRM"}, Kind::Bool, f},
    {{set_no::Escape, "_SET_ESCAPE"}, Kind::Bool, t},
    {{set_no::Insert, "_SET_INSERT"}, Kind::Bool, f},
    {{set_no::Exit, "_SET_EXIT"}, Kind::Bool, f},
    {{set_no::Intensity, "_SET_INTENSITY"}, Kind::Bool, t},
    {{set_no::Scoreboard, "_SET_SCOREBOARD"}, Kind::Bool, t},
    {{set_no::Delimiters, "_SET_DELIMITERS"}, Kind::Bool, f},
    {{set_no::DelimChars, "_SET_DELIMCHARS"}, Kind::Text, [] { return Value("::"); }},
    {{set_no::Wrap, "_SET_WRAP"}, Kind::Bool, f},
    {{set_no::Message, "_SET_MESSAGE"}, Kind::Num, n<0>},
    {{set_no::MCenter, "_SET_MCENTER"}, Kind::Bool, f},
    {{set_no::ScrollBreak, "_SET_SCROLLBREAK"}, Kind::Bool, t},
    {{set_no::EventMask, "_SET_EVENTMASK"}, Kind::Num, n<128>},
    {{set_no::VideoMode, "_SET_VIDEOMODE"}, Kind::Num, n<0>},
    {{set_no::MBlockSize, "_SET_MBLOCKSIZE"}, Kind::Num, n<64>},
    {{set_no::MFileExt, "_SET_MFILEEXT"}, Kind::Text, empty},
    {{set_no::StrictRead, "_SET_STRICTREAD"}, Kind::Bool, f},
    {{set_no::Optimize, "_SET_OPTIMIZE"}, Kind::Bool, t},
    {{set_no::AutOpen, "_SET_AUTOPEN"}, Kind::Bool, t},
    {{set_no::AutOrder, "_SET_AUTORDER"}, Kind::Num, n<0>},
    {{set_no::AutoShare, "_SET_AUTOSHARE"}, Kind::Num, n<0>},
    {{set_no::Language, "_SET_LANGUAGE"}, Kind::Text, [] { return Value("EN"); }},
    {{set_no::IdleRepeat, "_SET_IDLEREPEAT"}, Kind::Bool, t},
    {{set_no::FileCase, "_SET_FILECASE"}, Kind::Text, [] { return Value("MIXED"); }},
    {{set_no::DirCase, "_SET_DIRCASE"}, Kind::Text, [] { return Value("MIXED"); }},
    {{set_no::DirSeparator, "_SET_DIRSEPARATOR"}, Kind::Text, [] { return Value("\\"); }},
    {{set_no::EOF_, "_SET_EOF"}, Kind::Bool, t},
    {{set_no::HardCommit, "_SET_HARDCOMMIT"}, Kind::Bool, t},
    {{set_no::ForceOpt, "_SET_FORCEOPT"}, Kind::Bool, f},
    {{set_no::DBFlockScheme, "_SET_DBFLOCKSCHEME"}, Kind::Num, n<0>},
    {{set_no::DefExtensions, "_SET_DEFEXTENSIONS"}, Kind::Bool, t},
    {{set_no::EOL, "_SET_EOL"}, Kind::Text, [] { return Value("\r\n"); }},
    {{set_no::TrimFileName, "_SET_TRIMFILENAME"}, Kind::Bool, f},
    {{set_no::HBOutLog, "_SET_HBOUTLOG"}, Kind::Text, [] { return Value("hb_out.log"); }},
    {{set_no::HBOutLogInfo, "_SET_HBOUTLOGINFO"}, Kind::Text, empty},
    {{set_no::CodePage, "_SET_CODEPAGE"}, Kind::Text, [] { return Value("EN"); }},
    {{set_no::OSCodePage, "_SET_OSCODEPAGE"}, Kind::Text, empty},
    {{set_no::TimeFormat, "_SET_TIMEFORMAT"}, Kind::Text, [] { return Value("hh:mm:ss.fff"); }},
    {{set_no::DBCodePage, "_SET_DBCODEPAGE"}, Kind::Text, empty},
    {{set_no::Background, "_SET_BACKGROUNDTASKS"}, Kind::Bool, f},
    {{set_no::BackgroundTick, "_SET_BACKGROUNDTICK"}, Kind::Num, n<1000>},
    {{set_no::ErrorLog, "_SET_ERRORLOG"},
     Kind::Any,
     [] {
         // ErrorLog is the only Kind::Any entry: its default pairs a file name with a logical, and
         // set() stores any replacement without checking its shape.
         return Value::array({Value("error.log"), Value(false)});
     }},
    {{set_no::ErrorLoop, "_SET_ERRORLOOP"}, Kind::Num, n<8>},
    {{set_no::OutputSafety, "_SET_OUTPUTSAFETY"}, Kind::Bool, t},
    {{set_no::PrinterJob, "_SET_PRINTERJOB"}, Kind::Text, empty},
    {{set_no::Trace, "_SET_TRACE"}, Kind::Bool, t},
    {{set_no::TraceFile, "_SET_TRACEFILE"}, Kind::Text, [] { return Value("trace.log"); }},
    {{set_no::TraceStack, "_SET_TRACESTACK"}, Kind::Num, n<2>},
};

constexpr std::size_t kCount = sizeof(kDefs) / sizeof(kDefs[0]);

// A linear scan by setting number that returns the position in kDefs, or -1 for an unknown number;
// if two entries shared a number, the first would win.
int index_of(int number) {
    for (std::size_t i = 0; i < kCount; ++i)
        if (kDefs[i].info.number == number) return static_cast<int>(i);
    return -1;
}

struct State {
    std::array<Value, kCount> values;
    bool century = false;
    // Construction runs reset, so the first use of state() both fills the starting values and
    // hands them down to the services.
    State() { reset(); }
    void reset() {
        for (std::size_t i = 0; i < kCount; ++i) values[i] = kDefs[i].initial();
        century = false;
        hand_down();
    }
    // Requires a number that is in kDefs; it is used only with the settings hand_down reads.
    const Value& at(int number) const { return values[static_cast<std::size_t>(index_of(number))]; }
    // The services below the settings read the ones that rule them from
    // their own copy: the text the code page, the dates their format, epoch
    // and century, the console whether QOUT shows. Each change of one of
    // these settings hands them all down again.
    void hand_down() const {
        select_codepage(at(set_no::CodePage).text());
        set_date_rules(DateRules{at(set_no::DateFormat).text(), at(set_no::Epoch).as_int(), century});
        con::output_on(at(set_no::Console).log());
    }
};

// A function-local static, built on the first call, so the first hand_down happens then rather
// than at program start.
State& state() {
    static State s;
    return s;
}

// Must name exactly the settings hand_down reads; a setting missing here would reach its service
// only at the next change of a listed one.
bool handed_down(int number) {
    return number == set_no::CodePage || number == set_no::DateFormat || number == set_no::Epoch ||
           number == set_no::Console;
}

// "ON"/"OFF" (any case) or a logical; anything else leaves the value.
bool to_bool(const Value& v, bool old) {
    // For example, " on " becomes "ON" and gives true, while "yes" or a number returns old
    // unchanged.
    if (v.is_logical()) return v.log();
    if (v.is_text()) {
        std::string u = upper(alltrim(v.text()));
        if (u == "ON") return true;
        if (u == "OFF") return false;
    }
    return old;
}

// A buffer that set_table refills on each call, so the pointer it returns stays valid for the
// program's life.
SetInfo kInfo[kCount];
// An empty Value returned by reference for unknown numbers, so set_stored never hands back a
// reference to a temporary.
const Value kNoSetting;
}  // namespace

// Reads the table slot directly, so for Color and Cursor it gives only their starting values,
// never the console's current ones.
const Value& set_stored(int number) {
    int i = index_of(number);
    return i < 0 ? kNoSetting : state().values[static_cast<std::size_t>(i)];
}

// Color and Cursor are read live from the console; an unknown number gives an empty Value.
Value set(int number) {
    if (number == set_no::Color) return con::setcolor();
    if (number == set_no::Cursor) return con::setcursor();
    int i = index_of(number);
    return i < 0 ? Value{} : state().values[static_cast<std::size_t>(i)];
}

// Returns the value held before the call; input of the wrong type leaves the slot as it was, but
// the side effects below still run.
Value set(int number, const Value& v, const Value& extra) {
    if (number == set_no::Color) return con::setcolor(v.is_text() ? v.text() : std::string());
    if (number == set_no::Cursor) return v.is_number() ? con::setcursor(v.as_int()) : con::setcursor();
    int i = index_of(number);
    if (i < 0) return {};
    Value& slot = state().values[static_cast<std::size_t>(i)];
    Value old = slot;
    switch (kDefs[i].kind) {
        case Kind::Bool: slot = to_bool(v, old.log()); break;
        case Kind::Num:
            if (v.is_number()) slot = Value(v.integer());
            else if (number == set_no::TraceStack && v.is_text()) {
                std::string u = upper(alltrim(v.text()));
                if (u == "NONE") slot = 0;
                else if (u == "CURRENT") slot = 1;
                else if (u == "ALL") slot = 2;
            }
            break;
        case Kind::Text:
            if (v.is_text()) slot = v.text();
            break;
        case Kind::Any: slot = v; break;
    }
    // This runs after the slot is written, so the services receive the new value.
    if (handed_down(number)) state().hand_down();
    // The background count starts again from the new tick, or from the
    // moment background tasks are switched on.
    if (number == set_no::Background || number == set_no::BackgroundTick) opcount::restart();
    // Only a non-empty text name touches the disk; the slot holds the new name even if creating
    // the file fails.
    if (number == set_no::TraceFile && v.is_text() && !v.text().empty()) {
        // Naming the trace file creates it empty; with extra .T. only when missing.
        bool keep = extra.is_logical() && extra.log();
        // With extra .T. and an existing file nothing happens; in every other case the file is
        // created, and the handle is closed at once.
        if (!(keep && fs::exists(v.text()))) {
            int h = fs::fcreate_nolink(v.text());
            if (h >= 0) fs::fclose(h);
        }
    }
    return old;
}

bool set_bool(int number) {
    // Color and Cursor go through set() to get the console's live value; all other settings are
    // read in place without a copy.
    if (number == set_no::Color || number == set_no::Cursor) return set(number).log();
    return set_stored(number).log();
}
int set_int(int number) {
    if (number == set_no::Color || number == set_no::Cursor) return set(number).as_int();
    return set_stored(number).as_int();
}
// Goes through set(), so Color gives the console's current colour string.
std::string set_text(int number) {
    Value v = set(number);
    return v.text();
}

bool century() { return state().century; }
bool century(bool on) {
    bool old = state().century;
    state().century = on;
    // The date format's year takes two or four digits.
    Value& fmt = state().values[static_cast<std::size_t>(index_of(set_no::DateFormat))];
    std::string s = fmt.text();
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == 'y' || s[i] == 'Y') {
            char c = s[i];
            while (i < s.size() && s[i] == c) ++i;
            out.append(on ? 4 : 2, c);
        } else {
            out += s[i++];
        }
    }
    fmt = out;
    // Hands down after both the flag and the format have changed, so the date service sees them
    // together.
    state().hand_down();
    return old;
}

const SetInfo* set_table(std::size_t& count) {
    for (std::size_t i = 0; i < kCount; ++i) kInfo[i] = kDefs[i].info;
    count = kCount;
    return kInfo;
}

// Restarts the operation counter after the values return to their defaults, so the background
// count follows the default tick.
void sets_reset() {
    state().reset();
    opcount::restart();
}

// Ties sets_reset to the runtime's reset under Services.
RT_ON_RESET(Services) { sets_reset(); }

}  // namespace rt
