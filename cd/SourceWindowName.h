// The title of another program's window (an X11 window id), for audio it hands over.
#pragma once

#include <cstdint>
#include <string>

// The first non-empty title from `window` up through its parents; empty without a
// display or for a window that is gone.
std::string SourceWindowName(std::uint32_t window);
