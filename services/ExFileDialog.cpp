/*
 * A file open and save dialog built from dialog templates. BuildLayout merges a panel template
 * into the frame, and OnInitDialog picks the starting folder, type and name. NavigateTo and Refill
 * list subfolders and the files matching the chosen type's patterns. The list selection, the name
 * field and OnOK turn the user's choice into paths, which Accept checks and stores in m_paths for
 * GetPathName and the other getters. m_nFilterIndex is 1-based, with 0 meaning no types.
 * CExOpenDialog adds a preview player polled by a timer; CExSaveDialog keeps the typed name and an
 * export filter in step with the type.
 */
#include "services/ExFileDialog.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>

#include "platform/com/Bstr.h"
#include "platform/ui/ControlInterfaces.h"
#include "platform/controls/StandardControls.h"
#include "platform/ui/App.h"
#include "platform/win/System.h"
#include "platform/win/Text.h"
#include "services/ExFileDialogLogic.h"
#include "services/FilterRegistry.h"
#include "services/FolderDialogLogic.h"
#include "services/ItemListCtrl.h"
#include "services/ShellStrings.h"
#include "services/AppServices.h"

namespace fs = std::filesystem;

namespace {

bool IsFolder(const std::string& path) {
    std::error_code ec;
    // The error_code overloads make an unreadable path give false instead of throwing.
    return !path.empty() && fs::is_directory(path, ec);
}

bool IsFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec) && !fs::is_directory(path, ec);
}

std::string NameOf(const std::string& path) { return fs::path(path).filename().string(); }

std::string Join(const std::string& folder, const std::string& name) {
    // A folder ending in a slash, such as "/", gets no second one, so "/" and "a" give "/a". An
    // empty folder gives the name alone.
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::vector<std::string> SplitPatterns(const std::string& patterns) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The <= bound lets the piece after a final semicolon be visited; empty pieces are dropped.
    // For example, "*.wav;;*.aif;" gives "*.wav" and "*.aif".
    while (start <= patterns.size()) {
        std::size_t semicolon = patterns.find(';', start);
        std::string p = patterns.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start);
        // "*.*" takes every file, also one without a dot, as the Windows dialogs do.
        if (p == "*.*") p = "*";
        if (!p.empty()) out.push_back(p);
        if (semicolon == std::string::npos) break;
        start = semicolon + 1;
    }
    return out;
}

bool Matches(const std::vector<std::string>& patterns, const std::string& name) {
    for (const std::string& p : patterns)
        if (fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    return false;
}

// The files of `folder` whose names match, sorted by name; hidden ones left out.
std::vector<std::string> MatchingFiles(const std::string& folder, const std::vector<std::string>& patterns) {
    std::vector<std::pair<std::string, std::string>> named;
    std::error_code ec;
    // An unreadable folder lists nothing instead of throwing, and iteration stops at the first
    // error.
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code typeError;
        // An entry whose type cannot be read gives false from is_directory and so is kept as a
        // file.
        if (name.empty() || name[0] == '.' || it->is_directory(typeError)) continue;
        // Pairs sort by the lowercase name first, so "b.wav" follows "A.wav". The original name
        // orders names that differ only in case.
        if (Matches(patterns, name)) named.emplace_back(win::ToLowerAscii(name), name);
    }
    std::sort(named.begin(), named.end());
    std::vector<std::string> names;
    for (auto& n : named) names.push_back(std::move(n.second));
    return names;
}

IAudioOutputDriver* ApplicationOutput() {
    IAppServices* app = GetAppServices();
    // Null when no services are installed.
    return app ? app->GetOutputDriver() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// CExFileDialog

CExFileDialog::CExFileDialog(bool open, const std::string& defaultExt, const std::string& fileName, DWORD flags,
                             const std::string& filter, UINT panelTemplate, CWnd* parent)
    : CBaseDialog(open ? CExOpenDialog::IDD : CExSaveDialog::IDD, parent), m_bOpen(open), m_dwFlags(flags),
      m_strDefaultExt(defaultExt), m_strFileName(fileName), m_strFilter(filter), m_nPanelTemplate(panelTemplate) {
    RegisterShellControls();
    RegisterStandardControls();
    // Descriptions and patterns share an index i; m_nFilterIndex i + 1 selects them.
    for (const filterstring::Entry& entry : filterstring::Split(filter)) {
        m_typeNames.push_back(entry.description);
        m_typePatterns.push_back(entry.patterns);
    }
    ON_COMMAND(kUpId, GoUp);
    ON_CBN_SELCHANGE(kTypeId, OnTypeSelChange);
    ON_EVENT(kListId, DISPID_ITEMLIST_EVENT_SELCHANGED, OnListSelChanged);
    ON_EVENT(kListId, DISPID_ITEMLIST_EVENT_OPEN, OnListOpen);
}

void CExFileDialog::BuildLayout() {
    // Rebuilt on each DoModal, so a title or types set after construction take effect.
    const DialogTemplate* frame = AppResources().FindDialog(GetTemplateId());
    if (!frame) {
        SetTemplate(nullptr);  // the dialog cannot open: DoModal gives -1
        return;
    }
    m_layout = *frame;
    if (!m_strTitle.empty()) m_layout.caption = m_strTitle;
    RECT panel{};
    auto& items = m_layout.items;
    for (auto it = items.begin(); it != items.end();) {
        if (it->id == kTypeId) it->listItems = m_typeNames;
        // The placeholder item is removed and only its rectangle is kept. Without a placeholder,
        // panel stays zero and panel items keep their own coordinates.
        if (it->id == kExtraId) {
            panel = it->rect;
            it = items.erase(it);
        } else {
            ++it;
        }
    }
    // The panel's items sit directly in the dialog, so their commands and events reach it.
    if (const DialogTemplate* extra = AppResources().FindDialog(m_nPanelTemplate))
        for (DialogItem item : extra->items) {
            // Offsets by the placeholder's top-left. For example, a panel item at (10,5) under a
            // placeholder at (200,300) lands at (210,305).
            item.rect = RECT{item.rect.left + panel.left, item.rect.top + panel.top, item.rect.right + panel.left,
                             item.rect.bottom + panel.top};
            items.push_back(std::move(item));
        }
    SetTemplate(&m_layout);
}

int CExFileDialog::DoModal() {
    BuildLayout();
    // Cleared so that a cancelled run leaves no paths from an earlier one.
    m_paths.clear();
    return CBaseDialog::DoModal();
}

bool CExFileDialog::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    if (List()) List()->SetMultiSelect((m_dwFlags & OFN_ALLOWMULTISELECT) != 0);
    // A proposed name with a folder opens in that folder.
    std::string name = m_strFileName;
    std::string folder = m_strInitialDir;
    if (name.find('/') != std::string::npos) {
        // The initial folder is used only when it exists; otherwise the folder in the proposed
        // name is used.
        if (folder.empty() || !IsFolder(folder)) folder = win::ParentFolder(name);
        name = NameOf(name);
    }
    // Falls back to the current directory, then to the home folder.
    if (!IsFolder(folder)) {
        std::error_code ec;
        folder = fs::current_path(ec).string();
    }
    if (!IsFolder(folder)) folder = win::GetHomeFolder();
    if (m_typeNames.empty()) m_nFilterIndex = 0;
    else m_nFilterIndex = std::clamp(m_nFilterIndex, 1, int(m_typeNames.size()));
    if (m_nFilterIndex > 0) SetDlgItemText(kTypeId, m_typeNames[std::size_t(m_nFilterIndex - 1)]);
    // Set before navigating, because Refill ends with OnFileNameChange, which may read this name.
    SetNameField(name);
    NavigateTo(folder);
    // Typing starts with the name, as the dialog is mostly used: the folder field comes
    // first in the tab order and took what was typed as a folder.
    if (CWnd* field = GetDlgItem(kNameId)) field->SetFocus();
    return true;
}

ItemListControl* CExFileDialog::List() const { return ItemListOf(GetDlgItem(kListId)); }

std::string CExFileDialog::GetTypeExtension() const {
    return exfile::ExtensionOfType(m_strFilter, m_nFilterIndex - 1);
}

bool CExFileDialog::NavigateTo(const std::string& folder) {
    // The target is the last entry of foldertree::Chain; an empty chain gives an empty path, which
    // fails IsFolder.
    std::string target = foldertree::Chain(folder).empty() ? std::string() : foldertree::Chain(folder).back();
    if (!IsFolder(target)) return false;
    m_strFolder = target;
    SetDlgItemText(kFolderId, m_strFolder);
    Refill();
    return true;
}

void CExFileDialog::GoUp() {
    // Does nothing at the root.
    if (m_strFolder != "/") NavigateTo(win::ParentFolder(m_strFolder));
}

void CExFileDialog::Refill() {
    ItemListControl* list = List();
    if (!list) return;
    std::vector<ItemListControl::Item> items;
    // Subfolders come first, then the matching files. With no types, every file matches.
    for (const std::string& path : foldertree::Subfolders(m_strFolder))
        items.push_back({NameOf(path), ItemListControl::Kind::Folder});
    std::vector<std::string> patterns =
        m_nFilterIndex > 0 ? SplitPatterns(m_typePatterns[std::size_t(m_nFilterIndex - 1)]) : std::vector<std::string>{"*"};
    for (const std::string& name : MatchingFiles(m_strFolder, patterns))
        items.push_back({name, ItemListControl::Kind::File});
    list->SetItems(std::move(items));
    OnFileNameChange();
}

void CExFileDialog::HighlightNames(const std::vector<std::string>& names) {
    ItemListControl* list = List();
    if (!list) return;
    std::vector<int> indexes;
    // Every item bearing a listed name is highlighted, in the order of the names.
    for (const std::string& name : names)
        for (int i = 0; i < list->GetCount(); ++i)
            if (list->GetItem(i).text == name) indexes.push_back(i);
    list->UserSelect(indexes);
}

void CExFileDialog::ChooseType(int index) {
    if (index < 0 || index >= int(m_typeNames.size())) return;
    SetDlgItemText(kTypeId, m_typeNames[std::size_t(index)]);
    // Sending CBN_SELCHANGE runs OnTypeSelChange as the user's choice would. That sets
    // m_nFilterIndex, refills the list and calls OnTypeChange.
    SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(kTypeId), static_cast<WORD>(CBN_SELCHANGE)), 0);
}

void CExFileDialog::OnTypeSelChange() {
    const std::string chosen = GetDlgItemText(kTypeId);
    auto it = std::find(m_typeNames.begin(), m_typeNames.end(), chosen);
    // Text that names no type is ignored. With duplicate names, the first one wins.
    if (it == m_typeNames.end()) return;
    m_nFilterIndex = int(it - m_typeNames.begin()) + 1;
    Refill();
    OnTypeChange();
}

void CExFileDialog::OnListSelChanged(const ControlEvent&) {
    ItemListControl* list = List();
    if (!list) return;
    std::vector<std::string> files;
    for (int i : list->GetSelectedItems())
        if (list->GetItem(i).kind == ItemListControl::Kind::File) files.push_back(list->GetItem(i).text);
    // Folders in the selection are ignored, and selecting only folders leaves the field unchanged.
    // Several files show as "a.wav" "b.wav".
    if (files.size() == 1) {
        SetNameField(files.front());
    } else if (files.size() > 1) {
        std::string text;
        for (const std::string& f : files) text += (text.empty() ? "\"" : " \"") + f + "\"";
        SetNameField(text);
    }
    OnFileNameChange();
}

void CExFileDialog::OnListOpen(const ControlEvent& e) {
    ItemListControl* list = List();
    const int index = static_cast<int>(e.Long(0));
    if (!list || index < 0 || index >= list->GetCount()) return;
    const ItemListControl::Item& item = list->GetItem(index);
    if (item.kind == ItemListControl::Kind::Folder) {
        NavigateTo(Join(m_strFolder, item.text));
        return;
    }
    // Return on one of several highlighted files names only that one; the name field
    // already lists them all.
    const std::vector<int>& selected = list->GetSelectedItems();
    // Example: with a.wav and b.wav highlighted, Return on b.wav keeps both names in the field, so
    // both are accepted. Opening an unhighlighted file replaces the field.
    if (selected.size() < 2 || std::find(selected.begin(), selected.end(), index) == selected.end())
        SetNameField(item.text);
    OnOK();
}

std::string CExFileDialog::GetCurrentPath() const {
    // The first highlighted file wins. Otherwise a single typed name counts only when it resolves
    // to an existing file. The result is empty in all other cases.
    if (ItemListControl* list = List())
        for (int i : list->GetSelectedItems())
            if (list->GetItem(i).kind == ItemListControl::Kind::File) return Join(m_strFolder, list->GetItem(i).text);
    std::vector<std::string> typed = TypedNames();
    if (typed.size() == 1) {
        std::string path = Resolve(typed.front());
        if (IsFile(path)) return path;
    }
    return {};
}

// The name field: one name, or several in quotes ("a.wav" "b.wav").
void CExFileDialog::SetNameField(const std::string& text) {
    // Remembers the exact bytes put in the field, for GetNameField.
    m_strNamesShown = text;
    SetDlgItemText(kNameId, text);
}

std::string CExFileDialog::GetNameField() const {
    const std::string text = GetDlgItemText(kNameId);
    // A name that is no UTF-8 shows with U+FFFD: while the field shows the names the
    // dialog put there, they are those names, byte for byte.
    if (!m_strNamesShown.empty() && (text == m_strNamesShown || text == win::ValidUtf8(m_strNamesShown)))
        return m_strNamesShown;
    return text;
}

std::vector<std::string> CExFileDialog::TypedNames() const {
    const std::string text = GetNameField();
    std::vector<std::string> names;
    // Quoted form: each non-empty text between a pair of quotes becomes a name. Text between pairs
    // and an unmatched final quote are ignored.
    if (!text.empty() && text.front() == '"') {
        std::size_t pos = 0;
        while ((pos = text.find('"', pos)) != std::string::npos) {
            std::size_t end = text.find('"', pos + 1);
            if (end == std::string::npos) break;
            if (end > pos + 1) names.push_back(text.substr(pos + 1, end - pos - 1));
            pos = end + 1;
        }
        return names;
    }
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    if (!trimmed.empty()) names.push_back(trimmed);
    return names;
}

std::string CExFileDialog::Resolve(const std::string& name) const {
    // "~" and "~/x" go to the home folder. "~name" is not expanded and is joined to the current
    // folder.
    if (name == "~" || name.rfind("~/", 0) == 0) return win::GetHomeFolder() + name.substr(1);
    if (!name.empty() && name.front() == '/') return name;
    return Join(m_strFolder, name);
}

void CExFileDialog::OnOK() {
    // A folder typed into the folder field is opened first.
    const std::string typedFolder = GetDlgItemText(kFolderId);
    // A folder field that differs from the shown folder only navigates. The names are not accepted
    // in that press.
    if (!typedFolder.empty() && typedFolder != m_strFolder) {
        if (!NavigateTo(Resolve(typedFolder))) {
            AfxMessageBoxFormatted(IDS_FOLDER_NOT_FOUND, AfxFormatString1(IDS_FOLDER_NOT_FOUND, typedFolder),
                                   MB_OK | MB_ICONWARNING);
            // On failure, the field is set back to the folder still shown.
            SetDlgItemText(kFolderId, m_strFolder);
        }
        return;
    }
    std::vector<std::string> names = TypedNames();
    if (names.empty()) return;
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        std::string path = Resolve(name);
        // A single name that is a folder opens it and empties the name field.
        if (names.size() == 1 && IsFolder(path)) {
            NavigateTo(path);
            SetDlgItemText(kNameId, std::string());
            return;
        }
        // A pattern typed as a name lists the matching files instead.
        if (names.size() == 1 && name.find_first_of("*?") != std::string::npos) return;
        paths.push_back(path);
    }
    if (Accept(std::move(paths))) EndDialog(IDOK);
}

bool CExFileDialog::Accept(std::vector<std::string> paths) {
    // Without OFN_ALLOWMULTISELECT, only the first path is kept.
    if (paths.size() > 1 && !(m_dwFlags & OFN_ALLOWMULTISELECT)) paths.resize(1);
    for (std::string& path : paths) {
        // Every path's folder must exist. The first failure shows a message and stores nothing.
        if (!IsFolder(win::ParentFolder(path))) {
            AfxMessageBoxFormatted(IDS_FOLDER_NOT_FOUND, AfxFormatString1(IDS_FOLDER_NOT_FOUND, win::ParentFolder(path)),
                                   MB_OK | MB_ICONWARNING);
            return false;
        }
        if (m_bOpen) {
            // An open dialog requires existing files only with OFN_FILEMUSTEXIST; otherwise any
            // path passes.
            if ((m_dwFlags & OFN_FILEMUSTEXIST) && !IsFile(path)) {
                AfxMessageBoxFormatted(IDS_FILE_NOT_FOUND, AfxFormatString1(IDS_FILE_NOT_FOUND, NameOf(path)),
                                       MB_OK | MB_ICONWARNING);
                return false;
            }
            continue;
        }
        if (!m_strDefaultExt.empty()) path = exfile::PathWithExtension(path, m_strDefaultExt);
        // "kopie.wav" typed with FLAC chosen is a WAV file: data of another type under
        // that name would be read by no other program.
        if (const int type = exfile::TypeForTypedName(m_strFilter, m_nFilterIndex, path); type != m_nFilterIndex)
            ChooseType(type - 1);
        // Ask about the file that will really be written: the type's extension is added
        // to a name without one.
        const std::string written = exfile::PathWithExtension(path, GetTypeExtension());
        // Answering anything but Yes aborts without storing paths.
        if ((m_dwFlags & OFN_OVERWRITEPROMPT) && fs::exists(written) &&
            AfxMessageBoxFormatted(IDS_FILE_EXISTS, AfxFormatString1(IDS_FILE_EXISTS, NameOf(written)),
                                   MB_YESNO | MB_ICONWARNING) != IDYES)
            return false;
    }
    // The stored paths lack the type's extension that the question used. GetPathWithExtension adds
    // it.
    m_paths = std::move(paths);
    return true;
}

std::string CExFileDialog::GetPathName() const {
    if (m_paths.empty()) return {};
    // With several paths, the result is the folder of the first one.
    return m_paths.size() == 1 ? m_paths.front() : win::ParentFolder(m_paths.front());
}

std::string CExFileDialog::GetFileName() const { return m_paths.empty() ? std::string() : NameOf(m_paths.front()); }

std::string CExFileDialog::GetFileExt() const {
    std::string name = GetFileName();
    // Takes the text after the last dot, e.g. "a.tar.gz" gives "gz". A name without a dot gives an
    // empty string.
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string CExFileDialog::GetFileTitle() const {
    std::string name = GetFileName();
    std::size_t dot = name.rfind('.');
    // "a.tar.gz" gives "a.tar"; a name without a dot is returned whole.
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// ---------------------------------------------------------------------------
// CExOpenDialog

CExOpenDialog::CExOpenDialog(DWORD flags, const std::string& filter, IAudioOutputDriver* output, CWnd* parent)
    : CExFileDialog(true, std::string(), std::string(), flags, filter, IDD_OPEN_PANEL, parent),
      m_preview(std::make_unique<CFilePreview>(output ? output : ApplicationOutput())) {
    ON_EVENT(kPlayId, DISPID_BUTTON_EVENT_CLICK, OnPlayClicked);
    ON_EVENT(kStopId, DISPID_BUTTON_EVENT_CLICK, OnStopClicked);
}

CExOpenDialog::~CExOpenDialog() = default;

bool CExOpenDialog::OnInitDialog() {
    CExFileDialog::OnInitDialog();
    SetButtonImage(kPlayId, IDI_PLAY);
    SetButtonImage(kStopId, IDI_STOP);
    // The preview is initialised after the base dialog has set up folder and list, and the buttons
    // then reflect its state.
    m_preview->Initialize();
    UpdateButtons();
    return true;
}

void CExOpenDialog::UpdateButtons() {
    if (CWnd* play = GetDlgItem(kPlayId)) play->EnableWindow(m_preview->PlayEnabled());
    if (CWnd* stop = GetDlgItem(kStopId)) stop->EnableWindow(m_preview->StopEnabled());
}

void CExOpenDialog::OnPlay() {
    // The timer runs only while a preview actually started.
    if (m_preview->Play(GetCurrentPath())) SetTimer(kPreviewTimer, kPreviewTimerMs);
    UpdateButtons();
}

void CExOpenDialog::OnTimer(UINT_PTR id) {
    // Other timers go to the base class.
    if (id != kPreviewTimer) return CExFileDialog::OnTimer(id);
    // Buttons update when Poll reports a change, and the timer stops once previewing ends.
    if (m_preview->Poll()) UpdateButtons();
    if (!m_preview->IsPreviewing()) KillTimer(kPreviewTimer);
}

void CExOpenDialog::OnStop() {
    m_preview->Stop();
    UpdateButtons();
}

void CExOpenDialog::OnFileNameChange() {
    // Only a running preview follows a change of name, switching to the newly chosen file.
    if (!m_preview || !m_preview->IsPreviewing()) return;
    m_preview->FileChanged(GetCurrentPath());
    UpdateButtons();
}

void CExOpenDialog::OnDestroy() {
    // Playback is stopped before the window goes away.
    m_preview->Stop();
    CExFileDialog::OnDestroy();
}

// ---------------------------------------------------------------------------
// CExSaveDialog

CExSaveDialog::CExSaveDialog(const std::string& fileName, const std::string& defaultExt, const std::string& filter,
                             CWnd* parent)
    : CExFileDialog(false, defaultExt, fileName, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter, IDD_SAVE_PANEL, parent) {
    ON_COMMAND(kOptionsId, OnOptions);
}

bool CExSaveDialog::OnInitDialog() {
    CExFileDialog::OnInitDialog();
    // Runs once so the name field and export filter match the starting type.
    OnTypeChange();
    return true;
}

void CExSaveDialog::OnTypeChange() {
    const std::string extension = GetTypeExtension();
    const std::string typed = GetNameField();
    // The typed name is rewritten for the new extension; an empty field stays empty.
    if (!typed.empty()) SetNameField(exfile::NameForType(typed, extension));
    m_pExportFilter.Release();
    m_pExportFilter = CreateExportFilter(extension);
    // With no filter for this extension, OnOptions does nothing.
    if (!m_pExportFilter) return;
    // The resolution is given to the filter before its settings are asked about.
    m_pExportFilter->SetResolution(m_nResolution);
    VARIANT_BOOL has = VARIANT_FALSE;
    m_pExportFilter->HasSettings(CComBSTR(extension), &has);
    if (CWnd* options = GetDlgItem(kOptionsId)) options->EnableWindow(has == VARIANT_TRUE);
}

void CExSaveDialog::OnOptions() {
    if (!m_pExportFilter) return;
    CComBSTR extension(GetTypeExtension());
    VARIANT_BOOL has = VARIANT_FALSE;
    // Opens the settings only when the filter reports having some for the current extension.
    if (SUCCEEDED(m_pExportFilter->HasSettings(extension, &has)) && has == VARIANT_TRUE)
        m_pExportFilter->ShowSettings(extension, GetSafeHwnd());
}

std::string CExSaveDialog::GetPathWithExtension() const {
    // The accepted path with the chosen type's extension, the file that the overwrite question was
    // about.
    return exfile::PathWithExtension(GetPathName(), GetTypeExtension());
}
