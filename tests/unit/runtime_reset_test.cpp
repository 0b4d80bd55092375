// rt::reset(): each service's state changed the way a program changes it,
// then put back as a fresh start has it; and the tables closed while the
// files under them are still open.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fixtures.h"
#include "rt/bg.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/rdd.h"
#include "rt/readmodal.h"
#include "rt/start.h"

using rt::Value;
namespace n = rt::set_no;

namespace {

// A function that does nothing, wrapped into a block by block() for the cases that need one.
Value nothing(rt::Args&) { return Value(); }
Value block() { return Value(rt::make_block("TEST", nothing)); }

// Each case starts from fresh_runtime and makes one change, then its fresh check must fail,
// proving the change took. After rt::reset() the same check must pass. A change that never took
// fails the first check, so reset is never credited for state it did not have to clear.
TEST(Reset, PutsEachServiceBackAsAFreshStartHasIt) {
    test::ScratchDir dir;
    int handle = -1, task = 0;
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<bool()> fresh;
    } cases[] = {
        {"a setting", [] { rt::set(n::Exact, Value(true)); }, [] { return !rt::set_bool(n::Exact); }},
        {"the trace setting", [] { rt::set(n::Trace, Value(false)); }, [] { return rt::set_bool(n::Trace); }},
        {"a public variable", [] { rt::public_declare("LEFT_OVER", Value(1)); },
         [] { return !rt::var_exists("LEFT_OVER"); }},
        {"a key binding", [] { rt::setkey(rt::key::F10, block()); }, [] { return rt::setkey(rt::key::F10).is_nil(); }},
        {"the type-ahead", [] { rt::keyput('x'); }, [] { return rt::nextkey() == 0; }},
        {"the last key",
         [] {
             // inkey takes the queued 'y', which becomes the last key, and leaves the type-ahead
             // empty.
             rt::keyput('y');
             rt::inkey(0.0);
         },
         [] { return rt::lastkey() == 0; }},
        {"the error block", [] { rt::errorblock(block()); }, [] { return rt::errorblock().is_nil(); }},
        {"the exit level", [] { rt::errorlevel(3); }, [] { return rt::errorlevel() == 0; }},
        {"a background task", [&] { task = rt::bg::add(rt::make_block("TEST", nothing)); },
         [&] { return !rt::bg::active(task).has_value(); }},
        {"the active field list", [] { rt::screens::getlist_set_active(rt::call("HBGETLIST")); },
         [] { return rt::screens::getlist_active().is_nil(); }},
        {"the field list variable", [] { rt::public_declare("GETLIST", Value(5)); },
         [] { return rt::var_get("GETLIST").is_array(); }},
        {"a table in area 2",
         [&] {
             // The table is opened in area 2 under alias T. After reset, the check wants area 1
             // selected and area_of("T") giving 0.
             const std::string path = dir.win("t.dbf");
             rt::call("DBCREATE",
                      {Value(path), Value::array({Value::array({Value("N"), Value("N"), Value(3), Value(0)})})});
             rt::rdd::select_area(2);
             rt::call("DBUSEAREA", {Value(false), Value(), Value(path), Value("T")});
         },
         [] { return rt::rdd::current_area() == 1 && rt::rdd::area_of("T") == 0; }},
        {"the console",
         [] {
             rt::con::setcolor("W+/B");
             rt::con::put_text(3, 4, "x", 0x1F);
         },
         [] { return rt::con::setcolor() == "W/N,N/W,N/N,N/N,N/W" && rt::con::screenchar(3, 4) == " "; }},
        {"the clipboard", [] { rt::con::set_clipboard("kept"); }, [] { return rt::con::clipboard().empty(); }},
        {"an open file",
         [&] {
             // fcreate leaves a handle open, and fclose(999) on a handle that is not open sets
             // ferror, so both parts of the check fail. After reset ferror is 0 and the handle is
             // closed, so fclose on it fails.
             handle = rt::fs::fcreate(dir.win("f.txt"));
             rt::fs::fclose(999);
         },
         [&] { return rt::fs::ferror() == 0 && !rt::fs::fclose(handle); }},
    };
    // fresh_runtime before each case keeps one case's change from leaking into the next.
    for (const auto& c : cases) {
        test::fresh_runtime();
        c.change();
        EXPECT_FALSE(c.fresh()) << c.what << ": the change did not take";
        rt::reset();
        EXPECT_TRUE(c.fresh()) << c.what;
    }
}

// A record appended but not yet written out reaches the disk: the tables
// are closed before the files under them.
TEST(Reset, ClosesTheTablesBeforeTheirFiles) {
    test::ScratchDir dir;
    test::fresh_runtime();
    const std::string path = dir.win("t.dbf");
    rt::call("DBCREATE", {Value(path), Value::array({Value::array({Value("N"), Value("N"), Value(3), Value(0)})})});
    rt::call("DBUSEAREA", {Value(false), Value(), Value(path), Value("T")});
    // The appended record with 42 is held by the open table. The reopen below sees it only if
    // reset closed the table before the files under it.
    rt::call("DBAPPEND");
    rt::call("FIELDPUT", {Value(1), Value(42)});
    rt::reset();
    rt::call("DBUSEAREA", {Value(false), Value(), Value(path), Value("T")});
    EXPECT_EQ(rt::call("LASTREC").num(), 1);
    EXPECT_EQ(rt::call("FIELDGET", {Value(1)}).num(), 42);
    // Closes the reopened table so that it is not left open when the test ends.
    rt::reset();
}

}  // namespace
