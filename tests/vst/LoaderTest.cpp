// Loading plug-ins, their names, the effect list, the host callback and the rule of
// which libraries may load.
#include <sys/stat.h>

#include <filesystem>

#include "platform/win/PluginAccess.h"
#include "vsthost/LibraryAccess.h"
#include "vsthost/PluginLoader.h"
#include "VstTestSupport.h"

namespace {

using namespace vsttest;
using plugwell::CVSTTransform;

// Asks the transform for its display name through GetName and converts the BSTR to UTF-8. A
// GetName that does not return S_OK is recorded as a test failure, but the conversion still runs
// on whatever the name holds.
std::string NameOf(IAudioTransform* t) {
    CComBSTR name;
    EXPECT_EQ(t->GetName(&name), S_OK);
    return BstrToUtf8(name);
}

// Wraps the locator in a BSTR for LoadVST and returns its HRESULT unchanged, so the tests can
// compare S_OK, E_FAIL and E_ACCESSDENIED directly.
HRESULT Load(CVSTTransform* t, const std::string& locator) { return t->LoadVST(CComBSTR(locator)); }

// Only one final ".so" is cut, in any letter case, along with the directory part. "a.so.so" keeps
// "a.so", "/x/.so" leaves an empty name, and "short.s" or ".dll" stay whole.
TEST(VstDisplayName, FileNameWithoutFinalSo) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"/x/Freeverb.so", "Freeverb"}, {"/x/Big.SO", "Big"},       {"/x/a.so.so", "a.so"},
        {"/x/NoSuffix", "NoSuffix"},    {"/x/short.s", "short.s"},  {"plain.so", "plain"},
        {"/x/.so", ""},                 {"/x/dll.dll", "dll.dll"},
    };
    for (const Case& c : cases) EXPECT_EQ(CVSTTransform::DisplayNameOf(c.path), c.name) << c.path;
}

// A locator is a library path that may end in a bracketed member id. With "[12x]" the bracket is
// still split off and the gain library loads as if no id had been given.
TEST_F(VstTest, LocatorsSplitIntoPathAndMemberId) {
    struct Case {
        std::string locator;
        HRESULT result;
        std::string name;  // display name afterwards
    } cases[] = {
        {Plugin("shell") + "[1002]", S_OK, "Shell Zwei"},
        {Plugin("shell") + "[1001]", S_OK, "Shell Eins"},
        {Plugin("gain"), S_OK, "Testverstaerker"},
        // "]" without "[": the whole text is the path, which does not exist.
        {Plugin("gain") + "]", E_FAIL, ""},
        {Plugin("gain") + "[12x]", S_OK, "Testverstaerker"},
    };
    // A fresh transform per case keeps an id chosen by one case from carrying into the next.
    for (const Case& c : cases) {
        auto t = NewTransform();
        EXPECT_EQ(Load(t, c.locator), c.result) << c.locator;
        EXPECT_EQ(NameOf(t), c.name) << c.locator;
    }
}

TEST_F(VstTest, MemberIdReachesTheEntryPointAndStaysWithoutOne) {
    auto t = NewTransform();
    // Asking for member 1002 must make the shell build that member, not its first one.
    ASSERT_EQ(Load(t, Plugin("shell") + "[1002]"), S_OK);
    LONG id = 0;
    ASSERT_EQ(t->GetPlugID(&id), S_OK);
    EXPECT_EQ(id, 1002);  // the shell built the member it was asked for with a null record
    // A locator without an id keeps the current id: the shell again hands out 1002.
    ASSERT_EQ(Load(t, Plugin("shell")), S_OK);
    // The id survives the second load because the locator had no bracket, so the earlier 1002 is
    // what the shell is asked for again.
    ASSERT_EQ(t->GetPlugID(&id), S_OK);
    EXPECT_EQ(id, 1002);
}

// The effect list stays empty until a library is loaded. Afterwards its indexes are zero-based, so
// with two members index 2 is already out of range.
TEST_F(VstTest, ShellListsItsMembers) {
    auto t = NewTransform();
    LONG count = -1;
    ASSERT_EQ(t->GetEffectCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    LONG id = 0;
    CComBSTR name;
    EXPECT_EQ(t->GetEffectInfo(0, &id, &name), E_FAIL);

    ASSERT_EQ(Load(t, Plugin("shell")), S_OK);
    ASSERT_EQ(t->GetEffectCount(&count), S_OK);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(t->GetEffectInfo(1, &id, &name), S_OK);
    EXPECT_EQ(id, 1002);
    EXPECT_EQ(BstrToUtf8(name), "Shell Zwei");
    EXPECT_EQ(t->GetEffectInfo(2, &id, &name), E_FAIL);
    // No member chosen: the first entry names the shell.
    EXPECT_EQ(NameOf(t), "Shell Eins");
    // Choosing a member by id changes the reported name without loading again.
    t->SetCurrentEffect(1002);
    EXPECT_EQ(NameOf(t), "Shell Zwei");
}

// A missing file, a library without an entry point, and the synth all fail the same way.
TEST_F(VstTest, RefusedLibrariesLeaveNoPlugin) {
    struct Case {
        std::string path;
        const char* why;
    } cases[] = {
        {Plugin("synth"), "synth"},
        {std::string(PLUGTEST_DIR) + "/plugtest-notaplugin.so", "no entry point"},
        {std::string(PLUGTEST_DIR) + "/missing.so", "missing"},
    };
    for (const Case& c : cases) {
        auto t = NewTransform();
        EXPECT_EQ(Load(t, c.path), E_FAIL) << c.why;
        LONG n = 0;
        // Program count and property pages failing afterwards shows that no effect object was kept
        // from the refused load.
        EXPECT_EQ(t->GetProgramCount(&n), E_FAIL) << c.why;
        CAUUID pages;
        EXPECT_EQ(t->GetPages(&pages), E_FAIL) << c.why;
    }
}

TEST_F(VstTest, MainOnlyAndNamelessPlugins) {
    auto t = NewTransform();
    ASSERT_EQ(Load(t, Plugin("mainonly")), S_OK);
    EXPECT_EQ(NameOf(t), "Testverstaerker");
    auto n = NewTransform();
    ASSERT_EQ(Load(n, Plugin("nameless")), S_OK);
    // A plug-in that reports no name gives an empty string but still counts as one effect.
    EXPECT_EQ(NameOf(n), "");
    LONG count = 0;
    n->GetEffectCount(&count);
    EXPECT_EQ(count, 1);
}

TEST_F(VstTest, LibrariesOutsideTheFoldersAreNotLoaded) {
    // The test plug-ins' folder is no VST folder now; a copy in a configured folder is.
    SetVstFolders({folder_ + "/allowed"});
    std::filesystem::create_directories(folder_ + "/allowed");
    std::filesystem::copy_file(Plugin("gain"), folder_ + "/allowed/copy.so");
    // The link sits inside the allowed folder but points at the original library outside it.
    std::filesystem::create_symlink(Plugin("gain"), folder_ + "/allowed/link.so");

    struct Case {
        std::string path;
        HRESULT result;
    } cases[] = {
        {Plugin("gain"), E_ACCESSDENIED},
        {folder_ + "/allowed/copy.so", S_OK},
        {folder_ + "/allowed/../allowed/copy.so", S_OK},
        // A link in the folder to a library elsewhere: the real path counts.
        {folder_ + "/allowed/link.so", E_ACCESSDENIED},
    };
    for (const Case& c : cases) {
        auto t = NewTransform();
        // A "../" that leads back into the folder still passes, which fits a check made on the
        // resolved path rather than on the text.
        EXPECT_EQ(Load(t, c.path), c.result) << c.path;
    }
    // The user's Yes for one path in this run (a copy of this test's own: it lasts
    // as long as the process).
    std::filesystem::copy_file(Plugin("gain"), File("agreed.so"));
    auto t = NewTransform();
    // The same transform is denied first and then allowed, so the per-run permission applies to
    // the next load without a new object.
    EXPECT_EQ(Load(t, File("agreed.so")), E_ACCESSDENIED);
    win::AllowPluginLibraryForThisRun(File("agreed.so"));
    EXPECT_EQ(Load(t, File("agreed.so")), S_OK);
}

TEST_F(VstTest, LibrariesOnTheBadListAreRefused) {
    // The bad list is keyed by the resolved path. A listed library fails with E_FAIL, not
    // E_ACCESSDENIED, and loads again once its entry is removed.
    win::AddToBadList(plugwell::BadPluginsKey(), win::RealPath(Plugin("delay")));
    auto t = NewTransform();
    EXPECT_EQ(Load(t, Plugin("delay")), E_FAIL);
    win::RemoveFromBadList(plugwell::BadPluginsKey(), win::RealPath(Plugin("delay")));
    EXPECT_EQ(Load(t, Plugin("delay")), S_OK);
}

// ---------------------------------------------------------------- host callback

class FakeContext final : public plugwell::HostContext {
public:
    // These fixed answers differ from the callback's own fallbacks, such as 44100 for the sample
    // rate, so the table can tell which source answered.
    int32_t CurrentEffectId() const override { return 1234; }
    int32_t SampleRate() const override { return 48000; }
    int32_t BlockSize() const override { return 2048; }
    int32_t StreamChannels() const override { return 1; }
};

TEST(VstHostCallback, AnswersFromItsObjectOrWithoutOne) {
    FakeContext context;
    vst::AEffect owned{};
    // The magic value together with the user pointer is what marks a record as belonging to a host
    // context. The zeroed stranger record has neither.
    owned.magic = vst::kEffectMagic;
    owned.user = static_cast<plugwell::HostContext*>(&context);
    vst::AEffect stranger{};
    char vendor[64] = {}, product[64] = {};
    struct Case {
        vst::AEffect* effect;
        int32_t opcode;
        int32_t index;
        intptr_t value;
        const char* text;
        intptr_t answer;
    } cases[] = {
        {&owned, vst::audioMasterVersion, 0, 0, nullptr, 2400},
        {&stranger, vst::audioMasterVersion, 0, 0, nullptr, 2400},
        {nullptr, vst::audioMasterVersion, 0, 0, nullptr, 2400},
        {&owned, vst::audioMasterCurrentId, 0, 0, nullptr, 1234},
        {&stranger, vst::audioMasterCurrentId, 0, 0, nullptr, 0},
        {nullptr, vst::audioMasterCurrentId, 0, 0, nullptr, 0},
        {&owned, vst::audioMasterPinConnected, 0, 0, nullptr, 0},  // mono: input 0 connected
        {&owned, vst::audioMasterPinConnected, 1, 0, nullptr, 1},
        {&owned, vst::audioMasterPinConnected, 1, 1, nullptr, 0},  // outputs always
        {&owned, vst::audioMasterGetSampleRate, 0, 0, nullptr, 48000},
        {&stranger, vst::audioMasterGetSampleRate, 0, 0, nullptr, 44100},
        {&stranger, vst::audioMasterGetBlockSize, 0, 0, nullptr, 2048},
        {&owned, vst::audioMasterGetVendorVersion, 0, 0, nullptr, 4000},
        {&owned, vst::audioMasterCanDo, 0, 0, "supportShell", 1},
        {&owned, vst::audioMasterCanDo, 0, 0, "supplyIdle", 1},
        {&stranger, vst::audioMasterCanDo, 0, 0, "shellCategory", 1},
        {&owned, vst::audioMasterCanDo, 0, 0, "SupportShell", 0},
        {&owned, vst::audioMasterCanDo, 0, 0, "receiveVstEvents", 0},
        {&owned, vst::audioMasterCanDo, 0, 0, "sendVstTimeInfo", 0},
        {&owned, vst::audioMasterAutomate, 0, 0, nullptr, 0},
        {&owned, vst::audioMasterGetTime, 0, 0, nullptr, 0},
        {&owned, vst::audioMasterIdle, 0, 0, nullptr, 0},
    };
    // HostCallback takes a non-const char pointer, so the string literals for canDo are cast.
    for (const Case& c : cases)
        EXPECT_EQ(plugwell::HostCallback(c.effect, c.opcode, c.index, c.value, const_cast<char*>(c.text), 0), c.answer)
            << "opcode " << c.opcode << (c.effect == &stranger ? " stranger" : "");
    // A stranger record must stay unowned, so fallback answers never attach a context to it.
    EXPECT_EQ(stranger.user, nullptr) << "a callback outside a load adopted a record";
    EXPECT_EQ(plugwell::HostCallback(&owned, vst::audioMasterGetVendorString, 0, 0, vendor, 0), 1);
    EXPECT_STREQ(vendor, "Brimwick");
    EXPECT_EQ(plugwell::HostCallback(nullptr, vst::audioMasterGetProductString, 0, 0, product, 0), 1);
    EXPECT_STREQ(product, "Sonavelle");
    // The directory comes back as a pointer packed into the return value. It must be a non-null
    // empty string, never null.
    auto dir = reinterpret_cast<const char*>(plugwell::HostCallback(&owned, vst::audioMasterGetDirectory, 0, 0, nullptr, 0));
    ASSERT_NE(dir, nullptr);
    EXPECT_STREQ(dir, "");
}

// b loads after a's settings are in place, yet a callback made from the gain library must still
// answer from a's context: id 11, rate 22050, and input 1 unconnected (1) for mono.
TEST_F(VstTest, CallbackAfterAnotherLoadReachesItsOwnObject) {
    auto a = NewTransform();
    auto b = NewTransform();
    ASSERT_EQ(Load(a, Plugin("gain")), S_OK);
    a->SetCurrentEffect(11);
    ASSERT_EQ(a->Init(22050, 1), S_OK);
    b->SetCurrentEffect(22);
    ASSERT_EQ(Load(b, Plugin("delay")), S_OK);
    // RTLD_NOLOAD only returns a handle if the library is already mapped by a's load. The later
    // dlclose gives back the reference this call added.
    void* handle = dlopen(Plugin("gain").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto ask = reinterpret_cast<intptr_t (*)(int32_t, int32_t)>(dlsym(handle, "plugtest_ask_host"));
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask(vst::audioMasterCurrentId, 0), 11);
    EXPECT_EQ(ask(vst::audioMasterGetSampleRate, 0), 22050);
    EXPECT_EQ(ask(vst::audioMasterPinConnected, 1), 1);
    dlclose(handle);
}

}  // namespace

namespace {

// A plug-in may leave a process-wide callback into its code behind (LSP's editors set the X
// error handler to one of their functions): after the host lets the plug-in go, the
// callback must still find that code. Unmapped, the next X error ended the program.
TEST_F(VstTest, ACallbackAPlugInLeftBehindStillFindsItsCodeAfterTheHostLetItGo) {
    // The threadsafe style runs the child in a freshly started process, so nothing mapped by
    // earlier tests is present in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The inner scope destroys the transform before the signal is raised. SIGUSR2's default action
    // ends the process, so exit code 0 needs a handler whose code is still mapped, and exit code 2
    // separates a failed load from a crash.
    EXPECT_EXIT(
        {
            {
                auto t = NewTransform();
                if (t->LoadVST(CComBSTR(Plugin("hook"))) != S_OK) _exit(2);
            }
            raise(SIGUSR2);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
