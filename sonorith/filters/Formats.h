// The file formats the filters handle, and the libsndfile handle they read through.
#pragma once

#include <sndfile.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/engine/Filters.h"
#include "sonorith/filters/WaveChunks.h"

namespace sonorith::filters {

// Opus is read by the Ogg import; it has an export of its own.
enum class Family { Wave, Aiff, Flac, Ogg, Mp3, Opus };

struct ImportKind {
    Family family;
    CLSID clsid;
    const char* progId;
    const char* description;
    const char* entry;     // file-dialog pair(s)
    const char* patterns;  // "*.a;*.b"
    SHORT priority;
};

struct ExportKind {
    Family family;
    CLSID clsid;
    const char* progId;
    const char* description;
    const char* entry;
    const char* patterns;
    const char* const* extensions;  // null-terminated list, lower case
    SHORT priority;
    bool lossy;
};

// In registry order.
const ImportKind* ImportKinds(std::size_t* count);
const ExportKind* ExportKinds(std::size_t* count);

// Whether a libsndfile format (major | subtype) belongs to the family.
bool FamilyAccepts(Family family, int sfFormat);
// Bits a file of this libsndfile format keeps: 8, 16, 24 or 32 (float, and wider
// integers); lossy codings report 16.
SHORT ResolutionOf(int sfFormat);
// The name of a WAVE or AIFF file's sample encoding that the export filters cannot write
// (they write it as ResolutionOf's bits); empty for the ones they write as read.
std::string UnwritableEncodingOf(int sfFormat);

struct SndfileCloser {
    void operator()(SNDFILE* f) const {
        if (f) sf_close(f);
    }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// A descriptor that closes itself.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.Release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    ~UniqueFd() { Reset(); }
    int Get() const { return fd_; }
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

// Opens a regular file for reading (a FIFO or a device is refused before anything
// reads from it). Failure: STG_E_FILENOTFOUND, STG_E_ACCESSDENIED or E_FAIL.
HRESULT OpenRegularFile(const std::string& path, UniqueFd* fd, std::uint64_t* fileSize);
// libsndfile on its own duplicate of `fd`, read from the start. E_FAIL when it finds
// no audio it can read.
HRESULT OpenSoundFile(int fd, SndfilePtr* file, SF_INFO* info);
// The data chunk of a WAVE file as a file of its own, for libsndfile's virtual I/O.
// Bytes read in place of the file's own at `at`.
struct BytePatch {
    std::uint64_t at = 0;
    std::uint8_t bytes[4] = {};
};
// Lays the patches over `size` bytes read from `offset`.
void ApplyPatches(const std::vector<BytePatch>& patches, std::uint64_t offset, void* buffer, std::size_t size);
struct RawWindow {
    UniqueFd fd;
    std::uint64_t base = 0, size = 0, pos = 0;
    std::vector<BytePatch> patches;  // in the window's own offsets
};
using RawWindowPtr = std::unique_ptr<RawWindow>;
// Whether an Ogg stream's header pages (to the end of its tags, the packet after the
// identification header) pass their checks and lie whole and in sequence, where only
// pages holding tags alone may fail: a flipped bit in a cover picture kept among the tags
// would refuse the whole file, though the audio needs none of it. `patches`: the checks
// that let those pages pass (empty where none fails). False where any other page fails
// (the identification, the setup that shares the tags' last page, the pages' own fields).
bool OggHeadersWhole(int fd, std::uint64_t fileSize, std::vector<BytePatch>* patches);
// Whether a FLAC stream's metadata blocks, STREAMINFO first, lead block by block to its
// first frame.
bool FlacMetadataWhole(int fd, std::uint64_t fileSize);
// libsndfile reading the whole file with `patches` laid over it.
HRESULT OpenPatchedSoundFile(int fd, std::uint64_t fileSize, std::vector<BytePatch> patches, RawWindowPtr* raw,
                             SndfilePtr* file, SF_INFO* info);
// libsndfile reading the audio of `layout`'s data chunk as raw samples of its coding
// (integer, float, A-law, µ-law). E_FAIL for codings it has no raw form of.
HRESULT OpenRawWave(int fd, const wav::Layout& layout, RawWindowPtr* raw, SndfilePtr* file, SF_INFO* info);
// Where `layout` is plain 16-bit PCM whose frames libsndfile would count and read as
// they stand (a RIFF file, the data chunk's size stated), the data chunk as a window
// read directly, and the SF_INFO libsndfile would give (its frames those present);
// E_FAIL for any other layout, which is left to libsndfile.
HRESULT OpenPlainPcm16Wave(int fd, const wav::Layout& layout, RawWindowPtr* raw, SF_INFO* info);
// pread that retries interrupted and short reads.
bool ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t size);
// Where the MPEG audio of a file begins: past its ID3v2 tags and other bytes (a
// tagger's or a download's leftovers, up to `window` bytes of them; 0: to the file's end),
// the first frame header that the next frame's header confirms. False when there is none.
struct MpegStart {
    std::uint64_t tagsEnd = 0;  // where the bytes after the ID3v2 tags begin
    std::uint64_t first = 0;    // the first frame
    std::size_t freeBytes = 0;  // a free-format stream's frame length, padding aside
};
constexpr std::uint64_t kMpegSyncWindow = 64 * 1024;
bool MpegFirstFrame(int fd, std::uint64_t fileSize, std::uint64_t window, MpegStart* start);
// One walk over the frame headers of an MPEG audio stream, from its first frame
// (MpegFirstFrame) to the end of its audio (a tag, noise, the file's end) or to where its
// format changes (streams of other rates or channels joined by `cat`). Other bytes
// between frames (noise, a stray header) are passed over to the next header of the
// stream's kind that the header after it confirms. A frame whose header disagrees with
// the stream's (a bit of it flipped) where the next frame's position gives its length is
// read with the stream's header; frames whose headers were overwritten (a hole) keep
// their time. False when the file holds no MPEG audio.
struct MpegChange {
    std::uint64_t offset = 0;  // of the first frame of the new format
    std::uint64_t frame = 0;   // its number
    long rate = 0;             // and the new format
    int channels = 0;
};
// A frame read with the header the stream gives it.
struct MpegRepair {
    std::uint64_t offset = 0;
    unsigned char header[4] = {};
    std::int64_t audioFrame = -1;  // its number among the audio frames; -1: the frame index
};
// Frames lost between two frames: the bytes from, to stand for `frames` frames, the
// first of them audio frame `audioFrame` (counted before any lost frame is). The frame
// after them needs bytes of theirs where `reservoir` is set.
struct MpegHole {
    std::uint64_t from = 0, to = 0;
    std::int64_t audioFrame = 0;
    std::int64_t frames = 0;
    bool reservoir = false;
};
struct MpegWalk {
    MpegStart start;
    std::uint64_t frames = 0;  // the frames walked, the first included, lost ones too
    std::uint64_t end = 0;     // where the walk stopped: the change, the end of the audio
    bool indexed = false;      // the first frame holds a frame index (Xing, Info or VBRI)
    std::int64_t indexFrames = -1;  // the frames the index counts, where it does
    bool changed = false;      // the format changes at `change`
    MpegChange change;
    // The other bytes passed over between frames: from, to.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> skipped;
    std::vector<MpegRepair> repaired;
    // Bytes of the index's frame read as its writer left them, where they are damaged:
    // its side information, zeros (libmpg123 would decode the frame as audio and drop the
    // delays and the length the index states), or a bit the LAME tag's check finds flipped
    // (the index's counts, the encoder's delays, the tag's name). Where, and the bytes.
    std::vector<std::pair<std::uint64_t, std::vector<unsigned char>>> rewritten;
    std::vector<MpegHole> lost;
    // A frame put in place of a lost one: its header (the stream's, without padding) and length.
    unsigned char silentHeader[4] = {};
    std::size_t silentBytes = 0;
};
bool MpegWalkFrames(int fd, std::uint64_t fileSize, std::uint64_t window, MpegWalk* walk);
// The frame count an AIFF file's header states; false when it states none.
bool AiffDeclaredFrames(int fd, std::uint64_t fileSize, std::uint64_t* frames);

}  // namespace sonorith::filters
