/*
 * Implements the cover document: reading and writing cover files, building new covers from the CD
 * or DVD layout or a template, importing disc information from XML, whole-document undo and redo,
 * the object clipboard, field substitution and template files. Every save goes through
 * WriteWholeFile, and every read goes through ReadCover into content_. Undo and redo steps are
 * full serialized snapshots, restored by reading them back into a fresh content_. Decoded pictures
 * reach the objects through arrival_, which calls ImageArrived.
 */
#include "cover/InlayraDoc.h"

#include <sys/stat.h>
#include <tinyxml2.h>

#include <cerrno>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cover/CoverDialogs.h"
#include "cover/CoverResources.h"
#include "platform/ui/App.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Resources.h"
#include "platform/win/System.h"
#include "platform/win/Text.h"

namespace fs = std::filesystem;

namespace cover {

namespace {

// Writes beside the target and renames, so a failed save leaves the old file whole.
bool WriteWholeFile(const std::string& path, const Bytes& bytes) {
    // The temporary file sits in the target's own folder, so the rename that follows only replaces
    // the file's directory entry.
    std::string temp = path + ".saving";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        // A failed write or flush leaves the stream failed. The partial ".saving" file is removed
        // so that no stray copy stays beside the target.
        if (!out) {
            out.close();
            std::error_code ec;
            fs::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) fs::remove(temp, ec);
    return !ec;
}

// The text of an element's first child, and only if that child is a text node. For example,
// "<title>Foo</title>" gives "Foo", while "<title/>" or an element whose first child is another
// element gives "".
std::string ElementText(const tinyxml2::XMLElement* e) {
    if (!e) return {};
    const tinyxml2::XMLNode* first = e->FirstChild();
    const tinyxml2::XMLText* text = first ? first->ToText() : nullptr;
    return text && text->Value() ? text->Value() : std::string();
}

}  // namespace

// The lambda captures this, so each decoded picture handed to arrival_ lands in ImageArrived of
// this document.
CInlayraDoc::CInlayraDoc()
    : arrival_(std::make_shared<ImageArrival>([this](const DecodedImage& decoded) { ImageArrived(decoded); })) {
    userTemplateFolder_ = win::GetAppDataFolder() + "/inlayra/Inlayra Templates";
    sharedTemplateFolder_ = win::GetInstallPrefix() + "/share/inlayra/Templates";
    ON_COMMAND(ID_EDIT_UNDO, OnEditUndo);
    ON_UPDATE_COMMAND_UI(ID_EDIT_UNDO, OnUpdateEditUndo);
    ON_COMMAND(ID_EDIT_REDO, OnEditRedo);
    ON_UPDATE_COMMAND_UI(ID_EDIT_REDO, OnUpdateEditRedo);
    ON_COMMAND(ID_PAPER_SETUP, OnPaperSetup);
    ON_COMMAND(ID_EDIT_TITLE_INFO, OnEditTitleInfo);
    ON_COMMAND(ID_FILE_SAVE_TEMPLATE, OnSaveTemplate);
}

void CInlayraDoc::ChooseNewCover(std::string& templatePath, int& layout) {
    CNewCoverDlg dialog(this);
    templatePath.clear();
    layout = 0;
    if (dialog.DoModal() == IDOK) {
        templatePath = dialog.m_strTemplate;
        layout = dialog.m_nLayout;
    }
}

void CInlayraDoc::OnPaperSetup() {
    CCustomPaperDlg dialog;
    dialog.DoModal();
}

void CInlayraDoc::OnEditTitleInfo() {
    CTitleInfoDlg dialog(this);
    // The snapshot is taken before the dialog opens, so Undo goes back to the values from before
    // it. The redo list is cleared here and stays empty even when Cancel then drops the step.
    SaveUndoState("Geänderte Kapitelinformationen", true);
    if (dialog.DoModal() != IDOK) {
        DropLastUndoState();
        return;
    }
    dialog.Model().CommitTo(*this);
    SetModifiedFlag(true);
    UpdateAllViews(nullptr);
}

void CInlayraDoc::OnSaveTemplate() {
    CSaveTemplateDlg dialog;
    if (dialog.DoModal() == IDOK) SaveTemplate(dialog.m_strName);
}

bool CInlayraDoc::OnNewDocument() {
    if (!CDocument::OnNewDocument()) return false;
    std::string templatePath;
    int layout = 0;
    ChooseNewCover(templatePath, layout);
    // Any layout value other than 1 gives the CD layout. A cover built from a template keeps no
    // path, because ReadCoverFile never sets one on success.
    if (!templatePath.empty())
        ReadCoverFile(templatePath, true);  // a template that cannot be read leaves the cover empty
    else if (layout == 1)
        CreateDvdLayout();
    else
        CreateCdLayout();
    // The freshly built cover counts as unchanged.
    SetModifiedFlag(false);
    return true;
}

bool CInlayraDoc::IsDiscInfoPath(const std::string& path) {
    // Only the part after the last '/' is tested. "Disc.XML" is disc information, but
    // "/a.xml/cover.cov" is not.
    std::size_t cut = path.find_last_of('/');
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    return win::EndsWithNoCase(name, ".xml");
}

bool CInlayraDoc::OnOpenDocument(const std::string& path) {
    if (IsDiscInfoPath(path)) {
        // This is read before the import, because ImportDiscInfo calls OnNewDocument on an empty
        // cover and so creates canvases.
        bool hadDesign = !content_.canvases.empty();
        if (!ImportDiscInfo(path)) return false;
        // Read by SetPathName, which then clears the path instead of taking this one.
        imported_ = true;
        // Imported values change what an existing design shows.
        SetModifiedFlag(hadDesign);
        return true;
    }
    return ReadCoverFile(path);
}

bool CInlayraDoc::ReadCoverFile(const std::string& path, bool templateFile) {
    const std::optional<std::string> read = win::ReadWholeFile(path);
    if (!read) {
        struct stat st{};
        // Only a missing file (ENOENT) gets the not-found message; any other read failure is
        // reported as an open failure.
        if (stat(path.c_str(), &st) != 0 && errno == ENOENT)
            AfxMessageBoxFormatted(IDS_COVER_NOT_FOUND, AfxFormatString1(IDS_COVER_NOT_FOUND, path), MB_OK | MB_ICONEXCLAMATION);
        else
            ReportOpenFailure(path);
        return false;
    }
    const Bytes bytes(read->begin(), read->end());
    // DeleteContents also empties undo and redo, so no step of the previous cover can be restored
    // into this one.
    DeleteContents();
    SetModifiedFlag(false);
    std::string problem;
    bool ok = false;
    {
        // The window comes up with the cover's objects; its pictures follow as they decode.
        DecodeImagesLater later(arrival_);
        ok = ReadCover(bytes, content_, win::ParentFolder(path), &problem);
    }
    if (ok) return true;
    // The document is empty now: it must not keep the name of the cover it held, or
    // Save would put the empty one in that file's place.
    CDocument::SetPathName(std::string(), false);
    SetTitle(LoadResString(AFX_IDS_UNTITLED));
    UpdateAllViews(nullptr);
    // There are three messages. A problem text names the file and the problem. A bad template is
    // named by its path. Any other bad file gets the plain format message.
    if (problem.empty() && templateFile)
        AfxMessageBoxFormatted(IDS_BAD_FORMAT, path + "\n" + LoadResString(IDS_BAD_FORMAT), MB_OK | MB_ICONEXCLAMATION);
    else if (problem.empty())
        AfxMessageBox(IDS_BAD_FORMAT, MB_OK | MB_ICONEXCLAMATION);
    else
        AfxMessageBoxFormatted(IDS_FILE_OUT_OF_BOUNDS, FormatPercentArgs(LoadResString(IDS_FILE_OUT_OF_BOUNDS), {path, problem}),
                               MB_OK | MB_ICONEXCLAMATION);
    return false;
}

bool CInlayraDoc::OnSaveDocument(const std::string& path) {
    // On failure the modified flag stays set, so the changes still count as unsaved.
    if (!WriteWholeFile(path, WriteCover(content_))) {
        ReportSaveFailure(path);
        return false;
    }
    SetModifiedFlag(false);
    return true;
}

void CInlayraDoc::SetPathName(const std::string& path, bool addToRecent) {
    if (!imported_) {
        CDocument::SetPathName(path, addToRecent);
        return;
    }
    // Disc information is never saved over: the cover made from it has no file yet.
    imported_ = false;
    CDocument::SetPathName(std::string(), false);
    SetTitle(LoadResString(AFX_IDS_UNTITLED));
}

void CInlayraDoc::DeleteContents() {
    ClearContents();
    undo_.clear();
    redo_.clear();
}

void CInlayraDoc::ClearContents() { content_.Clear(); }

void CInlayraDoc::CreateCdLayout() {
    // Sizes are in hundredths of a millimetre (the view maps 2540 units to an inch). The CD inlay
    // is 151 by 118 mm and the booklet pages are 121 by 121 mm. Both layouts append and clear
    // nothing, so a call on a cover that already has canvases adds a second set.
    content_.canvases.push_back(std::make_unique<CDiscCanvas>(2200, 11700, 11700));
    content_.canvases.push_back(std::make_unique<CCanvas>(CANVAS_INLAY, 15100, 11800, std::vector<std::int32_t>{650, 14450}));
    content_.canvases.push_back(std::make_unique<CCanvas>(CANVAS_BOOKLET_FRONT, 12100, 12100));
    content_.canvases.push_back(std::make_unique<CCanvas>(CANVAS_BOOKLET_BACK, 12100, 12100));
}

void CInlayraDoc::CreateDvdLayout() {
    content_.canvases.push_back(std::make_unique<CDiscCanvas>(2200, 11700, 11700));
    // The DVD inlay is 273 by 183 mm and its booklet pages are 125 by 175 mm.
    content_.canvases.push_back(
        std::make_unique<CCanvas>(CANVAS_INLAY, 27300, 18300, std::vector<std::int32_t>{12950, 14350}));
    content_.canvases.push_back(std::make_unique<CCanvas>(CANVAS_BOOKLET_FRONT, 12500, 17500));
    content_.canvases.push_back(std::make_unique<CCanvas>(CANVAS_BOOKLET_BACK, 12500, 17500));
}

void CInlayraDoc::SetCanvasSelection(int kind, bool value) {
    if (CCanvas* c = FindCanvas(kind))
        for (auto& o : c->m_objects) o->m_bSelected = value;
}

CEditingState CInlayraDoc::Snapshot(const std::string& description) const {
    CEditingState state{description, WriteCover(content_), {}};
    for (const auto& canvas : content_.canvases)
        for (const auto& o : canvas->m_objects)
            if (auto* image = o->m_nKind == OBJ_IMAGE ? dynamic_cast<const CImageObj*>(o.get()) : nullptr; image && image->m_image)
                if (std::find(state.m_images.begin(), state.m_images.end(), image->m_image) == state.m_images.end())
                    state.m_images.push_back(image->m_image);
    return state;
}

void CInlayraDoc::SaveUndoState(const std::string& description, bool clearRedo) {
    undo_.push_back(Snapshot(description));
    // The cap keeps at most kMaxUndoSteps entries: the 101st push drops the oldest step.
    if (undo_.size() > kMaxUndoSteps) undo_.pop_front();
    // A new edit passes true, since the redo steps no longer follow from it. Redo passes false to
    // keep the steps still ahead.
    if (clearRedo) redo_.clear();
}

void CInlayraDoc::DropLastUndoState() {
    if (!undo_.empty()) undo_.pop_back();
}

void CInlayraDoc::SaveRedoState(const std::string& description) {
    redo_.push_back(Snapshot(description));
    if (redo_.size() > kMaxUndoSteps) redo_.pop_front();
}

void CInlayraDoc::Restore(const CEditingState& state) {
    // The old content stays until the step is read: the images both show are not decoded again.
    CoverContent before = std::move(content_);
    content_ = CoverContent{};
    {
        // Our own snapshots; a document path gives images their folder. The step's
        // pictures are still held; one that was still decoding follows.
        DecodeImagesLater later(arrival_);
        // An untitled document reads the snapshot with an empty folder. The result of ReadCover is
        // not checked, and the document is marked modified even when the restored state equals the
        // saved file.
        ReadCover(state.m_data, content_, GetPathName().empty() ? std::string() : win::ParentFolder(GetPathName()));
    }
    before.Clear();
    SetModifiedFlag(true);
    UpdateAllViews(nullptr);
}

void CInlayraDoc::ImageArrived(const DecodedImage& decoded) {
    bool taken = false;
    for (const auto& canvas : content_.canvases)
        for (const auto& o : canvas->m_objects)
            if (auto* image = o->m_nKind == OBJ_IMAGE ? dynamic_cast<CImageObj*>(o.get()) : nullptr)
                taken = image->Arrived(decoded) || taken;
    if (taken) UpdateAllViews(nullptr);
}

void CInlayraDoc::OnEditUndo() {
    if (undo_.empty()) return;
    CEditingState step = std::move(undo_.back());
    undo_.pop_back();
    // The current state is snapshotted before Restore replaces it, under the undone step's
    // description, so Redo returns to exactly this point.
    SaveRedoState(step.m_strDescription);
    Restore(step);
}

void CInlayraDoc::OnEditRedo() {
    if (redo_.empty()) return;
    CEditingState step = std::move(redo_.back());
    redo_.pop_back();
    SaveUndoState(step.m_strDescription, false);
    Restore(step);
}

void CInlayraDoc::CopySelection(int kind) {
    CCanvas* c = FindCanvas(kind);
    if (!c) return;
    std::vector<const CBaseObject*> selected;
    for (const auto& o : c->m_objects)
        if (o->m_bSelected) selected.push_back(o.get());
    // The selection is serialized, so later edits to the objects do not change what is pasted.
    // Resetting pasteCount_ makes the first paste after a copy land one offset step away.
    clipboard_ = WriteObjectList(selected);
    pasteCount_ = 0;
}

void CInlayraDoc::PasteObjects(int kind) {
    CCanvas* c = FindCanvas(kind);
    if (!c || clipboard_.empty()) return;
    // The n-th paste since the copy is shifted by 1000·n units, and by −1000·n vertically. For
    // example, the second paste lands 2000 units (20 mm) right of the original. Each paste reads
    // fresh objects from the bytes, and only those are selected.
    int n = ++pasteCount_;
    for (auto& o : c->m_objects) o->m_bSelected = false;
    ObjectList pasted;
    ReadObjectList(clipboard_, pasted);
    for (auto& o : pasted) {
        o->m_rect.Offset(1000 * n, -1000 * n);
        o->m_bSelected = true;
        c->m_objects.push_back(std::move(o));
    }
}

void CInlayraDoc::DeleteSelection(int kind) {
    CCanvas* c = FindCanvas(kind);
    if (!c) return;
    auto& list = c->m_objects;
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& o) { return o->m_bSelected; }), list.end());
}

std::string CInlayraDoc::GetTrackColumn(int type) const {
    std::string out;
    int n = 0;
    for (const auto& t : content_.tracks) {
        ++n;
        switch (type) {
        // For example, three tracks with type 0 give "1.\n2.\n3.\n". An unknown type still gives
        // one empty line per track.
        case 0: out += std::to_string(n) + "."; break;
        case 1: out += t.m_strTitle; break;
        case 2: out += t.m_strArtist; break;
        case 3: out += t.m_strPlaytime; break;
        default: break;
        }
        out += "\n";
    }
    return out;
}

std::string CInlayraDoc::SubstituteFields(const std::string& text) {
    // Without tracks the four track fields are not touched, so values stored earlier remain.
    if (!content_.tracks.empty()) {
        content_.fields["tracknumbers"] = GetTrackColumn(0);
        content_.fields["tracktitles"] = GetTrackColumn(1);
        content_.fields["trackartists"] = GetTrackColumn(2);
        content_.fields["trackplaytimes"] = GetTrackColumn(3);
    }
    std::string out;
    std::size_t p = 0;
    while (true) {
        std::size_t open = text.find('<', p);
        if (open == std::string::npos) {
            out.append(text, p, std::string::npos);
            break;
        }
        out.append(text, p, open - p);
        std::size_t close = text.find('>', open + 1);
        if (close == std::string::npos) {
            // An unclosed '<' and everything after it is copied unchanged. For example, "By
            // <artist> <x" with artist "A" gives "By A <x". An unknown name is written back with
            // its brackets.
            out.append(text, open, std::string::npos);
            break;
        }
        std::string name = text.substr(open + 1, close - open - 1);
        auto found = content_.fields.find(name);
        if (found != content_.fields.end())
            out += found->second;
        else
            out += "<" + name + ">";
        p = close + 1;
    }
    return out;
}

bool CInlayraDoc::ImportDiscInfo(const std::string& path) {
    std::error_code ec;
    // A missing, non-regular or unparsable file returns false before the cover is touched.
    if (!fs::is_regular_file(path, ec)) return false;
    tinyxml2::XMLDocument xml;
    if (xml.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) return false;
    if (content_.canvases.empty()) OnNewDocument();
    const tinyxml2::XMLElement* info = xml.FirstChildElement("discinfo");
    // Without a "discinfo" root the import succeeds but adds nothing, though a new cover may
    // already have been created above.
    if (!info) return true;
    for (const auto* f = info->FirstChildElement("field"); f; f = f->NextSiblingElement("field")) {
        const char* name = f->Attribute("name");
        // A field without a name is skipped, and a repeated name keeps the later value.
        if (name) content_.fields[name] = ElementText(f);
    }
    const tinyxml2::XMLElement* list = info->FirstChildElement("tracklist");
    if (!list) return true;
    for (const auto* t = list->FirstChildElement("track"); t; t = t->NextSiblingElement()) {
        // Tracks are appended to the tracks already held, not put in their place.
        content_.tracks.emplace_back(ElementText(t->FirstChildElement("title")),
                                     ElementText(t->FirstChildElement("artist")),
                                     ElementText(t->FirstChildElement("playtime")));
    }
    return true;
}

bool CInlayraDoc::IsValidTemplateName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/') return false;
    // Besides ".." alone, any name containing ".." is refused, such as "a..b". A leading dot, as
    // in ".mine", passes.
    return name.find("..") == std::string::npos;
}

bool CInlayraDoc::SaveTemplate(const std::string& name) {
    if (!IsValidTemplateName(name)) {
        AfxMessageBox(IDS_BAD_TEMPLATE_NAME, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    std::string path = userTemplateFolder_ + "/" + name + ".covtempl";
    std::error_code ec;
    // An error while checking for the file counts as no file, so no question is asked.
    if (fs::exists(path, ec) &&
        AfxMessageBoxFormatted(IDS_REPLACE_TEMPLATE, AfxFormatString1(IDS_REPLACE_TEMPLATE, name),
                               MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    // The folder is created before writing, and either failure is reported against the template's
    // path.
    if (!win::CreateDirectories(userTemplateFolder_) || !WriteWholeFile(path, WriteCover(content_, true))) {
        ReportSaveFailure(path);
        return false;
    }
    return true;
}

std::vector<std::string> CInlayraDoc::ListTemplates() const {
    std::vector<std::string> out;
    for (const std::string& folder : {userTemplateFolder_, sharedTemplateFolder_}) {
        std::error_code ec;
        std::vector<std::string> here;
        // A missing or unreadable folder adds nothing, and an error partway through stops that
        // folder at the entry reached. The extension test is case-sensitive.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec) && it->path().extension() == ".covtempl") here.push_back(it->path().string());
        // Sorting happens per folder and by full path, so the user's templates always come before
        // the shared ones.
        std::sort(here.begin(), here.end());
        out.insert(out.end(), here.begin(), here.end());
    }
    return out;
}

}  // namespace cover
