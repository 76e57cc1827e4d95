// The generic page: one row per entry of an effect's parameter table. A continuous or
// integer value gets a fader and a field for the number (and its unit), a toggle a
// check box, a choice a list to pick from. Long tables take more than one column. An effect
// that takes an impulse response from a file gets a button to load one below the rows.
#include "effectpages/ParameterPage.h"

#include <algorithm>

#include "common/engine/Effects.h"
#include "common/engine/Transform.h"
#include "effectpages/ParameterScale.h"
#include "effectpages/ProfileView.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/ui/ControlInterfaces.h"
#include "platform/ui/App.h"
#include "platform/ui/Dialog.h"

namespace effectpages {

using sonorith::effects::ParamKind;

namespace {

constexpr UINT kParameterLayoutId = 30000;  // a layout of the page's own, never looked up by id
constexpr int kRowsPerColumn = 10;  // in one column
// A row in dialog units: name, fader, number, unit.
constexpr int kRowHeight = 16, kMargin = 7, kGap = 10;
constexpr int kFaderWidth = 100, kNumberWidth = 36;
// The held noise profile of an effect that has one: its caption and its plot.
constexpr int kProfileLabelId = 1090, kProfileFrameId = 1091, kProfileViewId = 1092;
constexpr int kProfileHeight = 90;
constexpr int kResponseButtonWidth = 84, kResponseHeight = 14;
constexpr const char* kResponseFilter =
    "Impulsantworten (*.wav, *.flac)|*.wav;*.flac|Wave-Dateien (*.wav)|*.wav|FLAC-Dateien (*.flac)|*.flac||";

// About a text's width in dialog units (four to the average letter; names are mostly narrower).
int TextWidth(const std::string& text) {
    // Each code point counts 3.6 units plus 4: "Gain:" has 5 letters, so 5 * 18 / 5 + 4 = 22.
    int letters = 0;
    for (unsigned char c : text) letters += (c & 0xC0) != 0x80;  // UTF-8 lead bytes
    return letters * 18 / 5 + 4;
}

constexpr RowPart kName = RowPart::Name, kControl = RowPart::Control, kNumber = RowPart::Number, kUnit = RowPart::Unit;
// The layout and the handlers both take a row's ids from RowId, so they agree.
constexpr int IdOf(std::size_t row, RowPart part) { return RowId(row, part); }

RECT Box(int x, int y, int w, int h) { return RECT{x, y, x + w, y + h}; }

DialogItem Item(const char* kind, int id, RECT rect, std::string text = {}) {
    DialogItem item;
    item.kind = kind;
    item.id = id;
    item.rect = rect;
    item.text = std::move(text);
    return item;
}

DialogTemplate MakeLayout(const std::vector<const ParamInfo*>& table, bool profile, bool response) {
    DialogTemplate layout;
    layout.id = kParameterLayoutId;
    layout.styles = {"CHILD"};
    // Two columns at most: a longer table grows downwards and scrolls.
    const int columns = static_cast<int>(table.size()) > kRowsPerColumn ? 2 : 1;
    // Rows per column round up: 13 entries give 2 columns of 7 rows. An empty table still gets one
    // row of height.
    const int rows = std::max<int>(1, (static_cast<int>(table.size()) + columns - 1) / columns);
    // The widest name and unit set the columns.
    int nameWidth = 40, unitWidth = 8, toggleWidth = 0;
    for (const ParamInfo* p : table) {
        // A toggle has no name label, so its caption only sets a minimum column width (12 more
        // units for the box); the other kinds set the shared name width.
        if (p->kind == ParamKind::Toggle) toggleWidth = std::max(toggleWidth, TextWidth(p->name) + 12);
        else nameWidth = std::max(nameWidth, TextWidth(std::string(p->name) + ":"));
        unitWidth = std::max(unitWidth, TextWidth(p->unit));
    }
    // For example, one entry "Gain" with unit "dB" keeps the minimum name width of 40, and the
    // unit needs 2 * 18 / 5 + 4 = 11, so the column is 40 + 100 + 36 + 11 + 8 + 10 = 205.
    const int columnWidth =
        std::max(nameWidth + kFaderWidth + kNumberWidth + unitWidth + 8, toggleWidth) + kGap;
    // The gap after the last column and the spare 4 units of the last row are left out: the
    // one-entry example is 14 + 205 - 10 = 209 wide and 14 + 16 - 4 = 26 high.
    layout.size = SIZE{2 * kMargin + columns * columnWidth - kGap, 2 * kMargin + rows * kRowHeight - 4};
    // The profile part is placed before the response part, so when both are present the button
    // sits below the plot.
    if (profile) {
        // Below the rows, as wide as the page (and never narrower than a readable plot).
        layout.size.cx = std::max<LONG>(layout.size.cx, 240);
        const int top = static_cast<int>(layout.size.cy);
        layout.items.push_back(Item("LTEXT", kProfileLabelId, Box(kMargin, top, 120, 8), "Rauschprofil:"));
        layout.items.push_back(Item("FRAME", kProfileFrameId,
                                    Box(kMargin, top + 10, static_cast<int>(layout.size.cx) - 2 * kMargin, kProfileHeight)));
        layout.size.cy += 10 + kProfileHeight + kMargin;
    }
    if (response) {
        // Below the rows: the button, and beside it the name of what the effect rings with.
        layout.size.cx = std::max<LONG>(layout.size.cx, 240);
        const int top = static_cast<int>(layout.size.cy);
        layout.items.push_back(Item("PUSHBUTTON", kResponseButtonId, Box(kMargin, top, kResponseButtonWidth, kResponseHeight),
                                    "Impulsantwort laden..."));
        const int x = kMargin + kResponseButtonWidth + 4;
        layout.items.push_back(
            Item("LTEXT", kResponseNameId, Box(x, top + 3, static_cast<int>(layout.size.cx) - kMargin - x, 8)));
        layout.size.cy += kResponseHeight + kMargin;
    }
    for (std::size_t i = 0; i < table.size(); ++i) {
        const ParamInfo& p = *table[i];
        // i / rows picks the column and i % rows the row, so a column fills from top to bottom
        // before the next one starts.
        const int x = kMargin + static_cast<int>(i) / rows * columnWidth;
        const int y = kMargin + static_cast<int>(i) % rows * kRowHeight;
        const int controlX = x + nameWidth + 2;
        if (p.kind == ParamKind::Toggle) {
            // A toggle is one check box across the column, captioned with its name.
            layout.items.push_back(Item("CHECKBOX", IdOf(i, kControl), Box(x, y + 2, columnWidth - kGap, 10), p.name));
            continue;
        }
        layout.items.push_back(Item("LTEXT", IdOf(i, kName), Box(x, y + 3, nameWidth, 8), std::string(p.name) + ":"));
        if (p.kind == ParamKind::Choice) {
            DialogItem list = Item("COMBOBOX", IdOf(i, kControl), Box(controlX, y, kFaderWidth, 80));
            list.styles = {"DROPDOWNLIST"};
            list.listItems.assign(p.choices.begin(), p.choices.end());
            layout.items.push_back(std::move(list));
            continue;
        }
        DialogItem fader = Item("CONTROL", IdOf(i, kControl), Box(controlX, y, kFaderWidth, 13), "FaderCtrl");
        // The fader moves in whole steps from 0 to FaderSteps; FaderPosition and ValueAtPosition
        // convert between steps and values.
        fader.properties = {{"Minimum", "0"}, {"Maximum", std::to_string(FaderSteps(p))}};
        layout.items.push_back(std::move(fader));
        DialogItem number = Item("EDITTEXT", IdOf(i, kNumber), Box(controlX + kFaderWidth + 3, y + 1, kNumberWidth, 12));
        number.styles = {"RIGHT"};
        layout.items.push_back(std::move(number));
        layout.items.push_back(
            Item("LTEXT", IdOf(i, kUnit), Box(controlX + kFaderWidth + kNumberWidth + 6, y + 3, unitWidth, 8), p.unit));
    }
    return layout;
}

class ParameterDialog : public PageDialog {
public:
    // profile_ and response_ stay null when the effect lacks those interfaces, and their parts
    // then get no handlers and no view.
    ParameterDialog(const DialogTemplate& layout, IEffectParameters* effect, const std::vector<const ParamInfo*>& table)
        : PageDialog(layout), effect_(effect), profile_(effect), response_(effect), table_(table) {
        if (response_) AddCommand(kResponseButtonId, kResponseButtonId, [this](UINT) { OnLoadResponse(); });
        for (std::size_t i = 0; i < table_.size(); ++i) {
            const LONG index = static_cast<LONG>(i);
            switch (table_[i]->kind) {
            case ParamKind::Toggle:
                AddCommand(IdOf(i, kControl), IdOf(i, kControl), [this, index](UINT) { OnToggle(index); });
                break;
            case ParamKind::Choice:
                AddControl(CBN_SELCHANGE, IdOf(i, kControl), IdOf(i, kControl), [this, index](UINT) { OnChoice(index); });
                break;
            default:
                AddEventSink(IdOf(i, kControl), DISPID_FADER_EVENT_CHANGED,
                             [this, index](const ControlEvent& e) { OnFader(index, e.Long(0)); });
                // Each edit of the field sets the value at once, provided it parses.
                AddControl(EN_CHANGE, IdOf(i, kNumber), IdOf(i, kNumber), [this, index](UINT) { OnNumber(index); });
                // Left, the field shows what the effect kept instead of what was typed.
                AddControl(EN_KILLFOCUS, IdOf(i, kNumber), IdOf(i, kNumber),
                           [this, i](UINT) { Show(i, Value(i), true); });
                break;
            }
        }
    }

    ~ParameterDialog() override { profileView_.DestroyWindow(); }

    bool OnInitDialog() override {
        PageDialog::OnInitDialog();
        // Only an effect with a noise profile gets the plot view, which matches the frame Bind put
        // in the layout.
        if (CWnd* frame = profile_ ? GetDlgItem(kProfileFrameId) : nullptr)
            profileView_.Create("", WS_CHILD | WS_VISIBLE, frame->GetClientRect(), frame, kProfileViewId);
        Refresh();
        return true;
    }

    void Refresh() override {
        // Every number field is rewritten, which drops anything half typed.
        for (std::size_t i = 0; i < table_.size(); ++i) Show(i, Value(i), true);
        if (profile_ && profileView_.GetSafeHwnd()) {
            std::vector<float> bins;
            CSafeArray held;
            VARTYPE type = VT_EMPTY;
            // Only an S_OK answer holding a float array fills the plot; any other answer gives it
            // an empty profile.
            if (profile_->GetNoiseProfile(&held) == S_OK && held.get() &&
                SUCCEEDED(SafeArrayGetVartype(held, &type)) && type == VT_R4)
                bins.assign(held.data<float>(), held.data<float>() + held.size());
            profileView_.SetProfile(std::move(bins));
        }
        if (response_) {
            CComBSTR name;
            const HRESULT hr = response_->GetResponseName(&name);
            // Any answer other than S_OK shows the built-in caption; an empty name shows a generic
            // caption for a loaded response.
            SetDlgItemText(kResponseNameId, hr != S_OK ? "Eingebauter Hall"
                                            : name.Length() ? BstrToUtf8(name) : "Eigene Impulsantwort");
        }
    }

private:
    float Value(std::size_t i) const {
        // The table's initial value remains if GetParameter leaves v untouched.
        float v = table_[i]->initial;
        effect_->GetParameter(static_cast<LONG>(i), &v);
        return v;
    }

    // Puts the value into the row's controls; the number only when `number` (not while
    // the user types it).
    void Show(std::size_t i, float value, bool number) {
        const ParamInfo& p = *table_[i];
        // While updating_ is set, the change handlers ignore any notification these setters raise,
        // so showing a value never writes it back into the effect.
        updating_ = true;
        if (CWnd* control = GetDlgItem(IdOf(i, kControl))) {
            switch (p.kind) {
            case ParamKind::Toggle:
                control->SetCheck(value >= 0.5f ? BST_CHECKED : BST_UNCHECKED);
                break;
            case ParamKind::Choice:
                // A choice's value is the index of its list entry.
                control->SetCurSel(static_cast<int>(value));
                break;
            default:
                if (CComQIPtr<IFaderCtrl> fader{control->GetControlUnknown()}) fader->SetValue(FaderPosition(p, value));
                if (number) SetDlgItemText(IdOf(i, kNumber), FormatValue(p, value));
                break;
            }
        }
        updating_ = false;
    }

    // Into the effect; what it kept (clamped, rounded) is shown.
    void Set(LONG index, float value, bool number) {
        // Reading the value back shows what the effect holds after the call, whether it took the
        // value, clamped it or kept the old one.
        effect_->SetParameter(index, value);
        Show(static_cast<std::size_t>(index), Value(static_cast<std::size_t>(index)), number);
        Changed();
    }

    void OnFader(LONG index, LONG position) {
        // Moving the fader also rewrites the number field.
        if (!updating_) Set(index, ValueAtPosition(*table_[static_cast<std::size_t>(index)], position), true);
    }
    void OnNumber(LONG index) {
        float value = 0;
        // number is false so the field being typed in is not reformatted under the cursor; text
        // that ParseValue rejects changes nothing.
        if (!updating_ && ParseValue(GetDlgItemText(IdOf(static_cast<std::size_t>(index), kNumber)), &value))
            Set(index, value, false);
    }
    void OnToggle(LONG index) {
        // Any check state other than checked counts as off.
        if (CWnd* box = GetDlgItem(IdOf(static_cast<std::size_t>(index), kControl)); box && !updating_)
            Set(index, box->GetCheck() == BST_CHECKED ? 1.0f : 0.0f, true);
    }
    void OnChoice(LONG index) {
        CWnd* list = GetDlgItem(IdOf(static_cast<std::size_t>(index), kControl));
        // With no selection (index below zero), nothing changes.
        if (list && !updating_ && list->GetCurSel() >= 0) Set(index, static_cast<float>(list->GetCurSel()), true);
    }

    // A file the effect cannot take leaves its response as it was.
    void OnLoadResponse() {
        // The dialog accepts only existing files, defaults to .wav and offers the three filter
        // choices.
        CFileDialog dialog(true, "wav", {}, CFileDialog::OFN_FILEMUSTEXIST | CFileDialog::OFN_HIDEREADONLY,
                           kResponseFilter, this);
        if (dialog.DoModal() != IDOK) return;
        const std::string path = dialog.GetPathName();
        if (FAILED(response_->LoadResponse(PathBstr(path)))) {
            AfxMessageBox("Die Datei „" + path +
                              "“ kann nicht als Impulsantwort geladen werden (WAV oder FLAC, ein oder zwei Kanäle, "
                              "höchstens 20 Sekunden).",
                          MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        // Refresh shows the new response's name; Changed follows only a load the effect accepted.
        Refresh();
        Changed();
    }

    CComPtr<IEffectParameters> effect_;
    CComQIPtr<INoiseProfile> profile_;
    CComQIPtr<IImpulseResponse> response_;
    std::vector<const ParamInfo*> table_;
    NoiseProfileView profileView_;
    bool updating_ = false;
};

}  // namespace

bool ParameterPage::Bind(IUnknown* object) {
    CComQIPtr<IEffectParameters> effect(object);
    LONG count = 0;
    // The earlier binding stays untouched until every parameter's info has been read; a failure or
    // a null info refuses the object.
    if (!effect || FAILED(effect->GetParameterCount(&count))) return false;
    std::vector<const ParamInfo*> table;
    for (LONG i = 0; i < count; ++i) {
        const ParamInfo* info = nullptr;
        if (FAILED(effect->GetParameterInfo(i, &info)) || !info) return false;
        table.push_back(info);
    }
    title_.clear();
    // The title is the transform's name when the object has one; otherwise Title falls back to a
    // fixed caption.
    if (CComQIPtr<IAudioTransform> transform{object}) {
        CComBSTR name;
        if (SUCCEEDED(transform->GetName(&name)) && name) title_ = BstrToUtf8(name);
    }
    effect_ = effect;
    table_ = std::move(table);
    // The profile and response parts are added when the bound object itself answers for those
    // interfaces.
    layout_ = MakeLayout(table_, CComQIPtr<INoiseProfile>(object) != nullptr, CComQIPtr<IImpulseResponse>(object) != nullptr);
    return true;
}

void ParameterPage::Unbind() {
    effect_.Release();
    table_.clear();
    // Rebuilding an empty layout keeps Layout valid while unbound.
    layout_ = MakeLayout(table_, false, false);
}

std::string ParameterPage::Title() const { return title_.empty() ? "Einstellungen" : title_; }

std::unique_ptr<PageDialog> ParameterPage::MakeDialog() {
    // The dialog receives the table and layout as they are at activation.
    return std::make_unique<ParameterDialog>(layout_, effect_, table_);
}

// Layout must be usable before the first Bind, so an empty layout is built here.
ParameterPage::ParameterPage() : layout_(MakeLayout({}, false, false)) {}

}  // namespace effectpages
