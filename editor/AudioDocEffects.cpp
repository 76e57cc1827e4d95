// The document's effect operations: built-in effects, noise reduction and plug-ins run
// after their settings dialog as the document's task; the plug-in menu from the registry.
#include <memory>

#include "common/Registry.h"
#include "common/engine/EffectHosts.h"
#include "common/engine/Effects.h"
#include "common/engine/ProductKey.h"
#include "common/engine/VstHost.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocTools.h"
#include "platform/dshow/DShow.h"
#include "editor/ApplyTransformDlg.h"
#include "processing/DXFilterTask.h"
#include "processing/TransformChain.h"
#include "processing/TransformTask.h"

namespace {

// Plug-in menu items get command numbers from 5000 to 5999, so at most 1000 plug-ins can appear in
// the menu.
constexpr UINT kFirstPlugInCommand = 5000;
constexpr UINT kLastPlugInCommand = 5999;
// The engine's noise profile must have exactly this many values; SetNoiseProfile refuses any other
// size.
constexpr std::size_t kNoiseProfileBins = 1025;

// The registry key under the product key that holds the plug-in tree; the menu and the name lookup
// both start here.
std::string PlugInsKey() { return std::string(kProductKey) + "\\Plug Ins"; }

}  // namespace

bool CAudioDoc::ApplyEffect(const CLSID& clsid, const CSection& section, DWORD channelMask) {
    CComPtr<IAudioTransform> effect;
    // Returns false only when the effect cannot be created; once the dialog is shown, the result
    // is true whether the user confirms or cancels.
    if (FAILED(effect.CoCreateInstance(clsid)) || !effect) return false;
    effect->SetRange(section.m_start, section.m_end);
    CApplyTransformDlg dialog(m_pWave, section, LONG(channelMask), effect, true, clsid);
    if (dialog.DoModal() == IDOK) {
        CComQIPtr<IWaveSink> sink(m_pStorage);
        // StartIfIdle decides whether the task runs; the dialog's OK alone does not start it.
        audiodoc::StartIfIdle(*this, std::make_unique<CTransformTask>(m_pWave, sink, effect, section, channelMask));
    }
    return true;
}

bool CAudioDoc::ApplyNoiseReduction(const CSection& section, DWORD channelMask) {
    CComPtr<IAudioTransform> effect;
    if (FAILED(effect.CoCreateInstance(CLSID_Quietra)) || !effect) return false;
    // A stored profile is handed to the effect as a float SAFEARRAY before the dialog opens, so
    // the dialog works with it.
    if (m_bHasNoiseProfile)
        if (CComQIPtr<INoiseProfile> profile(effect); profile) {
            CSafeArray values(VT_R4, ULONG(m_noiseProfile.size()));
            std::copy(m_noiseProfile.begin(), m_noiseProfile.end(), values.data<float>());
            profile->SetNoiseProfile(values);
        }
    // A fresh profile must not be overwritten by the effect's last settings.
    CApplyTransformDlg dialog(m_pWave, section, LONG(channelMask), effect, !m_bHasNoiseProfile, CLSID_Quietra);
    if (dialog.DoModal() == IDOK) {
        CComQIPtr<IWaveSink> sink(m_pStorage);
        // The profile is used up only by a task the document took.
        if (!HasTask()) {
            StartTask(new CTransformTask(m_pWave, sink, effect, section, channelMask));
            m_noiseProfile.clear();
            m_bHasNoiseProfile = false;
        }
    }
    // The result is false on both paths, whether or not a task was started.
    return false;
}

bool CAudioDoc::SetNoiseProfile(const std::vector<float>& profile) {
    // With a 1024- or 1026-value vector, the old profile and the flag stay as they were.
    if (profile.size() != kNoiseProfileBins) return false;
    m_noiseProfile = profile;
    m_bHasNoiseProfile = true;
    return true;
}

bool CAudioDoc::ApplyVSTPlugIn(const std::string& path, const CSection& section, DWORD channelMask) {
    CComPtr<IVSTTransform> vst;
    if (FAILED(vst.CoCreateInstance(CLSID_VSTTransform)) || !vst) return false;
    CComQIPtr<IAudioTransform> effect(vst);
    if (!effect) return false;
    // The path may name the install directory in a form ExpandInstallDir resolves; a plug-in that
    // fails to load ends the call with false before any dialog.
    if (FAILED(vst->LoadVST(PathBstr(chainpolicy::ExpandInstallDir(path))))) return false;
    effect->SetRange(section.m_start, section.m_end);
    CApplyTransformDlg dialog(m_pWave, section, LONG(channelMask), effect, true, CLSID_VSTTransform);
    if (dialog.DoModal() == IDOK) {
        CComQIPtr<IWaveSink> sink(m_pStorage);
        audiodoc::StartIfIdle(*this, std::make_unique<CTransformTask>(m_pWave, sink, effect, section, channelMask));
    }
    return true;
}

bool CAudioDoc::ApplyDirectXPlugIn(const std::string& text, const CSection& section, DWORD channelMask) {
    CLSID clsid;
    if (!ParseGuid(text, clsid)) return false;
    CComPtr<IBaseFilter> filter;
    if (FAILED(filter.CoCreateInstance(clsid)) || !filter) return false;
    CApplyTransformDlg dialog(m_pWave, section, LONG(channelMask), filter, true, clsid);
    // HasTask is checked before the task is built, so no registry lookup for the name happens
    // while another task runs.
    if (dialog.DoModal() == IDOK && !HasTask()) {
        CComQIPtr<IWaveSink> sink(m_pStorage);
        // The task is named after the first registry value whose data parses to this CLSID; if
        // none matches, the name is empty.
        auto task = std::make_unique<CDXFilterTask>(FindPlugInName(PlugInsKey(), clsid), m_pWave, sink,
                                                    LONG(channelMask), section);
        task->AddEffect(filter);
        audiodoc::StartIfIdle(*this, std::move(task));
    }
    return true;
}

bool CAudioDoc::ApplyPlugIn(UINT id, const CSection& section, DWORD channelMask) {
    // The first test keeps the unsigned subtraction from wrapping: an id below 5000 is refused
    // before it is used. Id 5003 maps to index 3 of m_plugInIds.
    if (id < kFirstPlugInCommand || id - kFirstPlugInCommand >= m_plugInIds.size()) return false;
    const std::string entry = m_plugInIds[id - kFirstPlugInCommand];
    // Data beginning with '{' is taken as a DirectX filter's CLSID text; anything else, including
    // empty data, is taken as a VST path.
    if (!entry.empty() && entry.front() == '{') return ApplyDirectXPlugIn(entry, section, channelMask);
    return ApplyVSTPlugIn(entry, section, channelMask);
}

// ---- the plug-in menu ------------------------------------------------------------

void CAudioDoc::BuildPlugInMenu(MenuItem& menu) {
    // Clearing the list restarts numbering at 5000 on every rebuild, so command ids from an older
    // menu map onto the new list.
    m_plugInIds.clear();
    BuildPlugInSubmenu(PlugInsKey(), menu);
    // The separator goes first, and only when the tree produced at least one item.
    if (!menu.items.empty()) {
        MenuItem separator;
        separator.kind = MenuItem::Kind::Separator;
        menu.items.insert(menu.items.begin(), separator);
    }
}

void CAudioDoc::BuildPlugInSubmenu(const std::string& keyPath, MenuItem& menu) {
    CRegistry key;
    if (key.Open(HKEY_CURRENT_USER, keyPath, true) != 0) return;
    std::vector<std::string> subkeys;
    key.EnumKeys(subkeys);
    // Subkeys become popups before this key's values become items; m_plugInIds is shared through
    // the recursion, so numbers are unique across the whole tree.
    for (const std::string& name : subkeys) {
        MenuItem popup;
        popup.kind = MenuItem::Kind::Popup;
        popup.text = "&" + name;
        BuildPlugInSubmenu(keyPath + "\\" + name, popup);
        // The browser makes "DirectX" and "VST" before any plug-in is scanned into them.
        if (!popup.items.empty()) menu.items.push_back(std::move(popup));
    }
    std::vector<std::string> data, names;
    key.EnumStringValues(data, names);
    // Names and data are paired by index; extra entries on the longer side are skipped.
    for (std::size_t i = 0; i < names.size() && i < data.size(); ++i) {
        // Commands end at 5999; the plug-ins after that get no item.
        const UINT command = kFirstPlugInCommand + UINT(m_plugInIds.size());
        // Stopping here also stops this level only; deeper or later calls reach the same test and
        // add nothing more.
        if (command > kLastPlugInCommand) break;
        MenuItem item;
        item.id = command;
        item.text = "&" + names[i];
        menu.items.push_back(std::move(item));
        m_plugInIds.push_back(data[i]);
    }
}

std::string CAudioDoc::FindPlugInName(const std::string& keyPath, const CLSID& clsid) {
    CRegistry key;
    // A key that cannot be opened yields an empty name, as does a CLSID listed nowhere in the
    // tree.
    if (key.Open(HKEY_CURRENT_USER, keyPath, true) != 0) return {};
    std::vector<std::string> data, names;
    key.EnumStringValues(data, names);
    for (std::size_t i = 0; i < names.size() && i < data.size(); ++i) {
        CLSID listed;
        // Values of this key are searched before any subkey, so a match at a shallower level wins.
        if (ParseGuid(data[i], listed) && listed == clsid) return names[i];
    }
    std::vector<std::string> subkeys;
    key.EnumKeys(subkeys);
    for (const std::string& name : subkeys)
        if (std::string found = FindPlugInName(keyPath + "\\" + name, clsid); !found.empty()) return found;
    return {};
}
