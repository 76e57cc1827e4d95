// The cover document: canvases, fields and tracks; new covers from the CD and DVD
// layouts or a template; whole-document undo and redo; the object clipboard; field
// substitution for texts; disc-information import; saving templates.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "cover/CoverArchive.h"
#include "platform/ui/Document.h"

namespace cover {

// One step of undo or redo: a complete snapshot of the document, and the decoded
// pictures it shows (their screen copies), so that going back to it decodes nothing.
struct CEditingState {
    std::string m_strDescription;
    Bytes m_data;
    std::vector<std::shared_ptr<const CoverImage>> m_images;
};

class CInlayraDoc : public CDocument {
public:
    // Each history list keeps this many steps; the oldest goes first.
    static constexpr std::size_t kMaxUndoSteps = 100;

    CInlayraDoc();

    bool OnNewDocument() override;
    // Disc information (a file name ending in ".xml", any case) is imported; any other
    // path is read as a cover.
    bool OnOpenDocument(const std::string& path) override;
    bool OnSaveDocument(const std::string& path) override;
    // After an import the document keeps no path, so Save asks for a name.
    void SetPathName(const std::string& path, bool addToRecent = true) override;
    void DeleteContents() override;

    CoverContent& Content() { return content_; }
    const CoverContent& Content() const { return content_; }
    CCanvas* FindCanvas(int kind) const { return content_.FindCanvas(kind); }

    void ClearContents();
    void CreateCdLayout();
    void CreateDvdLayout();
    void SetCanvasSelection(int kind, bool value);

    // Undo and redo.
    void SaveUndoState(const std::string& description, bool clearRedo);
    void DropLastUndoState();
    void SaveRedoState(const std::string& description);
    void OnEditUndo();
    void OnEditRedo();
    void OnUpdateEditUndo(CCmdUI* ui) { ui->Enable(!undo_.empty()); }
    void OnUpdateEditRedo(CCmdUI* ui) { ui->Enable(!redo_.empty()); }
    const std::deque<CEditingState>& UndoStates() const { return undo_; }
    const std::deque<CEditingState>& RedoStates() const { return redo_; }

    // The clipboard; it belongs to the document object and survives New and Open.
    void CopySelection(int kind);
    void PasteObjects(int kind);
    void DeleteSelection(int kind);
    bool CanPaste() const { return !clipboard_.empty(); }

    // Track column `type` (0 numbers "1.", 1 titles, 2 artists, 3 play times), one line
    // and "\n" per track.
    std::string GetTrackColumn(int type) const;
    // `text` with each "<name>" of a known field replaced by its value (values are not
    // substituted again). With tracks, the four computed track fields are renewed first.
    std::string SubstituteFields(const std::string& text);

    bool ImportDiscInfo(const std::string& path);
    static bool IsDiscInfoPath(const std::string& path);

    // Writes a copy of the design (no fields, no tracks) as "<name>.covtempl" in the
    // user's template folder, which it creates. The name must be one plain file-name
    // component; an existing template is replaced only after a Yes. The document's path
    // and modified flag stay as they were.
    bool SaveTemplate(const std::string& name);
    static bool IsValidTemplateName(const std::string& name);
    const std::string& UserTemplateFolder() const { return userTemplateFolder_; }
    const std::string& SharedTemplateFolder() const { return sharedTemplateFolder_; }
    // The templates of both folders (user's first), sorted by name; creates no folder.
    std::vector<std::string> ListTemplates() const;

    // Commands: the paper dialog, the title information (one undo step, dropped again
    // on Cancel), and saving the design as a template under a name asked for.
    void OnPaperSetup();
    void OnEditTitleInfo();
    void OnSaveTemplate();

protected:
    // The new-cover dialog: a template path (empty for none) and the layout (0 CD, 1 DVD).
    // Closed without OK: empty path, CD.
    virtual void ChooseNewCover(std::string& templatePath, int& layout);

private:
    // `templateFile`: a bad file is named in the message (the user chose no file).
    bool ReadCoverFile(const std::string& path, bool templateFile = false);
    // A picture decoded off the window's thread: the objects waiting for it take it.
    void ImageArrived(const DecodedImage& decoded);
    CEditingState Snapshot(const std::string& description) const;
    void Restore(const CEditingState& state);

    CoverContent content_;
    std::deque<CEditingState> undo_;
    std::deque<CEditingState> redo_;
    std::string userTemplateFolder_;
    std::string sharedTemplateFolder_;
    Bytes clipboard_;
    int pasteCount_ = 0;
    bool imported_ = false;  // the path being opened was disc information
    std::shared_ptr<ImageArrival> arrival_;
};

}  // namespace cover
