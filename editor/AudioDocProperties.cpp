// The document's properties (32860): tags, tempo, key and the sampler pitch.
#include <cstdlib>
#include <tuple>

#include "editor/AudioDoc.h"

#include "editor/AudioDocHost.h"
#include "editor/AudioDocIds.h"
#include "editor/DocumentDialogs.h"
#include "editor/WaveViewEffects.h"
#include "platform/ui/Dialog.h"

namespace {

constexpr UINT IDS_PROPERTIES = 200;  // "Eigenschaften"

}  // namespace

void CAudioDoc::OnEditProperties() {
    // The sampler pitch interface is required; without it a message is shown and no sheet opens.
    CComQIPtr<ISamplerInfo> pitch(m_pWave);
    if (!pitch) {
        GetAudioDocHost().ShowMessageById(IDS_COM_CLASS_MISSING);
        return;
    }
    CPropertySheet sheet(IDS_PROPERTIES);
    CMetaTagPage tags;
    CTempoKeyPage tempo(GetLength(), GetSampleRate());
    tags.m_strTitle = m_strTitle;
    tags.m_strArtist = m_strArtist;
    tags.m_strAlbum = m_strAlbum;
    tags.m_strYear = m_strYear;
    tags.m_strGenre = m_strGenre;
    tempo.m_strNumerator = std::to_string(m_nNumerator);
    tempo.m_strDenominator = std::to_string(m_nDenominator);
    tempo.m_nBeats = m_nBeats;
    tempo.m_fTempo = m_fTempo;
    // The page's key index is one below the stored key; a stored 5 shows as index 4 and is stored
    // back as 5.
    tempo.m_nKey = m_nKey <= 0 ? 0 : m_nKey - 1;
    // These defaults remain if GetPitch leaves the outputs untouched.
    LONG note = 60;
    ULONG fraction = 0;
    pitch->GetPitch(&note, &fraction);
    tempo.m_nRootNote = int(note);
    tempo.m_nFineTune = waveeffects::FractionToCents(std::uint32_t(fraction));
    // OK and "Anwenden" both take the pages' values.
    auto take = [&] {
        m_strTitle = tags.m_strTitle;
        m_strArtist = tags.m_strArtist;
        m_strAlbum = tags.m_strAlbum;
        m_strYear = tags.m_strYear;
        m_strGenre = tags.m_strGenre;
        const auto before = std::make_tuple(m_nNumerator, m_nDenominator, m_fTempo, m_nBeats, m_nKey);
        const long numerator = std::strtol(tempo.m_strNumerator.c_str(), nullptr, 10);
        // Text that is not a number parses as 0 and becomes 1; values above 32767 are limited to
        // it.
        m_nNumerator = std::int16_t(numerator < 1 ? 1 : numerator > 32767 ? 32767 : numerator);
        m_nDenominator = std::int16_t(std::strtol(tempo.m_strDenominator.c_str(), nullptr, 10));
        m_fTempo = tempo.m_fTempo;
        m_nBeats = tempo.m_nBeats;
        m_nKey = std::int16_t(tempo.m_nKey > 0 ? tempo.m_nKey + 1 : 0);
        // m_bHasTempo is set only when a tempo field actually changed, and it is never cleared
        // here.
        if (std::make_tuple(m_nNumerator, m_nDenominator, m_fTempo, m_nBeats, m_nKey) != before) m_bHasTempo = true;
        pitch->SetPitch(tempo.m_nRootNote, ULONG(waveeffects::CentsToFraction(tempo.m_nFineTune)));
        SetModifiedFlag(true);
        UpdateAllViews(nullptr, kHintInfo);
    };
    sheet.AddPage(&tags);
    sheet.AddPage(&tempo);
    // Apply runs the same lambda, so views and the modified flag update without closing the sheet.
    sheet.SetApplyHandler(take);
    // After Apply, OK takes the values again.
    if (sheet.DoModal() == IDOK) take();
}

// The command is enabled in every state; a missing pitch interface is reported only when it is
// chosen.
void CAudioDoc::OnUpdateEditProperties(CCmdUI* ui) { ui->Enable(true); }
