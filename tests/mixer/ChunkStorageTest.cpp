// Session files: the writer's tree read back, the reader's refusals of damaged files,
// saving that never destroys the old file, and the curve parser.
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "MixerTestSupport.h"
#include "sonorith/mixer/ChunkFile.h"
#include "tests/common/Files.h"

namespace {

using mixtest::Create;
using sonorith::mixer::CurvePoint;
using sonorith::mixer::ParseCurve;

// Tests a file format of nested chunks and values tagged by GUID, written through IChunkWriter and
// read through IChunkReader. WriteSession builds a session tree with balanced BeginChunk and
// EndChunk calls. The reader enters a chunk by tag, reads values by tag with their exact size and
// leaves again, and ReadSession repeats that walk to judge truncated and patched copies. Layout,
// PutSize and Nested edit the raw bytes: an 8-byte magic, then records with a kind byte at offset
// 16 and a 64-bit size at offset 17. Further tests check the parser's depth and size limits, saves
// through a temporary file, and ParseCurve's exact lengths.
constexpr GUID kSession = MakeGuid("{42EE5C28-FF6D-4F98-A34A-FEDC4D5AE8E6}");
constexpr GUID kTempo = MakeGuid("{933A3132-40E1-4286-B4C2-E5BB011DD180}");
constexpr GUID kTracks = MakeGuid("{AC52C8C0-B8CC-406F-98B9-8952B81489C5}");
constexpr GUID kTrack = MakeGuid("{380C7246-F007-4D71-841C-2B78DDABAD87}");
constexpr GUID kClips = MakeGuid("{59AB8AAA-2E69-4DE7-A2D0-6A3436623D7E}");
constexpr GUID kClip = MakeGuid("{9EA01BF0-6055-48C5-9C44-43F53ACA9291}");
constexpr GUID kClipKey = MakeGuid("{D7913F7C-C5C3-4E49-843B-4187AD4CFE18}");
constexpr GUID kMarkers = MakeGuid("{7AF61BCE-BEC4-4B67-B75A-321216559010}");
constexpr GUID kMarker = MakeGuid("{9121601C-EA19-4D51-86DE-229A58DD3E9B}");
constexpr GUID kMarkerPos = MakeGuid("{44BA2627-54E9-4E04-AAF1-1CF12D27FEB1}");

void PutBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    // trunc makes a shorter byte vector replace a longer file entirely, which the truncation loop
    // relies on.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::size_t FilesIn(const std::string& folder) {
    std::size_t n = 0;
    // Counts every entry of the folder, temporary files included.
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

// A session like the one the document writes: tempo, markers (a region's 16-byte
// position), two tracks of which the second holds two clips.
void WriteSession(const std::string& path) {
    auto w = Create<IChunkWriter>(CLSID_ChunkWriter);
    CComBSTR p(path.c_str());
    ASSERT_EQ(w->Open(p), S_OK);
    const float tempo = 120.0f;
    ASSERT_EQ(w->BeginChunk(kSession), S_OK);
    ASSERT_EQ(w->WriteValue(kTempo, &tempo, sizeof tempo), S_OK);
    ASSERT_EQ(w->BeginChunk(kMarkers), S_OK);
    ASSERT_EQ(w->BeginChunk(kMarker), S_OK);
    // A region is two 64-bit numbers, 1000 and 500, 16 bytes in all.
    // ValuesAskedWithAnotherSizeFail depends on this size.
    const LONGLONG region[2] = {1000, 500};
    ASSERT_EQ(w->WriteValue(kMarkerPos, region, sizeof region), S_OK);
    // Each EndChunk closes the most recent open chunk: here the marker, then the markers chunk.
    ASSERT_EQ(w->EndChunk(), S_OK);
    ASSERT_EQ(w->EndChunk(), S_OK);
    ASSERT_EQ(w->BeginChunk(kTracks), S_OK);
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(w->BeginChunk(kTrack), S_OK);
        // An empty name value of size 0, which FindValue later reports as found with size 0.
        ASSERT_EQ(w->WriteValue(kNameKey, nullptr, 0), S_OK);
        ASSERT_EQ(w->BeginChunk(kClips), S_OK);
        // The loop runs only for the second track, with keys 1 and 2. The first track keeps an
        // empty clips chunk.
        for (LONGLONG key = 1; t == 1 && key <= 2; ++key) {
            ASSERT_EQ(w->BeginChunk(kClip), S_OK);
            ASSERT_EQ(w->WriteValue(kClipKey, &key, sizeof key), S_OK);
            ASSERT_EQ(w->EndChunk(), S_OK);
        }
        ASSERT_EQ(w->EndChunk(), S_OK);
        ASSERT_EQ(w->EndChunk(), S_OK);
    }
    // Closes the tracks chunk and then the session, so every BeginChunk is matched before Close.
    ASSERT_EQ(w->EndChunk(), S_OK);
    ASSERT_EQ(w->EndChunk(), S_OK);
    ASSERT_EQ(w->Close(), S_OK);
}

TEST(ChunkStorage, TreeReadsBackAsWritten) {
    const std::string path = mixtest::TempPath("round.msf");
    ASSERT_NO_FATAL_FAILURE(WriteSession(path));
    auto r = Create<IChunkReader>(CLSID_ChunkReader);
    ASSERT_EQ(r->Open(CComBSTR(path.c_str())), S_OK);
    LONG count = -1;
    ASSERT_EQ(r->EnterChunk(kSession, -1, &count), S_OK);
    // The session holds the markers and tracks chunks plus the tempo value. The expected 2
    // therefore counts only the child chunks, as the 2 tracks and the clip counts 0 and 2 do
    // below.
    EXPECT_EQ(count, 2);
    float tempo = 0;
    EXPECT_EQ(r->ReadValue(kTempo, -1, &tempo, sizeof tempo), S_OK);
    EXPECT_EQ(tempo, 120.0f);
    // Values and chunks are found by tag in any order: tracks before markers.
    ASSERT_EQ(r->EnterChunk(kTracks, -1, &count), S_OK);
    EXPECT_EQ(count, 2);
    std::vector<LONG> clipCounts;
    for (int t = 0; t < count; ++t) {
        // After each LeaveChunk, entering kTrack with 0 again is expected to give the next track
        // in order. A third attempt fails.
        ASSERT_EQ(r->EnterChunk(kTrack, 0, nullptr), S_OK);
        // 99 is preset so that the expected 0 shows FindValue wrote the size.
        ULONG size = 99;
        VARIANT_BOOL found = VARIANT_FALSE;
        EXPECT_EQ(r->FindValue(kNameKey, -1, &size, &found), S_OK);
        EXPECT_EQ(found, VARIANT_TRUE);
        EXPECT_EQ(size, 0u);
        LONG clips = -1;
        ASSERT_EQ(r->EnterChunk(kClips, -1, &clips), S_OK);
        clipCounts.push_back(clips);
        for (LONGLONG expect = 1; expect <= clips; ++expect) {
            ASSERT_EQ(r->EnterChunk(kClip, 0, nullptr), S_OK);
            LONGLONG key = 0;
            EXPECT_EQ(r->ReadValue(kClipKey, -1, &key, sizeof key), S_OK);
            EXPECT_EQ(key, expect);
            EXPECT_EQ(r->LeaveChunk(), S_OK);
        }
        EXPECT_EQ(r->LeaveChunk(), S_OK);
        EXPECT_EQ(r->LeaveChunk(), S_OK);
    }
    EXPECT_EQ(clipCounts, (std::vector<LONG>{0, 2}));
    EXPECT_EQ(r->EnterChunk(kTrack, 0, nullptr), E_FAIL) << "no third track";
    // Leaves the tracks chunk, back in the session, where the markers written earlier are still
    // found.
    EXPECT_EQ(r->LeaveChunk(), S_OK);
    ASSERT_EQ(r->EnterChunk(kMarkers, -1, &count), S_OK);
    ASSERT_EQ(r->EnterChunk(kMarker, 0, nullptr), S_OK);
    LONGLONG region[2] = {};
    EXPECT_EQ(r->ReadValue(kMarkerPos, -1, region, sizeof region), S_OK);
    EXPECT_EQ(region[1], 500);
    // Read in pieces, never past the value.
    ULONG size = 0;
    VARIANT_BOOL found = VARIANT_FALSE;
    ASSERT_EQ(r->FindValue(kMarkerPos, -1, &size, &found), S_OK);
    LONGLONG piece = 0;
    // After FindValue, ReadData returns the value in order: first 1000, then 500. The 17th byte
    // lies past the value and must fail.
    EXPECT_EQ(r->ReadData(&piece, 8), S_OK);
    EXPECT_EQ(piece, 1000);
    EXPECT_EQ(r->ReadData(&piece, 8), S_OK);
    EXPECT_EQ(piece, 500);
    EXPECT_TRUE(FAILED(r->ReadData(&piece, 1)));
    EXPECT_EQ(r->EndValue(), S_OK);
}

// Byte offsets in a file of the writer's layout.
struct Layout {
    std::vector<unsigned char> bytes;
    static constexpr std::size_t kHeader = sonorith::mixer::kRecordHeaderBytes;
};

void PutSize(std::vector<unsigned char>& bytes, std::size_t recordAt, std::uint64_t size) {
    // Writes the size least significant byte first into bytes 17 to 24 of the record at recordAt.
    for (int i = 0; i < 8; ++i) bytes[recordAt + 17 + i] = static_cast<unsigned char>(size >> (8 * i));
}

// Walks the reader the way a session reader does; S_OK only when all of it was there.
HRESULT ReadSession(IChunkReader* r, const std::string& path) {
    HRESULT hr = r->Open(CComBSTR(path.c_str()));
    if (FAILED(hr)) return hr;
    LONG n = 0;
    float tempo = 0;
    if (FAILED(hr = r->EnterChunk(kSession, -1, &n))) return hr;
    if (FAILED(hr = r->ReadValue(kTempo, -1, &tempo, sizeof tempo))) return hr;
    if (FAILED(hr = r->EnterChunk(kMarkers, -1, &n))) return hr;
    if (FAILED(hr = r->EnterChunk(kMarker, 0, nullptr))) return hr;
    LONGLONG region[2];
    if (FAILED(hr = r->ReadValue(kMarkerPos, -1, region, sizeof region))) return hr;
    // LeaveChunk results are ignored here. Only entering and reading decide the outcome.
    r->LeaveChunk();
    r->LeaveChunk();
    if (FAILED(hr = r->EnterChunk(kTracks, -1, &n))) return hr;
    for (int t = 0; t < n; ++t) {
        LONG clips = 0;
        if (FAILED(hr = r->EnterChunk(kTrack, 0, nullptr))) return hr;
        if (FAILED(hr = r->EnterChunk(kClips, -1, &clips))) return hr;
        for (int c = 0; c < clips; ++c) {
            LONGLONG key = 0;
            if (FAILED(hr = r->EnterChunk(kClip, 0, nullptr))) return hr;
            if (FAILED(hr = r->ReadValue(kClipKey, -1, &key, sizeof key))) return hr;
            r->LeaveChunk();
        }
        r->LeaveChunk();
        r->LeaveChunk();
    }
    // The walk counts as complete only when both tracks were found.
    return n == 2 ? S_OK : E_FAIL;
}

TEST(ChunkStorage, DamagedFilesAreRefused) {
    const std::string good = mixtest::TempPath("good.msf");
    ASSERT_NO_FATAL_FAILURE(WriteSession(good));
    const auto bytes = testcommon::ReadWholeFileAs<std::vector<unsigned char>>(good);
    auto r = Create<IChunkReader>(CLSID_ChunkReader);
    ASSERT_EQ(ReadSession(r, good), S_OK);
    const std::string bad = mixtest::TempPath("bad.msf");

    // Every length short of the whole file: at each record boundary and inside headers.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        PutBytes(bad, std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_TRUE(FAILED(ReadSession(r, bad))) << "cut at " << n;
    }

    // The session record follows the 8-byte magic.
    const std::size_t session = 8;  // the first record
    struct Case {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> damage;
    };
    const std::vector<Case> cases = {
        {"a size past the parent",
         [&](auto& b) { PutSize(b, session + Layout::kHeader, 1000); }},  // the tempo value
        {"a size past the file", [&](auto& b) { PutSize(b, session, b.size()); }},
        {"a size that wraps around", [&](auto& b) { PutSize(b, session, ~0ull - 3); }},
        {"an unknown record kind", [&](auto& b) { b[session + 16] = 7; }},
        {"another magic", [&](auto& b) { b[3] = 'X'; }},
    };
    for (const Case& c : cases) {
        auto damaged = bytes;
        c.damage(damaged);
        PutBytes(bad, damaged);
        // Each of these is expected to fail already on Open, before any chunk is entered.
        EXPECT_TRUE(FAILED(r->Open(CComBSTR(bad.c_str())))) << c.what;
    }
}

// `depth` chunks around one value of `valueSize` bytes, of which at most 16 are there.
std::vector<unsigned char> Nested(int depth, std::uint64_t valueSize) {
    // Starts with the 8-byte magic, then depth empty chunk headers, each marked as a chunk.
    std::vector<unsigned char> b(sonorith::mixer::kChunkMagic, sonorith::mixer::kChunkMagic + 8);
    std::vector<std::size_t> at;
    for (int i = 0; i < depth; ++i) {
        at.push_back(b.size());
        b.resize(b.size() + Layout::kHeader);
        b[at.back() + 16] = sonorith::mixer::kKindChunk;
    }
    const std::size_t value = b.size();
    b.resize(b.size() + Layout::kHeader);
    b[value + 16] = sonorith::mixer::kKindValue;
    PutSize(b, value, valueSize);
    // Only up to 16 bytes of the value follow, so any larger stated size runs past the end of the
    // data.
    b.resize(b.size() + static_cast<std::size_t>(std::min<std::uint64_t>(valueSize, 16)));
    // Each chunk's size covers everything after its own header to the end. With depth 2, the outer
    // chunk at 8 gets total - 8 - header and the inner one header bytes fewer.
    for (std::size_t a : at) PutSize(b, a, b.size() - a - Layout::kHeader);
    return b;
}

TEST(ChunkStorage, NestingAndValueSizesAreBounded) {
    std::vector<sonorith::mixer::ChunkRecord> tree;
    // `damaged` is the result the parser gives for a malformed tree. Too deep a nesting and
    // missing bytes both produce it.
    const HRESULT damaged = HRESULT_FROM_WIN32(1392);
    struct Case {
        int depth;
        std::uint64_t valueSize;
        HRESULT result;
    } cases[] = {
        {32, 4, S_OK},
        {33, 4, damaged},
        // The largest value passes the size limit and fails only for its missing bytes.
        {1, sonorith::mixer::kMaxValueBytes, damaged},
        {1, sonorith::mixer::kMaxValueBytes + 1, E_OUTOFMEMORY},
    };
    for (const Case& c : cases) {
        auto bytes = Nested(c.depth, c.valueSize);
        // 32 levels parse and 33 do not. A value of kMaxValueBytes fails as `damaged` for its
        // missing bytes, while one byte more fails the size limit with E_OUTOFMEMORY before any
        // bytes are checked.
        EXPECT_EQ(sonorith::mixer::ParseChunkTree(bytes.data(), bytes.size(), &tree), c.result)
            << c.depth << " levels, a value of " << c.valueSize;
    }
}

TEST(ChunkStorage, ValuesAskedWithAnotherSizeFail) {
    const std::string path = mixtest::TempPath("sizes.msf");
    ASSERT_NO_FATAL_FAILURE(WriteSession(path));
    auto r = Create<IChunkReader>(CLSID_ChunkReader);
    ASSERT_EQ(r->Open(CComBSTR(path.c_str())), S_OK);
    ASSERT_EQ(r->EnterChunk(kSession, -1, nullptr), S_OK);
    ASSERT_EQ(r->EnterChunk(kMarkers, -1, nullptr), S_OK);
    ASSERT_EQ(r->EnterChunk(kMarker, 0, nullptr), S_OK);
    LONGLONG position[2] = {};
    // The stored region has 16 bytes, and asking for 8 must fail rather than return part of it.
    EXPECT_TRUE(FAILED(r->ReadValue(kMarkerPos, -1, position, 8))) << "a region's 16 bytes read as a marker's 8";
    ASSERT_EQ(r->LeaveChunk(), S_OK);
    ASSERT_EQ(r->LeaveChunk(), S_OK);
    double tempo = 0;
    // Tempo was written as a 4-byte float, so an 8-byte double read must fail.
    EXPECT_TRUE(FAILED(r->ReadValue(kTempo, -1, &tempo, sizeof tempo)));
    // Clip keys exist only inside clip chunks, not in the session, so the value is not found.
    EXPECT_TRUE(FAILED(r->ReadValue(kClipKey, -1, position, 8))) << "missing";
}

// A failed save leaves the old file as it was and no temporary file behind.
TEST(ChunkStorage, FailedSaveKeepsTheOldFile) {
    const std::string folder = mixtest::TempPath("save");
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/s.msf";
    ASSERT_NO_FATAL_FAILURE(WriteSession(path));
    const auto before = testcommon::ReadWholeFileAs<std::vector<unsigned char>>(path);

    // The file system refuses to grow the file mid-way (a full disk, a quota).
    std::vector<unsigned char> big(1 << 20, 0x5A);
    {
        auto w = Create<IChunkWriter>(CLSID_ChunkWriter);
        ASSERT_EQ(w->Open(CComBSTR(path.c_str())), S_OK);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. Ignoring it
        // makes the over-limit write fail with an error the writer sees.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // A 4096-byte limit stops the first of the four 1 MiB values partway.
        small.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        w->BeginChunk(kSession);
        for (int i = 0; i < 4; ++i) w->WriteValue(kTempo, big.data(), static_cast<ULONG>(big.size()));
        w->EndChunk();
        // The limit and the handler are restored before Close, so Close runs with the normal
        // limits and only the earlier failed writes remain.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_TRUE(FAILED(w->Close()));
    }
    // The target keeps its old bytes, and the folder holds only the target again.
    EXPECT_EQ(testcommon::ReadWholeFileAs<std::vector<unsigned char>>(path), before);
    EXPECT_EQ(FilesIn(folder), 1u);

    // A chunk left open, and a writer released without Close.
    {
        auto w = Create<IChunkWriter>(CLSID_ChunkWriter);
        ASSERT_EQ(w->Open(CComBSTR(path.c_str())), S_OK);
        w->BeginChunk(kSession);
        // Close with a chunk still open must fail and leave the old file.
        EXPECT_TRUE(FAILED(w->Close()));
    }
    {
        auto w = Create<IChunkWriter>(CLSID_ChunkWriter);
        ASSERT_EQ(w->Open(CComBSTR(path.c_str())), S_OK);
        // While the writer is open it writes to a second file beside the target. Releasing it
        // without Close must remove that file.
        EXPECT_EQ(FilesIn(folder), 2u) << "the temporary file lies beside the target";
    }
    EXPECT_EQ(testcommon::ReadWholeFileAs<std::vector<unsigned char>>(path), before);
    EXPECT_EQ(FilesIn(folder), 1u);
}

TEST(ChunkStorage, CurvesParseOnlyWithTheirExactSize) {
    const auto one = mixtest::CurveBytes({{0, 1.0f}});
    EXPECT_EQ(one, (std::vector<unsigned char>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F}));
    std::vector<CurvePoint> points;
    ASSERT_TRUE(ParseCurve(one.data(), one.size(), &points));
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].value, 1.0f);

    auto three = mixtest::CurveBytes({{0, 1.0f}, {10, 0.5f}, {20, 2.0f}});
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        bool ok;
    } cases[] = {
        {"three points", three, true},
        {"no points", mixtest::CurveBytes({}), true},
        {"a byte short", {three.begin(), three.end() - 1}, false},
        {"a byte over", [&] { auto b = three; b.push_back(0); return b; }(), false},
        {"a count beyond the bytes", [&] { auto b = three; b[1] = 200; return b; }(), false},
        {"a negative count", [&] { auto b = three; b[4] = 0x80; return b; }(), false},
        {"only the kind", {1}, false},
    };
    // ParseCurve accepts a buffer only when its length matches exactly what its count states. A
    // missing or extra byte, a count the bytes cannot hold, a count marked negative, and a lone
    // kind byte are all refused.
    for (const Case& c : cases) EXPECT_EQ(ParseCurve(c.bytes.data(), c.bytes.size(), &points), c.ok) << c.what;
}

}  // namespace
