/*
 * Tests how the burner engine is set up from the environment, and how engines list image
 * recorders. ScopedEnv sets a variable for one scope and then restores it, or removes it if it was
 * not set before, so each row of the table runs with exactly the variables it names. The second
 * test shows that two engines reach the same recorder object for a folder: a medium inserted
 * through ImageRecorderAt is seen through the other engine, and shutting one engine down leaves
 * the other's list as it was.
 */
#include "platform/burner/ImageRecorder.h"

#include "BurnerTestSupport.h"

#include <cstdlib>

namespace engine_test {
namespace {

using namespace burner;
using burner_test::TempFolder;

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // Keeps the old value before overwriting it, so the destructor can put it back; the final 1
    // lets setenv replace a value that already exists.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // A variable that was unset before is removed again rather than left empty, because the cases
    // below treat unset and empty differently.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; every caller passes a string
    // literal.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(BurnerEngine, EnvironmentNamesImageFoldersAndDriveAddresses) {
    struct Case {
        const char* folders;  // null: unset
        const char* drives;
        std::vector<std::string> imageFolders, driveAddresses;
        bool scan;
    };
    // Folders split on ':' and drives on ';', with empty parts dropped; "stdio:/x" keeps its own
    // colon. Scanning stays on only when neither variable names anything: an unset or empty pair
    // scans, but a single folder or a single drive turns scanning off.
    const Case cases[] = {
        {nullptr, nullptr, {}, {}, true},
        {"/a", nullptr, {"/a"}, {}, false},
        {"/a:/b::", "stdio:/x;/dev/sr1;", {"/a", "/b"}, {"stdio:/x", "/dev/sr1"}, false},
        {"", "stdio:/x", {}, {"stdio:/x"}, false},
        {"", "", {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folders ? c.folders : "-") + " " + (c.drives ? c.drives : "-"));
        // Both variables are set first so that ScopedEnv records and later restores the old
        // values; the unsetenv calls below then give the null cases.
        ScopedEnv folders("SONAVELLE_CD_IMAGE_RECORDER", c.folders ? c.folders : "");
        ScopedEnv drives("SONAVELLE_CD_BURNER_DRIVES", c.drives ? c.drives : "");
        if (!c.folders)
            unsetenv("SONAVELLE_CD_IMAGE_RECORDER");
        if (!c.drives)
            unsetenv("SONAVELLE_CD_BURNER_DRIVES");
        const EngineOptions options = EngineOptionsFromEnvironment();
        EXPECT_EQ(options.imageFolders, c.imageFolders);
        EXPECT_EQ(options.driveAddresses, c.driveAddresses);
        EXPECT_EQ(options.scanDrives, c.scan);
    }
}

TEST(BurnerEngine, ListsTheSameImageRecordersInEveryEngine) {
    TempFolder reader, writer;
    ImageRecorderAt(reader.Path())->SetIsRecorder(false);
    ScopedEnv folders("SONAVELLE_CD_IMAGE_RECORDER", reader.Path() + ":" + writer.Path());
    auto engine = CreateEngine();
    ASSERT_TRUE(engine->Initialise());
    ASSERT_EQ(engine->DeviceCount(), 2) << "no system drive beside the image recorders";
    EXPECT_FALSE(engine->DeviceAt(0)->IsRecorder());
    EXPECT_TRUE(engine->DeviceAt(1)->IsRecorder());
    // Indexes outside 0..count-1 give null on both sides instead of failing.
    EXPECT_EQ(engine->DeviceAt(2), nullptr);
    EXPECT_EQ(engine->DeviceAt(-1), nullptr);
    EXPECT_NE(engine->DeviceAt(1)->Description().find(writer.Path()), std::string::npos);

    // A medium changed through one engine is what the other sees.
    auto other = CreateEngine();
    ASSERT_TRUE(other->Initialise());
    // The medium changes through ImageRecorderAt rather than through either engine, yet other sees
    // it at once.
    ImageRecorderAt(writer.Path())->InsertMedium(Medium::ClosedCdRw);
    EXPECT_EQ(other->DeviceAt(1)->FreeBlocks(), 0);
    EXPECT_TRUE(other->DeviceAt(1)->IsErasable());
    // Shutdown empties only this engine's list; the other engine still holds both recorders.
    engine->Shutdown();
    EXPECT_EQ(engine->DeviceCount(), 0);
    EXPECT_EQ(other->DeviceCount(), 2);
}

}  // namespace
}  // namespace engine_test
