// The start dialog's controls: the news feed (channels of news and update items read
// from a feed address on a worker, shown as links) and the link text (a text with one
// part shown as a link, in place of a SysLink).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/controls/ControlBase.h"
#include "platform/net/NewsFeed.h"

// ---------------------------------------------------------------------------
// News feed: event 1 (BSTR target, BSTR kind, LONG build) when the user chooses an
// item; event 2 (SHORT channel count) once a Load has read a feed. A feed that does
// not load fires nothing.
struct INewsFeedCtrl : IDispatch {
    virtual HRESULT SetCurrentBuild(LONG build) = 0;  // dispid 1: updates up to it are not shown
    virtual HRESULT Load(BSTR address) = 0;           // dispid 2
    virtual HRESULT GetCurrentChannel(LONG* index) = 0;          // dispid 3
    virtual HRESULT GetChannelCount(LONG* count) = 0;            // dispid 4
    virtual HRESULT GetChannelName(LONG index, BSTR* name) = 0;  // dispid 5
    virtual HRESULT SelectChannel(LONG index) = 0;               // dispid 6
};
COM_INTERFACE_ID(INewsFeedCtrl, "{6B1F3C2A-8E47-4D19-A5C0-3F92D7E41B68}");
struct _INewsFeedCtrlEvents : IDispatch {};
COM_INTERFACE_ID(_INewsFeedCtrlEvents, "{0D84A6E3-5C21-4F7B-9E1A-B27C63F0D945}");
inline constexpr CLSID CLSID_NewsFeedCtrl = MakeGuid("{A3E7C915-2B64-4D8F-B0A1-95C4E26D7F38}");
constexpr DISPID DISPID_NEWS_CURRENTBUILD = 1;
constexpr DISPID DISPID_NEWS_LOAD = 2;
constexpr DISPID DISPID_NEWS_CURRENTCHANNEL = 3;
constexpr DISPID DISPID_NEWS_CHANNELCOUNT = 4;
constexpr DISPID DISPID_NEWS_CHANNELNAME = 5;
constexpr DISPID DISPID_NEWS_SELECTCHANNEL = 6;
constexpr DISPID DISPID_NEWS_EVENT_LINK = 1;    // (BSTR target, BSTR kind, LONG build)
constexpr DISPID DISPID_NEWS_EVENT_LOADED = 2;  // (SHORT channel count)

// What the news control shows, without a window.
class NewsFeedModel {
public:
    static constexpr int kRowHeight = 18;
    void SetChannels(std::vector<news::Channel> channels);
    void SetCurrentBuild(long build) { build_ = build; }
    long CurrentBuild() const { return build_; }
    const std::vector<news::Channel>& Channels() const { return channels_; }
    int Current() const { return current_; }
    bool Select(int index);
    // The current channel's items the program shows (updates only when newer).
    std::vector<news::Item> Visible() const;
    // The row under y (rows of kRowHeight from the top); -1 for none.
    int ItemAt(int y) const;

private:
    std::vector<news::Channel> channels_;
    int current_ = 0;
    long build_ = 0;
};

class NewsFeedControl : public ControlImpl<NewsFeedControl, INewsFeedCtrl, IID__INewsFeedCtrlEvents, CLSID_NewsFeedCtrl> {
public:
    NewsFeedControl();
    ~NewsFeedControl() override;

    HRESULT SetCurrentBuild(LONG build) override;
    HRESULT Load(BSTR address) override;
    HRESULT GetCurrentChannel(LONG* index) override;
    HRESULT GetChannelCount(LONG* count) override;
    HRESULT GetChannelName(LONG index, BSTR* name) override;
    HRESULT SelectChannel(LONG index) override;

    const NewsFeedModel& Model() const { return model_; }
    // The user chose row `row` of the list: event 1 with its item.
    void ChooseRow(int row);
    // Waits for the worker of the last Load (tests; the control does so when it goes).
    void WaitForLoad();

    // Plain http is fetched only from the own machine; anything else must be https.
    static bool AllowsPlainHttp(const std::string& address);

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    HRESULT InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) override;

private:
    struct Fetch;
    void Loaded(std::vector<news::Channel> channels);
    void StopWorker();

    NewsFeedModel model_;
    std::thread worker_;
    std::shared_ptr<Fetch> fetch_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// ---------------------------------------------------------------------------
// Link text: set with "<a>…</a>" markup; the text between the first "<a>" and the
// last "</a>" is the link, taken literally (a "<" or "&" in it shows as it is).
// Event 1 (no arguments) when the user clicks a link that is not empty.
struct ILinkTextCtrl : IDispatch {
    virtual HRESULT SetMarkup(BSTR markup) = 0;  // dispid 1
    virtual HRESULT GetLinkText(BSTR* text) = 0;  // dispid 2
};
COM_INTERFACE_ID(ILinkTextCtrl, "{E2C94B17-6A3D-4F05-8B7E-1D90C4A5F263}");
struct _ILinkTextCtrlEvents : IDispatch {};
COM_INTERFACE_ID(_ILinkTextCtrlEvents, "{47B0E8D2-93F1-4C6A-A5D4-0E62B7C19F84}");
inline constexpr CLSID CLSID_LinkTextCtrl = MakeGuid("{C85D2F40-1E7B-4A93-9C06-7B3A41E8D52F}");
constexpr DISPID DISPID_LINKTEXT_MARKUP = 1;
constexpr DISPID DISPID_LINKTEXT_LINK = 2;
constexpr DISPID DISPID_LINKTEXT_EVENT_CLICK = 1;

struct LinkTextParts {
    std::string before, link, after;
};
LinkTextParts ParseLinkMarkup(const std::string& markup);

class LinkTextControl
    : public ControlImpl<LinkTextControl, ILinkTextCtrl, IID__ILinkTextCtrlEvents, CLSID_LinkTextCtrl> {
public:
    HRESULT SetMarkup(BSTR markup) override;
    HRESULT GetLinkText(BSTR* text) override;
    const LinkTextParts& Parts() const { return parts_; }
    // A click on the link.
    void Click();

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    HRESULT InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) override;

private:
    LinkTextParts parts_;
};

// Registers both in this process, by class identifier and as "NewsFeedCtrl" and
// "LinkTextCtrl" for layouts.
void RegisterNewsControls();
