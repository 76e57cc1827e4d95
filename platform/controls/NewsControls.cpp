/*
 * Backs two start-dialog controls. `NewsFeedModel` keeps the parsed channels, the chosen channel
 * and the current build, and turns a click's y into an item row. `NewsFeedControl::Load` cancels
 * and joins any earlier worker, then downloads the feed on a new thread into an in-memory file,
 * parses it, and posts the result to the user-interface thread. There `Loaded` fills the model and
 * fires the loaded event, but only while the control's `alive_` token still exists.
 * `LinkTextControl` splits its markup into text before, inside and after one link and fires a
 * click event when that link is used.
 */
#include "platform/controls/NewsControls.h"

#include <sys/mman.h>
#include <unistd.h>


#include "platform/net/HttpDownload.h"
#include "platform/ui/UiHost.h"
#include "platform/win/Text.h"

// ---------------------------------------------------------------- model

void NewsFeedModel::SetChannels(std::vector<news::Channel> channels) {
    // A new set of channels always starts at the first one.
    channels_ = std::move(channels);
    current_ = 0;
}

bool NewsFeedModel::Select(int index) {
    // An out-of-range index leaves the current channel unchanged.
    if (index < 0 || std::size_t(index) >= channels_.size()) return false;
    current_ = index;
    return true;
}

std::vector<news::Item> NewsFeedModel::Visible() const {
    // With no channels, index 0 is out of range and nothing is visible.
    if (std::size_t(current_) >= channels_.size()) return {};
    return news::VisibleItems(channels_[std::size_t(current_)], build_);
}

int NewsFeedModel::ItemAt(int y) const {
    if (y < 0) return -1;
    // Rows are 18 pixels tall: y = 40 is row 2, which counts only when at least three items are
    // visible.
    const int row = y / kRowHeight;
    return std::size_t(row) < Visible().size() ? row : -1;
}

// ---------------------------------------------------------------- news feed control

// One Load's transfer, shared by the worker and the control.
struct NewsFeedControl::Fetch {
    // The descriptor stays owned here and is closed when the last holder drops the `Fetch`. Both
    // the worker and `fetch_` hold it.
    explicit Fetch(std::string url, int fd, net::Protocols allowed) : fd(fd), download(std::move(url), fd, allowed) {}
    ~Fetch() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
    net::HttpDownload download;
};

NewsFeedControl::NewsFeedControl() = default;

NewsFeedControl::~NewsFeedControl() { StopWorker(); }

void NewsFeedControl::StopWorker() {
    // Cancelling first lets the join below return without waiting for the whole transfer.
    if (fetch_) fetch_->download.Cancel();
    if (worker_.joinable()) worker_.join();
    fetch_.reset();
}

void NewsFeedControl::WaitForLoad() {
    if (worker_.joinable()) worker_.join();
}

bool NewsFeedControl::AllowsPlainHttp(const std::string& address) {
    const std::string lower = win::ToLowerAscii(address);
    for (const char* host : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/",
                             "http://[::1]:", "http://[::1]/"})
        if (lower.rfind(host, 0) == 0) return true;
    return false;
}

HRESULT NewsFeedControl::SetCurrentBuild(LONG build) {
    model_.SetCurrentBuild(build);
    Invalidate();
    return S_OK;
}

HRESULT NewsFeedControl::Load(BSTR address) {
    // The old worker must be gone before `worker_` is reassigned, and before its result could race
    // with this load.
    StopWorker();
    const std::string url = BstrToUtf8(address);
    // An anonymous in-memory file holds the download; the worker reads it back from offset 0.
    const int fd = ::memfd_create("news-feed", MFD_CLOEXEC);
    if (fd < 0) return E_FAIL;
    auto fetch = std::make_shared<Fetch>(url, fd,
                                         AllowsPlainHttp(url) ? net::Protocols::HttpAndHttps : net::Protocols::HttpsOnly);
    fetch->download.SetMaxLength(std::int64_t(news::kMaxFeedBytes));
    fetch_ = fetch;
    std::weak_ptr<int> alive = alive_;
    worker_ = std::thread([this, fetch, alive] {
        fetch->download.Run();
        // Any failure — a download that does not finish, a short read or an unparsable feed — ends
        // the worker quietly, so no event fires.
        if (fetch->download.GetState() != net::HttpDownload::State::Done) return;
        std::string text(std::size_t(fetch->download.Received()), '\0');
        if (::pread(fetch->fd, text.data(), text.size(), 0) != ssize_t(text.size())) return;
        auto channels = news::ParseFeed(text);
        if (!channels) return;
        // The event belongs to the user-interface thread, where the control also goes
        // away: the token is checked there.
        GetUiHost().Post([this, alive, channels = std::move(*channels)]() mutable {
            // `alive_` is owned by the control, so this weak pointer has expired once the control
            // is destroyed, and `this` is not touched then.
            if (!alive.expired()) Loaded(std::move(channels));
        });
    });
    return S_OK;
}

void NewsFeedControl::Loaded(std::vector<news::Channel> channels) {
    model_.SetChannels(std::move(channels));
    Invalidate();
    // The count travels as a 16-bit value.
    CComVariant count;
    count.vt = VT_I2;
    count.iVal = SHORT(model_.Channels().size());
    Fire(DISPID_NEWS_EVENT_LOADED, {count});
}

HRESULT NewsFeedControl::GetCurrentChannel(LONG* index) {
    if (!index) return E_POINTER;
    *index = model_.Current();
    return S_OK;
}

HRESULT NewsFeedControl::GetChannelCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = LONG(model_.Channels().size());
    return S_OK;
}

HRESULT NewsFeedControl::GetChannelName(LONG index, BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (index < 0 || std::size_t(index) >= model_.Channels().size()) return E_INVALIDARG;
    *name = SysAllocStringUtf8(model_.Channels()[std::size_t(index)].name);
    return S_OK;
}

HRESULT NewsFeedControl::SelectChannel(LONG index) {
    if (!model_.Select(int(index))) return E_INVALIDARG;
    Invalidate();
    return S_OK;
}

void NewsFeedControl::ChooseRow(int row) {
    // Recomputes the visible items, so the row index means the same as in `ItemAt`.
    const std::vector<news::Item> items = model_.Visible();
    if (row < 0 || std::size_t(row) >= items.size()) return;
    const news::Item& item = items[std::size_t(row)];
    CComBSTR target(item.target), kind(item.kind);
    Fire(DISPID_NEWS_EVENT_LINK, {CComVariant(target.m_str), CComVariant(kind.m_str), CComVariant(LONG(item.build))});
}

LRESULT NewsFeedControl::OnMessage(UINT message, WPARAM, LPARAM lParam, bool& handled) {
    handled = false;
    // Other messages stay unhandled for default processing.
    if (message != WM_LBUTTONUP) return 0;
    handled = true;
    ChooseRow(model_.ItemAt(GET_Y_LPARAM(lParam)));
    return 0;
}

bool NewsFeedControl::SetProperty(const std::string& name, const std::string& value) {
    LONG v = 0;
    // Only "CurrentBuild" with a number is accepted; anything else returns false.
    if (name == "CurrentBuild" && ParseLongText(value, &v)) return SUCCEEDED(SetCurrentBuild(v));
    return false;
}

HRESULT NewsFeedControl::InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) {
    HRESULT hr = S_OK;
    LONG v = 0;
    switch (id) {
    case DISPID_NEWS_CURRENTBUILD:
        // Without a property-put argument this reads the build; with one it sets it.
        if (!IsPropertyPut(flags, arg)) return SetResultLong(result, model_.CurrentBuild());
        return FAILED(hr = ArgToLong(arg, &v)) ? hr : SetCurrentBuild(v);
    case DISPID_NEWS_LOAD: {
        std::string url;
        if (!arg) return DISP_E_BADPARAMCOUNT;
        if (FAILED(hr = ArgToString(arg, &url))) return hr;
        CComBSTR address(url);
        return Load(address);
    }
    case DISPID_NEWS_CURRENTCHANNEL:
        return SetResultLong(result, model_.Current());
    case DISPID_NEWS_CHANNELCOUNT:
        return SetResultLong(result, LONG(model_.Channels().size()));
    case DISPID_NEWS_CHANNELNAME:
        if (!arg) return DISP_E_BADPARAMCOUNT;
        if (FAILED(hr = ArgToLong(arg, &v))) return hr;
        if (v < 0 || std::size_t(v) >= model_.Channels().size()) return E_INVALIDARG;
        return SetResultString(result, model_.Channels()[std::size_t(v)].name);
    case DISPID_NEWS_SELECTCHANNEL:
        if (!arg) return DISP_E_BADPARAMCOUNT;
        return FAILED(hr = ArgToLong(arg, &v)) ? hr : SelectChannel(v);
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

// ---------------------------------------------------------------- link text

LinkTextParts ParseLinkMarkup(const std::string& markup) {
    LinkTextParts parts;
    const std::size_t open = markup.find("<a>");
    const std::size_t close = markup.rfind("</a>");
    // Both tags must be present, with "</a>" at or after the end of "<a>"; otherwise everything is
    // plain text. For "<a>x</a>", open is 0 and close is 4, so the link is "x".
    if (open == std::string::npos || close == std::string::npos || close < open + 3) {
        parts.before = markup;
        return parts;
    }
    parts.before = markup.substr(0, open);
    parts.link = markup.substr(open + 3, close - open - 3);
    parts.after = markup.substr(close + 4);
    return parts;
}

HRESULT LinkTextControl::SetMarkup(BSTR markup) {
    parts_ = ParseLinkMarkup(BstrToUtf8(markup));
    Invalidate();
    return S_OK;
}

HRESULT LinkTextControl::GetLinkText(BSTR* text) {
    if (!text) return E_POINTER;
    *text = SysAllocStringUtf8(parts_.link);
    return S_OK;
}

void LinkTextControl::Click() {
    // An empty link fires no event.
    if (!parts_.link.empty()) Fire(DISPID_LINKTEXT_EVENT_CLICK);
}

LRESULT LinkTextControl::OnMessage(UINT message, WPARAM wParam, LPARAM, bool& handled) {
    handled = false;
    // Enter or Space work like a click, for keyboard use.
    if (message == WM_LBUTTONUP || (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_SPACE))) {
        handled = true;
        Click();
    }
    return 0;
}

bool LinkTextControl::SetProperty(const std::string& name, const std::string& value) {
    if (name != "Markup") return false;
    parts_ = ParseLinkMarkup(value);
    return true;
}

HRESULT LinkTextControl::InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) {
    if (id == DISPID_LINKTEXT_LINK) return SetResultString(result, parts_.link);
    if (id != DISPID_LINKTEXT_MARKUP) return DISP_E_MEMBERNOTFOUND;
    // Reading rebuilds the markup from the parts, so text without a link reads back with an empty
    // "<a></a>" appended.
    if (!IsPropertyPut(flags, arg)) return SetResultString(result, parts_.before + "<a>" + parts_.link + "</a>" + parts_.after);
    std::string text;
    const HRESULT hr = ArgToString(arg, &text);
    if (FAILED(hr)) return hr;
    // `SetProperty` does not repaint, so the invalidate follows it here.
    SetProperty("Markup", text);
    Invalidate();
    return S_OK;
}

void RegisterNewsControls() {
    // Each control is registered by class identifier and again by the name layouts use.
    RegisterStaticClass(CLSID_NewsFeedCtrl, &CreateComInstance<NewsFeedControl>);
    RegisterStaticClass(CLSID_LinkTextCtrl, &CreateComInstance<LinkTextControl>);
    RegisterControlClassName("NewsFeedCtrl", CLSID_NewsFeedCtrl);
    RegisterControlClassName("LinkTextCtrl", CLSID_LinkTextCtrl);
}
