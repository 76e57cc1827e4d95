#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sonorith/core/Store.h"

namespace sonorith {
// Rebuilds the last write session of a leftover storage file. Blocks are checked in
// order (header, sequence, CRC); the first bad one ends the audio. Peaks are rebuilt
// from the checked samples. Neither file is written. S_OK with a store of at least one
// frame; S_FALSE when nothing could be restored; a failure when the file cannot be
// opened or is held by a running process.
HRESULT RecoverStore(const std::string& audioPath, const std::string& peaksPath,
                     std::shared_ptr<const Store>* out);

struct RecoveredFile {
    std::uint64_t fileId = 0;  // from the file's header
    std::vector<std::shared_ptr<Store>> sessions;  // in file order, each with its session number
};
// Every write session of a leftover file, checked as above: those before the first bad
// block, the last one up to it. S_OK with at least one session; S_FALSE when the file
// holds none; failures as above.
HRESULT RecoverStores(const std::string& audioPath, const std::string& peaksPath, RecoveredFile* out);
}  // namespace sonorith
