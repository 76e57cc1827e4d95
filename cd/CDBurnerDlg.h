// The CD burner (273): decodes every queued track into a 44100 Hz stereo 16-bit WAV in a
// private folder, one after the other under a 100 ms timer, then writes the disc as often
// as asked on a thread of its own. Questions the thread has for the user (the medium
// wait, messages) run on the user-interface loop while the thread waits for the answer.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cd/CDBurnLogic.h"
#include "cd/CDProjectFile.h"
#include "common/engine/Filters.h"
#include "common/engine/Pipes.h"
#include "platform/burner/Burner.h"
#include "platform/ui/BaseDialog.h"
#include "processing/Task.h"

// One track of the burn: the task that prepares it and the file it writes.
struct CTrackEntry {
    std::unique_ptr<IAudioTask> task;  // until the preparation has ended
    std::string tempPath;              // the prepared WAV
    CComPtr<IExportFilter> exportFilter;
    std::int32_t length = 0;           // frames at 44100 Hz
    std::int32_t pause = 0;            // frames at 44100 Hz
    std::array<std::int32_t, CCDTrack::kIndexSlots> indexes;  // frames from the audio's start, ended by -1
    std::string title;                 // names the track in messages
    std::int64_t frames = 0;           // in the prepared file, once it is prepared
    CComPtr<IDamagedAudio> damage;     // what the preparation found of the source's damage
    LONG sourceRate = 0;               // of the source, whose frames the damage counts

    CTrackEntry() { indexes.fill(-1); }
    std::vector<std::int32_t> IndexList() const;
};

class CCDBurnerDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 273;
    static constexpr UINT_PTR kTimerId = 100;
    static constexpr UINT_PTR kDeviceTimerId = 101;
    static constexpr int kRecorderList = 1016;
    static constexpr int kSpeedList = 1018;
    static constexpr int kCopiesEdit = 1115;
    static constexpr int kPrepareBar = 1022;
    static constexpr int kBurnBar = 1017;
    static constexpr int kStatusText = 1020;
    static constexpr int kCdTextBox = 1225;

    explicit CCDBurnerDlg(CWnd* parent = nullptr);
    ~CCDBurnerDlg() override;

    // Prepare a track from a file or from engine audio and queue it; false (nothing
    // queued) when it cannot be read or converted. `indexes` is null or ends with -1.
    bool QueueFileTrack(const std::int32_t* indexes, const std::string& path, std::int32_t length, std::int32_t pause,
                        const std::string& title = {});
    bool QueueWaveTrack(IUnknown* audio, std::int32_t pause, const std::int32_t* indexes, const std::string& title = {});
    // For callers that build an entry themselves; its file should come from NewTempPath.
    void QueueEntry(CTrackEntry entry);
    // A new, empty file in the dialog's private folder ("" when there is none). The folder
    // and everything in it go when the dialog does.
    std::string NewTempPath();

    // The sectors the queued tracks will take on the disc: pauses and audio.
    std::int64_t GetRequiredSectors() const;
    std::size_t GetQueuedCount() const { return queue_.size(); }
    // -1 while the dialog runs; 1 after a burn that ended well, 2 otherwise.
    int GetResult() const { return result_.load(); }
    bool HasEnded() const { return ended_; }
    burner::Engine* GetEngine() const { return engine_.get(); }
    // The device indexes of the recorder list and the kB/s of the speed list, in list order.
    const std::vector<int>& GetRecorderIndexes() const { return recorders_; }
    const std::vector<int>& GetListedSpeeds() const { return speeds_; }

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(UINT_PTR id) override;
    void RefreshSpeeds();

private:
    struct UiLink;
    void OnPrepareTick();
    bool QueueConverted(IFormatConverter* converter, IExportFilter* exporter, CTrackEntry entry);
    // The preparation of `entry` went wrong: the user hears why, the burn does not start.
    void FailPreparation(const CTrackEntry& entry, HRESULT code, unsigned reasonId);
    void StopQueue();
    // After a track's preparation: whether its source had damage decoded as silence, and
    // if so whether the user still burns it (no: the burn ends as cancelled).
    bool AcceptDamage(const CTrackEntry& entry);
    void End(int result);
    void BurnThread();
    bool BurnCopy(const cdburn::DiscJob& job);
    std::shared_ptr<burner::Device> Recorder() const;
    // On the user-interface loop: `work` runs there; Ask waits for its answer (IDCANCEL
    // when the dialog has gone meanwhile).
    int Ask(std::function<int()> work);
    void Post(std::function<void()> work);
    void ShowBurnError(int code, const std::string& reason);
    void SetStatusText(unsigned id);

    std::unique_ptr<burner::Engine> engine_;
    std::vector<int> recorders_;
    std::vector<int> speeds_;
    int deviceIndex_ = -1;  // the recorder chosen in the list
    int burnDevice_ = -1;   // the one being burned on, fixed by "Brennen"
    int speed_ = 0;
    std::deque<CTrackEntry> queue_;
    std::vector<CTrackEntry> prepared_;
    std::int64_t totalLength_ = 0;
    std::int64_t preparedLength_ = 0;
    int copies_ = 1;
    bool started_ = false;  // "Brennen" started the preparation
    std::string tempFolder_;

    std::thread thread_;
    std::atomic<bool> burning_{false};
    std::atomic<bool> cancel_{false};
    std::atomic<int> result_{-1};
    bool ended_ = false;
    std::mutex writingMutex_;
    std::shared_ptr<burner::Device> writing_;  // the recorder the thread writes to
    std::shared_ptr<UiLink> link_;
};
