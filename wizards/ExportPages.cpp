/*
 * Runs the restoration wizard's two output pages. On each activation CExportPage takes the
 * restoration page's current transforms, then either queues the tracks into the CD burner dialog
 * or opens CFileExportPage. CFileExportPage keeps its own export filter, made again on each type
 * change. On Next it passes the folder, album, extension, filter and m_runTrack to
 * ExportTracksToFiles and turns the outcome into a message; after success it returns to the export
 * page.
 */
#include "wizards/ExportPages.h"

#include <filesystem>

#include "cd/CDBurnerDlg.h"
#include "editor/AudioDocHost.h"
#include "platform/ui/ControlInterfaces.h"
#include "platform/ui/App.h"
#include "platform/ui/ControlHost.h"
#include "platform/ui/Resources.h"
#include "services/FilterRegistry.h"
#include "services/FolderDialog.h"
#include "wizards/CleaningWizDoc.h"
#include "wizards/RestorationIds.h"
#include "services/WizardMgr.h"
#include "wizards/WizardIds.h"

namespace {

using namespace restoration;
constexpr UINT IDB_CD = 297, IDB_FILES = 298;

// The pieces of a filter string "a|b|c|…|".
std::vector<std::string> ExportFilterPieces(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // "WAV|*.wav|MP3|*.mp3|" gives WAV, *.wav, MP3 and *.mp3; the trailing bar adds no empty
    // piece, while two bars in a row give an empty one.
    for (std::size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|', start)) {
        pieces.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    // Text after the last bar still becomes a piece, so a string without a final bar loses
    // nothing.
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

// "Written into <album folder>:" and the files' names; empty when none was written.
std::string WrittenTracks(const TrackExportResult& result) {
    if (result.written.empty()) return {};
    // The folder named is the parent of the first written file; each file is then listed by its
    // name only, so ".../Album/01.wav" adds "01.wav".
    const std::filesystem::path folder = std::filesystem::path(result.written.front()).parent_path();
    std::string text = FormatText(LoadResString(CFileExportPage::IDS_TRACKS_WRITTEN), {folder.string()});
    for (const std::string& path : result.written) text += "\n" + std::filesystem::path(path).filename().string();
    return text;
}

}  // namespace

// ---- export ---------------------------------------------------------------------------------

CExportPage::CExportPage(CCleaningWizDoc* document, CWizardMgr* manager)
    : CWizardPage(IDD, document, manager), m_pWizDoc(document) {
    AddEventSink(kFiles, DISPID_BUTTON_EVENT_CLICK,
                 [this](const ControlEvent&) { m_pManager->SetActivePage(kFileExportPage); });
    AddEventSink(kBurn, DISPID_BUTTON_EVENT_CLICK, [this](const ControlEvent&) { OnBurn(); });
}

bool CExportPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    SetButtonImage(kFiles, IDB_FILES);
    SetButtonImage(kBurn, IDB_CD);
    SetHeading(kHeading);
    EnableBack(true);
    return true;
}

// Because this runs on each activation, the burner and the file export use the transforms the
// restoration page holds at that moment.
void CExportPage::OnSetActive() { m_pWizDoc->HandOverTransforms(); }

void CExportPage::OnBurn() {
    CCDBurnerDlg burner(AfxGetMainWnd());
    // The burner gets every track with the restoration transforms before its dialog opens.
    QueueTracksForCD(m_pWizDoc, m_pWizDoc->GetRestorationData().m_transforms, burner);
    burner.DoModal();
}

void CExportPage::OnBack() { m_pManager->SetActivePage(kRestorationPage); }

// ---- file export ----------------------------------------------------------------------------

CFileExportPage::CFileExportPage(CCleaningWizDoc* document, CWizardMgr* manager)
    : CWizardPage(IDD, document, manager), m_pWizDoc(document) {
    SetMinSize(SIZE{600, 320});
    // The progress-dialog runner is the default; tests put their own runner in m_runTrack.
    m_runTrack = RunWithProgress;
    ON_CBN_SELCHANGE(kTypes, OnTypeChange);
    AddEventSink(kBrowse, DISPID_BUTTON_EVENT_CLICK, [this](const ControlEvent&) { OnBrowse(); });
    AddEventSink(kOptions, DISPID_BUTTON_EVENT_CLICK, [this](const ControlEvent&) { OnOptions(); });
}

bool CFileExportPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    EnableBack(true);
    EnableNext(true);
    SetHeading(kHeading);
    CWnd* types = GetDlgItem(kTypes);
    if (types) {
        const std::vector<std::string> pieces = ExportFilterPieces(BuildExportFilterString());
        // Descriptions are the even pieces and patterns the odd ones, so every second piece is
        // listed.
        for (std::size_t i = 0; i < pieces.size(); i += 2) types->AddString(pieces[i]);
        // An absent or zero value means the first type, so the page always has a filter.
        const int chosen = std::max(1, GetDocProfileInt("General", "LastSaveFilter", 1));
        types->SetCurSel(chosen - 1 < types->GetCount() ? chosen - 1 : 0);
    }
    // The folder always starts at the music folder and the album at the default name; neither is
    // read from the profile.
    SetDlgItemText(kFolder, GetMusicFolder());
    SetDlgItemText(kAlbum, LoadResString(IDS_DEFAULT_ALBUM));
    OnTypeChange();
    SetButtonImage(kBrowse, IDB_BROWSE);
    SetButtonImage(kOptions, IDB_OPTIONS);
    return true;
}

void CFileExportPage::OnTypeChange() {
    // Released first, so a type without an extension leaves no filter, and OnOptions then does
    // nothing.
    m_pFilter.Release();
    CWnd* types = GetDlgItem(kTypes);
    const int index = types ? types->GetCurSel() : CB_ERR;
    m_extension = index >= 0 ? FileTypeExtension(types->GetLBText(index)) : std::string();
    if (!m_extension.empty()) m_pFilter = CreateExportFilter(m_extension);
}

void CFileExportPage::OnBrowse() {
    CFolderDialog dialog(GetDlgItemText(kFolder));
    if (dialog.DoModal() == IDOK) SetDlgItemText(kFolder, dialog.GetFolderPath());
}

void CFileExportPage::OnOptions() {
    if (!m_pFilter) return;
    CComBSTR extension(m_extension);
    VARIANT_BOOL has = VARIANT_FALSE;
    m_pFilter->HasSettings(extension, &has);
    if (has)
        m_pFilter->ShowSettings(extension, GetSafeHwnd());
    else
        GetAudioDocHost().ShowMessageById(IDS_NO_SETTINGS, MB_OK);
}

void CFileExportPage::OnNext() {
    const TrackExportResult result =
        ExportTracksToFiles(m_pWizDoc, m_pWizDoc->GetRestorationData().m_transforms, GetDlgItemText(kFolder),
                            GetDlgItemText(kAlbum), m_extension, m_pFilter, m_runTrack);
    switch (result.outcome) {
    // With no tracks, nothing happens and no message is shown.
    case TrackExportResult::NoTracks: return;
    case TrackExportResult::FolderFailed:
        GetAudioDocHost().ShowMessageText(IDS_ALBUM_FOLDER_FAILED, FormatText(LoadResString(IDS_ALBUM_FOLDER_FAILED), {result.path}),
                                          MB_OK | MB_ICONERROR);
        return;
    case TrackExportResult::Cancelled:
    case TrackExportResult::ProcessingFailed: {
        const UINT id = result.outcome == TrackExportResult::Cancelled ? IDS_TRACK_CANCELLED : IDS_TRACK_FAILED;
        std::string text = FormatText(LoadResString(id), {result.trackName});
        // Tracks written before the cancel or the failure are listed below the warning.
        if (const std::string written = WrittenTracks(result); !written.empty()) text += "\n\n" + written;
        GetAudioDocHost().ShowMessageText(id, text, MB_OK | MB_ICONWARNING);
        return;
    }
    case TrackExportResult::SaveFailed: return;  // the save said why
    case TrackExportResult::Done: break;
    }
    // After success the written files are listed, and the wizard returns to the export page.
    GetAudioDocHost().ShowMessageText(IDS_TRACKS_WRITTEN, WrittenTracks(result), MB_OK | MB_ICONINFORMATION);
    m_pManager->SetActivePage(kExportPage);
}

void CFileExportPage::OnBack() { m_pManager->SetActivePage(kExportPage); }
