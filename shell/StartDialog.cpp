#include "shell/StartDialog.h"

#include <filesystem>

#include <wx/app.h>
#include <wx/utils.h>

#include "common/WebAddress.h"
#include "platform/net/Sha256.h"
#include "platform/ui/App.h"
#include "platform/ui/UiHost.h"
#include "platform/win/System.h"
#include "shell/SonavelleApp.h"
#include "shell/UpdateDlg.h"

namespace {

constexpr int IDC_RECENT_HEADING = 1282;
constexpr int IDC_NEWS_HEADING = 1283;
constexpr COLORREF kStartWhite = RGB(255, 255, 255);

// The image buttons: child id, bitmap, the dialog's result and the command that result
// carries out first (a button whose command is disabled is disabled too). "Sofort
// aufnehmen" opens a new recording before it records.
struct StartChoice {
    int id;
    UINT bitmap;
    int result;
    UINT command;
};
constexpr StartChoice kChoices[] = {
    {1279, 385, 100, ID_FILE_NEW_RECORDING}, {1285, 606, 105, ID_FILE_NEW_SESSION},
    {1280, 383, 104, ID_FILE_NEW_CDPROJECT}, {1284, 388, 101, ID_FILE_OPEN},
    {1281, 384, 103, ID_RESTORATION_WIZARD}, {1158, 386, 102, ID_FILE_NEW_RECORDING},
};
constexpr int kBannerHeight = 64;

void Beep() {
    if (wxTheApp) wxBell();
}

}  // namespace

std::string RecentLinkName(const CRecentFileList& list, int index) {
    std::string name = list.GetDisplayName(index);
    const std::size_t space = name.find(' ');
    return space == std::string::npos ? name : name.substr(space + 1);
}

CStartDialog::CStartDialog(CRecentFileList* recent, CWnd* parent) : CBaseDialog(IDD_START, parent), recent_(recent) {
    for (const StartChoice& c : kChoices)
        AddEventSink(c.id, DISPID_BUTTON_EVENT_CLICK, [this, result = c.result](const ControlEvent&) { EndWith(result); });
    for (int n = 0; n < 4; ++n)
        AddEventSink(IDC_START_RECENT_FIRST + n, DISPID_LINKTEXT_EVENT_CLICK,
                     [this, n](const ControlEvent&) { EndWith(int(ID_FILE_MRU_FILE1) + n); });
    ON_EVENT(IDC_START_NEWS, DISPID_NEWS_EVENT_LOADED, OnNewsLoaded);
    ON_EVENT(IDC_START_NEWS, DISPID_NEWS_EVENT_LINK, OnNewsLink);
    ON_COMMAND(IDC_START_MORE, OnMoreButton);
    ON_COMMAND_RANGE(ID_START_CHANNEL_FIRST, ID_START_CHANNEL_FIRST + 999, OnChannelChosen);
}

CStartDialog::~CStartDialog() = default;

bool CStartDialog::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetColors(kStartWhite, RGB(0, 0, 0));

    CWinApp* app = AfxGetApp();
    CWnd* router = app ? app->m_pMainWnd : nullptr;
    for (const StartChoice& c : kChoices) {
        SetButtonImage(c.id, c.bitmap);
        CCmdUI state(c.command);
        if (router) state.DoUpdate(router, true);
        else if (app) state.DoUpdate(app, true);
        if (CWnd* button = GetDlgItem(c.id)) button->EnableWindow(state.m_enabled);
    }

    for (int id : {IDC_RECENT_HEADING, IDC_NEWS_HEADING})
        if (CWnd* heading = GetDlgItem(id)) {
            heading->SetColors(kStartWhite, RGB(0, 0, 0));
            heading->SetFont(GetHeadingFont());
        }

    if (recent_)
        for (int n = 0; n < 4; ++n) {
            CWnd* link = GetDlgItem(IDC_START_RECENT_FIRST + n);
            CComQIPtr<ILinkTextCtrl> control(link ? link->GetControlUnknown() : nullptr);
            if (!control) continue;
            const std::string name = n < recent_->GetCount() ? RecentLinkName(*recent_, n) : std::string();
            CComBSTR markup("<a>" + name + "</a>");
            control->SetMarkup(markup);
        }

    const RECT client = GetClientRect();
    m_banner.Create(241, RECT{0, 0, client.right, int(float(kBannerHeight) * GetDpiScale())}, this);

    if (app && app->GetProfileInt("Updates", "StartCheck", 1) != 0) {
        CWnd* host = GetDlgItem(IDC_START_NEWS);
        news_ = CComQIPtr<INewsFeedCtrl>(host ? host->GetControlUnknown() : nullptr);
        if (news_) {
            const LONG ignored = LONG(app->GetProfileInt("Updates", "IgnoreBuilds", 0));
            news_->SetCurrentBuild(std::max<LONG>(ignored, LONG(GetProductBuildNumber())));
            CComBSTR address(LoadResString(IDS_NEWS_FEED));
            news_->Load(address);
        }
    }

    // The news area stays hidden until the feed has loaded. A dialog the windowing
    // layer has not shown yet has no place on the screen: the cut is made once it shows.
    full_ = GetWindowRect();
    shortened_ = true;
    return true;
}

void CStartDialog::OnShowWindow(bool show, UINT status) {
    CBaseDialog::OnShowWindow(show, status);
    if (!show || !shortened_) return;
    full_ = GetWindowRect();
    Shorten();
    // The toolkit may give the window its first size once more as it maps it.
    SetTimer(kShortenTimer, 100);
}

void CStartDialog::OnTimer(UINT_PTR id) {
    if (id != kShortenTimer) {
        CBaseDialog::OnTimer(id);
        return;
    }
    KillTimer(kShortenTimer);
    if (shortened_) Shorten();
}

void CStartDialog::ShowNewsArea(bool show) {
    // Shown controls below the cut would keep the toolkit from making the window smaller.
    for (int id : {IDC_NEWS_HEADING, IDC_START_MORE, IDC_START_NEWS})
        if (CWnd* item = GetDlgItem(id)) item->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CStartDialog::Shorten() {
    CWnd* heading = GetDlgItem(IDC_NEWS_HEADING);
    if (!heading) return;
    ShowNewsArea(false);
    // The cut is made in the client area the controls are laid out in: under a window
    // manager the frame's title and borders come on top of it.
    RECT cut = heading->GetWindowRect();
    ScreenToClient(cut);
    const RECT now = GetWindowRect(), client = GetClientRect();
    MoveWindow(now.left, now.top, now.Width(), now.Height() - client.Height() + cut.top);
}

void CStartDialog::OnNewsLoaded(const ControlEvent& e) {
    if (!news_) return;
    const RECT now = GetWindowRect();
    MoveWindow(now.left, now.top, full_.Width(), full_.Height());
    shortened_ = false;
    ShowNewsArea(true);
    LONG current = 0;
    news_->GetCurrentChannel(&current);
    channelMenu_ = MenuItem{MenuItem::Kind::Popup, 0, std::string(), false, false, {}};
    const int count = int(e.Long(0));
    for (int i = 0; i < count; ++i) {
        BSTR name = nullptr;
        news_->GetChannelName(i, &name);
        MenuItem item;
        item.id = ID_START_CHANNEL_FIRST + UINT(i);
        item.text = BstrToUtf8(name);
        item.checked = i == current;
        SysFreeString(name);
        channelMenu_.items.push_back(std::move(item));
    }
}

void CStartDialog::OnMoreButton() {
    if (channelMenu_.items.empty()) return;
    CWnd* button = GetDlgItem(IDC_START_MORE);
    const RECT r = button ? button->GetWindowRect() : GetWindowRect();
    GetUiHost().TrackPopupMenu(channelMenu_, POINT{r.left, r.bottom}, this);
}

void CStartDialog::OnChannelChosen(UINT id) {
    const int k = int(id - ID_START_CHANNEL_FIRST);
    if (!news_ || std::size_t(k) >= channelMenu_.items.size()) return;
    news_->SelectChannel(k);
    LONG count = 0;
    news_->GetChannelCount(&count);
    for (int i = 0; i < int(channelMenu_.items.size()); ++i) channelMenu_.items[std::size_t(i)].checked = i == k && i < count;
}

bool CStartDialog::Open(const std::string& target) const {
    return opener ? opener(target) : win::ShellExecute("open", target);
}

void CStartDialog::OnNewsLink(const ControlEvent& e) {
    const std::string target = e.String(0), kind = e.String(1);
    if (kind == "Update") {
        RunUpdate(target, e.Long(2));
        EndDialog(IDOK);
        return;
    }
    // The target comes from the network: only a web address leaves the program.
    if (!IsWebAddress(target) || !Open(target)) Beep();
}

void CStartDialog::RunUpdate(const std::string& target, LONG build) {
    CUpdateDlg update(target, build, this);
    if (prepareUpdate) prepareUpdate(update);
    if (update.DoModal() != IDOK) return;
    const std::string path = update.GetLocalPath();
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    const std::string text = FormatPercentArgs(
        ReplaceAppName(LoadResString(IDS_UPDATE_CHECKSUM), kAppName),
        {std::filesystem::path(path).filename().string(), ec ? std::string("?") : std::to_string(size),
         net::Sha256OfFile(path)});
    // Nothing downloaded is opened before the user has seen what it is.
    if (AfxMessageBoxFormatted(IDS_UPDATE_CHECKSUM, text, MB_YESNO | MB_ICONQUESTION) == IDYES) {
        Open(path);
        GetUiHost().Post([] { GetUiHost().Quit(0); });
        return;
    }
    AfxMessageBoxFormatted(IDS_UPDATE_KEPT, AfxFormatString1(IDS_UPDATE_KEPT, path), MB_OK | MB_ICONINFORMATION);
}
