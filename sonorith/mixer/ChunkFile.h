// The session file layout: an 8-byte magic, then nested records {16-byte tag, 1-byte
// kind, 8-byte little-endian payload size, payload}; a chunk's payload is its records.
// The parser checks every size against its parent and the file before anything is
// read, so the reader works on a tree that is known to fit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/ComTypes.h"

namespace sonorith::mixer {

inline constexpr unsigned char kChunkMagic[8] = {'S', 'V', 'M', 'S', 'F', 0, 1, 0};
constexpr std::size_t kRecordHeaderBytes = 16 + 1 + 8;
constexpr unsigned char kKindChunk = 1;
constexpr unsigned char kKindValue = 2;
constexpr int kMaxChunkDepth = 32;
constexpr std::uint64_t kMaxValueBytes = 64ull << 20;
constexpr std::uint64_t kMaxFileBytes = 2ull << 30;

struct ChunkRecord {
    GUID tag{};
    bool chunk = false;
    std::uint64_t offset = 0;  // of the payload in the file
    std::uint64_t size = 0;
    std::vector<std::size_t> children;  // indexes into the tree, for chunks
};

// Record 0 is the file itself (a chunk without a tag). Fails with the offending
// record's cause for truncated, overlapping, oversized or too deeply nested records,
// unless one flipped bit in a record's kind or size explains it (the tree is then the
// file's as written).
HRESULT ParseChunkTree(const unsigned char* data, std::size_t size, std::vector<ChunkRecord>* tree);

// A curve value: kind byte, int32 count n, then n × {int64 position, float value},
// exactly 5 + 12·n bytes. False for anything else.
struct CurvePoint {
    std::int64_t position;
    float value;
};
bool ParseCurve(const unsigned char* data, std::size_t size, std::vector<CurvePoint>* points);

}  // namespace sonorith::mixer

struct IChunkReader;
namespace sonorith::mixer {
// A reader over bytes in memory, as IChunkReader::Open over a file of those bytes.
HRESULT ReadChunkBytes(const unsigned char* data, std::size_t size, IChunkReader** reader);
}  // namespace sonorith::mixer
