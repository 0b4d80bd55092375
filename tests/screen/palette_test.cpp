/*
 * Tests how merva::color chooses between two colour sets for the public COLR palette, using the
 * configuration file named by the public variable CFGFILE. Each run declares CFGFILE, calls
 * merva::color and reads colour 3 through merva::colr. "BG+/B" there marks the colour set and
 * "W+/N" the other. The cases also check that the palette always holds 89 non-empty texts and that
 * the file is left as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "fixtures.h"
#include "rt/memvar.h"
#include "service.h"

namespace {

using rt::Value;

// One file case: its content, whether it exists or is read-only, whether the display is a colour
// one, and whether the colour set is expected.
struct PaletteCase {
    const char* name;
    std::string_view content;
    bool missing;  // no file at all
    bool readonly;
    bool colour_display;
    bool colour_set;
    // Test names stay the same from run to run.
    friend void PrintTo(const PaletteCase& c, std::ostream* os) { *os << c.name; }
};

class PaletteChoice : public testing::TestWithParam<PaletteCase> {};

TEST_P(PaletteChoice, ConfigurationFileChoosesTheSet) {
    const PaletteCase& c = GetParam();
    // A fresh runtime per case sets the colour display; with none, even COLOR=1 gives the other
    // set, as in NoColourDisplay.
    test::fresh_runtime(25, 80, c.colour_display);
    test::ScratchDir dir;
    if (!c.missing) {
        dir.write("plorex.txt", c.content);
        // Owner and group may only read. ReadOnlyNoKeyZero expects the colour set despite its
        // leading "0", while ReadOnlyKeyZero's key still gives W+/N.
        if (c.readonly)
            std::filesystem::permissions(dir.host() / "plorex.txt",
                                         std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    }
    rt::public_declare("CFGFILE", dir.win("plorex.txt"));
    merva::color();
    EXPECT_EQ(merva::colr(3), c.colour_set ? "BG+/B" : "W+/N");
    // Every element is filled in either set.
    const Value palette = rt::var_get("COLR");
    const auto& colr = palette.arr();
    // merva::colr indexes this array from 1 to 89.
    ASSERT_EQ(colr->size(), 89u);
    for (const auto& v : *colr) EXPECT_FALSE(v.text().empty());
    // The file is only read.
    if (!c.missing) {
        EXPECT_EQ(dir.read("plorex.txt"), std::string(c.content));
    }
}

// The first "COLOR=" in the file decides, whatever its case and even inside a word: a "1" right
// after it gives the colour set, anything else the other set. With no key, the first byte decides
// the same way, and an empty file gives the colour set.
const PaletteCase kCases[] = {
    {"NoFile", "", true, false, true, true},
    {"KeyLowerCaseZero", "xx\r\ncolor=0\r\n", false, false, true, false},
    {"KeyOneAnywhere", "some text COLOR=1 more", false, false, true, true},
    {"FirstKeyWins", "Color=0\r\nCOLOR=1", false, false, true, false},
    {"KeyInsideAWord", "MYCOLOR=1", false, false, true, true},
    {"KeyEndsTheFile", "COLOR=", false, false, true, false},
    {"KeyThenLineEnd", "COLOR=\r\n1", false, false, true, false},
    {"NoKeyFirstCharOne", "1 and other things", false, false, true, true},
    {"NoKeyFirstCharZero", "0", false, false, true, false},
    {"NoKeyFirstCharLetter", "abc", false, false, true, false},
    {"NoKeyFirstCharTwo", "2", false, false, true, false},
    {"ZeroBytes", "", false, false, true, true},
    {"OnlyBlanksAndLineEnds", " \t\r\n", false, false, true, false},
    {"ReadOnlyNoKeyZero", "0", false, true, true, true},
    {"ReadOnlyKeyZero", "COLOR=0", false, true, true, false},
    {"NoColourDisplay", "COLOR=1", false, false, false, false},
    {"BinaryWithNul", std::string_view("\x00\x01\xFF", 3), false, false, true, false},
};

// The generator names each test after its case.
INSTANTIATE_TEST_SUITE_P(Files, PaletteChoice, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PaletteCase>& p) { return std::string(p.param.name); });

TEST(Palette, RolesOfTheColourSet) {
    // The path names no file, so the roles below are those of the set chosen for a missing file.
    rt::public_declare("CFGFILE", "C:\\no\\such\\folder\\plorex.txt");
    merva::color();
    struct Role {
        int index;
        const char* colour;
    } roles[] = {{1, "W/N"},    {2, "N/W"},   {13, "W+/R"}, {20, "R/W"},  {25, "GR+/B"}, {30, "BG/W"},
                 {37, "GR+/W"}, {50, "BG/B"}, {53, "N/BG"}, {77, "N/W*"}, {81, "R+/W*"}, {89, "W+/N*"}};
    for (const auto& r : roles) EXPECT_EQ(merva::colr(r.index), r.colour) << r.index;
    // Indexes outside 1 to 89 read as an empty text.
    EXPECT_EQ(merva::colr(0), "");
    EXPECT_EQ(merva::colr(90), "");
}

TEST(Palette, CallingAgainReplacesThePalette) {
    test::ScratchDir dir;
    dir.write("c.txt", "COLOR=1");
    rt::public_declare("CFGFILE", dir.win("c.txt"));
    merva::color();
    // The second call must read the file anew and replace COLR, so "COLOR=0" now gives W+/N.
    dir.write("c.txt", "COLOR=0");
    merva::color();
    EXPECT_EQ(merva::colr(3), "W+/N");
}

// A configuration file that is no plain file counts as one that cannot be
// read (the colour set), and reading it ends: a folder, a FIFO without a
// writer, an endless device.
TEST(Palette, FoldersAndDevicesCountAsUnreadable) {
    test::ScratchDir dir;
    std::filesystem::create_directory(dir.host() / "folder");
    std::vector<std::string> paths = {dir.win("folder")};
#ifndef _WIN32
    // A FIFO without a writer and /dev/zero exist only off Windows. Each must still give the
    // colour set and must not hang the test.
    ASSERT_EQ(::mkfifo((dir.host() / "fifo").c_str(), 0600), 0);
    paths.push_back(dir.win("fifo"));
    paths.push_back(rt::fs::from_host("/dev/zero"));
#endif
    for (const std::string& path : paths) {
        // A fresh runtime per path keeps one path's palette from carrying over to the next.
        test::fresh_runtime();
        rt::public_declare("CFGFILE", path);
        merva::color();
        EXPECT_EQ(merva::colr(3), "BG+/B") << path;
    }
}

// Only the head of the file is read: a key far into a large file is not
// seen, and the flag is then the file's first byte.
TEST(Palette, OnlyTheHeadOfALargeFileIsRead) {
    test::ScratchDir dir;
    // The key in near.txt lies 4000 bytes in and is still found, so W+/N. The key in far.txt lies
    // past a megabyte of x, so its first byte "1" decides, giving the colour set.
    dir.write("near.txt", std::string(4000, ' ') + "COLOR=0" + std::string(1 << 20, 'x'));
    dir.write("far.txt", "1" + std::string(1 << 20, 'x') + "COLOR=0");
    rt::public_declare("CFGFILE", dir.win("near.txt"));
    merva::color();
    EXPECT_EQ(merva::colr(3), "W+/N");
    rt::public_declare("CFGFILE", dir.win("far.txt"));
    merva::color();
    EXPECT_EQ(merva::colr(3), "BG+/B");
}

}  // namespace
