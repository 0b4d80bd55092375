// The program frame: the command line, the environment, the OS name and the
// error mode.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fixtures.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/platform.h"
#include "rt/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/utsname.h>
#endif

namespace {

using rt::literals::operator""_866;

// Keeps the command line the test run had and puts it back.
class Platform : public ::testing::Test {
    test::ScopedArgs saved_;
};

TEST_F(Platform, ArgumentsAreKeptAndCounted) {
    std::string menu("Меню"_866);
    rt::platform::set_args({"merva", "//INFO", menu}, "C:\\MENU\\MERVA.EXE");
    EXPECT_EQ(rt::platform::argc(), 2);
    struct Case {
        int i;
        std::string want;
    };
    const Case cases[] = {
        {0, "C:\\MENU\\MERVA.EXE"}, {1, "//INFO"}, {2, menu}, {3, ""}, {-1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::platform::argv(c.i), c.want) << c.i;
    // Without a full path the program is known by the name it was called by.
    rt::platform::set_args({"merva"}, "");
    EXPECT_EQ(rt::platform::argc(), 0);
    EXPECT_EQ(rt::platform::argv(0), "merva");
    rt::platform::set_args({}, "");
    EXPECT_EQ(rt::platform::argc(), 0);
    EXPECT_EQ(rt::platform::argv(1), "");
}

TEST_F(Platform, EntryGlueFindsTheExecutable) {
#ifdef _WIN32
    rt::platform::init_from_main(0, nullptr);  // the wide command line is used
#else
    std::string arg = "Меню";  // UTF-8, as the terminal gives it
    char a0[] = "merva_tests", a1[] = "//INFO";
    char* argv[] = {a0, a1, arg.data(), nullptr};
    rt::platform::init_from_main(3, argv);
    EXPECT_EQ(rt::platform::argc(), 2);
    EXPECT_EQ(rt::platform::argv(1), "//INFO");
    EXPECT_EQ(rt::platform::argv(2), "Меню"_866);
#endif
    std::string exe = rt::platform::exe_path();
    ASSERT_GE(exe.size(), 3u);
    EXPECT_EQ(exe[1], ':') << exe;
    EXPECT_EQ(exe[2], '\\') << exe;
    EXPECT_TRUE(rt::fs::file(exe)) << exe;
    EXPECT_EQ(rt::platform::argv(0), exe);
    EXPECT_EQ(rt::fs::truename(exe), exe) << "a full path";
}

TEST_F(Platform, EnvironmentInCodePage866) {
#ifdef _WIN32
    SetEnvironmentVariableW(L"MERVA_T_ENV", L"\u041f\u0440\u0438\u0432\u0435\u0442");
#else
    ::setenv("MERVA_T_ENV", "Привет", 1);
#endif
    EXPECT_EQ(rt::platform::getenv("MERVA_T_ENV"), "Привет"_866);
#ifdef _WIN32
    SetEnvironmentVariableW(L"MERVA_T_ENV", nullptr);
#else
    ::unsetenv("MERVA_T_ENV");
#endif
    EXPECT_EQ(rt::platform::getenv("MERVA_T_ENV"), "");
}

// What the program sets is what the system holds (the commands it starts
// inherit that), in the system's own encoding; an empty value removes it.
TEST_F(Platform, EnvironmentSetInCodePage866) {
    rt::platform::setenv("MERVA_T_ENV", "Тест & (1)"_866);
#ifdef _WIN32
    wchar_t buf[64] = {};
    ASSERT_GT(GetEnvironmentVariableW(L"MERVA_T_ENV", buf, 64), 0u);
    EXPECT_EQ(std::wstring(buf), L"\u0422\u0435\u0441\u0442 & (1)");
#else
    ASSERT_NE(std::getenv("MERVA_T_ENV"), nullptr);
    EXPECT_EQ(std::string(std::getenv("MERVA_T_ENV")), "Тест & (1)");
#endif
    rt::platform::setenv("MERVA_T_ENV", "");
    EXPECT_EQ(rt::platform::getenv("MERVA_T_ENV"), "");
#ifndef _WIN32
    EXPECT_EQ(std::getenv("MERVA_T_ENV"), nullptr);
#endif
}

TEST(PlatformOs, NameSaysWhetherItIsWindows) {
    std::string name = rt::platform::os_name();
    EXPECT_EQ(name.find("Windows") != std::string::npos, rt::platform::is_windows()) << name;
#ifdef _WIN32
    EXPECT_TRUE(rt::platform::is_windows());
    EXPECT_EQ(name.rfind("Windows ", 0), 0u) << name;
#else
    struct utsname u {};
    ASSERT_EQ(::uname(&u), 0);
    EXPECT_EQ(name, std::string(u.sysname) + " " + u.release);
#endif
    EXPECT_FALSE(rt::platform::netname().empty());
}

// OS and ISDISK by name answer what the system's name and the drive query
// answer, a test's stand-ins included.
TEST(PlatformOs, OsAndIsDiskByNameMeetTheStandIns) {
    auto os_by_name = [] {
        const rt::Value v = rt::call("OS");
        return v.text();
    };
    EXPECT_EQ(os_by_name(), rt::platform::os_name());
    auto os = rt::standin(rt::platform::os_name, [] { return std::string("Windows 11 test"); });
    EXPECT_EQ(os_by_name(), "Windows 11 test");

    std::string asked;
    auto disks = rt::standin(rt::fs::drive_exists, [&](char d) {
        asked += d;
        return d == 'Q';
    });
    EXPECT_TRUE(rt::call("ISDISK", rt::Args{rt::Value("Q")}).log());
    EXPECT_FALSE(rt::call("ISDISK", rt::Args{rt::Value("C")}).log());
    EXPECT_FALSE(rt::call("ISDISK", rt::Args{rt::Value("")}).log());  // no letter: not asked
    EXPECT_EQ(asked, "QC");
}

TEST(PlatformOs, ErrorModeReturnsThePreviousOne) {
    // SEM_FAILCRITICALERRORS and SEM_NOOPENFILEERRORBOX, Windows' own values.
    unsigned first = rt::platform::set_error_mode(0x0001);
    EXPECT_EQ(rt::platform::set_error_mode(0x8001), 0x0001u);
    EXPECT_EQ(rt::platform::set_error_mode(first), 0x8001u);
}

}  // namespace
