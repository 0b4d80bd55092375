#include "rt/rdd.h"

#include <cstdlib>

#include "rt/funcs.h"
#include "rt/text.h"

namespace rt::rdd {

namespace {
struct State {
    std::string driver = "DBFNTX";
    int area = 1;
    bool neterr = false;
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

bool neterr() { return st().neterr; }
bool neterr(bool on) {
    bool old = st().neterr;
    st().neterr = on;
    return old;
}

AreaInfo area_info(int) { return {}; }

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
    int area = a.is_number() ? a.as_int()
               : a.is_text() ? static_cast<int>(std::strtol(a.text().c_str(), nullptr, 10))
                             : 0;
    rt::rdd::select_area(area);
    return {};
}
RT_FUNC(SELECT) { return rt::rdd::current_area(); }

RT_FUNC(NETERR) {
    bool old = rt::rdd::neterr();
    if (args[0].is_logical()) rt::rdd::neterr(args[0].log());
    return old;
}
RT_FUNC(ALIAS) {
    int area = args[0].is_number() ? args[0].as_int() : rt::rdd::current_area();
    return rt::rdd::area_info(area).alias;
}
RT_FUNC(RECNO) { return rt::rdd::area_info(rt::rdd::current_area()).recno; }
RT_FUNC(DBFILTER) { return rt::rdd::area_info(rt::rdd::current_area()).filter; }
RT_FUNC(DBRELATION) { return rt::rdd::area_info(rt::rdd::current_area()).relation; }
RT_FUNC(INDEXORD) { return rt::rdd::area_info(rt::rdd::current_area()).order; }
RT_FUNC(INDEXKEY) { return rt::rdd::area_info(rt::rdd::current_area()).key; }
