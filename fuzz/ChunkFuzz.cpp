// The session file reader on arbitrary bytes: the whole tree walked as a session
// reader would (chunks entered by tag and by index, values found, read whole and in
// pieces, asked with wrong sizes), and every value parsed as a curve.
//
// With SONAVELLE_FUZZ_SEEDS=<folder> the target first writes files with the engine's
// chunk writer there: an empty one, and a session's tree (tempo, a region marker, a
// track with name, panning, volume curve and a clip).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/engine/Anchors.h"
#include "common/engine/Engine.h"
#include "common/engine/Mixer.h"
#include "multitrack/SessionFile.h"
#include "sonorith/mixer/ChunkFile.h"

using namespace sonorith::mixer;

namespace {

void WriteSeeds(const std::string& folder) {
    for (const bool session : {false, true}) {
        CComPtr<IChunkWriter> w;
        if (FAILED(w.CoCreateInstance(CLSID_ChunkWriter)) ||
            FAILED(w->Open(CComBSTR(folder + (session ? "/session.msf" : "/empty.msf")))))
            continue;
        if (session) {
            const float tempo = 120.0f;
            const LONGLONG region[2] = {1000, 500};
            const char name[] = "Spur";
            const float panning[3] = {0.5f, -0.25f, -1.0f};
            // Kind, two points: (0, 1.0) and (44100, 0.0).
            const unsigned char curve[] = {1,    2,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F,
                                           0x44, 0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            static_assert(sizeof curve == 5 + 2 * 12);
            const LONGLONG clip[4] = {1, 100, 44100, 0};
            w->BeginChunk(msf::kSession);
            w->WriteValue(msf::kTempo, &tempo, sizeof tempo);
            w->BeginChunk(msf::kMarkers);
            w->BeginChunk(msf::kMarker);
            w->WriteValue(msf::kMarkerClass, &CLSID_RegionMarker, sizeof(GUID));
            w->WriteValue(msf::kMarkerName, "Marke", 5);
            w->WriteValue(msf::kMarkerPosition, region, sizeof region);
            w->EndChunk();
            w->EndChunk();
            w->BeginChunk(msf::kTracks);
            w->BeginChunk(msf::kTrack);
            w->WriteValue(kNameKey, name, sizeof name - 1);
            w->WriteValue(kPanningKey, panning, sizeof panning);
            w->WriteValue(kVolumeCurveKey, curve, sizeof curve);
            w->BeginChunk(msf::kClips);
            w->BeginChunk(msf::kClip);
            w->WriteValue(msf::kClipKey, &clip[0], sizeof clip[0]);
            w->WriteValue(msf::kClipStart, &clip[1], sizeof clip[1]);
            w->WriteValue(msf::kClipEnd, &clip[2], sizeof clip[2]);
            w->WriteValue(msf::kClipOffset, &clip[3], sizeof clip[3]);
            w->WriteValue(msf::kClipSourceClass, &CLSID_FileWaveSource, sizeof(GUID));
            w->EndChunk();
            w->EndChunk();
            w->EndChunk();
            w->EndChunk();
            w->EndChunk();
        }
        w->Close();
    }
}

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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SonorithRegisterStaticClasses();
    if (const char* seeds = std::getenv("SONAVELLE_FUZZ_SEEDS")) WriteSeeds(seeds);
    return 0;
}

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
