// A tree of the file system's folders, for the folder dialogs. Hosted like the other
// controls (a CONTROL item "FolderTreeCtrl" of a layout); its host reaches the object
// with FolderTreeOf(GetDlgItem(id)). Folders are listed when a node is first opened.
// Event 1 (BSTR path): the user highlighted another folder.
#pragma once

#include <string>
#include <vector>

#include "platform/controls/ControlBase.h"

class CWnd;

struct IFolderTreeCtrl : IDispatch {};
COM_INTERFACE_ID(IFolderTreeCtrl, "{6E0C3A52-9B1D-4F27-A8E4-31D5C07B9A61}");
struct _IFolderTreeCtrlEvents : IDispatch {};
COM_INTERFACE_ID(_IFolderTreeCtrlEvents, "{0F4B7D28-63A1-4C9E-B2D5-8E17A94C3B06}");
inline constexpr CLSID CLSID_FolderTreeCtrl = MakeGuid("{B3A51E07-4D62-4F8B-9C03-75E2D1A8F4C9}");
constexpr DISPID DISPID_FOLDERTREE_EVENT_SELCHANGED = 1;

class FolderTreeControl
    : public ControlImpl<FolderTreeControl, IFolderTreeCtrl, IID__IFolderTreeCtrlEvents, CLSID_FolderTreeCtrl> {
public:
    using Node = int;
    static constexpr Node kNone = -1;

    FolderTreeControl();

    // The host's side.
    // Opens the chain of folders down to `path` and highlights it (no event). A folder
    // that does not exist highlights its deepest existing parent. False when nothing
    // could be highlighted.
    bool SelectPath(const std::string& path);
    // The highlighted folder's path; "" when none is highlighted.
    std::string GetSelectedPath() const;
    // Lists a node's folders again (after a folder was made or removed).
    void Reload(Node node);

    // The view's side (and tests acting as the user).
    const std::vector<Node>& Roots() const { return roots_; }
    // Lists the node's folders on first use.
    const std::vector<Node>& Children(Node node);
    bool MayHaveChildren(Node node) const;
    const std::string& Path(Node node) const { return nodes_[std::size_t(node)].path; }
    std::string Text(Node node) const;
    Node Parent(Node node) const { return nodes_[std::size_t(node)].parent; }
    bool IsExpanded(Node node) const { return nodes_[std::size_t(node)].expanded; }
    void SetExpanded(Node node, bool expanded);
    Node Selected() const { return selected_; }
    Node Find(const std::string& path) const;
    // The user highlighted `node`: fires event 1 when it changed.
    void UserSelect(Node node);
    // Grows whenever the host changed what is shown, so the view knows to catch up.
    unsigned Revision() const { return revision_; }

protected:
    LRESULT OnMessage(UINT, WPARAM, LPARAM, bool& handled) override {
        handled = false;
        return 0;
    }
    bool SetProperty(const std::string&, const std::string&) override { return false; }
    HRESULT InvokeMember(DISPID, WORD, const VARIANT*, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }

private:
    struct Entry {
        std::string path;
        Node parent = kNone;
        bool loaded = false;
        bool expanded = false;
        std::vector<Node> children;
    };
    Node Add(const std::string& path, Node parent);
    void Load(Node node);
    void Changed() {
        ++revision_;
        Invalidate();
    }

    std::vector<Entry> nodes_;
    std::vector<Node> roots_;
    Node selected_ = kNone;
    unsigned revision_ = 0;
};

// The folder tree hosted in `window`, or null.
FolderTreeControl* FolderTreeOf(CWnd* window);
