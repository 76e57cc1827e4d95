// errno → HRESULT: the one mapping for everything that works on files.
#pragma once

#include "platform/win/ComTypes.h"

// The HRESULT naming the cause of a failed call's errno `err`, so that the user can be
// told it: no space, no permission, a read-only file system, a missing file. Errors
// without a cause of their own give `fallback` (each caller's read or write fault).
HRESULT HResultFromErrno(int err, HRESULT fallback);
