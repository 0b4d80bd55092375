#include "rt/funcs.h"

#include <map>
#include <new>

#include "rt/errors.h"
#include "rt/memvar.h"
#include "rt/opcount.h"
#include "rt/text.h"

namespace rt {

namespace {
std::map<std::string, FuncInfo>& registry() {
    static std::map<std::string, FuncInfo> r;
    return r;
}
}  // namespace

void register_func(std::string_view name, Func fn, std::string_view source_file, bool pure) {
    std::string k = upper(name);
    registry()[k] = FuncInfo{k, fn, module_of(source_file), pure};
}

const FuncInfo* find_func(std::string_view name) {
    auto& r = registry();
    auto it = r.find(upper(alltrim(name)));
    return it == r.end() ? nullptr : &it->second;
}

void unregister_func(std::string_view name) { registry().erase(upper(alltrim(name))); }

std::vector<const FuncInfo*> all_funcs() {
    std::vector<const FuncInfo*> out;
    for (const auto& [k, v] : registry()) out.push_back(&v);
    return out;
}

// Memory running out inside a function is the runtime's memory error (11),
// raised at the function's place: the unwinding has given back what the
// function took, so the error handler has room to report it. The function
// stopped halfway, so the error offers neither a retry nor a default.
Value invoke(const FuncInfo& f, Args& args) {
    opcount::step();
    try {
        PrivateScope scope;
        return f.fn(args);
    } catch (const std::bad_alloc&) {
    }
    Error e = new_error(static_cast<int>(Gen::Mem), "Memory low", f.name);
    Value answer = raise(e);
    return answer.is_logical() ? Value() : answer;
}

Value call(std::string_view name, Args& args, const std::source_location& loc) {
    set_line(static_cast<int>(loc.line()));
    for (;;) {
        if (const FuncInfo* f = find_func(name)) return invoke(*f, args);
        Error e = new_error(static_cast<int>(Gen::NoFunc), "", name, 1001);
        e.description = std::string("Undefined function");
        e.canretry = true;
        e.args = Value::array(args.values());
        Value answer = raise(e);
        if (!(answer.is_logical() && answer.log())) return answer.is_logical() ? Value{} : answer;
    }
}

Value call(std::string_view name, Args&& args, const std::source_location& loc) { return call(name, args, loc); }

}  // namespace rt
