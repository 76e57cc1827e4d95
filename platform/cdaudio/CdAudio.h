// Audio CDs through libcdio: the drives (and cue sheets named in SONAVELLE_CD_IMAGES,
// which stand in for drives), a disc's table of contents and CD-Text, and 2352-byte
// audio sectors read through libcdio-paranoia.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cdaudio {

constexpr int kSectorBytes = 2352;
constexpr int kSectorFrames = 588;  // stereo frames of 16 bits per sector
constexpr int kTocRecordBytes = 1364;
constexpr int kLeadOutNumber = 0xAA;

struct Drive {
    std::string device;       // what Disc::Open takes
    std::string description;  // what the user sees
    bool operator==(const Drive&) const = default;
};

// Audio-capable drives, then the images of SONAVELLE_CD_IMAGES (cue files separated by ":").
std::vector<Drive> ListDrives();

struct TocTrack {
    int number = 0;
    std::int32_t lsn = 0;  // logical sector number (MSF 00:02:00 is LSN 0)
    bool audio = true;
};

struct Toc {
    int first = 0;
    int last = 0;
    std::vector<TocTrack> tracks;  // disc order
    std::int32_t leadOut = 0;      // LSN
};

// The 1364-byte READ TOC (format 0) record: length, first and last track, then 8-byte
// entries (control, number, LSN most significant byte first) ending with the lead-out.
std::vector<std::uint8_t> BuildTocRecord(const Toc& toc);

// CD-Text pack types.
enum class CdTextField { Title = 0x80, Performer = 0x81, Genre = 0x87 };

class SectorReader {
public:
    virtual ~SectorReader() = default;
    // Moves to a sector; reads go on from there one sector at a time.
    virtual bool Seek(std::int32_t lsn) = 0;
    // The next sector's 1176 samples (left, right, …) in host order; false when the
    // sector could not be read.
    virtual bool ReadNext(std::int16_t* samples) = 0;
};

class Disc {
public:
    virtual ~Disc() = default;
    // Null when the device or image cannot be opened or holds no disc.
    static std::unique_ptr<Disc> Open(const std::string& device);

    virtual bool ReadToc(Toc& toc) = 0;
    virtual bool HasCdText() = 0;
    // Track 0 is the disc. Nothing when the disc has no such text.
    virtual std::optional<std::string> CdText(CdTextField field, int track) = 0;
    // A reader with jitter correction; null when the disc cannot be read as audio.
    virtual std::unique_ptr<SectorReader> OpenReader() = 0;
};

}  // namespace cdaudio
