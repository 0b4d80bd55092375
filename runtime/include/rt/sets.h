// The runtime settings, by number (SET). Each change returns the old value.
#pragma once

#include <string>

#include "rt/value.h"

namespace rt {

namespace set_no {
inline constexpr int Exact = 1, Fixed = 2, Decimals = 3, DateFormat = 4, Epoch = 5, Path = 6, Default = 7,
                     Exclusive = 8, SoftSeek = 9, Unique = 10, Deleted = 11, Cancel = 12, Debug = 13, TypeAhead = 14,
                     Color = 15, Cursor = 16, Console = 17, Alternate = 18, AltFile = 19, Device = 20, Extra = 21,
                     ExtraFile = 22, Printer = 23, PrintFile = 24, Margin = 25, Bell = 26, Confirm = 27, Escape = 28,
                     Insert = 29, Exit = 30, Intensity = 31, Scoreboard = 32, Delimiters = 33, DelimChars = 34,
                     Wrap = 35, Message = 36, MCenter = 37, ScrollBreak = 38, EventMask = 39, VideoMode = 40,
                     MBlockSize = 41, MFileExt = 42, StrictRead = 43, Optimize = 44, AutOpen = 45, AutOrder = 46,
                     AutoShare = 47, Language = 100, IdleRepeat = 101, FileCase = 102, DirCase = 103,
                     DirSeparator = 104, EOF_ = 105, HardCommit = 106, ForceOpt = 107, DBFlockScheme = 108,
                     DefExtensions = 109, EOL = 110, TrimFileName = 111, HBOutLog = 112, HBOutLogInfo = 113,
                     CodePage = 114, OSCodePage = 115, TimeFormat = 116, DBCodePage = 117, Background = 200,
                     BackgroundTick = 201, ErrorLog = 202, ErrorLoop = 203, OutputSafety = 205, PrinterJob = 206,
                     Trace = 208, TraceFile = 209, TraceStack = 210;
}

// Event mask bits (setting 39).
namespace event_mask {
inline constexpr int MouseMove = 1, LeftDown = 2, LeftUp = 4, RightDown = 8, RightUp = 16, MiddleDown = 32,
                     MiddleUp = 64, Keyboard = 128, All = 255;
}

struct SetInfo {
    int number;
    const char* name;  // as the error log lists it
};

// Reads a setting.
Value set(int number);
// Changes a setting and returns the old value. Logical settings accept "ON"
// and "OFF"; setting 209 with a text creates the trace file empty (with `extra`
// .T. it is created only when missing).
Value set(int number, const Value& v, const Value& extra = {});

// The value a setting keeps, read without a copy (NIL for an unknown
// number; the colour and the cursor are the console's: use set() for them).
const Value& set_stored(int number);

// Typed reads for the runtime's own use.
bool set_bool(int number);
int set_int(int number);
std::string set_text(int number);

// The century setting (__SETCENTURY).
bool century();
bool century(bool on);  // returns the old value

// Every known setting, in number order.
const SetInfo* set_table(std::size_t& count);

// Back to the runtime defaults (tests).
void sets_reset();

}  // namespace rt
