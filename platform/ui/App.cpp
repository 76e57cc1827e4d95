/*
 * Implements the application object and its recent-file list. Settings are registry values under
 * HKEY_CURRENT_USER at the path GetProfileKeyPath builds, with one subkey per section; the Get,
 * Write and Delete calls each open and close their own key. The recent-file list is loaded by
 * LoadStdProfileSettings and rewritten as a whole after each change and again in ExitInstance. It
 * also drives the MRU commands registered in the constructor. Opening a document asks each owned
 * template how well it matches the path and hands the path to the best one, while file and message
 * prompts go through GetUserPrompt. One global pointer, set by the constructor, backs AfxGetApp,
 * AfxGetMainWnd and the message-box helpers.
 */
#include "platform/ui/App.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/ui/DocTemplate.h"
#include "platform/ui/Document.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiHost.h"
#include "platform/ui/UserPrompt.h"

namespace fs = std::filesystem;

namespace {
// The application object, set by the CWinApp constructor and cleared by its destructor only while
// it still points to that object; null before any CWinApp exists.
CWinApp* gApp = nullptr;

// "All files" entry of the document filters; a framework string.
constexpr UINT kIdsAllFilter = 61446;

// Owns one registry handle and closes it on scope exit; copying is deleted so no copy can close
// the same handle again. out() hands the handle slot to the Reg open calls that fill it.
class RegKey {
public:
    explicit RegKey(HKEY key = nullptr) : key_(key) {}
    ~RegKey() {
        if (key_) RegCloseKey(key_);
    }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    HKEY get() const { return key_; }
    HKEY* out() { return &key_; }

private:
    HKEY key_;
};
}  // namespace

// Capacity is clamped to 0..16; a size of 0 makes Add a no-op and ReadList read nothing.
CRecentFileList::CRecentFileList(int size, std::string section, std::string entryFormat)
    : size_(std::clamp(size, 0, 16)), section_(std::move(section)), entryFormat_(std::move(entryFormat)) {}

void CRecentFileList::Add(const std::string& path) {
    if (size_ == 0 || path.empty()) return;
    std::error_code ec;
    // Drops each existing entry naming the same file, by text or by fs::equivalent. An error from
    // equivalent, such as a file that no longer exists, counts as not equal, so only a textual
    // match removes such an entry.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const std::string& e) { return e == path || fs::equivalent(e, path, ec); }),
                   entries_.end());
    entries_.insert(entries_.begin(), path);
    // Trim to capacity: with size 4 and four entries, adding a fifth path puts it first and drops
    // the oldest, the last entry.
    if (static_cast<int>(entries_.size()) > size_) entries_.resize(size_);
}

// Out-of-range indices are ignored; later entries move up one place, so their menu numbers change.
void CRecentFileList::Remove(int index) {
    if (index >= 0 && index < GetCount()) entries_.erase(entries_.begin() + index);
}

std::string CRecentFileList::GetDisplayName(int index) const {
    if (index < 0 || index >= GetCount()) return {};
    std::string path = entries_[index];
    // Long paths keep their start and their file name.
    constexpr std::size_t kMax = 48;
    // Example: a 60-character path whose file name is "take.wav" (8 characters) keeps its first 48
    // - 8 - 4 = 36 characters, then "…/take.wav". A name of 44 or more characters makes head 0 and
    // leaves only "…/" plus the name.
    if (path.size() > kMax) {
        std::string name = fs::path(path).filename().string();
        std::size_t head = name.size() + 4 < kMax ? kMax - name.size() - 4 : 0;
        path = path.substr(0, head) + "…/" + name;
    }
    // Entries 1 to 9 get an ampersand so the digit becomes the menu mnemonic; from the tenth on
    // the number is plain, so index 9 gives "10 path".
    std::string prefix = index < 9 ? "&" + std::to_string(index + 1) : std::to_string(index + 1);
    return prefix + " " + path;
}

void CRecentFileList::ReadList(CWinApp& app) {
    entries_.clear();
    // Value names come from entryFormat_ with a 1-based counter ("File1", "File2", …). Empty or
    // missing values are skipped, so gaps in the registry close up and the stored order becomes
    // the list order.
    for (int i = 1; i <= size_; ++i) {
        char entry[64];
        std::snprintf(entry, sizeof entry, entryFormat_.c_str(), i);
        std::string path = app.GetProfileString(section_, entry);
        if (!path.empty()) entries_.push_back(path);
    }
}

void CRecentFileList::WriteList(CWinApp& app) const {
    // One write of the hive for the list, in the background: the window goes on while the
    // disk takes it (a crash may lose the newest entry, never the list).
    RegWriteBatch batch(RegCommit::InBackground);
    // Deleting the whole section first removes values numbered above the current count, which a
    // shorter list would otherwise leave behind for ReadList to read back.
    app.DeleteProfileValue(section_, nullptr);
    for (int i = 0; i < GetCount(); ++i) {
        char entry[64];
        std::snprintf(entry, sizeof entry, entryFormat_.c_str(), i + 1);
        app.WriteProfileString(section_, entry, entries_[i]);
    }
}

// The MRU handler covers the whole range ID_FILE_MRU_FILE1 to ID_FILE_MRU_LAST, while the update
// handler is registered on the first MRU item only.
CWinApp::CWinApp(const std::string& appName) : m_pszAppName(appName) {
    gApp = this;
    ON_COMMAND(ID_FILE_NEW, OnFileNew);
    ON_COMMAND(ID_FILE_OPEN, OnFileOpen);
    ON_COMMAND(ID_APP_EXIT, OnAppExit);
    ON_COMMAND_EX_RANGE(ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST, OnOpenRecentFile);
    ON_UPDATE_COMMAND_UI(ID_FILE_MRU_FILE1, OnUpdateRecentFileMenu);
}

// The templates are destroyed here, while AfxGetApp still returns this object, rather than after
// the body along with the other members.
CWinApp::~CWinApp() {
    templates_.clear();
    if (gApp == this) gApp = nullptr;
}

// Saves the recent-file list on the way out and returns exit code 0.
int CWinApp::ExitInstance() {
    SaveStdProfileSettings();
    return 0;
}

bool CWinApp::OnIdle(long) { return false; }

// The profile name is filled in only when empty, so a profile name set before this call is kept.
void CWinApp::SetRegistryKey(const std::string& key) {
    m_pszRegistryKey = key;
    if (m_pszProfileName.empty()) m_pszProfileName = m_pszAppName;
}

// Without a registry key the path is "Software\<profile>"; with key "Maker" and application name
// "Editor" it is "Software\Maker\Editor". An empty profile name falls back to the application name
// here as well.
std::string CWinApp::GetProfileKeyPath() const {
    std::string profile = m_pszProfileName.empty() ? m_pszAppName : m_pszProfileName;
    if (m_pszRegistryKey.empty()) return "Software\\" + profile;
    return "Software\\" + m_pszRegistryKey + "\\" + profile;
}

HKEY CWinApp::GetSectionKey(const std::string& section) {
    HKEY key = nullptr;
    // Creates the key when missing, with full access, so the Write calls can use it directly; on
    // failure the caller gets null and its write reports false.
    if (RegCreateKeyEx(HKEY_CURRENT_USER, GetProfileKeyPath() + "\\" + section, 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

// Opens read-only and creates nothing, so reading a missing section leaves no empty key behind.
// The default passes through a cast to UINT, so -1 comes back as 0xFFFFFFFF.
UINT CWinApp::GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) {
    RegKey key;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, GetProfileKeyPath() + "\\" + section, 0, KEY_READ, key.out()) !=
        ERROR_SUCCESS)
        return static_cast<UINT>(defaultValue);
    DWORD type = 0, value = 0, size = sizeof value;
    // Only a REG_DWORD value exactly four bytes long counts; any other value under this name
    // yields the default.
    if (RegQueryValueEx(key.get(), entry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return static_cast<UINT>(defaultValue);  // missing, or not a number: the default
    return value;
}

std::string CWinApp::GetProfileString(const std::string& section, const std::string& entry,
                                       const std::string& defaultValue) {
    RegKey key;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, GetProfileKeyPath() + "\\" + section, 0, KEY_READ, key.out()) !=
        ERROR_SUCCESS)
        return defaultValue;
    std::string value;
    // Any non-success result from RegGetStringValue returns the default, as a missing section
    // does.
    if (RegGetStringValue(key.get(), entry, &value) != ERROR_SUCCESS) return defaultValue;
    return value;
}

// A null out returns false at once; otherwise out is cleared first, so each later false result
// leaves it empty.
bool CWinApp::GetProfileBinary(const std::string& section, const std::string& entry, std::vector<BYTE>* out) {
    if (!out) return false;
    out->clear();
    RegKey key;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, GetProfileKeyPath() + "\\" + section, 0, KEY_READ, key.out()) !=
        ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    // The first query learns only the type and byte count, and the second fills the buffer. A
    // zero-length binary value skips the second query and returns true with an empty vector.
    if (RegQueryValueEx(key.get(), entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_BINARY)
        return false;
    out->resize(size);
    if (size && RegQueryValueEx(key.get(), entry, nullptr, &type, out->data(), &size) != ERROR_SUCCESS) {
        out->clear();
        return false;
    }
    // Resized again to the byte count the second query reports having written.
    out->resize(size);
    return true;
}

// GetSectionKey creates the section when missing and RegKey closes the handle. The int is stored
// as its 32-bit pattern, which GetProfileInt returns as UINT.
bool CWinApp::WriteProfileInt(const std::string& section, const std::string& entry, int value) {
    RegKey key(GetSectionKey(section));
    return key.get() && RegSetDwordValue(key.get(), entry, static_cast<DWORD>(value)) == ERROR_SUCCESS;
}

bool CWinApp::WriteProfileString(const std::string& section, const std::string& entry, const std::string& value) {
    RegKey key(GetSectionKey(section));
    return key.get() && RegSetStringValue(key.get(), entry, value) == ERROR_SUCCESS;
}

// Both forms treat an absent key or value as already deleted and return true.
bool CWinApp::DeleteProfileValue(const std::string& section, const std::string* entry) {
    if (!entry) {
        RegKey app;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, GetProfileKeyPath(), 0, KEY_ALL_ACCESS, app.out()) != ERROR_SUCCESS)
            return true;  // nothing there to delete
        // SHDeleteKey removes the section together with all its subkeys and values.
        LONG r = SHDeleteKey(app.get(), section);
        return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
    }
    RegKey key;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, GetProfileKeyPath() + "\\" + section, 0, KEY_ALL_ACCESS, key.out()) !=
        ERROR_SUCCESS)
        return true;
    LONG r = RegDeleteValue(key.get(), *entry);
    return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
}

bool CWinApp::WriteProfileBinary(const std::string& section, const std::string& entry, const BYTE* data,
                                 UINT bytes) {
    RegKey key(GetSectionKey(section));
    return key.get() && RegSetValueEx(key.get(), entry, 0, REG_BINARY, data, bytes) == ERROR_SUCCESS;
}

// Any earlier list is dropped first, so a count of 0 or below turns the recent-file list off;
// CRecentFileList clamps a larger count to 16.
void CWinApp::LoadStdProfileSettings(int count) {
    recent_.reset();
    if (count <= 0) return;
    recent_ = std::make_unique<CRecentFileList>(count);
    recent_->ReadList(*this);
}

void CWinApp::SaveStdProfileSettings() {
    if (recent_) recent_->WriteList(*this);
}

// The list is written whenever it changes: a crash must not take it along.
void CWinApp::AddToRecentFileList(const std::string& path) {
    // Does nothing until LoadStdProfileSettings has made a list.
    if (!recent_) return;
    recent_->Add(path);
    recent_->WriteList(*this);
}

void CWinApp::AddDocTemplate(std::unique_ptr<CDocTemplate> docTemplate) {
    // A null template is ignored. The order of adding is the order in which OpenDocumentFile
    // consults the templates.
    if (docTemplate) templates_.push_back(std::move(docTemplate));
}

// Non-owning pointers, valid while the application keeps its templates.
std::vector<CDocTemplate*> CWinApp::GetDocTemplates() const {
    std::vector<CDocTemplate*> out;
    for (const auto& t : templates_) out.push_back(t.get());
    return out;
}

CDocument* CWinApp::OpenDocumentFile(const std::string& pathIn) {
    if (pathIn.empty()) return nullptr;
    std::error_code ec;
    // The path is made absolute and normalized so templates see one spelling of a file, for
    // example "dir\..\b.wav" becomes "<current dir>\b.wav". If std::filesystem reports an error,
    // the path is used as given.
    std::string path = fs::absolute(pathIn, ec).lexically_normal().string();
    if (ec) path = pathIn;
    CDocTemplate* best = nullptr;
    CDocTemplate::Confidence bestConfidence = CDocTemplate::noAttempt;
    CDocument* open = nullptr;
    for (const auto& t : templates_) {
        CDocument* match = nullptr;
        CDocTemplate::Confidence c = t->MatchDocType(path, match);
        // Only a strictly higher confidence replaces the best, so on a tie the template added
        // first wins; a document already open under this path ends the search at once.
        if (c > bestConfidence) {
            bestConfidence = c;
            best = t.get();
            if (c == CDocTemplate::yesAlreadyOpen) {
                open = match;
                break;
            }
        }
    }
    if (open) {
        // An already open document only has its frame activated and is returned; nothing is read
        // from disk.
        if (CView* view = open->GetFirstView())
            if (CFrameWnd* frame = view->GetParentFrame()) frame->ActivateFrame();
        return open;
    }
    // No template rose above noAttempt, so nothing opens and the caller gets null.
    if (!best) return nullptr;
    return best->OpenDocumentFile(path);
}

// Returns false at the first template whose SaveAllModified returns false; later templates are not
// asked.
bool CWinApp::SaveAllModified() {
    for (const auto& t : templates_)
        if (!t->SaveAllModified()) return false;
    return true;
}

void CWinApp::CloseAllDocuments(bool endSession) {
    for (const auto& t : templates_) t->CloseAllDocuments(endSession);
}

bool CWinApp::DoPromptFileName(std::string& fileName, const std::string& title, bool open,
                               CDocTemplate* docTemplate) {
    // The filter: the given template's type (or every template's for Open), then all files.
    std::string filter;
    std::string defaultExt;
    // Appends "name|pattern|" for one template; a template lacking either the filter name or the
    // extension string adds nothing.
    auto addTemplate = [&](CDocTemplate* t) {
        std::string name, ext;
        if (!t->GetDocString(name, CDocTemplate::filterName) || !t->GetDocString(ext, CDocTemplate::filterExt))
            return;
        std::string pattern;
        std::size_t pos = 0;
        // Splits the extension string at ';' and prefixes each piece with "*", so ".wav;.aif"
        // becomes "*.wav;*.aif". Empty pieces, such as one after a trailing ';', are skipped.
        while (pos <= ext.size()) {
            std::size_t semi = ext.find(';', pos);
            std::string one = ext.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
            if (!one.empty()) pattern += (pattern.empty() ? "*" : ";*") + one;
            if (semi == std::string::npos) break;
            pos = semi + 1;
        }
        filter += name + "|" + pattern + "|";
        // The default extension is the first extension without its dot, so ".wav;.aif" gives
        // "wav". With no ';', find returns npos, the length wraps and substr runs to the end, so
        // ".wav" gives "wav".
        if (defaultExt.empty() && ext.size() > 1) defaultExt = ext.substr(1, ext.find(';') - 1);
    };
    if (docTemplate)
        addTemplate(docTemplate);
    else
        for (const auto& t : templates_) addTemplate(t.get());
    // The all-files label comes from the framework string, with "*.*" as the label when that
    // string is empty; its pattern is always "*".
    std::string all = LoadResString(kIdsAllFilter);
    filter += (all.empty() ? std::string("*.*") : all) + "|*|";
    // A final bar ends the list, giving for example "Wave files|*.wav|All files|*||".
    filter += "|";

    FileDialogRequest request;
    request.mode = open ? FileDialogRequest::Mode::Open : FileDialogRequest::Mode::Save;
    request.title = title;
    request.filter = filter;
    request.fileName = fileName;
    // A default extension is appended only when saving; Open requires the file to exist and Save
    // asks before overwriting.
    request.defaultExt = open ? std::string() : defaultExt;
    request.mustExist = open;
    request.overwritePrompt = !open;
    // A cancelled dialog or an empty selection leaves fileName unchanged and returns false;
    // otherwise the first chosen path replaces it.
    if (!GetUserPrompt().ShowFileDialog(request) || request.paths.empty()) return false;
    fileName = request.paths.front();
    return true;
}

std::string CWinApp::LoadAppString(UINT id) const { return ReplaceAppName(LoadResString(id), m_pszAppName); }

// The caption is the application name and the text has its placeholder replaced; the string id
// goes along with the request for the prompt seam.
int CWinApp::ShowMessage(UINT id, UINT type, UINT helpId) {
    MessageRequest request;
    request.stringId = id;
    request.text = LoadAppString(id);
    request.caption = m_pszAppName;
    request.type = type;
    request.helpId = helpId;
    return GetUserPrompt().ShowMessage(request);
}

// stringId stays 0 when the text was not built from a string resource.
int CWinApp::ShowMessageText(const std::string& text, UINT type, UINT helpId, UINT stringId) {
    MessageRequest request;
    request.stringId = stringId;
    request.text = ReplaceAppName(text, m_pszAppName);
    request.caption = m_pszAppName;
    request.type = type;
    request.helpId = helpId;
    return GetUserPrompt().ShowMessage(request);
}

bool CWinApp::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    return CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Passes an empty path to the first template added; with no templates the command does nothing.
void CWinApp::OnFileNew() {
    if (templates_.empty()) return;
    templates_.front()->OpenDocumentFile(std::string());
}

void CWinApp::OnFileOpen() {
    std::string name;
    // A cancelled dialog ends the command; the chosen path then goes through the same template
    // matching as any other open.
    if (!DoPromptFileName(name, std::string(), true, nullptr)) return;
    OpenDocumentFile(name);
}

bool CWinApp::OnOpenRecentFile(UINT id) {
    if (!recent_) return false;
    // The item's offset from ID_FILE_MRU_FILE1 is the list index, so the third MRU item gives
    // index 2. A command past the list's end, or with no list, returns false.
    int index = static_cast<int>(id - ID_FILE_MRU_FILE1);
    if (index < 0 || index >= recent_->GetCount()) return false;
    // Taken as a copy because Remove below shifts the list's entries.
    std::string path = (*recent_)[index];
    // A file that no longer opens leaves the list.
    if (!OpenDocumentFile(path)) {
        recent_->Remove(index);
        recent_->WriteList(*this);
    }
    // The command counts as handled even when the file failed to open.
    return true;
}

// Enabled only when a list exists and holds at least one path.
void CWinApp::OnUpdateRecentFileMenu(CCmdUI* ui) { ui->Enable(recent_ && recent_->GetCount() > 0); }

void CWinApp::OnAppExit() {
    // Exit is a close request to the main window, so that window's own close handling runs; with
    // no main window nothing happens.
    if (m_pMainWnd) m_pMainWnd->SendMessage(WM_CLOSE);
}

CWinApp* AfxGetApp() { return gApp; }

CWnd* AfxGetMainWnd() { return gApp ? gApp->m_pMainWnd : nullptr; }

// With an application the text gets the name replaced and the application caption; without one the
// raw string is shown with no caption set.
int AfxMessageBox(UINT id, UINT type, UINT helpId) {
    if (gApp) return gApp->ShowMessage(id, type, helpId);
    MessageRequest request;
    request.stringId = id;
    request.text = LoadResString(id);
    request.type = type;
    request.helpId = helpId;
    return GetUserPrompt().ShowMessage(request);
}

// Without an application the given text is shown as it is, with no placeholder replacement and no
// caption.
int AfxMessageBox(const std::string& text, UINT type, UINT helpId) {
    if (gApp) return gApp->ShowMessageText(text, type, helpId);
    MessageRequest request;
    request.text = text;
    request.type = type;
    request.helpId = helpId;
    return GetUserPrompt().ShowMessage(request);
}

// Example: a string "Cannot open %1." with arg "a.wav" gives "Cannot open a.wav.".
std::string AfxFormatString1(UINT id, const std::string& arg) { return FormatPercentArgs(LoadResString(id), {arg}); }

// The text arrives already formatted; stringId is only passed on for the prompt seam.
int AfxMessageBoxFormatted(UINT stringId, const std::string& text, UINT type, UINT helpId) {
    if (gApp) return gApp->ShowMessageText(text, type, helpId, stringId);
    MessageRequest request;
    request.stringId = stringId;
    request.text = text;
    request.type = type;
    request.helpId = helpId;
    return GetUserPrompt().ShowMessage(request);
}
