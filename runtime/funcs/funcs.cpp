#include "rt/funcs.h"

#include <map>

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

void register_func(std::string_view name, Func fn, std::string_view source_file) {
    std::string k = upper(name);
    registry()[k] = FuncInfo{k, fn, module_of(source_file)};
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

Value invoke(const FuncInfo& f, Args& args) {
    opcount::step();
    PrivateScope scope;
    return f.fn(args);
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

Value call(std::string_view name, Args&& args, const std::source_location& loc) {
    return call(name, args, loc);
}

}  // namespace rt
