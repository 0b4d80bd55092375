// The self-upgrade: where the new copy is looked for, which copies count as
// new, the bytes of the batch file that swaps it in, and the swap that the
// POSIX build makes itself.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.h"
#include "image_stamp.h"
#include "menu_upgrade.h"
#include "rt/console.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/headless.h"
#include "rt/keycodes.h"
#include "rt/memvar.h"
#include "rt/platform.h"
#include "rt/process.h"
#include "rt/bg.h"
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
    EXPECT_EQ(f.batch, "C:\\S\\MENU\\EXE\\$uprgmnu.bat");
    EXPECT_EQ(f.lock, "C:\\S\\MENU\\EXE\\$uprgmnu.lck");
    EXPECT_EQ(f.said, "C:\\S\\MENU\\EXE\\merva.skip");
    EXPECT_EQ(f.said_temp, "C:\\T\\merva.skip");
    // Without an extension (the POSIX build) the saved copy still ends in ".save".
    const merva::UpgradeFiles p = merva::upgrade_files("C:\\opt\\merva", "C:\\tmp\\");
    EXPECT_EQ(p.saved, "C:\\opt\\merva.save");
    EXPECT_EQ(p.new_copy, "C:\\opt\\UPGRADE\\merva");
}

TEST(UpgradeFiles, TheNewCopyIsNamedFromTheExecutablesFolder) {
    struct Case {
        const char* exe;
        const char* from_folder;
    } cases[] = {
        {"C:\\S\\MENU\\EXE\\merva.exe", "..\\UPGRADE\\merva.exe"},
        {"C:\\S\\menu\\exe\\merva.exe", "..\\UPGRADE\\merva.exe"},
        {"C:\\S\\MENU\\merva.exe", "UPGRADE\\merva.exe"},
        {"C:\\S\\MENU\\EXE\\OLD\\merva.exe", "..\\..\\UPGRADE\\merva.exe"},
        {"C:\\TOOLS\\merva", "UPGRADE\\merva"},
        {"D:\\merva.exe", "UPGRADE\\merva.exe"},
    };
    for (const Case& c : cases) EXPECT_EQ(merva::upgrade_files(c.exe, "C:\\T\\").from_folder, c.from_folder) << c.exe;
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
    const std::string wait = std::string("@echo off\r\n") + "color 1b\r\n" + "CLS\r\n" + "echo.\r\n" + "echo." +
                             blanks + "Обновление"_866 + blanks + "\r\n" + "echo.\r\n" + ":begin\r\n" +
                             "ping -n 2 127.0.0.1 > nul\r\n" + "set xxx=0\r\n" + "del /Q $uprgmnu.lck > nul 2>&1\r\n" +
                             "if exist $uprgmnu.lck set xxx=1\r\n" +
                             "for /f \"tokens=1 delims=,\" %%a in ('tasklist /nh /fo csv 2^>nul') do if /i "
                             "\"%%~a\"==\"merva.exe\" set xxx=1\r\n" +
                             "if %xxx% GTR 0 goto begin\r\n";
    const std::string end = std::string("goto restart\r\n") + ":failed\r\n" + "del /Q merva.new > nul\r\n" +
                            "del /Q merva.old > nul 2>&1\r\n" + "set MERVA_UPGRADE=failed\r\n" + ":restart\r\n" +
                            "set MERVA_RESTART=1\r\n" + "merva.exe & exit\r\n";
    // The saved copy is written only once the new copy is in place.
    EXPECT_EQ(merva::upgrade_batch(f, 79),
              wait + "copy /Y merva.exe merva.old > nul\r\n" + "move /Y merva.new merva.exe > nul\r\n" +
                  "if NOT EXIST merva.exe move /Y merva.old merva.exe > nul\r\n" +
                  "if exist merva.new goto failed\r\n" + "move /Y merva.old merva.save > nul\r\n" +
                  "del /Q ..\\UPGRADE\\merva.exe > nul\r\n" + end);
    // A rollback puts the refused program back in UPGRADE and leaves merva.save.
    EXPECT_EQ(merva::upgrade_batch(f, 79, true), wait + "copy /Y merva.exe ..\\UPGRADE\\merva.exe > nul\r\n" +
                                                     "move /Y merva.new merva.exe > nul\r\n" +
                                                     "if NOT EXIST merva.exe move /Y merva.old merva.exe > nul\r\n" +
                                                     "if exist merva.new goto failed\r\n" + end);
}

// The batch file never names the folders it works in, nor the arguments:
// cmd.exe reads letters in the system's OEM code page, whatever the program
// wrote, and Wine expands the "%" names.
TEST(UpgradeBatch, NamesNoFolderNorArgument) {
    for (const std::string& folder :
         {std::string("C:\\Program Files (x86)\\MERVA"), std::string("C:\\A&B %x% ^c! (1) Тест\\MERVA"_866)}) {
        SCOPED_TRACE(folder);
        const merva::UpgradeFiles f = merva::upgrade_files(folder + "\\MENU\\EXE\\merva.exe", folder + "\\T\\");
        for (bool rollback : {false, true}) {
            const std::vector<std::string> lines = lines_of(merva::upgrade_batch(f, 79, rollback));
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), "merva.exe & exit");
            for (const std::string& line : lines) {
                EXPECT_EQ(line.find(folder), std::string::npos) << line;
                if (line.rfind("echo.", 0) == 0) continue;  // the title shown in the window
                for (char ch : line) EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << line;
            }
        }
    }
}

// The restart file keeps the folder and every argument whole, whatever
// letters they hold; a file cut short or of another kind is none.
TEST(UpgradeRestart, ArgumentsAndFolderComeBackWhole) {
    const std::vector<std::string> args = {"mpath=C:\\Меню С"_866, "title=Моё меню 2"_866, "x=50% & ^!", ""};
    const std::string folder = "C:\\A&B %x%\\Меню"_866;
    const std::string text = merva::restart_text(args, folder);
    EXPECT_EQ(rt::from_utf8(text), std::string(merva::kRestartMark) + " 4\n" + folder + "\n" + args[0] + "\n" +
                                       args[1] + "\n" + args[2] + "\n\n")
        << "UTF-8, one a line";
    const std::optional<merva::Restart> r = merva::read_restart(text);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->folder, folder);
    EXPECT_EQ(r->args, args);
    for (std::size_t cut : {text.size() - 1, text.size() - 2, text.size() / 2})
        EXPECT_FALSE(merva::read_restart(text.substr(0, cut))) << cut;
    EXPECT_FALSE(merva::read_restart("other\nC:\\\n"));
    EXPECT_FALSE(merva::read_restart(""));
}

TEST(UpgradeBatch, TheTitleLineIsCentredOnTheScreenWidth) {
    const merva::UpgradeFiles f = merva::upgrade_files("C:\\M\\merva.exe", "C:\\T\\");
    for (int maxcol : {79, 131, 39}) {
        const int k = (maxcol - 10) / 2 + 1;
        const std::vector<std::string> lines = lines_of(merva::upgrade_batch(f, maxcol));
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

// A fake installation: the running program in MENU\EXE and its UPGRADE
// folder. The copies are small images that cannot run, so the proof that a
// copy starts is a stand-in whose answer the test chooses.
class Upgrade : public testing::Test {
protected:
    void SetUp() override {
        test::fresh_palette_screen(false);
        std::filesystem::create_directories(dir.host() / "MENU" / "EXE");
        std::filesystem::create_directories(dir.host() / "MENU" / "UPGRADE");
        std::filesystem::create_directories(dir.host() / "TEMP");
        exe = dir.win("MENU\\EXE\\merva");
        rt::platform::set_args({exe, "mode=1", "title=Главное меню"_866}, exe);
        rt::public_declare("TEMPPATH", dir.win("TEMP") + "\\");
        rt::public_declare("WRKMODE", 1);
        rt::set(rt::set_no::TraceFile, dir.win("TEMP\\merva.log"));
        rt::set(rt::set_no::Trace, true);
        g_proof_answer = 0;
        g_proved.clear();
        merva::set_start_proof(stand_in_proof);
        // What stood on the screen while the program waited for a key: the
        // boxes, which go once the wait ends.
        rt::bg::idle_add(rt::make_block("TEST", [this](rt::Args&) {
            shown_ += test_screen();
            return Value();
        }));
    }

    static int stand_in_proof(const std::string& program) {
        g_proved.push_back(program);
        return g_proof_answer;
    }
    static inline int g_proof_answer = 0;
    static inline std::vector<std::string> g_proved;

    // A whole executable image of this platform, `tail` inside it, stamped
    // as the build stamps its programs.
    static std::string image(const std::string& tail) { return merva::stamp_image(test::whole_image(tail)); }
    merva::NewCopy state() const {
        return merva::check_new_copy(merva::upgrade_files(exe, dir.win("TEMP") + "\\")).state;
    }
    // Whether a box with the text stood on the screen during the last call.
    bool screen_shows(const std::string& text) const {
        return (shown_ + test_screen()).find(text) != std::string::npos;
    }
    std::string trace() const { return dir.read_log("TEMP/merva.log"); }
    bool traced(const std::string& text) const { return trace().find(text) != std::string::npos; }
    // UPGRADE_MENU on a clear screen and a fresh trace log.
    void upgrade(bool clear = true) {
        if (clear) rt::con::scroll_all();
        shown_.clear();
        g_proved.clear();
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
    std::string shown_;

private:
    test::ScopedArgs saved_args_;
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

// Only a copy whose bytes fit the build's digest is new: one changed
// anywhere (its code, its headers, the digest or the count in its trailer)
// is damaged, one never stamped has no digest, and one whose trailer's place
// still holds zeros (written into a file of its full size) is still being
// written.
TEST_F(Upgrade, OnlyACopyThatFitsItsDigestIsNew) {
    dir.write("MENU/EXE/merva", image("old program"));
    const std::string good = image(std::string(4096, 'n'));
    const std::size_t body = good.size() - merva::kStampSize;
    auto changed = [&](std::size_t at) {
        std::string b = good;
        b[at] = static_cast<char>(b[at] ^ 0x5A);
        return b;
    };
    std::string zeros_in_code = good;
    zeros_in_code.replace(0x200, 1024, 1024, '\0');
    std::string preallocated = good;
    preallocated.replace(body / 2, preallocated.size() - body / 2, preallocated.size() - body / 2, '\0');
    struct Case {
        const char* what;
        std::string bytes;
        merva::NewCopy state;
    } cases[] = {
        {"whole", good, merva::NewCopy::ready},
        {"a byte of the code", changed(body / 2), merva::NewCopy::damaged},
        {"the last byte before the trailer", changed(body - 1), merva::NewCopy::damaged},
        {"zeros in the code", zeros_in_code, merva::NewCopy::damaged},
        {"a byte of the digest", changed(body + 8 + 31), merva::NewCopy::damaged},
        {"the count", changed(body + 40), merva::NewCopy::damaged},
        {"bytes appended after the trailer", good + "more", merva::NewCopy::no_digest},
        {"never stamped", test::whole_image(std::string(4096, 'n')), merva::NewCopy::no_digest},
        {"stamped again with a note", merva::stamp_image(good, "a newer build"), merva::NewCopy::ready},
        {"written into a file of its full size", preallocated, merva::NewCopy::busy},
    };
    for (const Case& c : cases) {
        dir.write("MENU/UPGRADE/merva", c.bytes);
        EXPECT_EQ(state(), c.state) << c.what;
    }
}

// What a start says of a copy refused for its digest, and that it keeps it.
TEST_F(Upgrade, ACopyWithoutAFittingDigestIsRefusedWithItsReason) {
    dir.write("MENU/EXE/merva", image("old program"));
    dir.write("MENU/EXE/merva.save", image("older program"));
    std::string damaged = image("new program");
    damaged.replace(damaged.find("new program"), 3, "\xCC\xCC\xCC");
    struct Case {
        std::string bytes;
        std::string why;
    } cases[] = {
        {test::whole_image("unstamped"), "у копии нет дайджеста сборки"_866},
        {damaged, "копия повреждена: дайджест сборки не совпадает"_866},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        dir.write("MENU/UPGRADE/merva", c.bytes);
        upgrade();
        EXPECT_TRUE(screen_shows("обновление программы не принято:"_866)) << shown_;
        EXPECT_TRUE(screen_shows(c.why)) << shown_;
        EXPECT_TRUE(traced(c.why)) << trace();
        EXPECT_TRUE(g_proved.empty()) << "no proof is run";
        EXPECT_EQ(dir.read("MENU/UPGRADE/merva"), c.bytes);
        EXPECT_EQ(dir.read("MENU/EXE/merva"), image("old program"));
        EXPECT_EQ(dir.read("MENU/EXE/merva.save"), image("older program"));
        EXPECT_FALSE(std::filesystem::exists(dir.host() / "MENU" / "EXE" / "merva.new"));
        upgrade();
        EXPECT_FALSE(screen_shows("не принято"_866)) << "said once";
        EXPECT_TRUE(traced(c.why)) << "the trace log says it at every start";
    }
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
    EXPECT_TRUE(g_proved.empty());
}

// A copy that is no whole program (cut short) is refused: the box says so
// the first time, the trace log at every start, and the copy stays for the
// administrator; a changed copy is looked at afresh, and a start in work
// mode 2 always shows the box.
TEST_F(Upgrade, ACopyCutShortIsRefusedSaidOnceAndKept) {
    const std::string refused = "обновление программы не принято"_866;
    dir.write("MENU/EXE/merva", image("old program"));
    const std::string whole = image("new program");
    // Cut inside the image: the digest after it is gone too.
    const std::size_t image_size = whole.size() - merva::kStampSize;
    dir.write("MENU/UPGRADE/merva", whole.substr(0, image_size - 1));
    struct Step {
        const char* what;
        std::string copy;  // written before the step, "" to leave it
        int mode;
        bool box;
    } steps[] = {
        {"first start", "", 1, true}, {"next start", "", 1, false},
        {"work mode 2", "", 2, true}, {"another cut copy", whole.substr(0, image_size - 40), 1, true},
        {"after it", "", 1, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (!s.copy.empty()) dir.write("MENU/UPGRADE/merva", s.copy);
        const std::string copy = dir.read("MENU/UPGRADE/merva");
        rt::var_set("WRKMODE", Value(s.mode));
        upgrade();
        EXPECT_EQ(screen_shows(refused + ":"), s.box) << shown_;
        if (s.box) {
            EXPECT_TRUE(screen_shows(dir.win("MENU\\UPGRADE\\merva"))) << shown_;
            EXPECT_TRUE(screen_shows("файл неполный или не является программой"_866)) << shown_;
        }
        EXPECT_FALSE(screen_shows("Найдено обновление"_866)) << shown_;
        EXPECT_TRUE(traced(refused)) << trace();
        EXPECT_EQ(dir.read("MENU/UPGRADE/merva"), copy);
        EXPECT_EQ(dir.read("MENU/EXE/merva"), image("old program"));
        EXPECT_FALSE(dir.exists("MENU/EXE/merva.new"));
        EXPECT_TRUE(g_proved.empty());
    }
}

// A whole copy that does not start (it fails its start-up test, dies, or
// does not end in time) is refused as a copy cut short is, before anything
// is announced; the proof ran on the very file that would have been put in
// place.
TEST_F(Upgrade, ACopyThatDoesNotStartIsRefusedAndKept) {
    const std::string refused = "обновление программы не принято"_866;
    dir.write("MENU/EXE/merva", image("old program"));
    dir.write("MENU/EXE/merva.save", image("older program"));
    const int answers[] = {1, 128 + 5, rt::process::kTooLong, rt::process::kNotStarted};
    int n = 0;
    for (int answer : answers) {
        SCOPED_TRACE(answer);
        dir.write("MENU/UPGRADE/merva", image("new program " + std::to_string(n++)));
        g_proof_answer = answer;
        // The next start does not run the same copy again.
        for (bool first : {true, false}) {
            upgrade();
            EXPECT_EQ(g_proved.size(), first ? 1u : 0u);
            if (first) {
                EXPECT_EQ(g_proved[0], dir.win("MENU\\EXE\\merva.new"));
            }
            EXPECT_EQ(screen_shows(refused + ":"), first) << shown_;
            EXPECT_EQ(screen_shows("копия не запускается или не заканчивает проверку"_866), first) << shown_;
            EXPECT_FALSE(screen_shows("Найдено обновление"_866)) << shown_;
            EXPECT_TRUE(traced(first ? refused : "обновление уже отклонено"_866)) << trace();
            EXPECT_EQ(dir.read("MENU/EXE/merva"), image("old program"));
            EXPECT_TRUE(dir.exists("MENU/UPGRADE/merva"));
            EXPECT_FALSE(dir.exists("MENU/EXE/merva.new"));
            EXPECT_EQ(dir.read("MENU/EXE/merva.save"), image("older program")) << "a refusal keeps merva.save";
        }
    }
}

// The restarted program after a failed swap (a file in use, a folder that
// cannot be written: an obstacle of the moment) says so once, and the next
// start tries the copy again. The batch file's mark goes from the
// environment once read, so the programs the menu starts do not inherit it.
TEST_F(Upgrade, AFailedSwapIsSaidOnceAndTriedAgainAtTheNextStart) {
    const std::string not_installed = "обновление программы не установлено"_866;
    dir.write("MENU/EXE/merva", image("old program"));
    dir.write("MENU/UPGRADE/merva", image("new program"));
    {
        test::ScopedEnv failed(merva::kUpgradeFailedVar, merva::kUpgradeFailedValue);
        upgrade();
        EXPECT_EQ(rt::platform::getenv(merva::kUpgradeFailedVar), "");
        EXPECT_TRUE(screen_shows(not_installed + ":")) << shown_;
        EXPECT_TRUE(screen_shows("файл программы занят другой программой"_866)) << shown_;
        EXPECT_TRUE(traced(not_installed)) << trace();
        EXPECT_FALSE(screen_shows("Найдено обновление"_866));
        // Said already: the same copy is not shown again.
        test::ScopedEnv again(merva::kUpgradeFailedVar, merva::kUpgradeFailedValue);
        upgrade();
        EXPECT_FALSE(screen_shows(not_installed)) << shown_;
        EXPECT_TRUE(traced(not_installed)) << trace();
    }
    EXPECT_EQ(dir.read("MENU/EXE/merva"), image("old program"));
#ifndef _WIN32
    upgrade();
    EXPECT_FALSE(traced("обновление уже отклонено"_866)) << trace();
    EXPECT_EQ(g_proved.size(), 1u) << "tried again";
    EXPECT_TRUE(screen_shows("Найдено обновление программы:"_866)) << shown_;
    EXPECT_EQ(dir.read("MENU/EXE/merva"), image("new program"));
#endif
}

#ifndef _WIN32
// A folder that cannot be written beside the program stops the swap for
// that start only: once it can, the next start takes the copy.
TEST_F(Upgrade, AFolderThatCannotBeWrittenIsTriedAgain) {
    dir.write("MENU/EXE/merva", image("old program"));
    dir.write("MENU/UPGRADE/merva", image("new program"));
    std::filesystem::create_directories(dir.host() / "MENU" / "EXE" / "merva.new");  // no staged copy can be written
    for (bool first : {true, false}) {
        upgrade();
        EXPECT_EQ(screen_shows("обновление программы не установлено:"_866), first) << shown_;
        EXPECT_TRUE(traced("файл или каталог программы защищён от записи"_866)) << trace();
        EXPECT_FALSE(traced("обновление уже отклонено"_866)) << trace();
    }
    std::filesystem::remove(dir.host() / "MENU" / "EXE" / "merva.new");
    upgrade();
    EXPECT_TRUE(screen_shows("Найдено обновление программы:"_866)) << shown_;
}
#endif

TEST_F(Upgrade, TheBatchFilesMarkLeavesTheEnvironmentWhateverTheCopy) {
    dir.write("MENU/EXE/merva", image("old program"));
    const std::string copies[] = {"", "cut", image("old program")};
    for (const std::string& copy : copies) {
        if (copy.empty()) std::filesystem::remove(dir.host() / "MENU" / "UPGRADE" / "merva");
        else dir.write("MENU/UPGRADE/merva", copy);
        test::ScopedEnv failed(merva::kUpgradeFailedVar, merva::kUpgradeFailedValue);
        upgrade();
        EXPECT_EQ(rt::platform::getenv(merva::kUpgradeFailedVar), "") << copy.size();
    }
}

#ifndef _WIN32
// A start that finds the leftovers of a swap no batch file runs any more
// (the lock file nobody holds, the staged copy, the program kept aside)
// takes them away once, says in the trace log whether the swap was finished
// or undone, and then goes on as for a fresh copy. A lock still held means
// the swap is going on: this start leaves it alone.
TEST_F(Upgrade, AnInterruptedSwapIsFinishedOrUndoneOnce) {
    const std::string copy = image("new program"), old = image("old program");
    const std::string lock = "MENU/EXE/$uprgmnu.lck";
    struct Case {
        const char* what;
        bool renamed;  // the new copy was in place when the swap stopped
        std::vector<std::pair<std::string, std::string>> left;
    } cases[] = {
        {"stopped before the rename", false, {{lock, merva::copy_identity(copy)}, {"MENU/EXE/merva.new", copy}}},
        {"an empty lock", false, {{lock, ""}}},
        {"the old program kept aside",
         false,
         {{lock, merva::copy_identity(copy)}, {"MENU/EXE/merva.old", old}, {"MENU/EXE/merva.new", copy}}},
        {"stopped after the rename", true, {{lock, merva::copy_identity(copy)}, {"MENU/EXE/merva.old", old}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("MENU/EXE/merva", c.renamed ? copy : old);
        dir.write("MENU/EXE/merva.save", image("older program"));
        dir.write("MENU/UPGRADE/merva", copy);
        for (const auto& [file, bytes] : c.left) dir.write(file, bytes);
        upgrade();
        EXPECT_TRUE(traced("прежнее обновление не было окончено"_866)) << trace();
        EXPECT_TRUE(traced(c.renamed ? "оно завершено"_866 : "оно отменено"_866)) << trace();
        EXPECT_FALSE(screen_shows("не завершено"_866)) << shown_;
        for (const std::string& gone : {lock, std::string("MENU/EXE/merva.old")})
            EXPECT_FALSE(dir.exists(gone)) << gone;
        if (c.renamed) {
            EXPECT_EQ(dir.read("MENU/EXE/merva.save"), old) << "the kept program is saved";
            EXPECT_FALSE(dir.exists("MENU/UPGRADE/merva")) << "the copy in place is no new copy";
        } else {
            // Then as for a fresh copy: it is proven, announced and put in
            // place, the program before it saved.
            EXPECT_EQ(dir.read("MENU/EXE/merva.save"), old);
            EXPECT_EQ(g_proved.size(), 1u);
            EXPECT_TRUE(screen_shows("Найдено обновление программы:"_866)) << shown_;
        }
        // Once: the next start finds nothing left.
        dir.write("MENU/EXE/merva", old);
        dir.write("MENU/UPGRADE/merva", copy);
        upgrade();
        EXPECT_FALSE(traced("прежнее обновление"_866)) << trace();
        for (const char* left : {"MENU/EXE/merva.save", "MENU/EXE/merva.old", "MENU/EXE/merva.new",
                                 "MENU/EXE/$uprgmnu.lck", "MENU/EXE/merva.skip", "MENU/EXE/merva.try"})
            std::filesystem::remove(dir.host() / left);
    }
}
#endif

TEST_F(Upgrade, ASwapGoingOnIsLeftAlone) {
    dir.write("MENU/EXE/merva", image("old program"));
    dir.write("MENU/UPGRADE/merva", image("new program"));
    dir.write("MENU/EXE/$uprgmnu.lck", "");
    const int holder = rt::fs::fopen(dir.win("MENU\\EXE\\$uprgmnu.lck"), 1 | 16);
    ASSERT_GE(holder, 0);
    upgrade();
    rt::fs::fclose(holder);
    EXPECT_TRUE(traced("обновление программы уже идёт"_866)) << trace();
    EXPECT_TRUE(g_proved.empty());
    EXPECT_FALSE(screen_shows("Merva-menu")) << shown_;
    EXPECT_TRUE(dir.exists("MENU/EXE/$uprgmnu.lck"));
}

// The memory of the copies already reported lives beside the program, or in
// the temporary folder where no file can be written beside it; either way a
// copy is reported once, and both memories go once UPGRADE is empty.
TEST_F(Upgrade, TheMemoryOfRefusalsIsKeptWhereItCanBeWritten) {
    const std::string refused = "обновление программы не принято"_866;
    dir.write("MENU/EXE/merva", image("old program"));
    struct Case {
        const char* what;
        bool exe_folder_writable;
    } cases[] = {{"the program's folder", true}, {"the temporary folder", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder at the memory's name beside the program: no file can be
        // written there, as in a folder the user may not write.
        if (!c.exe_folder_writable) std::filesystem::create_directories(dir.host() / "MENU" / "EXE" / "merva.skip");
        dir.write("MENU/UPGRADE/merva", "cut");
        for (bool first : {true, false}) {
            upgrade();
            EXPECT_EQ(screen_shows(refused + ":"), first) << shown_;
            EXPECT_TRUE(traced(refused)) << trace();
        }
        EXPECT_EQ(dir.exists("TEMP/merva.skip"), !c.exe_folder_writable);
        if (c.exe_folder_writable) {
            EXPECT_NE(dir.read("MENU/EXE/merva.skip"), "");
        }
        std::filesystem::remove(dir.host() / "MENU" / "UPGRADE" / "merva");
        upgrade();
        EXPECT_FALSE(dir.exists("TEMP/merva.skip"));
        if (c.exe_folder_writable) {
            EXPECT_FALSE(dir.exists("MENU/EXE/merva.skip"));
        }
    }
}

// A refusal box goes when its wait ends, and the screen under it is as it
// was: the menu that follows draws only its own box.
// While a copy proves that it starts (up to kStartSeconds), the screen says
// that it is being checked; keys typed meanwhile do not cut the refusal box
// that follows short.
TEST_F(Upgrade, TheCheckIsShownAndKeysDuringItAreDropped) {
    dir.write("MENU/EXE/merva", image("old program"));
    dir.write("MENU/UPGRADE/merva", image("new program"));
    static std::string during;
    merva::set_start_proof([](const std::string&) {
        during = test_screen();
        rt::keyput(rt::key::Enter);
        rt::keyput('x');
        return 1;
    });
    const auto before = rt::con::headless()->now_ms();
    upgrade();
    EXPECT_NE(during.find("Проверка новой копии программы:"_866), std::string::npos) << during;
    EXPECT_NE(during.find(dir.win("MENU\\UPGRADE\\merva")), std::string::npos) << during;
    EXPECT_TRUE(screen_shows("копия не запускается или не заканчивает проверку"_866)) << shown_;
    EXPECT_GE(rt::con::headless()->now_ms() - before, 10000) << "the refusal box stood its whole time";
    EXPECT_EQ(rt::nextkey(), 0);
}

TEST_F(Upgrade, TheScreenUnderARefusalBoxIsDrawnAgain) {
    dir.write("MENU/EXE/merva", image("old program"));
    struct Case {
        const char* what;
        std::string copy;
        int proof;
        const char* env;  // the batch file's mark, or null
        const char* leftover;
    } cases[] = {
        {"cut short", "cut", 0, nullptr, nullptr},
        {"does not start", image("new program 1"), 1, nullptr, nullptr},
        {"swap failed", image("new program 2"), 0, merva::kUpgradeFailedValue, nullptr},
        {"no digest", test::whole_image("new program 3"), 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("MENU/UPGRADE/merva", c.copy);
        if (c.leftover) dir.write(c.leftover, "");
        g_proof_answer = c.proof;
        test::ScopedEnv mark(merva::kUpgradeFailedVar, c.env);
        rt::con::dispbox(0, 0, 24, 79, "xxxxxxxxx", 0x07);
        const std::string before = rt::con::savescreen(0, 0, 24, 79);
        upgrade(false);
        EXPECT_TRUE(screen_shows("Merva-menu")) << shown_;
        EXPECT_EQ(rt::con::savescreen(0, 0, 24, 79), before) << test_screen();
        if (c.leftover) std::filesystem::remove(dir.host() / c.leftover);
    }
}

#ifndef _WIN32
TEST_F(Upgrade, PosixSwapsTheNewCopyInAndKeepsTheOldOne) {
    dir.write("MENU/EXE/merva", image("old program"));
    std::filesystem::permissions(dir.host() / "MENU" / "EXE" / "merva", std::filesystem::perms::owner_all);
    dir.write("MENU/UPGRADE/merva", image("new program"));
    dir.write("MENU/EXE/merva.save", "an older saved program");
    upgrade();
    EXPECT_EQ(g_proved, std::vector<std::string>{dir.win("MENU\\EXE\\merva.new")});
    EXPECT_TRUE(screen_shows("Найдено обновление программы:"_866)) << shown_;
    EXPECT_TRUE(screen_shows(dir.win("MENU\\UPGRADE\\merva"))) << shown_;
    EXPECT_EQ(dir.read("MENU/EXE/merva"), image("new program"));
    EXPECT_EQ(dir.read("MENU/EXE/merva.save"), image("old program"));
    EXPECT_FALSE(dir.exists("MENU/EXE/merva.new"));
    EXPECT_FALSE(dir.exists("MENU/UPGRADE/merva"));
    const auto perms = std::filesystem::status(dir.host() / "MENU" / "EXE" / "merva").permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
    // The next start finds nothing new.
    EXPECT_EQ(state(), merva::NewCopy::none);
}

// A copy swapped in must show its menu: a start after a run of it that
// ended before its menu showed puts the saved program back, returns the copy
// to UPGRADE and names it as refused; it is not tried again until it changes.
TEST_F(Upgrade, ACopyThatDiesBeforeItsMenuIsReplacedByTheSavedProgram) {
    const std::string refused = "обновление программы не принято"_866;
    for (bool menu_shown : {true, false}) {
        SCOPED_TRACE(menu_shown);
        dir.write("MENU/EXE/merva", image("old program"));
        dir.write("MENU/UPGRADE/merva", image("new program"));
        upgrade();  // the swap: the new program runs from the next start
        ASSERT_EQ(dir.read("MENU/EXE/merva"), image("new program"));
        merva::upgrade_proven();  // the menu of the program before it shows
        ASSERT_TRUE(dir.exists("MENU/EXE/merva.try"));
        SetUp();    // the next start: a fresh runtime
        upgrade();  // the new program's first start
        if (menu_shown) merva::upgrade_proven();
        upgrade();
        if (menu_shown) {
            EXPECT_EQ(dir.read("MENU/EXE/merva"), image("new program"));
            EXPECT_FALSE(dir.exists("MENU/EXE/merva.try"));
            EXPECT_FALSE(screen_shows("Merva-menu")) << shown_;
            continue;
        }
        EXPECT_EQ(dir.read("MENU/EXE/merva"), image("old program"));
        EXPECT_EQ(dir.read("MENU/EXE/merva.save"), image("old program"));
        EXPECT_EQ(dir.read("MENU/UPGRADE/merva"), image("new program"));
        EXPECT_TRUE(screen_shows(refused + ":")) << shown_;
        EXPECT_TRUE(screen_shows(dir.win("MENU\\UPGRADE\\merva"))) << shown_;
        EXPECT_TRUE(screen_shows("после обновления программа не дошла до меню; возвращена прежняя"_866)) << shown_;
        EXPECT_TRUE(traced("не дошла до меню"_866)) << trace();
        upgrade();
        EXPECT_TRUE(g_proved.empty());
        EXPECT_TRUE(traced("обновление уже отклонено"_866)) << trace();
        EXPECT_EQ(dir.read("MENU/EXE/merva"), image("old program"));
    }
}

// The real proof runs the staged copy with the runtime's start-up switch:
// a program that ends with 0 passes, any other end fails.
TEST_F(Upgrade, TheRealProofRunsTheCopy) {
    merva::set_start_proof(nullptr);
    struct Case {
        std::string script;
        int code;
    } cases[] = {
        {"#!/bin/sh\n[ \"$1\" = //SELFTEST ] && [ $# = 1 ] && exit 0\nexit 9\n", 0},
        {"#!/bin/sh\nexit 3\n", 3},
        {"#!/bin/sh\nkill -TRAP $$\n", 128 + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        dir.write("MENU/EXE/probe", c.script);
        std::filesystem::permissions(dir.host() / "MENU" / "EXE" / "probe", std::filesystem::perms::owner_all);
        EXPECT_EQ(merva::run_self_test(dir.win("MENU\\EXE\\probe")), c.code);
    }
}
#endif

}  // namespace
