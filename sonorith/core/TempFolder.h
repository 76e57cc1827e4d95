#pragma once

#include <string>
#include <vector>

namespace sonorith {
// Where the engine keeps its temporary files, in order of preference: the shared
// "Software\Brimwick\Common" "Directories"/"Temporary" value, the editor profile's
// "Directories"/"Temporary" value (written by the editor when the first is unusable),
// then the system temporary folder. Each ends with "/".
std::vector<std::string> TemporaryFolderCandidates();
// The first candidate that is a writable folder, or "" when there is none.
std::string ChooseTemporaryFolder();
}  // namespace sonorith
