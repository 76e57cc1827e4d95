// The application object: name, profile settings in the registry, document
// templates, the recent-file list, the application's commands and message boxes.
//
// Settings live under HKEY_CURRENT_USER\Software\<registry key>\<profile name>\<section>;
// GetProfileInt reads REG_DWORD, GetProfileString REG_SZ, GetProfileBinary REG_BINARY.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/CmdTarget.h"
#include "platform/win/Registry.h"

class CDocTemplate;
class CDocument;
class CFrameWnd;
class CWnd;

// The most recently used files, first = newest.
class CRecentFileList {
public:
    CRecentFileList(int size, std::string section = "Recent File List", std::string entryFormat = "File%d");
    // Puts `path` first; an entry already in the list moves up.
    void Add(const std::string& path);
    void Remove(int index);
    int GetSize() const { return size_; }
    int GetCount() const { return static_cast<int>(entries_.size()); }
    const std::string& operator[](int index) const { return entries_[index]; }
    const std::vector<std::string>& Entries() const { return entries_; }
    // "&1 name.wav": the menu text of entry `index`.
    std::string GetDisplayName(int index) const;
    void ReadList(class CWinApp& app);
    void WriteList(class CWinApp& app) const;

private:
    int size_;
    std::string section_;
    std::string entryFormat_;
    std::vector<std::string> entries_;
};

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(const std::string& appName = std::string());
    ~CWinApp() override;

    // The program's start and end; the windowing layer runs the loop in between.
    virtual bool InitInstance() { return true; }
    virtual int ExitInstance();
    // Idle time: false when no more idle work is wanted now.
    virtual bool OnIdle(long count);

    std::string m_pszAppName;       // replaces "§APPNAME§" in every text
    std::string m_pszRegistryKey;   // "Brimwick"
    std::string m_pszProfileName;   // "Sonavelle Ferrow Edition 6"
    CWnd* m_pMainWnd = nullptr;

    // Sets the registry key; the profile name becomes the application name unless set.
    void SetRegistryKey(const std::string& key);
    // The profile section that keeps the main frame's docking layout ("Settings"); the
    // layout is saved when the main frame closes and restored when it is made. Empty:
    // nothing is kept.
    void SetRegistryBase(const std::string& section) { m_strRegistryBase = section; }
    std::string m_strRegistryBase;
    // "Software\<key>\<profile>".
    std::string GetProfileKeyPath() const;
    // Opens (creating) one section of the application's key; the caller closes it.
    HKEY GetSectionKey(const std::string& section);

    UINT GetProfileInt(const std::string& section, const std::string& entry, int defaultValue);
    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::string& defaultValue = std::string());
    bool GetProfileBinary(const std::string& section, const std::string& entry, std::vector<BYTE>* out);
    bool WriteProfileInt(const std::string& section, const std::string& entry, int value);
    bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value);
    // Deletes the entry (entry given) or the whole section (entry null).
    bool DeleteProfileValue(const std::string& section, const std::string* entry);
    bool WriteProfileBinary(const std::string& section, const std::string& entry, const BYTE* data, UINT bytes);

    // Reads the recent-file list ("Recent File List", "File1" …) with `count` entries.
    void LoadStdProfileSettings(int count = 4);
    void SaveStdProfileSettings();
    CRecentFileList* GetRecentFileList() const { return recent_.get(); }
    virtual void AddToRecentFileList(const std::string& path);

    // Templates, owned by the application, in the order added.
    void AddDocTemplate(std::unique_ptr<CDocTemplate> docTemplate);
    std::vector<CDocTemplate*> GetDocTemplates() const;
    // Picks the template by confidence (an open document of that path wins, then the
    // template of the extension, then the first template) and opens the file.
    virtual CDocument* OpenDocumentFile(const std::string& path);
    bool SaveAllModified();
    void CloseAllDocuments(bool endSession);
    // The file dialog for a document (Open or Save As), through the prompt seam.
    bool DoPromptFileName(std::string& fileName, const std::string& title, bool open, CDocTemplate* docTemplate);

    // Message boxes: the text of string `id` (or the given text) with "§APPNAME§"
    // replaced, through the prompt seam.
    int ShowMessage(UINT id, UINT type = MB_OK, UINT helpId = 0);
    int ShowMessageText(const std::string& text, UINT type = MB_OK, UINT helpId = 0, UINT stringId = 0);
    // String `id` with "§APPNAME§" replaced.
    std::string LoadAppString(UINT id) const;

    bool OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

    void OnFileNew();
    void OnFileOpen();
    bool OnOpenRecentFile(UINT id);
    void OnAppExit();
    void OnUpdateRecentFileMenu(CCmdUI* ui);

private:
    std::vector<std::unique_ptr<CDocTemplate>> templates_;
    std::unique_ptr<CRecentFileList> recent_;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// The application's message box (or a plain one without an application).
int AfxMessageBox(UINT id, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(const std::string& text, UINT type = MB_OK, UINT helpId = 0);
// A text made from string `stringId` (formatted by the caller); the id is what the
// prompt seam records.
int AfxMessageBoxFormatted(UINT stringId, const std::string& text, UINT type = MB_OK, UINT helpId = 0);
// String `id` with "%1" replaced by `arg`.
std::string AfxFormatString1(UINT id, const std::string& arg);
