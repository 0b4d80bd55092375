// A small program on the runtime for the process test of an index built
// again while other programs read and write through it. Roles, by the first
// argument (TABLE and INDEX are file names):
//   create TABLE INDEX N   makes TABLE with NAME C(10) and SEQ N(6), N records
//                          in no key order, and INDEX on NAME
//   build TABLE INDEX K    builds INDEX again K times over the shared table,
//                          then writes the file INDEX.built
//   read TABLE INDEX       seeks the keys of the first records, picked at
//                          random, until INDEX.built appears
//   write TABLE INDEX WHO  appends records and seeks each one's key, until
//                          INDEX.built appears
//   check TABLE INDEX      walks the index: one entry per record, in order
// The readers and writers count what went wrong (a seek that misses or
// finds another record, any error raised) and end with exit code 0 only when
// nothing did. Each shows what it did on the screen's first row.
#include <random>
#include <string>
#include <utility>

#include "demo.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/platform.h"

using rt::Value;

namespace {

using demos::call;
using demos::say;

// The key of the table's record r as `create` made it.
std::string key_of(int r) {
    char b[16];
    std::snprintf(b, sizeof b, "K%06d", (r * 7919) % 1000000);
    return b;
}

// Every error raised is counted, its text kept for the screen, and answered
// with "give up".
int g_errors = 0;
std::string g_last_error;
void count_errors() {
    rt::errorblock(Value(rt::make_block("INDEX_DEMO", [](rt::Args& a) -> Value {
        ++g_errors;
        if (const rt::Error* e = rt::as_error(a[0])) g_last_error = e->description.text();
        return Value(false);
    })));
}

bool open(const std::string& table, const std::string& index) {
    call("DBUSEAREA", {Value(true), Value(), Value(table), Value(), Value(true), Value(false)});
    if (!call("USED").log()) return false;
    if (!index.empty()) call("DBSETINDEX", {Value(index)});
    return call("INDEXORD").as_int() == 1 || index.empty();
}

bool built(const std::string& index) { return call("FILE", {Value(index + ".built")}).log(); }

std::string tally(const char* what, long n, long misses) {
    return std::string(what) + " " + std::to_string(n) + ", misses " + std::to_string(misses) + ", errors " +
           std::to_string(g_errors) + (g_last_error.empty() ? "" : " (" + g_last_error + ")");
}

int create(const std::string& table, const std::string& index, int n) {
    const auto field = [](const char* name, const char* type, int len) {
        return Value::array({Value(name), Value(type), Value(len), Value(0)});
    };
    call("DBCREATE", {Value(table), Value::array({field("NAME", "C", 10), field("SEQ", "N", 6)})});
    if (!open(table, {})) return 2;
    for (int r = 1; r <= n; ++r) {
        call("DBAPPEND");
        call("FIELDPUT", {Value(1), Value(key_of(r))});
        call("FIELDPUT", {Value(2), Value(r)});
    }
    call("DBCREATEINDEX", {Value(index), Value("NAME"), Value(), Value(false)});
    return 0;
}

int build(const std::string& table, const std::string& index, int k) {
    if (!open(table, {})) return 2;
    for (int i = 1; i <= k; ++i) {
        call("DBCREATEINDEX", {Value(index), Value("NAME"), Value(), Value(false)});
        say("built " + std::to_string(i));
    }
    call("DBCLOSEAREA");
    call("MEMOWRIT", {Value(index + ".built"), Value("built")});
    say(tally("builds", k, 0));
    return g_errors == 0 ? 0 : 4;
}

int read(const std::string& table, const std::string& index) {
    if (!open(table, index)) return 2;
    const int n = 1000;  // the first records: the table has at least these
    std::mt19937 pick(7);
    long seeks = 0, misses = 0;
    say("reading");
    while (!built(index)) {
        for (int i = 0; i < 50; ++i, ++seeks) {
            const int r = static_cast<int>(pick() % n) + 1;
            if (!call("DBSEEK", {Value(key_of(r))}).log() || call("RECNO").as_int() != r) ++misses;
        }
    }
    say(tally("seeks", seeks, misses));
    return seeks > 0 && misses == 0 && g_errors == 0 ? 0 : 4;
}

int write(const std::string& table, const std::string& index, int who) {
    if (!open(table, index)) return 2;
    long appends = 0, misses = 0;
    say("writing");
    while (!built(index)) {
        if (!call("DBAPPEND").log() && call("NETERR").log()) continue;
        ++appends;
        const std::string key = "W" + std::to_string(who) + "-" + std::to_string(appends);
        call("FIELDPUT", {Value(1), Value(key)});
        call("FIELDPUT", {Value(2), Value(static_cast<int>(appends % 1000000))});
        const long rec = call("RECNO").as_int();
        call("DBUNLOCK");
        if (!call("DBSEEK", {Value(key)}).log() || call("RECNO").as_int() != rec) ++misses;
    }
    say(tally("appends", appends, misses));
    return appends > 0 && misses == 0 && g_errors == 0 ? 0 : 4;
}

int check(const std::string& table, const std::string& index) {
    if (!open(table, index)) return 2;
    long walked = 0;
    bool ordered = true;
    std::string last;
    for (call("DBGOTOP"); !call("EOF").log(); call("DBSKIP"), ++walked) {
        const Value v = call("FIELDGET", {Value(1)});
        const std::string k = v.text();
        ordered = ordered && last <= k;
        last = k;
    }
    const long total = call("LASTREC").as_int();
    say("walked " + std::to_string(walked) + " of " + std::to_string(total) +
        (ordered ? ", in order" : ", out of order"));
    return walked == total && ordered && g_errors == 0 ? 0 : 5;
}

int demo() {
    RT_PROC("INDEX_DEMO");
    count_errors();
    const std::string role = rt::platform::argv(1), table = rt::platform::argv(2), index = rt::platform::argv(3);
    const int number = std::atoi(rt::platform::argv(4).c_str());
    if (role == "create") return create(table, index, number);
    if (role == "build") return build(table, index, number);
    if (role == "read") return read(table, index);
    if (role == "write") return write(table, index, number);
    if (role == "check") return check(table, index);
    say("unknown role " + role);
    return 9;
}

void run() { demos::end_with(demo()); }

}  // namespace

MERVA_DEMO(INDEX_DEMO, run)
