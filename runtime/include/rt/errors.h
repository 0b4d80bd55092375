// Error objects, the error block, break-out blocks, the call stack and quitting.
#pragma once

#include <exception>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "rt/value.h"

namespace rt {

// ---- call stack ------------------------------------------------------------

struct Frame {
    std::string proc;    // procedure as the system spells it; "(b)NAME" for a block
    std::string module;  // source file stem
    int line = 0;        // current source line
};

// The module name (file stem) of a source path such as __FILE__.
std::string module_of(std::string_view path);

// The module name as a view into the path (no copy).
std::string_view module_view(std::string_view path);

// Opens a call-stack frame for the lifetime of the object. A function's frame
// carries the function's private scope: privates it creates go when it
// returns. A code block's frame has none: what a block creates belongs to the
// function that evaluates it.
class ProcFrame {
public:
    ProcFrame(std::string proc, std::string module, int line);
    ProcFrame(std::string proc, const std::source_location& loc = std::source_location::current());
    // A block's frame: "(b)" + owner, kept by the block, which must outlive the frame.
    explicit ProcFrame(const Block& block);
    ~ProcFrame();
    ProcFrame(const ProcFrame&) = delete;
    ProcFrame& operator=(const ProcFrame&) = delete;

private:
    std::string proc_, module_;  // what the frame shows, when it is not kept elsewhere
    std::size_t outer_scope_ = 0;
    bool scoped_ = false;
};

// Call levels counted from the running frame (0): name, line and module;
// an empty name beyond the outermost level.
std::string procname(int level);
int procline(int level);
std::string procfile(int level);
std::size_t stack_depth();
std::vector<Frame> stack_snapshot();

// Sets the running frame's current source line.
void set_line(int line);
inline void here(const std::source_location& loc = std::source_location::current()) {
    set_line(static_cast<int>(loc.line()));
}

// A system function opens its frame with RT_PROC("NAME"); RT_LINE marks the
// line of a call it is about to make, so outer levels show true places.
#define RT_PROC(name) ::rt::ProcFrame rt_proc_frame_(name)
#define RT_LINE ::rt::set_line(__LINE__)

// Evaluates a code block with a call-stack frame "(b)" + owner; the
// evaluation is one of the program's operations (rt/opcount.h).
Value eval_block(const BlockPtr& b, Args& args);
inline Value eval_block(const BlockPtr& b, Args&& args = {}) { return eval_block(b, args); }

// ---- error objects ---------------------------------------------------------

enum class Gen : int {
    None = 0,
    Arg = 1,
    Bound = 2,
    StrOverflow = 3,
    NumOverflow = 4,
    ZeroDiv = 5,
    NumErr = 6,
    Syntax = 7,
    CompTxt = 8,
    Mem = 11,
    NoFunc = 12,
    NoMethod = 13,
    NoVar = 14,
    NoAlias = 15,
    NoVarMethod = 16,
    BadAlias = 17,
    DupAlias = 18,
    Create = 20,
    Open = 21,
    Close = 22,
    Read = 23,
    Write = 24,
    Print = 25,
    Unsupported = 30,
    Limit = 31,
    Corruption = 32,
    DataType = 33,
    DataWidth = 34,
    NoTable = 35,
    NoOrder = 36,
    Shared = 37,
    Unlocked = 38,
    ReadOnly = 39,
    AppendLock = 40,
    Lock = 41,
};

struct Error {
    int gencode = 0;
    int subcode = 0;
    int oscode = 0;
    int severity = 2;
    Value subsystem = "BASE";
    Value description = "";
    Value operation = "";
    Value filename = "";
    Value args;  // array or NIL
    bool canretry = false;
    bool candefault = false;
    bool cansubstitute = false;
    Value cargo;
    int tries = 0;
    // The place of the raise: the innermost level when the object was made.
    std::string procname;
    int procline = 0;
    std::string modulename;
    std::vector<Frame> stack;
};

// Wraps an Error as a runtime object answering GENCODE, DESCRIPTION ...
ObjectPtr error_object(Error e);
// The Error behind an error object, or null.
Error* as_error(const Value& v);

// Makes a new error object with the place of the raise filled in.
Error new_error(int gencode, std::string_view description, std::string_view operation = {}, int subcode = 0);

// An object's answer to a message it does not know: raises "No exported
// method" (13, subcode 1004, the message as operation) and returns the
// error block's substitute, NIL when it answered with a logical.
Value no_method(std::string_view message);

// Hands the error to the current error block synchronously and returns its
// answer: .T. retry, .F. default, any other value a substitute. Inside a try
// block the error is thrown as ThrownError instead.
Value raise(Error& e);

// The error block (ERRORBLOCK): a code block taking the error object.
Value errorblock();
Value errorblock(Value block);  // returns the old one; a value that is no block changes nothing
void errorblock_clear();        // no error block at all (a fresh runtime)

// BREAK: unwinds to the nearest break-out block, carrying a value.
struct Break {
    Value value;
};
// A raise inside a try block: carries the error object.
struct ThrownError {
    Value error;
};
// Ends the program: unwinds to main() with the exit code.
struct Quit {
    int code = 0;
};

[[noreturn]] void do_break(Value v = {});
[[noreturn]] void quit();  // exit code: the last ERRORLEVEL

// A break-out block: runs body; a BREAK below ends it and hands its value to
// recover (when given). Returns true when the body ran to its end.
template <class Body>
bool sequence(Body&& body) {
    try {
        body();
        return true;
    } catch (const Break&) {
        return false;
    }
}
template <class Body, class Recover>
bool sequence(Body&& body, Recover&& recover) {
    try {
        body();
        return true;
    } catch (const Break& b) {
        recover(b.value);
        return false;
    }
}

// A try block: raises inside switch to throwing; the recovery gets the error object.
class TryScope {
public:
    TryScope();
    ~TryScope();
    TryScope(const TryScope&) = delete;
    TryScope& operator=(const TryScope&) = delete;

private:
    Value saved_;
};
bool in_try();

// Runs body in a try block; an error raised inside goes to recover with the
// error object. Returns true when the body ran to its end.
template <class Body, class Recover>
bool try_block(Body&& body, Recover&& recover) {
    try {
        TryScope scope;
        body();
        return true;
    } catch (const ThrownError& t) {
        recover(t.error);
        return false;
    }
}

// THROW: hands the error object to the error block and breaks out with it.
[[noreturn]] void throw_error(const Value& error);

// Exit code (ERRORLEVEL).
int errorlevel();
int errorlevel(int code);  // sets it, returns the old one

}  // namespace rt
