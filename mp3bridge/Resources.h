// The library's own string table and dialog layout. They travel inside the library,
// as a component's resources do, so their ids never meet the program's.
#pragma once

#include "platform/ui/Resources.h"

namespace encodrel {

constexpr UINT IDS_FILE_TYPES = 101;   // the save dialog's entry
constexpr UINT IDS_DESCRIPTION = 102;  // the task's description, "%s" = the file
constexpr UINT IDS_BITRATES = 103;     // the bit rate lists, ";"-separated
constexpr UINT IDS_MODES = 104;        // the stereo modes, ";"-separated
constexpr UINT IDD_LAME_SETTINGS = 103;

const ResourceSet& Resources();

}  // namespace encodrel
