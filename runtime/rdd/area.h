// The work areas' own state, shared by the area code and the index orders.
// Only workareas.cpp and orders.cpp see it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbf.h"
#include "dbt.h"
#include "rt/errors.h"
#include "rt/macro.h"
#include "rt/value.h"

namespace rt::rdd {

struct Order;  // an open index (orders.cpp)

struct Area {
    Area();
    ~Area();  // in orders.cpp, where an Order is complete
    Area(const Area&) = delete;
    Area& operator=(const Area&) = delete;

    int number = 0;
    std::string alias;
    std::uint64_t serial = 0;  // a new one with every open: field handles check it
    Dbf dbf;
    Dbt dbt;
    bool memo_missing = false;  // memo fields without their memo file
    std::string buf;            // the current record
    std::string orig;           // the record as read, for the keys it had
    std::uint32_t rec = 0;      // current record number (lastrec + 1 at the end)
    bool at_eof = true, at_bof = false, was_found = false;
    bool dirty = false;      // buf differs from the file
    bool fresh = false;      // appended; its keys are not in the indexes yet
    bool unwritten = false;  // appended in an exclusive table: not in the file yet
    bool table_locked = false;
    std::vector<std::uint32_t> locks;
    Value filter;  // a block, or NIL
    std::string filter_text;
    std::vector<std::unique_ptr<Order>> orders;
    int order = 0;  // controlling index, 0 for record order

    bool open() const { return dbf.is_open(); }
    std::uint32_t lastrec() const {
        std::uint32_t c = dbf.count();
        return unwritten && rec > c ? rec : c;
    }
};

// The current area (never null), and any area by number (null when out of range).
Area& cur();
Area* area_at(int n);

// Writes the current record of the area when it changed (indexes included).
void flush_record(Area& a);
// Reads record r into the buffer (the phantom record past the end for 0 or
// r past the last), without the filter.
void load(Area& a, std::uint32_t r);
// Whether the current record passes SET DELETED and the filter.
bool visible(Area& a);

// Raises a table error through the error block; true when it answered retry.
bool table_error(Error& e);
Error make_error(int gencode, int subcode, std::string_view description, const std::string& file, int oscode,
                 bool canretry, bool candefault);

// ---- orders (orders.cpp) -----------------------------------------------------
void close_orders(Area& a);
// Writes the current record through `write` (false when the host refused)
// and brings the indexes to its keys: `fresh` when it has none in them yet.
// Every index whose key changes is held and marked from before the write to
// after its own change, so a program killed in between leaves it marked for
// a rebuild rather than silently wrong. False, with the host's error in
// `err` (0 when the table would grow too large), when the write failed, or
// when an index could not be locked or marked (then nothing was written).
bool write_indexed(Area& a, bool fresh, int& err, const std::function<bool()>& write);
// Forces the area's index files to disk; each that the host refused is
// added to `failed` with the host's code.
void sync_orders(Area& a, std::vector<std::pair<std::string, int>>& failed);
// Record-order-free moves through the controlling order.
bool order_first(Area& a, bool last);
bool order_step(Area& a, int dir);  // false at either end
// Lines the controlling order's position up with the current record.
void order_sync(Area& a);
std::string order_key_text(const Area& a, int n);

}  // namespace rt::rdd
