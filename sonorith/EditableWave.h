// The editable wave: a document's audio, anchors and sampler pitch, with the edit
// bracket that reports undo states.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "common/engine/Anchors.h"
#include "sonorith/AnchorList.h"
#include "common/engine/Devices.h"
#include "common/engine/Wave.h"
#include "sonorith/core/Cursors.h"
#include "sonorith/core/EditJournal.h"

namespace sonorith {
class EditableWave;
}

// Internal face: the implementation behind an IUnknown, for wave-to-wave operations.
struct ISonorithWave : IUnknown {
    virtual sonorith::EditableWave* Self() = 0;
};
COM_INTERFACE_ID(ISonorithWave, "{F44E155A-A4C0-4A10-8A73-23AD3B4E5F0A}");

namespace sonorith {

// Everything an undo state carries.
struct WaveState {
    static constexpr SHORT kDefaultBits = 16;
    static constexpr LONG kDefaultUnityNote = 60;
    ContentPtr audio = Content::Empty(Content::kDefaultRate, 0);
    SHORT bits = kDefaultBits;
    AnchorList anchors;
    LONG unityNote = kDefaultUnityNote;
    ULONG fineTune = 0;
};

class EditableWave final
    : public ComObject<EditableWave, IEditableWave, IWaveData, IAnchorList, ISamplerInfo, IConnectionPointContainer,
                       IWaveOutputDriverSource, ISonorithContent, ISonorithWave, IWaveDisplayPeaks,
                       IEditJournalInfo, IAnchorListDiff, IAnchorMove>,
      AnchorOwner {
public:
    EditableWave();
    ~EditableWave() override;

    // IEditableWave
    HRESULT BeginEdit(LONG undoable, BSTR description) override;
    HRESULT EndEdit() override;
    HRESULT Remove(LONGLONG start, LONGLONG end) override;
    HRESULT Insert(LONGLONG position, IUnknown* source, LONGLONG sourceStart, LONGLONG length) override;
    HRESULT InsertWave(LONGLONG position, IUnknown* wave) override;
    HRESULT Assign(IUnknown* source, LONGLONG sourceStart, LONGLONG length) override;
    HRESULT Clear() override;
    HRESULT SetFormat(LONG rate, SHORT channels, SHORT bits) override;
    HRESULT GetResolution(SHORT* bits) override;
    HRESULT CopyTo(IUnknown* target, LONGLONG start, LONGLONG end) override;
    HRESULT TransferTo(IUnknown* target) override;
    HRESULT GetPeaks(LONGLONG start, LONGLONG end, SAFEARRAY* peaks) override;
    // IWaveDisplayPeaks
    HRESULT GetDisplayPeaks(LONGLONG start, LONGLONG end, SAFEARRAY* peaks) override;
    HRESULT SetOutputDriver(IUnknown* outputDriver) override;
    HRESULT Close() override;

    // IWaveData
    HRESULT Read(LONGLONG cursor, SAFEARRAY* block) override;
    HRESULT Seek(LONGLONG cursor, LONGLONG frame) override;
    HRESULT GetFormat(LONG* rate, SHORT* channels) override;
    HRESULT GetLength(LONGLONG* frames) override;
    HRESULT Open(LONGLONG* cursor) override;
    HRESULT Close(LONGLONG cursor) override;

    // IAnchorList
    HRESULT Add(IUnknown* anchor, LONGLONG* position) override;
    HRESULT GetCount(REFGUID type, LONG* count) override;
    HRESULT GetHeadPosition(LONGLONG* position) override;
    HRESULT GetNext(LONGLONG* position) override;
    HRESULT GetAt(LONGLONG position, IBaseAnchor** anchor) override;
    HRESULT RemoveAt(LONGLONG position) override;
    HRESULT RemoveAll() override;

    // IAnchorListDiff
    HRESULT GetMark(IUnknown** mark) override;
    HRESULT GetChangedKeys(IUnknown* mark, SAFEARRAY** keys) override;

    // IAnchorMove
    HRESULT PutMoved(IUnknown* mark, LONGLONG start, LONGLONG end, LONGLONG frames, LONG keepTime) override;

    // AnchorOwner
    void AnchorChanged(IBaseAnchor* anchor, LONGLONG key, const AnchorRecord* before,
                       const AnchorRecordPtr& now) override;

    // ISamplerInfo
    HRESULT GetPitch(LONG* unityNote, ULONG* fineTune) override;
    HRESULT SetPitch(LONG unityNote, ULONG fineTune) override;

    // IConnectionPointContainer
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;

    HRESULT GetContent(ContentPtr* out) override;
    // A copy of the state, unless an edit is open (then it may be half done) or its undo
    // step is still being handed to the document.
    bool SettledState(WaveState* out);
    // IEditJournalInfo
    HRESULT SetJournalDocument(BSTR name, LONG modified) override;
    // What the journal says of the document.
    void JournalDocument(std::string* name, bool* modified);
    // IWaveOutputDriverSource: the driver set last, none after Close.
    HRESULT GetOutputDriver(IUnknown** driver) override;

    EditableWave* Self() override { return this; }

private:
    ContentPtr Current();
    // Under the lock, after a change. The journal's writer is woken only for a settled
    // wave: inside an edit it would find nothing to write and wait for this wave's lock
    // meanwhile; the edit's end wakes it.
    void Touched() {
        if (editDepth_ == 0) journal_.Touch();
    }
    // Replaces the whole state; the old one is returned, to be dropped outside the lock.
    WaveState Exchange(WaveState state);
    HRESULT InsertSlice(LONGLONG position, IUnknown* source, LONGLONG sourceStart, LONGLONG length);

    std::mutex mutex_;
    WaveState state_;
    std::shared_ptr<AnchorHome> home_ = std::make_shared<AnchorHome>();
    // Where the last walk of the anchors stands: the next GetNext and GetAt of a walk
    // take one step from there instead of a search from the top.
    struct AnchorWalk {
        AnchorList list;  // the version walked, which keeps its nodes alive
        AnchorList::const_iterator at;
    } walk_;
    // The entry of `key` through the walk, moving the walk there when it stands elsewhere.
    const AnchorEntry* Walked(LONGLONG key);
    int editDepth_ = 0;
    bool storingStep_ = false;  // an undoable edit ended, its step not yet handed over
    bool undoable_ = false;
    std::u16string description_;
    bool hasDescription_ = false;
    std::optional<WaveState> before_;
    std::string journalName_;
    bool journalModified_ = true;  // until the document says otherwise
    CComPtr<IUnknown> outputDriver_;
    CursorTable cursors_;
    ConnectionPoint events_;
    EditJournal journal_{this};  // last: stops writing before the state goes
};

}  // namespace sonorith
