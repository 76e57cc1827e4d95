// Recording into a track: the file and clip it makes, the clip growing with playback,
// and the recorded audio handed to the clip at the stop.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "multitrack/MultitrackDoc.h"
#include "multitrack/MultitrackView.h"
#include "multitrack/SessionValues.h"
#include "platform/ui/Resources.h"
#include "editor/AudioDocHost.h"

using namespace mtview;
using namespace sessionvalues;

namespace {

#pragma pack(push, 1)
struct RecordingLevel {
    LONGLONG position = 0;
    float level = 0.0f;
    LONG reserved = 0;
};
#pragma pack(pop)
static_assert(sizeof(RecordingLevel) == 16);

void SetRecordingFlag(ITrack* track, BYTE flag) {
    if (CComQIPtr<IKeyedValues> values(track); values) values->SetValue(kRecordingFlagKey, &flag, sizeof flag);
}

// The first free "Aufnahme n.wav" of the folder, created here so that no other
// recording can take it; −1 when none could be made.
int CreateRecordingFile(const std::string& folder, std::string& path, int& number) {
    const std::string pattern = LoadResString(IDS_RECORDING_FILE);
    for (int n = 1; n < 100000; ++n) {
        path = FormatText(pattern, {folder, std::to_string(n)});
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            number = n;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace

void CMultitrackView::StartTrackRecording(IUnknown* object) {
    CMultitrackDoc* doc = GetMultitrackDoc();
    IMixer* mixer = GetMixer();
    CComQIPtr<ITrack> track(object);
    if (!doc || !mixer || !track || m_nRecordingKey != 0 || SessionPlays()) return;
    CAudioDocHost& host = GetAudioDocHost();

    std::string path;
    int number = 0;
    const int fd = CreateRecordingFile(doc->GetSessionFolder(), path, number);
    if (fd < 0) {
        host.ShowMessageById(IDS_WRITE_FAILED, MB_OK);
        return;
    }
    const RenderFormat format = ReadRenderFormat(mixer);
    SHORT channels = 1;
    ReadFixed(CComQIPtr<IKeyedValues>(mixer).p, kRecordChannelsKey, &channels);
    m_recorder.m_nSampleRate = format.rate;
    m_recorder.m_nBitsPerSample = format.bits;
    m_recorder.m_nChannels = channels;
    if (!m_recorder.Start(fd, GetPlaybackDriver())) {
        // The empty file was ours.
        ::unlink(path.c_str());
        ShowRecordingFailure(IDS_RECORDING_NOT_STARTED);
        return;
    }
    m_strRecordingPath = path;
    const std::string name = FormatText(LoadResString(IDS_RECORDING_NAME), {std::to_string(number)});
    m_pRecordingTrack = track;
    SetRecordingFlag(track, 1);

    CComPtr<IWaveSource> source;
    if (SUCCEEDED(source.CoCreateInstance(CLSID_FileWaveSource)) && source) {
        source->SetFormat(format.rate, format.channels, 32);
        source->Prepare();
    }
    mixer->BeginEdit(-1, CComBSTR(LoadResString(IDS_RECORD)));
    LONGLONG key = 0;
    if (source) track->InsertClip(GetCursor(), source, &key);
    m_nRecordingKey = key;
    CComQIPtr<IKeyedValues> values(source);
    SetName(values, name);
    WriteText(values, kPathKey, path);
    mixer->FireEvent(1, mixer);
    if (m_nRecordingKey == 0) {
        // No clip to record into: end the capture as if playback had ended.
        mixer->EndEdit();
        m_recorder.Stop();
        SetRecordingFlag(track, 0);
        m_pRecordingTrack.Release();
        host.ShowMessageById(IDS_WRITE_FAILED, MB_OK);
        return;
    }
    if (m_pDisplay) m_pDisplay->Play(-1, 0);
    UpdateTimer();
    // The take runs, but the driver may say from what: the silence of the Null device
    // where no sound card is, which the growing clip does not show.
    if (const std::string& said = m_recorder.GetStartText(); !said.empty()) host.ShowStatusText(said);
}

void CMultitrackView::RecordingTick() {
    CMultitrackDoc* doc = GetMultitrackDoc();
    IMixer* mixer = GetMixer();
    if (!m_pRecordingTrack || !doc || !mixer) return;
    LONGLONG start = 0, end = 0, position = 0;
    m_pRecordingTrack->GetClipStart(m_nRecordingKey, &start, &end);
    if (ISessionPlayer* player = doc->GetPlayer()) player->GetPosition(&position);
    if (position >= start) m_pRecordingTrack->SetClipTimes(m_nRecordingKey, start, position);
    const float p0 = m_recorder.GetPeak(0), p1 = m_recorder.GetPeak(1);
    RecordingLevel level;
    level.position = position;
    level.level = p0 > p1 ? p0 : p1;
    if (CComQIPtr<IKeyedValues> values(m_pRecordingTrack); values)
        values->SetValue(kRecordingLevelKey, &level, sizeof level);
    mixer->FireEvent(6, mixer);
}

void CMultitrackView::StopTrackRecording() {
    IMixer* mixer = GetMixer();
    if (m_nRecordingKey == 0) return;
    m_recorder.Stop();
    CComPtr<IWaveData> recorded;
    if (IWaveStorage* storage = m_recorder.GetStorage()) storage->GetWave(&recorded);
    SetRecordingFlag(m_pRecordingTrack, 0);
    if (m_pRecordingTrack) {
        if (recorded) {
            CComPtr<IUnknown> object;
            m_pRecordingTrack->GetClipAt(m_nRecordingKey, &object);
            CComQIPtr<IWaveSource> source(object);
            LONGLONG length = 0;
            recorded->GetLength(&length);
            CComPtr<IEditableWave> wave;
            if (source && SUCCEEDED(wave.CoCreateInstance(CLSID_EditableWave)) && wave) {
                wave->Assign(recorded, 0, length);
                source->SetData(CComQIPtr<IWaveData>(wave));
                // The WAV in the session folder is the clip's file: a save writes no copy.
                if (CComQIPtr<IFileSource> file(source); file && m_recorder.GetStatus() == S_OK)
                    file->AttachFile(PathBstr(m_strRecordingPath));
            }
            LONGLONG start = 0, end = 0;
            m_pRecordingTrack->GetClipStart(m_nRecordingKey, &start, &end);
            m_pRecordingTrack->SetClipTimes(m_nRecordingKey, start, start + length);
        } else {
            m_pRecordingTrack->RemoveClip(m_nRecordingKey);
        }
    }
    // The recording is one step; later edits are steps of their own.
    if (mixer) mixer->EndEdit();
    m_nRecordingKey = 0;
    m_pRecordingTrack.Release();
    UpdateTimer();
    if (mixer) mixer->FireEvent(1, mixer);
    if (m_recorder.GetStatus() != S_OK) ShowRecordingFailure(IDS_RECORDING_STOPPED);
}

void CMultitrackView::ShowRecordingFailure(UINT withCause) {
    // The driver's own words where it has them (a missing input file, a device that
    // would not open); the general write failure otherwise.
    CAudioDocHost& host = GetAudioDocHost();
    const std::string& cause = m_recorder.GetDriverText();
    if (cause.empty())
        host.ShowMessageById(IDS_WRITE_FAILED, MB_OK);
    else
        host.ShowMessageText(withCause, FormatText(LoadResString(withCause), {cause}), MB_OK | MB_ICONWARNING);
}
