// The terminal codec of the POSIX back end: bytes from the terminal into key
// codes and mouse events, and a model into the bytes written to the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../../runtime/console/key_decoder.h"
#include "../../runtime/console/screen_encoder.h"
#include "../../runtime/console/terminfo.h"
#include "rt/keyboard.h"
#include "rt/text.h"

using rt::con::Cell;
using rt::con::InputEvent;
using rt::con::Screen;
using rt::con::term::KeyDecoder;
using rt::con::term::ScreenEncoder;
using rt::con::term::TermCaps;
using namespace rt::literals;

namespace {

// ---- input ------------------------------------------------------------------

struct Chunk {
    std::string bytes;
    // The time, in milliseconds, at which the bytes arrive. The timed cases measure the lone-Esc
    // wait against it.
    std::int64_t at;
};

// Feeds the chunks at their times and collects every event complete by `until`.
std::vector<InputEvent> decode(const std::vector<Chunk>& chunks, std::int64_t until) {
    // Before each chunk is fed, the events already decided at its arrival time are drained, so a
    // lone ESC's wait can run out between two reads. For example, with ESC at 0 and "k" at 60, the
    // drain at 60 gives Esc and then 'k' follows. Whatever is still pending is decided at `until`.
    KeyDecoder d;
    std::vector<InputEvent> out;
    InputEvent ev;
    for (const auto& c : chunks) {
        while (d.next(ev, c.at)) out.push_back(ev);
        d.feed(c.bytes, c.at);
    }
    while (d.next(ev, until)) out.push_back(ev);
    return out;
}

// A single read at time 0 is drained at 1000, long after the 50 ms wait, so a trailing lone ESC
// comes out as Esc.
std::vector<int> keys_of(const std::string& bytes) {
    std::vector<int> k;
    for (const auto& ev : decode({{bytes, 0}}, 1000)) k.push_back(ev.key);
    return k;
}

// The first byte of a one-letter CP866 literal, used to hand rt::key::alt a single char.
char b866(std::string_view s) { return s[0]; }

struct KeyCase {
    const char* what;
    std::string bytes;
    std::vector<int> keys;
};

TEST(TermKeyDecoder, SequencesGiveRuntimeKeyCodes) {
    const int CtrlA = rt::key::ctrl('A');
    const KeyCase cases[] = {
        {"plain letters", "aZ1 ", {'a', 'Z', '1', ' '}},
        {"Enter as CR and as LF", "\r\n", {13, 13}},
        {"Backspace as DEL and ^H", "\x7f\x08", {8, 8}},
        {"Tab", "\t", {9}},
        {"Ctrl+letters", "\x01\x17\x1a\x03", {CtrlA, 535, 538, 515}},
        {"NUL and ^\\ are no keys", std::string("\0\x1c", 2), {}},
        {"arrows, normal and application mode", "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOD", {5, 24, 4, 19, 5, 19}},
        {"Home/End in both forms", "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {1, 6, 1, 6, 1, 6, 1, 6}},
        {"PgUp PgDn Ins Del", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {18, 3, 22, 7}},
        {"F1-F4 SS3 and tilde forms", "\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[11~\x1b[14~", {28, -1, -2, -3, 28, -3}},
        {"F5-F12",
         "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
         {-4, -5, -6, -7, -8, -9, -40, -41}},
        {"Linux console F1 F5", "\x1b[[A\x1b[[E", {28, -4}},
        {"Ctrl+arrows", "\x1b[1;5A\x1b[1;5B\x1b[1;5C\x1b[1;5D", {397, 401, 2, 26}},
        {"Ctrl+Home End PgUp PgDn", "\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~", {29, 23, 31, 30}},
        {"Ctrl+Ins Del", "\x1b[2;5~\x1b[3;5~", {402, 403}},
        {"Alt+arrows", "\x1b[1;3A\x1b[1;3B\x1b[1;3D\x1b[1;3C", {408, 416, 411, 413}},
        {"Shift+arrow is the arrow", "\x1b[1;2A", {5}},
        {"Meta counts as Alt", "\x1b[1;9A", {408}},
        {"Shift+Tab", "\x1b[Z", {271}},
        {"Shift+F1..F10", "\x1b[1;2P\x1b[1;2S\x1b[15;2~\x1b[21;2~", {-10, -13, -14, -19}},
        {"Ctrl+F1..F10", "\x1b[1;5P\x1b[17;5~\x1b[21;5~", {-20, -25, -29}},
        {"Alt+F1..F10", "\x1b[1;3P\x1b[20;3~\x1b[21;3~", {-30, -38, -39}},
        {"F11 F12 with modifiers",
         "\x1b[23;2~\x1b[24;2~\x1b[23;5~\x1b[24;5~\x1b[23;3~\x1b[24;3~",
         {-42, -43, -44, -45, -46, -47}},
        {"Ctrl wins over Shift", "\x1b[1;6P", {-20}},
        {"old SS3 modifier form", "\x1bO2P\x1bO5A", {-10, 397}},
        {"rxvt forms", "\x1b[5^\x1b[a\x1bOa", {31, 5, 397}},
        {"Alt+letter either case", "\x1bq\x1bQ\x1bk\x1bm", {272, 272, 293, 306}},
        {"Alt+Cyrillic letter is its Latin key", "\x1b\xd0\xbb\x1b\xd0\x9c", {293, 303}},
        {"Alt+digit",
         "\x1b"
         "1\x1b"
         "0",
         {376, 385}},
        {"Cyrillic text arrives as CP866", "\xd0\xbb\xd0\x81\xe2\x84\x96", {0xAB, 0xF0, 0xFC}},
        {"ESC ESC is a lone Esc before a key", "\x1b\x1b[A", {27, 5}},
        {"ESC before a sign is Esc then the sign", "\x1b,", {27, ','}},
        {"keys run together", "ab\x1b[Ac\x1b[1;5Dd", {'a', 'b', 5, 'c', 26, 'd'}},
        {"replies and unknown sequences give nothing", "\x1b[?1;2c\x1b[E\x1b[1;2x\x1b[200~", {}},
        {"a broken sequence is dropped up to the stray byte", "\x1b[1;5\x01x", {CtrlA, 'x'}},
        {"invalid UTF-8 is dropped", "\xff\xd0x\xc0\x80y", {'x', 'y'}},
        {"a character outside CP866 is dropped", "\xe2\x82\xac!", {'!'}},
        {"keypad in application mode", "\x1bOM\x1bOk\x1bOq", {13, '+', '1'}},
    };
    // Each byte string is decoded on its own in a fresh decoder, so no case leaves state for the
    // next.
    for (const auto& c : cases) EXPECT_EQ(keys_of(c.bytes), c.keys) << c.what;
}

struct TimedCase {
    const char* what;
    std::vector<Chunk> chunks;
    std::int64_t until;
    std::vector<int> keys;
};

// Each case feeds its chunks at the given times. The expected keys show how the 50 ms wait after
// ESC, restarted by each further byte, splits or joins the reads.
TEST(TermKeyDecoder, SplitReadsAndTheLoneEscTimeout) {
    const TimedCase cases[] = {
        {"lone ESC not decided before 50 ms", {{"\x1b", 0}}, 49, {}},
        {"lone ESC decided at 50 ms", {{"\x1b", 0}}, 50, {27}},
        {"ESC then the rest of an arrow", {{"\x1b", 0}, {"[A", 30}}, 200, {5}},
        {"a CSI split three ways", {{"\x1b[1", 0}, {";5", 20}, {"A", 45}}, 200, {397}},
        {"the wait restarts with each byte", {{"\x1b[", 0}, {"1", 40}, {"~", 85}}, 200, {1}},
        {"ESC O alone is Alt+O", {{"\x1bO", 0}}, 100, {280}},
        {"ESC [ alone is Esc then [", {{"\x1b[", 0}}, 100, {27, '['}},
        {"an unfinished CSI is dropped", {{"\x1b[1;5", 0}, {"x", 100}}, 200, {'x'}},
        {"ESC and a letter in two reads is Alt", {{"\x1b", 0}, {"k", 20}}, 200, {293}},
        {"ESC, a pause, a letter: Esc and the letter", {{"\x1b", 0}, {"k", 60}}, 200, {27, 'k'}},
        {"UTF-8 split between reads", {{"\xd0", 0}, {"\xbb", 10}}, 200, {0xAB}},
        {"a cut-off character is dropped", {{"\xd0", 0}, {"a", 100}}, 200, {'a'}},
        {"Alt+Cyrillic split", {{"\x1b\xd0", 0}, {"\xbb", 10}}, 200, {293}},
    };
    for (const auto& c : cases) {
        std::vector<int> got;
        for (const auto& ev : decode(c.chunks, c.until)) got.push_back(ev.key);
        EXPECT_EQ(got, c.keys) << c.what;
    }
}

// The reply of a terminal that speaks the kitty keyboard protocol.
const std::string kKittyReply = "\x1b[?31u";

TEST(TermKeyDecoder, ModifiedKeysTheFieldEditorUses) {
    const KeyCase cases[] = {
        {"Ctrl+V Ctrl+Y Ctrl+T Ctrl+U Ctrl+C Ctrl+W as bytes",
         "\x16\x19\x14\x15\x03\x17",
         {534, 537, 532, 533, 515, 535}},
        {"Ctrl+Backspace as tmux and modifyOtherKeys send it", "\x1b[127;5u", {127}},
        {"Ctrl+Backspace in xterm's form", "\x1b[27;5;127~", {127}},
        {"Ctrl+Backspace as ^H in the same forms", "\x1b[8;5u\x1b[27;5;8~", {127, 127}},
        {"Alt+Backspace", "\x1b\x7f\x1b\x08", {270, 270}},
        {"Ctrl+Enter", "\x1b[13;5u\x1b[27;5;13~", {10, 10}},
        {"Shift+Tab and Ctrl+Tab as CSI u", "\x1b[9;2u\x1b[9;5u", {271, 404}},
        {"Ctrl+letter and Alt+digit in xterm's form", "\x1b[27;5;118~\x1b[27;3;49~", {534, 376}},
        {"xterm's form without its key, or with one that has no code: no event", "\x1b[27;5;~\x1b[27;5;0~x", {'x'}},
        {"Ctrl+letter as CSI u, either case", "\x1b[121;5u\x1b[89;6u", {537, 537}},
        {"Ctrl+Home Ctrl+Left Ctrl+Right", "\x1b[1;5H\x1b[1;5D\x1b[1;5C", {29, 26, 2}},
        {"Alt+0..9",
         "\x1b"
         "1\x1b"
         "5\x1b"
         "9\x1b"
         "0",
         {376, 380, 384, 385}},
        {"Alt+Cyrillic letters on their Latin keys", "\x1b\xd0\xb9\x1b\xd1\x84\x1b\xd1\x8f", {272, 286, 300}},
    };
    // These are the forms tmux, xterm's modifyOtherKeys and CSI u send for the keys the field
    // editor binds. Several different forms must reach the same code.
    for (const auto& c : cases) EXPECT_EQ(keys_of(c.bytes), c.keys) << c.what;
}

TEST(TermKeyDecoder, KittyProtocolReports) {
    const KeyCase cases[] = {
        {"the reply itself is no key", "", {}},
        {"a letter with and without its text", "\x1b[97;;97u\x1b[97u\x1b[97;1;97u", {'a', 'a', 'a'}},
        {"Shift+letter by its text and by its shifted key", "\x1b[97:65;2;65u\x1b[97:65;2u\x1b[97;2u", {'A', 'A', 'A'}},
        {"a Cyrillic letter on the Russian layout", "\x1b[1083::107;;1083u", {0xAB}},
        {"Shift+Cyrillic letter without its text", "\x1b[1083;2u\x1b[1105;2u", {0x8B, 0xF0}},
        {"Alt+Cyrillic letter by its base-layout key", "\x1b[1083::107;3u", {293}},
        {"Alt+Cyrillic letter without the base key", "\x1b[1083;3u", {293}},
        {"Ctrl+Cyrillic letter is Ctrl and the Latin key", "\x1b[1084::118;5u\x1b[1084;5u", {534, 534}},
        {"Ctrl+V Ctrl+Y Ctrl+W", "\x1b[118;5u\x1b[121;5u\x1b[119;5u", {534, 537, 535}},
        {"Alt+K, Alt+digit", "\x1b[107;3u\x1b[49;3u", {293, 376}},
        {"Enter Tab Backspace Esc by their codes", "\x1b[13u\x1b[9u\x1b[127u\x1b[27u", {13, 9, 8, 27}},
        {"Ctrl+Backspace, Shift+Tab, Ctrl+Enter", "\x1b[127;5u\x1b[9;2u\x1b[13;5u", {127, 271, 10}},
        {"releases give no key", "\x1b[97;1:3u\x1b[1;1:3A\x1b[15;1:3~", {}},
        {"repeats are keys", "\x1b[97;1:2;97u\x1b[1;1:2B", {'a', 24}},
        {"modifiers and locks alone give no key", "\x1b[57441;2u\x1b[57441;1:3u\x1b[57358u", {}},
        {"arrows and function keys with event types", "\x1b[1;5:1D\x1b[1;1:2A\x1b[15~\x1b[13~", {26, 5, -4, -2}},
        {"the keypad", "\x1b[57399u\x1b[57408u\x1b[57414u\x1b[57413u\x1b[57417u", {'0', '9', 13, '+', 19}},
        {"text of two code points", "\x1b[97;;97:98u", {'a', 'b'}},
        {"a key without a code page 866 character", "\x1b[8364;;8364u", {}},
    };
    // Each case is preceded by the kitty reply so that the decoder reads the reports as that
    // protocol. The first case, with no bytes, checks that the reply alone gives no key.
    for (const auto& c : cases) EXPECT_EQ(keys_of(kKittyReply + c.bytes), c.keys) << c.what;
}

struct ModCase {
    const char* what;
    std::string bytes;
    // The bits kbdstat_bits makes of the held modifiers. As the table gives them, Shift is 1, Ctrl
    // 4 and Alt 8, added together, so Ctrl with Shift is 5.
    int kbdstat;
};

TEST(TermKeyDecoder, ModifierStateFromKittyReports) {
    const ModCase cases[] = {
        {"nothing yet", "", 0},
        {"Shift pressed", "\x1b[57441;2u", 1},
        {"Shift pressed, reported with the state before", "\x1b[57441u", 1},
        {"Shift released", "\x1b[57441;2u\x1b[57441;1:3u", 0},
        {"Shift released, reported with the state before", "\x1b[57441;2u\x1b[57441;2:3u", 0},
        {"Ctrl held", "\x1b[57442;5u", 4},
        {"right Ctrl held", "\x1b[57448;5u", 4},
        {"Alt held", "\x1b[57443;3u", 8},
        {"right Alt held", "\x1b[57449;3u", 8},
        {"Ctrl, then Shift with it", "\x1b[57442;5u\x1b[57441;6u", 5},
        {"Ctrl held, repeating", "\x1b[57442;5:2u\x1b[57442;5:2u", 4},
        {"a key's report carries the state", "\x1b[97;3u", 8},
        {"a key's release carries it too", "\x1b[57443;3u\x1b[97;3:3u\x1b[57443;1:3u", 0},
        {"an arrow's report carries it", "\x1b[1;5A", 4},
        {"Super is not Alt", "\x1b[57444;9u", 0},
        {"the locks count for nothing", "\x1b[97;65;97u\x1b[57358;129u", 0},
    };
    for (const auto& c : cases) {
        KeyDecoder d;
        InputEvent ev;
        d.feed(kKittyReply + c.bytes, 0);
        // Draining until 1000 lets every report take effect before the state is read.
        while (d.next(ev, 1000)) {
        }
        EXPECT_TRUE(d.kitty()) << c.what;
        EXPECT_EQ(rt::con::term::kbdstat_bits(d.modifiers()), c.kbdstat) << c.what;
    }
}

TEST(TermKeyDecoder, WithoutTheKittyProtocolNoModifierIsHeld) {
    // A terminal that reports no release leaves the state at none, whatever
    // modified keys it sends; forgetting the input forgets the state too.
    KeyDecoder d;
    InputEvent ev;
    // Without the reply, these modified keys and the lone Shift report must leave the modifier
    // state at 0.
    d.feed("\x1b[1;5A\x1b[57441;2u\x1b[127;5u\x1b[97;3u", 0);
    while (d.next(ev, 1000)) {
    }
    EXPECT_FALSE(d.kitty());
    EXPECT_EQ(d.modifiers(), 0);
    // Once the reply arrives, a Ctrl press report sets the state to 4.
    d.feed(kKittyReply + "\x1b[57442;5u", 2000);
    while (d.next(ev, 3000)) {
    }
    EXPECT_EQ(rt::con::term::kbdstat_bits(d.modifiers()), 4);
    // reset clears the pending bytes and the modifier state but keeps the fact that the terminal
    // speaks the kitty protocol.
    d.reset();
    EXPECT_EQ(d.modifiers(), 0);
    EXPECT_TRUE(d.kitty()) << "what the terminal speaks is not forgotten";
}

TEST(TermClipboard, Osc52CarriesTheTextAsUtf8InBase64) {
    using rt::con::term::osc52_seq;
    EXPECT_EQ(osc52_seq(""), "\x1b]52;c;\a");
    EXPECT_EQ(osc52_seq("a"), "\x1b]52;c;YQ==\a");
    EXPECT_EQ(osc52_seq("ab"), "\x1b]52;c;YWI=\a");
    EXPECT_EQ(osc52_seq("abc"), "\x1b]52;c;YWJj\a");
    EXPECT_EQ(osc52_seq("л"_866), "\x1b]52;c;0Ls=\a");  // U+043B, d0 bb
    EXPECT_EQ(osc52_seq("Счёт 12"_866), "\x1b]52;c;0KHRh9GR0YIgMTI=\a");
    // The largest text a terminal is given, and one byte more.
    const std::size_t fits = rt::con::term::kOsc52MaxPayload / 4 * 3;
    // 7 is the length of the "ESC ] 52 ; c ;" prefix and 1 is the closing BEL, so a full payload
    // gives exactly this size.
    EXPECT_EQ(osc52_seq(std::string(fits, 'x')).size(), 7 + rt::con::term::kOsc52MaxPayload + 1);
    EXPECT_TRUE(osc52_seq(std::string(fits + 1, 'x')).empty());
    // Each byte above 0x7F here becomes two bytes of UTF-8 before encoding, so only half as many
    // fit.
    EXPECT_EQ(osc52_seq(std::string(fits / 2, '\xAB')).size(), 7 + rt::con::term::kOsc52MaxPayload + 1);
    EXPECT_TRUE(osc52_seq(std::string(fits / 2 + 1, '\xAB')).empty()) << "two bytes of UTF-8 a letter";
    EXPECT_TRUE(osc52_seq(std::string(1 << 20, 'x')).empty());
}

TEST(TermKeyDecoder, WaitHintTellsWhenPendingBytesAreDecided) {
    KeyDecoder d;
    InputEvent ev;
    EXPECT_EQ(d.wait_hint(0), -1);
    d.feed("\x1b", 100);
    // ESC arrived at 100, so at 110 the 50 ms wait has 40 ms left and next decides nothing yet.
    EXPECT_EQ(d.wait_hint(110), 40);
    EXPECT_FALSE(d.next(ev, 110));
    // Past 150 the wait is over, so the hint is 0 and next gives the Esc.
    EXPECT_EQ(d.wait_hint(170), 0);
    ASSERT_TRUE(d.next(ev, 170));
    EXPECT_EQ(ev.key, 27);
    // With nothing pending, the hint is -1.
    EXPECT_EQ(d.wait_hint(170), -1);
    d.feed("ab", 200);
    EXPECT_EQ(d.wait_hint(200), 0);  // complete keys wait for nothing
    d.reset();
    // reset drops "ab" before it is delivered, so nothing comes out even long after.
    EXPECT_FALSE(d.next(ev, 1000));
}

// ---- mouse ------------------------------------------------------------------

struct MouseCase {
    const char* what;
    std::string bytes;
    // The expected row and column are 0-based. SGR reports carry the column first and then the
    // row, both 1-based, so "<0;5;3M" is row 2, column 4.
    int key, row, col;
};

TEST(TermKeyDecoder, SgrMouseReports) {
    const MouseCase cases[] = {
        {"left press", "\x1b[<0;5;3M", rt::key::LDown, 2, 4},
        {"left release", "\x1b[<0;5;3m", rt::key::LUp, 2, 4},
        {"right press", "\x1b[<2;1;1M", rt::key::RDown, 0, 0},
        {"right release", "\x1b[<2;1;1m", rt::key::RUp, 0, 0},
        {"middle press", "\x1b[<1;2;2M", rt::key::MDown, 1, 1},
        {"move without a button", "\x1b[<35;10;4M", rt::key::MouseMove, 3, 9},
        {"drag", "\x1b[<32;11;4M", rt::key::MouseMove, 3, 10},
        {"wheel up", "\x1b[<64;7;8M", rt::key::WheelFwd, 7, 6},
        {"wheel down", "\x1b[<65;7;8M", rt::key::WheelBack, 7, 6},
        {"Shift+press is a press", "\x1b[<4;5;3M", rt::key::LDown, 2, 4},
        {"past column 223", "\x1b[<0;300;100M", rt::key::LDown, 99, 299},
        {"X10 press", "\x1b[M !\"", rt::key::LDown, 1, 0},
    };
    for (const auto& c : cases) {
        auto evs = decode({{c.bytes, 0}}, 1000);
        ASSERT_EQ(evs.size(), 1u) << c.what;
        EXPECT_TRUE(evs[0].mouse) << c.what;
        EXPECT_EQ(evs[0].key, c.key) << c.what;
        EXPECT_EQ(evs[0].row, c.row) << c.what;
        EXPECT_EQ(evs[0].col, c.col) << c.what;
    }
    // X10 release names no button: it is the one held.
    auto evs = decode({{"\x1b[M\"!!\x1b[M#!!", 0}}, 1000);
    ASSERT_EQ(evs.size(), 2u);
    EXPECT_EQ(evs[0].key, rt::key::RDown);
    EXPECT_EQ(evs[1].key, rt::key::RUp);
    // Sideways wheel and wheel releases give nothing; keys around a report stay.
    EXPECT_EQ(keys_of("a\x1b[<66;1;1M\x1b[<64;1;1mb"), (std::vector<int>{'a', 'b'}));
}

TEST(TermKeyDecoder, DoubleClickFromTwoPressesOnOneCellWithin500ms) {
    // L2 is L one column to the right, and R is a right press on L's cell.
    const std::string L = "\x1b[<0;5;3M", Lup = "\x1b[<0;5;3m", L2 = "\x1b[<0;6;3M", R = "\x1b[<2;5;3M";
    using namespace rt::key;
    const TimedCase cases[] = {
        {"press, release, press", {{L, 0}, {Lup, 80}, {L, 300}, {Lup, 380}}, 2000, {LDown, LUp, LDblClk, LUp}},
        {"at 500 ms still double", {{L, 0}, {L, 500}}, 2000, {LDown, LDblClk}},
        {"at 501 ms two single presses", {{L, 0}, {L, 501}}, 2000, {LDown, LDown}},
        {"another cell", {{L, 0}, {L2, 100}}, 2000, {LDown, LDown}},
        {"a third press starts anew", {{L, 0}, {L, 100}, {L, 200}, {L, 300}}, 2000, {LDown, LDblClk, LDown, LDblClk}},
        {"right double click", {{R, 0}, {R, 100}}, 2000, {RDown, RDblClk}},
        {"another button", {{L, 0}, {R, 100}}, 2000, {LDown, RDown}},
    };
    for (const auto& c : cases) {
        std::vector<int> got;
        for (const auto& ev : decode(c.chunks, c.until)) got.push_back(ev.key);
        EXPECT_EQ(got, c.keys) << c.what;
    }
}

TEST(AltKeyCodes, LettersInScanOrderAndCyrillicOnTheirKeys) {
    const struct {
        char in;
        int code;
    } cases[] = {
        {'Q', 272},
        {'q', 272},
        {'W', 273},
        {'E', 274},
        {'P', 281},
        {'A', 286},
        {'L', 294},
        {'Z', 300},
        {'M', 306},
        {'K', 293},
        {'1', 376},
        {'9', 384},
        {'0', 385},
        {b866("л"_866), 293},
        {b866("Л"_866), 293},
        {b866("й"_866), 272},
        {b866("ф"_866), 286},
        {b866("я"_866), 300},
        {b866("Я"_866), 300},
        {b866("р"_866), 291},
        {b866("ь"_866), 306},
        {b866("х"_866), 0},
        {b866("ё"_866), 0},
        {'!', 0},
        {'\0', 0},
    };
    // A failure prints the byte as a number, since some cases are CP866 bytes above 0x7F or NUL.
    for (const auto& c : cases)
        EXPECT_EQ(rt::key::alt(c.in), c.code) << static_cast<int>(static_cast<unsigned char>(c.in));
}

// ---- output -----------------------------------------------------------------

// A small terminal: the sequences the encoder may write, and what it showed.
// Any other sequence, a control byte or a write past the edge is an error.
struct MiniTerm {
    struct Glyph {
        char32_t ch = ' ';
        // The default pen is -1. Any set colour makes the glyph's attribute foreground plus
        // background times 16.
        int attr = -1;  // as a CP866 attribute; -1: the terminal's default colours
        bool operator==(const Glyph&) const = default;
    };
    int rows, cols;
    std::vector<Glyph> cells;
    int r = 0, c = 0;
    // The colours are kept as CGA numbers 0 to 15, so they compare directly with a CP866
    // attribute's halves.
    int fg = -1, bg = -1;  // CGA colour numbers, -1 default
    bool blink = false;
    bool visible = true;
    int shape = 0;
    // Counters the tests check: characters written, cursor-moving sequences, and SGR sequences.
    int written = 0, moves = 0, sgrs = 0;
    // Any sequence resets this, so REP is only accepted right after a printed character.
    char32_t last = 0;  // the character REP repeats; 0 after anything but a character
    // The capabilities this terminal claims. Using REP or an erase it lacks records an error,
    // which is how the encoder is held to its TermCaps.
    bool rep = false, rep_ascii_only = false, bce = false;  // what this terminal can do
    std::vector<std::string> errors;

    MiniTerm(int rws, int cls) : rows(rws), cols(cls), cells(static_cast<std::size_t>(rws * cls)) {}

    // at does no bounds check of its own. put checks the cursor before calling it.
    Glyph& at(int row, int col) { return cells[static_cast<std::size_t>(row * cols + col)]; }

    // Maps an SGR colour index 0 to 7 to a CGA colour number through kBack. For example, index 1
    // gives 4.
    static int cga(int ansi) {
        static constexpr int kBack[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        return kBack[ansi];
    }

    // Only CSI sequences, printable bytes and UTF-8 are accepted. A control byte is recorded and
    // skipped. A bare or non-CSI ESC, or a sequence cut off at the end, records an error and stops
    // the feed, because what follows can no longer be placed.
    void feed(const std::string& s) {
        std::size_t i = 0;
        while (i < s.size()) {
            auto b = static_cast<unsigned char>(s[i]);
            if (b == 0x1b) {
                if (i + 1 >= s.size() || s[i + 1] != '[') {
                    errors.push_back("bare ESC");
                    return;
                }
                std::size_t j = i + 2;
                // Parameter and intermediate bytes lie in 0x20 to 0x3F, and the first byte outside
                // that range is the final byte.
                while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x20 &&
                       static_cast<unsigned char>(s[j]) <= 0x3F)
                    ++j;
                if (j >= s.size()) {
                    errors.push_back("cut sequence");
                    return;
                }
                csi(s.substr(i + 2, j - i - 2), s[j]);
                i = j + 1;
                continue;
            }
            if (b < 0x20 || b == 0x7f) {
                errors.push_back("control byte " + std::to_string(b));
                ++i;
                continue;
            }
            char32_t cp = b;
            int len = 1;
            // The lead byte sets the length and keeps its low bits. For a 3-byte lead, 4 bits are
            // kept, then each continuation byte adds its low 6 bits.
            if (b >= 0xF0) cp = b & 0x07, len = 4;
            else if (b >= 0xE0) cp = b & 0x0F, len = 3;
            else if (b >= 0xC0) cp = b & 0x1F, len = 2;
            for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            i += static_cast<std::size_t>(len);
            put(cp);
        }
    }

    // A half left at default counts as 7 for the foreground or 0 for the background once the other
    // is set. For example, fg 15 with bg 1 gives 0x1F, and fg 14 with bg default gives 14.
    int pen() const { return fg < 0 && bg < 0 ? -1 : (fg < 0 ? 7 : fg) | ((bg < 0 ? 0 : bg) << 4); }

    // A write outside the grid is recorded and does not move the cursor. After the last column the
    // cursor sits at cols, so the next put there is an error. No wrapping is modelled, and the
    // encoder must place the cursor before writing further.
    void put(char32_t cp) {
        if (r < 0 || r >= rows || c < 0 || c >= cols) {
            errors.push_back("write outside at " + std::to_string(r) + "," + std::to_string(c));
            return;
        }
        at(r, c) = Glyph{cp, pen()};
        ++c;
        ++written;
        last = cp;
    }

    // Erasing blanks cells in the background colour on a bce terminal (the
    // foreground of a blank shows nowhere: it is taken as the pen's).
    void erase(int from, int to) {
        if (!bce) errors.push_back("erase without bce");
        // The end is clipped to the row's width, so an erase count running past the edge is
        // harmless here.
        for (int k = from; k < std::min(to, cols); ++k) at(r, k) = Glyph{' ', pen()};
    }

    // Digits build a number, ';' ends it, and a missing number stays -1 so arg falls back to its
    // default. For example, "2;3" gives {2, 3}, while an empty parameter string gives {-1}, so
    // arg(0, 1) is 1.
    void csi(const std::string& p, char f) {
        std::vector<int> v;
        bool priv = !p.empty() && p[0] == '?';
        std::string body = priv ? p.substr(1) : p;
        int cur = -1;
        for (char ch : body) {
            if (ch >= '0' && ch <= '9') cur = (cur < 0 ? 0 : cur * 10) + (ch - '0');
            else if (ch == ';') v.push_back(cur), cur = -1;
        }
        v.push_back(cur);
        auto arg = [&](std::size_t k, int def) { return k < v.size() && v[k] >= 0 ? v[k] : def; };
        // The character to repeat is taken before last is cleared, so REP uses what was printed
        // just before it.
        char32_t repeat = last;
        last = 0;
        if (!priv && f == 'b') {
            if (!rep || repeat == 0 || (rep_ascii_only && repeat > 0x7F)) errors.push_back("REP not allowed here");
            // REP stops at the right edge instead of writing past it, and its own puts set last,
            // which is cleared again after.
            for (int k = 0; k < arg(0, 1) && c < cols; ++k) put(repeat);
            last = 0;
        } else if (!priv && f == 'X') {
            erase(c, c + arg(0, 1));
        } else if (!priv && f == 'K' && arg(0, 0) == 0) {
            erase(c, cols);
        } else if (priv && (f == 'h' || f == 'l') && arg(0, 0) == 25) {
            visible = f == 'h';
        } else if (f == 'H') {
            // Positions are 1-based with a default of 1, so "\x1b[H" goes to 0,0 and "\x1b[3H" to
            // row 2, column 0.
            r = arg(0, 1) - 1, c = arg(1, 1) - 1, ++moves;
        } else if (f == 'C') {
            // Relative moves are not clipped. A move past the edge only shows up as an error at
            // the next put.
            c += arg(0, 1), ++moves;
        } else if (f == 'D') {
            c -= arg(0, 1), ++moves;
        } else if (f == 'J' && arg(0, 0) == 2) {
            // Clearing the screen blanks every cell, using the default attribute when no colour is
            // set.
            for (auto& g : cells) g = Glyph{' ', bg < 0 && fg < 0 ? -1 : (bg << 4)};
        } else if (f == 'q' && !body.empty() && body.back() == ' ') {
            shape = arg(0, 0);
        } else if (f == 'm') {
            ++sgrs;
            for (std::size_t k = 0; k < v.size(); ++k) {
                int n = v[k] < 0 ? 0 : v[k];
                if (n == 0) fg = bg = -1, blink = false;
                else if (n >= 30 && n <= 37) fg = cga(n - 30);
                else if (n >= 90 && n <= 97) fg = cga(n - 90) + 8;
                else if (n >= 40 && n <= 47) bg = cga(n - 40) + (blink ? 8 : 0);
                else if (n >= 100 && n <= 107) bg = cga(n - 100) + 8;
                else if (n == 5) blink = true, bg = (bg < 0 ? 0 : bg) | 8;
                else if (n == 25) blink = false, bg = (bg < 0 ? 0 : bg) & 7;
                else errors.push_back("SGR " + std::to_string(n));
            }
        } else {
            errors.push_back(std::string("sequence ") + p + f);
        }
    }

    // The cells that differ from the model, in the part both have.
    int differences(const Screen& s) {
        int n = 0;
        for (int row = 0; row < std::min(rows, s.rows); ++row)
            for (int col = 0; col < std::min(cols, s.cols); ++col) {
                const Cell& m = s.at(row, col);
                if (at(row, col) != Glyph{rt::to_display_ucs(m.ch), m.attr}) ++n;
            }
        return n;
    }
};

// Every cell starts as a blank in attr, with no cursor shown.
Screen make_screen(int rows, int cols, int attr = 0x07) {
    Screen s;
    s.rows = rows;
    s.cols = cols;
    s.cells.assign(static_cast<std::size_t>(rows * cols), Cell{' ', static_cast<std::uint8_t>(attr)});
    s.cursor = rt::con::CursorNone;
    return s;
}

void put(Screen& s, int r, int c, std::string_view text, int attr) {
    // Goes through Screen::set so that changes are recorded as damage. The OnlyTheDamagedSpans
    // test shows that setting a cell to its own value records none.
    for (char ch : text) s.set(r, c++, Cell{static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(attr)});
}

// What a back end does: the encoder writes the model's damage, then the
// model's damage record is cleared.
std::string present(ScreenEncoder& enc, Screen& s, int rows, int cols) {
    std::string out = enc.update(s, rows, cols);
    s.clear_damage();
    return out;
}

TEST(TermScreenEncoder, FirstPresentPaintsEverythingThenNothingUntilAChange) {
    Screen s = make_screen(4, 12, 0x1F);
    put(s, 1, 0, "Меню ╔═╗"_866, 0x1E);
    // Byte 0x01 must reach the terminal as a visible glyph, never as a control byte, or MiniTerm
    // would record an error.
    s.set(2, 3, Cell{0x01, 0x1F});  // a control byte is a glyph on the screen
    ScreenEncoder enc;
    MiniTerm t(4, 12);
    std::string bytes = present(enc, s, 4, 12);
    t.feed(bytes);
    EXPECT_TRUE(t.errors.empty()) << t.errors[0];
    EXPECT_EQ(t.differences(s), 0);
    EXPECT_EQ(t.at(1, 0).ch, U'М');
    EXPECT_EQ(t.at(1, 5).ch, U'╔');
    EXPECT_EQ(t.at(2, 3).ch, U'☺');
    // The first present writes all 4 × 12 = 48 cells.
    EXPECT_EQ(t.written, 48);
    // With no damage since, the second present sends nothing.
    EXPECT_EQ(present(enc, s, 4, 12), "");
}

TEST(TermScreenEncoder, ChangedRowsFromTheirFirstToTheirLastChangeWithOneMoveEach) {
    Screen s = make_screen(3, 10);
    ScreenEncoder enc;
    present(enc, s, 3, 10);
    put(s, 1, 2, "xyz", 0x07);
    put(s, 1, 8, "w", 0x07);
    put(s, 2, 0, "v", 0x07);
    // Row 1 goes out as one run from column 2 to column 8, unchanged blanks between included, with
    // a single move. Row 2's move leaves out the column, which defaults to 1.
    EXPECT_EQ(present(enc, s, 3, 10), "\x1b[2;3Hxyz   w\x1b[3Hv");
    // A run that reaches the last column leaves the cursor untrusted: the next
    // run is placed absolutely.
    put(s, 0, 8, "ab", 0x07);
    put(s, 1, 0, "c", 0x07);
    EXPECT_EQ(present(enc, s, 3, 10), "\x1b[1;9Hab\x1b[2Hc");
}

TEST(TermScreenEncoder, AttributesWrittenOnlyWhereTheyChangeAndOnlyTheChangedHalf) {
    Screen s = make_screen(1, 8, 0x1F);
    ScreenEncoder enc;
    present(enc, s, 1, 8);
    const int attrs[6] = {0x1F, 0x1F, 0x1E, 0x1E, 0x4E, 0x1F};
    for (int i = 0; i < 6; ++i) s.set(0, i, Cell{'a', static_cast<std::uint8_t>(attrs[i])});
    // The pen is still white on blue from the first paint.
    EXPECT_EQ(present(enc, s, 1, 8), "\x1b[Haa\x1b[93maa\x1b[41ma\x1b[97;44ma");
}

TEST(TermScreenEncoder, ColoursOfAttributes) {
    // attribute, blink setting -> the SGR from the default pen
    const struct {
        int attr;
        bool blink;
        const char* sgr;
    } cases[] = {
        {0x07, false, "\x1b[37;40m"},  {0x1F, false, "\x1b[97;44m"},  {0x4E, false, "\x1b[93;41m"},
        {0x30, false, "\x1b[30;46m"},  {0x25, false, "\x1b[35;42m"},  {0x68, false, "\x1b[90;43m"},
        {0xCE, false, "\x1b[93;101m"}, {0xCE, true, "\x1b[93;41;5m"}, {0xF0, false, "\x1b[30;107m"},
        {0x8F, true, "\x1b[97;40;5m"},
    };
    for (const auto& c : cases) {
        Screen s = make_screen(1, 1, c.attr);
        s.blink = c.blink;
        ScreenEncoder enc;
        // A fresh encoder resets the pen, clears the screen and homes the cursor before its first
        // SGR. With no cursor shown it hides the cursor at the end. The 0xCE rows show the blink
        // setting turning a bright background into the normal one plus 5.
        EXPECT_EQ(present(enc, s, 1, 1), std::string("\x1b[0m\x1b[2J\x1b[H") + c.sgr + " \x1b[?25l")
            << std::hex << c.attr;
    }
}

TEST(TermScreenEncoder, BlinkSettingRepaintsTheBrightBackgrounds) {
    Screen s = make_screen(2, 3, 0x9F);
    s.blink = false;
    ScreenEncoder enc;
    MiniTerm t(2, 3);
    t.feed(present(enc, s, 2, 3));
    EXPECT_EQ(t.differences(s), 0);
    s.blink = true;
    // Switching blink on changes how every 0x9F cell must look, so all six are written again,
    // giving 12 in all with the first paint.
    std::string bytes = present(enc, s, 2, 3);
    EXPECT_NE(bytes.find("5m"), std::string::npos);
    t.feed(bytes);
    EXPECT_TRUE(t.blink);
    EXPECT_EQ(t.written, 12);
    EXPECT_EQ(t.differences(s), 0);
}

TEST(TermScreenEncoder, DrawsOnlyWhatFitsOnASmallerTerminal) {
    Screen s = make_screen(25, 80, 0x17);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) s.set(r, c, Cell{static_cast<std::uint8_t>('A' + (r + c) % 26), 0x17});
    s.cursor = rt::con::CursorNormal;
    s.cur_row = 5;
    s.cur_col = 5;
    ScreenEncoder enc;
    MiniTerm t(10, 40);
    t.feed(present(enc, s, 10, 40));
    EXPECT_TRUE(t.errors.empty()) << t.errors[0];
    EXPECT_EQ(t.differences(s), 0);
    // Only the 10 × 40 part the terminal holds is written.
    EXPECT_EQ(t.written, 400);
    EXPECT_TRUE(t.visible);
    EXPECT_EQ(t.shape, 3);
    // r * 100 + c packs the position, so 505 is row 5, column 5.
    EXPECT_EQ(t.r * 100 + t.c, 505);
    // Changes and the cursor outside the terminal write nothing but hiding it.
    put(s, 20, 70, "zz", 0x17);
    put(s, 3, 39, "zz", 0x4F);  // half inside
    s.cur_row = 12;
    // The change at 20,70 lies off the terminal and the one at 3,39 has one cell inside, so
    // exactly one character is written. Cursor row 12 is off the terminal, so the cursor is
    // hidden.
    std::string bytes = present(enc, s, 10, 40);
    t.feed(bytes);
    EXPECT_TRUE(t.errors.empty()) << t.errors[0];
    EXPECT_EQ(t.written, 401);
    EXPECT_FALSE(t.visible);
    EXPECT_EQ(t.differences(s), 0);
    // The terminal grows: everything is painted again, the cursor shows.
    MiniTerm big(25, 80);
    big.feed(present(enc, s, 25, 80));
    EXPECT_TRUE(big.errors.empty()) << big.errors[0];
    EXPECT_EQ(big.differences(s), 0);
    EXPECT_TRUE(big.visible);
    // On the full-size terminal the cursor shows at row 12, column 5.
    EXPECT_EQ(big.r * 100 + big.c, 1205);
}

TEST(TermScreenEncoder, CursorShapeAndPlaceOnlyWhenTheyChange) {
    Screen s = make_screen(3, 10);
    s.cursor = rt::con::CursorNormal;
    s.cur_row = 1;
    s.cur_col = 4;
    ScreenEncoder enc;
    MiniTerm t(3, 10);
    t.feed(present(enc, s, 3, 10));
    EXPECT_EQ(t.shape, 3);
    EXPECT_TRUE(t.visible);
    s.cur_col = 6;
    // Only the column moved, from 4 to 6, so two steps right replace a full placement.
    EXPECT_EQ(present(enc, s, 3, 10), "\x1b[2C");
    s.cursor = rt::con::CursorInsert;
    EXPECT_EQ(present(enc, s, 3, 10), "\x1b[5 q");
    s.cursor = rt::con::CursorSpecial2;
    EXPECT_EQ(present(enc, s, 3, 10), "") << "the same shape on a terminal: nothing to send";
    s.cursor = rt::con::CursorSpecial1;
    EXPECT_EQ(present(enc, s, 3, 10), "\x1b[1 q");
    s.cursor = rt::con::CursorNone;
    EXPECT_EQ(present(enc, s, 3, 10), "\x1b[?25l");
    EXPECT_EQ(present(enc, s, 3, 10), "");
    // A write moves the terminal's cursor; it is put back after.
    s.cursor = rt::con::CursorInsert;
    put(s, 0, 0, "q", 0x07);
    // Writing "q" moves the terminal's cursor, so after the write the shape, the cursor's place
    // and its visibility are all sent again.
    EXPECT_EQ(present(enc, s, 3, 10), "\x1b[Hq\x1b[5 q\x1b[2;7H\x1b[?25h");
    // A cursor past the model's edge is not shown.
    s.cur_col = 10;
    EXPECT_EQ(present(enc, s, 3, 10), "\x1b[?25l");
}

TEST(TermScreenEncoder, InvalidateRepaintsEverythingAndStateIsResent) {
    Screen s = make_screen(2, 4);
    s.cursor = rt::con::CursorNormal;
    ScreenEncoder enc;
    present(enc, s, 2, 4);
    enc.invalidate();
    MiniTerm t(2, 4);
    t.feed(present(enc, s, 2, 4));
    // After invalidate, all 2 × 4 cells are written again, and the cursor shape and visibility are
    // resent.
    EXPECT_EQ(t.written, 8);
    EXPECT_EQ(t.differences(s), 0);
    EXPECT_EQ(t.shape, 3);
    EXPECT_TRUE(t.visible);
}

// A compiled terminfo entry with the given booleans set, strings and numbers
// (80 where none is given), in the legacy (16-bit numbers) or the wide
// (32-bit numbers) format.
std::string terminfo_entry(bool wide, const std::vector<int>& bools, const std::map<int, std::string>& strs,
                           const std::map<int, long>& nums = {}) {
    // Writes v as two little-endian bytes.
    auto u16 = [](std::string& out, int v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    };
    const std::string names = "test|a terminal";
    // The counts are fixed above the highest index the tests use, 121 for strings.
    const int nbools = 37, nstrs = 130;
    // The number section holds at least 3 entries, or enough to reach the highest given index. For
    // example, {13: 256} gives 14.
    const int nnums = nums.empty() ? 3 : std::max(3, nums.rbegin()->first + 1);
    std::string table;
    std::vector<int> offsets(nstrs, -1);
    for (const auto& [i, v] : strs) {
        offsets[static_cast<std::size_t>(i)] = static_cast<int>(table.size());
        table += v;
        table += '\0';
    }
    std::string out;
    // The header is the format's magic (octal 0432 legacy, 01036 wide), the names' size with its
    // NUL, the three counts and the string table's size, each as 16 bits.
    for (int v : {wide ? 01036 : 0432, static_cast<int>(names.size()) + 1, nbools, nnums, nstrs,
                  static_cast<int>(table.size())})
        u16(out, v);
    out += names;
    out += '\0';
    for (int i = 0; i < nbools; ++i)
        out += static_cast<char>(std::find(bools.begin(), bools.end(), i) != bools.end() ? 1 : 0);
    // The numbers must start at an even offset, so an odd length after the booleans gets a pad
    // byte.
    if (out.size() % 2) out += '\0';
    for (int i = 0; i < nnums; ++i) {
        const auto given = nums.find(i);
        // A number the caller does not give is written as 80.
        const long v = given == nums.end() ? 80 : given->second;
        u16(out, static_cast<int>(v & 0xFFFF));
        // A wide number goes out as its low and high 16-bit halves, so -1 becomes all ones in 32
        // bits.
        if (wide) u16(out, static_cast<int>((v >> 16) & 0xFFFF));
    }
    // A string with no entry keeps offset -1, written as 0xFFFF.
    for (int o : offsets) u16(out, o);
    return out + table;
}

TEST(TermCaps, ReadFromTheCompiledTerminfoEntry) {
    const std::map<int, std::string> xterm = {
        {37, "\x1b[%p1%dX"}, {121, "%p1%c\x1b[%p2%{1}%-%db"}, {5, "\x1b[H\x1b[2J"}};
    // Booleans 1 and 28 are set. The "no bce" case sets only 1 and loses bce, which shows that 28
    // is the one bce rests on.
    const std::string full = terminfo_entry(true, {1, 28}, xterm);
    const struct {
        const char* what;
        std::string entry;
        bool rep, ech, bce;
    } cases[] = {
        {"xterm-256color's capabilities", full, true, true, true},
        {"the legacy number format", terminfo_entry(false, {28}, xterm), true, true, true},
        {"no bce", terminfo_entry(true, {1}, xterm), true, true, false},
        {"rep and ech in other forms", terminfo_entry(true, {28}, {{37, "\x1b[%p1%dP"}, {121, "%p1%c%p2%d"}}), false,
         false, true},
        {"no strings", terminfo_entry(true, {}, {}), false, false, false},
        {"cut short", full.substr(0, full.size() - 20), false, false, false},
        {"not an entry", "#!/bin/sh\necho hello\n", false, false, false},
        {"empty", "", false, false, false},
    };
    for (const auto& c : cases) {
        // A truncated entry, a script, or no entry at all must give every capability false rather
        // than a partly read set.
        TermCaps caps = rt::con::term::caps_from_terminfo(c.entry);
        EXPECT_EQ(caps.rep, c.rep) << c.what;
        EXPECT_EQ(caps.ech, c.ech) << c.what;
        EXPECT_EQ(caps.bce, c.bce) << c.what;
    }
}

// The number of colours (capability 13) tells whether the terminal shows
// colours; a terminal without a description is taken to.
TEST(TermCaps, ColoursFromTheEntry) {
    constexpr int kColors = 13;
    const struct {
        const char* what;
        std::string entry;
        int colors;
        bool colour;
    } cases[] = {
        {"256 colours", terminfo_entry(true, {}, {}, {{kColors, 256}}), 256, true},
        {"16.7 million colours (32-bit number)", terminfo_entry(true, {}, {}, {{kColors, 0x1000000}}), 0x1000000, true},
        {"8 colours, legacy format", terminfo_entry(false, {}, {}, {{kColors, 8}}), 8, true},
        {"vt100: no colours named", terminfo_entry(false, {}, {}), -1, false},
        {"absent (-1)", terminfo_entry(false, {}, {}, {{kColors, 0xFFFF}}), -1, false},
        {"absent (-1), wide", terminfo_entry(true, {}, {}, {{kColors, -1}}), -1, false},
        {"cancelled (-2)", terminfo_entry(false, {}, {}, {{kColors, 0xFFFE}}), -1, false},
        {"two colours", terminfo_entry(true, {}, {}, {{kColors, 2}}), 2, false},
        {"seven colours", terminfo_entry(false, {}, {}, {{kColors, 7}}), 7, false},
        {"not an entry", "#!/bin/sh\n", -1, true},
        {"no description", "", -1, true},
    };
    for (const auto& c : cases) {
        TermCaps caps = rt::con::term::caps_from_terminfo(c.entry);
        EXPECT_EQ(caps.colors, c.colors) << c.what;
        EXPECT_EQ(rt::con::term::shows_colour(caps), c.colour) << c.what;
    }
}

TEST(TermScreenEncoder, RunsRepeatedAndBlanksErasedWhereTheTerminalCan) {
    // Each constant is named for the capabilities its braces turn on, and the MiniTerm flags are
    // set from the same fields.
    const TermCaps plain{}, rep{true, false, false, false}, rep_ascii{true, true, false, false},
        ech_bce{false, false, true, true}, bce_only{false, false, false, true}, ech_no_bce{false, false, true, false},
        all{true, false, true, true};
    const std::string shade = "\xE2\x96\x91";  // CP866 0xB0 in UTF-8
    const struct {
        const char* what;
        TermCaps caps;
        int col;
        std::string text;  // CP866, written over a row of 'x'
        std::string bytes;
    } cases[] = {
        {"a run, no repeat", plain, 0, "aaaaaaaaaa", "\x1b[Haaaaaaaaaa"},
        {"a run repeated", rep, 0, "aaaaaaaaaa", "\x1b[Ha\x1b[9b"},
        {"a short run is cheaper written", rep, 0, "aaa", "\x1b[Haaa"},
        {"a run of a box character repeated", rep, 4, std::string(10, '\xB0'), "\x1b[1;5H" + shade + "\x1b[9b"},
        {"only ASCII repeated in tmux", rep_ascii, 4, std::string(4, '\xB0'),
         "\x1b[1;5H" + shade + shade + shade + shade},
        {"blanks ending a run erased", ech_bce, 2, "ab        ", "\x1b[1;3Hab\x1b[8X"},
        {"blanks to the line's end erased", ech_bce, 12, "        ", "\x1b[1;13H\x1b[K"},
        {"blanks to the line's end without ech", bce_only, 12, "        ", "\x1b[1;13H\x1b[K"},
        {"no erase without bce", ech_no_bce, 2, "ab      ", "\x1b[1;3Hab      "},
        {"blanks inside a run erased and stepped over", ech_bce, 0, std::string(15, ' ') + "y",
         "\x1b[H\x1b[15X\x1b[15Cy"},
        {"blanks inside a run repeated", all, 0, std::string(15, ' ') + "y", "\x1b[H \x1b[14by"},
        {"a few blanks are cheaper written", all, 0, "  y", "\x1b[H  y"},
    };
    for (const auto& c : cases) {
        Screen s = make_screen(1, 20);
        put(s, 0, 0, std::string(20, 'x'), 0x07);
        // The terminal is first painted with 20 'x', then the case's text is written over it. The
        // second present must produce exactly the expected bytes and must use only the sequences
        // the terminal's flags allow.
        ScreenEncoder enc(c.caps);
        MiniTerm t(1, 20);
        t.rep = c.caps.rep;
        t.rep_ascii_only = c.caps.rep_ascii_only;
        t.bce = c.caps.bce;
        // The first paint is fed too, so the terminal and the encoder agree before the change.
        t.feed(present(enc, s, 1, 20));
        put(s, 0, c.col, c.text, 0x07);
        // In the "stepped over" case the erase does not move the cursor, so a move of 15 follows
        // it before "y". With REP instead, one blank is printed and then repeated 14 times.
        std::string bytes = present(enc, s, 1, 20);
        EXPECT_EQ(bytes, c.bytes) << c.what;
        t.feed(bytes);
        EXPECT_TRUE(t.errors.empty()) << c.what << ": " << t.errors[0];
        EXPECT_EQ(t.differences(s), 0) << c.what;
    }
}

TEST(TermScreenEncoder, OnlyTheDamagedSpansAreWritten) {
    // The model's damage record decides what goes out: a cell set to the
    // value it has is no change, and a row without damage is skipped.
    Screen s = make_screen(3, 10);
    ScreenEncoder enc;
    present(enc, s, 3, 10);
    // Setting a cell to the value it already has records no damage, so nothing goes out.
    put(s, 0, 0, " ", 0x07);  // the same value
    EXPECT_EQ(present(enc, s, 3, 10), "");
    put(s, 2, 1, "ab", 0x07);
    put(s, 2, 6, "c", 0x07);
    // Columns 1 to 6 go out as one run, with the three unchanged blanks between the two changes
    // included.
    EXPECT_EQ(present(enc, s, 3, 10), "\x1b[3;2Hab   c");  // first to last changed cell
    // damage_all marks every cell, so all 3 × 10 = 30 are written.
    s.damage_all();
    MiniTerm t(3, 10);
    t.feed(present(enc, s, 3, 10));
    EXPECT_EQ(t.written, 30);
    EXPECT_EQ(t.differences(s), 0);
}

TEST(TermScreenEncoder, RandomChangesKeepTheTerminalEqualToTheModel) {
    using rt::con::term::TermCaps;
    const struct {
        const char* what;
        TermCaps caps;
    } terminals[] = {
        {"plain", {}},
        {"rep, ech, bce", {true, false, true, true}},
        {"rep for ASCII only, bce without ech", {true, true, false, true}},
    };
    for (const auto& term : terminals) {
        SCOPED_TRACE(term.what);
        // A fixed seed makes every round the same on each run, so a failing round number can be
        // replayed.
        std::mt19937 rng(866);
        Screen s = make_screen(6, 20);
        ScreenEncoder enc(term.caps);
        // The terminal is five columns narrower than the model, so runs and cursors past column 14
        // exercise the clipping.
        MiniTerm t(6, 15);  // narrower than the model
        t.rep = term.caps.rep;
        t.rep_ascii_only = term.caps.rep_ascii_only;
        t.bce = term.caps.bce;
        t.feed(present(enc, s, 6, 15));
        for (int round = 0; round < 300; ++round) {
            // Runs of one character, blanks among them, at random places.
            int n = static_cast<int>(rng() % 6);
            for (int k = 0; k < n; ++k) {
                int r = static_cast<int>(rng() % 6), c = static_cast<int>(rng() % 20);
                int len = 1 + static_cast<int>(rng() % 8);
                const char kChars[] = {' ', ' ', 'a', '\xB0', '\xC4', 'x'};
                // A quarter of the runs take any byte and a third take any attribute. The rest use
                // blanks, box characters and letters that favour repeats and erases.
                Cell v{static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() % 256 : kChars[rng() % 6]),
                       static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() % 256 : 0x1F)};
                for (int i = c; i < std::min(c + len, 20); ++i) s.set(r, i, v);
            }
            // Values 0 to 2 are drawn, and 0 means no cursor, as the check below treats it.
            s.cursor = static_cast<int>(rng() % 3);
            s.cur_row = static_cast<int>(rng() % 6);
            s.cur_col = static_cast<int>(rng() % 20);
            t.feed(present(enc, s, 6, 15));
            ASSERT_TRUE(t.errors.empty()) << t.errors[0] << " in round " << round;
            ASSERT_EQ(t.differences(s), 0) << "round " << round;
            // All six rows fit, so only the column decides whether the cursor can show.
            bool shown = s.cursor != 0 && s.cur_col < 15;
            ASSERT_EQ(t.visible, shown) << "round " << round;
            if (shown) {
                ASSERT_EQ(t.r * 100 + t.c, s.cur_row * 100 + s.cur_col) << "round " << round;
            }
        }
    }
}

}  // namespace
