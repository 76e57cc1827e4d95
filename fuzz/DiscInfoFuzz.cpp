// The cover designer's disc-information import on arbitrary bytes as an XML file,
// then field substitution over the fields and tracks it brought.
//
// With SONAVELLE_FUZZ_SEEDS=<folder> the target first writes a disc-information file
// as the editor writes it there, as a starting corpus.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    gPath = std::string(tmp ? tmp : "/tmp") + "/disc-info-fuzz-" + std::to_string(getpid()) + ".xml";
    if (const char* seeds = std::getenv("SONAVELLE_FUZZ_SEEDS"))
        std::ofstream(std::string(seeds) + "/New.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<discinfo>\n"
               "  <field name=\"disctitle\">Gr\xC3\xBCn</field>\n  <field name=\"discartist\">Band</field>\n"
               "  <tracklist>\n    <track><title>Eins</title><artist>A</artist><playtime>3:01</playtime></track>\n"
               "    <track><title>Zwei</title></track>\n  </tracklist>\n</discinfo>\n";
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
