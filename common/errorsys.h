// The error handler's installation and the Windows error hooks.
#pragma once

#include "rt/value.h"

namespace merva {

// Installs the error block that hands each error object to DEFERROR.
void errorsys();
// Sets the Windows error mode (a no-op elsewhere) and returns the previous one.
int seterrormode(int mode);

}  // namespace merva
