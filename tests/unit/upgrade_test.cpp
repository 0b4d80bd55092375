// The self-upgrade: where the new copy is looked for, which copies count as
// new, the bytes of the batch file that swaps it in, and the swap that the
// POSIX build makes itself.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.h"
#include "menu_upgrade.h"
#include "rt/console.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/headless.h"
#include "rt/memvar.h"
#include "rt/platform.h"
#include "rt/sets.h"
#include "rt/text.h"

using rt::Value;
using namespace rt::literals;

namespace {

TEST(UpgradeFolder, BesideTheExeFolderUnderTheLastMenuFolderInAnyCase) {
    struct Case {
        const char* exe_folder;
        const char* upgrade;
    } cases[] = {
        {"C:\\X\\MENU\\EXE\\", "C:\\X\\MENU\\UPGRADE\\"},
        {"C:\\X\\menu\\exe\\", "C:\\X\\menu\\UPGRADE\\"},
        {"C:\\Program Files (x86)\\MERVA\\Menu\\EXE\\", "C:\\Program Files (x86)\\MERVA\\Menu\\UPGRADE\\"},
        {"C:\\MENU\\SUITE\\MENU\\EXE\\", "C:\\MENU\\SUITE\\MENU\\UPGRADE\\"},
        {"C:\\X\\MENU\\", "C:\\X\\MENU\\UPGRADE\\"},
        // A longer folder name is not the MENU folder.
        {"C:\\MENUS\\A\\", "C:\\MENUS\\A\\UPGRADE\\"},
        {"C:\\TOOLS", "C:\\TOOLS\\UPGRADE\\"},
        {"D:\\", "D:\\UPGRADE\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(merva::upgrade_folder(c.exe_folder), c.upgrade) << c.exe_folder;
    const std::string cyr = "C:\\Отчёты\\Меню\\EXE\\"_866;  // "Меню" is no MENU folder
    EXPECT_EQ(merva::upgrade_folder(cyr), cyr + "UPGRADE\\");
}

TEST(UpgradeFiles, NamesAroundTheRunningExecutable) {
    const merva::UpgradeFiles f = merva::upgrade_files("C:\\S\\MENU\\EXE\\merva.exe", "C:\\T\\");
    EXPECT_EQ(f.folder, "C:\\S\\MENU\\EXE\\");
    EXPECT_EQ(f.name, "merva");
    EXPECT_EQ(f.ext, ".exe");
    EXPECT_EQ(f.saved, "C:\\S\\MENU\\EXE\\merva.save");
    EXPECT_EQ(f.staged, "C:\\S\\MENU\\EXE\\merva.new");
    EXPECT_EQ(f.new_copy, "C:\\S\\MENU\\UPGRADE\\merva.exe");
    EXPECT_EQ(f.batch, "C:\\T\\$uprgmnu.bat");
    EXPECT_EQ(f.lock, "C:\\T\\$uprgmnu.lck");
    // Without an extension (the POSIX build) the saved copy still ends in ".save".
    const merva::UpgradeFiles p = merva::upgrade_files("C:\\opt\\merva", "C:\\tmp\\");
    EXPECT_EQ(p.saved, "C:\\opt\\merva.save");
    EXPECT_EQ(p.new_copy, "C:\\opt\\UPGRADE\\merva");
}

// The batch file's lines, CR LF dropped.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
        if (end == std::string::npos) break;
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

TEST(UpgradeBatch, WholeTextForAPlainInstallation) {
    const merva::UpgradeFiles f = merva::upgrade_files("C:\\S\\MENU\\EXE\\merva.exe", "C:\\T\\");
    const std::string blanks(35, ' ');
    const std::string want = std::string("@echo off\r\n") + "color 1b\r\n" + "CLS\r\n" + "echo.\r\n" + "echo." +
                             blanks + "Обновление"_866 + blanks + "\r\n" + "echo.\r\n" + ":begin\r\n" +
                             "ping -n 2 127.0.0.1 > nul\r\n" + "set xxx=0\r\n" +
                             "del /Q C:\\T\\$uprgmnu.lck > nul 2>&1\r\n" +
                             "if exist C:\\T\\$uprgmnu.lck set xxx=1\r\n" +
                             "for /f \"tokens=1 delims=,\" %%a in ('tasklist /nh /fo csv 2^>nul') do if /i "
                             "\"%%~a\"==\"merva.exe\" set xxx=1\r\n" +
                             "if %xxx% GTR 0 goto begin\r\n" +
                             "copy /Y C:\\S\\MENU\\EXE\\merva.exe C:\\S\\MENU\\EXE\\merva.save > nul\r\n" +
                             "move /Y C:\\S\\MENU\\EXE\\merva.new C:\\S\\MENU\\EXE\\merva.exe > nul\r\n" +
                             "if exist C:\\S\\MENU\\EXE\\merva.new goto failed\r\n" +
                             "del /Q C:\\S\\MENU\\UPGRADE\\merva.exe > nul\r\n" + "goto restart\r\n" + ":failed\r\n" +
                             "del /Q C:\\S\\MENU\\EXE\\merva.new > nul\r\n" + "set MERVA_UPGRADE=failed\r\n" +
                             ":restart\r\n" +
                             "if NOT EXIST C:\\S\\MENU\\EXE\\merva.exe copy /Y C:\\S\\MENU\\EXE\\merva.save "
                             "C:\\S\\MENU\\EXE\\merva.exe > nul\r\n" +
                             "start \"MERVA\" C:\\S\\MENU\\EXE\\merva.exe mode=1 tpath=C:\\T\r\n" + "exit\r\n";
    EXPECT_EQ(merva::upgrade_batch(f, {"mode=1", "tpath=C:\\T"}, 79), want);
}

TEST(UpgradeBatch, PathsAndArgumentsAreQuotedForCmd) {
    struct Case {
        std::string exe, temp;
        std::vector<std::string> args;
        std::string restart;  // the "start" line
        std::string image;    // the name the process list is matched against
        std::string lock_del;
        std::string exe_word;  // the executable as the copy line names it
    } cases[] = {
        {"C:\\Program Files (x86)\\MERVA\\MENU\\EXE\\merva.exe",
         "C:\\My Temp\\",
         {"mode=1", "title=Главное меню"_866},
         "start \"MERVA\" \"C:\\Program Files (x86)\\MERVA\\MENU\\EXE\\merva.exe\" mode=1 \"title=Главное меню\""_866,
         "\"merva.exe\"",
         "del /Q \"C:\\My Temp\\$uprgmnu.lck\" > nul 2>&1",
         "\"C:\\Program Files (x86)\\MERVA\\MENU\\EXE\\merva.exe\""},
        {"C:\\A&B\\MENU\\EXE\\m%1%.exe",
         "C:\\T\\",
         {"title=50% & more", "cfg=a|b"},
         "start \"MERVA\" \"C:\\A&B\\MENU\\EXE\\m%%1%%.exe\" \"title=50%% & more\" \"cfg=a|b\"",
         "\"m%%1%%.exe\"",
         "del /Q C:\\T\\$uprgmnu.lck > nul 2>&1",
         "\"C:\\A&B\\MENU\\EXE\\m%%1%%.exe\""},
        {"C:\\Сюита\\MENU\\EXE\\МЕРВА.EXE"_866,
         "C:\\Врем\\"_866,
         {},
         "start \"MERVA\" C:\\Сюита\\MENU\\EXE\\МЕРВА.EXE"_866,
         "\"МЕРВА.EXE\""_866,
         "del /Q C:\\Врем\\$uprgmnu.lck > nul 2>&1"_866,
         "C:\\Сюита\\MENU\\EXE\\МЕРВА.EXE"_866},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe);
        const merva::UpgradeFiles f = merva::upgrade_files(c.exe, c.temp);
        const std::vector<std::string> lines = lines_of(merva::upgrade_batch(f, c.args, 79));
        ASSERT_EQ(lines.size(), 25u);
        EXPECT_EQ(lines[23], c.restart);
        EXPECT_EQ(lines[9], c.lock_del);
        EXPECT_EQ(lines[11],
                  "for /f \"tokens=1 delims=,\" %%a in ('tasklist /nh /fo csv 2^>nul') do if /i "
                  "\"%%~a\"==" +
                      c.image + " set xxx=1");
        EXPECT_EQ(lines[13].substr(0, 8 + c.exe_word.size() + 1), "copy /Y " + c.exe_word + " ");
    }
}

TEST(UpgradeBatch, TheTitleLineIsCentredOnTheScreenWidth) {
    const merva::UpgradeFiles f = merva::upgrade_files("C:\\M\\merva.exe", "C:\\T\\");
    for (int maxcol : {79, 131, 39}) {
        const int k = (maxcol - 10) / 2 + 1;
        const std::vector<std::string> lines = lines_of(merva::upgrade_batch(f, {}, maxcol));
        ASSERT_GT(lines.size(), 4u);
        EXPECT_EQ(lines[4], "echo." + std::string(static_cast<std::size_t>(k), ' ') + "Обновление"_866 +
                                std::string(static_cast<std::size_t>(k), ' '));
    }
}

using test::elf_image;
using test::pe_image;

TEST(ExecutableImage, OnlyAWholeImageOfThePlatformCounts) {
    const std::string pe = pe_image(std::string(0x300, 'p')), elf = elf_image(std::string(0x300, 'e'));
    auto with = [](std::string b, std::size_t at, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return b;
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool windows, image;
    } cases[] = {
        {"whole PE", pe, true, true},
        {"PE with bytes after its image", pe + "signature", true, true},
        {"PE cut before its header pointer", pe.substr(0, 0x3C), true, false},
        {"PE cut in its optional header", pe.substr(0, 0x100), true, false},
        {"PE cut in its section table", pe.substr(0, 0x98 + 0xF0 + 60), true, false},
        {"PE cut in its first section", pe.substr(0, 0x300), true, false},
        {"PE cut in its last section", pe.substr(0, 0x500), true, false},
        {"PE one byte short", pe.substr(0, pe.size() - 1), true, false},
        {"PE signature elsewhere", with(pe, 0x3C, 0x90, 4), true, false},
        {"PE that is no executable image", with(pe, 0x96, 0x0020, 2), true, false},
        {"PE without sections", with(pe, 0x86, 0, 2), true, false},
        {"PE whose symbol table lies past its end", with(with(pe, 0x8C, pe.size() - 10, 4), 0x90, 1, 4), true, false},
        {"PE on POSIX", pe, false, false},
        {"whole ELF", elf, false, true},
        {"ELF with bytes after it", elf + "x", false, true},
        {"ELF cut in its program headers", elf.substr(0, 100), false, false},
        {"ELF cut in its segment", elf.substr(0, 300), false, false},
        {"ELF cut in its section headers", elf.substr(0, elf.size() - 1), false, false},
        {"ELF relocatable object", with(elf, 16, 1, 2), false, false},
        {"ELF on Windows", elf, true, false},
        {"MZ alone", std::string("MZ"), true, false},
        {"nothing", std::string(), false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(merva::is_executable_image(c.bytes, c.windows), c.image) << c.what;
}

// A fake installation: the running program in MENU\EXE and its UPGRADE folder.
class Upgrade : public testing::Test {
protected:
    void SetUp() override {
        test::fresh_palette_screen(false);
        saved_args_.clear();
        for (int i = 0; i <= rt::platform::argc(); ++i) saved_args_.push_back(rt::platform::argv(i));
        saved_exe_ = rt::platform::exe_path();
        std::filesystem::create_directories(dir.host() / "MENU" / "EXE");
        std::filesystem::create_directories(dir.host() / "MENU" / "UPGRADE");
        std::filesystem::create_directories(dir.host() / "TEMP");
        exe = dir.win("MENU\\EXE\\merva");
        rt::platform::set_args({exe, "mode=1", "title=Главное меню"_866}, exe);
        rt::public_declare("TEMPPATH", dir.win("TEMP") + "\\");
        rt::public_declare("WRKMODE", 1);
        rt::set(rt::set_no::TraceFile, dir.win("TEMP\\merva.log"));
        rt::set(rt::set_no::Trace, true);
    }
    void TearDown() override { rt::platform::set_args(saved_args_, saved_exe_); }

    // A whole executable image of this platform, `tail` inside it.
    static std::string image(const std::string& tail) { return test::whole_image(tail); }
    merva::NewCopy state() const {
        return merva::check_new_copy(merva::upgrade_files(exe, dir.win("TEMP") + "\\")).state;
    }
    bool screen_shows(const std::string& text) const { return test_screen().find(text) != std::string::npos; }
    std::string trace() const { return dir.read("TEMP/merva.log"); }
    bool traced(const std::string& text) const { return trace().find(text) != std::string::npos; }
    // UPGRADE_MENU on a clear screen and a fresh trace log.
    void upgrade() {
        rt::con::scroll_all();
        std::filesystem::remove(dir.host() / "TEMP" / "merva.log");
        EXPECT_TRUE(rt::call("UPGRADE_MENU").is_nil());
    }
    static std::string test_screen() {
        std::string all;
        for (int r = 0; r <= rt::con::maxrow(); ++r) all += rt::con::row_text(r) + "\n";
        return all;
    }

    test::ScratchDir dir;
    std::string exe;

private:
    std::vector<std::string> saved_args_;
    std::string saved_exe_;
};

TEST_F(Upgrade, OnlyAWholeDifferentImageCountsAsNew) {
    dir.write("MENU/EXE/merva", image("old program"));
    EXPECT_EQ(state(), merva::NewCopy::none);
    dir.write("MENU/UPGRADE/merva", image("old program"));
    EXPECT_EQ(state(), merva::NewCopy::same);
    dir.write("MENU/UPGRADE/merva", "half written text");
    EXPECT_EQ(state(), merva::NewCopy::not_whole);
    dir.write("MENU/UPGRADE/merva", image("new program").substr(0, 200));
    EXPECT_EQ(state(), merva::NewCopy::not_whole);
    dir.write("MENU/UPGRADE/merva", image("new program"));
    EXPECT_EQ(state(), merva::NewCopy::ready);
    {
        // Still being written: another program has it open.
        const int writer = rt::fs::fopen(dir.win("MENU\\UPGRADE\\merva"), 1 | 32);
        ASSERT_GE(writer, 0);
        EXPECT_EQ(state(), merva::NewCopy::busy);
        rt::fs::fclose(writer);
    }
    // A folder of the executable's name is no new copy.
    std::filesystem::remove(dir.host() / "MENU" / "UPGRADE" / "merva");
    std::filesystem::create_directories(dir.host() / "MENU" / "UPGRADE" / "merva");
    EXPECT_EQ(state(), merva::NewCopy::none);
    EXPECT_TRUE(rt::call("UPGRADE_MENU").is_nil());
    EXPECT_FALSE(screen_shows("Найдено обновление"_866));
}

// A copy byte for byte the running program is not new: it is removed, and
// nothing is shown.
TEST_F(Upgrade, TheRunningProgramsOwnCopyIsRemovedQuietly) {
    dir.write("MENU/EXE/merva", image("old program"));
    dir.write("MENU/UPGRADE/merva", image("old program"));
    upgrade();
    EXPECT_FALSE(screen_shows("Merva-menu")) << test_screen();
    EXPECT_FALSE(dir.exists("MENU/UPGRADE/merva"));
    EXPECT_FALSE(dir.exists("MENU/EXE/merva.new"));
    EXPECT_FALSE(dir.exists("MENU/EXE/merva.save"));
    EXPECT_EQ(dir.read("MENU/EXE/merva"), image("old program"));
}

// A copy that is no whole program (cut short) is refused: the box says so
// the first time, the trace log at every start, and the copy stays for the
// administrator; a changed copy is looked at afresh, and a start in work
// mode 2 always shows the box.
TEST_F(Upgrade, ACopyCutShortIsRefusedSaidOnceAndKept) {
    const std::string refused = "обновление программы не принято"_866;
    dir.write("MENU/EXE/merva", image("old program"));
    const std::string whole = image("new program");
    dir.write("MENU/UPGRADE/merva", whole.substr(0, whole.size() - 1));
    struct Step {
        const char* what;
        std::string copy;  // written before the step, "" to leave it
        int mode;
        bool box;
    } steps[] = {
        {"first start", "", 1, true}, {"next start", "", 1, false},
        {"work mode 2", "", 2, true}, {"another cut copy", whole.substr(0, whole.size() - 40), 1, true},
        {"after it", "", 1, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (!s.copy.empty()) dir.write("MENU/UPGRADE/merva", s.copy);
        const std::string copy = dir.read("MENU/UPGRADE/merva");
        rt::var_set("WRKMODE", Value(s.mode));
        upgrade();
        EXPECT_EQ(screen_shows(refused + ":"), s.box) << test_screen();
        if (s.box) {
            EXPECT_TRUE(screen_shows(dir.win("MENU\\UPGRADE\\merva"))) << test_screen();
            EXPECT_TRUE(screen_shows("файл неполный или не является программой"_866)) << test_screen();
        }
        EXPECT_FALSE(screen_shows("Найдено обновление"_866)) << test_screen();
        EXPECT_TRUE(traced(refused)) << trace();
        EXPECT_EQ(dir.read("MENU/UPGRADE/merva"), copy);
        EXPECT_EQ(dir.read("MENU/EXE/merva"), image("old program"));
        EXPECT_FALSE(dir.exists("MENU/EXE/merva.new"));
    }
}

// The restarted program after a failed swap says so once; later starts do
// not announce that copy again until it changes.
TEST_F(Upgrade, AFailedSwapIsSaidOnceUntilTheCopyChanges) {
    const std::string not_installed = "обновление программы не установлено"_866;
    dir.write("MENU/EXE/merva", image("old program"));
    dir.write("MENU/UPGRADE/merva", image("new program"));
    {
        test::ScopedEnv failed(merva::kUpgradeFailedVar, merva::kUpgradeFailedValue);
        upgrade();
        EXPECT_TRUE(screen_shows(not_installed + ":")) << test_screen();
        EXPECT_TRUE(screen_shows("файл программы занят другой программой"_866)) << test_screen();
        EXPECT_TRUE(traced(not_installed)) << trace();
        EXPECT_FALSE(screen_shows("Найдено обновление"_866));
        // Said already: the same copy is not shown again.
        upgrade();
        EXPECT_FALSE(screen_shows(not_installed)) << test_screen();
        EXPECT_TRUE(traced(not_installed)) << trace();
    }
    EXPECT_EQ(dir.read("MENU/EXE/merva"), image("old program"));
    upgrade();
    EXPECT_FALSE(screen_shows("Merva-menu")) << test_screen();
    EXPECT_TRUE(traced("обновление уже отклонено"_866)) << trace();
    EXPECT_EQ(dir.read("MENU/UPGRADE/merva"), image("new program"));
    EXPECT_EQ(dir.read("MENU/EXE/merva"), image("old program"));
#ifndef _WIN32
    // A changed copy is announced (and on POSIX put in place).
    dir.write("MENU/UPGRADE/merva", image("newer program"));
    upgrade();
    EXPECT_TRUE(screen_shows("Найдено обновление программы:"_866)) << test_screen();
    EXPECT_EQ(dir.read("MENU/EXE/merva"), image("newer program"));
#endif
}

#ifndef _WIN32
TEST_F(Upgrade, PosixSwapsTheNewCopyInAndKeepsTheOldOne) {
    dir.write("MENU/EXE/merva", image("old program"));
    std::filesystem::permissions(dir.host() / "MENU" / "EXE" / "merva", std::filesystem::perms::owner_all);
    dir.write("MENU/UPGRADE/merva", image("new program"));
    dir.write("MENU/EXE/merva.save", "an older saved program");
    EXPECT_TRUE(rt::call("UPGRADE_MENU").is_nil());
    EXPECT_TRUE(screen_shows("Найдено обновление программы:"_866)) << test_screen();
    EXPECT_TRUE(screen_shows(dir.win("MENU\\UPGRADE\\merva"))) << test_screen();
    EXPECT_EQ(dir.read("MENU/EXE/merva"), image("new program"));
    EXPECT_EQ(dir.read("MENU/EXE/merva.save"), image("old program"));
    EXPECT_FALSE(dir.exists("MENU/EXE/merva.new"));
    EXPECT_FALSE(dir.exists("MENU/UPGRADE/merva"));
    const auto perms = std::filesystem::status(dir.host() / "MENU" / "EXE" / "merva").permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
    // The next start finds nothing new.
    EXPECT_EQ(state(), merva::NewCopy::none);
}
#endif

}  // namespace
