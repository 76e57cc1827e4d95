// Crash recovery of edited documents from their edit journals.
#include "common/engine/Anchors.h"
#include "common/engine/Wave.h"
#include "sonorith/ClassTable.h"
#include "sonorith/EditableWave.h"
#include "sonorith/StoredWave.h"
#include "sonorith/core/EditJournal.h"
#include "sonorith/filters/SafeSave.h"

namespace sonorith {
namespace {

class EditRecovery final : public ComObject<EditRecovery, IEditRecovery> {
    // Damage reported by the last RecoverEdits call, read back by GetLastDamage; it is reset at
    // the start of every call.
    JournalDamage damage_;

public:
    HRESULT RecoverEdits(BSTR journalPath, IUnknown* wave, IWaveData** audio) override {
        if (!audio) return E_POINTER;
        *audio = nullptr;
        CComQIPtr<IEditableWave> target(wave);
        CComQIPtr<IAnchorList> anchors(wave);
        CComQIPtr<ISamplerInfo> pitch(wave);
        // All three interfaces must be on the same wave, so the journal is never read for a wave
        // that could take only part of the state.
        if (SysStringLen(journalPath) == 0 || !target || !anchors || !pitch) return E_INVALIDARG;
        WaveState state;
        damage_ = {};
        const HRESULT found = RecoverJournal(BstrToUtf8(journalPath), &state, &damage_);
        // A damaged journal still yields a partial state, which is applied, and EDITS_S_DAMAGED is
        // returned at the end so the caller can ask GetLastDamage for the gap.
        if (found != S_OK && found != EDITS_S_DAMAGED) return found;
        // Format, pitch and anchors are applied in that order; the first failure skips the rest
        // and the call returns without handing out any audio.
        HRESULT hr = target->SetFormat(state.audio->Rate(), SHORT(state.audio->Channels()), state.bits);
        if (SUCCEEDED(hr)) hr = pitch->SetPitch(state.unityNote, state.fineTune);
        for (const AnchorEntry& e : state.anchors)
            if (SUCCEEDED(hr)) hr = anchors->Add(e.object, nullptr);
        if (FAILED(hr)) return hr;
        // The samples do not go into target: they are moved into a separate StoredWave, named
        // after the journal, that the caller receives.
        CComPtr<StoredWave> w = MakeComObject<StoredWave>(std::move(state.audio), JournalNameOf(BstrToUtf8(journalPath)));
        *audio = w.Detach();
        return found;
    }

    HRESULT GetEditsDocument(BSTR journalPath, BSTR* name, LONGLONG* lastWritten, LONG* modified) override {
        if (!name || !lastWritten || !modified) return E_POINTER;
        *name = nullptr;
        *lastWritten = 0;
        *modified = 0;
        if (SysStringLen(journalPath) == 0) return E_INVALIDARG;
        JournalImage image;
        std::int64_t written = 0;
        // A journal that cannot be read as a leftover gives S_FALSE with the outputs left cleared,
        // not an error.
        if (!ReadLeftoverJournal(BstrToUtf8(journalPath), &image, &written)) return S_FALSE;
        *name = CComBSTR(image.document).Detach();
        if (!*name) return E_OUTOFMEMORY;
        *lastWritten = written;
        *modified = image.modified ? 1 : 0;
        return S_OK;
    }

    HRESULT GetLastDamage(LONGLONG* missingFrames, LONGLONG* firstMissing) override {
        if (!missingFrames || !firstMissing) return E_POINTER;
        *missingFrames = damage_.missingFrames;
        *firstMissing = damage_.firstMissing;
        return S_OK;
    }

    // Always succeeds once the path is non-empty.
    HRESULT ReleaseEdits(BSTR journalPath) override {
        if (SysStringLen(journalPath) == 0) return E_INVALIDARG;
        ReleaseRecoveredJournal(BstrToUtf8(journalPath));
        return S_OK;
    }

    // Always succeeds once the folder is non-empty.
    HRESULT RemoveDeadSaves(BSTR folder) override {
        if (SysStringLen(folder) == 0) return E_INVALIDARG;
        filters::SafeSave::RemoveDeadParts(BstrToUtf8(folder));
        return S_OK;
    }

    HRESULT GetEditsFile(BSTR journalPath, LONG index, BSTR* audioPath) override {
        if (!audioPath) return E_POINTER;
        *audioPath = nullptr;
        if (SysStringLen(journalPath) == 0 || index < 0) return E_INVALIDARG;
        JournalImage image;
        // An unreadable journal or an index past its file list gives S_FALSE with a null path;
        // with two files, index 2 gives S_FALSE.
        if (!ReadLeftoverJournal(BstrToUtf8(journalPath), &image) || std::size_t(index) >= image.files.size())
            return S_FALSE;
        *audioPath = PathBstr(image.files[std::size_t(index)].path).Detach();
        return *audioPath ? S_OK : E_OUTOFMEMORY;
    }
};

}  // namespace

// Adds the class to the engine's class table during static initialization.
SONORITH_CLASS(EditRecovery, CLSID_EditRecovery, "Sonorith.EditRecovery", "Edit journal recovery",
               &CreateComInstance<EditRecovery>);

}  // namespace sonorith
