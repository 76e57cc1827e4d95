// The session file reader on arbitrary bytes: the whole tree walked as a session
// reader would (chunks entered by tag and by index, values found, read whole and in
// pieces, asked with wrong sizes), and every value parsed as a curve.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/engine/Mixer.h"
#include "sonorith/mixer/ChunkFile.h"

using namespace sonorith::mixer;

namespace {

void Walk(IChunkReader* reader, const std::vector<ChunkRecord>& tree, std::size_t index, int depth) {
    for (std::size_t child : tree[index].children) {
        const ChunkRecord& r = tree[child];
        if (r.chunk) {
            LONG count = 0;
            if (SUCCEEDED(reader->EnterChunk(r.tag, depth % 2 ? 0 : -1, &count))) {
                Walk(reader, tree, child, depth + 1);
                reader->LeaveChunk();
            }
            continue;
        }
        ULONG size = 0;
        VARIANT_BOOL found = VARIANT_FALSE;
        if (reader->FindValue(r.tag, -1, &size, &found) == S_OK) {
            std::vector<unsigned char> bytes(size + 1);
            reader->ReadData(bytes.data(), size / 2);
            reader->ReadData(bytes.data(), size - size / 2);
            reader->ReadData(bytes.data(), 1);  // one past the end: refused
            reader->EndValue();
            std::vector<CurvePoint> points;
            ParseCurve(bytes.data(), size, &points);
            reader->ReadValue(r.tag, -1, bytes.data(), size + 1);
            reader->ReadValue(r.tag, 0, bytes.data(), size);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<CurvePoint> points;
    ParseCurve(data, size, &points);
    std::vector<ChunkRecord> tree;
    if (FAILED(ParseChunkTree(data, size, &tree))) return 0;
    CComPtr<IChunkReader> reader;
    if (FAILED(ReadChunkBytes(data, size, &reader))) return 0;
    Walk(reader, tree, 0, 0);
    return 0;
}
