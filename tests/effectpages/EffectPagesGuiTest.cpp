// The effect pages on screen (Xvfb): every built-in effect's pages open in a host window
// showing its parameter table (a picture of each is left in the build folder); what the
// user does on a page reaches the effect at once, also while it processes, and marks the
// page dirty until Apply; Show shows what changed from outside; the volume curve's
// editor adds, moves and removes points.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include "common/engine/Effects.h"
#include "common/engine/Engine.h"
#include "common/engine/Transform.h"
#include "common/engine/VolumeCurve.h"
#include "effectpages/CurvePage.h"
#include "effectpages/EffectPages.h"
#include "effectpages/ParameterPage.h"
#include "effectpages/ParameterScale.h"
#include "platform/com/Stream.h"
#include "platform/com/Variant.h"
#include "platform/ui/ControlInterfaces.h"
#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/UiHost.h"
#include "platform/ui/UserPrompt.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "tests/common/PageHost.h"
#include "tests/common/ShotFile.h"
#include "tests/common/ToneWav.h"
#include "tests/common/WxTestSupport.h"

namespace {

using effectpages::RowId;
using effectpages::RowPart;
using sonorith::effects::ParamInfo;
using sonorith::effects::ParamKind;

// The toolkit animates a check box into its new state; the pictures are to show the state.
void StopToolkitAnimations() {
    auto settings = GtkFunction<void* (*)()>("gtk_settings_get_default");
    auto set = GtkFunction<void (*)(void*, const char*, ...)>("g_object_set");
    if (settings && set && settings()) set(settings(), "gtk-enable-animations", 0, nullptr);
}

::testing::Environment* const gEnvironment = testcommon::AddWxTestEnvironment("effect_pages_gui_tests", [] {
    StopToolkitAnimations();
    AfxEnableControlContainer();
    SonorithRegisterStaticClasses();
    EffectPagesRegisterStaticClasses();
});

std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

class RecordingSite : public ComObject<RecordingSite, IPropertyPageSite> {
public:
    HRESULT OnStatusChange(DWORD flags) override {
        statuses.push_back(flags);
        return S_OK;
    }
    HRESULT GetLocaleID(LCID* locale) override {
        *locale = 0x0407;
        return S_OK;
    }
    HRESULT GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*) override { return E_NOTIMPL; }
    std::vector<DWORD> statuses;
};

using testcommon::PageHost;

CComPtr<IAudioTransform> MakeEffect(REFCLSID clsid) {
    CComPtr<IAudioTransform> effect;
    EXPECT_EQ(effect.CoCreateInstance(clsid), S_OK);
    if (effect) {
        EXPECT_EQ(effect->Init(44100, 2), S_OK);
        effect->SetRange(0, 44100);
    }
    return effect;
}

// A page of `effect` open in its own host window, as the apply dialog opens it.
struct OpenPage {
    OpenPage(REFCLSID pageClass, IUnknown* effect) {
        site = MakeComObject<RecordingSite>();
        EXPECT_EQ(page.CoCreateInstance(pageClass), S_OK);
        if (!page) return;
        EXPECT_EQ(page->SetPageSite(site), S_OK);
        EXPECT_EQ(page->SetObjects(1, &effect), S_OK);
        EXPECT_EQ(page->GetPageInfo(&info), S_OK);
        title = info.pszTitle ? win::Utf16ToUtf8(info.pszTitle) : "";
        CoTaskMemFree(info.pszTitle);
        EXPECT_TRUE(info.size.cx > 0 && info.size.cy > 0);
        if (!host.Make(info.size)) return;
        const RECT area = MakeRect(0, 0, info.size.cx, info.size.cy);
        EXPECT_EQ(page->Activate(host.GetSafeHwnd(), &area, FALSE), S_OK);
        EXPECT_EQ(page->Show(SW_SHOW), S_OK);
        // The page is a panel in the host.
        shown = testcommon::PumpUntilPageShown([this] { return WxWindowOf(&host); });
    }
    ~OpenPage() {
        if (page) {
            page->Deactivate();
            page->SetObjects(0, nullptr);
            page->SetPageSite(nullptr);
        }
        host.DestroyWindow();
        testcommon::SyncWithDisplay();
    }
    // A picture once the page has drawn itself (more than one colour on screen).
    void Screenshot(const std::string& name) {
        const testcommon::ShotFile path(std::string(SONAVELLE_BUILD_DIR) + "/effect-page-" + name + ".png");
        EXPECT_TRUE(testcommon::PumpUntil([&] {
            wxImage shot;
            if (!SaveWindowScreenshot(WxWindowOf(&host), path.Taken()) || !shot.LoadFile(path.Taken(), wxBITMAP_TYPE_PNG))
                return false;
            const unsigned char* rgb = shot.GetData();
            const std::size_t bytes = std::size_t(shot.GetWidth()) * std::size_t(shot.GetHeight()) * 3;
            for (std::size_t i = 3; i < bytes; ++i)
                if (rgb[i] != rgb[i % 3]) return true;
            return false;
        })) << path.Path();
    }

    CComPtr<RecordingSite> site;
    CComPtr<IPropertyPage> page;
    PROPPAGEINFO info;
    std::string title;
    PageHost host;
    bool shown = false;
};

const ParamInfo& Info(IUnknown* effect, LONG index) {
    const ParamInfo* info = nullptr;
    CComQIPtr<IEffectParameters>(effect)->GetParameterInfo(index, &info);
    return *info;
}
float Value(IUnknown* effect, LONG index) {
    float v = NAN;
    CComQIPtr<IEffectParameters>(effect)->GetParameter(index, &v);
    return v;
}

// What a row of the generic page shows against the effect's value: the fader's
// position, the number, the check or the choice.
void ExpectRowShows(OpenPage& open, IUnknown* effect, LONG index) {
    const ParamInfo& info = Info(effect, index);
    const float value = Value(effect, index);
    SCOPED_TRACE(info.name);
    wxWindow* control = open.host.Find(RowId(std::size_t(index), RowPart::Control));
    ASSERT_NE(control, nullptr);
    switch (info.kind) {
    case ParamKind::Toggle:
        EXPECT_EQ(static_cast<wxCheckBox*>(control)->GetValue(), value >= 0.5f);
        break;
    case ParamKind::Choice: {
        auto* list = static_cast<wxComboBox*>(control);
        ASSERT_EQ(list->GetCount(), info.choices.size());
        EXPECT_EQ(list->GetSelection(), int(value));
        EXPECT_EQ(Utf8(list->GetValue()), info.choices[std::size_t(value)]);
        break;
    }
    default: {
        CComQIPtr<IFaderCtrl> fader(CWnd::FromHandle(ToHandle(control))->GetControlUnknown());
        ASSERT_TRUE(fader);
        LONG position = -1, maximum = -1;
        fader->GetValue(&position);
        fader->GetMaximum(&maximum);
        EXPECT_EQ(maximum, effectpages::FaderSteps(info));
        EXPECT_EQ(position, effectpages::FaderPosition(info, value));
        auto* number = static_cast<wxTextCtrl*>(open.host.Find(RowId(std::size_t(index), RowPart::Number)));
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(Utf8(number->GetValue()), effectpages::FormatValue(info, value));
        break;
    }
    }
}

struct EffectCase {
    const CLSID* clsid;
    const char* name;  // of the picture
};
const EffectCase kEffects[] = {
    {&CLSID_Volume, "lautstaerke"},
    {&CLSID_VolumeCurve, "lautstaerkekurve"},
    {&CLSID_Fades, "faden"},
    {&CLSID_ChannelMix, "kanalmischer"},
    {&CLSID_DynamicsProcessor, "dynamik"},
    {&CLSID_Limiter, "limiter"},
    {&CLSID_MultibandCompressor, "multiband"},
    {&CLSID_Echo, "echo"},
    {&CLSID_Reverb, "nachhall"},
    {&CLSID_ConvolutionReverb, "faltungshall"},
    {&CLSID_Flanger, "flanger"},
    {&CLSID_Chorus, "chorus"},
    {&CLSID_Distortion, "verzerrung"},
    {&CLSID_Harmonizer, "harmonisierer"},
    {&CLSID_Transpose, "transponieren"},
    {&CLSID_TimeStretch, "zeitdehnung"},
    {&CLSID_ToneGenerator, "signalgenerator"},
    {&CLSID_Equalizer, "equalizer"},
    {&CLSID_StereoWidener, "stereoverbreiter"},
    {&CLSID_PhonoFilter, "phonofilter"},
    {&CLSID_HighFrequencySynthesis, "hochfrequenz"},
    {&CLSID_Snapstil, "snapstil"},
    {&CLSID_Peakmend, "peakmend"},
    {&CLSID_Quietra, "quietra"},
};

// Every page of every effect opens; the generic page has a row per parameter, showing
// its value, inside the size the page asked for.
TEST(EffectPages, EveryEffectsPagesShowItsParameters) {
    for (const EffectCase& c : kEffects) {
        SCOPED_TRACE(c.name);
        CComPtr<IAudioTransform> effect = MakeEffect(*c.clsid);
        ASSERT_TRUE(effect);
        CAUUID pages;
        ASSERT_EQ(effect->GetPages(&pages), S_OK);
        ASSERT_GE(pages.cElems, 1u);
        for (ULONG p = 0; p < pages.cElems; ++p) {
            OpenPage open(pages.pElems[p], effect);
            ASSERT_TRUE(open.shown);
            EXPECT_FALSE(open.title.empty());
            if (pages.pElems[p] != CLSID_EffectParameterPage) {
                open.Screenshot(std::string(c.name) + "-" + std::to_string(p));
                continue;
            }
            CComBSTR name;
            effect->GetName(&name);
            EXPECT_EQ(open.title, name.ToUtf8());
            LONG count = 0;
            CComQIPtr<IEffectParameters>(effect)->GetParameterCount(&count);
            for (LONG i = 0; i < count; ++i) {
                ExpectRowShows(open, effect, i);
                // Nothing of a row is cut off by the edge of the page's layout.
                for (RowPart part : {RowPart::Name, RowPart::Control, RowPart::Number, RowPart::Unit})
                    if (wxWindow* w = open.host.Find(RowId(std::size_t(i), part))) {
                        EXPECT_LE(w->GetRect().GetRight(), w->GetParent()->GetSize().x) << i;
                        EXPECT_LE(w->GetRect().GetBottom(), w->GetParent()->GetSize().y) << i;
                    }
            }
            EXPECT_EQ(open.host.Find(RowId(std::size_t(count), RowPart::Control)), nullptr);
            open.Screenshot(c.name);
        }
        CoTaskMemFree(pages.pElems);
    }
}

enum class Act { FaderToEnd, FaderToStart, Type, Toggle, Choose };
struct UserCase {
    const CLSID* clsid;
    LONG index;
    Act act;
    const char* typed;  // Type
    float expected;     // NAN: the parameter's maximum (FaderToEnd) or minimum (FaderToStart)
};

// Fader, number, check box and list each put the user's value into the effect at once;
// the page is dirty from then, tells its site, and is clean after Apply.
TEST(EffectPages, WhatTheUserDoesReachesTheEffectAndMarksThePageDirty) {
    const UserCase cases[] = {
        {&CLSID_Echo, 0, Act::FaderToEnd, nullptr, NAN},
        {&CLSID_Chorus, 6, Act::FaderToStart, nullptr, NAN},  // voices, an integer
        {&CLSID_Volume, 0, Act::Type, "-6,5", -6.5f},
        {&CLSID_Equalizer, 3, Act::Type, "40", 12.0f},  // kept in range
        {&CLSID_DynamicsProcessor, 10, Act::Toggle, nullptr, 0.0f},
        {&CLSID_Distortion, 1, Act::Choose, nullptr, 2.0f},
    };
    for (const UserCase& c : cases) {
        CComPtr<IAudioTransform> effect = MakeEffect(*c.clsid);
        const ParamInfo& info = Info(effect, c.index);
        SCOPED_TRACE(info.name);
        OpenPage open(CLSID_EffectParameterPage, effect);
        ASSERT_TRUE(open.shown);
        EXPECT_EQ(open.page->IsPageDirty(), S_FALSE);
        wxWindow* control = open.host.Find(RowId(std::size_t(c.index), RowPart::Control));
        ASSERT_NE(control, nullptr);
        float expected = c.expected;
        switch (c.act) {
        case Act::FaderToEnd:
        case Act::FaderToStart: {
            const bool end = c.act == Act::FaderToEnd;
            testcommon::SendLeftClick(control, wxPoint(end ? control->GetSize().x - 1 : 0, control->GetSize().y / 2));
            expected = end ? info.maximum : info.minimum;
            break;
        }
        case Act::Type:
            // As typing does: the text changes and the control says so.
            static_cast<wxTextCtrl*>(open.host.Find(RowId(std::size_t(c.index), RowPart::Number)))->SetValue(c.typed);
            break;
        case Act::Toggle: {
            auto* box = static_cast<wxCheckBox*>(control);
            box->SetValue(!box->GetValue());
            wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
            e.SetEventObject(box);
            e.SetInt(box->GetValue());
            box->GetEventHandler()->ProcessEvent(e);
            break;
        }
        case Act::Choose: {
            auto* list = static_cast<wxComboBox*>(control);
            list->SetSelection(int(c.expected));
            wxCommandEvent e(wxEVT_COMBOBOX, list->GetId());
            e.SetEventObject(list);
            e.SetInt(int(c.expected));
            list->GetEventHandler()->ProcessEvent(e);
            break;
        }
        }
        EXPECT_EQ(Value(effect, c.index), expected);
        // The fader follows a typed number; the number follows the fader (a typed
        // number is left as typed).
        if (c.act != Act::Type) ExpectRowShows(open, effect, c.index);
        LONG position = -1;
        if (c.act == Act::Type) {
            CComQIPtr<IFaderCtrl>(CWnd::FromHandle(ToHandle(control))->GetControlUnknown())->GetValue(&position);
            EXPECT_EQ(position, effectpages::FaderPosition(info, expected));
        }
        EXPECT_EQ(open.page->IsPageDirty(), S_OK);
        ASSERT_FALSE(open.site->statuses.empty());
        EXPECT_TRUE(open.site->statuses.back() & PROPPAGESTATUS_DIRTY);
        EXPECT_EQ(open.page->Apply(), S_OK);
        EXPECT_EQ(open.page->IsPageDirty(), S_FALSE);
        EXPECT_EQ(Value(effect, c.index), expected);
    }
}

// A typed value out of range or not a number stayed in the field once it was left.
TEST(EffectPages, ALeftNumberFieldShowsTheValueTheEffectKept) {
    for (const char* typed : {"abc", "99999", "-99999"}) {
        SCOPED_TRACE(typed);
        CComPtr<IAudioTransform> effect = MakeEffect(CLSID_Echo);
        OpenPage open(CLSID_EffectParameterPage, effect);
        ASSERT_TRUE(open.shown);
        auto* number = static_cast<wxTextCtrl*>(open.host.Find(RowId(0, RowPart::Number)));
        ASSERT_NE(number, nullptr);
        number->SetValue(typed);
        wxFocusEvent left(wxEVT_KILL_FOCUS, number->GetId());
        left.SetEventObject(number);
        number->GetEventHandler()->ProcessEvent(left);
        ExpectRowShows(open, effect, 0);
    }
}

// The page runs on the user-interface thread while audio runs through the effect.
TEST(EffectPages, AChangeReachesTheEffectWhileItProcesses) {
    CComPtr<IAudioTransform> effect = MakeEffect(CLSID_Volume);
    OpenPage open(CLSID_EffectParameterPage, effect);
    ASSERT_TRUE(open.shown);
    std::atomic<bool> stop{false};
    std::atomic<float> last{0};
    std::thread audio([&] {
        effect->Reset();
        while (!stop) {
            CSafeArray block(VT_R4, 2 * 512);
            std::fill_n(block.data<float>(), 2 * 512, 1.0f);
            CSafeArray out;
            if (FAILED(effect->Process(block, &out))) break;
            last = block.data<float>()[2 * 512 - 1];
        }
    });
    static_cast<wxTextCtrl*>(open.host.Find(RowId(0, RowPart::Number)))->SetValue("-6");
    const float target = std::pow(10.0f, -6.0f / 20);
    EXPECT_TRUE(testcommon::PumpUntil([&] { return std::fabs(last - target) < 1e-5f; }));
    stop = true;
    audio.join();
}

// Show re-reads the effect: a value set from outside (a preset chosen) appears.
TEST(EffectPages, ShowShowsWhatChangedFromOutside) {
    CComPtr<IAudioTransform> effect = MakeEffect(CLSID_Echo);
    OpenPage open(CLSID_EffectParameterPage, effect);
    ASSERT_TRUE(open.shown);
    CComQIPtr<IEffectParameters>(effect)->SetParameter(0, 700);
    CComQIPtr<IStaticFilterPreset>(effect)->SelectPreset(0);
    CComQIPtr<IEffectParameters>(effect)->SetParameter(1, 12);
    ASSERT_EQ(open.page->Show(SW_SHOW), S_OK);
    LONG count = 0;
    CComQIPtr<IEffectParameters>(effect)->GetParameterCount(&count);
    for (LONG i = 0; i < count; ++i) ExpectRowShows(open, effect, i);
    EXPECT_EQ(open.page->IsPageDirty(), S_FALSE);  // nothing the user did
}

// Pixels of the profile's line colour in a window's picture.
int ProfileLinePixels(wxWindow* window, const std::string& path) {
    const testcommon::ShotFile file(path);
    wxImage shot;
    if (!SaveWindowScreenshot(window, file.Taken()) || !shot.LoadFile(file.Taken(), wxBITMAP_TYPE_PNG)) return -1;
    int count = 0;
    const unsigned char* rgb = shot.GetData();
    for (std::size_t i = 0; i + 2 < std::size_t(shot.GetWidth()) * std::size_t(shot.GetHeight()) * 3; i += 3)
        count += std::abs(rgb[i] - 30) < 20 && std::abs(rgb[i + 1] - 90) < 20 && std::abs(rgb[i + 2] - 180) < 20;
    return count;
}

// The noise reduction's page draws the profile it holds, also one given after the page
// opened (the noise analysis hands it over); other effects' pages have no plot.
TEST(EffectPages, NoiseReductionPageDrawsTheHeldProfile) {
    constexpr int kPlot = 1092;
    {
        OpenPage other(CLSID_EffectParameterPage, MakeEffect(CLSID_Snapstil));
        ASSERT_TRUE(other.shown);
        EXPECT_EQ(other.host.Find(kPlot), nullptr);
    }
    CComPtr<IAudioTransform> effect = MakeEffect(CLSID_Quietra);
    OpenPage open(CLSID_EffectParameterPage, effect);
    ASSERT_TRUE(open.shown);
    wxWindow* plot = open.host.Find(kPlot);
    ASSERT_NE(plot, nullptr);
    const std::string before = std::string(SONAVELLE_BUILD_DIR) + "/effect-page-quietra-ohne-profil.png";
    EXPECT_TRUE(testcommon::PumpUntil([&] { return ProfileLinePixels(plot, before) == 0; })) << "a line without a profile";

    // Pink-ish noise: falling with frequency, so the line runs from top left downwards.
    CSafeArray profile(VT_R4, 1025);
    for (int k = 0; k < 1025; ++k) profile.data<float>()[k] = 0.05f / std::sqrt(1.0f + float(k));
    ASSERT_EQ(CComQIPtr<INoiseProfile>(effect)->SetNoiseProfile(profile), S_OK);
    ASSERT_EQ(open.page->Show(SW_SHOW), S_OK);
    const std::string after = std::string(SONAVELLE_BUILD_DIR) + "/effect-page-quietra-profil.png";
    EXPECT_TRUE(testcommon::PumpUntil([&] { return ProfileLinePixels(plot, after) > plot->GetSize().x / 2; }))
        << "the profile was not drawn: " << after;
    EXPECT_EQ(open.page->IsPageDirty(), S_FALSE);
}

// The convolution reverb's page loads an impulse response from the file the user picks and
// names it (the state then carries both); a file it cannot take gives a message naming the
// file and keeps the response; other effects' pages have no such button.
TEST(EffectPages, ConvolutionReverbPageLoadsTheUsersImpulseResponse) {
    {
        OpenPage other(CLSID_EffectParameterPage, MakeEffect(CLSID_Reverb));
        ASSERT_TRUE(other.shown);
        EXPECT_EQ(other.host.Find(effectpages::kResponseButtonId), nullptr);
    }
    const std::string folder = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const std::string wav = folder + "/page-response.wav", text = folder + "/page-response.txt";
    testcommon::WriteTone(wav, 300);
    std::ofstream(text) << "not a sound file";
    CComPtr<IAudioTransform> effect = MakeEffect(CLSID_ConvolutionReverb);
    OpenPage open(CLSID_EffectParameterPage, effect);
    ASSERT_TRUE(open.shown);
    wxWindow* button = open.host.Find(effectpages::kResponseButtonId);
    wxWindow* name = open.host.Find(effectpages::kResponseNameId);
    ASSERT_TRUE(button && name);
    for (wxWindow* w : {button, name}) {
        EXPECT_LE(w->GetRect().GetRight(), w->GetParent()->GetSize().x);
        EXPECT_LE(w->GetRect().GetBottom(), w->GetParent()->GetSize().y);
    }
    EXPECT_EQ(Utf8(name->GetLabel()), "Eingebauter Hall");
    auto press = [&] {
        wxCommandEvent e(wxEVT_BUTTON, button->GetId());
        e.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(e);
    };
    auto saved = [&] {
        CComPtr<IStream> stream;
        EXPECT_EQ(CreateMemoryStream(&stream), S_OK);
        EXPECT_EQ(effect->Save(stream), S_OK);
        std::vector<BYTE> bytes;
        EXPECT_EQ(GetMemoryStreamData(stream, &bytes), S_OK);
        return bytes;
    };
    const auto plain = saved();

    ScriptedPrompt prompt;
    IUserPrompt* before = &GetUserPrompt();
    SetUserPrompt(&prompt);
    prompt.CancelFile();
    press();
    EXPECT_EQ(open.page->IsPageDirty(), S_FALSE);
    prompt.AnswerFile({wav});
    press();
    EXPECT_EQ(Utf8(name->GetLabel()), "page-response.wav");
    EXPECT_EQ(open.page->IsPageDirty(), S_OK);
    const auto loaded = saved();
    EXPECT_GE(loaded.size(), plain.size() + 300 * 4);  // the response's samples
    EXPECT_NE(std::string(loaded.begin(), loaded.end()).find("page-response.wav"), std::string::npos);
    open.Screenshot("faltungshall-impulsantwort");

    prompt.AnswerFile({text});
    press();
    SetUserPrompt(before);
    ASSERT_EQ(prompt.Asked().size(), 4u);
    EXPECT_EQ(prompt.Asked()[0].kind, ScriptedPrompt::Kind::File);
    EXPECT_NE(prompt.Asked()[0].text.find("*.flac"), std::string::npos);
    EXPECT_EQ(prompt.Asked()[3].kind, ScriptedPrompt::Kind::Message);
    EXPECT_NE(prompt.Asked()[3].text.find("„" + text + "“"), std::string::npos) << prompt.Asked()[3].text;
    EXPECT_EQ(Utf8(name->GetLabel()), "page-response.wav");
    EXPECT_EQ(saved(), loaded);
    std::remove(wav.c_str());
    std::remove(text.c_str());
}

// The curve editor: a click adds a point where it was made, a drag moves it (never past
// its neighbour), a right-click removes it; points set from outside appear on Show.
TEST(EffectPages, CurveEditorAddsMovesAndRemovesPoints) {
    CComPtr<IAudioTransform> effect = MakeEffect(CLSID_VolumeCurve);
    CComQIPtr<IVolumeCurvePoints> curve(effect);
    OpenPage open(CLSID_VolumeCurvePage, effect);
    ASSERT_TRUE(open.shown);
    EXPECT_EQ(open.title, "Kurve");
    wxWindow* view = open.host.Find(1201);
    ASSERT_NE(view, nullptr);
    const effectpages::CurveGeometry geometry(SIZE{view->GetClientSize().x, view->GetClientSize().y});
    auto at = [&](float position, float db) {
        const POINT p = geometry.At(CurvePoint{position, db});
        return wxPoint(p.x, p.y);
    };
    auto mouse = [&](wxEventType type, wxPoint p, bool left) {
        wxMouseEvent e(type);
        e.SetPosition(p);
        e.SetEventObject(view);
        e.m_leftDown = left;
        view->GetEventHandler()->ProcessEvent(e);
    };
    auto points = [&] {
        std::vector<CurvePoint> out(16);
        LONG n = 0;
        curve->GetPoints(LONG(out.size()), out.data(), &n);
        out.resize(std::size_t(n));
        return out;
    };
    auto expectPoints = [&](const std::vector<wxPoint>& pixels) {
        const auto got = points();
        ASSERT_EQ(got.size(), pixels.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            const CurvePoint want = geometry.PointAt(POINT{pixels[i].x, pixels[i].y});
            EXPECT_EQ(got[i].position, want.position) << i;
            EXPECT_EQ(got[i].gainDb, want.gainDb) << i;
        }
    };

    const wxPoint a = at(0.25f, -12), b = at(0.75f, 6), moved = at(0.5f, 0), past = at(0.9f, -24);
    testcommon::SendLeftClick(view, b);
    testcommon::SendLeftClick(view, a);
    expectPoints({a, b});
    EXPECT_NEAR(points()[0].gainDb, -12, 0.5);
    EXPECT_NEAR(points()[1].position, 0.75, 0.01);
    mouse(wxEVT_LEFT_DOWN, a, true);
    mouse(wxEVT_MOTION, moved, true);
    mouse(wxEVT_LEFT_UP, moved, false);
    expectPoints({moved, b});
    // Past its right neighbour the point stops at the neighbour's position.
    mouse(wxEVT_LEFT_DOWN, moved, true);
    mouse(wxEVT_MOTION, past, true);
    mouse(wxEVT_LEFT_UP, past, false);
    ASSERT_EQ(points().size(), 2u);
    EXPECT_EQ(points()[0].position, points()[1].position);
    EXPECT_EQ(points()[0].gainDb, geometry.PointAt(POINT{past.x, past.y}).gainDb);
    mouse(wxEVT_RIGHT_DOWN, at(points()[0].position, points()[0].gainDb), false);
    expectPoints({b});
    testcommon::SendLeftClick(view, at(0.1f, -40));
    testcommon::SendLeftClick(view, at(0.5f, -3));
    EXPECT_EQ(points().size(), 3u);
    EXPECT_EQ(open.page->IsPageDirty(), S_OK);
    open.Screenshot("kurve-bearbeitet");

    const CurvePoint outside[] = {{0.5f, -48}};
    ASSERT_EQ(curve->SetPoints(1, outside), S_OK);
    ASSERT_EQ(open.page->Show(SW_SHOW), S_OK);
    // The editor knows the new point: a right-click there removes it.
    mouse(wxEVT_RIGHT_DOWN, at(0.5f, -48), false);
    EXPECT_TRUE(points().empty());
}

// A page refuses objects it cannot edit and cannot open without one.
TEST(EffectPages, PagesRefuseObjectsTheyCannotEdit) {
    CComPtr<IAudioTransform> volume = MakeEffect(CLSID_Volume);
    CComPtr<IPropertyPage> curvePage;
    ASSERT_EQ(curvePage.CoCreateInstance(CLSID_VolumeCurvePage), S_OK);
    IUnknown* object = volume;
    EXPECT_EQ(curvePage->SetObjects(1, &object), E_NOINTERFACE);
    PageHost host;
    ASSERT_TRUE(host.Make(SIZE{200, 100}));
    const RECT area = MakeRect(0, 0, 200, 100);
    EXPECT_EQ(curvePage->Activate(host.GetSafeHwnd(), &area, FALSE), E_UNEXPECTED);
    EXPECT_EQ(curvePage->Show(SW_SHOW), E_UNEXPECTED);
    host.DestroyWindow();
}

}  // namespace
