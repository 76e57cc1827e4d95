// The CD project reader on arbitrary bytes as a ".cdp" file; what it accepts must
// write and read back to the same tracks (texts may come back with their line ends
// normalised by the XML library, so only the numbers are compared).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cd/CDProjectFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<CDProjectData> project = cdfile::ReadProject(text);
    if (!project) return 0;
    const std::optional<CDProjectData> again = cdfile::ReadProject(cdfile::WriteProject(*project));
    if (!again || again->tracks.size() != project->tracks.size()) std::abort();
    for (std::size_t i = 0; i < project->tracks.size(); ++i) {
        const CCDTrack& a = project->tracks[i];
        const CCDTrack& b = again->tracks[i];
        if (a.length != b.length || a.pause != b.pause || a.IndexList() != b.IndexList())
            std::abort();
    }
    cdfile::WriteDiscInfo(*project);
    return 0;
}
