// The cover designer's file reader on arbitrary bytes: a document body and an object
// list (the clipboard's form). What reads must write back to bytes that read again to
// the same bytes.
//
// With SONAVELLE_FUZZ_SEEDS=<folder> the target first writes a fresh CD cover, a cover
// holding every kind of object and a damaged one there, as a starting corpus.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cover/CoverArchive.h"

using namespace cover;

namespace {

void WriteSeed(const std::string& folder, const std::string& name, const Bytes& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

CoverContent SeedCover(bool withObjects) {
    CoverContent c;
    c.canvases.push_back(std::make_unique<CDiscCanvas>(2200, 11700, 11700));
    c.canvases.push_back(std::make_unique<CCanvas>(CANVAS_INLAY, 15100, 11800, std::vector<std::int32_t>{650, 14450}));
    if (withObjects) {
        auto& objects = c.canvases[0]->m_objects;
        objects.push_back(std::make_unique<CRectangleObj>(CoverRect{0, 0, 100, -100}, 0, kNoColour));
        auto text = std::make_unique<CTextObj>(CoverRect{0, 0, 500, -500});
        text->m_strText = "<disctitle>\n<tracktitles>";
        objects.push_back(std::move(text));
        objects.push_back(std::make_unique<CImageObj>("bild.png", CoverRect{}));
        c.fields["disctitle"] = "Titel";
        c.tracks.emplace_back("Eins", "A", "1:00");
    }
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("SONAVELLE_FUZZ_SEEDS")) {
        WriteSeed(seeds, "fresh.cover", WriteCover(SeedCover(false)));
        WriteSeed(seeds, "objects.cover", WriteCover(SeedCover(true)));
        // Two field names, the first a lone surrogate before U+0B00: text a damaged file holds.
        WriteSeed(seeds, "damaged-surrogate.cover",
                  Bytes{0, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFE, 0xFF, 2, 0xDC, 0xDC, 0x00, 0x0B, 0,
                        0xFF, 0xFE, 0xFF, 1, 0xAC, 0x20, 0, 0, 0, 0, 0});
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CoverContent content;
    if (ReadCover(data, size, content)) {
        const Bytes once = WriteCover(content);
        CoverContent again;
        if (!ReadCover(once, again) || WriteCover(again) != once) std::abort();
    }
    ObjectList objects;
    ReadObjectList(Bytes(data, data + size), objects);
    return 0;
}
