// Shared table opening of the common library: logical table names looked up
// in the host's setup table, tables opened shared or exclusive from a table
// spec string or from flags, and the retry dialogs shown while another user
// holds a table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rt/value.h"

namespace merva {

// A table spec string taken apart: the table name, the index names in list
// order and the alias ("" when none). Names that start with "&" are still
// indirect here.
struct TableSpec {
    std::string table;
    std::vector<std::string> indexes;
    std::string alias;
};
// Blanks removed; "table/index1,index2", "table;index1,index2;last" and
// "ALIAS"/"DELETE" parts as NET_USE reads them. An empty table name means
// there is nothing to open.
TableSpec parse_table_spec(std::string_view spec);

// A setup-table folder as kept: every blank dropped, one trailing "\" cut.
std::string setup_folder(std::string_view path);

// NET_OPN: the share mode of a logical name (1 shared, 0 exclusive, the
// stored mode otherwise, 2 for an empty name), or with `want_path` the
// folder with "\" appended when not empty. The public NETPATH gets the
// folder. A direct lookup in the setup table may replace `name` by the
// table's BASE field.
rt::Value net_opn(std::string& name, bool want_path, bool force);
// SET2ARR: the public ARR_SET loaded from the setup table.
void set2arr();
// NET_USE: opens the table of a spec string in the current work area, with
// its indexes, retrying through a dialog while another user holds it. The
// choice to give up leaves by a break with the value 1.
void net_use(const rt::Value& spec, const rt::Value& exclusive, const rt::Value& lookup);
// DBOPEN(area, file, lookup name, alias, flags, index names).
bool dbopen(const rt::Args& args);
// The error handlers DBOPEN installs: OPENDBF(error, previous block, start
// time, seconds) with its dialog, and OPENDBFQ(error, previous block).
rt::Value opendbf(const rt::Args& args);
rt::Value opendbfq(const rt::Value& error, const rt::Value& previous);
// CFG_PATH: a suite program's folder of the given type (1..4) from the
// table CFG, "\" appended with `slash`; "" when the program is not found.
std::string cfg_path(const std::string& code, int type, bool slash);
// NET_OPNE: the folder of a table that belongs to another suite program.
rt::Value net_opne(const rt::Value& code, const rt::Value& name, const rt::Value& path_flag);

}  // namespace merva
