// Dialogs built from layouts (resources/dialogs), modal through the prompt seam or
// modeless; property pages and sheets; and the file dialog.
//
// The controls of a dialog carry the layout's numeric ids; IDOK (1) and IDCANCEL (2)
// are the windowing layer's own OK and Cancel, so Enter and Escape work as usual.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Resources.h"
#include "platform/ui/UserPrompt.h"
#include "platform/ui/Wnd.h"

// A dialog window whose peer can run a modal loop.
class IDialogPeer {
public:
    virtual ~IDialogPeer() = default;
    virtual int RunModalLoop() = 0;       // returns the value given to EndModal
    virtual void EndModalLoop(int result) = 0;
};

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr);

    // Modal: through the prompt seam (shown by the wx layer, answered by a script in tests).
    virtual int DoModal();
    // Modeless: makes the window from the layout and runs OnInitDialog.
    bool Create(UINT templateId, CWnd* parent = nullptr);
    // As a borderless child of `parent` (pages, bars, pane dialogs).
    bool CreateAsChild(UINT templateId, CWnd* parent);
    // Before CreateAsChild: the child's content may be larger than its window and then
    // scrolls inside it (CWnd::SetContentSize).
    void SetScrollsAsChild(bool scrolls) { scrollsAsChild_ = scrolls; }

    virtual bool OnInitDialog();
    // In RunModalWindow, after OnInitDialog and before the window shows: a dialog that
    // ends here (EndDialog) never shows.
    virtual void OnBeforeModalLoop() {}
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int result);

    UINT GetTemplateId() const { return templateId_; }
    // The layout: the one set with SetTemplate, else the program's layout of the id.
    const DialogTemplate* GetTemplate() const;
    // A layout made in code (it must outlive the window).
    void SetTemplate(const DialogTemplate* layout) { layout_ = layout; }
    CWnd* GetOwner() const { return parent_; }
    bool IsModal() const { return modal_; }
    int GetModalResult() const { return result_; }
    // EndDialog was called (the modal loop ends, or the modeless window was hidden).
    bool HasEnded() const { return ended_; }

    // What the windowing layer's prompt calls to show the dialog modally: makes the
    // window, runs OnInitDialog, loops until EndDialog, destroys the window.
    virtual int RunModalWindow();
    // The same without a loop, for tests: `user` acts on the live dialog (sets its
    // controls, sends its commands) in place of the user; the result is the value given
    // to EndDialog, IDCANCEL when nothing ended it.
    int RunModalWindowAs(const std::function<void(CDialog&)>& user);

    // Dialog commands: the dialog's own map, then the application.
    bool OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

protected:
    void OnClose() override;

private:
    bool MakeWindow(UINT templateId, CWnd* parent, bool modal, bool child);
    UINT templateId_;
    CWnd* parent_;
    const DialogTemplate* layout_ = nullptr;
    bool modal_ = false;
    bool scrollsAsChild_ = false;
    bool ended_ = false;
    int result_ = IDCANCEL;
};

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(UINT templateId, UINT captionId = 0);
    // The tab's text: the caption string when given, else the layout's caption.
    std::string GetPageTitle() const;
    void SetModified(bool changed = true);
    bool IsModified() const { return modified_; }

    virtual bool OnSetActive() { return true; }
    virtual bool OnKillActive() { return true; }  // false keeps the page (invalid input)
    virtual bool OnApply();                       // calls OnOK
    void OnOK() override {}
    void OnCancel() override {}

private:
    friend class CPropertySheet;
    UINT captionId_;
    CPropertySheet* sheet_ = nullptr;
    bool modified_ = false;
    bool created_ = false;
};

// A modal sheet of pages on tabs with OK, Cancel and Apply.
class CPropertySheet : public CDialog {
public:
    explicit CPropertySheet(const std::string& caption, CWnd* parent = nullptr);
    explicit CPropertySheet(UINT captionId, CWnd* parent = nullptr);
    void AddPage(CPropertyPage* page);
    const std::vector<CPropertyPage*>& Pages() const { return pages_; }
    CPropertyPage* GetActivePage() const;
    // Switches pages: the current page's OnKillActive may refuse.
    bool SetActivePage(int index);
    const std::string& GetCaption() const { return caption_; }

    // The windowing layer's sheet calls these.
    // Makes page `index`'s window inside `parent` the first time it is shown.
    bool EnsurePageCreated(int index, CWnd* parent);
    // Whether the active page may be left (its OnKillActive, once it has a window).
    bool CanLeaveActivePage();
    // Page `index` is now in front: it becomes the active page and hears OnSetActive.
    void PageShown(int index);
    // OK: the active page's OnKillActive, then OnOK of every page that was shown.
    // False when the active page refuses.
    bool ApplyAll();
    // "Anwenden": what OK does, without closing, then the apply handler (for a caller
    // that takes the pages' values itself after OK). False when the active page refuses.
    bool Apply();
    void SetApplyHandler(std::function<void()> handler) { applyHandler_ = std::move(handler); }
    // "Anwenden" is enabled while a page holds changes not yet applied.
    bool AnyPageModified() const;

protected:
    void OnOK() override;

private:
    std::string caption_;
    std::vector<CPropertyPage*> pages_;
    int active_ = 0;
    std::function<void()> applyHandler_;
};

// Open and save dialogs, through the prompt seam.
class CFileDialog {
public:
    // Flags of the Windows dialogs that matter here.
    static constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
    static constexpr DWORD OFN_HIDEREADONLY = 0x4;
    static constexpr DWORD OFN_ALLOWMULTISELECT = 0x200;
    static constexpr DWORD OFN_PATHMUSTEXIST = 0x800;
    static constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;

    CFileDialog(bool open, const std::string& defaultExt = {}, const std::string& fileName = {}, DWORD flags = 0,
                const std::string& filter = {}, CWnd* parent = nullptr);
    int DoModal();  // IDOK or IDCANCEL

    FileDialogRequest& Request() { return request_; }
    void SetTitle(const std::string& title) { request_.title = title; }
    void SetInitialDir(const std::string& dir) { request_.initialDir = dir; }
    void SetFilterIndex(int index) { request_.filterIndex = index; }
    int GetFilterIndex() const { return request_.filterIndex; }
    // One file: its full path. Several: their folder (as the Windows dialog answers).
    std::string GetPathName() const;
    const std::vector<std::string>& GetPathNames() const { return request_.paths; }

private:
    FileDialogRequest request_;
};

// A folder chooser through the prompt seam; "" when cancelled.
std::string BrowseForFolder(const std::string& title, const std::string& initialDir = {});
