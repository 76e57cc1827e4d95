// The cover designer's dialogs: text and rectangle properties, paper settings and
// presets, new cover and template name, title and track information. Each is a
// CDialog on its layout (modal through the prompt seam); what they decide lives in
// small pieces without a window beside them, so tests check it in tables. The few
// things plain controls cannot do (colour choice, font families, list views, the edit
// caret) go through ICoverDialogHost, which the wx side installs.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cover/CoverModel.h"
#include "cover/InlayraDoc.h"
#include "cover/PaperSettings.h"
#include "platform/ui/Dialog.h"
#include "platform/win/Registry.h"

namespace cover {

class ICoverDialogHost {
public:
    virtual ~ICoverDialogHost() = default;
    // The full colour dialog; false when cancelled.
    virtual bool ChooseColour(CWnd* parent, COLORREF& colour);
    virtual std::vector<std::string> FontFamilies();
    // Replaces the edit's selection (or inserts at the caret).
    virtual void ReplaceSelection(CWnd* edit, const std::string& text);
    // A colour button's face; kNoColour shows "Keine".
    virtual void ShowColour(CWnd* button, COLORREF colour);
    // Report-view lists: columns (text, width), rows of cells, and the selection mark.
    virtual void SetListColumns(CWnd* list, const std::vector<std::pair<std::string, int>>& columns);
    virtual void SetListRows(CWnd* list, const std::vector<std::vector<std::string>>& rows);
    // Images of `size` pixels from a bitmap strip for the list's rows, `mask` transparent.
    virtual void SetListImages(CWnd* list, UINT bitmap, int size, COLORREF mask);
    virtual int GetListMark(CWnd* list);
    virtual void SetListMark(CWnd* list, int mark);
};
ICoverDialogHost& DialogHost();
// Null restores the built-in host (no colour dialog, no fonts, lists kept in memory).
void SetDialogHost(ICoverDialogHost* host);

// ---- The text dialog's rules ----
extern const std::array<const char*, 12> kTextSizes;
// 0 "Normal", 1 "Fett", 2 "Kursiv", 3 "Fett und kursiv".
int StyleIndex(const LOGFONTW& font);
void ApplyStyle(LOGFONTW& font, int index);
// The size list's entry equal to `size`, -1 when none is (the box then shows the number).
int SizeIndex(int size);
// A typed size: the leading digits; text that is not a number keeps `previous`.
int SizeFromText(const std::string& text, int previous);
int AlignIndex(int flags);
// An angle item ("0", "90", "180", "270") into escapement and orientation, × 10.
void ApplyAngle(LOGFONTW& font, const std::string& item);
// The placeholder of a field menu command (32818 … 32823), "" for any other.
std::string FieldPlaceholder(UINT command);

// ---- The paper dialog's rules ----
// 0.1 mm as the position edits show them: 123 → "12.3", 250 → "25".
std::string PositionText(int tenths);
// A typed position in mm to 0.1 mm (rounded half up); false when it is not a number.
bool ParsePosition(const std::string& text, int& tenths);

class PaperDialogModel {
public:
    enum class SaveResult { Empty, BuiltInConflict, Declined, Saved, Failed };
    // The working record and the preset names: built-ins first, then the user's.
    void Load(const PaperSettings& record);
    PaperSettings record{};
    std::vector<std::string> names;
    std::size_t builtIns = 0;
    // Why the last SavePreset that failed did (the registry's status).
    LONG failure = ERROR_SUCCESS;

    void ChoosePreset(int index);
    // `askOverwrite` is asked when a user preset of that name (any case) exists.
    SaveResult SavePreset(const std::string& name, const std::function<bool()>& askOverwrite);
    // Only user presets are removed; true when one was.
    bool RemovePreset(int index);
    // The edits by canvas kind ({x, y}) and the sheet size in mm (read for a user-defined
    // format). All are checked first; on failure nothing changes and the index of the
    // bad position (0…7 as kind × 2 + y) or 8/9 for width/length is returned; -1 on success.
    int Apply(const std::array<std::array<std::string, 2>, 4>& positions, const std::string& width,
              const std::string& length);
};

// ---- Templates ----
// "[<label>] <name>" for each *.covtempl file (not folders) of the shared folder, then
// of the user's, sorted by text.
std::vector<std::string> TemplateEntries(const std::string& sharedFolder, const std::string& userFolder,
                                         const std::string& sharedLabel, const std::string& userLabel);
// The file of an entry: only its leading label is replaced by its folder.
std::string TemplatePath(const std::string& entry, const std::string& sharedFolder, const std::string& userFolder,
                         const std::string& sharedLabel, const std::string& userLabel);

// ---- Title information ----
class TitleInfoModel {
public:
    void LoadFrom(CInlayraDoc& doc);
    // Before the track at `mark`, or appended without a valid mark.
    void Add(int mark, CTrackInfo track);
    void Remove(int mark);
    bool Valid(int mark) const { return mark >= 0 && mark < static_cast<int>(tracks.size()); }
    // Title and artist as typed (empty clears them); the tracks replace the document's.
    void CommitTo(CInlayraDoc& doc) const;

    std::string title, artist;
    std::vector<CTrackInfo> tracks;
};

// ---- About box ----
// The version text: each "%d" of `format` in turn takes major, minor and build of a
// "major.minor.build" version; a missing part is 0.
std::string FormatVersionText(const std::string& format, const std::string& version);
// A web address as the link shows it: every "http://" removed.
std::string LinkText(const std::string& url);

// ---- The dialogs ----
class CTextDlg : public CDialog {
public:
    explicit CTextDlg(CTextObj* object, CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;
    CTextObj* Object() const { return object_; }

private:
    void OnColour();
    void OnFieldMenu();
    void OnField(UINT command);
    CTextObj* object_;
    COLORREF colour_ = 0;
};

class CRectangleDlg : public CDialog {
public:
    explicit CRectangleDlg(CRectangleObj* object, CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void Choose(COLORREF& colour);
    void Show();
    CRectangleObj* object_;
    COLORREF pen_ = 0, fill_ = 0;
};

class CCustomPaperDlg : public CDialog {
public:
    explicit CCustomPaperDlg(CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;
    PaperDialogModel& Model() { return model_; }

private:
    void Refresh();
    void OnPreset();
    void OnPresetMenu();
    void OnSavePreset();
    void OnRemovePreset();
    void OnOrientation();
    void OnFormat();
    void OnPrintBox(UINT id);
    PaperDialogModel model_;
};

class CNewCoverDlg : public CDialog {
public:
    explicit CNewCoverDlg(CInlayraDoc* doc, CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;

    std::string m_strTemplate;
    int m_nLayout = 0;

private:
    CInlayraDoc* doc_;
    std::vector<std::string> entries_;
};

class CSaveTemplateDlg : public CDialog {
public:
    explicit CSaveTemplateDlg(CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;
    std::string m_strName;
};

class CTrackInfoDlg : public CDialog {
public:
    explicit CTrackInfoDlg(CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;
    CTrackInfo m_track;
};

class CTitleInfoDlg : public CDialog {
public:
    explicit CTitleInfoDlg(CInlayraDoc* doc, CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;
    TitleInfoModel& Model() { return model_; }

private:
    void OnAdd();
    void OnRemove();
    void OnEdit();
    void FillList();
    TitleInfoModel model_;
};

}  // namespace cover
