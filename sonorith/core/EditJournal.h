// The edit journal: what an editable wave is made of — format, resolution, sampler
// pitch, anchors and the pieces of stored audio in order, never samples — kept in a
// small file beside the storage files, so that crash recovery gives back a document
// as it was last edited.
//
// One "sonavelle_edits_<pid>_<n>.tmp" per wave, exclusively flock'ed while the wave
// lives. One writer thread looks at every journalled wave about twice a second and,
// when its state changed, writes the whole journal as a new image into the file in
// place, into a slot that holds neither the newest durable image nor the one being made
// durable. The file is made once, under "….new", and renamed into place once written
// and locked (so the name is never unlocked); a slot grows, rarely, by extending the
// file with zeros. Every other write goes to blocks already allocated and written, so
// its sync needs no commit of the file system's journal, which would first write out
// what other programs have written. The file goes with the wave and at clean shutdown.
//
// An image whose audio (the storage files' ranges its pieces reach into) is durable is
// synced at once and says so. Any other is written at once without a sync, marked as
// not durable: a killed process leaves it in the page cache, so the edit is never held
// back behind audio the disk has not taken yet. A syncer thread then makes that audio
// durable, never waiting for what another session appends meanwhile, and rewrites the
// image in place as durable, unless a newer one is durable by then. A recovery takes an
// image written before its audio was durable only when all of that audio is intact (a
// power loss may have taken it), else the durable one before it.
//
// The file: three slots, slot k at k times the slot size, each slot's size a multiple
// of 4096 bytes; an image lies at the start of a slot, the rest is left as it was. What
// is read back is the intact image of the highest generation found at any multiple of
// 4096, so a torn write leaves the image before it, and a file earlier builds wrote
// (two slots, or one image alone) reads as it was.
//
// Layout (little-endian): a 64-byte header — 0 magic "SNVEDITS", 8 version, 12 header
// bytes, 16 pid, 20 channels (16 bits), 22 resolution bits (16), 24 generation, 32 length
// in frames, 40 payload bytes, 48 rate, 52 payload CRC, 56 anchor count, 60 header CRC —
// then the payload: unity note, fine tune; the anchors (kind 8 bits: 0 marker, 1 region,
// 2 sampler loop; position, length 64; loop count 32; name length 32 and UTF-16 units);
// the storage files (file id 64, path length 32, UTF-8 path); the pieces (file index 32,
// all ones for silence; session 32; first frame 64; frames 64); from version 2 on, the
// document's name (length 32, UTF-8) and its flags (32; 1: it held changes); from version
// 3 on, the origins (count 32; each: file index 32, session 32, path length 32 and UTF-8
// path, byte offset 64, frames 64, file size 64, time of last change in ns 64, CRC 32);
// from version 4 on, its state (32; 1: written once the audio it names was durable;
// images of earlier versions always were).
//
// An origin is an opened file that holds a stored run's frames as they are (a WAVE
// file's 16-bit data chunk): the journal names the run without waiting for the storage's
// copy of it to reach the disk, since the file keeps it there. A recovery takes the run
// from the storage where it is intact, else from the file, only while its size and time
// are those named and its frames' bytes give the CRC named; else they are missing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "sonorith/Export.h"
#include "sonorith/core/Content.h"

namespace sonorith {

class EditableWave;
struct WaveState;
struct JournalEntry;

// Lives inside its wave; declared last there, so it is gone before the wave's state.
class EditJournal {
public:
    explicit EditJournal(EditableWave* wave) : wave_(wave) {}
    ~EditJournal();
    EditJournal(const EditJournal&) = delete;
    EditJournal& operator=(const EditJournal&) = delete;

    // From the wave's first edit bracket on, its state is journalled. Cheap, and safe to
    // call under the wave's lock.
    void Start();
    // Writes the journal now when it was started and the state changed; not under the
    // wave's lock.
    void WriteNow();
    // The wave's state changed: the writer looks at it within the interval. Cheap, and
    // safe under the wave's lock.
    void Touch();

private:
    EditableWave* wave_;
    std::shared_ptr<JournalEntry> entry_;
};

constexpr std::uint32_t kJournalVersion = 4;
constexpr std::size_t kJournalHeaderBytes = 64;
constexpr std::uint32_t kJournalNoFile = 0xFFFFFFFF;

struct JournalAnchor {
    std::uint8_t kind = 0;  // 0 marker, 1 region, 2 sampler loop
    std::int64_t position = 0, length = 0;
    std::int32_t loopCount = 1;
    std::u16string name;
};
struct JournalFile {
    std::uint64_t id = 0;  // 0: not checked (a recovered file's)
    std::string path;
};
struct JournalPiece {
    std::uint32_t file = kJournalNoFile;
    std::uint32_t session = 0;
    std::int64_t offset = 0, frames = 0;
};
// A stored run's frames as an opened file holds them.
struct JournalOrigin {
    std::uint32_t file = 0;  // the storage file's index
    std::uint32_t session = 0;
    std::string path;
    std::int64_t offset = 0, frames = 0;
    std::int64_t fileSize = 0, modifiedNs = 0;
    std::uint32_t crc = 0;
};
// A journal's content, as written and as read back.
struct JournalImage {
    std::uint32_t pid = 0;
    std::uint64_t generation = 0;
    std::int32_t rate = 0;
    int channels = 0;
    int bits = 16;
    std::int32_t unityNote = 60;
    std::uint32_t fineTune = 0;
    std::vector<JournalAnchor> anchors;
    std::vector<JournalFile> files;
    std::vector<JournalPiece> pieces;
    std::string document;  // a path, or the title of a document never saved
    bool modified = true;  // journals of version 1 did not say
    std::vector<JournalOrigin> origins;
    bool durable = true;  // written once the audio it names was durable
};

std::vector<unsigned char> EncodeJournal(const JournalImage& image);
// False for anything that is not a whole, intact image.
bool DecodeJournal(const std::vector<unsigned char>& bytes, JournalImage* image);
// Reads a journal file (without locking it).
SONORITH_TEST_API bool ReadJournalFile(const std::string& path, JournalImage* image);

// Audio a recovered journal names that could not be read back intact.
struct JournalDamage {
    std::int64_t missingFrames = 0;
    std::int64_t firstMissing = -1;
};

// The document a leftover journal describes; `path` is its name or its temporary name,
// and of the two the newest intact journal is taken. S_OK with its content and state
// (anchors new objects); EDITS_S_DAMAGED with silence in place of the audio that could
// not be read back, told in *damage; S_FALSE when no journal is intact or none of the
// audio it names can be read; a failure when the journal is held by a running process.
// Nothing is changed on disk. The journal is adopted (deleted at clean shutdown) with
// the first of its audio files.
HRESULT RecoverJournal(const std::string& path, WaveState* out, JournalDamage* damage = nullptr);
// The newest intact journal under `path` or its temporary name, and its file's time of
// last change; false when there is none.
bool ReadLeftoverJournal(const std::string& path, JournalImage* image, std::int64_t* lastWritten = nullptr);
// The name a journal is kept under, for either of its names ("….tmp" for "….new").
std::string JournalNameOf(const std::string& path);

// Tests: called when a journal was written and made durable (a new file whose audio was
// durable under its temporary name, before it is put in place), with each audio file it
// names and the ranges of that file's bytes that are durable.
using DurableRanges = std::vector<std::pair<std::int64_t, std::int64_t>>;
using JournalCommitHook = void (*)(const std::string& journalPath, const JournalImage& image,
                                   const std::vector<std::pair<std::string, DurableRanges>>& durable);
SONORITH_TEST_API void SetJournalCommitHookForTesting(JournalCommitHook hook);
// Tests: called on the syncer thread before it makes the audio of an image that is in
// place but not durable durable, with the ranges durable so far.
SONORITH_TEST_API void SetJournalSyncHookForTesting(JournalCommitHook hook);

// Closes the files a recovered journal that was not adopted keeps open.
void ReleaseRecoveredJournal(const std::string& path);
// Recovered journals whose audio went into a live wave with `file`.
void AdoptJournalsOf(const StorageFile* file);
// A recovered journal whose document went into a live wave, with all the audio it names:
// deleted at clean shutdown, also what the document does not use.
void AdoptRecoveredJournal(const std::string& path);
// Deletes every journal of this process and the adopted leftover ones.
void ShutdownEditJournals();
// Writes every journal whose wave changed since its last write now, with the audio it
// names made durable, as the writer would within the interval.
void SyncEditJournals();
// For an end the user did not choose: the journals of documents that held changes are
// brought up to date and kept, the others deleted as at shutdown. The audio files the
// kept journals name.
std::vector<std::string> KeepChangedEditJournals();

}  // namespace sonorith
