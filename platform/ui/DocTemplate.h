// Document templates: which document, frame and view classes belong together, and
// the seven-part document string of the template's resource id:
//   "window title\ndocument name\nnew-file name\nfilter name\n.ext\nfile type id\nfile type name"
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/CmdTarget.h"

class CDocument;
class CFrameWnd;
class CView;

class CDocTemplate : public CCmdTarget {
public:
    enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };
    enum Confidence {
        noAttempt,
        maybeAttemptForeign,
        maybeAttemptNative,
        yesAttemptForeign,
        yesAttemptNative,
        yesAlreadyOpen
    };
    using DocumentFactory = std::function<CDocument*()>;
    using FrameFactory = std::function<CFrameWnd*()>;
    using ViewFactory = std::function<CView*()>;

    CDocTemplate(UINT resourceId, DocumentFactory document, FrameFactory frame, ViewFactory view);
    ~CDocTemplate() override;

    UINT GetResourceId() const { return resourceId_; }
    // Part `index` of the document string (from the string resource of the template's id,
    // or the string given to SetDocString). False when that part is empty.
    bool GetDocString(std::string& out, DocStringIndex index) const;
    void SetDocString(const std::string& text) { docString_ = text; hasDocString_ = true; }

    // yesAlreadyOpen when a document of this template has that path (match set),
    // yesAttemptNative when the extension is the template's, else yesAttemptForeign.
    virtual Confidence MatchDocType(const std::string& path, CDocument*& match);

    virtual CDocument* CreateNewDocument();
    // A frame with its view for `document`; null when the frame cannot be made.
    virtual CFrameWnd* CreateNewFrame(CDocument* document, CFrameWnd* other);
    virtual void InitialUpdateFrame(CFrameWnd* frame, CDocument* document, bool makeVisible = true);
    // Empty path: a new document (default title, OnNewDocument). Otherwise opens the
    // file (OnOpenDocument, then the path). Null when that failed; the frame is gone then.
    virtual CDocument* OpenDocumentFile(const std::string& path, bool makeVisible = true);
    virtual void SetDefaultTitle(CDocument* document);

    virtual void AddDocument(CDocument* document);
    virtual void RemoveDocument(CDocument* document);
    const std::vector<CDocument*>& GetDocuments() const { return documents_; }
    bool SaveAllModified();
    void CloseAllDocuments(bool endSession);

protected:
    UINT resourceId_;
    DocumentFactory newDocument_;
    FrameFactory newFrame_;
    ViewFactory newView_;
    std::vector<CDocument*> documents_;
    int untitledCount_ = 0;

private:
    std::string docString_;
    bool hasDocString_ = false;
};

// Any number of documents, each in MDI child frames.
class CMultiDocTemplate : public CDocTemplate {
public:
    using CDocTemplate::CDocTemplate;
    CDocument* OpenDocumentFile(const std::string& path, bool makeVisible = true) override;
};

// One document at a time, reused for New and Open (SDI programs).
class CSingleDocTemplate : public CDocTemplate {
public:
    using CDocTemplate::CDocTemplate;
    CDocument* OpenDocumentFile(const std::string& path, bool makeVisible = true) override;
    void SetDefaultTitle(CDocument* document) override;
};

// new D, new F, new V as the template's factories.
template <class Doc, class Frame, class View, class Template = CMultiDocTemplate>
std::unique_ptr<Template> MakeDocTemplate(UINT resourceId) {
    return std::make_unique<Template>(
        resourceId, [] { return static_cast<CDocument*>(new Doc); }, [] { return static_cast<CFrameWnd*>(new Frame); },
        [] { return static_cast<CView*>(new View); });
}
