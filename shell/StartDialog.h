// The welcome window of a start without a file (template 108): six buttons for the
// usual first steps, the four most recent files as links, and the news, through which
// program updates are offered. It ends with a result that RunStartDialog carries out.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/controls/NewsControls.h"
#include "platform/ui/BaseDialog.h"
#include "platform/ui/Resources.h"
#include "shell/SplashScreen.h"

class CRecentFileList;
class CUpdateDlg;

constexpr UINT IDD_START = 108;
constexpr int IDC_START_NEWS = 1287;
constexpr int IDC_START_MORE = 1288;
constexpr int IDC_START_RECENT_FIRST = 1290;
constexpr UINT ID_START_CHANNEL_FIRST = 1000;

// The text of a recent file's link: the list's display name without its menu number.
std::string RecentLinkName(const CRecentFileList& list, int index);

class CStartDialog : public CBaseDialog {
public:
    explicit CStartDialog(CRecentFileList* recent, CWnd* parent = nullptr);
    ~CStartDialog() override;

    bool OnInitDialog() override;
    void OnShowWindow(bool show, UINT status) override;
    void OnTimer(UINT_PTR id) override;
    static constexpr UINT_PTR kShortenTimer = 1;

    // The news control's events.
    void OnNewsLoaded(const ControlEvent& e);
    void OnNewsLink(const ControlEvent& e);
    // The "Mehr..." button: its channel menu; an entry chosen there.
    void OnMoreButton();
    void OnChannelChosen(UINT id);

    const MenuItem& GetChannelMenu() const { return channelMenu_; }
    INewsFeedCtrl* GetNewsControl() const { return news_; }
    const RECT& GetFullRect() const { return full_; }
    bool IsShortened() const { return shortened_; }

    // How a link leaves the program (the desktop's opener by default).
    std::function<bool(const std::string&)> opener;
    // Made for each update download; tests may set up the dialog before it runs.
    std::function<void(CUpdateDlg&)> prepareUpdate;

    CPictureWnd m_banner;

private:
    void EndWith(int result) { EndDialog(result); }
    void Shorten();
    void ShowNewsArea(bool show);
    void RunUpdate(const std::string& target, LONG build);
    bool Open(const std::string& target) const;

    CRecentFileList* recent_;
    CComPtr<INewsFeedCtrl> news_;
    MenuItem channelMenu_;
    RECT full_{};
    bool shortened_ = false;
};
