// Tables: work areas, aliases and the table operations the registered table
// functions stand on. Errors go through the error block (rt::raise) at the
// point of the fault, with retry and default where the operation allows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rt/value.h"

namespace rt::rdd {

std::string default_driver();
std::string default_driver(std::string name);  // returns the old one
int current_area();
int select_area(int area);  // returns the old one
// The first work area holding no table.
int free_area();
// The area of an alias (case-insensitive), 0 when no open table has it.
int area_of(std::string_view alias);
void close_all();
// Raises the error of a work area without a table (35) for the operation.
void no_table(std::string_view op);
// True when the current area holds a table; else raises the error above for
// `op`, the command that needed one, and answers false (the DB* commands).
bool need_table(std::string_view op);
// DBSELECTAREA: selects the area a number, an alias or digits name. An
// alias no area holds raises "Alias does not exist" (1002), selecting none.
void select_named(const Value& area);
// FIELDWBLOCK: a block over the field `field` of `area` that reads it, or,
// given an argument, stores it there; NIL when the area has no such field.
Value field_wblock(std::string_view field, int area);

// The network-error flag that refused shared opens and appends raise.
bool neterr();
bool neterr(bool on);  // returns the old value

// What a work area holds; an area without a table answers "" and 0.
struct AreaInfo {
    std::string alias;
    long recno = 0;
    std::string filter;
    std::string relation;
    int order = 0;
    std::string key;
    std::string file;  // the table's file as opened, a full program path
};
AreaInfo area_info(int area);

// ---- the current work area ---------------------------------------------------
// Opens a table in the current area (closing the table open there first),
// or in a free area when `new_area`. `shared` NIL follows SET EXCLUSIVE. The
// alias defaults to the file's name. False when the open failed (the error
// block was told and let it fail).
bool use_area(bool new_area, const std::string& file, const std::string& alias, const Value& shared, bool readonly);
void close_area();
bool used();

bool go_to(long recno);
bool go_top();
bool go_bottom();
bool skip(long n);
long recno();
long lastrec();
bool eof();
bool bof();
bool found();
bool deleted();
void set_deleted(bool on);  // DBDELETE / DBRECALL
bool append();              // DBAPPEND: clears NETERR first
void commit();
void commit_all();

// Locks of the current area.
bool rlock(long recno = 0);  // 0: the current record
bool flock();
void unlock(long recno = 0);  // 0: every lock of the area
void unlock_all();            // every lock of every area
std::vector<long> rlock_list();
bool is_locked(long recno = 0);

// Fields of the current area (1-based positions).
int fcount();
int fieldpos(std::string_view name);
std::string fieldname(int pos);
Value fieldget(int pos);
void fieldput(int pos, const Value& v);
// DBSTRUCT's rows {name, type, length, decimals}.
Value dbstruct();

// Filter: a block and its text.
void set_filter(const Value& block, const std::string& text);
void clear_filter();

// Indexes of the current area.
bool set_index(const std::string& file);  // opens one more index
void clear_index();
bool create_index(const std::string& file, const std::string& expr, const Value& block, bool unique);
bool seek(const Value& key, const Value& soft, bool last = false);
int order();
int set_order(int n);  // returns the old one
std::string order_key(int n = 0);

// Tables as files.
// Creates a table from DBSTRUCT-shaped rows (and its memo file when a row is
// a memo field); false when the error block let the creation fail.
bool create_table(const std::string& file, const Value& rows);
// Appends to the current table every visible record of another table,
// copying fields of the same name (all of them, or those named).
bool append_from(const std::string& file, const Value& fields);
// Writes the current area's structure as a structure table.
bool copy_struct_extended(const std::string& file);
// Creates a table from a structure table and opens it.
bool create_from(const std::string& file, const std::string& from, bool new_area, const std::string& alias);

// The bytes of a table file (read whole) rebuilt with the structure of
// DBSTRUCT-shaped rows, fields matched by name: kept fields keep their bytes,
// changed ones their values, new ones are blank; every whole record the file
// holds is kept (also those past the header's count), memo fields keep their
// block numbers (the memo file stays as it is), and the header keeps the
// bytes that describe no structure, the code page mark among them. False,
// with the reason, when the bytes are no table or a value would change.
bool restructured_table(std::string_view table, const Value& rows, std::string& out, std::string& why);

// The full program path of a table file name, ".dbf" (or `ext`) added when
// the name has no extension.
std::string table_path(const std::string& name, std::string_view ext = ".dbf");

}  // namespace rt::rdd
