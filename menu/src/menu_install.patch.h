// The installer's changes to two tables of the suite it is installed beside:
// "param.dbf" gets its field KEYS as width 30, "setting.dbf" the records MM
// (the main menu) and UU (installing new versions). Each patch runs in a try
// block of its own: an error ends that patch with a trace record and the
// installer goes on. Each answers false when it failed and true when it
// succeeded or found no table to patch.
#pragma once

#include <string>

namespace merva {

// "param.dbf" in the base folder (installation folder\UPD\BASE): the field
// KEYS added as C 30 when missing, given width 30 and 0 decimals otherwise
// (its type stays). The table is rebuilt from its bytes, read while no other
// program has it open: every whole record the file holds keeps its number,
// deleted mark and bytes (also records past the header's count, and memo
// fields, whose memo file stays as it is), the header keeps its code page
// mark, and the rebuilt file takes the old one's place by renames only after
// it was read back whole, so a failure leaves the old table as it was. A
// table with memo fields whose memo file is missing is not touched (the
// patch fails). Indexes whose key names KEYS are reported in the trace log,
// as they need a rebuild by the suite.
bool patch_param(const std::string& base);

// "setting.dbf" in the base folder, shared: the first record of code MM and
// the first of code UU (in any letter case) get their name, folder and
// archive mask, written under the record's lock; a missing code gets a new
// record. A value longer than its text field (a long installation folder in
// PATH) is never stored cut: the patch fails before anything is written, and
// *why, when given, says which field and record.
bool patch_setting(const std::string& base, const std::string& install, std::string* why = nullptr);

}  // namespace merva
