// The cover designer's disc-information import on arbitrary bytes as an XML file,
// then field substitution over the fields and tracks it brought.
//
// With SONAVELLE_FUZZ_SEEDS=<folder> the target first writes disc-information files
// there with the CD project's writer, as the editor exports them: an empty disc, and
// titled tracks with performers and play times.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>

#include "cd/CDProjectFile.h"
#include "cover/InlayraDoc.h"

namespace {

// The new-cover question answered without a dialog: the CD layout.
class FuzzDoc : public cover::CInlayraDoc {
protected:
    void ChooseNewCover(std::string& templatePath, int& layout) override {
        templatePath.clear();
        layout = 0;
    }
};

std::string gPath;

void WriteSeeds(const std::string& folder) {
    CDProjectData disc;
    disc.disc[CCDTextInfo::Title] = "Gr\xC3\xBCn";
    disc.disc[CCDTextInfo::Performer] = "Band";
    for (const auto& [title, performer, length] : {std::tuple{"Eins", "A", 7981560}, {"Zwei", "", 44100}}) {
        CCDTrack& track = disc.tracks.emplace_back();
        track.cdText[CCDTextInfo::Title] = title;
        track.cdText[CCDTextInfo::Performer] = performer;
        track.length = length;
    }
    std::ofstream(folder + "/New.xml", std::ios::binary) << cdfile::WriteDiscInfo(disc);
    std::ofstream(folder + "/Empty.xml", std::ios::binary) << cdfile::WriteDiscInfo(CDProjectData{});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    gPath = std::string(tmp ? tmp : "/tmp") + "/disc-info-fuzz-" + std::to_string(getpid()) + ".xml";
    if (const char* seeds = std::getenv("SONAVELLE_FUZZ_SEEDS")) WriteSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(gPath, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
    FuzzDoc doc;
    if (doc.ImportDiscInfo(gPath)) {
        doc.SubstituteFields("<disctitle> <discartist>\n<tracknumbers><tracktitles><trackartists><trackplaytimes><");
        for (const auto& [name, value] : doc.Content().fields) doc.SubstituteFields("<" + name + ">" + value);
    }
    std::remove(gPath.c_str());
    return 0;
}
