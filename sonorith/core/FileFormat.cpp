/*
 * Converts the headers of the temporary audio and peak files to and from little-endian bytes. A
 * file header carries a CRC over its first 60 bytes, and the reader checks it along with the
 * magic, version and header size. A block header is written without its CRC: the caller computes
 * that over the header and the samples, then stores it with PutBlockCrc. ReadBlockHeader checks
 * every field except that CRC. Peak record headers are only written here.
 */
#include "sonorith/core/FileFormat.h"

#include "sonorith/core/Crc32.h"
#include "sonorith/core/Format.h"

namespace sonorith::file {

void WriteFileHeader(const FileHeader& h, unsigned char* out) {
    // Zeroing first keeps the unused bytes (20–23, 48–59) at zero, so the CRC over bytes 0–59
    // depends only on the fields.
    std::memset(out, 0, kFileHeaderBytes);
    std::memcpy(out, h.peaks ? kPeaksMagic : kAudioMagic, 8);
    Put32(out + 8, kVersion);
    Put32(out + 12, kFileHeaderBytes);
    Put32(out + 16, h.pid);
    Put64(out + 24, h.fileId);
    Put64(out + 32, h.created);
    Put32(out + 40, static_cast<std::uint32_t>(h.purpose));
    Put32(out + 60, Crc32(out, 60));
}

bool ReadFileHeader(const unsigned char* in, bool peaks, FileHeader* h) {
    if (std::memcmp(in, peaks ? kPeaksMagic : kAudioMagic, 8) != 0) return false;
    if (Get32(in + 8) != kVersion || Get32(in + 12) != kFileHeaderBytes) return false;
    if (Get32(in + 60) != Crc32(in, 60)) return false;
    h->peaks = peaks;
    h->pid = Get32(in + 16);
    h->fileId = Get64(in + 24);
    h->created = Get64(in + 32);
    const std::uint32_t purpose = Get32(in + 40);
    // A purpose above Scratch (3), such as 7, reads as Unmarked rather than becoming an enum value
    // no one handles.
    h->purpose = purpose <= static_cast<std::uint32_t>(Purpose::Scratch) ? static_cast<Purpose>(purpose) : Purpose::Unmarked;
    return true;
}

void WriteBlockHeader(const BlockHeader& h, unsigned char* out) {
    // Leaves the padding and the CRC field at 44 zero until PutBlockCrc fills it in.
    std::memset(out, 0, kBlockHeaderBytes);
    Put32(out, kBlockMagic);
    Put16(out + 4, kBlockHeaderBytes);
    Put16(out + 6, h.encoding);
    Put64(out + 8, h.sequence);
    Put64(out + 16, h.firstFrame);
    Put32(out + 24, h.session);
    Put32(out + 28, h.rate);
    Put32(out + 32, h.frames);
    Put32(out + 36, h.payloadBytes);
    Put16(out + 40, h.channels);
}

void PutBlockCrc(unsigned char* header, std::uint32_t crc) { Put32(header + kBlockCrcOffset, crc); }

bool ReadBlockHeader(const unsigned char* in, BlockHeader* h) {
    if (Get32(in) != kBlockMagic || Get16(in + 4) != kBlockHeaderBytes) return false;
    // Parses into a local, so *h stays untouched when any check below rejects the header.
    BlockHeader b;
    b.encoding = Get16(in + 6);
    b.sequence = Get64(in + 8);
    b.firstFrame = Get64(in + 16);
    b.session = Get32(in + 24);
    b.rate = Get32(in + 28);
    b.frames = Get32(in + 32);
    b.payloadBytes = Get32(in + 36);
    b.channels = Get16(in + 40);
    b.crc = Get32(in + kBlockCrcOffset);
    if (!IsValidEncoding(b.encoding)) return false;
    if (b.channels == 0 || b.channels > kMaxChannels || b.rate == 0) return false;
    if (b.frames == 0 || b.frames > kMaxBlockFrames) return false;
    // The payload must match frames × channels × bytes per sample, e.g. 1000 frames, 2 channels,
    // Pcm24: 6000 bytes.
    if (std::uint64_t(b.payloadBytes) !=
        std::uint64_t(b.frames) * b.channels * BytesPerSample(static_cast<Encoding>(b.encoding)))
        return false;
    *h = b;
    return true;
}

void WritePeakRecordHeader(const PeakRecordHeader& h, unsigned char* out) {
    // The CRC field at 28 and the padding are left zero.
    std::memset(out, 0, kPeakRecordHeaderBytes);
    Put32(out, kPeakRecordMagic);
    Put32(out + 4, h.session);
    Put64(out + 8, h.firstBucket);
    Put32(out + 16, h.count);
    Put16(out + 20, h.channels);
    Put32(out + 24, h.lastBucketFrames);
}

}  // namespace sonorith::file
