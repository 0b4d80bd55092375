// Locks, appends and single-field access on shared tables: timed lock and
// append retries, the lock-conflict dialog, and fields read and written by
// name with or without a lock.
//
// An area argument is an alias (text) or a work-area number; NIL, an empty
// text or 0 means the current area. The functions that select an area
// select the caller's area again before they return. A wait of NIL means
// "without limit".
#pragma once

#include <optional>

#include "rt/seam.h"
#include "rt/value.h"

namespace merva {

// One attempt at the lock of the current area: its table lock when `table`,
// else its current record's lock; false, with the no-table error raised,
// when the area has no table. This is what the timed retries repeat; a test
// stands in for it to count the attempts or to let the other program go at
// one of them.
extern rt::Seam<bool(bool table)> lock_attempt;
// One append in the current area; true when the record was appended (NETERR
// clear). What ADD_REC repeats, a seam for the same reason.
extern rt::Seam<bool()> append_attempt;

// F_LOCK / R_LOCK: the table lock or the current record's lock, one attempt
// and then one after each pause of 0.1 s while the remaining time (counted
// down by 0.1) stays above 0; a key pressed during a pause is taken and
// dropped. No wait: attempts every 0.1 s until the lock is had.
bool f_lock(const rt::Value& area, std::optional<double> wait);
bool r_lock(const rt::Value& area, std::optional<double> wait);
// UN_LOCK: releases every lock of the area.
void un_lock(const rt::Value& area);
// ULOCKC: commits the area, then releases its locks.
void ulockc(const rt::Value& area);

// ASK_LOCK(area, colour, colour, unused, table flag): one attempt, then the
// lock-conflict dialog. The dialog's box is drawn by the host's code block
// BBOX; without it the evaluation raises the error of a missing variable.
bool ask_lock(const rt::Args& args);

// ADD_REC: a record appended in the current area, tried again after each
// pause of 0.5 s while the append is refused and time remains.
bool add_rec(std::optional<double> wait);

// PUTFIELD: the field written under the record's lock (taken and released
// here when the record was not locked already); false when the lock could
// not be had. GETFIELD: the field after the record is read again.
bool putfield(const rt::Value& area, const rt::Value& field, const rt::Value& value);
rt::Value getfield(const rt::Value& area, const rt::Value& field);
// PTFIELD / GTFIELD: the field written or read without a lock and without
// selecting the area.
void ptfield(const rt::Value& area, const rt::Value& field, const rt::Value& value);
rt::Value gtfield(const rt::Value& area, const rt::Value& field);

// DBSEEKK: a seek on the controlling index that counts only when the key of
// the record reached equals the key exactly (type, length and characters).
bool dbseekk(const rt::Value& area, const rt::Value& key);

}  // namespace merva
