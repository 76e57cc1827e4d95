// An allocator of fixed buffers. A sample goes back to its allocator when its last
// reference goes; the allocator lives as long as any of its samples is out.
#pragma once

#include "platform/dshow/DShow.h"

HRESULT CreateMemAllocator(IMemAllocator** allocator);
