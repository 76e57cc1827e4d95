#include "cover/InlayraApp.h"

#include <wx/cmndata.h>

#include <cstring>
#include <filesystem>

#include "cover/AboutBox.h"
#include "cover/CoverRender.h"
#include "cover/CoverResources.h"
#include "cover/InlayraDoc.h"
#include "cover/InlayraView.h"
#include "cover/MainFrame.h"
#include "cover/WxCoverDialogHost.h"
#include "platform/ui/DocTemplate.h"
#include "platform/win/System.h"

namespace fs = std::filesystem;

namespace cover {

namespace {
constexpr int kRecentFiles = 6;
constexpr const char* kPaperSection = "Paper";
constexpr const char* kPaperEntry = "Settings";
CInlayraApp* gInlayra = nullptr;
WxCoverDialogHost gDialogHost;
}  // namespace

CInlayraApp* GetInlayraApp() { return gInlayra; }

CInlayraApp::CInlayraApp() : CWinApp("Sonavelle Inlayra"), paper_(DefaultPaperSettings()) {
    gInlayra = this;
    SetPaperRecordAccess([this](PaperSettings& out) { ReadPaperSettingsFromPrinter(out); },
                         [this](const PaperSettings& in) { WritePaperSettingsToPrinter(in); });
    ON_COMMAND(ID_APP_ABOUT, OnAppAbout);
    ON_COMMAND(ID_HELP_INDEX, OnHelp);
    ON_UPDATE_COMMAND_UI(ID_HELP_INDEX, OnUpdateHelp);
}

CInlayraApp::~CInlayraApp() {
    if (gInlayra != this) return;
    gInlayra = nullptr;
    SetPaperRecordAccess(nullptr, nullptr);
    SetDialogHost(nullptr);
}

void CInlayraApp::OnAppAbout() {
    CSplashScreen about;
    about.DoModal();
}

wxPrintData& CInlayraApp::PrintData() {
    // Made on first use: the paper database needs the toolkit running.
    if (!printData_) {
        printData_ = std::make_unique<wxPrintData>();
        // Without a printer wx knows no sheet; the designer's presets are on A4.
        const wxSize size = printData_->GetPaperSize();
        if (printData_->GetPaperId() == wxPAPER_NONE && (size.x <= 0 || size.y <= 0)) printData_->SetPaperId(wxPAPER_A4);
    }
    return *printData_;
}

void CInlayraApp::ReadPaperSettingsFromPrinter(PaperSettings& out) {
    // The printer fields come from the print data, also before anything was printed.
    PaperFromPrintData(PrintData(), paper_);
    out = paper_;
}

void CInlayraApp::WritePaperSettingsToPrinter(const PaperSettings& in) {
    paper_ = in;
    PaperToPrintData(in, PrintData());
    // What the paper dialog confirmed holds in the next run too.
    WriteProfileBinary(kPaperSection, kPaperEntry, reinterpret_cast<const BYTE*>(&paper_), sizeof paper_);
}

void CInlayraApp::LoadPaperSettings() {
    std::vector<BYTE> bytes;
    if (!GetProfileBinary(kPaperSection, kPaperEntry, &bytes) || bytes.size() != sizeof(PaperSettings)) return;
    PaperSettings kept;
    std::memcpy(&kept, bytes.data(), sizeof kept);
    paper_ = kept;
    // A sheet the record cannot name stays the printer's.
    const bool knownPaper = kept.nPaperSize == kPaperA4 || kept.nPaperSize == kPaperLetter ||
                            kept.nPaperSize == kPaperLegal || (kept.nPaperWidth > 0 && kept.nPaperLength > 0);
    if ((kept.nOrientation == 1 || kept.nOrientation == 2) && knownPaper) PaperToPrintData(kept, PrintData());
}

bool CInlayraApp::InitInstance() {
    if (!CWinApp::InitInstance()) return false;
    SetRegistryKey("Brimwick");
    m_pszProfileName = "Inlayra";
    LoadStdProfileSettings(kRecentFiles);
    LoadPaperSettings();
    SetRegistryBase("Settings");
    InstallImageDecoder();
    // The pictures of the cover named at start decode once the window has been drawn:
    // begun at once they could hold the window back until they were done.
    HoldImageDecodes(true);
    SetDialogHost(&gDialogHost);
    AddDocTemplate(MakeDocTemplate<CInlayraDoc, CMainFrame, CInlayraView, CSingleDocTemplate>(IDR_INLAYRA));

    if (args_.empty()) {
        OnFileNew();
    } else if (!OpenDocumentFile(args_.front())) {
        // Unreadable disc information is reported, and the user gets a new cover.
        if (!CInlayraDoc::IsDiscInfoPath(args_.front())) return false;
        AfxMessageBox(IDS_BAD_FORMAT, MB_OK | MB_ICONEXCLAMATION);
        OnFileNew();
    }
    CDocTemplate* tmpl = GetDocTemplates().front();
    if (tmpl->GetDocuments().empty()) return false;
    CView* view = tmpl->GetDocuments().front()->GetFirstView();
    m_pMainWnd = view ? view->GetParentFrame() : nullptr;
    if (!m_pMainWnd) return false;
    m_pMainWnd->ShowWindow(SW_SHOW);
    return true;
}

int CInlayraApp::ExitInstance() {
    // A decode still under way must not outlive the toolkit's image handlers.
    StopImageDecodes();
    return CWinApp::ExitInstance();
}

std::string CInlayraApp::HelpFile() {
    const std::string base = win::GetProgramFolder() + "/inlayra";
    std::error_code ec;
    if (fs::is_regular_file(base + ".html/index.html", ec)) return base + ".html/index.html";
    if (fs::is_regular_file(base + ".pdf", ec)) return base + ".pdf";
    return {};
}

void CInlayraApp::OnHelp() {
    const std::string file = HelpFile();
    if (!file.empty()) win::ShellExecute("open", file);
}

void CInlayraApp::OnUpdateHelp(CCmdUI* ui) { ui->Enable(!HelpFile().empty()); }

}  // namespace cover
