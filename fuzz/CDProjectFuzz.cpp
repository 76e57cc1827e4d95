// The CD project reader on arbitrary bytes as a ".cdp" file; what it accepts must
// write and read back to the same tracks (texts may come back with their line ends
// normalised by the XML library, so only the numbers are compared).
//
// With SONAVELLE_FUZZ_SEEDS=<folder> the target first writes projects as the project
// writer makes them there: empty, two tracks with pauses and indexes, every CD-Text
// field.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cd/CDProjectFile.h"

namespace {

CCDTrack SeedTrack(const std::string& title, std::int32_t length, std::int32_t pause, const std::string& path,
                   const std::vector<std::int32_t>& indexes = {}) {
    CCDTrack t;
    t.cdText[CCDTextInfo::Title] = title;
    t.length = length;
    t.pause = pause;
    t.sourcePath = path;
    t.SetIndexList(indexes);
    return t;
}

void WriteSeeds(const std::string& folder) {
    CDProjectData twoTracks;
    twoTracks.disc[CCDTextInfo::Title] = "Live";
    twoTracks.disc[CCDTextInfo::Performer] = "Band";
    twoTracks.tracks = {SeedTrack("Intro", 441000, 88200, "/musik/intro.wav"),
                        SeedTrack("Zwei", 882000, 0, "/musik/zwei.flac", {0, 44100, 441000})};
    CDProjectData allFields;
    for (int f = 0; f < CCDTextInfo::kFieldCount; ++f)
        allFields.disc.fields[std::size_t(f)] = "Disc " + std::to_string(f) + " \xC3\xA4\xC3\xB6\xC3\xBC";
    allFields.tracks = {SeedTrack("", 1, 0, "/m/\xC3\xA4 \xC3\xB6.wav")};
    allFields.tracks[0].cdText = allFields.disc;
    const std::pair<const char*, const CDProjectData*> seeds[] = {
        {"empty.cdp", nullptr}, {"two-tracks.cdp", &twoTracks}, {"cd-text.cdp", &allFields}};
    for (const auto& [name, project] : seeds)
        std::ofstream(folder + "/" + name, std::ios::binary) << cdfile::WriteProject(project ? *project : CDProjectData{});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("SONAVELLE_FUZZ_SEEDS")) WriteSeeds(seeds);
    return 0;
}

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
