// CAudioDoc: the document of one audio window. The engine's editable wave holds the
// samples, markers, regions, loops and sampler pitch; the document adds the undo and
// redo history, the text tags, tempo and key, the temporary storage that decoders and
// tasks write into, and the one task that may run on the audio.
//
// While a task is current nothing else changes the wave or the storage: the document's
// own edits refuse (false), its commands are disabled, and views ask HasTask.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/engine/Anchors.h"
#include "common/engine/Filters.h"
#include "common/engine/Wave.h"
#include "processing/Section.h"
#include "common/TimeString.h"
#include "platform/com/Com.h"
#include "platform/ui/Object.h"
#include "platform/ui/Resources.h"
#include "platform/ui/SavedUndoPosition.h"
#include "processing/Task.h"
#include "processing/TaskDocument.h"
#include "services/WizardDoc.h"

// One undo or redo step: its name and the wave content from before (or after) it.
class CEditingState {
public:
    // Moves the whole content of `source` into a wave of the step's own (no samples
    // are copied). Null when that wave cannot be made; `source` is then unchanged.
    static std::unique_ptr<CEditingState> Create(const std::string& description, IEditableWave* source);

    std::string m_description;
    CComPtr<IEditableWave> m_state;
    // What the status bar said of the edit (a plug-in's tail cut at the limit): it shows
    // while the edit is the newest in effect.
    std::string m_notice;
};

// The hint object of hint 5: the section that was replaced, in its new extent.
class CSectionHint : public CObject, public CSection {
public:
    explicit CSectionHint(const CSection& section) : CSection(section) {}
    // The section's audio is the `replaced` frames of before at another rate: positions
    // in it keep their time (a view keeps its cursor and selection there, as the anchors).
    CSectionHint(const CSection& section, std::int64_t replaced) : CSection(section), m_replacedLength(replaced) {}
    std::int64_t m_replacedLength = -1;
};

// Thrown by the constructor when the engine's wave or storage cannot be made; the user
// has been told. NewAudioDocument turns it into "no document".
class CAudioDocCreateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Maps a position across a section [s, e) that was replaced by ratio × its length.
// The key of the clip of `track` that plays `source` (the same object); 0 when none.
std::int64_t FindClipPosition(IUnknown* source, struct ITrack* track);

std::int64_t MapAnchorPosition(const CSection& section, std::int64_t position, double ratio);

// out[i] = a fading into b over `total` frames, of which these are frames
// first … first + frames − 1 (so a long fade can be done in pieces). Linear, or with
// equal power √(1 − t)·a + √t·b.
void Crossfade(const float* a, const float* b, float* out, std::int64_t frames, int channels, bool equalPower,
               std::int64_t first = 0, std::int64_t total = -1);

class CAudioDoc : public CWizardDoc, public ITaskDocument {
public:
    // Update hints.
    enum Hint : LPARAM {
        kHintAll = 0,          // anything may have changed (task finished, undo, redo)
        kHintInfo = 1,         // tags, tempo, key, pitch or anchors changed
        kHintNewAudio = 2,     // new document, file opened, audio loaded
        kHintTaskStarted = 3,  // a task started
        kHintDisplay = 4,      // display settings changed
        kHintSection = 5,      // a section was replaced; the object is a CSectionHint
        kHintDevices = 6,      // the recording and playback devices were chosen anew
        kHintTaskEnded = 7,    // the task's work has ended; the document applies it next
    };

    // Throws CAudioDocCreateError (after telling the user) when the wave or the
    // storage cannot be made.
    CAudioDoc();
    ~CAudioDoc() override;

    IEditableWave* GetWave() const override { return m_pWave; }
    IWaveStorage* GetStorage() const override { return m_pStorage; }
    std::int64_t GetLength() const;
    LONG GetSampleRate() const override;
    SHORT GetChannelCount() const override;
    SHORT GetResolution() const;
    void SetOutputDriver(IUnknown* driver);
    void SetClipLink(IUnknown* source);
    IUnknown* GetClipLink() const { return m_pClipLink; }
    // Mode, rate and beat grid of this document; never a zero divisor.
    void InitTimeString(CTimeString& text) const;
    // Replaces the whole audio without an undo step; false while a task is current.
    bool LoadAudioData(IWaveData* data);

    // Framework.
    void SetTitle(const std::string& title) override;
    void SetPathName(const std::string& path, bool addToRecent = true) override;
    void SetModifiedFlag(bool modified = true) override;
    bool OnNewDocument() override;
    bool OnOpenDocument(const std::string& path) override;
    // The open's steps: the reader opened on the file into the storage (a file cut short
    // offered as such; false when it is not taken, its refusal told); the decoding into the
    // storage (false when there is no document, the cause told; *damaged: parts of it are
    // silence); the stored audio taken into the wave as the file, unchanged (false when
    // there is none; its length in *length); the file's anchors and pitch; its tags, tempo
    // and codings; the message for metadata that was passed over.
    bool OpenImport(IImportFilter* reader, const std::string& path, bool* truncated);
    bool DecodeImport(IImportFilter* reader, const std::string& path, SHORT channels, SHORT bits, LONG rate,
                      bool* damaged);
    bool TakeDecodedAudio(const std::string& path, LONG rate, SHORT channels, SHORT bits, bool truncated,
                          LONGLONG* length);
    void TakeFileAnchorsAndPitch(IImportFilter* reader);
    void TakeFileDetails(IImportFilter* reader, LONGLONG length, LONG rate);
    void ReportSkippedMetadata(IImportFilter* reader, const std::string& path);
    // Asks whether to open the part of a file cut short that is there; true when the
    // reader was told to take it.
    bool OfferTruncatedFile(IImportFilter* reader, const std::string& path);
    // The message for a file that is not read (Open's or the filter choice's result;
    // the reader where one opened it), naming why. Always false.
    bool RefuseFile(const std::string& path, HRESULT cause, IImportFilter* reader = nullptr);
    // After the decoding: false when it found damage (parts now silence) and the user
    // does not take the file so; *damaged tells whether it found any.
    bool AcceptDamagedAudio(IImportFilter* reader, const std::string& path, LONG rate, bool* damaged);
    // The message for a file whose audio found no room in the temporary folder.
    static void ReportTemporaryFolderFull(const std::string& path, std::uint64_t neededBytes);
    // The same in another message of the same four fields (what, folder, MB needed, MB free).
    static void ReportTemporaryFolderFull(UINT message, const std::string& what, std::uint64_t neededBytes);
    bool CanCloseFrame(CFrameWnd* frame) override;
    bool SaveModified() override;

    // Saving. `filter` may be null (chosen by the extension); `source` null writes the
    // document itself, which then takes the path and becomes clean. True only when
    // the file was written completely.
    virtual bool SaveToFile(const std::string& path, IExportFilter* filter, IUnknown* source);
    std::string WrittenEncodingName(IExportFilter* filter) const;
    bool ConfirmEncodingLoss(const std::string& path, IExportFilter* filter);
    bool DoSaveAs(IUnknown* source);

    // Edits, undo and redo.
    void OnFireStoreUndo(BSTR description, IUnknown* state);
    // count < 0 undoes −count steps, count > 0 redoes; clamped to the list. False while
    // a task is current.
    bool UndoSteps(int count);
    void GetUndoDescriptions(std::vector<std::string>& list) const;
    void GetRedoDescriptions(std::vector<std::string>& list) const;
    std::size_t GetUndoCount() const { return m_undoList.size(); }
    std::size_t GetRedoCount() const { return m_redoList.size(); }
    bool InterpolateSelection(CSection section, DWORD channelMask);
    std::int64_t FindZeroCrossing(std::int64_t position, std::int32_t distance);

    // Markers, regions, loops and tracks.
    void SnapshotAnchors(IUnknown* wave);
    // `keepTime`: the new audio is the section's own followed by a tail (IAudioTask::KeepsTime).
    void RestoreAnchors(const CSection& section, std::int64_t newLength, bool keepTime = false);
    void MoveAnchorsWith(const CSection& section, const std::function<void()>& change) override;
    void DetectTracks(std::vector<CSection>& tracks, double minPause, double minTrack, float threshold);
    void SetTrackRegions(std::vector<CSection>& tracks);
    void SplitIntoTracks(bool alwaysRegions);
    bool CrossfadeLoop(int percent, bool equalPower, CSection loop);
    std::size_t GetAnchorSnapshotSize() const { return m_anchorSnapshotSize; }

    // Tasks: at most one, owned by the document while current.
    bool StartTask(IAudioTask* task);
    // Applies the stopped task's result: once the task says its work has ended, or when
    // the view's timer finds it no longer runs (a task that cannot say, a stopped one).
    void OnTaskFinished();
    bool HasTask() const { return m_pTask != nullptr; }
    // The processing operations: a task on the section's masked channels, started as the
    // document's task; Normalize asks for its level first (false when cancelled).
    bool Normalize(const CSection& section, DWORD channelMask);
    bool RemoveDCOffset(const CSection& section, DWORD channelMask);
    bool Reverse(const CSection& section, DWORD channelMask);
    // Starts a task of a menu command (when none runs), known by that command's name.
    bool StartCommandTask(UINT command, std::unique_ptr<IAudioTask> task);
    // Converts the whole document to the format the conversion dialog asks for.
    void OnConvertSampleFormat();
    IAudioTask* GetTask() const { return m_pTask.get(); }

    // Effects (AudioDocEffects.cpp): the effect's settings dialog, then a task.
    bool ApplyEffect(const CLSID& clsid, const CSection& section, DWORD channelMask);
    bool ApplyNoiseReduction(const CSection& section, DWORD channelMask);
    bool ApplyVSTPlugIn(const std::string& path, const CSection& section, DWORD channelMask);
    bool ApplyDirectXPlugIn(const std::string& clsid, const CSection& section, DWORD channelMask);
    // Plug-in command 5000 + n: entry n of the plug-in identifiers.
    bool ApplyPlugIn(UINT id, const CSection& section, DWORD channelMask);
    // The noise analysis's result (1025 magnitudes), used by the next noise reduction.
    bool SetNoiseProfile(const std::vector<float>& profile) override;
    // Through the application's document host.
    int ShowMessageById(UINT id, UINT type) override;
    bool HasNoiseProfile() const { return m_bHasNoiseProfile; }
    // The plug-in tree of the user hive as menu items (commands 5000 …).
    void BuildPlugInMenu(MenuItem& menu);
    void BuildPlugInSubmenu(const std::string& keyPath, MenuItem& menu);
    static std::string FindPlugInName(const std::string& keyPath, const CLSID& clsid);
    const std::vector<std::string>& GetPlugInIds() const { return m_plugInIds; }
    // Properties (32860): tags, tempo, key and sampler pitch.
    void OnEditProperties();
    void OnUpdateEditProperties(CCmdUI* ui);
    // Decodes `path` and inserts it at `position` (one undo step), converted to the
    // document's format; with `asRegion` a region named after the file marks it instead
    // of the file's markers. A document without a format takes the file's; so does one
    // without audio when `emptyTakesFormat` (a format set only in advance).
    bool InsertAudioFile(const std::string& path, std::int64_t position, bool asRegion, bool emptyTakesFormat = false);

    // Writes the audio back into the multitrack clip it was opened from (one undo step
    // of the session); false when the clip is in no session any more.
    bool UpdateMultitrackClip();
    // Whether the linked clip is still in a track of a session (its window may have closed).
    bool ClipHasSession() const;

    // Commands.
    void OnFileSave();
    void OnFileSaveAs();
    void OnUpdateFileSave(CCmdUI* ui);
    void OnUpdateFileSaveAs(CCmdUI* ui);
    void OnStopTask();
    void OnSplitIntoTracks();
    void OnUpdateSplitIntoTracks(CCmdUI* ui);
    void OnSaveRegionsAsFiles();
    void OnUpdateSaveRegionsAsFiles(CCmdUI* ui);

    // Fields.
    std::string m_exportFilterString;
    bool m_bRestoration = false;
    std::string m_strTitle, m_strArtist, m_strAlbum, m_strGenre, m_strYear;
    void* m_pWizardData = nullptr;
    std::int16_t m_nNumerator = 4;
    std::int16_t m_nDenominator = 4;
    std::int32_t m_nBeats = 0;
    float m_fTempo = 120.0f;
    std::int16_t m_nKey = 0;
    // The tempo fields are the document's own (read from its file or set by the user);
    // only then does a saved file state a tempo.
    bool m_bHasTempo = false;
    // How the file it was read from keeps 32-bit samples and text (FILE_CODING_*);
    // Save keeps it.
    LONG m_lFileCoding = 0;
    // The texts of that file it held in Windows-1252 beside UTF-8 ones (IFileTextCoding).
    CComBSTR m_windows1252Texts;
    // The sample encoding of the file it was read from where no export writes it again;
    // a save names it and what it writes instead.
    std::string m_strUnwritableEncoding;

private:
    void TellJournal();
    void Connect();
    void Disconnect();
    CComPtr<IWaveStorage> CreateStorage();
    // Drops finished runs nobody collected (a cancelled decode, a failed task), so the
    // next GetWave hands out the audio just written.
    void DiscardStoredAudio();
    // One run of blocks into the storage: open it, write, then close it for the audio.
    CComPtr<IWaveSink> OpenStorageRun(LONG rate, SHORT channels);
    CComPtr<IWaveData> CloseStorageRun(IWaveSink* sink);
    bool MoveStep(std::vector<std::unique_ptr<CEditingState>>& from, std::vector<std::unique_ptr<CEditingState>>& to);
    // The flag as an edit, undo or redo leaves it: clean again exactly at the undo
    // position of the last save.
    void SetModifiedAtUndoPosition();
    void ApplyModifiedFlag(bool modified);

    std::vector<float> m_noiseProfile;
    bool m_bHasNoiseProfile = false;
    std::vector<std::string> m_plugInIds;

    std::vector<std::unique_ptr<CEditingState>> m_undoList;
    std::vector<std::unique_ptr<CEditingState>> m_redoList;
    CSavedUndoPosition m_savedAt;
    // The anchors as they were before an edit (a mark of the wave's list), and how many.
    CComPtr<IUnknown> m_anchorSnapshot;
    std::size_t m_anchorSnapshotSize = 0;
    CComPtr<IUnknown> m_pClipLink;
    DWORD m_dwCookie = 0;
    CComPtr<IDispatch> m_pEventSink;
    std::unique_ptr<IAudioTask> m_pTask;
    // Gone with the document: work posted from a task's thread finds it so.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // What the user knows the running task by, where that is not its description: the
    // menu command that started it ("Umkehren", where the task says "Dreht um").
    std::string m_taskName;
    CComPtr<IEditableWave> m_pWave;
    CComPtr<IWaveStorage> m_pStorage;
};

// The document templates' factory: a new CAudioDoc (or class derived from it), null
// when it could not be made.
template <class Doc>
CDocument* NewAudioDocument() {
    try {
        return new Doc;
    } catch (const CAudioDocCreateError&) {
        return nullptr;
    }
}
