/*
 * Runs a CD audio burn dialog. Each queued track gets a converter task that writes a 16-bit, 44100
 * Hz stereo WAV into a private temporary folder. A 100 ms timer starts these tasks one at a time,
 * moves each finished entry from queue_ to prepared_, and starts a burn thread once the queue is
 * empty. The burn thread writes the prepared files once per copy and reaches the user only through
 * Post and Ask, which run work on the user-interface loop through a shared UiLink; the destructor
 * sets that link's closed flag. OnOK fixes the recorder, speed and copies, and End closes the
 * dialog with a result.
 */
#include "cd/CDBurnerDlg.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "cd/CDBurnerIds.h"
#include "cd/CDProjectDoc.h"
#include "cd/MediumWaitDlg.h"
#include "platform/burner/ImageRecorder.h"
#include "editor/AudioDocHost.h"
#include "editor/AudioDocTools.h"
#include "platform/ui/App.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiHost.h"
#include "processing/TaskCoreWrapper.h"
#include "services/FilterRegistry.h"

namespace {

// The file name without its folder and its last extension; for example "/music/a.b.wav" gives
// "a.b".
std::string BurnerFileTitle(const std::string& path) {
    return std::filesystem::path(path).stem().string();
}

// A folder of our own (0700) for the prepared files.
std::string MakePrivateFolder() {
    // The application's temporary folder is tried first, then the system one. A trailing slash is
    // added so the pattern names a folder inside the base. mkdtemp fills in the X's in place, so
    // on success pattern holds the created path; on failure it returns null and the next base is
    // tried.
    for (std::string base : {GetTemporaryFolder(), std::filesystem::temp_directory_path().string() + "/"}) {
        if (base.empty()) continue;
        if (base.back() != '/') base += '/';
        std::string pattern = base + "sonavelle-burn-XXXXXX";
        if (::mkdtemp(pattern.data())) return pattern;
    }
    // Empty when neither base works; NewTempPath then returns "" and every queueing call fails.
    return {};
}

}  // namespace

std::vector<std::int32_t> CTrackEntry::IndexList() const {
    std::vector<std::int32_t> list;
    for (std::int32_t x : indexes) {
        // Stops at the first -1 and never returns more than kMaxIndexes values, even when more
        // slots are filled.
        if (x == -1 || list.size() >= CCDTrack::kMaxIndexes) break;
        list.push_back(x);
    }
    return list;
}

// The way between the burn thread and the user-interface loop; `closed` once the dialog
// has gone, so work posted late does nothing and a waiting thread is let go.
struct CCDBurnerDlg::UiLink {
    // Guards closed and the answers that Ask's posted work stores, so the burn thread and the
    // user-interface loop see them consistently.
    std::mutex mutex;
    std::condition_variable answered;
    bool closed = false;
};

CCDBurnerDlg::CCDBurnerDlg(CWnd* parent)
    : CBaseDialog(IDD, parent), engine_(burner::CreateEngine()), tempFolder_(MakePrivateFolder()),
      link_(std::make_shared<UiLink>()) {
    // The private folder is created here, so it exists before any track is queued; it is empty if
    // creation failed.
    engine_->Initialise();
    // Picking another recorder refills the speed list for that device.
    ON_CBN_SELCHANGE(kRecorderList, RefreshSpeeds);
}

CCDBurnerDlg::~CCDBurnerDlg() {
    {
        // Closing the link first, then waking all waiters, lets a burn thread blocked in Ask
        // return IDCANCEL instead of waiting for a loop that will no longer answer it.
        std::lock_guard lock(link_->mutex);
        link_->closed = true;
    }
    link_->answered.notify_all();
    cancel_ = true;
    {
        std::lock_guard lock(writingMutex_);
        // Cancelling the current write under writingMutex_ makes WriteDisc return so the join
        // below can finish.
        if (writing_) writing_->CancelWriting();
    }
    if (thread_.joinable()) thread_.join();
    // Queued tasks are stopped and their files removed only after the thread is gone; the folder
    // goes next, with errors ignored rather than thrown.
    StopQueue();
    prepared_.clear();
    if (!tempFolder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(tempFolder_, ec);
    }
    // The engine is shut down last because the burn thread and the devices use it until the join.
    engine_->Shutdown();
}

std::string CCDBurnerDlg::NewTempPath() {
    if (tempFolder_.empty()) return {};
    return CreateTempFileName(tempFolder_, "wav");
}

// Chain: the import filter opened on the file feeds the converter, which converts to 44100 Hz
// stereo for the WAV exporter. Any failed step returns false with nothing queued. length is taken
// as given, in 44100 Hz frames.
bool CCDBurnerDlg::QueueFileTrack(const std::int32_t* indexes, const std::string& path, std::int32_t length,
                                  std::int32_t pause, const std::string& title) {
    CComPtr<IExportFilter> exporter;
    CComPtr<IFormatConverter> converter;
    if (FAILED(exporter.CoCreateInstance(CLSID_WaveExport)) || FAILED(converter.CoCreateInstance(CLSID_FormatConverter)))
        return false;
    CComPtr<IImportFilter> import = CreateImportFilter(path);
    CComQIPtr<IWaveSink> sink(converter);
    if (!import || !sink || FAILED(import->Open(PathBstr(path), sink))) return false;
    if (FAILED(converter->Init(import, exporter, 44100, 2))) return false;
    CTrackEntry entry;
    entry.length = length;
    entry.pause = pause;
    entry.title = title.empty() ? BurnerFileTitle(path) : title;
    // At most kMaxIndexes values are copied, stopping at -1; slots not copied keep the -1 set by
    // the constructor.
    for (std::size_t i = 0; indexes && i < CCDTrack::kMaxIndexes && indexes[i] != -1; ++i) entry.indexes[i] = indexes[i];
    SHORT channels = 0;
    // The source rate is kept because the damage reported later counts source frames; without
    // IFormatInfo it stays 0.
    if (CComQIPtr<IFormatInfo> format(import); format) format->GetFormat(&entry.sourceRate, &channels);
    // Null when the converter has no IDamagedAudio; AcceptDamage then accepts the track without
    // asking.
    entry.damage = CComQIPtr<IDamagedAudio>(converter);
    return QueueConverted(converter, exporter, std::move(entry));
}

bool CCDBurnerDlg::QueueWaveTrack(IUnknown* audio, std::int32_t pause, const std::int32_t* indexes,
                                  const std::string& title) {
    CComQIPtr<IWaveData> wave(audio);
    CComPtr<IExportFilter> exporter;
    CComPtr<IFormatConverter> converter;
    if (!wave || FAILED(exporter.CoCreateInstance(CLSID_WaveExport)) ||
        FAILED(converter.CoCreateInstance(CLSID_FormatConverter)))
        return false;
    if (FAILED(converter->InitFromWave(wave, exporter, 44100, 2))) return false;
    LONG rate = 0;
    SHORT channels = 0;
    LONGLONG frames = 0;
    wave->GetFormat(&rate, &channels);
    wave->GetLength(&frames);
    CTrackEntry entry;
    // The wave's frame count is scaled to disc frames from its own rate and capped at INT32_MAX,
    // so narrowing to int32 cannot wrap.
    entry.length = std::int32_t(std::min<std::int64_t>(ScaleToDiscFrames(frames, rate), INT32_MAX));
    entry.pause = pause;
    // Unlike file tracks, an empty title stays empty, since there is no path to fall back on; no
    // damage interface is set.
    entry.title = title;
    for (std::size_t i = 0; indexes && i < CCDTrack::kMaxIndexes && indexes[i] != -1; ++i) entry.indexes[i] = indexes[i];
    return QueueConverted(converter, exporter, std::move(entry));
}

// Gives the entry its own file in the private folder; an empty path means there is no folder, and
// the track is refused.
bool CCDBurnerDlg::QueueConverted(IFormatConverter* converter, IExportFilter* exporter, CTrackEntry entry) {
    entry.tempPath = NewTempPath();
    if (entry.tempPath.empty()) return false;
    CComQIPtr<ICoreTask> task(converter);
    // Only S_OK from Open counts, so other success codes fail too. The unlink removes the file
    // CreateTempFileName made, so nothing is left behind.
    if (!task || FAILED(exporter->SetResolution(16)) || exporter->Open(PathBstr(entry.tempPath), converter) != S_OK) {
        ::unlink(entry.tempPath.c_str());
        return false;
    }
    // The exporter is held until OnPrepareTick releases it after the task has ended.
    entry.exportFilter = exporter;
    entry.task = std::make_unique<CCoreTaskWrapper>(task);
    QueueEntry(std::move(entry));
    return true;
}

void CCDBurnerDlg::QueueEntry(CTrackEntry entry) {
    // totalLength_ sums the declared lengths of every entry ever queued, including those from
    // outside callers, and is the denominator of the preparation bar.
    totalLength_ += entry.length;
    queue_.push_back(std::move(entry));
}

std::int64_t CCDBurnerDlg::GetRequiredSectors() const {
    std::vector<cdburn::TrackPlan> plans;
    // Uses declared lengths, since nothing is prepared yet; BurnThread recomputes the sectors from
    // the frames actually found in the files.
    for (const CTrackEntry& entry : queue_) plans.push_back({entry.length, entry.pause, {}});
    return cdburn::RequiredSectors(plans);
}

bool CCDBurnerDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetDlgItemText(kCopiesEdit, "1");
    for (int bar : {kPrepareBar, kBurnBar})
        if (CWnd* item = GetDlgItem(bar)) item->SetRange(0, 100);
    // recorders_ maps list positions to engine device indexes.
    recorders_ = FillRecorderList(GetDlgItem(kRecorderList), *engine_);
    // No CD-Text is written: the box stays checked, hidden and without effect.
    CheckDlgButton(kCdTextBox, BST_CHECKED);
    if (CWnd* box = GetDlgItem(kCdTextBox)) box->ShowWindow(SW_HIDE);
    RefreshSpeeds();
    // A drive's speeds change with the disc in it.
    SetTimer(kDeviceTimerId, 1000);
    return true;
}

void CCDBurnerDlg::RefreshSpeeds() {
    CWnd* list = GetDlgItem(kSpeedList);
    if (list) list->ResetContent();
    // Both are cleared first, so a missing selection or device leaves them empty and OnOK falls
    // back to speed 0.
    speeds_.clear();
    CWnd* recorders = GetDlgItem(kRecorderList);
    const int selected = recorders ? recorders->GetCurSel() : -1;
    if (selected < 0 || std::size_t(selected) >= recorders_.size()) return;
    // deviceIndex_ changes only here, following the list selection.
    deviceIndex_ = recorders_[std::size_t(selected)];
    std::shared_ptr<burner::Device> device = Recorder();
    if (!device) return;
    for (int kBps : device->Speeds()) {
        speeds_.push_back(kBps);
        // speeds_ keeps the same order as the list, so a list position indexes speeds_ directly.
        if (list) list->AddString(FormatText(LoadResString(IDS_CD_SPEED), {std::to_string(cdburn::SpeedMultiple(kBps))}));
    }
    if (list && !speeds_.empty()) list->SetCurSel(0);
}

std::shared_ptr<burner::Device> CCDBurnerDlg::Recorder() const {
    // Once started, burnDevice_ is used, so changing the list afterwards cannot change the burn's
    // target; -1 gives null.
    const int index = started_ ? burnDevice_ : deviceIndex_;
    return index >= 0 ? engine_->DeviceAt(index) : nullptr;
}

void CCDBurnerDlg::OnOK() {
    if (started_) return;
    if (queue_.empty()) {
        AfxMessageBox(IDS_CD_NOTHING_TO_BURN, MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (queue_.size() > std::size_t(cdburn::kMaxTracks)) {
        AfxMessageBox(IDS_CD_TOO_MANY_TRACKS, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    std::shared_ptr<burner::Device> device = Recorder();
    if (!device) {
        AfxMessageBox(IDS_CD_NO_RECORDER, MB_OK | MB_ICONERROR);
        return;
    }
    const int speed = GetDlgItem(kSpeedList) ? GetDlgItem(kSpeedList)->GetCurSel() : -1;
    // 0 when no speed is selected or the selection is out of range.
    speed_ = speed >= 0 && std::size_t(speed) < speeds_.size() ? speeds_[std::size_t(speed)] : 0;
    // While the disc has no free blocks, the medium-wait dialog runs. The device is dropped before
    // waiting and fetched again afterwards, because the disc or device may change meanwhile;
    // cancelling the wait returns with nothing started.
    while (device->FreeBlocks() == 0) {
        device.reset();
        CWaitForMediumDlg wait(engine_.get(), deviceIndex_, {}, CWaitForMediumDlg::Need::FreeBlocks, this);
        if (wait.DoModal() != IDOK) return;
        device = Recorder();
        if (!device) {
            AfxMessageBox(IDS_CD_NO_RECORDER, MB_OK | MB_ICONERROR);
            return;
        }
    }
    // Compares against the estimate from declared lengths; each copy is checked again in
    // BurnThread.
    if (device->FreeBlocks() < GetRequiredSectors()) {
        AfxMessageBox(IDS_CD_NO_SPACE, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    device.reset();
    preparedLength_ = 0;
    copies_ = cdburn::CopiesFromText(GetDlgItemText(kCopiesEdit));
    KillTimer(kDeviceTimerId);
    started_ = true;
    // The burn keeps the recorder, speed and copies chosen now.
    burnDevice_ = deviceIndex_;
    for (int id : {IDOK, kRecorderList, kSpeedList, kCopiesEdit})
        if (CWnd* item = GetDlgItem(id)) item->EnableWindow(false);
    // A task that does not start has ended: the first tick reports it.
    if (queue_.front().task) queue_.front().task->Start();
    SetTimer(kTimerId, 100);
}

void CCDBurnerDlg::OnTimer(UINT_PTR id) {
    if (id == kDeviceTimerId) {
        std::shared_ptr<burner::Device> device = Recorder();
        // The device timer refills the list only when the device reports a different speed set;
        // every other id drives preparation.
        if (device && device->Speeds() != speeds_) RefreshSpeeds();
        return;
    }
    OnPrepareTick();
}

void CCDBurnerDlg::OnPrepareTick() {
    if (!queue_.empty()) {
        CTrackEntry& entry = queue_.front();
        // An entry without a task brought its file ready-made.
        const float progress = entry.task ? entry.task->GetProgress() : 1.0f;
        // Example: tracks of 1000 and 3000 frames, the first prepared and the second half done,
        // give 0.5 * 3000 + 1000 = 2500, so the bar shows 2500 * 100 / 4000 = 62.
        const double done = double(progress) * entry.length + double(preparedLength_);
        if (CWnd* bar = GetDlgItem(kPrepareBar)) bar->SetPos(totalLength_ > 0 ? int(done * 100 / double(totalLength_)) : 0);
        // Still running: the next tick looks again.
        if (entry.task && entry.task->IsRunning()) return;
        HRESULT result = S_OK;
        if (entry.task) {
            entry.task->OnFinished();
            result = entry.task->GetResult();
        }
        // The task and exporter are released whatever the result, so no path below keeps them.
        entry.task.reset();
        entry.exportFilter.Release();
        if (result != S_OK) return FailPreparation(entry, result, IDS_CD_PREPARATION_FAILED);
        if (!AcceptDamage(entry)) return;
        cdburn::PreparedAudio check;
        // The prepared WAV is reopened to check it; its frame count, not the declared length,
        // feeds the burn plan.
        if (!check.Open(entry.tempPath)) return FailPreparation(entry, 0, IDS_CD_PREPARED_UNREADABLE);
        entry.frames = check.Frames();
        preparedLength_ += entry.length;
        prepared_.push_back(std::move(entry));
        queue_.pop_front();
        if (queue_.empty()) {
            // burning_ is set before the thread exists, so from here on OnCancel only requests
            // cancellation.
            burning_ = true;
            thread_ = std::thread([this] { BurnThread(); });
        } else if (queue_.front().task) {
            queue_.front().task->Start();
        }
    }
    // result_ is set by the burn thread when it finishes, so the tick after that closes the dialog
    // with it.
    if (queue_.empty() && result_ != -1) End(result_);
}

void CCDBurnerDlg::FailPreparation(const CTrackEntry& entry, HRESULT code, unsigned reasonId) {
    // entry refers to queue_.front(), which StopQueue destroys, so the title is read first.
    const std::string reason = FormatText(LoadResString(reasonId), {entry.title});
    // The timer goes first: the message's own loop must not tick the queue again.
    KillTimer(kTimerId);
    StopQueue();
    // Set before the message box so that a tick or a cancel during its loop sees a final result.
    result_ = 2;
    AfxMessageBoxFormatted(IDS_CD_BURN_ERROR,
                           FormatText(LoadResString(IDS_CD_BURN_ERROR), {std::to_string(int(code))}) + "\n\n" + reason,
                           MB_OK | MB_ICONERROR);
    End(2);
}

bool CCDBurnerDlg::AcceptDamage(const CTrackEntry& entry) {
    LONG spans = 0;
    LONGLONG first = 0, frames = 0;
    // Accepted without asking when there is no damage interface or GetDamagedAudio does not return
    // S_OK.
    if (!entry.damage || entry.damage->GetDamagedAudio(&spans, &first, &frames) != S_OK) return true;
    const std::string length = audiodoc::MessageSeconds(frames, entry.sourceRate);
    // The timer waits: the message's own loop must not tick the queue again.
    KillTimer(kTimerId);
    const std::string text = FormatText(LoadResString(IDS_CD_TRACK_DAMAGED), {entry.title, std::to_string(spans), length});
    if (AfxMessageBoxFormatted(IDS_CD_TRACK_DAMAGED, text, MB_YESNO | MB_ICONWARNING) == IDYES) {
        SetTimer(kTimerId, 100);
        return true;
    }
    // entry is the queue front and goes away here; the caller returns without touching it, and
    // result_ stays -1.
    StopQueue();
    End(IDCANCEL);
    return false;
}

void CCDBurnerDlg::StopQueue() {
    // Only the front task can be running, because later ones are started one at a time; each
    // running task is then waited for, finished and destroyed.
    if (!queue_.empty() && queue_.front().task) queue_.front().task->Stop();
    for (CTrackEntry& entry : queue_) {
        if (entry.task) {
            // A task is destroyed only once it has stopped.
            while (entry.task->IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            entry.task->OnFinished();
            entry.task.reset();
        }
        // Only the files of entries still queued are removed here; prepared_ files go with the
        // folder in the destructor.
        if (!entry.tempPath.empty()) ::unlink(entry.tempPath.c_str());
    }
    queue_.clear();
}

void CCDBurnerDlg::End(int result) {
    KillTimer(kTimerId);
    KillTimer(kDeviceTimerId);
    // Joining may block until the burn thread has finished.
    if (thread_.joinable()) thread_.join();
    ended_ = true;
    EndDialog(result);
}

void CCDBurnerDlg::OnCancel() {
    if (burning_) {
        // During a burn, cancel_ is checked between copies and by WriteDisc, and CancelWriting
        // interrupts the current write. The dialog stays open until the thread's finish sets
        // result_ and a tick ends it.
        cancel_ = true;
        std::lock_guard lock(writingMutex_);
        if (writing_) writing_->CancelWriting();
        return;
    }
    // A final result already exists, so the dialog closes with it instead of IDCANCEL.
    if (result_ != -1) return End(result_);
    StopQueue();
    End(IDCANCEL);
}

// ---------------------------------------------------------------- the burn thread

void CCDBurnerDlg::Post(std::function<void()> work) {
    // The lambda holds its own copy of the link, so the link outlives the dialog. Work that uses
    // this is skipped once the destructor has marked the link closed.
    std::shared_ptr<UiLink> link = link_;
    GetUiHost().Post([link, work = std::move(work)] {
        {
            std::lock_guard lock(link->mutex);
            if (link->closed) return;
        }
        work();
    });
}

int CCDBurnerDlg::Ask(std::function<int()> work) {
    std::shared_ptr<UiLink> link = link_;
    // Shared, so the answer stays valid for the posted work even after this function has returned.
    auto answer = std::make_shared<std::optional<int>>();
    Post([link, answer, work = std::move(work)] {
        const int value = work();
        std::lock_guard lock(link->mutex);
        *answer = value;
        link->answered.notify_all();
    });
    std::unique_lock lock(link->mutex);
    // Waits for the answer or for the dialog to close. If work was skipped because the link was
    // already closed, the destructor's notify wakes this thread, and value_or yields IDCANCEL.
    link->answered.wait(lock, [&] { return answer->has_value() || link->closed; });
    return answer->value_or(IDCANCEL);
}

void CCDBurnerDlg::SetStatusText(unsigned id) {
    // Posted without waiting; the status changes whenever the loop gets to it.
    Post([this, id] { SetDlgItemText(kStatusText, LoadResString(id)); });
}

void CCDBurnerDlg::ShowBurnError(int code, const std::string& reason) {
    std::string text = FormatText(LoadResString(IDS_CD_BURN_ERROR), {std::to_string(code)});
    if (!reason.empty()) text += "\n\n" + reason;
    // Ask makes the burn thread wait until the message is dismissed.
    Ask([text] { return AfxMessageBoxFormatted(IDS_CD_BURN_ERROR, text, MB_OK | MB_ICONERROR); });
}

void CCDBurnerDlg::BurnThread() {
    cdburn::DiscJob job;
    std::vector<cdburn::TrackPlan> plans;
    for (const CTrackEntry& entry : prepared_) {
        job.tracks.push_back({entry.tempPath, entry.title, entry.pause, entry.IndexList()});
        // Plans use the prepared files' frame counts, so required reflects what is actually
        // written.
        plans.push_back({entry.frames, entry.pause, entry.IndexList()});
    }
    job.speed = speed_;
    job.status = [this](unsigned id) { SetStatusText(id); };
    // Posts only when the percentage changes; last starts at -1, so the first value is always
    // shown.
    job.progress = [this, last = -1](int percent) mutable {
        if (percent == last) return;
        last = percent;
        Post([this, percent] {
            if (CWnd* bar = GetDlgItem(kBurnBar)) bar->SetPos(percent);
        });
    };
    job.message = [this](unsigned id) { Ask([id] { return AfxMessageBox(id, MB_OK | MB_ICONERROR); }); };
    const std::int64_t required = cdburn::RequiredSectors(plans);

    auto finish = [this](int result) {
        // result_ is set before burning_ is cleared, so the prepare tick ends the dialog with this
        // result.
        result_ = result;
        burning_ = false;
    };
    std::size_t imagesBefore = 0;
    if (std::shared_ptr<burner::Device> device = Recorder()) {
        device->MediumControl(0);
        // The count of images already written is noted, so only this burn's images are listed at
        // the end.
        if (auto* images = dynamic_cast<burner::ImageRecorder*>(device.get())) imagesBefore = images->WrittenImages().size();
    }
    for (int copy = 0; copy < copies_; ++copy) {
        // A cancelled copy ends the burn: the discs still to come are not written.
        if (cancel_) return finish(2);
        std::shared_ptr<burner::Device> device = Recorder();
        if (device) device->MediumControl(0);
        // Each copy fetches the device again and, through Ask, shows the medium wait on the
        // user-interface loop until a disc with free blocks is in; declining ends the burn with 2.
        while (device && device->FreeBlocks() == 0) {
            device.reset();
            const int answer = Ask([this] {
                CWaitForMediumDlg wait(engine_.get(), burnDevice_, {}, CWaitForMediumDlg::Need::FreeBlocks, this);
                return wait.DoModal();
            });
            if (answer != IDOK) return finish(2);
            device = Recorder();
        }
        if (!device) {
            Ask([] { return AfxMessageBox(IDS_CD_NO_RECORDER, MB_OK | MB_ICONERROR); });
            return finish(2);
        }
        if (device->FreeBlocks() < required) {
            Ask([] { return AfxMessageBox(IDS_CD_NO_SPACE, MB_OK | MB_ICONEXCLAMATION); });
            return finish(2);
        }
        device.reset();
        if (!BurnCopy(job)) return finish(2);
    }
    // The burn's end is said, and with the image recorder where its discs went.
    std::string images;
    if (std::shared_ptr<burner::Device> device = Recorder()) {
        // The medium control call with 1 comes once, after all copies.
        device->MediumControl(1);
        if (auto* recorder = dynamic_cast<burner::ImageRecorder*>(device.get())) {
            const std::vector<std::string> written = recorder->WrittenImages();
            // The start is capped at the list's current size, so a shorter list yields no names
            // instead of reading past its end.
            for (std::size_t i = std::min(imagesBefore, written.size()); i < written.size(); ++i)
                images += (images.empty() ? "" : "\n") + written[i];
        }
    }
    if (images.empty())
        Ask([] { return AfxMessageBox(IDS_CD_BURN_DONE, MB_OK | MB_ICONINFORMATION); });
    else
        Ask([images] {
            return AfxMessageBoxFormatted(IDS_CD_BURN_DONE_IMAGE, FormatText(LoadResString(IDS_CD_BURN_DONE_IMAGE), {images}),
                                          MB_OK | MB_ICONINFORMATION);
        });
    // Reached only after every copy was written and the user closed the final message.
    finish(1);
}

bool CCDBurnerDlg::BurnCopy(const cdburn::DiscJob& job) {
    std::shared_ptr<burner::Device> device = Recorder();
    if (!device) {
        Ask([] { return AfxMessageBox(IDS_CD_NO_RECORDER, MB_OK | MB_ICONERROR); });
        return false;
    }
    {
        // writing_ names the device only while WriteDisc runs, so OnCancel and the destructor can
        // interrupt this write and no other.
        std::lock_guard lock(writingMutex_);
        writing_ = device;
    }
    const cdburn::DiscOutcome outcome = cdburn::WriteDisc(*device, job, cancel_);
    {
        std::lock_guard lock(writingMutex_);
        writing_.reset();
    }
    switch (outcome.result) {
    case cdburn::WriteResult::Done:
        return true;
    case cdburn::WriteResult::Cancelled:
        // A cancelled write ends the burn without an error message.
        return false;
    case cdburn::WriteResult::Failed:
        break;
    }
    std::string reason = outcome.deviceReason;
    // unreadableTrack indexes job.tracks; that track's message comes first, with any device reason
    // on the next line.
    if (outcome.unreadableTrack >= 0)
        reason = FormatText(LoadResString(IDS_CD_PREPARED_UNREADABLE), {job.tracks[std::size_t(outcome.unreadableTrack)].title}) +
                 (reason.empty() ? std::string() : "\n" + reason);
    ShowBurnError(outcome.errorCode, reason);
    return false;
}
