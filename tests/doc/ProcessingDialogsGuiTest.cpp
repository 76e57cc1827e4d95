// The processing dialogs on screen (Xvfb): the normalize dialog's blue panel with white
// texts, the mix dialog's step header, both format dialogs with user presets, the
// insert-silence dialog. Screenshots are left in the build folder to be looked at.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>

#include <wx/display.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/weakref.h>
#include <wx/listctrl.h>
#include <wx/treectrl.h>

#include "common/engine/ProductKey.h"
#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "platform/win/Registry.h"
#include "editor/ApplyTransformDlg.h"
#include "editor/ProcessingDialogs.h"
#include "processing/TransformBrowser.h"
#include "common/engine/Engine.h"
#include "tests/common/ScreenshotSupport.h"
#include "tests/doc/ProcessingFakes.h"

namespace {

::testing::Environment* const gEnvironment =
    testcommon::AddWxTestEnvironment("doc_processing_gui_tests", [] { AfxEnableControlContainer(); });

// Shows the dialog, saves its picture and gives it back as an image.
wxImage Shoot(CDialog& dialog, UINT templateId, const std::string& name) {
    // Create builds the dialog from its template; EXPECT rather than ASSERT lets the test go on to
    // the shot, and the caller's IsOk check reports an empty image.
    EXPECT_TRUE(dialog.Create(templateId));
    dialog.ShowWindow(SW_SHOW);
    // The picture is written to SONAVELLE_BUILD_DIR as processing-<name>.png, so "normalize" gives
    // processing-normalize.png. The same image is returned so the caller can count colours without
    // reading the file back.
    return testcommon::ShootWindow(WxWindowOf(&dialog), std::string(SONAVELLE_BUILD_DIR) + "/processing-" + name + ".png");
}

int Count(const wxImage& image, unsigned char r, unsigned char g, unsigned char b) {
    // Tests compare against exact r, g, b triples; the matching itself is done by CountPixels.
    return testcommon::CountPixels(image, r, g, b);
}

// Writes one user preset the way the format dialogs read it back: an 8-byte REG_BINARY value named
// by the preset, under kProductKey plus CSampleFormatDlg::kPresetsKey.
void AddUserPreset(const std::string& name, std::int32_t rate, std::int16_t bits, std::int16_t channels) {
    HKEY key = nullptr;
    // RegCreateKeyEx opens the key or makes it when absent, so this also works on an empty
    // registry.
    RegCreateKeyEx(HKEY_CURRENT_USER, std::string(kProductKey) + CSampleFormatDlg::kPresetsKey, 0, nullptr, 0, KEY_WRITE,
                   nullptr, &key, nullptr);
    // Layout of the value: bytes 0–3 the rate, 4–5 the bits, 6–7 the channels, each copied in the
    // host's byte order.
    BYTE value[8];
    std::memcpy(value, &rate, 4);
    std::memcpy(value + 4, &bits, 2);
    std::memcpy(value + 6, &channels, 2);
    // The value name is the whole preset name, bracket prefix included, and the list shows it as
    // it stands.
    RegSetValueEx(key, name, 0, REG_BINARY, value, 8);
    RegCloseKey(key);
}

TEST(ProcessingDialogsOnScreen, NormalizeShowsABluePanelWithWhiteTexts) {
    CNormalizeDlg dialog;
    const wxImage image = Shoot(dialog, CNormalizeDlg::IDD, "normalize");
    ASSERT_TRUE(image.IsOk());
    // More than a fifth of all pixels must be the panel's colour; for a 400×300 shot that is over
    // 24,000 of 120,000.
    EXPECT_GT(Count(image, 36, 93, 157), image.GetWidth() * image.GetHeight() / 5);  // the panel
    EXPECT_GT(Count(image, 255, 255, 255), 50);                                       // its texts
    EXPECT_GT(Count(image, 232, 238, 255), 500);                                      // the dialog's own colour
    dialog.DestroyWindow();
}

TEST(ProcessingDialogsOnScreen, MixPasteShowsItsStepHeaderAndLevels) {
    CMixPasteDlg dialog;
    const wxImage image = Shoot(dialog, CMixPasteDlg::IDD, "mixpaste");
    ASSERT_TRUE(image.IsOk());
    // Only the step header and the level area need this blue, so a fixed floor of 1000 pixels
    // replaces the normalize test's fraction of the window.
    EXPECT_GT(Count(image, 36, 93, 157), 1000);
    dialog.DestroyWindow();
}

TEST(ProcessingDialogsOnScreen, FormatDialogsListTheUsersPresets) {
    // The preset is stored before Create because the list is already filled when Create returns,
    // as the count check right after it shows.
    AddUserPreset("[Benutzer] Podcast", 22050, 16, 1);
    CSampleFormatDlg format;
    ASSERT_TRUE(format.Create(CSampleFormatDlg::IDD));
    CWnd* presets = format.GetDlgItem(CSampleFormatDlg::kPresets);
    // Seven entries come from the dialog itself and the user preset follows them at index 7.
    ASSERT_EQ(presets->GetCount(), 8);
    EXPECT_EQ(presets->GetLBText(7), "[Benutzer] Podcast");
    presets->SetCurSel(7);
    // The test sends CBN_SELCHANGE itself, as a user's pick would; only then does the rate field
    // take the preset's 22050.
    format.SendMessage(WM_COMMAND, MAKEWPARAM(CSampleFormatDlg::kPresets, CBN_SELCHANGE));
    EXPECT_EQ(format.GetDlgItemText(CSampleFormatDlg::kRate), "22050");
    format.DestroyWindow();
    // A fresh instance is used for the picture because the first one has been destroyed.
    CSampleFormatDlg shown;
    EXPECT_TRUE(Shoot(shown, CSampleFormatDlg::IDD, "sampleformat").IsOk());
    shown.DestroyWindow();

    CConvertFormatDlg convert;
    EXPECT_TRUE(Shoot(convert, CConvertFormatDlg::IDD, "convertformat").IsOk());
    // The conversion dialog uses CSampleFormatDlg's kPresets id and lists the same 8 entries, the
    // stored user preset among them.
    EXPECT_EQ(convert.GetDlgItem(CSampleFormatDlg::kPresets)->GetCount(), 8);
    convert.DestroyWindow();
}

TEST(ProcessingDialogsOnScreen, InsertSilenceShowsItsLength) {
    CInsertSilenceDlg dialog;
    EXPECT_TRUE(Shoot(dialog, CInsertSilenceDlg::IDD, "insertsilence").IsOk());
    // The length field starts at "10".
    EXPECT_EQ(dialog.GetDlgItemText(CInsertSilenceDlg::kLength), "10");
    dialog.DestroyWindow();
}

}  // namespace

namespace processingguibrowser {

TEST(ProcessingDialogsOnScreen, TheEffectBrowserShowsItsTreeAndAFoldersEffects) {
    HKEY key = nullptr;
    // Registers a DirectX filter named "Tiefpass"; it becomes the "Filter" node counted in the
    // tree below.
    RegCreateKeyEx(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Plug Ins\\DirectX\\Filter", 0, nullptr, 0, KEY_WRITE,
                   nullptr, &key, nullptr);
    RegSetStringValue(key, "Tiefpass", "{5B0C6A10-1111-4E22-9A33-000000000002}");
    RegCloseKey(key);
    // A function-level once_flag keeps the static class registration to one call per process, even
    // when the test runs repeatedly.
    static std::once_flag engine;
    std::call_once(engine, [] { SonorithRegisterStaticClasses(); });  // the built-in effects name themselves
    CTransformBrowser browser;
    ASSERT_TRUE(browser.Create(CTransformBrowser::IDD));
    // Selecting the "Verbesserung" category node is what fills the list with that category's
    // effects.
    browser.Tree().SelectItem(browser.Tree().FindChild(browser.Tree().GetRootItem(), "Verbesserung"));
    EXPECT_EQ(browser.List().GetItemCount(), 6);
    // The cast checks that the tree view is backed by a real wxTreeCtrl; if it is not, the ASSERT
    // stops the test before the wx-level checks.
    auto* tree = dynamic_cast<wxTreeCtrl*>(WxWindowOf(&browser.Tree()));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetCount(), 7u) << "three roots, three categories, Filter";
    auto* list = dynamic_cast<wxListCtrl*>(WxWindowOf(&browser.List()));
    ASSERT_NE(list, nullptr);
    // The wx list must agree with the count read through the view, so the view is not keeping its
    // own copy.
    EXPECT_EQ(list->GetItemCount(), 6);
    EXPECT_EQ(list->GetColumnCount(), 1);
    // The first effect is compared as UTF-8 text.
    EXPECT_EQ(list->GetItemText(0).utf8_string(), "Snapstil");
    browser.ShowWindow(SW_SHOW);
    wxWindow* window = WxWindowOf(&browser);
    // The screenshot waits until the window reports being on screen; if that never happens within
    // PumpUntil's limit, the test fails here.
    ASSERT_TRUE(testcommon::PumpUntil([&] { return window && window->IsShownOnScreen(); }));
    // Refresh marks the window for painting, Update paints it now, and SyncWithDisplay waits for
    // the display, in that order, so the saved image holds drawn content.
    window->Refresh();
    window->Update();
    testcommon::SyncWithDisplay();
    const std::string path = std::string(SONAVELLE_BUILD_DIR) + "/processing-browser.png";
    // An old file is removed first so a picture left by an earlier run cannot stand in for this
    // one.
    std::filesystem::remove(path);
    EXPECT_TRUE(SaveWindowScreenshot(window, path));
    browser.DestroyWindow();
}

}  // namespace processingguibrowser

namespace processingguiapply {

// The class id under which MakeBigPage is registered and which PagedEffect reports as its only
// page.
constexpr CLSID kBigPage = MakeGuid("{6E3B2C10-4A5D-4F1E-8C7B-2D9A0F1E3301}");
// The dialog is expected to make its page area at least 620 wide and exactly 300 high from this
// size.
constexpr SIZE kPageSize{620, 300};

// A page larger than the dialog's layout: a panel of its reported size.
class BigPage : public ComObject<BigPage, IPropertyPage> {
public:
    HRESULT SetPageSite(IPropertyPageSite*) override { return S_OK; }
    // Builds a green panel over the rectangle the dialog hands in; it returns E_FAIL when the
    // parent has no wx window or no rectangle is given.
    HRESULT Activate(HWND parent, const RECT* rect, BOOL) override {
        wxWindow* owner = WxWindowOf(CWnd::FromHandle(parent));
        if (!owner || !rect) return E_FAIL;
        // The panel is a child of the dialog's wx window, so it goes when that window goes.
        panel_ = new wxPanel(owner, wxID_ANY, wxPoint(rect->left, rect->top), wxSize(rect->Width(), rect->Height()));
        panel_->SetBackgroundColour(*wxGREEN);
        return S_OK;
    }
    HRESULT Deactivate() override {
        // The weak reference is null if the dialog's window already destroyed the panel, so
        // Destroy runs only on a live panel.
        if (panel_) panel_->Destroy();
        panel_ = nullptr;
        return S_OK;
    }
    HRESULT GetPageInfo(PROPPAGEINFO* info) override {
        const std::u16string title = u"Groß";
        // The title buffer comes from CoTaskMemAlloc with room for the terminating null, since
        // PROPPAGEINFO strings are freed by the caller.
        info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc((title.size() + 1) * sizeof(OLECHAR)));
        std::copy(title.begin(), title.end() + 1, info->pszTitle);
        // This reported size is what the dialog grows around.
        info->size = kPageSize;
        return S_OK;
    }
    HRESULT SetObjects(ULONG, IUnknown**) override { return S_OK; }
    HRESULT Show(UINT) override { return S_OK; }
    HRESULT Move(const RECT*) override { return S_OK; }
    // S_FALSE: the page never reports changes.
    HRESULT IsPageDirty() override { return S_FALSE; }
    HRESULT Apply() override { return S_OK; }
    HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*) override { return E_NOTIMPL; }

private:
    // Weak, so the pointer clears itself when the dialog's window destroys the panel.
    wxWeakRef<wxPanel> panel_;  // goes with the dialog's window
};

HRESULT MakeBigPage(REFIID iid, void** out) {
    // The CComPtr holds the new page only while QueryInterface hands the requested interface to
    // the caller through out.
    CComPtr<BigPage> page(new BigPage);
    return page->QueryInterface(iid, out);
}

class PagedEffect : public proctest::FakeEffect {
public:
    PagedEffect() : FakeEffect(proctest::EffectKind::Double, "Groß") {}
    HRESULT GetPages(CAUUID* pages) override {
        // One page id in a CoTaskMemAlloc array, which CAUUID's receiver frees.
        pages->cElems = 1;
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
        pages->pElems[0] = kBigPage;
        return S_OK;
    }
};

TEST(ApplyDialogOnScreen, GrowsAroundItsLargestPageKeepsItsButtonsInsideAndSitsInTheMiddle) {
    // Registered before the dialog is built, since GetPageCount already answers right after
    // construction, before Create.
    RegisterStaticClass(kBigPage, MakeBigPage);
    CComPtr<IWaveData> audio(new proctest::MemoryData(std::vector<float>(1000, 0.1f), 44100, 1));
    CComPtr<IAudioTransform> effect(new PagedEffect);
    CApplyTransformDlg dialog(audio, CSection(0, 500), 1, effect, false, kBigPage);
    // One page is known right after construction, before Create.
    ASSERT_EQ(dialog.GetPageCount(), 1u);
    ASSERT_TRUE(dialog.Create(CApplyTransformDlg::IDD_MODAL));
    dialog.ShowWindow(SW_SHOW);
    wxWindow* window = WxWindowOf(&dialog);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return window && window->IsShownOnScreen(); }));
    testcommon::RepaintAndSync(window);
    const std::string path = std::string(SONAVELLE_BUILD_DIR) + "/processing-apply.png";
    std::filesystem::remove(path);
    EXPECT_TRUE(SaveWindowScreenshot(window, path));

    const wxSize client = window->GetClientSize();
    // The width may exceed the page's 620, while the height must match its 300 exactly.
    EXPECT_GE(dialog.GetPageArea().Width(), kPageSize.cx);
    EXPECT_EQ(dialog.GetPageArea().Height(), kPageSize.cy);
    // Every visible child must end inside the client area; a failure prints that child's label.
    for (wxWindow* child : window->GetChildren()) {
        if (!child->IsShown()) continue;
        const wxRect r = child->GetRect();
        EXPECT_LE(r.GetRight(), client.x) << child->GetLabel();
        EXPECT_LE(r.GetBottom(), client.y) << child->GetLabel();
    }
    // The buttons keep the layout's margin below them.
    const wxRect ok = WxWindowOf(dialog.GetDlgItem(IDOK))->GetRect();
    // The OK button must keep at least 4 pixels of margin below it.
    EXPECT_GE(client.y - ok.GetBottom(), 4);
    // In the middle of the screen (it has no owner), not where the small layout began.
    const wxRect screen = wxDisplay(0u).GetGeometry();
    const wxRect outer = window->GetScreenRect();
    EXPECT_NEAR(outer.x + outer.width / 2, screen.x + screen.width / 2, 3);
    EXPECT_NEAR(outer.y + outer.height / 2, screen.y + screen.height / 2, 3);
    dialog.DestroyWindow();
    // Unregistered so the page class does not outlive this test.
    UnregisterStaticClass(kBigPage);
}


// An effect without pages (a plug-in without controls) says it has no settings where
// the pages would be.
TEST(ApplyDialogOnScreen, AnEffectWithoutSettingsSaysSo) {
    CComPtr<IWaveData> audio(new proctest::MemoryData(std::vector<float>(1000, 0.1f), 44100, 1));
    // FakeEffect's GetPages returns E_NOTIMPL, so the dialog counts no pages even though kBigPage
    // is passed.
    CComPtr<IAudioTransform> effect(new proctest::FakeEffect(proctest::EffectKind::Double, "Leer"));
    CApplyTransformDlg dialog(audio, CSection(0, 500), 1, effect, false, kBigPage);
    ASSERT_EQ(dialog.GetPageCount(), 0u);
    ASSERT_TRUE(dialog.Create(CApplyTransformDlg::IDD_MODAL));
    dialog.ShowWindow(SW_SHOW);
    wxWindow* window = WxWindowOf(&dialog);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return window && window->IsShownOnScreen(); }));
    // With no pages, the page-area control carries the message text.
    wxWindow* text = WxWindowOf(dialog.GetDlgItem(CApplyTransformDlg::kPageArea));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->IsShownOnScreen());
    EXPECT_EQ(std::string(text->GetLabel().utf8_str()), "Dieser Effekt hat keine Einstellungen.");
    // Whole, above the buttons.
    const wxRect ok = WxWindowOf(dialog.GetDlgItem(IDOK))->GetRect();
    // The text must end at or above the top of OK, and it must be at least as tall as its best
    // height, so its line is not cut.
    EXPECT_LE(text->GetRect().GetBottom(), ok.GetTop());
    EXPECT_GE(text->GetRect().height, text->GetBestSize().y);
    dialog.DestroyWindow();
}

}  // namespace processingguiapply
