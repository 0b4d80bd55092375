#include "rt/rdd.h"

#include <cstdlib>

#include "rt/funcs.h"
#include "rt/text.h"

namespace rt::rdd {

namespace {
struct State {
    std::string driver = "DBFNTX";
    int area = 1;
};
State& st() {
    static State s;
    return s;
}
}  // namespace

std::string default_driver() { return st().driver; }
std::string default_driver(std::string name) {
    std::string old = st().driver;
    if (!name.empty()) st().driver = upper(name);
    return old;
}
int current_area() { return st().area; }
int select_area(int area) {
    int old = st().area;
    if (area >= 1) st().area = area;
    return old;
}
void close_all() {}

}  // namespace rt::rdd

RT_FUNC(RDDSETDEFAULT) {
    return rt::rdd::default_driver(args[0].is_text() ? args[0].text() : std::string());
}
RT_FUNC(DBCLOSEALL) {
    rt::rdd::close_all();
    return {};
}
RT_FUNC(DBSELECTAREA) {
    const rt::Value& a = args[0];
    int area = a.is_number() ? static_cast<int>(a.integer())
               : a.is_text() ? static_cast<int>(std::strtol(a.text().c_str(), nullptr, 10))
                             : 0;
    rt::rdd::select_area(area);
    return {};
}
RT_FUNC(SELECT) { return rt::rdd::current_area(); }
RT_FUNC(__SETFORMAT) { return {}; }
