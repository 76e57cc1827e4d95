// A LADSPA plug-in's generic page on screen (Xvfb): built from the port hints of a real
// plug-in (cmt's Freeverb where installed, else the test gain plug-in), with the scanned
// display name as its title, labelled rows, faders over the ports' ranges and toggles as
// check boxes; a picture is left in the build folder.
#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/stattext.h>

#include "LadspaTestSupport.h"
#include "common/engine/EffectHosts.h"
#include "common/engine/Effects.h"
#include "effectpages/EffectPages.h"
#include "effectpages/ParameterPage.h"
#include "effectpages/ParameterScale.h"
#include "platform/ui/ControlInterfaces.h"
#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/wx/WxSupport.h"
#include "tests/common/PageHost.h"
#include "tests/common/WxTestSupport.h"

namespace page_gui {
namespace {

using namespace ladspatest;
using effectpages::RowId;
using effectpages::RowPart;
using sonorith::effects::ParamKind;

::testing::Environment* const gEnvironment = testcommon::AddWxTestEnvironment("ladspa_gui_tests", [] {
    AfxEnableControlContainer();
    EffectPagesRegisterStaticClasses();
});

std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

using LadspaPageGui = LadspaTest;

TEST_F(LadspaPageGui, TheGenericPageShowsThePortsOfARealPlugin) {
    const bool real = std::filesystem::exists("/usr/lib/ladspa/cmt.so");
    const CLSID clsid = real ? ladspahost::ClassIdOf(1123, "freeverb3") : kGainClass;
    if (real) std::filesystem::copy_file("/usr/lib/ladspa/cmt.so", folder_ + "/cmt.so");
    else Put("gain", "gain.so");
    ASSERT_EQ(Scan(), S_OK);

    // As a chain's settings window shows it: the engine's host holds the filter.
    CComPtr<IBaseFilter> filter = CreateFilter(clsid);
    ASSERT_TRUE(filter);
    CComPtr<IAudioTransform> host = dshow_test::Create<IAudioTransform>(CLSID_DirectXTransformHost);
    ASSERT_EQ(CComQIPtr<ITransformChainItem>(host.p)->SetFilter(filter, clsid), S_OK);
    CAUUID pages;
    ASSERT_EQ(host->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    CComPtr<IPropertyPage> created;
    EXPECT_EQ(created.CoCreateInstance(pages.pElems[0]), S_OK);
    CoTaskMemFree(pages.pElems);

    testcommon::OpenPage open(created, host);
    ASSERT_TRUE(open.shown);
    EXPECT_EQ(open.title, real ? "Freeverb (Version 3)" : "Testverstärker");
    CComQIPtr<IEffectParameters> params(host.p);
    LONG count = 0;
    ASSERT_EQ(params->GetParameterCount(&count), S_OK);
    ASSERT_GT(count, 1);
    bool toggle = false;
    for (LONG i = 0; i < count; ++i) {
        const sonorith::effects::ParamInfo* info = nullptr;
        ASSERT_EQ(params->GetParameterInfo(i, &info), S_OK);
        SCOPED_TRACE(info->name);
        wxWindow* control = open.host.Find(RowId(std::size_t(i), RowPart::Control));
        ASSERT_NE(control, nullptr);
        if (info->kind == ParamKind::Toggle) {
            toggle = true;
            ASSERT_NE(dynamic_cast<wxCheckBox*>(control), nullptr);
            EXPECT_EQ(Utf8(control->GetLabel()), info->name);
            continue;
        }
        wxWindow* label = open.host.Find(RowId(std::size_t(i), RowPart::Name));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(Utf8(label->GetLabel()), std::string(info->name) + ":");
        CComQIPtr<IFaderCtrl> fader(CWnd::FromHandle(ToHandle(control))->GetControlUnknown());
        ASSERT_TRUE(fader);
        LONG maximum = -1;
        fader->GetMaximum(&maximum);
        EXPECT_EQ(maximum, effectpages::FaderSteps(*info));
    }
    EXPECT_TRUE(toggle) << "a toggled port shows as a check box";
    EXPECT_TRUE(open.Screenshot(std::string("ladspa-page-") + (real ? "freeverb3" : "gain") + ".png"));
}

}  // namespace
}  // namespace page_gui
