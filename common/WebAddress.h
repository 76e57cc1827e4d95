// The one rule for addresses that come from outside (feeds, side files, links):
// only web addresses are opened.
#pragma once

#include <string>

// "http://" or "https://" (any case) with a host, and no spaces or control characters.
bool IsWebAddress(const std::string& address);
