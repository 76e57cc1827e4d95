// Layout of the temporary audio and peak files. All numbers are little-endian.
//
// Audio file: a 64-byte header, then blocks, each a 48-byte header followed by its
// samples (frames × channels, interleaved, in the block's encoding). Blocks are only
// ever appended; a block's CRC covers its header (up to the CRC field) and its samples.
// A write session (one Open…Close of a storage) is a run of blocks with the same
// session number whose first frames count up from 0.
//
// Peak file: the same 64-byte header (another magic, the audio file's id), then records
// of per-256-frame (minimum, maximum) pairs per channel, as float.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace sonorith::file {

constexpr char kAudioMagic[8] = {'S', 'N', 'V', 'A', 'U', 'D', 'I', 'O'};
constexpr char kPeaksMagic[8] = {'S', 'N', 'V', 'P', 'E', 'A', 'K', 'S'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kFileHeaderBytes = 64;
constexpr std::size_t kBlockHeaderBytes = 48;
constexpr std::size_t kPeakRecordHeaderBytes = 32;
constexpr std::uint32_t kBlockMagic = 0x4B4C4253;       // "SBLK"
constexpr std::uint32_t kPeakRecordMagic = 0x524B5053;  // "SPKR"
constexpr std::uint32_t kMaxBlockFrames = 65536;
constexpr int kMaxChannels = 64;

// pread or pwrite again until all bytes have moved; false at an error (errno says
// which) or the end of the file.
template <class Byte, class Io>
bool MoveAllAt(Io io, int fd, Byte* p, std::size_t bytes, std::int64_t offset) {
    while (bytes > 0) {
        ssize_t n = io(fd, p, bytes, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        bytes -= std::size_t(n);
        offset += n;
    }
    return true;
}

inline bool WriteAllAt(int fd, const void* data, std::size_t bytes, std::int64_t offset) {
    return MoveAllAt(pwrite, fd, static_cast<const unsigned char*>(data), bytes, offset);
}
inline bool ReadAllAt(int fd, void* data, std::size_t bytes, std::int64_t offset) {
    return MoveAllAt(pread, fd, static_cast<unsigned char*>(data), bytes, offset);
}

inline void Put16(unsigned char* p, std::uint16_t v) { p[0] = v & 0xFF; p[1] = v >> 8; }
inline void Put32(unsigned char* p, std::uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF; }
inline void Put64(unsigned char* p, std::uint64_t v) { for (int i = 0; i < 8; ++i) p[i] = (v >> (8 * i)) & 0xFF; }
inline std::uint16_t Get16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t Get32(const unsigned char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
inline std::uint64_t Get64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// What an audio file's runs are for, so that a crash recovery knows what it finds: only
// recordings are offered as recordings, a document's audio comes back through the journal
// that names it, scratch goes unasked. 0 in files that did not say.
enum class Purpose : std::uint32_t { Unmarked = 0, Document = 1, Recording = 2, Scratch = 3 };

struct FileHeader {
    bool peaks = false;
    std::uint32_t pid = 0;
    std::uint64_t fileId = 0;
    std::uint64_t created = 0;
    Purpose purpose = Purpose::Unmarked;
};
// Offsets: 0 magic, 8 version, 12 header bytes, 16 pid, 24 file id, 32 created, 40 purpose,
// 60 CRC.
void WriteFileHeader(const FileHeader& h, unsigned char* out);
bool ReadFileHeader(const unsigned char* in, bool peaks, FileHeader* h);

struct BlockHeader {
    std::uint16_t encoding = 0;
    std::uint64_t sequence = 0;
    std::uint64_t firstFrame = 0;
    std::uint32_t session = 0;
    std::uint32_t rate = 0;
    std::uint32_t frames = 0;
    std::uint32_t payloadBytes = 0;
    std::uint16_t channels = 0;
    std::uint32_t crc = 0;
};
// Offsets: 0 magic, 4 header bytes, 6 encoding, 8 sequence, 16 first frame, 24 session,
// 28 rate, 32 frames, 36 payload bytes, 40 channels, 44 CRC.
void WriteBlockHeader(const BlockHeader& h, unsigned char* out);  // without the CRC field
void PutBlockCrc(unsigned char* header, std::uint32_t crc);
// Parses and checks everything but the CRC (which needs the samples).
bool ReadBlockHeader(const unsigned char* in, BlockHeader* h);
constexpr std::size_t kBlockCrcOffset = 44;

struct PeakRecordHeader {
    std::uint32_t session = 0;
    std::uint64_t firstBucket = 0;
    std::uint32_t count = 0;
    std::uint16_t channels = 0;
    std::uint32_t lastBucketFrames = 0;
};
constexpr std::size_t kPeakRecordCrcOffset = 28;
void WritePeakRecordHeader(const PeakRecordHeader& h, unsigned char* out);

}  // namespace sonorith::file
