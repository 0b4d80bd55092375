// Small desk utilities of the common library: a text broken into lines, a
// free file name, and the memory and disk report.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rt/value.h"

namespace merva {

// CTOT: the text broken at blanks into lines of exactly `width` characters
// (width at least 1); with `lines` above 0 the list is cut or filled to that
// many lines, the first dropped line joined to the last kept one.
std::vector<std::string> ctot(std::string_view text, int width, int lines = 0);
// MODIF: the name with the two characters before its extension counted up
// until no file of that name exists (at most to 99, then "00").
std::string modif(const std::string& name);
// MEMSIZE: the report of free memory and disk space; waits for a key.
void memsize();

}  // namespace merva
