#include "rt/errors.h"

#include <cstdio>

#include "rt/memvar.h"
#include "rt/opcount.h"
#include "rt/props.h"
#include "rt/reset.h"
#include "rt/text.h"

namespace rt {

namespace {

// A frame as the stack keeps it: views into strings the frame's owner keeps
// (the ProcFrame object, the block, a literal), so opening one copies nothing.
struct FrameRec {
    std::string_view proc, module;
    int line = 0;
};

// Constant-initialised (so usable at any time) and reached without a guard:
// every call of a block pushes a frame here.
std::vector<FrameRec> g_frames;
std::vector<FrameRec>& frames() { return g_frames; }

Value& error_block_store() {
    static Value b;
    return b;
}

int& try_depth() {
    static int d = 0;
    return d;
}

// The block a try block installs: every error becomes a throw to its recovery.
const Value& throwing_block() {
    static const Value b = Value(make_block(
        "(try)", [](Args& a) -> Value { throw ThrownError{a[0]}; }, "errors"));
    return b;
}

int& exit_code() {
    static int c = 0;
    return c;
}

// No error block and ERRORLEVEL 0. The call stack's frames and the try
// blocks belong to the objects that opened them and close with them, so
// with no function running there are none.
RT_ON_RESET(Services) {
    error_block_store() = Value();
    exit_code() = 0;
}

// The error object's setters take any value as it is given: a number the
// value as an integer (0 for one that is no number), a flag its truth (.F.
// for one that is no logical), a name its text ("" for one that is no text),
// the others the value itself. Each answers the property after the message.
namespace kind {
template <auto M>
Value number(Error& e, const Prop& p) {
    if (p.setting()) e.*M = p.value().as_int();
    return e.*M;
}
template <auto M>
Value flag(Error& e, const Prop& p) {
    if (p.setting()) e.*M = p.value().log();
    return e.*M;
}
template <auto M>
Value name(Error& e, const Prop& p) {
    if (p.setting()) e.*M = p.value().text();
    return e.*M;
}
}  // namespace kind

constexpr PropRow<Error> kErrorProps[] = {
    {"GENCODE", kind::number<&Error::gencode>},
    {"SUBCODE", kind::number<&Error::subcode>},
    {"OSCODE", kind::number<&Error::oscode>},
    {"SEVERITY", kind::number<&Error::severity>},
    {"TRIES", kind::number<&Error::tries>},
    {"SUBSYSTEM", prop::any<&Error::subsystem>},
    {"DESCRIPTION", prop::any<&Error::description>},
    {"OPERATION", prop::any<&Error::operation>},
    {"FILENAME", prop::any<&Error::filename>},
    {"ARGS", prop::any<&Error::args>},
    {"CARGO", prop::any<&Error::cargo>},
    {"CANRETRY", kind::flag<&Error::canretry>},
    {"CANDEFAULT", kind::flag<&Error::candefault>},
    {"CANSUBSTITUTE", kind::flag<&Error::cansubstitute>},
    {"PROCNAME", kind::name<&Error::procname>},
    {"PROCLINE", kind::number<&Error::procline>},
    {"MODULENAME", kind::name<&Error::modulename>},
};
static_assert(distinct_names(kErrorProps));

class ErrorObject final : public Object {
public:
    explicit ErrorObject(Error e) : e_(std::move(e)) {}
    std::string class_name() const override { return "ERROR"; }
    Error& err() { return e_; }

    Value send(std::string_view msg, Args& a) override {
        const Prop p(msg, a);
        if (const auto* row = find_row(kErrorProps, p.name())) return row->access(e_, p);
        return no_method(upper(msg));
    }

private:
    Error e_;
};

// Without an error block the runtime reports the error on the standard error
// stream and ends the program with exit code 1.
[[noreturn]] void unhandled(const Error& e) {
    std::string line = "Error " + cstr(e.subsystem) + "/" + std::to_string(e.gencode) + "  " + cstr(e.description);
    if (!e.operation.text().empty()) line += ": " + e.operation.text();
    std::fprintf(stderr, "%s\n", to_utf8(line).c_str());
    exit_code() = 1;
    throw Quit{1};
}

}  // namespace

std::string_view module_view(std::string_view path) {
    auto slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    auto dot = path.find('.');
    if (dot != std::string_view::npos) path = path.substr(0, dot);
    return path;
}

std::string module_of(std::string_view path) { return std::string(module_view(path)); }

ProcFrame::ProcFrame(std::string proc, std::string module, int line)
    : proc_(std::move(proc)), module_(std::move(module)), outer_scope_(detail::open_private_scope()), scoped_(true) {
    frames().push_back(FrameRec{proc_, module_, line});
}
ProcFrame::ProcFrame(std::string proc, const std::source_location& loc)
    : proc_(std::move(proc)), outer_scope_(detail::open_private_scope()), scoped_(true) {
    // The file name of a source location is a literal: the view stays valid.
    frames().push_back(FrameRec{proc_, module_view(loc.file_name()), static_cast<int>(loc.line())});
}
ProcFrame::ProcFrame(const Block& block) {
    // The block runs at the line its caller is on.
    const int line = g_frames.empty() ? 0 : g_frames.back().line;
    if (g_frames.capacity() == 0) g_frames.reserve(64);
    g_frames.push_back(FrameRec{block.frame, block.module, line});
}
ProcFrame::~ProcFrame() {
    frames().pop_back();
    if (scoped_) detail::close_private_scope(outer_scope_);
}

Value eval_block(const BlockPtr& b, Args& args) {
    if (!b || !b->fn) return {};
    opcount::step();
    ProcFrame f(*b);
    return b->fn(args);
}

static const FrameRec* frame_at(int level) {
    auto& f = frames();
    if (level < 0 || static_cast<std::size_t>(level) >= f.size()) return nullptr;
    return &f[f.size() - 1 - static_cast<std::size_t>(level)];
}
std::string procname(int level) {
    const FrameRec* f = frame_at(level);
    return f ? std::string(f->proc) : std::string();
}
int procline(int level) {
    const FrameRec* f = frame_at(level);
    return f ? f->line : 0;
}
std::string procfile(int level) {
    const FrameRec* f = frame_at(level);
    return f ? std::string(f->module) : std::string();
}
std::size_t stack_depth() { return frames().size(); }
std::vector<Frame> stack_snapshot() {
    std::vector<Frame> out;
    out.reserve(frames().size());
    for (const auto& f : frames()) out.push_back(Frame{std::string(f.proc), std::string(f.module), f.line});
    return out;
}
void set_line(int line) {
    if (!frames().empty()) frames().back().line = line;
}

ObjectPtr error_object(Error e) { return std::make_shared<ErrorObject>(std::move(e)); }

Error* as_error(const Value& v) {
    auto* o = dynamic_cast<ErrorObject*>(v.obj().get());
    return o ? &o->err() : nullptr;
}

Error new_error(int gencode, std::string_view description, std::string_view operation, int subcode) {
    Error e;
    e.gencode = gencode;
    e.subcode = subcode;
    e.description = std::string(description);
    e.operation = std::string(operation);
    e.procname = procname(0);
    e.procline = procline(0);
    e.modulename = procfile(0);
    e.stack = stack_snapshot();
    return e;
}

Value no_method(std::string_view message) {
    Error e = new_error(static_cast<int>(Gen::NoMethod), "No exported method", message, 1004);
    e.cansubstitute = true;
    Value answer = raise(e);
    return answer.is_logical() ? Value() : answer;
}

Value raise(Error& e) {
    ++e.tries;
    Value obj = error_object(e);
    Value block = error_block_store();
    if (!block.is_block()) unhandled(e);
    Args a{obj};
    Value answer = eval_block(block.block(), a);
    // The handler may have changed the object (TRIES, flags); keep them.
    if (Error* changed = as_error(obj)) e = *changed;
    return answer;
}

Value errorblock() { return error_block_store(); }
void errorblock_clear() { error_block_store() = Value(); }
Value errorblock(Value block) {
    Value old = error_block_store();
    if (block.is_block()) error_block_store() = std::move(block);
    return old;
}

void do_break(Value v) { throw Break{std::move(v)}; }
void quit() { throw Quit{exit_code()}; }

// A try block puts a throwing error block in place for its extent; an error
// block that code inside installs takes the errors until it is put back.
TryScope::TryScope() : saved_(error_block_store()) {
    ++try_depth();
    error_block_store() = throwing_block();
}
TryScope::~TryScope() {
    --try_depth();
    error_block_store() = saved_;
}
bool in_try() { return try_depth() > 0; }

void throw_error(const Value& error) {
    if (Error* e = as_error(error)) {
        Value block = error_block_store();
        if (block.is_block()) {
            Args a{error};
            eval_block(block.block(), a);
        } else {
            unhandled(*e);
        }
    }
    // An error block that returns does not resume a THROW: it breaks out.
    do_break(error);
}

int errorlevel() { return exit_code(); }
int errorlevel(int code) {
    int old = exit_code();
    exit_code() = code;
    return old;
}

}  // namespace rt
