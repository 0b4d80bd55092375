// Index orders of a work area. The NTX B-tree is not in this build yet: an
// index cannot be opened or created, and the table keeps its record order.
#include "area.h"
#include "rt/rdd.h"

namespace rt::rdd {

struct Order {};

Area::Area() = default;
Area::~Area() = default;

namespace {
bool no_index(const std::string& file) {
    Error e = make_error(static_cast<int>(Gen::Unsupported), 1010, "Index files are not supported yet",
                         table_path(file, ".ntx"), 0, false, true);
    raise(e);
    return false;
}
}  // namespace

void close_orders(Area& a) {
    a.orders.clear();
    a.order = 0;
}
std::string order_key_text(const Area&, int) { return {}; }
void index_record(Area&, bool) {}
bool order_first(Area&, bool) { return false; }
void order_sync(Area&) {}
bool order_step(Area&, int) { return false; }

bool set_index(const std::string& file) { return no_index(file); }
void clear_index() { close_orders(cur()); }
bool create_index(const std::string& file, const std::string&, const Value&, bool) { return no_index(file); }
bool seek(const Value&, const Value&, bool) { return false; }
int order() { return 0; }
int set_order(int) { return 0; }
std::string order_key(int) { return {}; }

}  // namespace rt::rdd
