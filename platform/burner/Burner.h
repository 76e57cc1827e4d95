#pragma once
// The disc layer: an engine with a device list, and recorders that write one disc-at-once
// audio session from a layout of tracks, fed through a ring of 2352-byte sectors
// (Reserve/Commit), and erase rewritable discs. Two kinds of device stand behind it: the
// image recorder (cue sheet and raw image in a folder, ImageRecorder.h) and real drives
// through libburn.
//
// Devices are shared: every engine hands out the same object for the same drive or image
// folder, so a device got, released and got again keeps its medium and its write. All
// operations are safe from any thread; the write itself (StartWriting .. Close) belongs to
// one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace burner {

constexpr int kSectorBytes = 2352;
constexpr int kFramesPerSector = 588;  // stereo 16-bit frames at 44100 Hz
constexpr int32_t kDefaultCapacity = 359849;

// Text of the disc or of one track, UTF-8. Only the image recorder writes it (into the cue
// sheet); real drives get none.
struct CdText {
    std::string title, performer, songwriter, genre;
    bool Empty() const { return title.empty() && performer.empty() && songwriter.empty() && genre.empty(); }
};

// One track of the session, in sectors from the start of the program area. The pause
// [start, audioStart) and the audio [audioStart, end) are both written through the ring.
struct LayoutTrack {
    int32_t start = 0;
    int32_t audioStart = 0;          // index 1; index 0 at start when audioStart > start
    std::vector<int32_t> indexes;    // index 2, 3, … as absolute sectors, ascending
    int32_t end = 0;                 // first sector after the track
    CdText text;
};

struct DiscLayout {
    std::vector<LayoutTrack> tracks;  // in disc order, each starting where the last ended
    CdText text;
    int32_t Sectors() const { return tracks.empty() ? 0 : tracks.back().end; }
};

// Room in the ring for `sectors` sectors at `data` (sectors × 2352 bytes).
struct BufferArea {
    uint8_t* data = nullptr;
    int sectors = 0;
};

// What Reserve hands out: one area, or two when the room wraps around the ring's end.
struct Reservation {
    BufferArea areas[2];
    int count = 0;
};

class Device {
public:
    virtual ~Device() = default;

    virtual bool IsRecorder() = 0;
    virtual std::string Description() = 0;
    // Write speeds in kB/s (1000 bytes), fastest first; 1x is 176.4 kB/s.
    virtual std::vector<int> Speeds() = 0;
    // True while the device cannot start a write (it is writing or erasing).
    virtual bool IsBusy() = 0;
    // Free sectors on the medium; 0 without a medium or on a closed disc.
    virtual int32_t FreeBlocks() = 0;
    virtual void SetWriteSpeed(int kBps) = 0;
    // 0 before each copy (load, keep the tray in), 1 after the last copy.
    virtual void MediumControl(int action) = 0;
    // True around a write (before StartWriting until after it ended).
    virtual void SetWriteMode(bool writing) = 0;

    // Starts writing the session; false when it cannot start, with LastError/LastErrorText.
    virtual bool StartWriting(const DiscLayout& layout) = 0;
    virtual int LastError() = 0;
    virtual std::string LastErrorText() = 0;

    // Room for `sectors` sectors (1 up to the ring's size) in up to two areas. Waits while the
    // ring is full; false when the write failed, was cancelled or the medium is gone.
    virtual bool Reserve(int sectors, Reservation& out) = 0;
    // Hands the first `sectors` reserved sectors on to the disc.
    virtual void Commit(int sectors) = 0;
    // Wakes a Reserve that waits for room (it returns false). Any thread.
    virtual void CancelWriting() = 0;
    // Ends the session after the last sector (or an abort) and waits for the drive;
    // true when the disc was written completely and well.
    virtual bool FinishWriting() = 0;
    // After an aborted write: stops the drive's job and leaves the medium in a usable state.
    virtual void Repair() = 0;
    // Last step of a write: lets the drive go.
    virtual void Close() = 0;

    // A rewritable disc that holds something or is blank is in the drive.
    virtual bool IsErasable() = 0;
    // Blanks the disc (quick: the table of contents only); returns when the erase has ended,
    // false when it failed (LastErrorText tells why).
    virtual bool Erase(bool quick) = 0;
    // Percent 0..100 while Erase runs; any thread.
    virtual double EraseProgress() = 0;
};

class Engine {
public:
    virtual ~Engine() = default;
    // Finds the devices; false when none could be looked for.
    virtual bool Initialise() = 0;
    virtual int DeviceCount() = 0;
    // Null for an index outside the list.
    virtual std::shared_ptr<Device> DeviceAt(int index) = 0;
    virtual void Shutdown() = 0;
};

struct EngineOptions {
    // Image recorders, one per folder, listed first.
    std::vector<std::string> imageFolders;
    // libburn drive addresses (e.g. "/dev/sr0", "stdio:/path") listed after them.
    std::vector<std::string> driveAddresses;
    // Also look for the system's drives.
    bool scanDrives = true;
};

// Options from the environment: SONAVELLE_CD_IMAGE_RECORDER names image folders
// (':'-separated) — a test and demonstration seam; SONAVELLE_CD_BURNER_DRIVES names libburn
// addresses (';'-separated, so "stdio:/path" keeps its ':'). The system's drives are
// scanned only when neither is set, so a test never touches a real drive.
EngineOptions EngineOptionsFromEnvironment();
std::unique_ptr<Engine> CreateEngine();  // from the environment
std::unique_ptr<Engine> CreateEngine(const EngineOptions& options);

// Drives a whole write on one thread: StartWriting, every sector of `sectors`
// (layout.Sectors() × 2352 bytes; missing bytes are zero) in reservations of `chunk`
// sectors, FinishWriting, Close. True when every step succeeded. Fixtures and benches use it.
bool WriteWholeDisc(Device& device, const DiscLayout& layout, const std::vector<uint8_t>& sectors, int chunk = 10);

}  // namespace burner
