// The host without a display: windows are plain records (text, rectangle, visibility,
// children), posted work waits until RunPending, and time moves only when told to.
// Unit tests drive documents, commands, dialogs and timers through it.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/Resources.h"
#include "platform/ui/UiHost.h"
#include "platform/ui/Wnd.h"

class HeadlessUiHost;

class HeadlessWindowPeer : public IWindowPeer {
public:
    HeadlessWindowPeer(HeadlessUiHost& host, CWnd* wnd, CWnd* parent, const WindowCreate& params);
    ~HeadlessWindowPeer() override;

    HWND Handle() override { return reinterpret_cast<HWND>(this); }
    void SetText(const std::string& text) override { text_ = text; }
    std::string GetText() override { return text_; }
    RECT ClientRect() override;
    RECT ScreenRect() override;
    POINT ClientToScreen(POINT p) override;
    void Move(const RECT& inParentClient, bool repaint) override;
    void Show(int command) override;
    bool IsVisible() override;
    void Enable(bool on) override { enabled_ = on; }
    bool IsEnabled() override { return enabled_; }
    void Invalidate(bool erase) override { ++invalidations_; }
    void Update() override {}
    void SetFocus() override;
    bool HasFocus() override;
    CWnd* Parent() override { return parent_; }
    std::vector<CWnd*> Children() override;
    int ControlId() override { return id_; }
    IUnknown* ControlUnknown() override { return control_; }
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Destroy() override;
    int GetCheck() override { return check_; }
    void SetCheck(int check) override { check_ = check; }
    int AddItem(const std::string& text) override {
        items_.push_back(text);
        return static_cast<int>(items_.size()) - 1;
    }
    void ResetItems() override {
        items_.clear();
        selection_ = CB_ERR;
    }
    int ItemCount() override { return static_cast<int>(items_.size()); }
    std::string ItemText(int i) override { return i >= 0 && i < ItemCount() ? items_[i] : std::string(); }
    int GetSelection() override { return selection_; }
    bool SetSelection(int i) override {
        if (i < -1 || i >= ItemCount()) return false;
        selection_ = i;
        return i >= 0;
    }
    void SetRange(int low, int high) override {
        low_ = low;
        high_ = high;
    }
    void SetPos(int pos) override { pos_ = pos < low_ ? low_ : pos > high_ ? high_ : pos; }
    int GetPos() override { return pos_; }
    void Capture(bool on) override { captured_ = on; }
    bool Captured() const { return captured_; }
    void SetContentSize(SIZE size) override;
    void PlaceAfter(IWindowPeer* sibling) override;
    // What SetContentSize last asked for (windows made to scroll only).
    SIZE ContentSize() const { return content_; }

    CWnd* Wnd() const { return wnd_; }
    // The peer deletes its CWnd when destroyed (wrappers of layout items and controls).
    void OwnWnd(std::unique_ptr<CWnd> wnd) { owned_ = std::move(wnd); }
    bool ShownFlag() const { return shown_; }
    // The last show command (SW_…), -1 before any: whether a window was maximised.
    int LastShowCommand() const { return lastShow_; }
    int MoveCount() const { return moves_; }
    WindowKind Kind() const { return kind_; }
    void SetItemKind(std::string kind) { itemKind_ = std::move(kind); }

private:
    friend class HeadlessUiHost;
    // WM_SIZE when the client area is no longer as large as `before`.
    void ClientChangedFrom(const RECT& before);
    HeadlessUiHost& host_;
    CWnd* wnd_;
    CWnd* parent_;
    WindowKind kind_;
    std::string itemKind_;
    std::string text_;
    RECT rect_{};
    bool scrolls_ = false;
    SIZE content_{};
    int id_ = 0;
    bool shown_ = true;
    int lastShow_ = -1;
    bool enabled_ = true;
    int invalidations_ = 0;
    int moves_ = 0;
    bool dying_ = false;
    int check_ = BST_UNCHECKED;
    std::vector<std::string> items_;
    int selection_ = CB_ERR;
    int low_ = 0, high_ = 100, pos_ = 0;
    bool captured_ = false;
    IUnknown* control_ = nullptr;  // holds a reference
    std::unique_ptr<CWnd> owned_;
};

class HeadlessUiHost : public IUiHost {
public:
    HeadlessUiHost();
    ~HeadlessUiHost() override;

    void Post(std::function<void()> work) override;
    void SetTimer(CWnd* wnd, UINT_PTR id, UINT ms) override;
    void KillTimer(CWnd* wnd, UINT_PTR id) override;
    void KillAllTimers(CWnd* wnd) override;
    void BeginWaitCursor() override { ++waitDepth_; }
    void EndWaitCursor() override {
        if (waitDepth_ > 0) --waitDepth_;
    }
    bool CreateWindowPeer(CWnd& wnd, const WindowCreate& params) override;
    CWnd* FromHandle(HWND hwnd) override;
    void Quit(int exitCode) override {
        quit_ = true;
        exitCode_ = exitCode;
    }
    UINT TrackPopupMenu(const MenuItem& popup, POINT screen, CWnd* owner) override;
    // The command the next popup menu answers (0: dismissed).
    void SetNextPopupChoice(UINT command) { popupChoice_ = command; }
    // Texts of the last popup's items ("" for separators), in order.
    const std::vector<std::string>& LastPopupTexts() const { return lastPopup_; }
    // The last popup as it was shown: its items grayed and checked by their update handlers.
    const MenuItem& LastPopup() const { return lastPopupMenu_; }

    // Runs posted work, including work posted meanwhile; returns how much ran.
    int RunPending();
    // Moves the clock on, firing every timer that falls due on the way, in time order.
    void AdvanceTime(UINT ms);
    ULONGLONG Now() const { return now_; }
    bool IsTimerRunning(const CWnd* wnd, UINT_PTR id) const;
    int WaitCursorDepth() const { return waitDepth_; }
    bool QuitRequested() const { return quit_; }
    // The focused window's peer, or null.
    HeadlessWindowPeer* Focus() const { return focus_; }
    // Fails the next window creation (to test creation failures).
    void FailNextCreate() { failNext_ = true; }

private:
    friend class HeadlessWindowPeer;
    void Forget(HeadlessWindowPeer* peer);
    void CreateLayoutItems(CWnd& parent, const std::vector<struct DialogItem>& items);

    mutable std::mutex postMutex_;  // work may be posted from worker threads
    std::deque<std::function<void()>> posted_;
    struct Timer {
        CWnd* wnd;
        std::weak_ptr<int> alive;
        UINT_PTR id;
        UINT period;
        ULONGLONG due;
        ULONGLONG order;
    };
    std::vector<Timer> timers_;
    ULONGLONG now_ = 0;
    ULONGLONG timerOrder_ = 0;
    int waitDepth_ = 0;
    bool quit_ = false;
    int exitCode_ = 0;
    bool failNext_ = false;
    UINT popupChoice_ = 0;
    std::vector<std::string> lastPopup_;
    MenuItem lastPopupMenu_;
    HeadlessWindowPeer* focus_ = nullptr;
    std::vector<HeadlessWindowPeer*> peers_;
};
