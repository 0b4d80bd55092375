// Table maintenance: copying a record between work areas by field name,
// bringing a table's structure up to a list of fields, and the file moves
// that replace a table's files by a new table's without losing either.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "rt/value.h"

namespace merva {

// RECCOPY(source, target): copies the current record of the source area
// into the current record of the target area, field by field by name. When
// a probe write shows that the target record needs a lock, the record is
// locked through ASK_LOCK first and the target's locks are released after.
// An area that holds no table raises the no-table error and copies nothing.
void reccopy(const rt::Value& source, const rt::Value& target);

// MYERR: the body of RECCOPY's error block: sets NEEDLOCK and breaks out.
[[noreturn]] void myerr();

// DBWIDE(table, rows): adds the missing fields of `rows` and gives listed
// fields their length and decimals, holding the table exclusively from the
// structure read to the end. Deleted records are carried over with their
// marks, so record numbers stay. The .dbf and .dbt are replaced together
// or not at all. NIL when the structure already matched; .T. when the files
// were replaced (the table's NTX files must then be rebuilt); .F. when the
// table could not be opened or rebuilt, its files left as they were. The
// table's files cannot be renamed while it is open, so it is closed before
// they are swapped: when another program changed it in that moment, the
// change is kept and DBWIDE gives .F.
rt::Value dbwide(const rt::Value& table, const rt::Value& rows);
// Run by DBWIDE between closing the table and swapping its files, where
// another program may open and change it; empty but in tests.
extern std::function<void()> dbwide_swap_hook;

// ---- table files --------------------------------------------------------------

// The memo file beside a table file: its extension replaced by ".dbt".
std::string memo_file(std::string_view dbf);
// The folder part of a program path, with its final "\" ("" for none).
std::string folder_of(std::string_view path);
// A free table file "<folder><stem>NN.dbf" (NN from 00) whose memo file is
// free too; "" when all hundred are taken.
std::string free_table_file(std::string_view folder, std::string_view stem = "tmp");
// Erases a table file and its memo file (what exists of them).
void erase_table(std::string_view dbf);
// Puts the table `fresh` (with its memo file when it has one) in place of
// `target` by renames: the old files step aside under free names, the new
// ones take their names, and the old ones go. When any step fails, the steps
// made are undone and false is returned: both tables stay as they were.
// A target's memo file is replaced only when `fresh` has one. `unchanged`,
// when given, is asked about the old table (by its table file's name aside)
// once it stepped aside; false undoes the steps as a failed one does.
bool replace_table(const std::string& fresh, const std::string& target,
                   const std::function<bool(const std::string&)>& unchanged = {});

}  // namespace merva
