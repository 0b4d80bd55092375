// The shell and registry services the installer uses: SETREGISTRY and the
// WScript.Shell object, recorded; on Windows also for real.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/platform.h"

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#endif

namespace platform = rt::platform;
using rt::Value;
using namespace rt::literals;

namespace {

std::string text_of(const Value& v) { return v.is_text() ? v.text() : std::string("(not a text)"); }

// Each test starts with recording on, so SETREGISTRY and shortcut saves land in the recorded lists
// that the tests inspect; the Windows test turns it off again.
class Services : public testing::Test {
protected:
    void SetUp() override { platform::set_recording(true); }

    // Arguments are taken by value, so a call can pass a temporary list or none; the result is
    // whatever the object's handler gives back for that message.
    Value send(const Value& obj, std::string_view msg, rt::Args args = {}) { return obj.obj()->send(msg, args); }
};

TEST_F(Services, SetRegistryStoresNumbersAndTextsUnderTheCurrentUser) {
    // Only root 2 is stored, and under the current user; root 3 is refused. Numbers must fit in 32
    // unsigned bits: 4294967295 (2^32 - 1) is stored, while 4294967296 and -1 are refused, and so
    // is an empty value.
    struct Case {
        const char* name;
        Value root, value;
        bool stored;
    } cases[] = {
        {"number", Value(2), Value(1179658), true},      {"largest number", Value(2), Value(4294967295.0, 0), true},
        {"text", Value(2), Value("Терминал"_866), true}, {"another root", Value(3), Value(1), false},
        {"negative number", Value(2), Value(-1), false}, {"number too large", Value(2), Value(4294967296.0, 0), false},
        {"no value", Value(2), Value(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing before each case makes the size check count only this case's write.
        platform::recorded_registry().clear();
        EXPECT_EQ(rt::call("SETREGISTRY", rt::Args{c.root, Value("Console\\MERVA"), Value("V"), c.value}).log(),
                  c.stored);
        // A refused call must write nothing, so the expected count is 0.
        ASSERT_EQ(platform::recorded_registry().size(), c.stored ? 1u : 0u);
        if (!c.stored) continue;
        const platform::RegistryValue& r = platform::recorded_registry()[0];
        EXPECT_EQ(r.root, platform::RegistryRoot::current_user);
        EXPECT_EQ(r.key, "Console\\MERVA");
        EXPECT_EQ(r.name, "V");
        EXPECT_EQ(r.is_number, c.value.is_number());
        // The recorded number is a uint32, so the expected value gets the same cast; for
        // 4294967295 the cast is exact.
        if (c.value.is_number()) EXPECT_EQ(r.number, static_cast<std::uint32_t>(c.value.num()));
        else EXPECT_EQ(r.text, c.value.text());
    }
}

// Properties are set with underscore-prefixed messages and read back by their plain names. Nothing
// reaches the shortcut list until SAVE.
TEST_F(Services, ShellObjectMakesAShortcutWithItsProperties) {
    Value shell = rt::call("CREATEOBJECT", rt::Args{Value("WScript.Shell")});
    ASSERT_TRUE(shell.is_object());
    Value link = send(shell, "CREATESHORTCUT", rt::Args{Value("C:\\Д\\MERVA.lnk"_866)});
    ASSERT_TRUE(link.is_object());
    send(link, "_TARGETPATH", rt::Args{Value("C:\\Программы\\MENU\\EXE\\merva.exe"_866)});
    send(link, "_ARGUMENTS", rt::Args{Value("mode=1")});
    send(link, "_WINDOWSTYLE", rt::Args{Value(3)});
    send(link, "_ICONLOCATION", rt::Args{Value("shell32.dll,174")});
    send(link, "_DESCRIPTION", rt::Args{Value("Menu for MERVA")});
    send(link, "_WORKINGDIRECTORY", rt::Args{Value("C:\\Программы"_866)});
    EXPECT_EQ(text_of(send(link, "ARGUMENTS")), "mode=1");
    EXPECT_EQ(send(link, "WINDOWSTYLE").num(), 3);
    EXPECT_TRUE(platform::recorded_shortcuts().empty());  // nothing before Save
    send(link, "SAVE");
    ASSERT_EQ(platform::recorded_shortcuts().size(), 1u);
    const platform::Shortcut& s = platform::recorded_shortcuts()[0];
    // The file and target are recorded in the same code-page-866 encoding they were given in.
    EXPECT_EQ(s.file, "C:\\Д\\MERVA.lnk"_866);
    EXPECT_EQ(s.target, "C:\\Программы\\MENU\\EXE\\merva.exe"_866);
    EXPECT_EQ(s.arguments, "mode=1");
    EXPECT_EQ(s.window_style, 3);
    EXPECT_EQ(s.icon, "shell32.dll,174");
    EXPECT_EQ(s.description, "Menu for MERVA");
    EXPECT_EQ(s.working_dir, "C:\\Программы"_866);
}

// The registered entries reach the services through their seams, so a call
// by name (a menu file's) meets a test's stand-in as the installer's does.
TEST_F(Services, CallsByNameMeetTheStandIns) {
    std::vector<platform::RegistryValue> asked;
    auto registry = rt::standin(platform::set_registry, [&](const platform::RegistryValue& v) {
        asked.push_back(v);
        return false;
    });
    EXPECT_FALSE(rt::call("SETREGISTRY",
                          rt::Args{Value(2), Value("Console\\MERVA"), Value("FaceName"), Value("Terminal")})
                     .log());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].name, "FaceName");
    EXPECT_FALSE(asked[0].is_number);
    EXPECT_EQ(asked[0].text, "Terminal");
    EXPECT_TRUE(platform::recorded_registry().empty());

    std::vector<platform::Shortcut> saved;
    auto desktop = rt::standin(platform::special_folder, [](std::string_view) { return std::string("X:\\Стол"_866); });
    // A nonzero result from save_shortcut counts as a failed save, and SAVE passes that number on
    // to the error handler.
    auto link_seam = rt::standin(platform::save_shortcut, [&](const platform::Shortcut& s) {
        saved.push_back(s);
        return 5L;
    });
    std::vector<int> oscodes;
    // The handler collects each error's OS code and answers false, so the failed SAVE gives up
    // after the first report.
    rt::errorblock(Value(rt::make_block("TEST", [&](rt::Args& a) -> Value {
        if (rt::Error* e = rt::as_error(a[0])) oscodes.push_back(e->oscode);
        return Value(false);
    })));
    Value shell = rt::call("CREATEOBJECT", rt::Args{Value("WScript.Shell")});
    ASSERT_TRUE(shell.is_object());
    const std::string folder = text_of(send(shell, "SPECIALFOLDERS", rt::Args{Value("Desktop")}));
    EXPECT_EQ(folder, "X:\\Стол"_866);
    Value link = send(shell, "CREATESHORTCUT", rt::Args{Value(folder + "\\MERVA.lnk")});
    send(link, "_TARGETPATH", rt::Args{Value("C:\\M\\merva.exe")});
    send(link, "SAVE");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].file, "X:\\Стол\\MERVA.lnk"_866);
    EXPECT_EQ(saved[0].target, "C:\\M\\merva.exe");
    EXPECT_EQ(oscodes, std::vector<int>{5});  // the refusal reached the error handler
    EXPECT_TRUE(platform::recorded_shortcuts().empty());
}

TEST_F(Services, UnknownObjectsAndMessagesAreRunTimeErrors) {
    std::vector<std::string> ops;
    rt::errorblock(Value(rt::make_block("TEST", [&](rt::Args& a) -> Value {
        if (rt::Error* e = rt::as_error(a[0])) ops.push_back(e->operation.text());
        return Value("substitute");
    })));
    // For an unknown class, the handler's answer becomes CREATEOBJECT's result.
    EXPECT_EQ(text_of(rt::call("CREATEOBJECT", rt::Args{Value("Excel.Application")})), "substitute");
    // The class name is still recognised with surrounding spaces and in lower case.
    Value shell = rt::call("CREATEOBJECT", rt::Args{Value(" wscript.shell ")});
    ASSERT_TRUE(shell.is_object());
    // RUN is not a message the shell object knows, so it raises an error whose operation is RUN.
    send(shell, "RUN", rt::Args{Value("format c:")});
    EXPECT_EQ(ops, (std::vector<std::string>{"CREATEOBJECT", "RUN"}));
}

#ifdef _WIN32
// The real link object: the .lnk read back through IShellLinkW, its texts
// converted from code page 866. (Wine keeps the target's path in the ANSI
// code page, so the target here is plain ASCII.)
TEST_F(Services, WindowsSavesARealShortcutAndRegistryValue) {
    // With recording off, save_shortcut and set_registry act on the real host.
    platform::set_recording(false);
    test::ScratchDir dir;
    platform::Shortcut s;
    s.file = dir.win("Ярлык.lnk"_866);
    s.target = dir.win("merva.exe");
    s.arguments = "mode=1";
    s.working_dir = dir.win();
    s.icon = "shell32.dll,174";
    s.description = "Меню для МЕРВА"_866;
    // This gives the link a real file as its target.
    ASSERT_TRUE(rt::fs::memowrit(s.target, "MZ"));
    ASSERT_EQ(platform::save_shortcut(s), 0);

    // COM must be initialised on this thread before CoCreateInstance; CoUninitialize below
    // balances it.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(&link))));
    IPersistFile* file = nullptr;
    ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
    // IPersistFile::Load takes a UTF-16 path, so the 866-encoded name is converted first.
    std::u16string path16 = rt::to_utf16(s.file);
    ASSERT_TRUE(SUCCEEDED(file->Load(reinterpret_cast<LPCOLESTR>(path16.c_str()), STGM_READ)));
    wchar_t buf[MAX_PATH];
    // This turns a wide buffer filled by the link object back into 866 text, so it can be compared
    // with the fields of s.
    auto back = [&](const wchar_t* w) {
        return rt::from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(w)));
    };
    link->GetArguments(buf, MAX_PATH);
    EXPECT_EQ(back(buf), "mode=1");
    link->GetDescription(buf, MAX_PATH);
    EXPECT_EQ(back(buf), s.description);
    link->GetWorkingDirectory(buf, MAX_PATH);
    EXPECT_EQ(back(buf), s.working_dir);
    link->GetPath(buf, MAX_PATH, nullptr, 0);
    // Paths are compared without regard to case.
    EXPECT_TRUE(rt::iequal(back(buf), s.target)) << back(buf);
    file->Release();
    link->Release();
    CoUninitialize();

    platform::RegistryValue v;
    v.key = "Software\\MervaTest";
    v.name = "FontSize";
    v.is_number = true;
    v.number = 1179658;
    // set_registry reports success as true, unlike save_shortcut's 0.
    ASSERT_TRUE(platform::set_registry(v));
    // size is an in/out byte count for RegGetValueW. RRF_RT_ANY accepts any type, so the type
    // check below is what confirms REG_DWORD.
    DWORD got = 0, size = sizeof got, type = 0;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\MervaTest", L"FontSize", RRF_RT_ANY, &type, &got, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(got, 1179658u);
    // Deleting the test key keeps repeated runs from leaving it under the current user.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\MervaTest");
}
#endif

}  // namespace
