// The settings that rule a service below them (the code page, the date
// format, the epoch, the century, SET CONSOLE) are handed down to it on every
// change and on a reset: the service follows a change at once and is back
// at its default after rt::reset().
#include <gtest/gtest.h>

#include <functional>

#include "fixtures.h"
#include "rt/console.h"
#include "rt/dates.h"
#include "rt/funcs.h"
#include "rt/sets.h"
#include "rt/start.h"
#include "rt/text.h"
#include "rt/transform.h"

using rt::Value;
namespace n = rt::set_no;

namespace {

const rt::Date kMarch5 = rt::make_date(2024, 3, 5);

// Whether QOUT moves the cursor, that is, shows its text.
bool qout_shows() {
    const int before = rt::con::row();
    rt::call("QOUT", {Value("seen")});
    return rt::con::row() != before;
}

TEST(SettingsHandDown, ALowerServiceFollowsEachChangeAndEachReset) {
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<bool()> fresh;  // what the service does at the default
    } cases[] = {
        // Code page 866 orders "ё" (0xF1) before "я" (0xEF); the default, by bytes, after it.
        {"the code page", [] { rt::set(n::CodePage, Value("RU866")); }, [] { return rt::collate("\xF1", "\xEF") > 0; }},
        {"the code page by name", [] { rt::call("HB_SETCODEPAGE", {Value("RU866")}); },
         [] { return rt::collate("\xF1", "\xEF") > 0; }},
        {"the date format", [] { rt::set(n::DateFormat, Value("yyyy.mm.dd")); },
         [] { return rt::dtoc(kMarch5) == "03/05/24"; }},
        {"the epoch", [] { rt::set(n::Epoch, Value(1950)); },
         [] { return rt::ctod("01/01/20").jd == rt::make_date(1920, 1, 1).jd; }},
        {"the century in the date format", [] { rt::century(true); }, [] { return rt::dtoc(kMarch5) == "03/05/24"; }},
        {"the century in TRANSFORM", [] { rt::call("__SETCENTURY", {Value(true)}); },
         [] { return rt::transform(Value(kMarch5), Value("@E")) == "05/03/24"; }},
        {"SET CONSOLE", [] { rt::set(n::Console, Value("OFF")); }, [] { return qout_shows(); }},
    };
    for (const auto& c : cases) {
        test::fresh_runtime();
        EXPECT_TRUE(c.fresh()) << c.what << ": not the default at a fresh start";
        c.change();
        EXPECT_FALSE(c.fresh()) << c.what << ": the change was not handed down";
        rt::reset();
        EXPECT_TRUE(c.fresh()) << c.what << ": the reset was not handed down";
    }
}

}  // namespace
