/*
 * Lists the CD drives, reads the chosen disc's table of contents into track rows, and imports the
 * selected audio tracks into the storage sink. Titles come from CD-Text when the disc has it for
 * every track; otherwise the user may start a CDDB look-up. The look-up runs on a worker thread,
 * and a timer polls it. A single track can be previewed through the output driver, while the
 * import runs as a task that a second timer polls. The flags m_bPreviewPlaying and m_bImporting,
 * together with m_lookup, decide which handlers may act, and EndLookup brings the OK button and
 * the status line back after any look-up.
 */
#include "cd/ExtractionDlg.h"

#include <atomic>
#include <cstdio>

#include "cd/FreeDBPage.h"
#include "common/Id3Genres.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "common/TimeString.h"
#include "editor/AudioDocIds.h"
#include "multitrack/SessionDialogs.h"
#include "platform/ui/App.h"
#include "platform/ui/Resources.h"
#include "services/AppServices.h"

namespace {

// String resource ids of this dialog's column heads, track types and messages.
constexpr UINT IDS_TITLE = 537, IDS_TRACK_TYPE = 379, IDS_LENGTH = 256, IDS_BEGIN = 250, IDS_END = 253;
constexpr UINT IDS_AUDIO = 381, IDS_DATA = 383, IDS_TRACK_N = 378;
constexpr UINT IDS_ASK_LOOKUP = 539, IDS_LOOKUP_FAILED = 559, IDS_NO_AUDIO = 560, IDS_READ_FAILED = 3380;
constexpr UINT IDS_LOOKING_UP = 3383, IDS_NOT_IN_DATABASE = 3384;
constexpr UINT IDS_IMPORT_TEMP_FOLDER_FULL = 3385, IDS_IMPORT_NOT_STORED = 3386;
// A sector's 588 stereo frames as the storage keeps them (float).
constexpr std::uint64_t kStoredSectorBytes = 588 * 2 * 4;

// Formats an HRESULT as eight upper-case hex digits after "0x", for example 5 gives "0x00000005";
// the 16-byte buffer holds those 10 characters and the terminator.
std::string HexResult(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(hr));
    return text;
}
// Poll interval, in milliseconds, of both the import timer and the look-up timer.
constexpr UINT kTickMs = 50;
// Posted when the drive box gets the focus: the rescan runs once the focus has settled,
// since it may ask a question.
constexpr UINT kRescanDrivesMessage = WM_USER + 38;
// Frames per second of every track: used for the preview and import formats and for the times in
// the list.
constexpr int kRate = 44100;

// Turns a frame count into an hours-minutes-seconds text at 44100 Hz, so 2646000 frames is one
// minute.
std::string ExtractionTime(std::int64_t frames) {
    CTimeString text;
    text.m_mode = CTimeString::kHoursMinutesSeconds;
    text.m_sampleRate = kRate;
    text.Format(frames);
    return text;
}

// The table-of-contents record of the disc in `device`; empty when there is none.
std::vector<std::uint8_t> ExtractionTocRecord(const std::string& device) {
    // With no device there is no disc, and an unreadable table of contents also yields an empty
    // record, so two visits without a disc compare equal in OnDriveBoxFocus.
    std::unique_ptr<cdaudio::Disc> disc = device.empty() ? nullptr : cdaudio::Disc::Open(device);
    cdaudio::Toc toc;
    if (!disc || !disc->ReadToc(toc)) return {};
    return cdaudio::BuildTocRecord(toc);
}

// CD-Text as the dialog keeps titles: decoded, without control characters, 255 bytes at most.
std::string ExtractionText(const std::optional<std::string>& text) {
    // An absent field gives an empty title, which ReadDisc then replaces with the numbered track
    // name.
    return text ? cddb::CleanTitle(cddb::DecodeResponse(*text)) : std::string();
}

}  // namespace

// The worker writes these fields and sets done last; the UI thread reads them only after it sees
// done and has joined the worker. In phase 1 the worker queries and reads, and phase 2 reads only
// the match the user chose.
struct CExtractionDlg::Lookup {
    std::thread worker;
    std::atomic<bool> done{false};
    int phase = 1;
    bool failed = false;
    bool notFound = false;  // the server answered "no match" (202)
    std::string device;
    CddbSettings settings;
    CCDDBSite site;
    std::uint32_t discId = 0;
    std::vector<CCDDBQueryResult> matches;
    std::vector<CCDDBRecord> records;  // several matches: each entry, for the chooser
    // Index into matches of the entry picked in the chooser; phase 2 reads that entry.
    int chosen = 0;
    CCDDBRecord record;  // the entry taken
};

// The storage is AddRef'd here and released in the destructor, so it lives as long as the dialog.
CExtractionDlg::CExtractionDlg(IWaveSink* storage, CWnd* parent)
    : CBaseDialog(IDD, parent), m_pStorage(storage), m_cddb(std::make_unique<CCDDB>()) {
    if (m_pStorage) m_pStorage->AddRef();
    m_previewTask.m_bCloseUnfinished = true;
    ON_BN_CLICKED(kPreview, OnPreview);
    ON_CBN_SELCHANGE(kDrive, OnDriveChange);
    ON_MESSAGE(WM_NOTIFY, OnNotify);
    ON_MESSAGE(kRescanDrivesMessage, OnDriveBoxFocus);
    // Typing in album, artist or year, and typing or picking a genre, all go through
    // OnAlbumEdited, which ShowAlbumFields silences while it fills the boxes.
    for (int id : {kAlbum, kArtist, kYear}) AddControl(EN_CHANGE, UINT(id), UINT(id), [this](UINT) { OnAlbumEdited(); });
    AddControl(CBN_EDITCHANGE, kGenre, kGenre, [this](UINT) { OnAlbumEdited(); });
    AddControl(CBN_SELCHANGE, kGenre, kGenre, [this](UINT) { OnAlbumEdited(); });
}

// The look-up is ended first, which joins its worker; then both read tasks are stopped and
// awaited, so no thread still uses the members when they go.
CExtractionDlg::~CExtractionDlg() {
    EndLookup();
    for (CCDReadTask* task : {&m_previewTask, &m_importTask}) {
        task->Stop();
        task->WaitForEnd();
    }
    if (m_pStorage) m_pStorage->Release();
}

std::string CExtractionDlg::TrackTypeText(const CCDTrackInfo& track) {
    return LoadResString(track.m_bData ? IDS_DATA : IDS_AUDIO);
}

// FillDrives must run before ReadDisc, because it sets m_device. The idle status text is saved
// before ReadDisc, since a look-up started there overwrites the status line and EndLookup puts
// this text back.
bool CExtractionDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    FillDrives();
    // No device-change message here: drives and discs are looked at again when the
    // user turns to the drive box.
    if (CWnd* box = GetDlgItem(kDrive))
        box->AddMessage(WM_SETFOCUS, [this, box](WPARAM w, LPARAM l) {
            // The default handling runs first; the rescan is only posted, so it runs after the
            // focus change is complete and its question box does not disturb it.
            const LRESULT result = box->DefWindowProc(WM_SETFOCUS, w, l);
            PostMessage(kRescanDrivesMessage);
            return result;
        });
    // The layout marks the list's place; the list itself is ours.
    RECT r{};
    // The placeholder only lends its rectangle, converted to client coordinates; it is destroyed
    // so the new list can take the same id, kTracks.
    if (CWnd* place = GetDlgItem(kTracks)) {
        r = place->GetWindowRect();
        ScreenToClient(r);
        place->DestroyWindow();
    }
    m_list.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT, r, this, kTracks);
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    // The times get room for all of "00:00:00:000" in the desktop's font.
    const std::pair<std::string, int> columns[] = {{"#", 24},
                                                   {LoadResString(IDS_TITLE), 200},
                                                   {LoadResString(IDS_TRACK_TYPE), 80},
                                                   {LoadResString(IDS_LENGTH), 104},
                                                   {LoadResString(IDS_BEGIN), 104},
                                                   {LoadResString(IDS_END), 104}};
    for (int c = 0; c < 6; ++c) m_list.InsertColumn(c, columns[c].first, columns[c].second);
    if (CWnd* genres = GetDlgItem(kGenre)) {
        std::vector<std::string> names;
        for (const Id3Genre& g : Id3Genres()) names.emplace_back(g.name);
        std::sort(names.begin(), names.end());  // the box is sorted
        for (const std::string& name : names) genres->AddString(name);
    }
    // A range of 0 to 100, because OnImportTick sets the task's progress fraction times 100.
    if (CWnd* progress = GetDlgItem(kProgress)) progress->SetRange(0, 100);
    m_strIdleText = GetDlgItemText(kTrackText);
    ReadDisc();
    return true;
}

// The box is filled with nothing to keep, so row 0 is shown selected, which matches the first
// drive taken as m_device (or none when the list is empty).
void CExtractionDlg::FillDrives() {
    m_drives = cdaudio::ListDrives();
    ShowDrives(std::string());
    m_device = m_drives.empty() ? std::string() : m_drives.front().device;
}

// Lists the drives with `keep` chosen where it is still there, else the first.
void CExtractionDlg::ShowDrives(const std::string& keep) {
    // chosen starts at 0, so when keep is gone (for example an unplugged drive) the first drive is
    // selected; m_device is not changed here.
    CWnd* box = GetDlgItem(kDrive);
    if (!box) return;
    box->ResetContent();
    int chosen = 0;
    for (std::size_t i = 0; i < m_drives.size(); ++i) {
        box->AddString(m_drives[i].description);
        if (m_drives[i].device == keep) chosen = int(i);
    }
    if (!m_drives.empty()) box->SetCurSel(chosen);
}

// Stands in for the device-change message: the disc is read again when the chosen drive
// has gone or holds another disc (or none), not on every visit, so titles typed or
// looked up stay; nothing while a preview plays or an import runs.
LRESULT CExtractionDlg::OnDriveBoxFocus(WPARAM, LPARAM) {
    // Returns at once while a preview plays or an import runs, so the disc under a running read is
    // never reread.
    if (m_bPreviewPlaying || m_bImporting) return 0;
    std::vector<cdaudio::Drive> drives = cdaudio::ListDrives();
    // The box is refilled only when the drive list differs by value, and the current device is
    // kept selected when it is still present.
    if (drives != m_drives) {
        m_drives = std::move(drives);
        ShowDrives(m_device);
    }
    CWnd* box = GetDlgItem(kDrive);
    const int chosen = box ? box->GetCurSel() : -1;
    const std::string device =
        chosen >= 0 && std::size_t(chosen) < m_drives.size() ? m_drives[std::size_t(chosen)].device : std::string();
    // The disc is reread only when the device or its table-of-contents record differs: another
    // disc in the same drive changes the record and is reread, while a revisit with the same disc
    // keeps the edited titles.
    if (device == m_device && ExtractionTocRecord(device) == m_tocRecord) return 0;
    EndLookup();
    m_device = device;
    ReadDisc();
    return 0;
}

// Unlike a focus visit, a new choice in the box always rereads the disc, after ending any running
// look-up.
void CExtractionDlg::OnDriveChange() {
    if (m_bPreviewPlaying || m_bImporting) return;
    EndLookup();
    CWnd* box = GetDlgItem(kDrive);
    const int chosen = box ? box->GetCurSel() : -1;
    m_device = chosen >= 0 && std::size_t(chosen) < m_drives.size() ? m_drives[std::size_t(chosen)].device : std::string();
    ReadDisc();
}

// The previous row index is kept so the same row stays selected after the reread. Album fields and
// tracks are cleared first, so a failed read leaves an empty list and empty fields.
void CExtractionDlg::ReadDisc() {
    CWaitCursor wait;
    const int previous = m_list.GetSelectionMark();
    m_strAlbum.clear();
    m_strArtist.clear();
    m_strGenre.clear();
    m_strYear.clear();
    m_tracks.clear();
    std::unique_ptr<cdaudio::Disc> disc = m_device.empty() ? nullptr : cdaudio::Disc::Open(m_device);
    cdaudio::Toc toc;
    const bool haveToc = disc && disc->ReadToc(toc);
    m_tocRecord = haveToc ? cdaudio::BuildTocRecord(toc) : std::vector<std::uint8_t>();
    if (haveToc) {
        const bool cdText = disc->HasCdText();
        // Album data is taken from CD-Text only if the disc has CD-Text and every track had a
        // title there; one missing title leads to the look-up question instead.
        bool albumInfo = cdText;
        for (CCDTrackInfo track : TracksFromTocRecord(m_tocRecord)) {
            track.m_strTitle = cdText ? ExtractionText(disc->CdText(cdaudio::CdTextField::Title, track.m_nNumber)) : "";
            if (track.m_strTitle.empty()) {
                // For example, track 3 without a title gets the IDS_TRACK_N text with "3" filled
                // in.
                track.m_strTitle = FormatText(LoadResString(IDS_TRACK_N), {std::to_string(track.m_nNumber)});
                albumInfo = false;
            }
            m_tracks.push_back(track);
        }
        if (albumInfo) {
            // Track number 0 asks for the disc's own CD-Text fields rather than a track's.
            m_strAlbum = ExtractionText(disc->CdText(cdaudio::CdTextField::Title, 0));
            m_strArtist = ExtractionText(disc->CdText(cdaudio::CdTextField::Performer, 0));
            m_strGenre = ExtractionText(disc->CdText(cdaudio::CdTextField::Genre, 0));
        } else if (AfxMessageBox(IDS_ASK_LOOKUP, MB_YESNO | MB_ICONQUESTION) == IDYES) {
            StartLookup();
        }
    }
    // RefillList moves a row past the new list's end back to 0, and OnRowClick then updates the
    // buttons for the selected row.
    RefillList(previous < 0 ? 0 : previous);
    ShowAlbumFields();
    // The row drawn selected is the one the buttons act on.
    OnRowClick();
}

// Column order is number, title, type, length, start and end. The selection mark is set as well,
// because the handlers read the acted-on row with GetSelectionMark.
void CExtractionDlg::RefillList(int select) {
    m_list.DeleteAllItems();
    for (std::size_t i = 0; i < m_tracks.size(); ++i) {
        const CCDTrackInfo& t = m_tracks[i];
        const int row = m_list.InsertItem(int(i), std::to_string(t.m_nNumber));
        m_list.SetItemText(row, 1, t.m_strTitle);
        m_list.SetItemText(row, 2, TrackTypeText(t));
        m_list.SetItemText(row, 3, ExtractionTime(t.m_range.GetLength()));
        m_list.SetItemText(row, 4, ExtractionTime(t.m_range.m_start));
        m_list.SetItemText(row, 5, ExtractionTime(t.m_range.m_end));
    }
    if (m_list.GetItemCount() > 0) {
        // For example, asking for row 12 on a 10-track disc selects row 0.
        if (select >= m_list.GetItemCount()) select = 0;
        m_list.SetItemState(select, LVNI_SELECTED | LVNI_FOCUSED, LVNI_SELECTED | LVNI_FOCUSED);
        m_list.SetSelectionMark(select);
    }
}

void CExtractionDlg::ShowAlbumFields() {
    // Each SetDlgItemText fires a change notification. Without this flag, the first box set would
    // make OnAlbumEdited copy the other boxes' old texts back into the members before those boxes
    // were set.
    m_bFilling = true;
    SetDlgItemText(kAlbum, m_strAlbum);
    SetDlgItemText(kArtist, m_strArtist);
    SetDlgItemText(kGenre, m_strGenre);
    SetDlgItemText(kYear, m_strYear);
    m_bFilling = false;
}

void CExtractionDlg::OnAlbumEdited() {
    if (m_bFilling) return;
    m_strAlbum = GetDlgItemText(kAlbum);
    m_strArtist = GetDlgItemText(kArtist);
    m_strYear = GetDlgItemText(kYear);
    CWnd* genre = GetDlgItem(kGenre);
    const int chosen = genre ? genre->GetCurSel() : -1;
    // When the genre box's text is empty but a list row is chosen, the row's text is taken;
    // otherwise the typed text is taken.
    m_strGenre = chosen >= 0 && GetDlgItemText(kGenre).empty() ? genre->GetLBText(chosen) : GetDlgItemText(kGenre);
}

// Only the track list's notifications are handled, each returning 1: a click updates the buttons,
// and activation or F2 renames the row.
LRESULT CExtractionDlg::OnNotify(WPARAM, LPARAM lParam) {
    auto* nm = reinterpret_cast<NMLISTVIEW*>(lParam);
    if (!nm || nm->hdr.hwndFrom != m_list.GetSafeHwnd()) return 0;
    switch (nm->hdr.code) {
    case NM_CLICK:
        OnRowClick();
        return 1;
    case LVN_ITEMACTIVATE:
        OnRename();
        return 1;
    case LVN_KEYDOWN:
        if (nm->wVKey != VK_F2) return 0;
        OnRename();
        return 1;
    default:
        return 0;
    }
}

// F2 pressed anywhere in the dialog renames the selected row and is consumed here.
bool CExtractionDlg::PreTranslateMessage(MSG* msg) {
    if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_F2) {
        OnRename();
        return true;
    }
    return CBaseDialog::PreTranslateMessage(msg);
}

// m_bOkEnabled remembers whether the row is audio, so EndLookup can re-enable OK after a look-up.
// While a preview plays, clicking another audio row switches the preview to it, and the button
// keeps its stop text.
void CExtractionDlg::OnRowClick() {
    if (m_bImporting) return;
    const int row = m_list.GetSelectionMark();
    const bool audio = row >= 0 && std::size_t(row) < m_tracks.size() && !m_tracks[std::size_t(row)].m_bData;
    m_bOkEnabled = audio;
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(audio && !IsLookingUp());
    if (m_bPreviewPlaying) {
        if (audio) StartPreview(row);
        return;
    }
    if (CWnd* preview = GetDlgItem(kPreview)) preview->EnableWindow(audio);
}

void CExtractionDlg::OnRename() {
    const int row = m_list.GetSelectionMark();
    // Renaming is refused during an import and when no valid row is selected.
    if (m_bImporting || row < 0 || std::size_t(row) >= m_tracks.size()) return;
    CRenameTrackDlg rename;
    rename.m_strName = m_tracks[std::size_t(row)].m_strTitle;
    if (rename.DoModal() != IDOK) return;
    // The typed name is cleaned like CD-Text titles, and the list is refilled with the same row
    // selected.
    m_tracks[std::size_t(row)].m_strTitle = cddb::CleanTitle(rename.m_strName);
    RefillList(row);
    m_list.SetFocus();
}

// ---- preview -------------------------------------------------------------------------

void CExtractionDlg::OnPreview() {
    // The same button starts and stops the preview; it starts only for a valid audio row.
    if (m_bPreviewPlaying) {
        StopPreview();
        return;
    }
    const int row = m_list.GetSelectionMark();
    if (row >= 0 && std::size_t(row) < m_tracks.size() && !m_tracks[std::size_t(row)].m_bData) StartPreview(row);
}

void CExtractionDlg::StartPreview(int row) {
    // A running preview is stopped first, so only one preview task reads at a time.
    StopPreview();
    CComPtr<IAudioOutputDriver> driver = m_previewDriver;
    // A driver set in m_previewDriver takes precedence; otherwise the application's output driver
    // is used.
    if (!driver)
        if (IAppServices* app = GetAppServices()) driver = app->GetOutputDriver();
    // When there is no driver, no sink, or the task fails to start, the method returns with
    // m_bPreviewPlaying still false and the button text unchanged.
    if (!driver) return;
    driver->SetPlaybackFormat(kRate, 2, 16);
    CComQIPtr<IWaveSink> sink(driver);
    if (!sink) return;
    sink->SetFormat(kRate, 2);
    // The preview task gets a list holding just this one track.
    m_previewTask.Setup(m_device, sink, {m_tracks[std::size_t(row)]});
    if (!m_previewTask.Start()) return;
    SetDlgItemText(kPreview, LoadResString(IDS_STOP_PREVIEW));
    m_bPreviewPlaying = true;
}

void CExtractionDlg::StopPreview() {
    // Stop is followed by a wait for the end, so a caller that starts another read right after,
    // such as OnOK, does not overlap the preview.
    if (!m_bPreviewPlaying) return;
    m_previewTask.Stop();
    m_previewTask.WaitForEnd();
    SetDlgItemText(kPreview, LoadResString(IDS_PREVIEW));
    m_bPreviewPlaying = false;
}

// ---- import --------------------------------------------------------------------------

void CExtractionDlg::OnOK() {
    // Ignored while an import or a look-up runs; the preview is stopped before the import reads
    // the drive.
    if (m_bImporting || IsLookingUp()) return;
    StopPreview();
    m_bImporting = true;
    for (int id : {int(kPreview), int(IDOK)})
        if (CWnd* button = GetDlgItem(id)) button->EnableWindow(false);
    m_importRows.clear();
    std::vector<CCDTrackInfo> list;
    // Every selected row is considered; each data track is reported and skipped. m_importRows maps
    // the task's track index to the list row, for use in OnImportTick.
    for (int row : m_list.GetSelectedItems()) {
        if (row < 0 || std::size_t(row) >= m_tracks.size()) continue;
        const CCDTrackInfo& track = m_tracks[std::size_t(row)];
        if (track.m_bData) {
            AfxMessageBoxFormatted(IDS_NO_AUDIO, FormatText(LoadResString(IDS_NO_AUDIO), {track.m_strTitle}), MB_OK);
            continue;
        }
        m_importRows.push_back(row);
        list.push_back(track);
    }
    // The storage is set to 44100 Hz stereo before the task is set up and started; the timer then
    // polls it.
    if (m_pStorage) m_pStorage->SetFormat(kRate, 2);
    m_importTask.Setup(m_device, m_pStorage, list);
    m_importTask.Start();
    SetTimer(kImportTimer, kTickMs);
}

void CExtractionDlg::OnImportTick() {
    // The task has stopped: its first `finished` tracks are marked imported in order, any failure
    // is reported, and the dialog then ends with IDOK.
    if (!m_importTask.IsRunning()) {
        KillTimer(kImportTimer);
        m_bImporting = false;
        const int finished = m_importTask.GetTracksFinished();
        for (int i = 0; i < finished && std::size_t(i) < m_importRows.size(); ++i)
            m_tracks[std::size_t(m_importRows[std::size_t(i)])].m_bImported = true;
        const int failed = m_importTask.GetFailedTrack();
        if (failed >= 0 && std::size_t(failed) < m_importRows.size()) {
            const std::string& title = m_tracks[std::size_t(m_importRows[std::size_t(failed)])].m_strTitle;
            const HRESULT result = m_importTask.GetResult();
            // A read failure names the track. If the sink failed with a full medium, the needed
            // size is estimated; any other sink error also shows the HRESULT as hex.
            if (!m_importTask.SinkFailed())
                AfxMessageBoxFormatted(IDS_READ_FAILED, FormatText(LoadResString(IDS_READ_FAILED), {title}),
                                       MB_OK | MB_ICONEXCLAMATION);
            else if (result == STG_E_MEDIUMFULL)
                CAudioDoc::ReportTemporaryFolderFull(IDS_IMPORT_TEMP_FOLDER_FULL, title,
                                                     std::uint64_t(m_importTask.SectorsFromFailedTrack()) * kStoredSectorBytes);
            else
                AfxMessageBoxFormatted(IDS_IMPORT_NOT_STORED,
                                       FormatText(LoadResString(IDS_IMPORT_NOT_STORED), {title, HexResult(result)}),
                                       MB_OK | MB_ICONERROR);
        }
        EndDialog(IDOK);
        return;
    }
    // While the task runs, the status line shows the title of the track in progress, whose index
    // is the number of tracks finished so far. Progress 0.425 sets the bar to 42.
    const int finished = m_importTask.GetTracksFinished();
    SetDlgItemText(kTrackText, std::size_t(finished) < m_importRows.size()
                                   ? m_tracks[std::size_t(m_importRows[std::size_t(finished)])].m_strTitle
                                   : std::string());
    if (CWnd* progress = GetDlgItem(kProgress)) progress->SetPos(int(m_importTask.GetProgress() * 100.0f));
}

void CExtractionDlg::OnCancel() {
    // During a look-up Cancel ends the look-up; the dialog stays for the disc.
    if (IsLookingUp() && !m_bImporting) {
        EndLookup();
        return;
    }
    if (m_bImporting) {
        m_importTask.Stop();
        m_importTask.WaitForEnd();
        KillTimer(kImportTimer);
        m_bImporting = false;
    }
    StopPreview();
    EndLookup();
    EndDialog(IDCANCEL);
}

void CExtractionDlg::OnTimer(UINT_PTR id) {
    if (id == kImportTimer)
        OnImportTick();
    else if (id == kLookupTimer)
        OnLookupTick();
    else
        CBaseDialog::OnTimer(id);
}

// The look-up is ended while the window still exists, so its timer is killed and its controls are
// still there to be updated.
void CExtractionDlg::OnDestroy() {
    EndLookup();
    CBaseDialog::OnDestroy();
}

// ---- the CDDB lookup, on a worker ----------------------------------------------------

void CExtractionDlg::StartLookup() {
    // Any earlier look-up is ended first. The proxy settings are written to the client on this
    // thread before the worker starts; without a proxy the port is left as it was.
    EndLookup();
    auto lookup = std::make_unique<Lookup>();
    lookup->device = m_device;
    lookup->settings = CddbSettings::Read();
    CCDDB& client = *m_cddb;
    if (lookup->settings.useProxy) {
        client.m_strProxyServer = lookup->settings.proxyServer;
        client.m_nProxyPort = lookup->settings.proxyPort;
        client.m_strProxyUser = lookup->settings.proxyUser;
        client.m_strProxyPassword = lookup->settings.proxyPassword;
    } else {
        client.m_strProxyServer.clear();
        client.m_strProxyUser.clear();
        client.m_strProxyPassword.clear();
    }
    Lookup* job = lookup.get();
    // The worker holds the job pointer and a reference to the client; EndLookup joins the worker
    // before it resets m_lookup or replaces m_cddb, so both outlive the thread.
    lookup->worker = std::thread([job, &client] {
        try {
            CCDDBSite server;
            server.host = job->settings.server;
            server.port = job->settings.port;
            std::vector<CCDDBSite> sites;
            client.GetSites(server, sites);
            // An empty site list counts as a failure like any other CDDB error.
            if (sites.empty()) throw CCDDBException(false, CDDB_E_SITES, "");
            job->site = sites.back();
            // The worker prefers the first listed site that uses the configured port, and
            // otherwise takes the last one listed.
            for (const CCDDBSite& s : sites)
                if (s.port == job->settings.port) {
                    job->site = s;
                    break;
                }
            CCDDBTableOfContents toc;
            client.ReadTableOfContents(job->device, toc);
            job->discId = CCDDB::ComputeDiscId(toc);
            try {
                client.Query(toc, job->site, job->discId, job->matches);
            } catch (const CCDDBException& e) {
                // A query error whose response status is 202 marks the disc as unknown; the error
                // is rethrown so that failed is set as well.
                job->notFound = e.m_code == CDDB_E_QUERY && cddb::ResponseStatus(cddb::ResponseBody(e.m_text)) == 202;
                throw;
            }
            // A single match is read straight into record. With several matches, each one is read
            // into records so the chooser can show them.
            if (job->matches.size() == 1) {
                client.Read(job->site, job->matches[0], job->discId, job->record);
            } else {
                for (const CCDDBQueryResult& match : job->matches) {
                    job->records.emplace_back();
                    client.Read(job->site, match, job->discId, job->records.back());
                }
            }
        } catch (const CCDDBException&) {
            job->failed = true;
        }
        // done is set only after every field is written, because the UI thread reads those fields
        // once it sees it.
        job->done = true;
    });
    m_lookup = std::move(lookup);
    // Held while the look-up runs; EndLookup resets it.
    m_lookupCursor.emplace();
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(false);
    // The look-up can take a while: the status line says so, and how to end it.
    SetDlgItemText(kTrackText, LoadResString(IDS_LOOKING_UP));
    SetTimer(kLookupTimer, kTickMs);
}

void CExtractionDlg::OnLookupTick() {
    // Each tick returns until the worker reports done; the worker is then joined.
    if (!m_lookup || !m_lookup->done) return;
    m_lookup->worker.join();
    Lookup& job = *m_lookup;
    if (job.failed) {
        // notFound is copied first, because EndLookup destroys the job.
        const bool notFound = job.notFound;
        EndLookup();
        // A disc the database does not know is an answer, not a failure.
        if (notFound)
            AfxMessageBox(IDS_NOT_IN_DATABASE, MB_OK | MB_ICONINFORMATION);
        else
            AfxMessageBox(IDS_LOOKUP_FAILED, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (job.phase == 1 && job.matches.size() > 1) {
        // The timer is stopped while the chooser is open, since a tick would find done still set
        // and join the already joined worker again.
        KillTimer(kLookupTimer);
        m_lookupCursor.reset();
        CChooseAlbumDlg chooser(this);
        chooser.m_records = job.records;
        if (chooser.DoModal() != IDOK) {
            EndLookup();
            return;
        }
        // A chosen index out of range falls back to match 0. Phase 2 reuses this job and its
        // thread member, and done is cleared before the new worker starts.
        job.chosen = chooser.m_nChosen >= 0 && std::size_t(chooser.m_nChosen) < job.matches.size() ? chooser.m_nChosen : 0;
        job.phase = 2;
        job.done = false;
        Lookup* phase2 = &job;
        CCDDB& client = *m_cddb;
        job.worker = std::thread([phase2, &client] {
            try {
                client.Read(phase2->site, phase2->matches[std::size_t(phase2->chosen)], phase2->discId, phase2->record);
            } catch (const CCDDBException&) {
                phase2->failed = true;
            }
            phase2->done = true;
        });
        m_lookupCursor.emplace();
        SetTimer(kLookupTimer, kTickMs);
        return;
    }
    // The record is copied before EndLookup frees the job that holds it.
    const CCDDBRecord record = job.record;
    EndLookup();
    ApplyRecord(record);
}

void CExtractionDlg::EndLookup() {
    // The window checks are needed because the destructor calls this after the window is gone.
    if (GetSafeHwnd()) KillTimer(kLookupTimer);
    if (m_lookup) {
        if (m_lookup->worker.joinable()) {
            // Cancel makes a blocked network call return, so the join does not wait for it.
            m_cddb->Cancel();
            m_lookup->worker.join();
            // A cancelled client stays cancelled: the next lookup gets a new one.
            m_cddb = std::make_unique<CCDDB>();
        }
        m_lookup.reset();
    }
    m_lookupCursor.reset();
    // OK comes back only for an audio row and only when no import runs; the status line returns to
    // the idle text.
    if (CWnd* ok = GetSafeHwnd() ? GetDlgItem(IDOK) : nullptr) ok->EnableWindow(m_bOkEnabled && !m_bImporting);
    if (GetSafeHwnd() && !m_bImporting) SetDlgItemText(kTrackText, m_strIdleText);
}

void CExtractionDlg::ApplyRecord(const CCDDBRecord& record) {
    // The year is shown as a number text, so 1999 gives "1999".
    m_strAlbum = record.title;
    m_strArtist = record.artist;
    m_strGenre = record.genre;
    m_strYear = std::to_string(record.year);
    const std::size_t n = std::min(record.trackTitles.size(), m_tracks.size());
    // Titles are applied by position, only for as many tracks as both the disc and the record
    // have.
    for (std::size_t i = 0; i < n; ++i) m_tracks[i].m_strTitle = record.trackTitles[i];
    RefillList(m_list.GetSelectionMark() < 0 ? 0 : m_list.GetSelectionMark());
    ShowAlbumFields();
    // A record with more titles than the disc has tracks is applied and then reported as a failed
    // look-up.
    if (record.trackTitles.size() > m_tracks.size()) AfxMessageBox(IDS_LOOKUP_FAILED, MB_OK | MB_ICONEXCLAMATION);
}
