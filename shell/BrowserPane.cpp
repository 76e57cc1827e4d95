/*
 * Builds a docked file-browser pane from a dialog layout. The layout's placeholder frames give
 * their places to a folder combo and a file list, and anchors keep both sized with the pane.
 * Notifications keep the two controls on the same folder, and a file chosen in the list goes to
 * the application's document opening. The list's folder is written to the profile when the pane is
 * destroyed and read back by StartFolder at the next OnCreate.
 */
#include "shell/BrowserPane.h"

#include "platform/ui/ControlInterfaces.h"
#include "platform/ui/App.h"
#include "platform/ui/BaseDialog.h"
#include "platform/ui/Resources.h"
#include "platform/win/Registry.h"
#include "platform/win/System.h"
#include "services/FilterRegistry.h"
#include "wizards/WizardIds.h"

namespace {
// Background of the pane and of every child except the up button, which shows a bitmap instead.
constexpr COLORREF kBackground = RGB(232, 238, 255);
}  // namespace

// Routes the controls' WM_NOTIFY messages to OnNotify and the up button's click event to OnUp.
CBrowserPane::CBrowserPane() {
    ON_MESSAGE(WM_NOTIFY, OnNotify);
    ON_EVENT(IDC_UP, DISPID_BUTTON_EVENT_CLICK, OnUp);
}

CNameSpaceItem CBrowserPane::StartFolder() {
    CWinApp* app = AfxGetApp();
    const std::string stored = app ? app->GetProfileString("General", "BrowserFolder") : std::string();
    CNameSpaceItem folder;
    // An empty stored value falls back to the music folder. A path that FromPath cannot resolve
    // leaves a default-constructed item.
    if (!CNameSpaceItem::FromPath(stored.empty() ? win::GetMusicFolder() : stored, folder)) folder = CNameSpaceItem();
    return folder;
}

// Returns the placeholder's rectangle relative to the pane's own window, then destroys the
// placeholder so the new control can take its ID. Returns an all-zero rectangle when the layout
// has no item `id`.
RECT CBrowserPane::TakePlace(int id) {
    RECT place{};
    if (CWnd* frame = GetDlgItem(id)) {
        // Both from the screen: the pane is not on screen yet, so its client mapping is not there.
        const RECT pane = GetWindowRect();
        place = frame->GetWindowRect();
        place = RECT{place.left - pane.left, place.top - pane.top, place.right - pane.left, place.bottom - pane.top};
        frame->DestroyWindow();
    }
    return place;
}

int CBrowserPane::OnCreate() {
    if (CDockablePane::OnCreate() == -1) return -1;
    SetColors(kBackground, RGB(0, 0, 0));
    // Only IDC_UP keeps its own colours; every other child gets the pane's background with black
    // text.
    for (CWnd* child : GetChildren())
        if (child->GetDlgCtrlID() != IDC_UP) child->SetColors(kBackground, RGB(0, 0, 0));
    // The combo and the list are created only after their placeholders are gone, so each can reuse
    // its placeholder's ID without a clash.
    if (!m_folders.Create(WS_CHILD | WS_VISIBLE, TakePlace(IDC_FOLDERS), this, IDC_FOLDERS)) return -1;
    const RECT files = TakePlace(IDC_FILES);
    if (!m_files.Create(WS_CHILD | WS_VISIBLE | LVS_LIST, files, this, IDC_FILES)) return -1;
    // The anchors are measured in the template's size, in the pixels the layout used
    // (the pane has no size of its own yet).
    if (const DialogTemplate* layout = AppResources().FindDialog(IDD))
        for (const DialogItem& item : layout->items)
            if (item.id == IDC_FILES && item.rect.Width() > 0 && item.rect.Height() > 0) {
                // Scales the template's size by how much the file list grew from template units to
                // pixels. Example: the item is 100 wide in the template and 150 on screen, so x =
                // 1.5, and a 200-wide template gives a 300-pixel pane. The +0.5 rounds to the
                // nearest pixel.
                const double x = double(files.Width()) / item.rect.Width(), y = double(files.Height()) / item.rect.Height();
                MoveWindow(0, 0, int(layout->size.cx * x + 0.5), int(layout->size.cy * y + 0.5), false);
            }

    // The file list stretches both ways, the folder combo only horizontally, and the up button
    // stays at the top right. Anchors measure from the size set just above.
    m_anchors.SetWindow(this);
    m_anchors.AddAnchor(IDC_FILES, ANCHOR_LEFT | ANCHOR_TOP | ANCHOR_RIGHT | ANCHOR_BOTTOM);
    m_anchors.AddAnchor(IDC_FOLDERS, ANCHOR_LEFT | ANCHOR_TOP | ANCHOR_RIGHT);
    m_anchors.AddAnchor(IDC_UP, ANCHOR_TOP | ANCHOR_RIGHT);

    // The list shows only files matching the registered import patterns.
    std::vector<std::string> extensions;
    GetImportPatterns(extensions);
    m_files.SetExtensions(extensions);
    // Both controls start at the same folder, so the combo and the list agree before any
    // notification arrives.
    const CNameSpaceItem start = StartFolder();
    m_files.SetFolder(start.Get());
    m_folders.SetFolder(start.Get());
    SetImageButtonBitmap(*this, IDC_UP, IDB_FOLDER_UP);
    return 0;
}

void CBrowserPane::OnSize(UINT type, int cx, int cy) {
    CDockablePane::OnSize(type, cx, cy);
    m_anchors.Relayout();
}

void CBrowserPane::OnDestroy() {
    // Virtual folders have no path: the next start shows the music folder.
    if (CWinApp* app = AfxGetApp(); app && m_files.GetSafeHwnd()) {
        RegWriteBatch batch(RegCommit::InBackground);  // as the frame's bars: not on a closing window
        app->WriteProfileString("General", "BrowserFolder", m_files.GetFolderPath());
    }
    CDockablePane::OnDestroy();
}

void CBrowserPane::OnUp(const ControlEvent&) { m_files.GoUp(); }

// A chosen file in the list is opened. A folder change in the list moves the combo to that folder.
// A choice in the combo moves the list to its folder. Any other notification is ignored, and the
// result is always 0.
LRESULT CBrowserPane::OnNotify(WPARAM wParam, LPARAM lParam) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (!header) return 0;
    if (header->hwndFrom == m_files.GetSafeHwnd()) {
        if (wParam == kShellNotifyChosen && !m_files.m_strSelectedPath.empty()) {
            // The path is copied: opening may show a message while the list changes.
            const std::string path = m_files.m_strSelectedPath;
            if (CWinApp* app = AfxGetApp()) app->OpenDocumentFile(path);
        } else if (wParam == kShellNotifyFolder) {
            m_folders.SetFolder(m_files.GetFolder().Get());
        }
    } else if (header->hwndFrom == m_folders.GetSafeHwnd() && wParam == kShellNotifyChosen) {
        m_files.SetFolder(m_folders.GetFolder().Get());
    }
    return 0;
}
