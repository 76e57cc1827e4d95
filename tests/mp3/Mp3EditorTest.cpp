// The MP3 export as the editor meets it: listed by the library's own registration,
// found through "Export Filters", chosen in "Speichern unter" with its settings, and
// written to a file that the editor opens again.
#include <dlfcn.h>

#include "editor/AudioDocIds.h"
#include "mp3bridge/LameSettings.h"
#include "services/ExFileDialog.h"
#include "services/FilterRegistry.h"
#include "tests/doc/DocTestSupport.h"
#include "tests/mp3/Mp3TestSupport.h"
#include "tests/common/Files.h"

namespace {

using namespace doctest;

// The entry exactly as it appears in the editor's export filter string: description, pattern, each
// followed by a bar.
const std::string kEntry = "MPEG Layer 3 Audio-Dateien (*.mp3)|*.mp3|";

// The component library as the installer registers it.
class Library {
public:
    // Loads the built component library with RTLD_NOW; on failure handle_ stays null, the object
    // tests false and dlerror says why.
    Library() {
        std::string path = SONAVELLE_BUILD_DIR;
        path.append("/lib/libencodrel.so");
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~Library() {
        if (handle_) dlclose(handle_);
    }
    // Looks up a function without arguments by name and calls it; a missing library or symbol
    // gives E_FAIL.
    HRESULT Call(const char* entry) const {
        auto fn = handle_ ? reinterpret_cast<HRESULT (*)()>(dlsym(handle_, entry)) : nullptr;
        return fn ? fn() : E_FAIL;
    }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

// Reads the value named by the version-independent ProgId from the export filters list; an absent
// value gives "".
std::string ListedExportFilter() {
    CRegistry list;
    list.Open(HKEY_LOCAL_MACHINE, kExportFiltersKey, true);
    return list.GetString(encodrel::kVersionIndependentProgId, "");
}

// DllRegisterServer lists the filter, writes the ProgId and CurVer entries, and makes it creatable
// by the editor; DllUnregisterServer removes all of it.
TEST(Mp3Registration, RegisteringListsTheFilterAndUnregisteringTakesItOut) {
    RegResetForTesting();
    Library library;
    ASSERT_TRUE(library) << dlerror();
    ASSERT_EQ(library.Call("DllRegisterServer"), S_OK);
    EXPECT_EQ(ListedExportFilter(), GuidToString(encodrel::CLSID_LameExport));
    EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT, "Encodrel.LameExport\\CurVer", ""), "Encodrel.LameExport.6");
    EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT, "Encodrel.LameExport.6\\CLSID", ""),
              GuidToString(encodrel::CLSID_LameExport));

    // The editor's lookups create it from the registered library.
    CComPtr<IExportFilter> filter = CreateExportFilter("MP3");
    ASSERT_TRUE(filter);
    SHORT priority = 0;
    filter->GetPriority(&priority);
    EXPECT_EQ(priority, 200);
    EXPECT_NE(BuildExportFilterString().find(kEntry), std::string::npos);
    // The filter is released before the library's registration is removed.
    filter.Release();

    ASSERT_EQ(library.Call("DllUnregisterServer"), S_OK);
    EXPECT_EQ(ListedExportFilter(), "");
    EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT, "Encodrel.LameExport\\CurVer", ""), "");
    EXPECT_FALSE(CreateExportFilter("mp3"));
}

class Mp3Save : public DocTest {
protected:
    // Lists the export filter as a statically registered class instead of loading the library, and
    // TearDown removes it again.
    void SetUp() override {
        DocTest::SetUp();
        ListFakeFilter(kExportFiltersKey, encodrel::CLSID_LameExport, &encodrel::CreateLameExport);
    }
    void TearDown() override {
        UnregisterStaticClass(encodrel::CLSID_LameExport);
        DocTest::TearDown();
    }
};

TEST_F(Mp3Save, SaveAsOffersMp3WithItsSettingsAndTheFileOpensAgain) {
    const std::int64_t frames = 44100;
    CAudioDoc* doc = DocWith(mp3test::ToFloats(mp3test::TonePcm(frames, 2)), 44100, 2);
    ASSERT_NE(doc, nullptr);
    // mp3Type is the 1-based position of the MP3 entry, so 0 means not found; ChooseType gets the
    // 0-based index.
    const auto types = filterstring::Split(doc->m_exportFilterString);
    int mp3Type = 0;
    for (std::size_t i = 0; i < types.size(); ++i)
        if (types[i].description + "|" + types[i].patterns + "|" == kEntry) mp3Type = int(i) + 1;
    ASSERT_GT(mp3Type, 0) << doc->m_exportFilterString;

    // "Speichern unter": the MP3 type, its options set to 160 kbit/s, a name without
    // extension, OK.
    prompt.AnswerModal([&](CDialog& d) {
        // The first answered modal is the save dialog; if it cannot be created, -1 is returned as
        // its result.
        if (!d.Create(d.GetTemplateId(), nullptr)) return -1;
        auto& dialog = static_cast<CExSaveDialog&>(d);
        dialog.NavigateTo(dir);
        dialog.ChooseType(mp3Type - 1);
        // Opens the settings dialog, which is answered by the second AnswerModal below.
        dialog.OnOptions();
        dialog.SetDlgItemText(CExFileDialog::kNameId, "lied");
        dialog.SendMessage(WM_COMMAND, IDOK, 0);
        const int result = dialog.GetModalResult();
        dialog.DestroyWindow();
        return result;
    });
    bool settingsShown = false;
    prompt.AnswerModal([&](CDialog& d) {
        settingsShown = dynamic_cast<encodrel::CLameSettings*>(&d) != nullptr;
        // Selects the 160 kbit/s entry by its text and confirms with OK.
        return d.RunModalWindowAs([](CDialog& settings) {
            CWnd* rates = settings.GetDlgItem(encodrel::CLameSettings::kBitrate);
            for (int i = 0; rates && i < rates->GetCount(); ++i)
                if (rates->GetLBText(i) == "160 kbits / Sek.") rates->SetCurSel(i);
            settings.SendMessage(WM_COMMAND, IDOK, 0);
        });
    });
    EXPECT_TRUE(doc->DoSaveAs(nullptr));
    EXPECT_TRUE(settingsShown);
    // The only message shown is the warning about saving in a lossy format.
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_LOSSY_SAVE});
    // The extension is added to the name typed without one.
    const std::string path = Path("lied.mp3");
    EXPECT_EQ(doc->GetPathName(), path);

    // The settings chosen in the save dialog went into this file.
    const std::string file = testcommon::ReadWholeFile(path);
    // Frames are scanned up to the 128-byte tag; headers[0] is the Info frame, so headers[1] is
    // the first audio frame.
    const auto headers = mp3test::Frames(file, file.size() - 128);
    ASSERT_GT(headers.size(), 2u) << file.size() << " bytes: " << file.substr(0, 16);
    EXPECT_EQ(headers[1].bitrate, 160);
    EXPECT_EQ(file.substr(file.size() - 128, 3), "TAG");

    CAudioDoc* reopened = OpenDoc(path);
    ASSERT_NE(reopened, nullptr);
    LONG rate = 0;
    SHORT channels = 0;
    LONGLONG length = 0;
    CComQIPtr<IWaveData> wave(reopened->GetWave());
    wave->GetFormat(&rate, &channels);
    wave->GetLength(&length);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
    // At least the source's length, since the decoded file may be longer.
    EXPECT_GE(length, frames);
}

}  // namespace
