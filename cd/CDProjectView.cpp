/*
 * Shows the document's tracks in a four-column report list (title, start, end and length) below a
 * toolbar, and rebuilds every row on each update. CTrackList tracks a mouse drag itself and posts
 * the move to the view as a WM_USER message, which becomes MoveTrack on the document. Tracks
 * arrive as dropped files, through the add-file command, or as audio handed over from another
 * window at a screen point. Playing sends one selected track to the output driver, and the cover
 * command writes the disc-information file into a per-user private folder before starting the
 * designer program with it.
 */
#include "cd/CDProjectView.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cd/CDEraserDlg.h"
#include "cd/CDResources.h"
#include "cd/SourceWindowName.h"
#include "common/TimeFormat.h"
#include "common/engine/Devices.h"
#include "common/engine/Filters.h"
#include "common/engine/Pipes.h"
#include "editor/AudioDocHost.h"
#include "platform/ui/App.h"
#include "platform/ui/Resources.h"
#include "platform/win/System.h"
#include "services/FilterRegistry.h"
#include "services/HandOver.h"

namespace {

// Control id of the toolbar inside the view.
constexpr int kToolBarId = 1;
// Supplies the name of the window audio is handed over from. SetWindowNameReader replaces it, and
// passing null restores SourceWindowName.
std::string (*gWindowNameReader)(std::uint32_t) = &SourceWindowName;

// Hours, minutes and seconds of a frame count at 44100 Hz, or an empty string when formatting
// gives nothing.
std::string DiscTime(std::int64_t frames) {
    timeformat::Settings settings;
    settings.mode = timeformat::kHoursMinutesSeconds;
    settings.sampleRate = cdfile::kDiscRate;
    return timeformat::Format(settings, frames).value_or(std::string());
}

void ShowMessage(UINT id, const std::string& argument) {
    AfxMessageBoxFormatted(id, FormatText(LoadResString(id), {argument}), MB_OK | MB_ICONEXCLAMATION);
}

// `path` as a folder only this user may enter: made with mode 0700 when missing; an
// existing one must be a real folder of ours and is closed to others.
bool PrivateFolder(const std::string& path, std::string* error) {
    // EEXIST is accepted, and the existing entry is then checked below. The mode given to mkdir is
    // reduced by the umask, which the chmod step corrects.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    struct stat info{};
    // lstat, not stat, so a symbolic link in the folder's place fails the S_ISDIR test instead of
    // being followed.
    if (::lstat(path.c_str(), &info) != 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        if (error) *error = std::strerror(EACCES);
        return false;
    }
    // Only the permission bits are compared: an existing folder with mode 0755 is changed to 0700.
    if ((info.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    return true;
}

// Only absolute values count; an unset or relative variable gives an empty string, so the caller
// falls back to the next choice.
std::string AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

}  // namespace

// ---------------------------------------------------------------- track list

CTrackList::CTrackList() {
    // Starting a drag captures the mouse, so the button release arrives here even outside the
    // list, and it records the source row. List key presses are forwarded to the parent view,
    // which is how Delete reaches its OnKeyDown. Activating an item is passed on as an F2 key
    // press.
    SetReflect([this](NMLISTVIEW& n, LRESULT&) {
        CWnd* parent = GetParent();
        switch (n.hdr.code) {
        case LVN_BEGINDRAG:
            SetCapture();
            dragging_ = true;
            dropTarget_ = -1;
            dragSource_ = n.iItem;
            return true;
        case LVN_KEYDOWN:
            if (parent) parent->SendMessage(WM_KEYDOWN, n.wVKey, 0);
            return false;
        case LVN_ITEMACTIVATE:
            if (parent) parent->SendMessage(WM_KEYDOWN, VK_F2, 0);
            return false;
        default:
            return false;
        }
    });
}

// Highlights only the row under the mouse. A point over no row (-1) keeps the last target, so
// releasing below the rows moves the track to the last row hovered.
void CTrackList::DragOverRow(int row) {
    if (!dragging_) return;
    for (int i = 0; i < GetItemCount(); ++i) SetDropHighlight(i, i == row);
    if (row >= 0) dropTarget_ = row;
}

void CTrackList::EndDrag() {
    if (!dragging_) return;
    ReleaseCapture();
    for (int i = 0; i < GetItemCount(); ++i) SetDropHighlight(i, false);
    dragging_ = false;
    // Source and target share one LPARAM as source*65535 + target. Source 2 and target 5 give
    // 131075, which OnTrackMoved splits back into 131075/65535 = 2 and 131075%65535 = 5. A target
    // of -1 means no row was hovered, and nothing moves.
    if (dropTarget_ != -1)
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_USER, kTrackMovedCode, LPARAM(dragSource_) * 65535 + dropTarget_);
}

void CTrackList::OnMouseMove(UINT flags, POINT point) {
    if (dragging_) DragOverRow(HitTest(point));
    CListCtrl::OnMouseMove(flags, point);
}

// Every left-button release ends a drag; EndDrag returns at once when none is running.
void CTrackList::OnLButtonUp(UINT flags, POINT point) {
    EndDrag();
    CListCtrl::OnLButtonUp(flags, point);
}

// ---------------------------------------------------------------- view

CCDProjectView::CCDProjectView() {
    // The erase command runs the eraser dialog modally. WM_USER messages from the track list go to
    // OnTrackMoved.
    ON_COMMAND(IDC_CD_PLAY, OnPlay);
    ON_UPDATE_COMMAND_UI(IDC_CD_PLAY, OnUpdatePlay);
    ON_COMMAND(IDC_CD_STOP, OnStop);
    ON_UPDATE_COMMAND_UI(IDC_CD_STOP, OnUpdateStop);
    ON_COMMAND(IDC_CD_REMOVE, OnRemoveTracks);
    ON_UPDATE_COMMAND_UI(IDC_CD_REMOVE, OnUpdateRemoveTracks);
    ON_COMMAND(IDC_CD_ADD_FILE, OnAddAudioFile);
    ON_COMMAND(IDC_CD_COVER, OnDesignCover);
    AddCommand(IDC_CD_ERASE, IDC_CD_ERASE, [](UINT) {
        CCDEraserDlg eraser;
        eraser.DoModal();
    });
    AddMessage(WM_USER, [this](WPARAM w, LPARAM l) { return OnTrackMoved(w, l); });
}

// Unregisters and stops playback here as well, for the case where OnDestroy did not run; OnDestroy
// resets the cookie so the target is not removed twice.
CCDProjectView::~CCDProjectView() {
    if (handOverCookie_) RemoveHandOverTarget(handOverCookie_);
    if (player_) player_->Stop();
}

void CCDProjectView::SetWindowNameReader(std::string (*reader)(std::uint32_t)) {
    gWindowNameReader = reader ? reader : &SourceWindowName;
}

std::string CCDProjectView::GetSelectionText() const {
    // The selected count comes first, then the total number of rows.
    return FormatText(LoadResString(IDS_CD_TRACKS_SELECTED),
                      {std::to_string(list_.GetSelectedCount()), std::to_string(list_.GetItemCount())});
}

// Positions run on across tracks, pauses included. A first track with pause 0 and length 441000
// spans 0 to 441000 (10 s). A second with pause 88200 and length 44100 starts at 529200 (12 s) and
// ends at 573300.
std::vector<std::array<std::string, 4>> CCDProjectView::RowTexts(const std::vector<CCDTrack>& tracks) {
    std::vector<std::array<std::string, 4>> rows;
    std::int64_t position = 0;
    for (const CCDTrack& track : tracks) {
        const std::int64_t start = position + track.pause;
        rows.push_back({track.Title(), DiscTime(start), DiscTime(start + track.length), DiscTime(track.length)});
        position = start + track.length;
    }
    return rows;
}

// A row under the point receives the audio before it. Outside the rows, a point below the top edge
// (y > 0) appends with -1, and one at or above it inserts first with 0.
int CCDProjectView::DropPosition(int rowUnderPoint, POINT point) {
    if (rowUnderPoint >= 0) return rowUnderPoint;
    return point.y > 0 ? -1 : 0;
}

int CCDProjectView::OnCreate() {
    if (CView::OnCreate() == -1) return -1;
    DragAcceptFiles(true);
    if (!list_.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT{0, 0, 0, 0}, this, IDC_CD_TRACK_LIST)) return -1;
    list_.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    if (!toolBar_.CreateInWindow(this, kToolBarId, IDR_CD_TOOLBAR)) return -1;
    toolBar_.SetButtonText(0, LoadResString(IDS_CD_BUTTON_BURN));
    toolBar_.SetButtonText(3, LoadResString(IDS_CD_BUTTON_IMPORT));
    toolBar_.SetButtonText(10, LoadResString(IDS_CD_BUTTON_COVER));
    // Stopping goes through the menu: the stop button and the separator after it go.
    std::vector<UINT> buttons = toolBar_.GetButtons();
    // The higher index goes first so that removing 8 does not shift 7.
    for (std::size_t index : {std::size_t(8), std::size_t(7)})
        if (index < buttons.size()) buttons.erase(buttons.begin() + std::ptrdiff_t(index));
    toolBar_.SetButtons(buttons);
    // The time columns are wider than on the original's small font: at 80 pixels the
    // desktop's font cut "00:00:00:000" off.
    const std::pair<UINT, int> columns[] = {{IDS_CD_COLUMN_TITLE, 300},
                                            {IDS_CD_COLUMN_START, 110},
                                            {IDS_CD_COLUMN_END, 110},
                                            {IDS_CD_COLUMN_LENGTH, 110}};
    for (int i = 0; i < 4; ++i) list_.InsertColumn(i, LoadResString(columns[i].first), columns[i].second);
    // The token expires with the view, so a hand-over that reaches the callback afterwards is not
    // answered.
    std::weak_ptr<int> alive = AliveToken();
    handOverCookie_ = AddHandOverTarget(
        [this, alive](const win::HandOverRequest& request, IEditableWave* wave) -> std::optional<LRESULT> {
            // Returning nullopt lets other targets answer. Only a visible view whose screen
            // rectangle contains the request point takes part.
            if (alive.expired() || !GetSafeHwnd() || !IsWindowVisible()) return std::nullopt;
            const RECT r = GetWindowRect();
            if (request.x < r.left || request.x >= r.right || request.y < r.top || request.y >= r.bottom)
                return std::nullopt;
            return OnAudioHandOver(request, wave);
        });
    return 0;
}

// Resets the cookie after removing the target so the destructor does not remove it again.
void CCDProjectView::OnDestroy() {
    if (handOverCookie_) RemoveHandOverTarget(handOverCookie_);
    handOverCookie_ = 0;
    OnStop();
    CView::OnDestroy();
}

void CCDProjectView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    // The toolbar gets its bar height plus a 10-pixel margin, and the list fills the rest with a
    // height that is never negative.
    const int bar = toolBar_.GetSafeHwnd() ? toolBar_.GetBarHeight() + 10 : 0;
    if (toolBar_.GetSafeHwnd()) toolBar_.MoveWindow(0, 0, cx, bar);
    if (list_.GetSafeHwnd()) list_.MoveWindow(0, bar, cx, std::max(0, cy - bar));
}

void CCDProjectView::OnUpdate(CView*, LPARAM, CObject*) {
    // Every row is rebuilt from the document, so the rows always match its tracks one to one.
    list_.DeleteAllItems();
    const CCDProjectDoc* doc = GetProjectDoc();
    if (!doc) return;
    int row = 0;
    for (const auto& texts : RowTexts(doc->GetTracks())) {
        const int at = list_.InsertItem(row++, texts[0]);
        for (int column = 1; column < 4; ++column) list_.SetItemText(at, column, texts[std::size_t(column)]);
    }
}

LRESULT CCDProjectView::OnTrackMoved(WPARAM wParam, LPARAM lParam) {
    if (wParam == kTrackMovedCode)
        if (CCDProjectDoc* doc = GetProjectDoc()) doc->MoveTrack(int(lParam / 65535), int(lParam % 65535));
    return 0;
}

void CCDProjectView::OnDropFiles(const std::vector<std::string>& paths, POINT) {
    CCDProjectDoc* doc = GetProjectDoc();
    if (!doc) return;
    // The drop point is not used: every file is appended, and each failure is handled by
    // AddTrackFromFile.
    for (const std::string& path : paths) doc->AddTrackFromFile(path);
}

void CCDProjectView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (key == VK_DELETE) OnRemoveTracks();
    CView::OnKeyDown(key, repeat, flags);
}

void CCDProjectView::OnRemoveTracks() {
    CCDProjectDoc* doc = GetProjectDoc();
    const std::vector<int> rows = list_.GetSelectedItems();
    // RemoveTracks expects these rows in ascending order.
    if (doc && !rows.empty()) doc->RemoveTracks(rows);
}

void CCDProjectView::OnUpdateRemoveTracks(CCmdUI* ui) { ui->Enable(list_.GetSelectedCount() > 0); }

void CCDProjectView::OnAddAudioFile() {
    CCDProjectDoc* doc = GetProjectDoc();
    std::vector<std::string> paths;
    if (!doc || !GetAudioDocHost().PromptForAudioFiles(paths, std::string())) return;
    for (const std::string& path : paths) doc->AddTrackFromFile(path);
}

// ---------------------------------------------------------------- playing

bool CCDProjectView::IsPlaying() const {
    VARIANT_BOOL running = VARIANT_FALSE;
    // False without a player, when the query fails, or when the task reports it is not running.
    return player_ && SUCCEEDED(player_->IsRunning(&running)) && running == VARIANT_TRUE;
}

// Plays the track at the selection mark, not necessarily the only selected row. Any earlier
// playback is stopped only after the output sink is known to exist.
void CCDProjectView::OnPlay() {
    const CCDProjectDoc* doc = GetProjectDoc();
    const int row = list_.GetSelectionMark();
    if (!doc || row < 0 || std::size_t(row) >= doc->GetTracks().size()) return;
    const CCDTrack& track = doc->GetTracks()[std::size_t(row)];
    CComQIPtr<IWaveSink> sink(GetAudioDocHost().GetOutputDriver());
    if (!sink) return;
    OnStop();
    CComPtr<ICoreTask> task;
    if (track.sourceAudio) {
        CComPtr<IWaveCopyTask> copy;
        // In-memory audio plays through a copy task that connects the wave directly to the sink.
        if (FAILED(copy.CoCreateInstance(CLSID_WaveCopyTask)) || FAILED(copy->Connect(track.sourceAudio, sink))) return;
        task = CComQIPtr<ICoreTask>(copy);
    } else {
        // A vanished file says so instead of playing nothing.
        CComPtr<IImportFilter> filter = CreateImportFilter(track.sourcePath);
        if (!filter || FAILED(filter->Open(PathBstr(track.sourcePath), sink))) {
            ShowMessage(IDS_CD_FORMAT_UNKNOWN, track.sourcePath);
            return;
        }
        task = CComQIPtr<ICoreTask>(filter);
    }
    // The task is kept as the player only when Start returns exactly S_OK.
    if (task && task->Start() == S_OK) player_ = task;
}

void CCDProjectView::OnStop() {
    if (player_) player_->Stop();
    // The reference is released even when Stop fails, so IsPlaying then reports false.
    player_.Release();
}

void CCDProjectView::OnUpdatePlay(CCmdUI* ui) {
    const CCDProjectDoc* doc = GetProjectDoc();
    const int row = list_.GetSelectionMark();
    // Play and Stop are enabled in turn: Play only while nothing plays, Stop only while something
    // does.
    ui->Enable(doc && row >= 0 && std::size_t(row) < doc->GetTracks().size() && !IsPlaying());
}

void CCDProjectView::OnUpdateStop(CCmdUI* ui) { ui->Enable(IsPlaying()); }

// ---------------------------------------------------------------- hand-over

LRESULT CCDProjectView::OnAudioHandOver(const win::HandOverRequest& request, IEditableWave* wave) {
    // wParam 0 is a query, answered with kHandOverAnswer; wParam 1 carries the audio itself, and
    // any other value or a missing wave is refused with 0.
    if (request.wParam == 0) return win::kHandOverAnswer;
    if (request.wParam != 1 || !wave) return 0;
    CCDProjectDoc* doc = GetProjectDoc();
    if (!doc) return 0;
    POINT point{request.x, request.y};
    // The request point is on the screen; DropPosition needs it in the list's client coordinates.
    list_.ScreenToClient(point);
    const int position = DropPosition(list_.HitTest(point), point);
    const std::string name = gWindowNameReader ? gWindowNameReader(request.sourceWindow) : std::string();
    if (!doc->AddAudioTrack(name, position, wave)) return 0;
    // The frame is brought forward only after the track has been added; a return of 1 tells the
    // sender the hand-over was taken.
    if (CFrameWnd* frame = GetParentFrame()) frame->ActivateFrame();
    return 1;
}

// ---------------------------------------------------------------- cover designer

std::string CCDProjectView::DiscInfoFolder(std::string* error) {
    // The runtime folder is used as it stands, without being created. The cache-home fallback is
    // created first, and ENOENT stands in when creation leaves errno at 0.
    std::string base = AbsoluteEnv("XDG_RUNTIME_DIR");
    if (base.empty()) {
        base = AbsoluteEnv("XDG_CACHE_HOME");
        if (base.empty()) base = win::GetHomeFolder() + "/.cache";
        if (!win::CreateDirectories(base)) {
            if (error) *error = std::strerror(errno ? errno : ENOENT);
            return std::string();
        }
    }
    const std::string folder = base + "/sonavelle";
    return PrivateFolder(folder, error) ? folder : std::string();
}

void CCDProjectView::OnDesignCover() {
    const CCDProjectDoc* doc = GetProjectDoc();
    if (!doc) return;
    std::string error;
    const std::string folder = DiscInfoFolder(&error);
    // The same file name is used each time, so a later cover export replaces the earlier file
    // through the rename in WriteDiscInfoXml.
    const std::string path = folder + "/New.xml";
    // An empty folder is checked first, so no write is attempted without a private folder.
    if (folder.empty() || !doc->WriteDiscInfoXml(path, &error)) {
        ShowMessage(IDS_CD_DISC_INFO_FAILED, error);
        return;
    }
    // A negative result from Spawn means the program did not start, and error then holds the
    // reason shown to the user.
    if (win::Spawn(win::GetProgramFolder() + "/inlayra", {path}, {}, &error) < 0)
        ShowMessage(IDS_CD_COVER_NOT_STARTED, error);
}
