// The audio document: keeping anchors with their audio across a replaced, inserted or
// removed section, finding the tracks of a recording by its pauses, saving regions as
// files, and crossfading the audio around a sampler loop.
#include "editor/AudioDoc.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "editor/AudioDocHost.h"
#include "editor/AudioDocIds.h"
#include "editor/AudioDocTools.h"
#include "editor/DocumentDialogs.h"
#include "platform/ui/Resources.h"

namespace fs = std::filesystem;

// Passes the section's bounds, the position and the ratio on to StretchedPosition unchanged; how
// positions before, inside and after the section move is decided there.
std::int64_t MapAnchorPosition(const CSection& section, std::int64_t p, double ratio) {
    return StretchedPosition(section.m_start, section.m_end, p, ratio);
}

// Frames are interleaved, channels per frame. With total 4, a call of first 0 and frames 2
// followed by one of first 2 and frames 2 gives t = 0, 0.25, 0.5, 0.75: the same curve as one call
// of 4 frames. The last frame never reaches pure b.
void Crossfade(const float* a, const float* b, float* out, std::int64_t frames, int channels, bool equalPower,
               std::int64_t first, std::int64_t total) {
    // The default total of −1, or any value up to 0, makes this call the whole fade.
    if (total <= 0) total = frames;
    for (std::int64_t i = 0; i < frames; ++i) {
        const float t = float(first + i) / float(total);
        // With equal power, t = 0.5 gives both factors about 0.707 rather than 0.5, so the sum
        // keeps its power when a and b are unrelated.
        const float fa = equalPower ? std::sqrt(1.0f - t) : 1.0f - t;
        const float fb = equalPower ? std::sqrt(t) : t;
        for (int c = 0; c < channels; ++c) {
            // For example, 2 channels, frame 3 and channel 1 give k = 7. The size_t arithmetic
            // keeps large pieces from overflowing int.
            const std::size_t k = std::size_t(i) * std::size_t(channels) + std::size_t(c);
            // a[k] and b[k] are read before out[k] is written, so out may be a or b itself;
            // CrossfadeLoop relies on this.
            out[k] = fa * a[k] + fb * b[k];
        }
    }
}

void CAudioDoc::SnapshotAnchors(IUnknown* wave) {
    // The old snapshot is dropped first, so any early return below leaves none, and RestoreAnchors
    // then moves nothing.
    m_anchorSnapshot.Release();
    m_anchorSnapshotSize = 0;
    CComQIPtr<IAnchorListDiff> diff(wave);
    CComQIPtr<IAnchorList> anchors(wave);
    if (!diff || !anchors || FAILED(diff->GetMark(&m_anchorSnapshot))) return;
    // Only markers, regions and sampler loops are counted. A failed GetCount leaves its count at
    // 0.
    for (const CLSID& type : {CLSID_Marker, CLSID_RegionMarker, CLSID_SamplerLoop}) {
        LONG count = 0;
        anchors->GetCount(type, &count);
        m_anchorSnapshotSize += std::size_t(count);
    }
}

// Without a snapshot, or when the wave has no IAnchorMove, nothing is moved. Either way the
// snapshot is used up, so the next edit starts from a fresh one.
void CAudioDoc::RestoreAnchors(const CSection& section, std::int64_t newLength, bool keepTime) {
    // The wave moves them in one pass under their keys: taken out and added one by one, a
    // cut before 100 000 markers took a sixth of a second.
    if (CComQIPtr<IAnchorMove> move(m_pWave.p); move && m_anchorSnapshot)
        move->PutMoved(m_anchorSnapshot, section.m_start, section.m_end, newLength, keepTime ? 1 : 0);
    m_anchorSnapshot.Release();
    m_anchorSnapshotSize = 0;
}

void CAudioDoc::MoveAnchorsWith(const CSection& section, const std::function<void()>& change) {
    const std::int64_t before = GetLength();
    // A task's own result lands here too: what it kept at its start is not this edit's.
    SnapshotAnchors(m_pWave);
    LONGLONG first = 0;
    // A wave whose anchor list is empty (head position 0) has nothing to move: the change runs
    // without a snapshot.
    if (CComQIPtr<IAnchorList> anchors(m_pWave.p); !anchors || FAILED(anchors->GetHeadPosition(&first)) || first == 0) {
        m_anchorSnapshot.Release();
        m_anchorSnapshotSize = 0;
        change();
        return;
    }
    change();
    // The section's new length is its old length plus the document's growth. For example, section
    // [100, 300) in 1000 frames, 1100 afterwards: 200 + 1100 − 1000 = 300 frames.
    RestoreAnchors(section, section.GetLength() + GetLength() - before);
}

void CAudioDoc::DetectTracks(std::vector<CSection>& tracks, double minPause, double minTrack, float threshold) {
    CComQIPtr<IWaveData> data(m_pWave);
    if (!data) {
        GetAudioDocHost().ShowMessageById(IDS_COM_CLASS_MISSING);
        return;
    }
    const audiodoc::WaveFormat format = audiodoc::FormatOf(m_pWave);
    if (format.rate <= 0 || format.channels <= 0) return;
    // Blocks are 10 ms, but never under 10 frames. At 44 100 Hz a block is 441 frames, so a
    // minimum pause of 2 s is 200 blocks.
    const std::int64_t blockSize = std::max<std::int64_t>(format.rate / 100, 10);
    const auto pauseBlocks = static_cast<std::int64_t>(double(format.rate) * minPause / double(blockSize));
    const auto trackBlocks = static_cast<std::int64_t>(double(format.rate) * minTrack / double(blockSize));
    // Frames after the last whole block are never examined.
    const std::int64_t blocks = format.length / blockSize;

    // trackStart stays −1 until the first loud block. pause counts the quiet blocks after the one
    // that turned the audio quiet.
    std::int64_t trackStart = -1;
    bool quiet = true;
    std::int64_t pause = 0;
    constexpr std::int64_t kChunk = 256;
    // Each block has two peaks per channel, the minimum then the maximum.
    const std::size_t perBlock = std::size_t(format.channels) * 2;
    CSafeArray peaks(VT_R4, ULONG(kChunk * std::int64_t(perBlock)));
    for (std::int64_t first = 0; first < blocks; first += kChunk) {
        const std::int64_t n = std::min(kChunk, blocks - first);
        // The last, shorter chunk gets an array of its own size, matching the n blocks it asks
        // for.
        if (n < kChunk) peaks = CSafeArray(VT_R4, ULONG(n * std::int64_t(perBlock)));
        if (FAILED(m_pWave->GetPeaks(first * blockSize, (first + n) * blockSize, peaks))) return;
        const float* v = peaks.data<float>();
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int64_t k = first + i;
            float level = 0.0f;
            for (std::size_t c = 0; c < std::size_t(format.channels); ++c) {
                const float* pair = v + std::size_t(i) * perBlock + 2 * c;
                // The level is the largest magnitude of any channel's minimum or maximum.
                level = std::max(level, std::max(-pair[0], pair[1]));
            }
            const bool loud = level >= threshold;
            if (quiet && !loud) {
                ++pause;
            } else if (quiet) {
                if (trackStart < 0) {
                    trackStart = k;
                } else if (k - trackStart - pause >= trackBlocks && pause >= pauseBlocks) {
                    tracks.emplace_back(trackStart * blockSize, (k - pause) * blockSize);
                    trackStart = k;
                }
                quiet = false;
                pause = 0;
            } else if (!loud) {
                quiet = true;
                pause = 0;
            }
        }
    }
    // The last track ends where its trailing pause began. It is kept only if it is long enough.
    if (trackStart >= 0 && blocks - trackStart - pause >= trackBlocks)
        tracks.emplace_back(trackStart * blockSize, (blocks - pause) * blockSize);
}

void CAudioDoc::SetTrackRegions(std::vector<CSection>& tracks) {
    CComQIPtr<IAnchorList> anchors(m_pWave);
    if (!anchors) {
        GetAudioDocHost().ShowMessageById(IDS_COM_CLASS_MISSING);
        return;
    }
    // Tracks given while a task is current are neither applied nor cleared.
    if (HasTask()) return;
    CComBSTR description(LoadResString(IDS_TRACK_SPLITTING));
    // Emptying the list and adding the regions happen between one BeginEdit and EndEdit.
    m_pWave->BeginEdit(1, description);
    anchors->RemoveAll();
    const std::string nameFormat = LoadResString(IDS_TRACK_NAME);
    int number = 1;
    for (const CSection& track : tracks) {
        CComPtr<IRegion> region;
        if (SUCCEEDED(region.CoCreateInstance(CLSID_RegionMarker)) && region) {
            region->SetPosition(track.m_start);
            region->SetLength(track.GetLength());
            region->SetName(CComBSTR(FormatText(nameFormat, {std::to_string(number)})));
            anchors->Add(region, nullptr);
        }
        // Numbering follows the tracks even when a region could not be made.
        ++number;
    }
    m_pWave->EndEdit();
    tracks.clear();
    UpdateAllViews(nullptr, kHintInfo);
}

void CAudioDoc::SplitIntoTracks(bool alwaysRegions) {
    if (HasTask()) return;
    CTrackSplittingDlg dialog(alwaysRegions);
    if (dialog.DoModal() != IDOK) return;
    // The dialog's threshold is in dB; −40 dB gives 10^(−2) = 0.01 as a linear peak.
    const auto threshold = static_cast<float>(std::pow(10.0, double(dialog.m_fThreshold) / 20.0));
    std::vector<CSection> tracks;
    DetectTracks(tracks, dialog.m_fMinPause, dialog.m_fMinTrack, threshold);
    // Target 0, or a caller wanting only regions, marks the tracks. Otherwise each track becomes a
    // new document of its own.
    if (dialog.m_nTarget == 0 || alwaysRegions) {
        SetTrackRegions(tracks);
        return;
    }
    const std::string nameFormat = LoadResString(IDS_TRACK_NAME);
    int number = 1;
    for (const CSection& track : tracks) {
        CComPtr<IEditableWave> copy;
        if (FAILED(copy.CoCreateInstance(CLSID_EditableWave)) || !copy) {
            GetAudioDocHost().ShowMessageById(IDS_COM_CLASS_MISSING);
            return;
        }
        m_pWave->CopyTo(copy, track.m_start, track.m_end);
        GetAudioDocHost().OpenAudioData(FormatText(nameFormat, {std::to_string(number++)}), nullptr, copy, 0xFFFF);
    }
}

void CAudioDoc::OnSplitIntoTracks() { SplitIntoTracks(false); }

void CAudioDoc::OnSaveRegionsAsFiles() {
    if (HasTask()) return;
    CSaveRegionsDlg dialog(m_exportFilterString);
    CComQIPtr<IAnchorList> anchors(m_pWave);
    if (!anchors) return;
    LONGLONG pos = 0;
    anchors->GetHeadPosition(&pos);
    // A head position of 0 means the list is empty, and no dialog is shown.
    if (pos == 0) return;
    dialog.m_strPrefix = audiodoc::WithoutExtension(GetTitle()) + " - ";
    // The default prefix is the title without its extension followed by " - ".
    if (dialog.DoModal() != IDOK || !dialog.m_pExportFilter) return;
    CComPtr<IExportFilter> filter = dialog.m_pExportFilter;
    filter->SetResolution(GetResolution());
    const std::string folder = dialog.m_strFolder;
    const std::string prefix = dialog.m_strPrefix;
    const std::string extension = "." + dialog.m_strExtension;

    bool saved = true;
    // The first save that does not write a complete file ends the loop. Later regions are not
    // saved.
    while (pos != 0 && saved) {
        CComPtr<IBaseAnchor> anchor;
        anchors->GetAt(pos, &anchor);
        // Sampler loops have a length too, but only regions become files.
        CLSID type{};
        if (anchor) anchor->GetClassID(&type);
        if (CComQIPtr<IRegion> region(anchor); region && type == CLSID_RegionMarker) {
            LONGLONG start = 0, length = 0;
            CComBSTR name;
            region->GetPosition(&start);
            region->GetLength(&length);
            region->GetName(&name);
            // Region names are typed by anyone: they never leave the chosen folder.
            const std::string stem =
                folder + "/" + audiodoc::SafeFileNameComponent(prefix + BstrToUtf8(name));
            std::string path = stem + extension;
            std::error_code ec;
            // "Song - Intro.wav" already there gives "Song - Intro_2.wav", then _3 and so on. With
            // the error_code overload, an error counts as not existing.
            for (int n = 2; fs::exists(path, ec); ++n) path = stem + "_" + std::to_string(n) + extension;
            CComPtr<IEditableWave> copy;
            if (SUCCEEDED(copy.CoCreateInstance(CLSID_EditableWave)) && copy) {
                m_pWave->CopyTo(copy, start, start + length);
                // The copy, not null, is passed as source, so the document keeps its own path and
                // modified flag.
                saved = SaveToFile(path, filter, copy);
            }
        }
        if (FAILED(anchors->GetNext(&pos))) break;
    }
}

void CAudioDoc::OnUpdateSaveRegionsAsFiles(CCmdUI* ui) {
    CComQIPtr<IAnchorList> anchors(m_pWave);
    LONG regions = 0;
    if (anchors) anchors->GetCount(CLSID_RegionMarker, &regions);
    ui->Enable(anchors && regions > 0 && !HasTask());
}

bool CAudioDoc::CrossfadeLoop(int percent, bool equalPower, CSection loop) {
    if (HasTask()) return false;
    CComQIPtr<IWaveData> data(m_pWave);
    const audiodoc::WaveFormat format = audiodoc::FormatOf(m_pWave);
    const std::int64_t s = loop.m_start;
    const std::int64_t e = loop.m_end;
    if (!data || format.channels <= 0 || s < 0 || e <= s || e > format.length) return false;
    // Example: loop [10 000, 20 000) at 10 % gives h = 1000.
    std::int64_t h = (e - s) * std::clamp(percent, 0, 100) / 100;
    // h is limited so that s − h does not go below 0 and e + h does not pass the end.
    h = std::min({h, s, format.length - e, std::int64_t(0x7FFFFFFF)});
    // A fade of 0 frames (0 %, or a loop at the very start or end) leaves the audio as it is and
    // counts as done.
    if (h <= 0) return true;

    // Before the loop end the audio turns into what precedes the loop start; after it,
    // it starts as the loop start and turns back. In pieces, so a long fade never
    // holds more than a few of them.
    CComPtr<IWaveSink> sink = OpenStorageRun(format.rate, format.channels);
    if (!sink) return false;
    constexpr std::int64_t kPiece = 65536;
    const int channels = format.channels;
    struct Pass {
        std::int64_t from;  // fades out of this range …
        std::int64_t to;    // … into this one
        bool toIsOutput;    // the faded audio replaces `to` (else `from`)
    };
    const Pass passes[] = {{e - h, s - h, false}, {s, e, true}};
    bool ok = true;
    for (const Pass& pass : passes) {
        // done and h are passed as first and total, so the curve runs on across pieces of 65 536
        // frames.
        for (std::int64_t done = 0; ok && done < h; done += kPiece) {
            const std::int64_t n = std::min(kPiece, h - done);
            CSafeArray a(VT_R4, ULONG(n * channels));
            CSafeArray b(VT_R4, ULONG(n * channels));
            ok = SUCCEEDED(audiodoc::ReadFrames(data, pass.from + done, a)) &&
                 SUCCEEDED(audiodoc::ReadFrames(data, pass.to + done, b));
            if (!ok) break;
            float* out = pass.toIsOutput ? b.data<float>() : a.data<float>();
            Crossfade(a.data<float>(), b.data<float>(), out, n, channels, equalPower, done, h);
            // The first pass writes the h frames before the loop end, the second the h frames
            // after it; together they are the 2h frames inserted below.
            ok = SUCCEEDED(sink->Write(pass.toIsOutput ? b : a));
        }
    }
    // On failure the wave is untouched. The run is closed and dropped, so the next GetWave does
    // not hand out this partial audio.
    CComPtr<IWaveData> audio = ok ? CloseStorageRun(sink) : nullptr;
    if (!audio) {
        sink->Close();
        DiscardStoredAudio();
        return false;
    }
    // 2h frames replace 2h frames, so the document's length stays the same.
    m_pWave->Remove(e - h, e + h);
    m_pWave->Insert(e - h, audio, 0, 2 * h);
    return true;
}
