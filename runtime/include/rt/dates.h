// Dates as Julian day numbers (0 = the empty date).
#pragma once

#include <string>
#include <string_view>

#include "rt/value.h"

namespace rt {

Date make_date(int year, int month, int day);  // the empty date when invalid
void split_date(Date d, int& year, int& month, int& day);
Date today();
std::string dtos(Date d);                       // "YYYYMMDD", 8 blanks for the empty date
Date stod(std::string_view s);
// DTOC / CTOD under the date-format (setting 4) and epoch (setting 5) settings.
std::string dtoc(Date d);
Date ctod(std::string_view s);
int dow(Date d);  // 1 Sunday .. 7 Saturday, 0 for the empty date

}  // namespace rt
