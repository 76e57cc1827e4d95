// The audio document: writing an edited clip back into its multitrack session.
#include "common/engine/Mixer.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocIds.h"
#include "platform/ui/Resources.h"

namespace {
// The mixer event that has the session's windows read the session anew (their clip
// pictures too); a source's new audio raises none of its own.
constexpr LONG kSessionChanged = 1;
}  // namespace

std::int64_t FindClipPosition(IUnknown* source, ITrack* track) {
    if (!source || !track) return 0;
    CComPtr<IUnknown> wanted;
    source->QueryInterface(&wanted);
    LONGLONG key = 0;
    if (FAILED(track->GetFirstClipPosition(&key))) return 0;
    while (key != 0) {
        CComPtr<IUnknown> clip, same;
        if (SUCCEEDED(track->GetClipAt(key, &clip)) && clip && SUCCEEDED(clip->QueryInterface(&same)) && same == wanted)
            return key;
        if (FAILED(track->GetNextClipPosition(&key))) break;
    }
    return 0;
}

bool CAudioDoc::ClipHasSession() const {
    CComQIPtr<IWaveSource> source(m_pClipLink);
    CComPtr<ITrack> track;
    CComPtr<IMixer> mixer;
    if (source) source->GetTrack(&track);
    if (track) track->GetMixer(&mixer);
    return mixer && FindClipPosition(source, track) != 0;
}

bool CAudioDoc::UpdateMultitrackClip() {
    CComQIPtr<IWaveSource> source(m_pClipLink);
    if (!source) return false;
    CComPtr<ITrack> track;
    CComPtr<IMixer> mixer;
    LONGLONG oldLength = 0;
    source->GetTrack(&track);
    source->GetLength(&oldLength);
    if (track) track->GetMixer(&mixer);
    if (!track || !mixer) return false;
    mixer->BeginEdit(-1, CComBSTR(LoadResString(IDS_CLIP_EDIT)));
    source->SetWave(m_pWave);
    if (const LONGLONG key = FindClipPosition(source, track); key != 0) {
        LONGLONG newLength = 0, start = 0, end = 0;
        source->GetLength(&newLength);
        track->GetClipStart(key, &start, &end);
        // The clip keeps its start and grows or shrinks with its source; a source that
        // had no length gives the clip the new one.
        LONGLONG newEnd = start + newLength;
        if (oldLength > 0) {
            LONGLONG product = 0;
            newEnd = __builtin_mul_overflow(end - start, newLength, &product)
                         ? start + LONGLONG((long double)(end - start) * newLength / oldLength)
                         : start + product / oldLength;
        }
        track->SetClipTimes(key, start, newEnd);
    }
    mixer->EndEdit();
    mixer->FireEvent(kSessionChanged, source);
    return true;
}
