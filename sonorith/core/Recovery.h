#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sonorith/core/Store.h"

namespace sonorith {
// Rebuilds the last write session of a leftover storage file. Blocks are checked in
// order (header, sequence, CRC). After a block that fails its check the next one is
// found by its magic; when it continues a session, the frames between read as silence
// (Store::Missing names them). A file cut short ends there. Peaks are rebuilt from the
// checked samples. Neither file is written. S_OK with a store of at least one
// frame; S_FALSE when nothing could be restored; a failure when the file cannot be
// opened or is held by a running process.
HRESULT RecoverStore(const std::string& audioPath, const std::string& peaksPath,
                     std::shared_ptr<const Store>* out);

struct RecoveredFile {
    std::uint64_t fileId = 0;  // from the file's header
    std::vector<std::shared_ptr<Store>> sessions;  // in file order, each with its session number
};
// Every write session of a leftover file, checked as above. S_OK with at least one session; S_FALSE when the file
// holds none; failures as above.
HRESULT RecoverStores(const std::string& audioPath, const std::string& peaksPath, RecoveredFile* out);
}  // namespace sonorith
