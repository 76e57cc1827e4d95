/*
 * Keeps the folder tree as a flat vector of entries in which a node is its index; entries are
 * never removed, so node numbers stay valid as the tree grows. A node's children are read from
 * disk through foldertree only when it is first loaded, by expansion, Children or SelectPath. The
 * host moves the highlight with SelectPath and Reload, which raise the revision and repaint but
 * fire no event. The view moves it with UserSelect, which fires event 1 with the new path.
 */
#include "services/FolderTreeCtrl.h"

#include <filesystem>

#include "platform/ui/Wnd.h"
#include "services/FolderDialogLogic.h"

FolderTreeControl::FolderTreeControl() {
    for (const std::string& root : foldertree::Roots()) roots_.push_back(Add(root, kNone));
}

// The new node's number is its index and is never reused.
FolderTreeControl::Node FolderTreeControl::Add(const std::string& path, Node parent) {
    nodes_.push_back(Entry{path, parent, false, false, {}});
    return Node(nodes_.size() - 1);
}

void FolderTreeControl::Load(Node node) {
    if (nodes_[std::size_t(node)].loaded) return;
    // Marked as loaded before listing, so a folder that cannot be read counts as loaded with no
    // children.
    nodes_[std::size_t(node)].loaded = true;
    for (const std::string& child : foldertree::Subfolders(nodes_[std::size_t(node)].path)) {
        Node n = Add(child, node);
        nodes_[std::size_t(node)].children.push_back(n);
    }
}

const std::vector<FolderTreeControl::Node>& FolderTreeControl::Children(Node node) {
    Load(node);
    return nodes_[std::size_t(node)].children;
}

bool FolderTreeControl::MayHaveChildren(Node node) const {
    const Entry& e = nodes_[std::size_t(node)];
    // Before a node is loaded this probes the disk instead of listing it, so asking about an
    // expand mark does not load the node.
    return e.loaded ? !e.children.empty() : foldertree::HasSubfolders(e.path);
}

std::string FolderTreeControl::Text(Node node) const { return foldertree::DisplayName(Path(node)); }

void FolderTreeControl::SetExpanded(Node node, bool expanded) {
    if (expanded) Load(node);
    // Collapsing keeps the loaded children.
    nodes_[std::size_t(node)].expanded = expanded;
}

FolderTreeControl::Node FolderTreeControl::Find(const std::string& path) const {
    // A linear scan that returns the first match; an entry detached by Reload still carries its
    // path and can be the one found.
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].path == path) return Node(i);
    return kNone;
}

bool FolderTreeControl::SelectPath(const std::string& path) {
    std::vector<std::string> chain = foldertree::Chain(path);
    if (chain.empty()) return false;
    Node current = Find(chain.front());
    if (current == kNone) return false;
    for (std::size_t i = 1; i < chain.size(); ++i) {
        std::error_code ec;
        // A missing step ends the walk, leaving the deepest existing folder highlighted, and
        // SelectPath still returns true.
        if (!std::filesystem::is_directory(chain[i], ec)) break;
        Load(current);
        Node next = kNone;
        for (Node child : nodes_[std::size_t(current)].children)
            if (nodes_[std::size_t(child)].path == chain[i]) next = child;
        if (next == kNone) {
            // Hidden folders are not listed, but one asked for by name is shown.
            next = Add(chain[i], current);
            nodes_[std::size_t(current)].children.push_back(next);
        }
        // Every folder above the target is expanded, so the highlighted node can be seen.
        nodes_[std::size_t(current)].expanded = true;
        current = next;
    }
    selected_ = current;
    Changed();
    return true;
}

std::string FolderTreeControl::GetSelectedPath() const { return selected_ == kNone ? std::string() : Path(selected_); }

void FolderTreeControl::Reload(Node node) {
    if (node == kNone) return;
    std::string selectedPath = GetSelectedPath();
    // Detach the old children; their entries stay unused so node numbers remain valid.
    nodes_[std::size_t(node)].children.clear();
    nodes_[std::size_t(node)].loaded = false;
    Load(node);
    selected_ = selectedPath.empty() ? kNone : Find(selectedPath);
    // Walks from the highlighted node up to its root; if any step is not among its parent's
    // current children, the highlight falls back to the reloaded node.
    for (Node n = selected_; n != kNone; n = Parent(n)) {
        Node parent = Parent(n);
        if (parent == kNone) break;
        const auto& siblings = nodes_[std::size_t(parent)].children;
        if (std::find(siblings.begin(), siblings.end(), n) == siblings.end()) {
            selected_ = node;  // the highlighted folder went away
            break;
        }
    }
    Changed();
}

void FolderTreeControl::UserSelect(Node node) {
    if (node == selected_) return;
    selected_ = node;
    // A node of kNone fires an empty path.
    Fire(DISPID_FOLDERTREE_EVENT_SELCHANGED, {CComVariant(GetSelectedPath().c_str())});
}

FolderTreeControl* FolderTreeOf(CWnd* window) {
    if (!window) return nullptr;
    CComQIPtr<IFolderTreeCtrl> tree(window->GetControlUnknown());
    return tree ? static_cast<FolderTreeControl*>(tree.p) : nullptr;
}
