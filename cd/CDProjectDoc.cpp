#include "cd/CDProjectDoc.h"

#include "platform/ui/Resources.h"

namespace {
constexpr UINT IDS_UNTITLED_TRACK = 598;
constexpr UINT IDS_TRACKS_SELECTED = 303;
__extension__ typedef __int128 Wide;

std::string WithoutExtension(const std::string& title) {
    const std::size_t dot = title.find_last_of('.');
    return dot == std::string::npos ? title : title.substr(0, dot);
}
}  // namespace

std::int64_t ScaleToDiscFrames(std::int64_t frames, std::int64_t rate) {
    if (frames <= 0 || rate <= 0) return 0;
    // 128 bits: hours of audio at high rates times 44100 overflow 64.
    const Wide scaled = (static_cast<Wide>(frames) * CCDProjectDoc::kDiscRate + rate / 2) / rate;
    return static_cast<std::int64_t>(scaled);
}

void CCDProjectDoc::AddAudioTrack(const std::string& title, int position, IEditableWave* wave) {
    CCDTrack track;
    track.title = WithoutExtension(title);
    if (track.title.empty()) track.title = AppResources().LoadString(IDS_UNTITLED_TRACK);
    track.wave = wave;
    if (CComQIPtr<IWaveData> data(wave); data) {
        LONG rate = 0;
        SHORT channels = 0;
        LONGLONG frames = 0;
        data->GetFormat(&rate, &channels);
        data->GetLength(&frames);
        track.length = ScaleToDiscFrames(frames, rate);
    }
    if (position >= 0 && static_cast<std::size_t>(position) < tracks_.size())
        tracks_.insert(tracks_.begin() + position, std::move(track));
    else
        tracks_.push_back(std::move(track));
    SetModifiedFlag(true);
    UpdateAllViews(nullptr, 0);
}

std::int64_t CCDProjectDoc::GetTotalLength() const {
    std::int64_t total = 0;
    for (const CCDTrack& track : tracks_) total += track.length;
    return total;
}

std::string CCDProjectView::GetSelectionText() const {
    const CCDProjectDoc* doc = GetProjectDoc();
    const std::string counts[] = {"0", std::to_string(doc ? doc->GetTracks().size() : 0)};
    std::string text = LoadResString(IDS_TRACKS_SELECTED);
    std::size_t at = 0;
    for (const std::string& count : counts) {
        at = text.find("%d", at);
        if (at == std::string::npos) break;
        text.replace(at, 2, count);
        at += count.size();
    }
    return text;
}
