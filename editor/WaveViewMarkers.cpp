// The wave view's marker, region and sampler-loop commands: each adds one anchor to the
// document's wave in an undoable edit. Disabled while the document runs a task (its
// anchors are put back when the task ends), enabled while it plays.
#include <algorithm>

#include "common/engine/Anchors.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "editor/AudioDocIds.h"
#include "editor/DocumentDialogs.h"
#include "editor/WaveView.h"
#include "editor/WaveViewEffects.h"
#include "editor/WaveViewIds.h"

namespace waveeffects {

namespace {

constexpr UINT IDS_UNDO_ADD_MARKER = 510;  // "Marke hinzufügen"
constexpr UINT IDS_UNDO_ADD_LOOP = 554;    // "MIDI-Sampler-Loop hinzufügen"

CComQIPtr<IAnchorList> AnchorsOrSay(CAudioDoc& doc) {
    CComQIPtr<IAnchorList> anchors(doc.GetWave());
    if (!anchors) GetAudioDocHost().ShowMessageById(IDS_COM_CLASS_MISSING);
    return anchors;
}

void AddInEdit(CAudioDoc& doc, IAnchorList* anchors, IBaseAnchor* anchor, const std::string& description) {
    doc.GetWave()->BeginEdit(1, CComBSTR(description));
    anchors->Add(anchor, nullptr);
    doc.GetWave()->EndEdit();
    doc.UpdateAllViews(nullptr, CAudioDoc::kHintInfo, nullptr);
}

// The number for the next generated name: the counter, or past the highest number a name
// of that pattern already carries (a reopened file starts the counter at 1 again).
int NextNumber(IAnchorList* anchors, const std::string& format, int counter) {
    const std::size_t at = format.find("%d");
    if (at == std::string::npos) return counter;
    const std::string prefix = format.substr(0, at), suffix = format.substr(at + 2);
    int next = counter;
    LONGLONG position = 0;
    anchors->GetHeadPosition(&position);
    for (; position != 0; anchors->GetNext(&position)) {
        CComPtr<IBaseAnchor> anchor;
        CComBSTR bstr;
        if (FAILED(anchors->GetAt(position, &anchor)) || !anchor || FAILED(anchor->GetName(&bstr))) continue;
        const std::string name = BstrToUtf8(bstr);
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        next = std::max(next, std::stoi(digits) + 1);
    }
    return next;
}

bool AskName(bool region, std::string& name) {
    CAddAnchorDlg dialog(region);
    if (dialog.DoModal() != IDOK) return false;
    name = dialog.m_strName;
    return true;
}

}  // namespace

std::uint32_t CentsToFraction(int cents) { return std::uint32_t(std::int64_t(cents) * 0xFFFFFFFFLL / 100); }

int FractionToCents(std::uint32_t fraction) {
    return int((std::uint64_t(fraction) * 100 + 0x7FFFFFFFULL) / 0xFFFFFFFFULL);
}

void AddMarker(CWaveView& view, bool named) {
    CAudioDoc* doc = view.GetAudioDoc();
    if (!doc || doc->HasTask()) return;
    std::string name;
    if (named && !AskName(false, name)) return;
    CComQIPtr<IAnchorList> anchors = AnchorsOrSay(*doc);
    if (!anchors) return;
    if (!named) {
        const std::string format = LoadResString(IDS_MARKER_NAME);
        view.m_nMarkerCount = NextNumber(anchors, format, view.m_nMarkerCount);
        name = FormatText(format, {std::to_string(view.m_nMarkerCount++)});
    }
    CComPtr<IBaseAnchor> marker;
    if (FAILED(marker.CoCreateInstance(CLSID_Marker)) || !marker) return;
    marker->SetName(CComBSTR(name));
    marker->SetPosition(view.GetCursor());
    AddInEdit(*doc, anchors, marker, LoadResString(IDS_UNDO_ADD_MARKER));
}

void AddRegion(CWaveView& view, bool named) {
    CAudioDoc* doc = view.GetAudioDoc();
    const CSection selection = view.GetSelection();
    if (!doc || doc->HasTask() || selection.GetLength() <= 0) return;
    std::string name;
    if (named && !AskName(true, name)) return;
    CComQIPtr<IAnchorList> anchors = AnchorsOrSay(*doc);
    if (!anchors) return;
    // A named region uses up a number too.
    const std::string format = LoadResString(IDS_REGION_NAME);
    if (!named) view.m_nRegionCount = NextNumber(anchors, format, view.m_nRegionCount);
    const int number = view.m_nRegionCount++;
    if (!named) name = FormatText(format, {std::to_string(number)});
    CComPtr<IRegion> region;
    if (FAILED(region.CoCreateInstance(CLSID_RegionMarker)) || !region) return;
    region->SetName(CComBSTR(name));
    region->SetPosition(selection.m_start);
    region->SetLength(selection.GetLength());
    AddInEdit(*doc, anchors, region, std::string());
}

void AddLoop(CWaveView& view) {
    CAudioDoc* doc = view.GetAudioDoc();
    const CSection selection = view.GetSelection();
    if (!doc || doc->HasTask()) return;
    CComQIPtr<IAnchorList> anchors = AnchorsOrSay(*doc);
    CComQIPtr<ISamplerInfo> pitch(doc->GetWave());
    if (!anchors) return;
    // Without the sampler's pitch there is nothing to store the loop's note in.
    if (!pitch) {
        GetAudioDocHost().ShowMessageById(IDS_COM_CLASS_MISSING);
        return;
    }
    CAddLoopDlg dialog;
    LONG note = 60;
    ULONG fraction = 0;
    pitch->GetPitch(&note, &fraction);
    dialog.m_nRootNote = int(note);
    dialog.m_nFineTune = FractionToCents(std::uint32_t(fraction));
    if (dialog.DoModal() != IDOK) return;
    pitch->SetPitch(dialog.m_nRootNote, ULONG(CentsToFraction(dialog.m_nFineTune)));
    doc->GetWave()->BeginEdit(1, CComBSTR(LoadResString(IDS_UNDO_ADD_LOOP)));
    if (dialog.m_bCrossfade) doc->CrossfadeLoop(dialog.m_nCrossfadeLength, dialog.m_nCrossfadeType == 1, selection);
    CComPtr<ISamplerLoop> loop;
    if (SUCCEEDED(loop.CoCreateInstance(CLSID_SamplerLoop)) && loop) {
        loop->SetPosition(selection.m_start);
        loop->SetLength(selection.GetLength());
        // 0 is the engine's infinite loop.
        loop->SetLoopCount(dialog.m_nLoopMode == 1 ? dialog.m_nRepeats : 0);
        anchors->Add(loop, nullptr);
    }
    doc->GetWave()->EndEdit();
    // The crossfade changed audio too: every view redraws, the panes refill.
    doc->UpdateAllViews(nullptr, dialog.m_bCrossfade ? CAudioDoc::kHintAll : CAudioDoc::kHintInfo, nullptr);
}

}  // namespace waveeffects
