// CBrowserPane: the docking pane "Datei-Browser": a folder combo, the list of the
// folder's subfolders and audio files, and a button one folder up. A file opens with a
// double click or Enter; files are dragged out of the list. The folder shown when the
// pane goes is the one it shows at the next start.
#pragma once

#include "platform/ui/AnchorLogic.h"
#include "platform/ui/Frame.h"
#include "services/ShellBrowser.h"

class CBrowserPane : public CDockablePane {
public:
    static constexpr UINT IDD = 535;
    enum : int { IDC_FOLDERS = 149, IDC_FILES = 1139, IDC_UP = 1272 };

    CBrowserPane();

    int OnCreate() override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnDestroy() override;

    CFolderCombo& GetFolderCombo() { return m_folders; }
    CFileListCtrl& GetFileList() { return m_files; }
    // Where the pane starts: the stored folder, else the music folder; a stored folder
    // that is gone gives the desktop.
    static CNameSpaceItem StartFolder();

private:
    LRESULT OnNotify(WPARAM wParam, LPARAM lParam);
    void OnUp(const ControlEvent&);
    // The layout's frame `id` gives its place to `control`.
    RECT TakePlace(int id);

    CAnchorLogic m_anchors;
    CFolderCombo m_folders;
    CFileListCtrl m_files;
};
