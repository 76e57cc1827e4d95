// Cover files (".cover", ".covtempl"), undo snapshots and the object clipboard: the
// archive layout byte for byte. Little-endian, no header; strings with the UTF-16
// marker; each canvas, object and track record behind a class record or class tag,
// with one running index per archive.
//
// The reader takes files of any origin: every length and count is checked against the
// bytes left, anything the writer never produces is refused as malformed, and sizes,
// positions and counts that nothing could draw or print are refused with what was wrong.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cover/CoverModel.h"

namespace cover {

// What a document holds and stores.
struct CoverContent {
    std::vector<std::unique_ptr<CCanvas>> canvases;  // document order
    std::map<std::string, std::string> fields;        // names compared exactly
    std::vector<CTrackInfo> tracks;

    CoverContent() = default;
    CoverContent(CoverContent&&) = default;
    CoverContent& operator=(CoverContent&&) = default;
    void Clear();
    // The first canvas of `kind`, or null (a second of the same kind is never reached).
    CCanvas* FindCanvas(int kind) const;
};

using Bytes = std::vector<std::uint8_t>;
using ObjectList = std::vector<std::unique_ptr<CBaseObject>>;

// The document body; a template (asTemplate) stores no fields and no tracks.
Bytes WriteCover(const CoverContent& content, bool asTemplate = false);
// An object list alone (the clipboard): int32 count, then the objects.
Bytes WriteObjectList(const std::vector<const CBaseObject*>& objects);

// What a file may hold. The largest sheet the paper dialog takes is 3276 mm; a
// canvas larger than that cannot be printed, and objects lie within that distance of
// the canvas's origin.
constexpr std::int32_t kMaxCoverLength = 327600;  // 1/100 mm
constexpr std::int32_t kMaxTextPoints = 1638;
constexpr std::int64_t kMaxObjectsPerMm2 = 300;

// Reads a document body; `documentFolder` is where images moved with the cover are
// looked for. False when the bytes are malformed or a value is out of bounds; `out`
// is then empty, and for a value out of bounds `problem` (when given) says which in
// the user's words. No bytes at all read as an empty document.
bool ReadCover(const std::uint8_t* data, std::size_t size, CoverContent& out, const std::string& documentFolder = {},
               std::string* problem = nullptr);
bool ReadCover(const Bytes& bytes, CoverContent& out, const std::string& documentFolder = {},
               std::string* problem = nullptr);
bool ReadObjectList(const Bytes& bytes, ObjectList& out);

}  // namespace cover
