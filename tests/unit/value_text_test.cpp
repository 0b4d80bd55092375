// Text values: a long text is shared by the copies of its value until one of
// them is changed; memory running out inside a function is the runtime's
// memory error.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>

#include "macro_support.h"
#include "recording.h"
#include "rt/funcs.h"

namespace {

std::string bytes(std::size_t n, char c) { return std::string(n, c); }

// Copies of one value hold its text in one buffer, whatever path copied
// them, until one of them is changed; a change never reaches the others.
TEST(ValueText, CopiesShareALongTextUntilOneIsChanged) {
    {
        rt::PrivateScope scope;
        scope.declare("A", rt::Value());
        rt::macro::eval("a := AFILL(ARRAY(100), REPLICATE('x', 16000000))");
        const rt::Value a = rt::macro::eval("a");
        ASSERT_EQ(a.arr()->size(), 100u);
        const rt::Value& first = (*a.arr())[0];
        ASSERT_EQ(first.text().size(), 16000000u);
        for (const rt::Value& v : *a.arr()) EXPECT_EQ(v.text().data(), first.text().data());
        rt::macro::eval("a[2] := a[2] + 'y'");
        EXPECT_EQ((*a.arr())[1].text().size(), 16000001u);
        EXPECT_EQ((*a.arr())[0].text().size(), 16000000u);
        EXPECT_EQ((*a.arr())[99].text().data(), first.text().data());
        EXPECT_EQ(mtest::outcome("LEN(a[1]) + LEN(a[100])"), "N:32000000");
    }
    // Around the length from which texts are shared: a change to a copy
    // (set_text, also with text of the value itself) leaves the original,
    // and the last copy keeps the text when the first goes.
    for (std::size_t n : {0u, 1u, 15u, 16u, 63u, 64u, 65u, 200u, 100000u}) {
        const std::string text = bytes(n, 'a') + "b";
        rt::Value original(text);
        rt::Value copy = original;
        EXPECT_TRUE(copy.is_text()) << n;
        EXPECT_EQ(copy.type_letter(), 'C') << n;
        EXPECT_EQ(copy.text(), text) << n;
        copy.set_text("short");
        EXPECT_EQ(copy.text(), "short") << n;
        EXPECT_EQ(original.text(), text) << n;
        rt::Value other = original;
        other.set_text(bytes(300, 'z'));
        EXPECT_EQ(other.text(), bytes(300, 'z')) << n;
        EXPECT_EQ(original.text(), text) << n;
        rt::Value kept = original;
        original.set_text(std::string_view(original.text()).substr(n / 2));
        EXPECT_EQ(original.text(), text.substr(n / 2)) << n;
        EXPECT_EQ(kept.text(), text) << n;
        kept = rt::Value();
        original.set_text(std::string_view(original.text()).substr(1));
        EXPECT_EQ(original.text(), text.substr(n / 2 + 1)) << n;
        auto made = std::make_unique<rt::Value>(text);
        rt::Value survivor = *made;
        made.reset();
        EXPECT_EQ(survivor.text(), text) << n;
    }
}

rt::Value throws_bad_alloc(rt::Args&) { throw std::bad_alloc(); }

// Memory running out inside a function raises the memory error in its name,
// which offers neither a retry nor a default; the error block's substitute
// is the function's result, as for any error.
TEST(ValueText, OutOfMemoryIsTheMemoryError) {
    rt::register_func("TEST_NO_MEMORY", throws_bad_alloc, __FILE__);
    EXPECT_EQ(mtest::outcome("TEST_NO_MEMORY()"), "E11/0");
    int calls = 0;
    {
        test::RecordErrors block([&](rt::Error& e) {
            ++calls;
            EXPECT_EQ(e.gencode, 11);
            EXPECT_EQ(e.operation.text(), "TEST_NO_MEMORY");
            EXPECT_EQ(e.description.text(), "Memory low");
            EXPECT_FALSE(e.canretry);
            EXPECT_FALSE(e.candefault);
            return rt::Value("instead");
        });
        EXPECT_EQ(mtest::repr(rt::call("TEST_NO_MEMORY")), "instead");
        EXPECT_EQ(mtest::repr(rt::macro::eval("'<' + TEST_NO_MEMORY() + '>'")), "<instead>");
    }
    EXPECT_EQ(calls, 2);
    rt::unregister_func("TEST_NO_MEMORY");
}

}  // namespace
