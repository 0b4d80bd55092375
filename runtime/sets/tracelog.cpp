#include "rt/tracelog.h"

#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/sets.h"

namespace rt {

namespace {
constexpr const char* kEol = "\r\n";

// The trace file's name; one without a folder is in the current folder.
std::string trace_file_name() {
    std::string name = set_text(set_no::TraceFile);
    if (name.find_first_of("\\/:") == std::string::npos) name = ".\\" + name;
    return name;
}
}  // namespace

// Seen from inside TRACELOG's own frame: level 1 is its caller.
std::string trace_record(const std::vector<Value>& values) {
    int detail = set_int(set_no::TraceStack);
    std::string out;
    if (detail > 0) out += "[" + procfile(1) + "->" + procname(1) + "] (" + std::to_string(procline(1)) + ")";
    if (detail > 1 && !procname(2).empty()) {
        out += " Called from: ";
        out += kEol;
        for (int level = 2; !procname(level).empty(); ++level)
            out += std::string(30, ' ') + procfile(level) + "->" + procname(level) + "(" +
                   std::to_string(procline(level)) + ")" + kEol;
    } else {
        out += kEol;
    }
    for (const Value& v : values) {
        out += "Type: ";
        out += v.type_letter();
        out += " >>>" + cstr(v) + "<<<" + kEol;
    }
    out += kEol;
    return out;
}

namespace {
void write_record(const std::vector<Value>& values) {
    ProcFrame frame("TRACELOG", "tracelog", 0);
    std::string record = trace_record(values);
    std::string name = trace_file_name();
    int saved_error = fs::ferror();
    int h = fs::file(name) ? fs::fopen_nolink(name, 1) : fs::fcreate_nolink(name);
    if (h >= 0) {
        fs::fseek(h, 0, 2);
        fs::fwrite(h, record);
        fs::fclose(h);
    }
    // A lost record is silent, and the caller's FERROR stays as it was.
    fs::set_ferror(saved_error);
}
}  // namespace

bool tracelog(const std::vector<Value>& values, const std::source_location& loc) {
    if (!set_bool(set_no::Trace)) return true;
    set_line(static_cast<int>(loc.line()));
    write_record(values);
    return true;
}

}  // namespace rt

// Called by name, the registry call has already set the caller's line.
RT_FUNC(TRACELOG) {
    if (!rt::set_bool(rt::set_no::Trace)) return true;
    std::vector<rt::Value> values;
    for (const auto& v : args.values()) values.push_back(v.deref());
    rt::write_record(values);
    return true;
}
