// The trace log: labelled diagnostic records appended to the trace file
// (setting 209) while the trace setting (208) is on; setting 210 sets how
// much of the call stack a record names.
#pragma once

#include <initializer_list>
#include <source_location>
#include <vector>

#include "rt/value.h"

namespace rt {

// Appends one record naming the caller and dumping each value; never raises.
// Returns .T. also when the trace is off or the file cannot be written.
bool tracelog(const std::vector<Value>& values, const std::source_location& loc = std::source_location::current());
// The record's text as it would be written (CP866, CR LF lines).
std::string trace_record(const std::vector<Value>& values);

}  // namespace rt
