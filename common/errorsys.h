// The error handler's installation and the Windows error hooks.
#pragma once

#include <string>

#include "rt/value.h"

namespace merva {

// Installs the error block that hands each error object to DEFERROR.
void errorsys();
// Sets the Windows error mode (a no-op elsewhere) and returns the previous one.
int seterrormode(int mode);

// The handler of every run-time error: an answer (0, .T. retry, .F. default)
// or the end of the program.
rt::Value deferror(const rt::Value& error);
// The error's one-line text.
std::string errormessage(const rt::Value& error);
// The text form of the error's arguments, "" when they are no array.
std::string arguments(const rt::Value& error);
// Writes the error log named by setting 202; returns .F.
bool logerror(const rt::Value& error);
// A value as the error log writes it, in upper case; with `onoff` a logical
// reads "ON"/"OFF".
std::string strvalue(const rt::Value& v, bool onoff = false);

}  // namespace merva
