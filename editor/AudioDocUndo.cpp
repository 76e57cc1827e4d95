// The audio document: undo steps from the wave's edits, undo and redo, interpolation
// of a short damaged range and the search for a zero crossing.
#include "editor/AudioDoc.h"

#include <algorithm>

#include "editor/AudioDocHost.h"
#include "editor/AudioDocIds.h"
#include "editor/AudioDocTools.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiHost.h"

void CAudioDoc::OnFireStoreUndo(BSTR description, IUnknown* state) {
    // The saved content was on the redo list, which this edit empties.
    m_savedAt.NewStep(m_undoList.size());
    CComQIPtr<IEditableWave> before(state);
    std::unique_ptr<CEditingState> step = before ? CEditingState::Create(BstrToUtf8(description), before) : nullptr;
    if (!step) {
        SetModifiedFlag(true);
        return;
    }
    // What the status bar said of the edit before goes with it.
    if (!m_undoList.empty() && !m_undoList.back()->m_notice.empty()) GetAudioDocHost().ShowStatusText({});
    m_undoList.push_back(std::move(step));
    m_redoList.clear();
    SetModifiedAtUndoPosition();
}

bool CAudioDoc::MoveStep(std::vector<std::unique_ptr<CEditingState>>& from,
                         std::vector<std::unique_ptr<CEditingState>>& to) {
    std::unique_ptr<CEditingState>& taken = from.back();
    // The current content goes into a step of the same name on the other list, then
    // the taken step's content becomes the wave's.
    std::unique_ptr<CEditingState> current = CEditingState::Create(taken->m_description, m_pWave);
    if (!current) return false;
    current->m_notice = taken->m_notice;
    if (FAILED(taken->m_state->TransferTo(m_pWave))) {
        current->m_state->TransferTo(m_pWave);
        return false;
    }
    to.push_back(std::move(current));
    from.pop_back();
    return true;
}

bool CAudioDoc::UndoSteps(int count) {
    if (HasTask()) return false;
    const bool redo = count > 0;
    auto& from = redo ? m_redoList : m_undoList;
    auto& to = redo ? m_undoList : m_redoList;
    const std::size_t steps = std::min<std::size_t>(redo ? std::size_t(count) : std::size_t(-std::int64_t(count)),
                                                    from.size());
    const audiodoc::WaveFormat was = audiodoc::FormatOf(m_pWave);
    const std::string noticeWas = m_undoList.empty() ? std::string() : m_undoList.back()->m_notice;
    m_pWave->BeginEdit(0, nullptr);
    for (std::size_t i = 0; i < steps; ++i)
        if (!MoveStep(from, to)) break;
    m_pWave->EndEdit();
    // What the status bar said of an edit goes and comes back with it.
    const std::string notice = m_undoList.empty() ? std::string() : m_undoList.back()->m_notice;
    if (notice != noticeWas) GetAudioDocHost().ShowStatusText(notice);

    // An undone conversion brings back the old format, which the storage must follow.
    const audiodoc::WaveFormat format = audiodoc::FormatOf(m_pWave);
    if (format.channels > 0) m_pStorage->SetFormat(format.rate, format.channels);
    SetModifiedAtUndoPosition();
    if (format.rate != was.rate) {
        // Another rate: the views keep cursor and selection at their times, as the
        // conversion itself did.
        CSectionHint hint(CSection(0, format.length), was.length);
        UpdateAllViews(nullptr, kHintSection, &hint);
    }
    UpdateAllViews(nullptr, kHintAll);
    return true;
}

void CAudioDoc::GetUndoDescriptions(std::vector<std::string>& list) const {
    for (const auto& step : m_undoList) list.push_back(step->m_description);
}

void CAudioDoc::GetRedoDescriptions(std::vector<std::string>& list) const {
    for (const auto& step : m_redoList) list.push_back(step->m_description);
}

bool CAudioDoc::InterpolateSelection(CSection section, DWORD channelMask) {
    if (HasTask()) return false;
    const audiodoc::WaveFormat format = audiodoc::FormatOf(m_pWave);
    section.m_start = std::clamp<std::int64_t>(section.m_start, 0, format.length);
    section.m_end = std::clamp<std::int64_t>(section.m_end, 0, format.length);
    if (section.m_end <= section.m_start || format.channels <= 0) return false;

    // Ten times the section, centred on it, inside the audio.
    const std::int64_t span = section.GetLength();
    const std::int64_t wanted = span > format.length / 10 ? format.length : 10 * span;
    std::int64_t first = (section.m_start + section.m_end - wanted) / 2;
    first = std::clamp<std::int64_t>(first, 0, format.length);
    const std::int64_t last = std::min(first + wanted, format.length);
    const std::int64_t frames = last - first;
    if (std::int64_t(frames) * format.channels > 0x7FFFFFFF) return false;

    std::unique_ptr<IRangeInterpolator> effect = GetAudioDocHost().CreateInterpolator(format.rate, format.channels);
    CComQIPtr<IWaveData> data(m_pWave);
    if (!effect || !data) return false;

    CSafeArray block(VT_R4, ULONG(frames * format.channels));
    {
        CWaitCursor wait;
        if (FAILED(audiodoc::ReadFrames(data, first, block)) ||
            FAILED(effect->Interpolate(block, LONG(section.m_start - first), LONG(section.m_end - first),
                                       LONG(channelMask))))
            return false;
    }

    CComPtr<IWaveSink> sink = OpenStorageRun(format.rate, format.channels);
    if (!sink) return false;
    CComPtr<IWaveData> audio = SUCCEEDED(sink->Write(block)) ? CloseStorageRun(sink) : nullptr;
    if (!audio) {
        DiscardStoredAudio();
        return false;
    }

    SnapshotAnchors(m_pWave);
    CComBSTR description(LoadResString(IDS_INTERPOLATE));
    m_pWave->BeginEdit(1, description);
    m_pWave->Remove(first, last);
    m_pWave->Insert(first, audio, 0, frames);
    m_pWave->EndEdit();
    RestoreAnchors(CSection(first, last), frames);
    return true;
}

std::int64_t CAudioDoc::FindZeroCrossing(std::int64_t position, std::int32_t distance) {
    CWaitCursor wait;
    CComQIPtr<IWaveData> data(m_pWave);
    const audiodoc::WaveFormat format = audiodoc::FormatOf(m_pWave);
    if (!data || format.channels <= 0) return position;
    const std::int64_t p = std::clamp<std::int64_t>(position, 0, format.length);

    // A crossing at frame f: frame f − 1 below zero and frame f at or above it, on the
    // first channel. Candidates lie in [low, high]; the nearest to p wins.
    std::int64_t low, high;
    const bool backwards = distance <= 0;
    if (backwards) {
        const std::int64_t b = std::min<std::int64_t>(-std::int64_t(distance), p);
        low = p - b + 1;
        high = p;
    } else {
        const std::int64_t c = std::min<std::int64_t>(distance, format.length - p);
        low = p;
        high = p + c - 1;
    }
    low = std::max<std::int64_t>(low, 1);
    high = std::min(high, format.length - 1);
    if (high < low) return p;

    // In pieces, so a long search never holds more than one piece.
    constexpr std::int64_t kPiece = 65536;
    LONGLONG cursor = 0;
    if (FAILED(data->Open(&cursor))) return p;
    std::int64_t found = -1;
    std::int64_t done = 0;
    const std::int64_t candidates = high - low + 1;
    while (found < 0 && done < candidates) {
        const std::int64_t n = std::min(kPiece, candidates - done);
        const std::int64_t pieceLow = backwards ? high - done - n + 1 : low + done;
        // The frame before the first candidate belongs to the piece.
        CSafeArray block(VT_R4, ULONG((n + 1) * format.channels));
        if (FAILED(data->Seek(cursor, pieceLow - 1)) || FAILED(data->Read(cursor, block))) break;
        const float* s = block.data<float>();
        auto crossing = [&](std::int64_t i) { return s[(i - 1) * format.channels] < 0.0f && s[i * format.channels] >= 0.0f; };
        if (backwards) {
            for (std::int64_t i = n; i >= 1 && found < 0; --i)
                if (crossing(i)) found = pieceLow + i - 1;
        } else {
            for (std::int64_t i = 1; i <= n && found < 0; ++i)
                if (crossing(i)) found = pieceLow + i - 1;
        }
        done += n;
    }
    data->Close(cursor);
    return found >= 0 ? found : p;
}
