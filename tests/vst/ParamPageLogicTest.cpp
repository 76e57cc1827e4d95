// The parameter page's arithmetic: size and rows, scrolling, and finding a typed value.
#include <cmath>
#include <cstdio>

#include "vsthost/ParamPageLogic.h"
#include "vsthost/VSTPages.h"
#include "VstTestSupport.h"

namespace {

using namespace plugwell;
using vsttest::VstTest;

// Each case gives a parameter count, the template's height and the editor's bottom, where -1
// stands for no editor. Without an editor the expected heights fit 40 plus 22 per row: 5 rows give
// 150 and 12 rows give 304. Rows stop at 12, so 13 or 20 parameters turn on scrolling and 12 do
// not.
TEST(VstParamPage, SizeAndRows) {
    struct Case {
        int params, templateHeight, editorBottom;
        ParamPageLayout expected;
    } cases[] = {
        {5, 103, -1, {150, 5, false}},
        {20, 103, -1, {304, 12, true}},
        {12, 103, -1, {304, 12, false}},
        {13, 103, -1, {304, 12, true}},
        {0, 103, -1, {40, 0, false}},
        // With an editor of 400 × 300 the rows come from its bottom, the height stays.
        {20, 103, 300, {103, 12, true}},
        {3, 103, 300, {103, 3, false}},
        // No rectangle: the template's height decides.
        {20, 103, 103, {103, 3, true}},
    };
    // Each failure message names the parameter count and the editor bottom, so a failing row of
    // the table can be found.
    for (const Case& c : cases) {
        ParamPageLayout l = LayOutParamPage(c.params, c.templateHeight, c.editorBottom);
        EXPECT_EQ(l.height, c.expected.height) << c.params << " " << c.editorBottom;
        EXPECT_EQ(l.rows, c.expected.rows) << c.params << " " << c.editorBottom;
        EXPECT_EQ(l.scroll, c.expected.scroll) << c.params << " " << c.editorBottom;
    }
}

// ScrollFirst gets 12 visible rows out of 20, so the first row can only go from 0 to 8. PageDown
// from 4 would reach 16 and is held at 8, PageUp from 5 stops at 0, and a position of 40 is cut to
// 8.
TEST(VstParamPage, Scrolling) {
    struct Case {
        ScrollCode code;
        int first, position, expected;
    } cases[] = {
        {ScrollCode::PageDown, 4, 0, 8},  // not past the end: 20 − 12
        {ScrollCode::PageDown, 0, 0, 8},
        {ScrollCode::PageDown, 8, 0, 8},
        {ScrollCode::PageUp, 8, 0, 0},
        {ScrollCode::PageUp, 5, 0, 0},
        {ScrollCode::LineUp, 0, 0, 0},
        {ScrollCode::LineUp, 3, 0, 2},
        {ScrollCode::LineDown, 7, 0, 8},
        {ScrollCode::LineDown, 8, 0, 8},
        {ScrollCode::Position, 0, 6, 6},
        {ScrollCode::Position, 0, 40, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrollFirst(c.code, c.first, 12, 20, c.position), c.expected) << static_cast<int>(c.code) << " " << c.first;
}

// A parameter whose display is a function of its value.
struct FakeParam {
    // Every lookup starts from 0.4, and a failed lookup must leave it there.
    float value = 0.4f;
    std::function<std::string(float)> show;
    // Counts every call of the setter that Access hands out.
    int sets = 0;
    // The three lambdas capture this, so the FakeParam must outlive the ParamAccess they make up.
    // Setting goes through value, and the display is show applied to the current value.
    ParamAccess Access() {
        return {[this](float v) {
                    value = v;
                    ++sets;
                },
                [this] { return value; }, [this] { return show(value); }};
    }
};

// Formats with three decimals, as in "12.000". snprintf cuts anything longer than 31 characters.
std::string Fixed(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// Only bare numbers with six decimals lose digits, and only down to three. "0.123457" keeps its
// nonzero digits, and "3.000000 dB" is left whole because of its unit.
TEST(VstParamPage, LongNumbersLoseTheirTrailingZeros) {
    const std::pair<const char*, const char*> cases[] = {
        {"500.000000", "500.000"}, {"-12.500000", "-12.500"}, {"0.123457", "0.123457"}, {"16.000", "16.000"},
        {"2.5", "2.5"}, {"1000", "1000"}, {"-oo", "-oo"}, {"Raum", "Raum"}, {"3.000000 dB", "3.000000 dB"},
    };
    for (const auto& [shown, expected] : cases) EXPECT_EQ(ShortenDisplay(shown), expected) << shown;
}

TEST(VstParamPage, TypedValuesAreFound) {
    // At 0.75 this shows "12.000", the value that typing "12" has to find.
    auto rising16 = [](float v) { return Fixed(v * 16.0); };
    // Falls from 10 to -10 as v rises, so "-5" is found at 0.75.
    auto falling = [](float v) { return Fixed(10.0 - v * 20.0); };
    // At 0 it shows "-oo". For -6 dB, 2v must be 10^-0.3, about 0.501, so v is about 0.2506.
    auto level = [](float v) { return v <= 0 ? std::string("-oo") : Fixed(20.0 * std::log10(2.0 * v)); };
    // Three text bands split at the thirds, so typed text can only be matched by name.
    auto modes = [](float v) { return std::string(v < 1.0f / 3 ? "Raum" : v < 2.0f / 3 ? "Hall" : "Platte"); };
    // Every value shows "5.000", so no number can tell one value from another, and the value is
    // found as text.
    auto flat = [](float) { return std::string("5.000"); };
    // Steps of 0.03 that pass -6 at 0.015 on either side (0.25 %).
    auto coarse = [](float v) { return Fixed(std::round((v * 20.0 - 10.0) / 0.03) * 0.03 + 0.015); };
    struct Case {
        const char* what;
        std::function<std::string(float)> show;
        const char* typed;
        bool found;
        std::string shownAfter;  // "" = the value from before
    } cases[] = {
        {"integer on a rising display", rising16, "12", true, "12.000"},
        {"decimals", rising16, "3.5", true, "3.500"},
        {"zero", rising16, "0", true, "0.000"},
        {"zero with decimals", rising16, "0.00", true, "0.000"},
        {"falling display", falling, "-5", true, "-5.000"},
        {"level below zero within the tolerance", level, "-6", true, ""},
        {"below zero within the third try's 0.3 %", coarse, "-6", true, ""},
        {"beyond the range", rising16, "40", false, ""},
        {"text", modes, "Hall", true, "Hall"},
        {"text in another case", modes, "platte", true, "Platte"},
        {"beginning of a text", modes, "Ra", true, "Raum"},
        {"unknown text", modes, "Kirche", false, ""},
        {"number on a flat display, found as text", flat, "5.000", true, "5.000"},
    };
    // A fresh FakeParam for each case, so every search starts at 0.4.
    for (const Case& c : cases) {
        FakeParam p;
        p.show = c.show;
        const std::string before = p.show(p.value);
        EXPECT_EQ(ApplyTypedValue(c.typed, p.Access()), c.found) << c.what;
        // A failed search must not leave a tried value behind.
        if (!c.found) {
            EXPECT_EQ(p.value, 0.4f) << c.what;
        } else if (!c.shownAfter.empty()) {
            EXPECT_EQ(p.show(p.value), c.shownAfter) << c.what;
        }
    }
    // Below zero: the level lands within 0.1 % of -6 dB.
    FakeParam p;
    p.show = level;
    ASSERT_TRUE(ApplyTypedValue("-6", p.Access()));
    EXPECT_NEAR(20.0 * std::log10(2.0 * p.value), -6.0, 0.006);
}

TEST_F(VstTest, TypedValueReachesThePlugin) {
    auto t = vsttest::NewTransform();
    ASSERT_EQ(t->LoadVST(CComBSTR(vsttest::Plugin("gain"))), S_OK);
    vst::AEffect* e = vsttest::EffectOf(t);
    EXPECT_EQ(ParamName(e, 1), "Offset");
    EXPECT_EQ(ParamLabel(e, 1), "ms");
    // This overload works on the loaded effect and a parameter index. 0.75 shows "12.000", which
    // fits a display of 16 times the value, like rising16.
    ASSERT_TRUE(ApplyTypedValue("12", e, 1));
    EXPECT_NEAR(e->getParameter(e, 1), 0.75f, 1e-6);
    EXPECT_EQ(ParamDisplay(e, 1), "12.000");
    // Only the start of the name is typed, and it is matched to "Hall".
    ASSERT_TRUE(ApplyTypedValue("Ha", e, 2));
    EXPECT_EQ(ParamDisplay(e, 2), "Hall");
}


// The pages of one dialog ask for their size several times before the editor is open. A
// plug-in that opens a whole editor of its own to answer (a third of a second with DPF's)
// is not asked then: the pages take the template's size until the open editor tells its own.
TEST_F(VstTest, PagesAskNoSizeOfAnEditorThatIsNotOpen) {
    vsttest::KeepLoaded keep(vsttest::Plugin("editor"));
    auto t = vsttest::NewTransform();
    ASSERT_EQ(t->LoadVST(CComBSTR(vsttest::Plugin("editor"))), S_OK);
    // Clearing after the load means the log only holds what the pages cause.
    vsttest::ClearPluginLog("editor");
    // Both kinds of page go through the same steps.
    for (auto create : {&plugwell::CreateParamPage, &plugwell::CreateEditorPage}) {
        CComPtr<IPropertyPage> page;
        ASSERT_EQ(create(__uuidof(IPropertyPage), reinterpret_cast<void**>(&page)), S_OK);
        IUnknown* object = t->GetUnknown();
        ASSERT_EQ(page->SetObjects(1, &object), S_OK);
        // Asked twice, since a dialog asks more than once before the editor opens.
        for (int i = 0; i < 2; ++i) {
            PROPPAGEINFO info;
            ASSERT_EQ(page->GetPageInfo(&info), S_OK);
            // The caller owns the title and frees it with CoTaskMemFree.
            CoTaskMemFree(info.pszTitle);
        }
        // Detaches the transform before the next page is made.
        page->SetObjects(0, nullptr);
    }
    const std::string log = vsttest::PluginLog("editor");
    EXPECT_EQ(vsttest::CountLines(log, "getrect"), 0) << log;
    EXPECT_EQ(vsttest::CountLines(log, "editopen"), 0) << log;
}

}  // namespace
