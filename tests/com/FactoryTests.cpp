/*
 * Tests COM activation end to end against a registry kept in a temporary folder. A test component
 * library writes its class, ProgID and AppID keys through its exported register entry.
 * CoCreateInstance and CoGetClassObject then find the library path under InprocServer32, load it
 * and ask it for the class, and the unregister entry removes the keys again. The ComRegistry
 * fixture points the registry-directory environment variable at a fresh folder and calls
 * RegResetForTesting, and that reset has to follow every change of the variable and every write
 * made by another process. Other tests cover failed loads, a hive that cannot be written, classes
 * registered inside the binary, a per-user entry that shadows the machine's, concurrent use of the
 * static class table, the registration command run as a child process, and ModulePathOf.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/com/Com.h"
#include "platform/win/Registry.h"
#include "tests/com/TestComponent.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/Files.h"

// Handed to posix_spawn so the child sees this process's environment, including the registry
// variable the fixture set; without it the command would write to some other hive.
extern char** environ;

namespace {

// Resolves links and relative parts because registration stores the canonical path of the library.
// On error the input comes back unchanged, so a bad path shows up as a failed comparison instead
// of an exception.
std::string Canonical(const std::string& path) {
    std::error_code ec;
    auto p = std::filesystem::canonical(path, ec);
    return ec ? path : p.string();
}

// Every test gets a registry of its own, even when the binary runs all tests in one process.
class ComRegistry : public ::testing::Test {
protected:
    // Uses TMPDIR, or /tmp when it is unset or empty. mkdtemp needs a writable NUL-terminated
    // buffer ending in six X characters, which is why the pattern is copied into a vector. Any
    // registry variable already set is saved so TearDown can put it back.
    void SetUp() override {
        const char* t = std::getenv("TMPDIR");
        std::string pattern = std::string(t && *t ? t : "/tmp") + "/comregXXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against another
        // test's hive.
        ASSERT_NE(::mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
        if (const char* old = std::getenv("SONAVELLE_REGISTRY_DIR")) oldRegistry_ = old;
        UseRegistry(dir_ + "/registry");
    }
    void TearDown() override {
        // Restores the caller's variable or removes it, then resets so nothing cached from this
        // hive outlives the folder deleted just below.
        if (oldRegistry_) ::setenv("SONAVELLE_REGISTRY_DIR", oldRegistry_->c_str(), 1);
        else ::unsetenv("SONAVELLE_REGISTRY_DIR");
        RegResetForTesting();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // The folder is created before the variable is set, and the reset after it makes the next
    // registry call open this folder instead of a cached earlier one.
    static void UseRegistry(const std::string& dir) {
        std::filesystem::create_directories(dir);
        ::setenv("SONAVELLE_REGISTRY_DIR", dir.c_str(), 1);
        RegResetForTesting();
    }

    // Reads a string under HKEY_CLASSES_ROOT, where an empty name means the key's default value.
    // An unopenable key gives the marker "<no key>". When the key opens but RegGetStringValue
    // leaves the string alone, the result is "<no value>", so tests can tell a missing key from a
    // missing value.
    static std::string Value(const std::string& subkey, const std::string& name = "") {
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_CLASSES_ROOT, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
        std::string value = "<no value>";
        RegGetStringValue(key, name, &value);
        RegCloseKey(key);
        return value;
    }
    // Creates the key if needed. A failing ASSERT inside this void helper only returns from the
    // helper, not from the calling test.
    static void SetValue(const std::string& subkey, const std::string& name, const std::string& value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, subkey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetStringValue(key, name, value), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Writes the default value that activation reads as the library path of the class.
    static void RegisterPath(REFCLSID clsid, const std::string& path) {
        SetValue("CLSID\\" + GuidToString(clsid) + "\\InprocServer32", "", path);
    }

    // The component's own exports, called as the registration command calls them.
    static HRESULT CallComponent(const char* entry) {
        // Opens and closes the library on every call. RTLD_LOCAL keeps its symbols out of later
        // lookups. A missing export gives E_FAIL instead of a call through a null pointer.
        void* lib = ::dlopen(COM_TEST_COMPONENT, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(lib, nullptr) << ::dlerror();
        if (!lib) return E_FAIL;
        auto fn = reinterpret_cast<DllRegisterServerFn>(::dlsym(lib, entry));
        HRESULT hr = fn ? fn() : E_FAIL;
        ::dlclose(lib);
        return hr;
    }

    std::string dir_;
    std::optional<std::string> oldRegistry_;
};

// Registers, checks the keys written, creates and uses both classes, checks the errors for a wrong
// interface, aggregation and an out-of-process context, then unregisters and checks that creation
// fails.
TEST_F(ComRegistry, RegisteredComponentIsCreatedAndUsed) {
    ASSERT_EQ(CallComponent("DllRegisterServer"), S_OK);

    const std::string counter = GuidToString(CLSID_TestCounter);
    EXPECT_EQ(Value("CLSID\\" + counter), "Sonavelle test counter");
    EXPECT_EQ(Value("CLSID\\" + counter + "\\InprocServer32"), Canonical(COM_TEST_COMPONENT));
    EXPECT_EQ(Value("CLSID\\" + counter + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(Value("CLSID\\" + counter + "\\ProgID"), "SonavelleTest.Counter");
    EXPECT_EQ(Value("SonavelleTest.Counter\\CLSID"), counter);
    EXPECT_EQ(GetInprocServerPath(CLSID_TestSamples), Canonical(COM_TEST_COMPONENT));
    // A class with a versioned ProgID and an AppID; the counter has neither.
    const std::string samplesId = GuidToString(CLSID_TestSamples);
    const std::string module = std::filesystem::path(COM_TEST_COMPONENT).filename().string();
    struct Entry {
        std::string key, name, value;
    };
    // Each row holds a key, a value name (empty for the default value) and the expected string.
    // The last two rows check that the counter got no VersionIndependentProgID key and no AppID
    // value.
    const Entry entries[] = {
        {"CLSID\\" + samplesId + "\\ProgID", "", "SonavelleTest.Samples.2"},
        {"CLSID\\" + samplesId + "\\VersionIndependentProgID", "", "SonavelleTest.Samples"},
        {"SonavelleTest.Samples.2\\CLSID", "", samplesId},
        {"SonavelleTest.Samples\\CLSID", "", samplesId},
        {"SonavelleTest.Samples\\CurVer", "", "SonavelleTest.Samples.2"},
        {"CLSID\\" + samplesId, "AppID", kTestAppId},
        {std::string("AppID\\") + kTestAppId, "", "SonavelleTest"},
        {"AppID\\" + module, "AppID", kTestAppId},
        {"CLSID\\" + counter + "\\VersionIndependentProgID", "", "<no key>"},
        {"CLSID\\" + counter, "AppID", "<no value>"},
    };
    for (const Entry& e : entries) EXPECT_EQ(Value(e.key, e.name), e.value) << e.key << " " << e.name;

    CComPtr<ITestCounter> a, b;
    ASSERT_EQ(a.CoCreateInstance(CLSID_TestCounter), S_OK);
    ASSERT_EQ(b.CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    LONG total = 0;
    ASSERT_EQ(a->Add(5, &total), S_OK);
    ASSERT_EQ(a->Add(2, &total), S_OK);
    // a adds 5 then 2, so its total is 7. b is a separate object starting from zero, so adding 1
    // reports 1.
    EXPECT_EQ(total, 7);
    ASSERT_EQ(b->Add(1, &total), S_OK);
    EXPECT_EQ(total, 1) << "every CoCreateInstance makes a new object";

    CComPtr<ITestSamples> samples;
    ASSERT_EQ(samples.CoCreateInstance(CLSID_TestSamples), S_OK);
    CComBSTR greeting;
    // Greet takes a BSTR in and returns a new one through the out-parameter. greeting's destructor
    // frees it.
    ASSERT_EQ(samples->Greet(CComBSTR("Jörg"), &greeting), S_OK);  // allocated there, freed here
    EXPECT_EQ(greeting.ToUtf8(), "Hello, Jörg!");
    CSafeArray ramp;
    ASSERT_EQ(samples->Ramp(5, &ramp), S_OK);
    ASSERT_EQ(ramp.size(), 5u);
    EXPECT_EQ(ramp.data<float>()[4], 4.0f);
    float sum = 0;
    // Ramp(5) fills 0, 1, 2, 3, 4, so the sum is 10. Sum only reads the array, which is why its
    // size is still 5 afterwards.
    ASSERT_EQ(samples->Sum(ramp, &sum), S_OK);  // passed in, stays ours
    EXPECT_EQ(sum, 10.0f);
    EXPECT_EQ(ramp.size(), 5u);

    CComPtr<ITestSamples> wrong;
    // The counter class does not implement ITestSamples, so creation fails with E_NOINTERFACE and
    // the out pointer is set to null.
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&wrong)), E_NOINTERFACE);
    EXPECT_EQ(wrong.p, nullptr);
    CComPtr<IUnknown> outer;
    // Moves a's reference into outer without changing the count. Any non-null outer asks for
    // aggregation, which the counter refuses.
    outer.Attach(a.Detach());
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, outer, CLSCTX_ALL, IID_PPV_ARGS(&wrong)), CLASS_E_NOAGGREGATION);
    CComPtr<IClassFactory> factory;
    // Only the in-process context finds the class factory. Asking for a local server reports the
    // class as not registered.
    ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)), S_OK);
    EXPECT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_LOCAL_SERVER, nullptr, IID_PPV_ARGS(&wrong)),
              REGDB_E_CLASSNOTREG) << "only in-process servers exist";

    // Unregistering removes both classes, both ProgIDs and both AppID keys. After that, creation
    // reports REGDB_E_CLASSNOTREG.
    ASSERT_EQ(CallComponent("DllUnregisterServer"), S_OK);
    EXPECT_EQ(Value("CLSID\\" + counter), "<no key>");
    EXPECT_EQ(Value("SonavelleTest.Counter"), "<no key>");
    for (const std::string& key : {std::string("SonavelleTest.Samples"), std::string("SonavelleTest.Samples.2"),
                                  std::string("AppID\\") + kTestAppId, "AppID\\" + module})
        EXPECT_EQ(Value(key), "<no key>") << key;
    CComPtr<ITestCounter> gone;
    EXPECT_EQ(gone.CoCreateInstance(CLSID_TestCounter), REGDB_E_CLASSNOTREG);
}

// The samples ProgID is pointed at another class before unregistering. It has to survive with that
// value, while the counter's ProgID, still naming the component's class, is removed.
TEST_F(ComRegistry, UnregisterLeavesAProgIdThatNowNamesAnotherClass) {
    ASSERT_EQ(CallComponent("DllRegisterServer"), S_OK);
    const std::string stranger = GuidToString(CLSID_TestUnknown);
    SetValue("SonavelleTest.Samples\\CLSID", "", stranger);
    ASSERT_EQ(CallComponent("DllUnregisterServer"), S_OK);
    EXPECT_EQ(Value("SonavelleTest.Samples\\CLSID"), stranger);
    EXPECT_EQ(Value("SonavelleTest.Counter"), "<no key>");
}

// Each row registers a path, or nothing, for a class the component does not provide, then creates
// it twice. The second attempt shows the failure was not cached. The out pointer starts non-null
// so the test can see each failure reset it to null.
TEST_F(ComRegistry, UnloadableRegistrationsFailWithoutCrashing) {
    // A text file, a zero-byte file and a folder must all fail as libraries with CO_E_DLLNOTFOUND,
    // the same as a missing file.
    const std::string plain = dir_ + "/plain.so";
    std::ofstream(plain) << "not a shared object\n";
    const std::string empty = dir_ + "/empty.so";
    std::ofstream{empty};

    struct Case {
        const char* name;
        std::optional<std::string> path;  // nothing: the class has no key at all
        CLSID clsid;
        HRESULT hr;
    } cases[] = {
        {"unknown class", std::nullopt, CLSID_TestUnknown, REGDB_E_CLASSNOTREG},
        {"empty path", std::string(), CLSID_TestUnknown, REGDB_E_CLASSNOTREG},
        {"missing file", dir_ + "/gone.so", CLSID_TestUnknown, CO_E_DLLNOTFOUND},
        {"plain file", plain, CLSID_TestUnknown, CO_E_DLLNOTFOUND},
        {"empty file", empty, CLSID_TestUnknown, CO_E_DLLNOTFOUND},
        {"folder", dir_, CLSID_TestUnknown, CO_E_DLLNOTFOUND},
        {"library without export", COM_TEST_NOEXPORT, CLSID_TestUnknown, CO_E_ERRORINDLL},
        {"class not in the library", COM_TEST_COMPONENT, CLSID_TestUnknown, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const auto& c : cases) {
        if (c.path) RegisterPath(c.clsid, *c.path);
        for (int attempt = 0; attempt < 2; ++attempt) {  // a failure is not cached as success
            // Never dereferenced; it only shows whether the call wrote null.
            IUnknown* out = reinterpret_cast<IUnknown*>(0x1);
            EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&out)),
                      c.hr)
                << c.name;
            EXPECT_EQ(out, nullptr) << c.name;
        }
    }
}

TEST_F(ComRegistry, RegistrationFailsWhenTheHiveCannotBeWritten) {
    // A registry folder below a plain file can never be created, not even by root.
    const std::string blocker = dir_ + "/blocker";
    std::ofstream(blocker) << "x";
    ::setenv("SONAVELLE_REGISTRY_DIR", (blocker + "/registry").c_str(), 1);
    // The reset makes registration use the blocked path. TearDown restores the variable
    // afterwards.
    RegResetForTesting();
    EXPECT_EQ(CallComponent("DllRegisterServer"), SELFREG_E_CLASS);
}

// Answers 1000 + delta. A result above 1000 therefore shows this class was created and not the
// library's counter.
class Local final : public ComObject<Local, ITestCounter> {
public:
    HRESULT Add(LONG delta, LONG* total) override {
        *total = 1000 + delta;
        return S_OK;
    }
};

// A class registered in the binary under the same CLSID is created before the registry entry. It
// also refuses aggregation, and once it is unregistered, creation falls back to the library.
TEST_F(ComRegistry, StaticClassesComeFirst) {
    ASSERT_EQ(CallComponent("DllRegisterServer"), S_OK);
    RegisterStaticClass(CLSID_TestCounter, &CreateComInstance<Local>);
    CComPtr<ITestCounter> c;
    ASSERT_EQ(c.CoCreateInstance(CLSID_TestCounter), S_OK);
    LONG total = 0;
    c->Add(1, &total);
    // 1000 + 1 = 1001.
    EXPECT_EQ(total, 1001) << "the class of this binary wins over the registry";
    // Only needs to be non-null. Any outer pointer asks for aggregation.
    CComPtr<IUnknown> outer(c.p);
    CComPtr<ITestCounter> aggregated;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, outer, CLSCTX_ALL, IID_PPV_ARGS(&aggregated)),
              CLASS_E_NOAGGREGATION);

    UnregisterStaticClass(CLSID_TestCounter);
    c.Release();
    ASSERT_EQ(c.CoCreateInstance(CLSID_TestCounter), S_OK);
    c->Add(1, &total);
    // The library's new counter starts at zero, so adding 1 gives 1.
    EXPECT_EQ(total, 1) << "back to the registered library";
}

TEST_F(ComRegistry, TheUsersClassEntryComesBeforeTheMachines) {
    // The machine's entry names a file that is no library; the user's names the component.
    RegisterPath(CLSID_TestCounter, dir_ + "/gone.so");
    // Per-user classes sit under Software\Classes in HKEY_CURRENT_USER. An entry there is read
    // before the HKEY_CLASSES_ROOT entry written just above.
    const std::string user = "Software\\Classes\\CLSID\\" + GuidToString(CLSID_TestCounter) + "\\InprocServer32";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, user, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetStringValue(key, "", COM_TEST_COMPONENT), ERROR_SUCCESS);
    RegCloseKey(key);
    // Returned exactly as written here, not canonicalized.
    EXPECT_EQ(GetInprocServerPath(CLSID_TestCounter), COM_TEST_COMPONENT);
    CComPtr<ITestCounter> c;
    EXPECT_EQ(c.CoCreateInstance(CLSID_TestCounter), S_OK);

    // Removing the user's tree exposes the machine's entry again, which still names the missing
    // file.
    ASSERT_EQ(SHDeleteKey(HKEY_CURRENT_USER, "Software\\Classes\\CLSID"), ERROR_SUCCESS);
    EXPECT_EQ(GetInprocServerPath(CLSID_TestCounter), dir_ + "/gone.so") << "the machine's entry again";
}

// Four threads each register, create and unregister 300 fresh GUIDs at the same time. All 4 × 300
// = 1200 creations must succeed, which fails if a concurrent change loses another thread's entry.
TEST_F(ComRegistry, StaticTableIsThreadSafe) {
    std::vector<std::thread> threads;
    std::atomic<int> created{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&created] {
            for (int i = 0; i < 300; ++i) {
                GUID g = NewGuid();
                RegisterStaticClass(g, &CreateComInstance<Local>);
                CComPtr<ITestCounter> c;
                if (SUCCEEDED(c.CoCreateInstance(g))) ++created;
                UnregisterStaticClass(g);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(created.load(), 1200);
}

// exitCode stays -1 when the spawn fails or the child does not exit normally.
struct RunResult {
    int exitCode = -1;
    std::string out, err;
};

// args is taken by value because argv needs non-const pointers into its strings. posix_spawn does
// not search PATH, so args[0] must be a path. stdout and stderr go to files in dir that are
// truncated on every run and read back after the child ends.
RunResult RunProgram(std::vector<std::string> args, const std::string& dir) {
    RunResult r;
    const std::string outFile = dir + "/out.txt", errFile = dir + "/err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn skips reading the output files.
    if (rc != 0) return r;
    int status = 0;
    // The && binds before ?:, so WEXITSTATUS is read only when the wait succeeded and the child
    // exited. Termination by a signal gives -1.
    r.exitCode = testcommon::WaitChild(pid, &status) && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = testcommon::ReadWholeFile(outFile);
    r.err = testcommon::ReadWholeFile(errFile);
    return r;
}

// Exit code 0 with a success message means the library was registered. Load errors must give exit
// code 1 and usage errors 2, each with a message on stderr and nothing on stdout. -u -s then
// unregisters without printing.
TEST_F(ComRegistry, RegistrationCommand) {
    RunResult r = RunProgram({COM_REGSVR, COM_TEST_COMPONENT}, dir_);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("DllRegisterServer succeeded"), std::string::npos) << r.out;
    RegResetForTesting();  // another process wrote the hive
    CComPtr<ITestCounter> c;
    EXPECT_EQ(c.CoCreateInstance(CLSID_TestCounter), S_OK);

    const std::string plain = dir_ + "/plain.so";
    std::ofstream(plain) << "text";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* inErr;
    } cases[] = {
        {"missing library", {COM_REGSVR, "-s", dir_ + "/gone.so"}, 1, "cannot load"},
        {"plain file", {COM_REGSVR, "-s", plain}, 1, "cannot load"},
        {"no export", {COM_REGSVR, "-s", COM_TEST_NOEXPORT}, 1, "not a component library"},
        {"one bad among good", {COM_REGSVR, "-s", COM_TEST_COMPONENT, plain}, 1, "plain.so"},
        {"no library", {COM_REGSVR}, 2, "usage"},
        {"unknown option", {COM_REGSVR, "-x", COM_TEST_COMPONENT}, 2, "unknown option"},
    };
    for (auto& k : cases) {
        RunResult f = RunProgram(k.args, dir_);
        EXPECT_EQ(f.exitCode, k.exitCode) << k.name;
        EXPECT_NE(f.err.find(k.inErr), std::string::npos) << k.name << ": " << f.err;
        EXPECT_EQ(f.out, "") << k.name;
    }

    r = RunProgram({COM_REGSVR, "-u", "-s", COM_TEST_COMPONENT}, dir_);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "") << "silent";
    // The child changed the hive, so this process has to reread it before creating.
    RegResetForTesting();
    c.Release();
    EXPECT_EQ(c.CoCreateInstance(CLSID_TestCounter), REGDB_E_CLASSNOTREG);
}

// Maps an address to the absolute path of the binary holding it. A library function gives the
// shared library, a static variable gives the test executable as /proc/self/exe names it, and null
// gives an empty string.
TEST(ModulePath, NamesTheBinaryThatHoldsAnAddress) {
    // A '/' at position 0 means the path is absolute.
    EXPECT_EQ(ModulePathOf(reinterpret_cast<const void*>(&CoCreateInstance)).find('/'), 0u);
    EXPECT_NE(ModulePathOf(reinterpret_cast<const void*>(&CoCreateInstance)).find("libsonavelle_com.so"),
              std::string::npos);
    static int here = 0;
    char exe[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe);
    ASSERT_GT(n, 0);
    EXPECT_EQ(ModulePathOf(&here), std::string(exe, static_cast<std::size_t>(n)));
    EXPECT_EQ(ModulePathOf(nullptr), "");
}

}  // namespace
