// Pictures split for editing: the functions, the scroll width and the template.
#include <gtest/gtest.h>

#include "rt/get.h"

namespace {

// Each row pairs a picture with the function letters, scroll width and template expected from
// parse_picture: for example "@R! (999) 999" gives "R!", width 0 and "(999) 999", and
// "@S99999999999" gives 100000.
TEST(GetPicture, FunctionsWidthAndTemplate) {
    struct Case {
        const char* picture;
        const char* funcs;
        int scroll;
        const char* tmpl;
    } cases[] = {
        {"999", "", 0, "999"},
        {"@KS29", "K", 29, ""},
        {"@S30", "", 30, ""},
        {"@ks5!", "K!", 5, ""},
        {"@R! (999) 999", "R!", 0, "(999) 999"},
        {"@S", "", 0, ""},
        {"@", "", 0, ""},
        {"", "", 0, ""},
        {"@S99999999999", "", 100000, ""},
        {"@E 99.99", "E", 0, "99.99"},
    };
    for (const Case& c : cases) {
        // Tags any failed expectation with the picture being split.
        SCOPED_TRACE(c.picture);
        rt::screens::EditPicture p = rt::screens::parse_picture(c.picture);
        EXPECT_EQ(p.funcs, c.funcs);
        EXPECT_EQ(p.scroll, c.scroll);
        EXPECT_EQ(p.tmpl, c.tmpl);
    }
}

}  // namespace
