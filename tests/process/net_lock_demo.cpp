// A small program on the library for the process tests of locks and
// appends on a shared table. Roles, by the first argument:
//   create TABLE            makes TABLE with the fields WHO N(2) and SEQ N(6)
//   hold TABLE record|table takes the first record's lock or the table lock;
//                           a key lets it go, the next key ends the program
//   ask TABLE               asks for the first record's lock with ASK_LOCK
//   add TABLE               appends one record with ADD_REC, without a limit
//   append TABLE N WHO      appends N records WHO/1..N with ADD_REC, then
//                           writes the file TABLE.WHO.done
//   check TABLE WHOS N      exit code 0 when TABLE holds exactly the records
//                           1..N of each of the WHOS writers, once each
// Each shows what it did on the screen's first row.
#include <set>
#include <string>
#include <utility>

#include "demo.h"
#include "errorsys.h"
#include "net.locks.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/memvar.h"
#include "rt/platform.h"
#include "rt/rdd.h"
#include "service.h"

using rt::Value;

namespace {

namespace con = rt::con;

using demos::call;
using demos::say;

bool open_shared(const std::string& table) {
    call("DBUSEAREA", {Value(true), Value(), Value(table), Value(), Value(true), Value(false)});
    if (call("USED").log()) return true;
    say("cannot open " + table);
    return false;
}

void wait_key() { rt::inkey(0.0); }

int create(const std::string& table) {
    const auto field = [](const char* name, int len) {
        return Value::array({Value(name), Value("N"), Value(len), Value(0)});
    };
    call("DBCREATE", {Value(table), Value::array({field("WHO", 2), field("SEQ", 6)})});
    return 0;
}

int hold(const std::string& table, const std::string& what) {
    if (!open_shared(table)) return 2;
    call("DBGOTO", {Value(1)});
    if (!call(what == "table" ? "FLOCK" : "RLOCK").log()) {
        say("could not lock");
        return 3;
    }
    say("holding the " + what + " lock");
    wait_key();
    call("DBUNLOCK");
    say("released");
    wait_key();
    return 0;
}

int ask(const std::string& table) {
    if (!open_shared(table)) return 2;
    rt::public_declare("BBOX", Value(rt::make_block("NET_LOCK_DEMO", [](rt::Args& a) {
                           con::dispbox(a[0].as_int(), a[1].as_int(), a[2].as_int(), a[3].as_int(),
                                        "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA", con::color_attr(0));
                           return Value();
                       })));
    call("DBGOTO", {Value(1)});
    const bool held = merva::ask_lock({});
    say(std::string("ask_lock: ") + (held ? "held" : "not held") + (call("ISLOCKED").log() ? ", locked" : ""));
    wait_key();
    return held ? 0 : 4;
}

int add(const std::string& table) {
    if (!open_shared(table)) return 2;
    say("appending");
    const bool added = merva::add_rec(std::nullopt);
    say("add_rec: " + std::string(added ? "added" : "failed") + " record " + std::to_string(call("RECNO").as_int()) +
        (call("ISLOCKED").log() ? ", locked" : ""));
    wait_key();
    return added ? 0 : 4;
}

int append(const std::string& table, int n, int who) {
    if (!open_shared(table)) return 2;
    for (int i = 1; i <= n; ++i) {
        if (!merva::add_rec(std::nullopt)) return 4;
        call("FIELDPUT", {Value(1), Value(who)});
        call("FIELDPUT", {Value(2), Value(i)});
    }
    call("DBCLOSEAREA");
    rt::call("MEMOWRIT", {Value(table + "." + std::to_string(who) + ".done"), Value("done")});
    return 0;
}

int check(const std::string& table, int whos, int n) {
    if (!open_shared(table)) return 2;
    std::set<std::pair<int, int>> seen;
    bool doubled = false;
    for (call("DBGOTOP"); !call("EOF").log(); call("DBSKIP")) {
        const int who = call("FIELDGET", {Value(1)}).as_int(), seq = call("FIELDGET", {Value(2)}).as_int();
        doubled = !seen.insert({who, seq}).second || doubled;
        if (who < 1 || who > whos || seq < 1 || seq > n) doubled = true;
    }
    const long total = static_cast<long>(call("LASTREC").num());
    say("records " + std::to_string(total) + ", distinct " + std::to_string(seen.size()));
    return !doubled && total == static_cast<long>(whos) * n &&
                   seen.size() == static_cast<std::size_t>(whos) * static_cast<std::size_t>(n)
               ? 0
               : 5;
}

int demo() {
    RT_PROC("NET_LOCK_DEMO");
    merva::errorsys();
    rt::public_declare("CFGFILE", Value("no-such-palette.cfg"));
    merva::color();
    const std::string role = rt::platform::argv(1), table = rt::platform::argv(2);
    const auto number = [](int i) { return std::atoi(rt::platform::argv(i).c_str()); };
    if (role == "create") return create(table);
    if (role == "hold") return hold(table, rt::platform::argv(3));
    if (role == "ask") return ask(table);
    if (role == "add") return add(table);
    if (role == "append") return append(table, number(3), number(4));
    if (role == "check") return check(table, number(3), number(4));
    say("unknown role " + role);
    return 9;
}

void run() { demos::end_with(demo()); }

}  // namespace

MERVA_DEMO(NET_LOCK_DEMO, run)
