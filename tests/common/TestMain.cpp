// The main of every test binary. A binary always works in a sandbox of its own
// (registry hives, XDG folders, temporary folder): the one scripts/run-test.sh made,
// or else one made here, so that a binary started by hand never writes into the
// user's settings or leaves files in the system's temporary folder.
//
// Each test starts from the sandbox as the one before found it: after every test the
// registry files are put back as they were before it, and whatever the test added to
// the other folders is removed. A test that depends on what an earlier one left
// behind then fails the same way alone, whole-binary and in any order.
//
// A test that hangs ends its program with the stacks of its threads (Watchdog.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/Watchdog.h"

// Drops the registry's in-memory copies; present in the binaries that link the registry.
void RegResetForTesting() __attribute__((weak));
// Waits for the registry's writes ended in the background (as the program's end does).
std::int32_t RegFlush() __attribute__((weak));

namespace {

namespace fs = std::filesystem;

// The folders of a sandbox, as scripts/run-test.sh makes them.
const char* const kRegistry = "registry";
const char* const kScratch[] = {"config", "data", "cache", "tmp", "home", "music", "documents"};

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts a file back as a new file (new inode), which the registry notices even within
// the same clock tick.
void WriteFileAnew(const fs::path& p, const std::string& text) {
    fs::path part = p;
    part += ".restore";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::error_code ec;
    fs::rename(part, p, ec);
}

class SandboxReset : public ::testing::EmptyTestEventListener {
public:
    explicit SandboxReset(fs::path root) : root_(std::move(root)) {}

    void OnTestStart(const ::testing::TestInfo&) override {
        registry_.clear();
        scratch_.clear();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root_ / kRegistry, ec))
            if (e.is_regular_file()) registry_[e.path().filename().string()] = ReadFile(e.path());
        for (const char* folder : kScratch)
            for (const auto& e : fs::directory_iterator(root_ / folder, ec)) scratch_.insert(e.path().string());
    }

    void OnTestEnd(const ::testing::TestInfo&) override {
        // The test's writes still on their way land first, so they are put back too.
        if (RegFlush) RegFlush();
        std::error_code ec;
        const fs::path registry = root_ / kRegistry;
        std::vector<fs::path> gone;
        for (const auto& e : fs::directory_iterator(registry, ec))
            if (!registry_.count(e.path().filename().string())) gone.push_back(e.path());
        for (const fs::path& p : gone) fs::remove_all(p, ec);
        for (const auto& [name, text] : registry_)
            if (ReadFile(registry / name) != text) WriteFileAnew(registry / name, text);
        if (RegResetForTesting) RegResetForTesting();

        for (const char* folder : kScratch) {
            std::vector<fs::path> added;
            for (const auto& e : fs::directory_iterator(root_ / folder, ec))
                if (!scratch_.count(e.path().string())) added.push_back(e.path());
            for (const fs::path& p : added) fs::remove_all(p, ec);
        }
    }

private:
    fs::path root_;
    std::map<std::string, std::string> registry_;
    std::set<std::string> scratch_;
};

// A sandbox for a binary started without one; removed at the end unless a test failed.
std::string MakeOwnSandbox() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sonavelle-tests-XXXXXX";
    if (!mkdtemp(pattern.data())) return {};
    const fs::path root = pattern;
    std::error_code ec;
    fs::create_directory(root / kRegistry, ec);
    for (const char* folder : kScratch) fs::create_directory(root / folder, ec);
    const std::pair<const char*, const char*> vars[] = {
        {"SONAVELLE_REGISTRY_DIR", kRegistry}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"},           {"XDG_MUSIC_DIR", "music"},    {"XDG_DOCUMENTS_DIR", "documents"},
        {"TMPDIR", "tmp"}};
    for (const auto& [name, folder] : vars) setenv(name, (root / folder).c_str(), 1);
    setenv("SONAVELLE_SANDBOX", root.c_str(), 1);
    return root.string();
}

}  // namespace

namespace testcommon {
// For the fakes of tests/common/ThreadWait.h, which benchmarks use too.
void FailTest(const std::string& message) { ADD_FAILURE() << message; }
}  // namespace testcommon

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string own;
    const char* sandbox = std::getenv("SONAVELLE_SANDBOX");
    if (!sandbox || !*sandbox) {
        own = MakeOwnSandbox();
        if (own.empty()) {
            std::perror("test sandbox");
            return 1;
        }
        sandbox = own.c_str();
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new SandboxReset(sandbox));
    testcommon::StartWatchdog();
    const int status = RUN_ALL_TESTS();
    if (!own.empty()) {
        std::error_code ec;
        if (status == 0) fs::remove_all(own, ec);
        else std::fprintf(stderr, "test sandbox kept: %s\n", own.c_str());
    }
    return status;
}
