/*
 * Fills the effect browser dialog and tracks what is selected in it. OnInitDialog builds the tree
 * from a fixed branch of built-in categories and from branches copied from the registry's DirectX
 * and VST plug-in keys. Selecting a tree item rebuilds m_strFolderPath and fills the list from
 * FolderIds. Selecting a list item maps its index back to an id through a second FolderIds call,
 * so both calls must return the same order. SetSelection keeps the OK button, the id and the name
 * in step.
 */
#include "processing/TransformBrowser.h"

#include "common/Registry.h"
#include "common/engine/Effects.h"
#include "common/engine/ProductKey.h"
#include "common/engine/Transform.h"
#include "common/engine/VstHost.h"
#include "platform/ui/Resources.h"
#include "processing/TransformChain.h"

namespace {

// For example, kind "VST" gives the product key followed by \Plug Ins\VST.
std::string PlugInsKey(const char* kind) { return std::string(kProductKey) + "\\Plug Ins\\" + kind; }

}  // namespace

// The category numbers match what GetCategory returns for the tree's category labels, and
// FolderIds lists a category's entries in this order.
const std::vector<CTransformBrowser::BuiltIn>& CTransformBrowser::BuiltInTable() {
    static const std::vector<BuiltIn> table = {
        {1, CLSID_ChannelMix},  {2, CLSID_Chorus},     {3, CLSID_Snapstil},          {2, CLSID_Echo},
        {2, CLSID_ConvolutionReverb}, {3, CLSID_Quietra}, {2, CLSID_DynamicsProcessor}, {3, CLSID_Equalizer},
        {2, CLSID_Flanger},     {2, CLSID_Harmonizer}, {3, CLSID_HighFrequencySynthesis}, {2, CLSID_Transpose},
        {2, CLSID_Reverb},      {3, CLSID_StereoWidener}, {2, CLSID_TimeStretch},    {1, CLSID_VolumeCurve},
        {1, CLSID_Fades},       {1, CLSID_Volume},     {3, CLSID_Peakmend},          {2, CLSID_Limiter},
        {2, CLSID_Distortion},
    };
    return table;
}

CTransformBrowser::CTransformBrowser(CWnd* parent) : CBaseDialog(IDD, parent) { ON_MESSAGE(WM_NOTIFY, OnNotify); }

// The text is compared with the loaded resource strings, so the result follows the same labels
// OnInitDialog put into the tree.
int CTransformBrowser::GetCategory(const std::string& text) {
    if (text == LoadResString(IDS_VOLUME)) return 1;
    if (text == LoadResString(IDS_ENHANCE)) return 3;
    if (text == LoadResString(IDS_EFFECTS)) return 2;
    return -1;
}

std::string CTransformBrowser::GetTransformName(const std::string& id) {
    if (id.empty()) return {};
    CComPtr<IAudioTransform> effect;
    // An id that starts with a brace is parsed as a class identifier and created directly. Any
    // other id is taken as a VST library path, expanded, and loaded into the VST host.
    if (id[0] == '{') {
        CLSID clsid{};
        if (!ParseGuid(id, clsid) || FAILED(effect.CoCreateInstance(clsid)) || !effect) return {};
    } else {
        if (FAILED(effect.CoCreateInstance(CLSID_VSTTransform)) || !effect) return {};
        // The host loads only libraries of the plug-in folders and the scanned list.
        if (CComQIPtr<IVSTTransform> vst(effect); vst) vst->LoadVST(PathBstr(chainpolicy::ExpandInstallDir(id)));
    }
    CComBSTR name;
    if (FAILED(effect->GetName(&name))) return {};
    return BstrToUtf8(name);
}

void CTransformBrowser::PlaceOver(CWnd& control, int placeholderId) {
    if (CWnd* place = GetDlgItem(placeholderId)) {
        RECT r = place->GetWindowRect();
        ScreenToClient(r);
        control.MoveWindow(r);
    }
}

bool CTransformBrowser::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    RECT none{};
    // Both controls start with an empty rectangle. PlaceOver then moves each onto the client
    // rectangle of the dialog item that has its id.
    m_tree.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP, none, this, kTree);
    m_list.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER, none, this, kList);
    PlaceOver(m_tree, kTree);
    PlaceOver(m_list, kList);

    HTREEITEM internal = m_tree.InsertItem(LoadResString(IDS_INTERNAL), 0, 1);
    HTREEITEM directX = m_tree.InsertItem(LoadResString(IDS_DIRECTX), 0, 1);
    HTREEITEM vst = m_tree.InsertItem(LoadResString(IDS_VST), 0, 1);
    // Only the built-in branch has fixed children. The other two branches copy the registry
    // subkeys, to any depth.
    for (UINT category : {IDS_VOLUME, IDS_EFFECTS, IDS_ENHANCE}) m_tree.InsertItem(LoadResString(category), 0, 1, internal);
    FillFolders(PlugInsKey("DirectX"), directX);
    FillFolders(PlugInsKey("VST"), vst);
    for (HTREEITEM root : {internal, directX, vst}) m_tree.Expand(root);
    m_list.InsertColumn(0, std::string(), 200);
    SetSelection("");
    return true;
}

// Each registry subkey becomes a tree child with the subkey's name and is filled recursively. A
// key that will not open adds nothing.
void CTransformBrowser::FillFolders(const std::string& keyPath, HTREEITEM parent) {
    CRegistry key;
    if (key.Open(HKEY_CURRENT_USER, keyPath, true) != 0) return;
    std::vector<std::string> names;
    key.EnumKeys(names);
    key.Close();
    for (const std::string& name : names) FillFolders(keyPath + "\\" + name, m_tree.InsertItem(name, 0, 1, parent));
}

void CTransformBrowser::SetSelection(const std::string& id) {
    // The name is looked up on every call, and for a non-empty id that creates the effect.
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(!id.empty());
    m_strSelectedId = id;
    m_strSelectedName = GetTransformName(id);
}

std::vector<std::string> CTransformBrowser::FolderIds(std::vector<std::string>* names) const {
    // "\root\rest…": the root decides where the effects come from.
    const std::string& path = m_strFolderPath;
    // For "\A\B\C", second is 2, so root is "A" and rest is "\B\C". For "\A", rest is empty.
    const std::size_t second = path.find('\\', 1);
    const std::string root = path.substr(1, second == std::string::npos ? std::string::npos : second - 1);
    const std::string rest = second == std::string::npos ? std::string() : path.substr(second);
    std::vector<std::string> ids;
    if (root == LoadResString(IDS_INTERNAL)) {
        // The built-in root lists nothing itself. Only the first segment of rest is read, as the
        // category label.
        if (rest.empty()) return ids;
        const std::size_t end = rest.find('\\', 1);
        const int category = GetCategory(rest.substr(1, end == std::string::npos ? std::string::npos : end - 1));
        for (const BuiltIn& entry : BuiltInTable())
            if (entry.category == category) {
                ids.push_back(GuidToString(entry.clsid));
                if (names) names->push_back(GetTransformName(ids.back()));
            }
        return ids;
    }
    // A plug-in folder maps to the same path under the DirectX or VST key. Its string values give
    // the ids and names, in the order OnEffectChanged relies on.
    CRegistry key;
    if (key.Open(HKEY_CURRENT_USER, PlugInsKey(root == LoadResString(IDS_DIRECTX) ? "DirectX" : "VST") + rest, true) != 0)
        return ids;
    std::vector<std::string> valueNames;
    key.EnumStringValues(ids, valueNames);
    if (names) *names = std::move(valueNames);
    return ids;
}

void CTransformBrowser::OnFolderChanged(HTREEITEM item) {
    m_strFolderPath.clear();
    // The loop walks up to the root and prefixes each label, so item C under B under A yields
    // "\A\B\C".
    for (HTREEITEM at = item; at; at = m_tree.GetParentItem(at)) m_strFolderPath = "\\" + m_tree.GetItemText(at) + m_strFolderPath;
    SetSelection("");
    m_list.DeleteAllItems();
    if (!item) return;
    std::vector<std::string> names;
    FolderIds(&names);
    for (const std::string& name : names) m_list.InsertItem(m_list.GetItemCount(), name);
}

void CTransformBrowser::OnEffectChanged() {
    SetSelection("");
    // The item selected now, whichever item's change this reports (a click deselects others too).
    const int index = m_list.GetNextItem(-1, LVNI_SELECTED);
    if (index < 0) return;
    // The ids are rebuilt without names. An index past their end leaves nothing selected.
    const std::vector<std::string> ids = FolderIds(nullptr);
    if (std::size_t(index) < ids.size()) SetSelection(ids[std::size_t(index)]);
}

void CTransformBrowser::OnEffectDblClk() {
    // Activating an item ends the dialog only when the selection produced an id.
    if (!m_strSelectedId.empty()) EndDialog(IDOK);
}

LRESULT CTransformBrowser::OnNotify(WPARAM, LPARAM lParam) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header) return 0;
    // Only the tree's selection change and the list's item change and activation are handled;
    // every other notification returns 0.
    if (header->hwndFrom == m_tree.GetSafeHwnd() && header->code == TVN_SELCHANGED) {
        OnFolderChanged(reinterpret_cast<NMTREEVIEW*>(lParam)->itemNew);
        return 0;
    }
    if (header->hwndFrom != m_list.GetSafeHwnd()) return 0;
    if (header->code == LVN_ITEMCHANGED) OnEffectChanged();
    if (header->code == LVN_ITEMACTIVATE) OnEffectDblClk();
    return 0;
}
