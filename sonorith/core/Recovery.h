#pragma once

#include <memory>
#include <string>

#include "sonorith/core/Store.h"

namespace sonorith {
// Rebuilds the last write session of a leftover storage file. Blocks are checked in
// order (header, sequence, CRC); the first bad one ends the audio. Peaks are rebuilt
// from the checked samples. Neither file is written. S_OK with a store of at least one
// frame; S_FALSE when nothing could be restored; a failure when the file cannot be
// opened or is held by a running process.
HRESULT RecoverStore(const std::string& audioPath, const std::string& peaksPath,
                     std::shared_ptr<const Store>* out);
}  // namespace sonorith
