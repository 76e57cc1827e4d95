/*
 * Implements the cover designer's dialogs and the rules behind them. The rules live in free
 * functions and two small models, PaperDialogModel and TitleInfoModel: style, size, angle and
 * position parsing, paper presets, template names and version text. That leaves each dialog only
 * to move values between its controls and the model. A dialog registers its handlers in the
 * constructor, fills its controls in OnInitDialog, and writes to the object or the stored paper
 * record only in OnOK; presets, by contrast, are saved and removed at once. Colour choice, font
 * families and list views go through DialogHost(): the host given to SetDialogHost, or else a
 * built-in host whose lists exist only in memory.
 */
#include "cover/CoverDialogs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "common/PresetFailure.h"
#include "cover/CoverResources.h"
#include "platform/ui/App.h"
#include "platform/ui/CommandIds.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Resources.h"
#include "platform/win/Text.h"

namespace fs = std::filesystem;

namespace cover {

namespace {

// Six consecutive commands of the fields menu; FieldPlaceholder maps them to the placeholders in
// this order.
constexpr UINT ID_FIELD_FIRST = 32818, ID_FIELD_LAST = 32823;
// Commands sent by the popup of the preset menu button.
constexpr UINT ID_PRESET_SAVE = 32829, ID_PRESET_REMOVE = 32830;

// Text dialog controls.
constexpr int IDC_FONT = 1000, IDC_STYLE = 1001, IDC_SIZE = 1002, IDC_TEXT = 1003, IDC_COLOUR = 1004, IDC_ALIGN = 1005,
              IDC_ANGLE = 1006, IDC_FIELDS = 1007;
// Rectangle dialog: the colour buttons and their "Keine" buttons.
constexpr int IDC_PEN = 1006, IDC_FILL = 1005, IDC_PEN_NONE = 1007, IDC_FILL_NONE = 1008;
// Paper dialog.
constexpr int IDC_PRESETS = 1040, IDC_PRESET_MENU = 1047, IDC_ORIENTATION = 1006, IDC_FORMAT = 1007, IDC_WIDTH = 1029,
              IDC_LENGTH = 1030;
// Check box and position edits (x, y) by canvas kind.
constexpr int kPrintBox[4] = {1045, 1046, 1044, 1043};
// The row is the canvas kind, column 0 the x edit and column 1 the y edit; PaperDialogModel::Apply
// reports a bad position as row × 2 + column.
constexpr int kPosEdit[4][2] = {{1033, 1034}, {1035, 1036}, {1031, 1032}, {1027, 1028}};
// New cover, template name, title and track dialogs.
constexpr int IDC_LAYOUTS = 1013, IDC_TEMPLATES = 1010, IDC_TEMPLATE_NAME = 1041;
// The numbers repeat across dialogs (1013 is both the layout list and the Add button), since each
// set belongs to its own dialog template.
constexpr int IDC_DISC_TITLE = 1014, IDC_DISC_ARTIST = 1015, IDC_TRACKS = 1018, IDC_ADD = 1013, IDC_REMOVE = 1016,
              IDC_EDIT = 1017;
constexpr int IDC_TRACK_TITLE = 1016, IDC_TRACK_ARTIST = 1017, IDC_TRACK_TIME = 1018;

// Lists of the built-in host, kept per window.
struct MemoryList {
    // One entry per row, one string per column.
    std::vector<std::vector<std::string>> rows;
    // Index of the marked row, or -1 for none.
    int mark = -1;
};

// Overrides nothing, so the base class's defaults answer every call; it only holds the lists,
// keyed by the list control's window.
class BuiltInHost : public ICoverDialogHost {
public:
    std::map<CWnd*, MemoryList> lists;
};

BuiltInHost& BuiltIn() {
    // Created on first use and kept for the rest of the run.
    static BuiltInHost host;
    return host;
}
// Null selects the built-in host.
ICoverDialogHost* gHost = nullptr;

// Skips leading spaces, takes an optional sign and at least one digit, and ignores what follows.
// Without digits it returns false and leaves value alone, and out-of-range numbers clamp.
// Examples: " -12 mm" gives -12, "99999999999" gives 2147483647, and "mm" gives false.
bool ParseLeadingInt(const std::string& text, int& value) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    const std::size_t digits = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == digits) return false;
    long long v = std::strtoll(text.substr(start, i - start).c_str(), nullptr, 10);
    value = static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    return true;
}

// Keeps line feeds and drops carriage returns, so CRLF line ends become LF.
std::string WithoutCr(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

const MenuItem* FirstPopup(UINT menu) {
    // Null when the menu is missing or has no items.
    const MenuResource* m = AppResources().FindMenu(menu);
    return m && !m->items.empty() ? &m->items.front() : nullptr;
}

// Shows a menu button's popup below the button; the choice comes back as a command.
void ShowButtonMenu(CWnd& dialog, int button, UINT menu) {
    // Does nothing without the menu or the button; otherwise the popup opens at the button's lower
    // left corner and its choice arrives as a command to the dialog.
    const MenuItem* popup = FirstPopup(menu);
    CWnd* b = dialog.GetDlgItem(button);
    if (!popup || !b) return;
    RECT r = b->GetWindowRect();
    TrackPopupMenu(*popup, POINT{r.left, r.bottom}, &dialog);
}

}  // namespace

// ---- Host ----

bool ICoverDialogHost::ChooseColour(CWnd*, COLORREF&) { return false; }
std::vector<std::string> ICoverDialogHost::FontFamilies() { return {}; }
// The default appends to the end of the edit's text rather than replacing a selection.
void ICoverDialogHost::ReplaceSelection(CWnd* edit, const std::string& text) {
    if (edit) edit->SetWindowText(edit->GetWindowText() + text);
}
void ICoverDialogHost::ShowColour(CWnd* button, COLORREF colour) {
    // The default shows text only for "none"; any real colour leaves the button blank.
    if (button) button->SetWindowText(colour == kNoColour ? LoadResString(IDS_COLOUR_NONE) : std::string());
}
void ICoverDialogHost::SetListColumns(CWnd*, const std::vector<std::pair<std::string, int>>&) {}
// Replaces the whole stored list of that window.
void ICoverDialogHost::SetListRows(CWnd* list, const std::vector<std::vector<std::string>>& rows) {
    // A refilled list has no mark, as a list view emptied of its items.
    BuiltIn().lists[list] = MemoryList{rows, -1};
}
void ICoverDialogHost::SetListImages(CWnd*, UINT, int, COLORREF) {}
// Returns -1 for a list that was never filled or marked.
int ICoverDialogHost::GetListMark(CWnd* list) {
    auto it = BuiltIn().lists.find(list);
    return it == BuiltIn().lists.end() ? -1 : it->second.mark;
}
// Creates an entry holding only the mark when the window has no list yet.
void ICoverDialogHost::SetListMark(CWnd* list, int mark) { BuiltIn().lists[list].mark = mark; }

ICoverDialogHost& DialogHost() { return gHost ? *gHost : BuiltIn(); }
void SetDialogHost(ICoverDialogHost* host) { gHost = host; }

// ---- Text rules ----

const std::array<const char*, 12> kTextSizes = {"8", "10", "12", "14", "16", "18", "20", "24", "28", "36", "48", "72"};

// Returns 0 for regular, 1 bold, 2 italic and 3 bold italic; only weight exactly 700 counts as
// bold, so 600 reads as regular.
int StyleIndex(const LOGFONTW& f) {
    const bool bold = f.lfWeight == 700;
    return f.lfItalic ? (bold ? 3 : 2) : (bold ? 1 : 0);
}

// Inverse of StyleIndex: index 3 sets weight 700 and italic 1.
void ApplyStyle(LOGFONTW& f, int index) {
    f.lfWeight = index == 1 || index == 3 ? 700 : 400;
    f.lfItalic = index == 2 || index == 3 ? 1 : 0;
}

// Finds the size by its decimal text in kTextSizes; 11 gives -1, and the size box then shows the
// bare number.
int SizeIndex(int size) {
    const std::string text = std::to_string(size);
    for (std::size_t i = 0; i < kTextSizes.size(); ++i)
        if (text == kTextSizes[i]) return static_cast<int>(i);
    return -1;
}

// Takes the leading integer clamped to 1…kMaxTextPoints, or previous when the text holds no
// number: "2000" gives 1638, "0" gives 1, and "big" keeps previous.
int SizeFromText(const std::string& text, int previous) {
    int v = 0;
    return ParseLeadingInt(text, v) ? std::clamp(v, 1, kMaxTextPoints) : previous;
}

// Bit 2 takes precedence over bit 1: flags 3 give 2, 1 gives 1, and 0 gives 0.
int AlignIndex(int flags) { return (flags & 2) ? 2 : (flags & 1); }

// The item's leading number counts degrees and is stored in tenths in both escapement and
// orientation, so "90°" gives 900; an item without a number leaves the font unchanged.
void ApplyAngle(LOGFONTW& f, const std::string& item) {
    int degrees = 0;
    if (!ParseLeadingInt(item, degrees)) return;
    f.lfEscapement = f.lfOrientation = degrees * 10;
}

// Any command outside the range gives the empty string.
std::string FieldPlaceholder(UINT command) {
    static const char* const names[] = {"<disctitle>",  "<discartist>",   "<tracknumbers>",
                                        "<tracktitles>", "<trackartists>", "<trackplaytimes>"};
    return command >= ID_FIELD_FIRST && command <= ID_FIELD_LAST ? names[command - ID_FIELD_FIRST] : std::string();
}

// ---- Paper rules ----

std::string PositionText(int tenths) {
    // Shows tenths of a millimetre as millimetres in %g form: 125 gives "12.5" and 100 gives "10".
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<float>(tenths / 10.0));
    return buffer;
}

// Accepts a point or a comma as the decimal sign; the whole text must be the number, with spaces
// allowed only after it, since strtod skips those before it.
bool ParsePosition(const std::string& text, int& tenths) {
    std::string t = text;
    std::replace(t.begin(), t.end(), ',', '.');  // a German decimal comma reads as the point
    const char* begin = t.c_str();
    char* end = nullptr;
    double mm = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(mm)) return false;
    while (*end && std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end) return false;
    // Converts to tenths and adds 0.5 before the cast: "12.34" gives 123.9 → 123, and "-1.26"
    // gives -12.1 → -12.
    const double v = mm * 10 + 0.5;
    // Refuses values that an int cannot hold before the cast.
    if (v <= INT32_MIN || v >= INT32_MAX) return false;
    tenths = static_cast<int>(v);  // toward zero, as the dialog always converted
    return true;
}

// Lists built-in names first and stored presets after them, with builtIns marking the boundary;
// OnInitDialog adds the names in this order, so these indexes are the preset combo's indexes.
void PaperDialogModel::Load(const PaperSettings& r) {
    record = r;
    names.clear();
    for (const PaperPreset& p : BuiltInPaperPresets()) names.push_back(p.name);
    builtIns = names.size();
    for (const std::string& n : ListPaperPresets()) names.push_back(n);
}

// Ignores an index out of range; a built-in preset copies its settings, and a stored one is loaded
// into record by name.
void PaperDialogModel::ChoosePreset(int index) {
    if (index < 0 || index >= static_cast<int>(names.size())) return;
    if (index < static_cast<int>(builtIns))
        record = BuiltInPaperPresets()[static_cast<std::size_t>(index)].settings;
    else
        LoadPaperPreset(names[static_cast<std::size_t>(index)], record);
}

// Compares the name with every listed name, ignoring case. A built-in match is refused, and a
// stored match needs ask() to return true before it saves under the stored spelling. The registry
// result is kept in failure for the error message, and the name joins names only when it is new.
PaperDialogModel::SaveResult PaperDialogModel::SavePreset(const std::string& name, const std::function<bool()>& ask) {
    if (name.empty()) return SaveResult::Empty;
    std::string target = name;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!win::EqualsNoCase(names[i], name)) continue;
        if (i < builtIns) return SaveResult::BuiltInConflict;
        if (!ask || !ask()) return SaveResult::Declined;
        target = names[i];  // names differing in case are one preset, as registry names are
        break;
    }
    failure = SavePaperPreset(target, record);
    if (failure != ERROR_SUCCESS) return SaveResult::Failed;
    if (std::find(names.begin(), names.end(), target) == names.end()) names.push_back(target);
    return SaveResult::Saved;
}

// Refuses built-ins and indexes out of range; the removed entry leaves names, so every later index
// shifts down by one.
bool PaperDialogModel::RemovePreset(int index) {
    if (index < static_cast<int>(builtIns) || index >= static_cast<int>(names.size())) return false;
    RemovePaperPreset(names[static_cast<std::size_t>(index)]);
    names.erase(names.begin() + index);
    return true;
}

// Returns -1 on success or the first bad field: 0…7 for positions (kind × 2 + axis), 8 for width,
// 9 for length. Every field is parsed into locals first, so record changes only when all of them
// are valid.
int PaperDialogModel::Apply(const std::array<std::array<std::string, 2>, 4>& positions, const std::string& width,
                            const std::string& length) {
    int values[4][2] = {};
    for (int k = 0; k < 4; ++k)
        for (int a = 0; a < 2; ++a)
            if (!ParsePosition(positions[k][a], values[k][a])) return k * 2 + a;
    int w = record.nPaperWidth, l = record.nPaperLength;
    const bool userDefined = record.nPaperSize != kPaperA4 && record.nPaperSize != kPaperLetter &&
                             record.nPaperSize != kPaperLegal;
    // Only a user-defined size takes width and length from the edits; A4, Letter and Legal keep
    // the record's values.
    if (userDefined) {
        int mm = 0;
        // Whole millimetres; the record holds tenths in 16 bits.
        if (!ParseLeadingInt(width, mm) || mm <= 0 || mm > 3276) return 8;
        // Example: "210" gives 2100 tenths, and the largest value, 3276 mm, gives 32760, which
        // still fits in int16.
        w = mm * 10;
        if (!ParseLeadingInt(length, mm) || mm <= 0 || mm > 3276) return 9;
        l = mm * 10;
    }
    for (int k = 0; k < 4; ++k) record.nPosX[k] = values[k][0], record.nPosY[k] = values[k][1];
    record.nPaperWidth = static_cast<std::int16_t>(w);
    record.nPaperLength = static_cast<std::int16_t>(l);
    return -1;
}

// ---- Templates ----

std::vector<std::string> TemplateEntries(const std::string& sharedFolder, const std::string& userFolder,
                                         const std::string& sharedLabel, const std::string& userLabel) {
    // Lists the *.covtempl files, not folders, of the shared and then the user folder as "[label]
    // name" without the extension; a folder that cannot be read adds nothing. The combined list is
    // then sorted, so the label sets the order first.
    std::vector<std::string> out;
    for (const auto& [folder, label] : {std::pair{sharedFolder, sharedLabel}, std::pair{userFolder, userLabel}}) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_directory(ec) || it->path().extension() != ".covtempl") continue;
            std::string name = it->path().filename().string();
            out.push_back("[" + label + "] " + name.substr(0, name.rfind('.')));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Reverses TemplateEntries: the label prefix picks the folder and the extension is added back.
// Example: with user label "U", "[U] Jazz" gives userFolder + "/Jazz.covtempl". The user label is
// tried first, so it wins when both labels are equal, and no match gives an empty path.
std::string TemplatePath(const std::string& entry, const std::string& sharedFolder, const std::string& userFolder,
                         const std::string& sharedLabel, const std::string& userLabel) {
    for (const auto& [folder, label] : {std::pair{userFolder, userLabel}, std::pair{sharedFolder, sharedLabel}}) {
        const std::string prefix = "[" + label + "] ";
        if (entry.rfind(prefix, 0) == 0) return folder + "/" + entry.substr(prefix.size()) + ".covtempl";
    }
    return {};
}

// ---- Title information ----

void TitleInfoModel::LoadFrom(CInlayraDoc& doc) {
    // A missing field reads as empty text, and the track list is copied, so edits stay in the
    // model until CommitTo.
    const auto& fields = doc.Content().fields;
    auto field = [&](const char* name) {
        auto it = fields.find(name);
        return it == fields.end() ? std::string() : it->second;
    };
    title = field("disctitle");
    artist = field("discartist");
    tracks = doc.Content().tracks;
}

// With a valid mark the track goes before the marked one; otherwise it goes at the end.
void TitleInfoModel::Add(int mark, CTrackInfo track) {
    if (Valid(mark))
        tracks.insert(tracks.begin() + mark, std::move(track));
    else
        tracks.push_back(std::move(track));
}

// Does nothing without a valid mark.
void TitleInfoModel::Remove(int mark) {
    if (Valid(mark)) tracks.erase(tracks.begin() + mark);
}

// Writes both fields even when they are empty and replaces the whole track list.
void TitleInfoModel::CommitTo(CInlayraDoc& doc) const {
    doc.Content().fields["disctitle"] = title;
    doc.Content().fields["discartist"] = artist;
    doc.Content().tracks = tracks;
}

// ---- About box ----

std::string FormatVersionText(const std::string& format, const std::string& version) {
    // Takes up to three dot-separated parts, each the leading integer of at most six characters
    // kept to 16 bits; missing parts stay 0. Each %d in format then takes the next part, and any
    // %d after the third gives 0. Example: "1.2" with "%d.%d.%d" gives "1.2.0", and a part of
    // 70000 becomes 4464.
    int parts[3] = {0, 0, 0};
    std::size_t at = 0;
    for (int& part : parts) {
        ParseLeadingInt(version.substr(std::min(at, version.size()), 6), part);
        part &= 0xFFFF;  // each is a 16-bit word of the version
        at = version.find('.', at);
        if (at == std::string::npos) break;
        ++at;
    }
    std::string out;
    int next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd') {
            out += std::to_string(next < 3 ? parts[next] : 0);
            ++next, ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

std::string LinkText(const std::string& url) {
    std::string out = url;
    for (std::size_t at; (at = out.find("http://")) != std::string::npos;) out.erase(at, 7);
    return out;
}

// ---- CTextDlg ----

CTextDlg::CTextDlg(CTextObj* object, CWnd* parent) : CDialog(IDD_TEXT, parent), object_(object) {
    // Handlers are registered before the dialog's window exists; the field commands arrive from
    // the fields menu's popup.
    ON_BN_CLICKED(IDC_COLOUR, OnColour);
    ON_BN_CLICKED(IDC_FIELDS, OnFieldMenu);
    ON_COMMAND_RANGE(ID_FIELD_FIRST, ID_FIELD_LAST, OnField);
}

bool CTextDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    const LOGFONTW& f = object_->m_logFont;
    // Lists the host's families plus the text's own face, sorted and without duplicates, and
    // selects that face.
    if (CWnd* fonts = GetDlgItem(IDC_FONT)) {
        std::vector<std::string> families = DialogHost().FontFamilies();
        const std::string face = FaceName(f);
        // A face the font system only stands in for (a new text's "Arial") is still the
        // text's face: listed, it shows as chosen instead of an empty box.
        if (!face.empty()) families.push_back(face);
        std::sort(families.begin(), families.end());
        families.erase(std::unique(families.begin(), families.end()), families.end());
        for (const std::string& family : families) {
            int at = fonts->AddString(family);
            if (family == face) fonts->SetCurSel(at);
        }
    }
    if (CWnd* size = GetDlgItem(IDC_SIZE)) {
        // A standard size is also selected in the list; either way the box's text shows the size,
        // so an unlisted 11 appears as typed.
        const int index = SizeIndex(f.lfHeight);
        if (index >= 0) size->SetCurSel(index);
        size->SetWindowText(index >= 0 ? kTextSizes[static_cast<std::size_t>(index)] : std::to_string(f.lfHeight));
    }
    if (CWnd* style = GetDlgItem(IDC_STYLE)) style->SetCurSel(StyleIndex(f));
    colour_ = object_->m_crText;
    DialogHost().ShowColour(GetDlgItem(IDC_COLOUR), colour_);
    if (CWnd* align = GetDlgItem(IDC_ALIGN)) align->SetCurSel(AlignIndex(object_->m_nAlign));
    // Divides the orientation in tenths of a degree by 900 to get the list index, so 1800 selects
    // item 2.
    if (CWnd* angle = GetDlgItem(IDC_ANGLE)) angle->SetCurSel(f.lfOrientation / 900);
    SetDlgItemText(IDC_TEXT, object_->m_strText);
    return true;
}

// A host that returns false, as the built-in one does, leaves the colour unchanged.
void CTextDlg::OnColour() {
    COLORREF c = colour_;
    if (!DialogHost().ChooseColour(this, c)) return;
    colour_ = c;
    DialogHost().ShowColour(GetDlgItem(IDC_COLOUR), colour_);
}

void CTextDlg::OnFieldMenu() { ShowButtonMenu(*this, IDC_FIELDS, IDR_FIELDS_MENU); }

// The placeholder goes in where the host inserts text; the built-in host appends it.
void CTextDlg::OnField(UINT command) {
    CWnd* edit = GetDlgItem(IDC_TEXT);
    if (!edit) return;
    DialogHost().ReplaceSelection(edit, FieldPlaceholder(command));
    // Typing goes on in the text, not into the menu's button.
    edit->SetFocus();
}

// Each control changes the font only when it has a selection. The size is parsed from the typed
// text and keeps the old height when it holds no number, and carriage returns are dropped from the
// text.
void CTextDlg::OnOK() {
    LOGFONTW& f = object_->m_logFont;
    if (CWnd* fonts = GetDlgItem(IDC_FONT); fonts && fonts->GetCurSel() >= 0)
        SetFaceName(f, fonts->GetLBText(fonts->GetCurSel()));
    f.lfHeight = SizeFromText(GetDlgItemText(IDC_SIZE), f.lfHeight);
    if (CWnd* style = GetDlgItem(IDC_STYLE); style && style->GetCurSel() >= 0) ApplyStyle(f, style->GetCurSel());
    if (CWnd* align = GetDlgItem(IDC_ALIGN); align && align->GetCurSel() >= 0) object_->m_nAlign = align->GetCurSel();
    if (CWnd* angle = GetDlgItem(IDC_ANGLE); angle && angle->GetCurSel() >= 0)
        ApplyAngle(f, angle->GetLBText(angle->GetCurSel()));
    object_->m_crText = colour_;
    object_->m_strText = WithoutCr(GetDlgItemText(IDC_TEXT));
    EndDialog(IDOK);
}

// ---- CRectangleDlg ----

CRectangleDlg::CRectangleDlg(CRectangleObj* object, CWnd* parent) : CDialog(IDD_RECTANGLE, parent), object_(object) {
    // The colour buttons open the chooser and the "none" buttons set kNoColour at once; nothing
    // reaches the object before OnOK.
    AddCommand(IDC_PEN, IDC_PEN, [this](UINT) { Choose(pen_); });
    AddCommand(IDC_FILL, IDC_FILL, [this](UINT) { Choose(fill_); });
    AddCommand(IDC_PEN_NONE, IDC_PEN_NONE, [this](UINT) { pen_ = kNoColour, Show(); });
    AddCommand(IDC_FILL_NONE, IDC_FILL_NONE, [this](UINT) { fill_ = kNoColour, Show(); });
}

bool CRectangleDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    pen_ = object_->m_crPen;
    fill_ = object_->m_crFill;
    Show();
    return true;
}

void CRectangleDlg::Show() {
    DialogHost().ShowColour(GetDlgItem(IDC_PEN), pen_);
    DialogHost().ShowColour(GetDlgItem(IDC_FILL), fill_);
}

// The chooser starts from black when the colour is none.
void CRectangleDlg::Choose(COLORREF& colour) {
    COLORREF c = colour == kNoColour ? 0 : colour;
    if (!DialogHost().ChooseColour(this, c)) return;
    colour = c;
    Show();
}

void CRectangleDlg::OnOK() {
    object_->m_crPen = pen_;
    object_->m_crFill = fill_;
    EndDialog(IDOK);
}

// ---- CCustomPaperDlg ----

CCustomPaperDlg::CCustomPaperDlg(CWnd* parent) : CDialog(IDD_PAPER, parent) {
    // Reads the stored paper record in the constructor; OnInitDialog passes it to Load, which
    // keeps it and builds the preset names.
    PaperSettings record;
    ReadPaperRecord(record);
    model_.record = record;
    ON_CBN_SELCHANGE(IDC_PRESETS, OnPreset);
    ON_BN_CLICKED(IDC_PRESET_MENU, OnPresetMenu);
    ON_COMMAND(ID_PRESET_SAVE, OnSavePreset);
    ON_COMMAND(ID_PRESET_REMOVE, OnRemovePreset);
    ON_CBN_SELCHANGE(IDC_ORIENTATION, OnOrientation);
    ON_CBN_SELCHANGE(IDC_FORMAT, OnFormat);
    for (int id : kPrintBox) AddCommand(id, id, [this](UINT box) { OnPrintBox(box); });
}

bool CCustomPaperDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    model_.Load(model_.record);
    Refresh();
    if (CWnd* presets = GetDlgItem(IDC_PRESETS))
        for (const std::string& name : model_.names) presets->AddString(name);
    return true;
}

// Shows model_.record in every control. Orientation is selected only for 1 or 2, and format 3
// means any size other than A4, Letter or Legal; only format 3 enables width and length. Sizes
// show in whole millimetres, truncated, so 2105 tenths shows 210, and each kind's position edits
// are enabled together with its print box.
void CCustomPaperDlg::Refresh() {
    const PaperSettings& r = model_.record;
    if (CWnd* o = GetDlgItem(IDC_ORIENTATION); o && (r.nOrientation == 1 || r.nOrientation == 2))
        o->SetCurSel(r.nOrientation - 1);
    const int format = r.nPaperSize == kPaperA4 ? 0 : r.nPaperSize == kPaperLetter ? 1 : r.nPaperSize == kPaperLegal ? 2 : 3;
    if (CWnd* f = GetDlgItem(IDC_FORMAT)) f->SetCurSel(format);
    for (int k = 0; k < 4; ++k) {
        CheckDlgButton(kPrintBox[k], r.bPrint[k] ? BST_CHECKED : BST_UNCHECKED);
        for (int a = 0; a < 2; ++a) {
            SetDlgItemText(kPosEdit[k][a], PositionText(a == 0 ? r.nPosX[k] : r.nPosY[k]));
            if (CWnd* e = GetDlgItem(kPosEdit[k][a])) e->EnableWindow(r.bPrint[k] != 0);
        }
    }
    SetDlgItemText(IDC_WIDTH, std::to_string(r.nPaperWidth / 10));
    SetDlgItemText(IDC_LENGTH, std::to_string(r.nPaperLength / 10));
    for (int id : {IDC_WIDTH, IDC_LENGTH})
        if (CWnd* e = GetDlgItem(id)) e->EnableWindow(format == 3);
}

// Choosing a preset replaces the whole record before the controls are redrawn.
void CCustomPaperDlg::OnPreset() {
    if (CWnd* presets = GetDlgItem(IDC_PRESETS)) model_.ChoosePreset(presets->GetCurSel());
    Refresh();
}

void CCustomPaperDlg::OnPresetMenu() { ShowButtonMenu(*this, IDC_PRESET_MENU, IDR_PAPER_PRESET_MENU); }

// Takes the name from the combo's text. A declined or empty name ends silently; a new name is
// appended to the combo, while an overwritten one is already there.
void CCustomPaperDlg::OnSavePreset() {
    const std::string name = GetDlgItemText(IDC_PRESETS);
    const std::size_t before = model_.names.size();
    auto result = model_.SavePreset(name, [] { return AfxMessageBox(IDS_PRESET_OVERWRITE, MB_YESNO | MB_ICONWARNING) == IDYES; });
    if (result == PaperDialogModel::SaveResult::BuiltInConflict) AfxMessageBox(IDS_PRESET_BUILT_IN, MB_OK | MB_ICONERROR);
    if (result == PaperDialogModel::SaveResult::Failed)
        AfxMessageBoxFormatted(IDS_PRESET_NOT_SAVED,
                               FormatPercentArgs(LoadResString(IDS_PRESET_NOT_SAVED),
                                          {name, LoadResString(PresetFailureCauseId(PresetFailureOfRegistry(model_.failure)))}),
                               MB_OK | MB_ICONERROR);
    if (model_.names.size() > before)
        if (CWnd* presets = GetDlgItem(IDC_PRESETS)) presets->AddString(model_.names.back());
    Refresh();
}

// Refills the combo from names, because every index after the removed one has shifted.
void CCustomPaperDlg::OnRemovePreset() {
    CWnd* presets = GetDlgItem(IDC_PRESETS);
    if (!presets || !model_.RemovePreset(presets->GetCurSel())) return;
    presets->ResetContent();
    for (const std::string& name : model_.names) presets->AddString(name);
}

void CCustomPaperDlg::OnOrientation() {
    if (CWnd* o = GetDlgItem(IDC_ORIENTATION)) {
        if (o->GetCurSel() == 0) model_.record.nOrientation = 1;
        if (o->GetCurSel() == 1) model_.record.nOrientation = 2;
    }
    Refresh();
}

// Selections 0…2 pick A4, Letter and Legal; any other, including none, sets size 0, which reads as
// user-defined.
void CCustomPaperDlg::OnFormat() {
    if (CWnd* f = GetDlgItem(IDC_FORMAT)) {
        static const std::int16_t codes[] = {kPaperA4, kPaperLetter, kPaperLegal};
        const int i = f->GetCurSel();
        model_.record.nPaperSize = i >= 0 && i < 3 ? codes[i] : 0;
    }
    Refresh();
}

// Finds the kind of the clicked box and copies its check state into the record.
void CCustomPaperDlg::OnPrintBox(UINT id) {
    for (int k = 0; k < 4; ++k)
        if (kPrintBox[k] == static_cast<int>(id)) model_.record.bPrint[k] = IsDlgButtonChecked(kPrintBox[k]) ? 1 : 0;
    Refresh();
}

void CCustomPaperDlg::OnOK() {
    std::array<std::array<std::string, 2>, 4> positions;
    for (int k = 0; k < 4; ++k)
        for (int a = 0; a < 2; ++a) positions[k][a] = GetDlgItemText(kPosEdit[k][a]);
    const int bad = model_.Apply(positions, GetDlgItemText(IDC_WIDTH), GetDlgItemText(IDC_LENGTH));
    if (bad >= 0) {
        // Checked before anything is written: the dialog stays and Cancel still changes nothing.
        AfxMessageBox(AFX_IDP_PARSE_REAL, MB_OK | MB_ICONEXCLAMATION);
        // Turns the field index back into its control: 5 is kPosEdit[2][1], 8 is the width and 9
        // the length.
        const int id = bad < 8 ? kPosEdit[bad / 2][bad % 2] : bad == 8 ? IDC_WIDTH : IDC_LENGTH;
        if (CWnd* e = GetDlgItem(id)) e->SetFocus();
        return;
    }
    // Stores the record only after Apply has accepted every field.
    WritePaperRecord(model_.record);
    EndDialog(IDOK);
}

// ---- CNewCoverDlg ----

CNewCoverDlg::CNewCoverDlg(CInlayraDoc* doc, CWnd* parent) : CDialog(IDD_NEW_COVER, parent), doc_(doc) {}

bool CNewCoverDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Shows two layouts, CD first, with CD marked.
    if (CWnd* list = GetDlgItem(IDC_LAYOUTS)) {
        DialogHost().SetListImages(list, IDB_LAYOUTS, 48, 0xFF00FF);
        DialogHost().SetListRows(list, {{LoadResString(IDS_CD_COVER)}, {LoadResString(IDS_DVD_COVER)}});
        DialogHost().SetListMark(list, 0);
    }
    entries_ = TemplateEntries(doc_->SharedTemplateFolder(), doc_->UserTemplateFolder(), LoadResString(IDS_LABEL_SHARED),
                               LoadResString(IDS_LABEL_USER));
    if (CWnd* combo = GetDlgItem(IDC_TEMPLATES)) {
        // "Leeres Dokument" first, then the sorted entries: the choice is told by index.
        combo->AddString(LoadResString(IDS_EMPTY_DOCUMENT));
        for (const std::string& e : entries_) combo->AddString(e);
        combo->SetCurSel(0);
    }
    return true;
}

void CNewCoverDlg::OnOK() {
    // Chooses layout 1 only when the second row is marked; no mark gives 0.
    m_nLayout = DialogHost().GetListMark(GetDlgItem(IDC_LAYOUTS)) == 1 ? 1 : 0;
    m_strTemplate.clear();
    CWnd* combo = GetDlgItem(IDC_TEMPLATES);
    const int sel = combo ? combo->GetCurSel() : -1;
    // Index 0 is the empty document and leaves m_strTemplate empty; every other index maps to
    // entries_ at sel − 1.
    if (sel > 0 && sel <= static_cast<int>(entries_.size()))
        m_strTemplate = TemplatePath(entries_[static_cast<std::size_t>(sel - 1)], doc_->SharedTemplateFolder(),
                                     doc_->UserTemplateFolder(), LoadResString(IDS_LABEL_SHARED), LoadResString(IDS_LABEL_USER));
    EndDialog(IDOK);
}

// ---- CSaveTemplateDlg ----

CSaveTemplateDlg::CSaveTemplateDlg(CWnd* parent) : CDialog(IDD_SAVE_TEMPLATE, parent) {}

bool CSaveTemplateDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Shows m_strName as it was set before the dialog opened.
    SetDlgItemText(IDC_TEMPLATE_NAME, m_strName);
    return true;
}

void CSaveTemplateDlg::OnOK() {
    m_strName = GetDlgItemText(IDC_TEMPLATE_NAME);
    EndDialog(IDOK);
}

// ---- CTrackInfoDlg ----

CTrackInfoDlg::CTrackInfoDlg(CWnd* parent) : CDialog(IDD_TRACK_INFO, parent) {}

bool CTrackInfoDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_TRACK_TITLE, m_track.m_strTitle);
    SetDlgItemText(IDC_TRACK_ARTIST, m_track.m_strArtist);
    SetDlgItemText(IDC_TRACK_TIME, m_track.m_strPlaytime);
    return true;
}

void CTrackInfoDlg::OnOK() {
    m_track = CTrackInfo(GetDlgItemText(IDC_TRACK_TITLE), GetDlgItemText(IDC_TRACK_ARTIST), GetDlgItemText(IDC_TRACK_TIME));
    EndDialog(IDOK);
}

// ---- CTitleInfoDlg ----

CTitleInfoDlg::CTitleInfoDlg(CInlayraDoc* doc, CWnd* parent) : CDialog(IDD_TITLE_INFO, parent) {
    // Fills the model from the document here; the dialog itself never writes to the document and
    // keeps its edits only in model_.
    if (doc) model_.LoadFrom(*doc);
    ON_BN_CLICKED(IDC_ADD, OnAdd);
    ON_BN_CLICKED(IDC_REMOVE, OnRemove);
    ON_BN_CLICKED(IDC_EDIT, OnEdit);
}

bool CTitleInfoDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_DISC_TITLE, model_.title);
    SetDlgItemText(IDC_DISC_ARTIST, model_.artist);
    DialogHost().SetListColumns(GetDlgItem(IDC_TRACKS), {{LoadResString(IDS_TRACK_TITLE_COLUMN), 140},
                                                         {LoadResString(IDS_COLUMN_ARTIST), 140},
                                                         {LoadResString(IDS_COLUMN_PLAYTIME), 80}});
    FillList();
    return true;
}

// Rebuilds every row from the model; with the built-in host this also clears the mark.
void CTitleInfoDlg::FillList() {
    std::vector<std::vector<std::string>> rows;
    for (const CTrackInfo& t : model_.tracks) rows.push_back({t.m_strTitle, t.m_strArtist, t.m_strPlaytime});
    DialogHost().SetListRows(GetDlgItem(IDC_TRACKS), rows);
}

void CTitleInfoDlg::OnAdd() {
    CTrackInfoDlg dialog(this);
    if (dialog.DoModal() != IDOK) return;
    // The new track goes before the marked one, or at the end when nothing is marked.
    model_.Add(DialogHost().GetListMark(GetDlgItem(IDC_TRACKS)), dialog.m_track);
    FillList();
}

void CTitleInfoDlg::OnRemove() {
    model_.Remove(DialogHost().GetListMark(GetDlgItem(IDC_TRACKS)));
    FillList();
}

// Only a valid mark opens the editor, but the list is refilled either way.
void CTitleInfoDlg::OnEdit() {
    const int mark = DialogHost().GetListMark(GetDlgItem(IDC_TRACKS));
    if (model_.Valid(mark)) {
        CTrackInfoDlg dialog(this);
        dialog.m_track = model_.tracks[static_cast<std::size_t>(mark)];
        if (dialog.DoModal() == IDOK) model_.tracks[static_cast<std::size_t>(mark)] = dialog.m_track;
    }
    FillList();
}

// Title and artist are read from their edits only here; the tracks are already in the model.
void CTitleInfoDlg::OnOK() {
    model_.title = GetDlgItemText(IDC_DISC_TITLE);
    model_.artist = GetDlgItemText(IDC_DISC_ARTIST);
    EndDialog(IDOK);
}

}  // namespace cover
