// Window messages registered by name: the same name always gives the same number,
// from the range above the fixed messages (0xC000 to 0xFFFF).
#pragma once

#include <string>

#include "platform/win/WinTypes.h"

// 0 when the name is empty or the range is used up.
UINT RegisterWindowMessage(const std::string& name);
