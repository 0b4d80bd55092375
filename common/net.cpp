/*
 * Opens database tables through a setup table that maps a logical name to a folder and an open
 * mode. NET_OPN finds the entry, either in the setup table or in the ARR_SET copy that SET2ARR
 * builds, and leaves the folder in the public NETPATH. NET_USE and DBOPEN call it first and then
 * open the table in that folder, offering a retry dialog while another user holds the file; DBOPEN
 * does this through the error handlers OPENDBF and OPENDBFQ, which it installs in place of the
 * error block in force. CFG_PATH reads program folders from a CFG table, and NET_OPNE points the
 * setup table at one of those folders before looking a name up.
 */
#include "net.h"

#include <memory>

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/get.h"
#include "rt/keyboard.h"
#include "rt/macro.h"
#include "rt/memvar.h"
#include "rt/prompt.h"
#include "rt/readmodal.h"
#include "rt/rdd.h"
#include "rt/text.h"
#include "service.h"

using namespace rt::literals;

namespace merva {

namespace {

// ---- small pieces --------------------------------------------------------------

std::string drop_blanks(std::string_view s) {
    // Only the space character is dropped, so "T ; I1, I2" becomes "T;I1,I2" while tabs stay.
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

std::string cut_trailing_slash(std::string s) {
    // At most one trailing backslash is cut: "C:\DB\\" keeps one.
    if (!s.empty() && s.back() == '\\') s.pop_back();
    return s;
}

// Always gives at least one part: "" gives {""} and "a;;b" gives {"a", "", "b"}, so parts[0] is
// always there for the callers.
std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = s.find(sep, from);
        parts.emplace_back(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

bool contains_upper(const std::string& name, std::string_view word) {
    // The name is upper-cased before the search, so the word must be given in upper case; it
    // matches anywhere in the name, not only at its start.
    return rt::upper(name).find(word) != std::string::npos;
}

// The logical name as the setup table keys it: 8 characters, lower case.
std::string setup_key(const std::string& name) { return rt::lower(rt::padr(name, 8)); }

// A name whose first character is "&" is the value of the expression that
// is left once every "&" is dropped (typically a variable's name).
std::string resolve(const std::string& name) {
    // "&&VNAME" evaluates VNAME; a result that is not text gives an empty name.
    if (name.empty() || name[0] != '&') return name;
    std::string expr;
    for (char c : name)
        if (c != '&') expr += c;
    const rt::Value v = rt::macro::eval(expr);
    return v.is_text() ? v.text() : std::string();
}

// A host variable read as the program reads it: a missing one raises the
// runtime's error for a variable that does not exist.
std::string host_text(std::string_view name) {
    const rt::Value v = rt::var_exists(name) ? rt::var_get(name) : rt::macro::eval(name);
    return v.is_text() ? v.text() : std::string();
}

std::string netpath() {
    // A NETPATH that is not text reads as empty.
    const rt::Value v = rt::var_get("NETPATH");
    return v.is_text() ? v.text() : std::string();
}

// NET_USE and DBOPEN put "\\" after a folder that is not empty, in the public itself.
std::string netpath_with_slash() {
    // An empty folder stays empty and NETPATH is not written.
    std::string p = netpath();
    if (p.empty()) return p;
    p += '\\';
    rt::var_set("NETPATH", p);
    return p;
}

rt::Value field_of(std::string_view name) {
    // A field the table lacks reads as NIL rather than raising an error.
    const int pos = rt::rdd::fieldpos(name);
    return pos > 0 ? rt::rdd::fieldget(pos) : rt::Value();
}
std::string text_field(std::string_view name) {
    const rt::Value v = field_of(name);
    return v.is_text() ? v.text() : std::string();
}

// Opens a table shared and read-only in a free work area for the extent of
// the object, and selects the caller's area again at its end.
class SetupTable {
public:
    // select_area(0) moves to a free area and hands back the caller's area, which the destructor
    // selects again.
    SetupTable(const std::string& file, const std::string& index) : caller_(rt::rdd::select_area(0)) {
        // Opened shared and read-only under the alias "Set"; if the open fails the constructor
        // stops here and open() reports false, but the destructor still runs.
        if (!rt::rdd::use_area(false, file, "Set", rt::Value(true), true)) return;
        if (!index.empty()) {
            rt::rdd::clear_index();
            rt::rdd::set_index(index);
        }
    }
    ~SetupTable() {
        rt::rdd::close_area();
        rt::rdd::select_area(caller_);
    }
    SetupTable(const SetupTable&) = delete;
    SetupTable& operator=(const SetupTable&) = delete;
    bool open() const { return rt::rdd::used(); }

private:
    int caller_;
};

// Elapsed time for the timed retries is taken on the runtime's monotonic
// clock: a wait across midnight ends on time.
double clock_seconds() { return static_cast<double>(rt::clock_ms()) / 1000.0; }

// ---- the retry dialogs ------------------------------------------------------------

// A prompt button of a retry dialog on row 14, with its half-block shadow:
// "▄" at the end of the row and a bar of "▀" on row 15.
struct Button {
    // half_col is the column just past the prompt and bar_col one column in, with bar_len the
    // prompt's length: a prompt of 26 characters at column 16 gets "▄" at 42 and a bar over
    // 17..42.
    int col;
    std::string text;
    int half_col;
    int bar_col;
    int bar_len;
};

struct Line {
    int row, col;
    std::string text;
};

// Draws the box of a retry dialog in palette colour 13 (the caller has set
// it) with its message lines, then the buttons, and lets the user choose.
// Returns the chosen button's number, 0 for Esc.
int retry_dialog(int left, int right, const std::vector<Line>& lines, const std::vector<Button>& buttons) {
    // Two short tones announce the dialog before it is drawn.
    rt::tone(300, 1);
    rt::tone(300, 1);
    // The box always covers rows 9 to 16; only its columns vary by caller.
    rt::con::dispbox(9, left, 16, right, "┌─┐│┘─└│ "_866, rt::con::color_attr(0));
    sha_shadow(9, left, 16, right);
    for (const Line& l : lines) {
        rt::con::devpos(l.row, l.col);
        rt::con::devout(l.text);
    }
    for (const Button& b : buttons) {
        rt::con::devpos(14, b.half_col);
        rt::con::devout_color("▄"_866, "n/r");
        rt::con::devpos(15, b.bar_col);
        rt::con::devout_color(rt::replicate("▀"_866, b.bar_len), "n/r");
    }
    rt::con::setcolor(colr(2) + "," + colr(77));
    for (const Button& b : buttons) rt::screens::at_prompt(14, b.col, b.text);
    // The menu starts on the first button.
    return rt::screens::menu_to(1);
}

// The three-digit seconds field over the "..." of the first button.
void read_seconds(int col, rt::Value& seconds, const char* owner) {
    // The field is placed on the "..." inside the first button: that text starts 12 characters
    // into the prompt, so column 16 gives 28 and column 11 gives 23.
    rt::con::setcolor(colr(2) + "," + colr(81));
    // The get reads and writes through a block, so the value lives in a shared cell that the block
    // keeps alive while READMODAL runs.
    auto cell = std::make_shared<rt::Value>(seconds.is_number() ? seconds : rt::Value(0));
    rt::Value block = rt::make_block(owner, [cell](rt::Args& a) -> rt::Value {
        if (a.given(0)) *cell = a[0];
        return *cell;
    });
    rt::Value field = rt::ObjectPtr(rt::screens::make_get(14, col, block, "NSEC", rt::Value("999")));
    rt::screens::readmodal(rt::Value::array({field}));
    // Whatever is not a number after the read counts as 0 seconds.
    seconds = cell->is_number() ? *cell : rt::Value(0);
}

}  // namespace

// ---- table spec strings -------------------------------------------------------------

TableSpec parse_table_spec(std::string_view spec_text) {
    // "CFG/CFG" gives the table CFG with the index CFG; "T;I1,I2;ALIASX" takes the indexes from
    // the middle part and gives the alias "X"; "A;B" makes B an index. The last part is only used
    // when there are at least two parts.
    const std::string spec = drop_blanks(spec_text);
    const std::vector<std::string> parts = split(spec, ';');
    const std::vector<std::string> first = split(parts[0], '/');
    std::vector<std::string> names{first[0]};
    std::vector<std::string> indexes;
    if (first.size() > 1) indexes = split(first[1], ',');
    else if (parts.size() >= 3) indexes = split(parts[1], ',');
    names.insert(names.end(), indexes.begin(), indexes.end());
    if (parts.size() >= 2) names.push_back(parts.back());

    TableSpec out;
    std::vector<std::string> left;
    for (const std::string& n : names) {
        // Names containing DELETE are dropped, and a name containing ALIAS sets the alias from its
        // sixth character on; the first name left is the table, the rest are indexes.
        if (n.empty()) continue;
        if (contains_upper(n, "ALIAS")) {
            out.alias = n.size() > 5 ? n.substr(5) : std::string();
            continue;
        }
        if (contains_upper(n, "DELETE")) continue;
        left.push_back(n);
    }
    if (!left.empty()) {
        out.table = left[0];
        out.indexes.assign(left.begin() + 1, left.end());
    }
    return out;
}

std::string setup_folder(std::string_view path) { return cut_trailing_slash(drop_blanks(path)); }

// ---- name lookup ------------------------------------------------------------------------

rt::Value net_opn(std::string& name, bool want_path, bool force) {
    RT_PROC("NET_OPN");
    // A blank name stops the lookup with 2 and leaves NETPATH untouched.
    if (rt::blank(name)) return 2;
    // NETPATH is made public here so the var_set below always has a variable to write.
    if (!rt::var_exists("NetPath")) rt::public_declare("NETPATH");
    std::string folder;
    // Without a matching entry the mode stays 1 and the folder stays empty.
    rt::Value mode = 1;
    const std::string key = setup_key(name);
    if (force || !rt::var_exists("arr_set")) {
        RT_LINE;
        const std::string set_up = host_text("SET_UP");
        const std::string iset_up = host_text("ISET_UP");
        // The table is read only when both SET_UP.dbf and ISET_UP.ntx exist; otherwise the
        // defaults hold.
        if (rt::fs::file(set_up + ".dbf") && rt::fs::file(iset_up + ".ntx")) {
            SetupTable set(set_up, iset_up);
            if (set.open() && rt::rdd::seek(rt::Value(key), rt::Value()) && rt::rdd::found()) {
                folder = setup_folder(text_field("PATH"));
                mode = field_of("PRIZNAK");
                const std::string base = rt::alltrim(text_field("BASE"));
                // name is passed by reference, so a non-blank BASE field replaces the caller's
                // name; the cached path leaves the name as it was.
                if (!base.empty()) name = base;
            }
        }
    } else {
        // ARR_SET holds three parallel arrays: lower-case names, folders and modes, one entry per
        // table record that SET2ARR kept.
        const rt::Value arr = rt::var_get("ARR_SET");
        const rt::Value& names = rt::at1(arr, 1);
        if (names.is_array()) {
            const rt::Array& items = *names.arr();
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (!items[i].is_text() || !rt::text_equal(items[i].text(), key, true)) continue;
                const rt::Value& f = rt::at1(rt::at1(arr, 2), i + 1);
                folder = f.is_text() ? f.text() : std::string();
                mode = rt::at1(rt::at1(arr, 3), i + 1);
                break;
            }
        }
    }
    // NETPATH is written even when nothing matched, so a name that is not found leaves it empty.
    rt::var_set("NETPATH", folder);
    // With want_path the answer is the folder plus "\\", or "" for no folder; otherwise it is the
    // open mode.
    if (want_path) return folder.empty() ? folder : folder + "\\";
    return mode;
}

void set2arr() {
    RT_PROC("SET2ARR");
    rt::Value names = rt::Value::array(), folders = rt::Value::array(), modes = rt::Value::array();
    rt::public_declare("ARR_SET", rt::Value::array({names, folders, modes}));
    RT_LINE;
    SetupTable set(host_text("SET_UP"), "");
    // Without a setup table ARR_SET keeps three empty arrays, and every later lookup falls back to
    // the defaults.
    if (!set.open()) return;
    for (rt::rdd::go_top(); !rt::rdd::eof(); rt::rdd::skip(1)) {
        const rt::Value pu = field_of("P_U");
        // Records whose P_U is 1 are left out of the cache.
        if (pu.is_number() && pu.num() == 1) continue;
        names.arr()->push_back(rt::lower(text_field("NAMEF")));
        folders.arr()->push_back(setup_folder(text_field("PATH")));
        modes.arr()->push_back(field_of("PRIZNAK"));
    }
}

// ---- NET_USE ---------------------------------------------------------------------------

void net_use(const rt::Value& spec_value, const rt::Value& exclusive, const rt::Value& lookup) {
    RT_PROC("NET_USE");
    // A blank or non-text spec only closes the current area.
    if (!spec_value.is_text() || rt::blank(spec_value.text())) {
        rt::rdd::close_area();
        return;
    }
    TableSpec spec = parse_table_spec(spec_value.text());
    if (spec.table.empty()) {
        rt::rdd::close_area();
        return;
    }
    RT_LINE;
    std::string table = resolve(spec.table);
    const std::string alias = resolve(spec.alias);
    rt::Value mode;
    // A lookup name is searched in place of the table, so the table keeps its own name; without
    // one, the entry's BASE field may rename the table.
    if (lookup.is_text()) {
        std::string looked = lookup.text();
        mode = net_opn(looked, false, false);
    } else {
        mode = net_opn(table, false, false);
    }
    const std::string folder = netpath_with_slash();
    const bool excl = !rt::empty(exclusive);
    // Mode 1 opens shared and mode 0 opens exclusive; a non-empty exclusive argument forces
    // exclusive in either case.
    const bool shared_mode = mode.is_number() && mode.num() == 1;
    const bool exclusive_mode = mode.is_number() && mode.num() == 0;

    const std::string saved = rt::con::savescreen(9, 10, 17, 71);
    // With start and seconds at 0 the first failure goes straight to the dialog.
    double start = 0;
    rt::Value seconds = 0;
    for (;;) {
        RT_LINE;
        if (shared_mode && !excl) rt::rdd::use_area(false, folder + table, alias, rt::Value(true), false);
        else if (exclusive_mode || excl) rt::rdd::use_area(false, folder + table, alias, rt::Value(false), false);
        if (!rt::rdd::neterr()) break;
        // Within the seconds the user chose, a failed open is tried again without asking.
        if (clock_seconds() - start < seconds.num()) {
            // The file server is asked again after a short pause, not at full load.
            rt::sleep_seconds(0.2);
            continue;
        }
        const std::string old_colour = rt::con::setcolor(colr(13));
        const std::string message = "Файл "_866 + rt::lower(rt::alltrim(table)) +
                                    ".dbf захвачен другим пользователем"_866;
        RT_LINE;
        const int choice = retry_dialog(10, 69, {{11, 17, rt::padc(message, 47)}, {12, 30, "Продолжать попытки ?"_866}},
                                        {{16, " Продолжать ... секунд(ы) "_866, 42, 17, 26},
                                         {50, "  Отказаться  "_866, 64, 51, 14}});
        // Retry asks for the seconds and restarts the clock; Esc just closes the dialog, so the
        // next failure shows it again.
        if (choice == 1) {
            read_seconds(28, seconds, "NET_USE");
            start = clock_seconds();
        } else if (choice == 2) {
            rt::do_break(rt::Value(1));
        }
        rt::con::setcolor(old_colour);
        rt::con::restscreen(9, 10, 17, 71, saved);
    }
    // Indexes are set only when the table did open.
    if (!rt::rdd::used()) return;
    rt::rdd::clear_index();
    for (const std::string& index : spec.indexes) {
        RT_LINE;
        // Each index is looked for in the same folder as its table.
        rt::rdd::set_index(folder + resolve(index));
    }
}

// ---- DBOPEN and its error handlers -------------------------------------------------------

namespace {

bool open_refused(const rt::Error& e) {
    // Only an open error with one of the four listed OS codes counts as a refused open.
    if (e.gencode != static_cast<int>(rt::Gen::Open)) return false;
    switch (e.oscode) {
        case 32:
        case 33:
        case 5:
        case 65: return true;
        default: return false;
    }
}

// An error the handler does not take goes to the error block in force
// before, with retry and default switched off.
rt::Value pass_on(const rt::Value& error, const rt::Value& previous) {
    if (rt::Error* e = rt::as_error(error)) {
        e->candefault = false;
        e->canretry = false;
    }
    // With no previous error block the error is answered with false.
    if (!previous.is_block()) return false;
    return rt::eval_block(previous.block(), rt::Args{error});
}

// Puts an error block back at the end of a scope, whichever way it ends.
class ErrorBlockBack {
public:
    explicit ErrorBlockBack(rt::Value block) : block_(std::move(block)) {}
    // The block is put back only when arm() was called, that is only after the caller replaced the
    // error block.
    ~ErrorBlockBack() {
        if (armed_) rt::errorblock(block_);
    }
    ErrorBlockBack(const ErrorBlockBack&) = delete;
    ErrorBlockBack& operator=(const ErrorBlockBack&) = delete;
    void arm() { armed_ = true; }

private:
    rt::Value block_;
    bool armed_ = false;
};

}  // namespace

rt::Value opendbf(const rt::Args& args) {
    RT_PROC("OPENDBF");
    const rt::Value& error = args[0];
    rt::Error* e = rt::as_error(error);
    // TRIES counts this failure too: the retries already made are one fewer.
    const int retries_made = e ? e->tries - 1 : 0;
    if (!e || !open_refused(*e) || !e->canretry || retries_made > 6) {
        RT_LINE;
        return pass_on(error, args[1]);
    }
    const double start = args[2].is_number() ? args[2].num() : 0;
    rt::Value seconds = args[3].is_number() ? args[3] : rt::Value(0);
    // Returning true asks the runtime to retry the open, so retries go on silently until the
    // chosen seconds are over.
    if (clock_seconds() - start < seconds.num()) return true;

    const std::string saved = rt::con::savescreen(9, 9, 17, 72);
    const std::string old_colour = rt::con::setcolor(colr(13));
    std::string file = rt::lower(rt::alltrim(e->filename.is_text() ? e->filename.text() : std::string()));
    // Only the file name after the last backslash is shown.
    if (std::size_t slash = file.rfind('\\'); slash != std::string::npos) file.erase(0, slash + 1);
    RT_LINE;
    const int choice = retry_dialog(9, 70,
                                    {{11, 15, "Файл "_866 + file + " захвачен другим пользователем"_866},
                                     {12, 15, "Продолжать попытки открыть файл ?"_866}},
                                    {{11, " Продолжать ... секунд(ы) "_866, 37, 12, 26},
                                     {39, "  Пропустить  "_866, 53, 40, 14},
                                     {55, "  Завершить  "_866, 68, 56, 13}});
    bool answer = false;
    if (choice == 1) {
        read_seconds(23, seconds, "OPENDBF");
        // start and seconds are references into DBOPEN's cells, so the next call for the same open
        // sees the new wait.
        args.set_ref(3, seconds);
        args.set_ref(2, rt::Value(clock_seconds(), 3));
        answer = true;
    } else if (choice == 3) {
        // The third button, "Завершить", ends the program with 5; Skip and Esc leave answer false.
        quit_program(rt::Value(5));
    }
    // NETERR is true when no retry follows, which is what DBOPEN checks after the open.
    rt::rdd::neterr(!answer);
    rt::con::setcolor(old_colour);
    rt::con::restscreen(9, 9, 17, 72, saved);
    return answer;
}

rt::Value opendbfq(const rt::Value& error, const rt::Value& previous) {
    RT_PROC("OPENDBFQ");
    rt::Error* e = rt::as_error(error);
    // A refused open raises NETERR and returns false at once, with no dialog.
    if (e && open_refused(*e)) {
        rt::rdd::neterr(true);
        return false;
    }
    return pass_on(error, previous);
}

bool dbopen(const rt::Args& args) {
    RT_PROC("DBOPEN");
    bool exclusive = false, shared = true, readonly = false, quiet = false, no_dialog = false;
    // The cells outlive each call of the error block, so the retry time OPENDBF stores carries
    // over to its next call during this open.
    auto start = std::make_shared<rt::Value>(0);
    auto seconds = std::make_shared<rt::Value>(0);
    // BOLDERROR holds the error block in force, both to pass unhandled errors on and to be put
    // back afterwards.
    rt::private_declare("BOLDERROR", rt::errorblock());

    const rt::Value& area = args[0];
    if (area.is_number()) rt::rdd::select_area(area.as_int());
    else if (area.is_text()) rt::rdd::select_area(rt::rdd::area_of(rt::alltrim(area.text())));
    // The chosen area is always cleared first; a call without a file name only closes it and
    // answers true.
    if (rt::rdd::used()) {
        rt::rdd::clear_filter();
        rt::rdd::clear_index();
        rt::rdd::close_area();
    }
    if (args.missing(1)) return true;

    const std::string file = rt::alltrim(rt::text_arg(args, 1));
    const std::string lookup = rt::alltrim(rt::text_arg(args, 2));
    const std::string alias = rt::alltrim(rt::text_arg(args, 3));
    const std::string flags = rt::upper(rt::text_arg(args, 4));
    // Given flags replace all defaults, so shared is on only with "S": with "R" alone a table
    // opens shared only when its mode is 1.
    if (!flags.empty()) {
        exclusive = flags.find('E') != std::string::npos;
        shared = flags.find('S') != std::string::npos;
        readonly = flags.find('R') != std::string::npos;
        quiet = flags.find('Q') != std::string::npos;
        no_dialog = flags.find('W') != std::string::npos;
    }
    std::string looked = lookup.empty() ? file : lookup;
    RT_LINE;
    const rt::Value mode = net_opn(looked, false, false);
    const std::string folder = netpath_with_slash();

    // If the open breaks out, the destructor still puts BOLDERROR back as the error block.
    ErrorBlockBack back(rt::var_get("BOLDERROR"));
    if (!quiet) {
        rt::Value handler;
        if (no_dialog) {
            handler = rt::make_block("DBOPEN",
                                     [](rt::Args& a) -> rt::Value { return opendbfq(a[0], rt::var_get("BOLDERROR")); });
        } else {
            handler = rt::make_block("DBOPEN", [start, seconds](rt::Args& a) -> rt::Value {
                return opendbf(rt::Args{a[0], rt::var_get("BOLDERROR"), rt::Value(rt::Cell(start)),
                                        rt::Value(rt::Cell(seconds))});
            });
        }
        rt::errorblock(handler);
        back.arm();
    }
    const bool mode_shared = mode.is_number() && mode.num() == 1;
    RT_LINE;
    // Opened shared unless "E" was given and either "S" was given or the setup mode is 1.
    rt::rdd::use_area(false, folder + file, alias, rt::Value(!exclusive && (shared || mode_shared)), readonly);
    if (!quiet) rt::errorblock(rt::var_get("BOLDERROR"));

    // A failure that the handler did not turn into a retry breaks out, unless "Q" or "W" asked for
    // a plain false.
    if (rt::rdd::neterr()) {
        if (quiet || no_dialog) return false;
        rt::do_break(rt::Value(1));
    }
    if (rt::rdd::used() && args[5].is_array()) {
        // Index names that are not text are skipped.
        const rt::Array names = *args[5].arr();
        for (const rt::Value& n : names) {
            RT_LINE;
            if (n.is_text()) rt::rdd::set_index(folder + rt::alltrim(n.text()));
        }
    }
    return rt::rdd::used();
}

// ---- program folders -----------------------------------------------------------------------

std::string cfg_path(const std::string& code, int type, bool slash) {
    RT_PROC("CFG_PATH");
    // Only the caller's alias is kept, and only an area with an alias is selected again at the
    // end.
    const std::string caller_alias = rt::rdd::area_info(rt::rdd::current_area()).alias;
    bool opened = false;
    // When CFG is not open it is opened here with its CFG index and closed again before returning.
    if (int cfg = rt::rdd::area_of("CFG"); cfg == 0) {
        rt::rdd::select_area(0);
        RT_LINE;
        net_use(rt::Value("CFG/CFG"), rt::Value(), rt::Value());
        opened = true;
    } else {
        rt::rdd::select_area(cfg);
    }

    std::string folder;
    bool matched = false;
    const std::string key_expr = rt::rdd::used() ? rt::rdd::order_key() : std::string();
    if (!key_expr.empty()) {
        auto key_now = [&key_expr]() {
            const rt::Value k = rt::macro::eval(key_expr);
            return k.is_text() ? k.text() : rt::cstr(k);
        };
        // The code is padded to the width of the order's key, read by evaluating the key on the
        // current record.
        const std::string padded = rt::padr(code, static_cast<long>(key_now().size()));
        std::vector<long> candidates;
        if (rt::rdd::seek(rt::Value(padded), rt::Value()) && rt::rdd::found()) {
            candidates.push_back(rt::rdd::recno());
        } else {
            const std::string two = padded.substr(0, std::min<std::size_t>(2, padded.size()));
            rt::rdd::seek(rt::Value(two + '\0'), rt::Value());
            for (; !rt::rdd::eof() && key_now().compare(0, two.size(), two) == 0; rt::rdd::skip(1))
                candidates.push_back(rt::rdd::recno());
        }
        for (long r : candidates) {
            rt::rdd::go_to(r);
            if (key_now() != padded) continue;
            matched = true;
            folder = cut_trailing_slash(rt::alltrim(text_field("PATH")));
            // Types 1 to 4 add the folder from P_RUN, P_CON, P_SET or P_PRV; any other type gives
            // PATH alone.
            static const char* const kTypes[] = {"P_RUN", "P_CON", "P_SET", "P_PRV"};
            std::string sub = type >= 1 && type <= 4 ? rt::alltrim(text_field(kTypes[type - 1])) : std::string();
            sub = cut_trailing_slash(sub);
            // PATH "C:\APP\" and P_SET "\SET\" give "C:\APP\SET", and with slash "C:\APP\SET\".
            if (!sub.empty() && sub.front() == '\\') sub.erase(0, 1);
            if (!sub.empty()) folder += "\\" + sub;
            break;
        }
    }
    if (opened) rt::rdd::close_area();
    if (!caller_alias.empty()) rt::rdd::select_area(rt::rdd::area_of(caller_alias));
    // An unknown code gives "" even when a slash was asked for.
    if (!matched) return "";
    if (slash && !folder.empty()) folder += "\\";
    return folder;
}

rt::Value net_opne(const rt::Value& code, const rt::Value& name, const rt::Value& path_flag) {
    RT_PROC("NET_OPNE");
    RT_LINE;
    // SET_UP and ISET_UP are saved and written back by PutBack however the function ends.
    const rt::Value set_up = rt::var_exists("SET_UP") ? rt::var_get("SET_UP") : rt::macro::eval("SET_UP");
    const rt::Value iset_up = rt::var_exists("ISET_UP") ? rt::var_get("ISET_UP") : rt::macro::eval("ISET_UP");
    struct PutBack {
        rt::Value s, i;
        ~PutBack() {
            rt::var_set("SET_UP", s);
            rt::var_set("ISET_UP", i);
        }
    } put_back{set_up, iset_up};
    const std::string program = code.is_text() ? code.text() : std::string();
    const bool slash = !path_flag.is_nil();
    const std::string run = cfg_path(program, 1, slash);
    const std::string setup = cfg_path(program, 3, slash) + "setup";
    // Both names point at the same base name, so the lookup opens setup.dbf with setup.ntx from
    // the program's type-3 folder.
    rt::var_set("SET_UP", setup);
    rt::var_set("ISET_UP", setup);
    std::string logical = name.is_text() ? name.text() : std::string();
    RT_LINE;
    // The lookup is forced to read the table, so ARR_SET is bypassed; the program's run folder is
    // added before its answer.
    return rt::ops::add(rt::Value(run), net_opn(logical, slash, true));
}

}  // namespace merva

// ---- the registered entries ----------------------------------------------------------------

RT_FUNC(NET_OPN) {
    std::string name = rt::str_arg(args, 0);
    const std::string before = name;
    // Any non-NIL second or third argument, even .F., turns on the path answer or the forced
    // lookup.
    rt::Value answer = merva::net_opn(name, args.given(1) && !args[1].is_nil(), args.given(2) && !args[2].is_nil());
    // The name is written back to the caller's reference only when the lookup renamed it.
    if (name != before) args.set_ref(0, name);
    return answer;
}
RT_FUNC(SET2ARR) {
    merva::set2arr();
    return {};
}
RT_FUNC(NET_USE) {
    // The lookup name is used only when a third argument was given.
    merva::net_use(args[0], args[1], args.given(2) ? args[2] : rt::Value());
    return {};
}
RT_FUNC(DBOPEN) { return merva::dbopen(args); }
RT_FUNC(OPENDBF) { return merva::opendbf(args); }
RT_FUNC(OPENDBFQ) { return merva::opendbfq(args[0], args[1]); }
RT_FUNC(CFG_PATH) {
    return merva::cfg_path(rt::str_arg(args, 0), rt::int_arg(args, 1), args.given(2) && !args[2].is_nil());
}
RT_FUNC(NET_OPNE) { return merva::net_opne(args[0], args[1], args[2]); }
