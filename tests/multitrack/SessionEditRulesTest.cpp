// The session view's rules without a window: snap lengths, the ruler's beat, new track
// hues, which clips the selection commands take, and moving a file without replacing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "multitrack/ClipClipboard.h"
#include "platform/win/System.h"
#include "tests/common/Files.h"

namespace sessioneditrules {
namespace {

using namespace sessionedit;

TEST(SessionEditRules, SnapLengths) {
    struct Case {
        std::int32_t rate;
        float tempo;
        std::int32_t unit;
        int division;
        LONGLONG frames;
    } cases[] = {
        {44100, 120.0f, 4, 4, 22050},  // a quarter in 4/4
        {44100, 120.0f, 4, 8, 11025},
        {44100, 120.0f, 4, 16, 5512},  // 5512.5 truncated
        {44100, 120.0f, 8, 8, 22050},  // an eighth is the beat in 6/8
        {48000, 90.0f, 4, 4, 32000},
        // So fast that a note is shorter than a frame: 1 for every division.
        {44100, 1.0e9f, 4, 4, 1},
        {44100, 1.0e9f, 4, 16, 1},
        {44100, 0.0f, 4, 4, 1},  // no tempo at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(SnapLength(c.rate, c.tempo, c.unit, c.division), c.frames)
            << c.rate << " Hz, " << c.tempo << " BPM, 1/" << c.division << " of unit " << c.unit;
}

TEST(SessionEditRules, RulerSamplesPerBeat) {
    EXPECT_EQ(RulerSamplesPerBeat(44100, 120.0f), 22050);
    EXPECT_EQ(RulerSamplesPerBeat(44100, 1.0e9f), 1);  // truncates to 0
    EXPECT_EQ(RulerSamplesPerBeat(44100, 0.0f), 1);
    EXPECT_EQ(RulerSamplesPerBeat(0, 120.0f), 1);
}

TEST(SessionEditRules, NewTrackHuesStayOnTheScale) {
    const SHORT expected[] = {0, 30, 60, 90, 120, 150, 180, 210, 0, 30, 60};
    for (LONG n = 0; n <= 10; ++n) EXPECT_EQ(NewTrackHue(n), expected[n]) << n << " tracks";
}

TEST(SessionEditRules, ClipSelectionRule) {
    struct Case {
        bool after;
        LONGLONG position;
        LONG first, last, track;
        LONGLONG start, end;
        bool taken;
    } cases[] = {
        // All clips: those ending after frame 0.
        {true, 0, 0, 2147483647, 3, 0, 100, true},
        {true, 0, 0, 2147483647, 0, 0, 0, false},
        // After the cursor: a clip ending exactly there is left.
        {true, 500, 0, 2147483647, 0, 400, 500, false},
        {true, 500, 0, 2147483647, 0, 400, 501, true},
        // Before the cursor: a clip starting exactly there is left.
        {false, 500, 0, 2147483647, 0, 500, 900, false},
        {false, 500, 0, 2147483647, 0, 499, 900, true},
        // The selected track only.
        {true, 0, 2, 2, 2, 10, 20, true},
        {true, 0, 2, 2, 1, 10, 20, false},
        {true, 0, 2, 2, 3, 10, 20, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TakesClip(c.after, c.position, c.first, c.last, c.track, c.start, c.end), c.taken)
            << (c.after ? "after " : "before ") << c.position << ", track " << c.track << " [" << c.start << ", "
            << c.end << ")";
}

class MoveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = win::GetTempPath() + "movefile-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::string dir;
};

TEST_F(MoveFileTest, MovesIntoAFreeName) {
    Write(dir + "/a.wav", "audio");
    EXPECT_TRUE(MoveFileNoReplace(dir + "/a.wav", dir + "/b.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/a.wav"));
    EXPECT_EQ(testcommon::ReadWholeFile(dir + "/b.wav"), "audio");
}

TEST_F(MoveFileTest, NeverReplacesAndChangesNothingOnFailure) {
    Write(dir + "/a.wav", "audio");
    Write(dir + "/b.wav", "other");
    EXPECT_FALSE(MoveFileNoReplace(dir + "/a.wav", dir + "/b.wav"));
    EXPECT_EQ(testcommon::ReadWholeFile(dir + "/a.wav"), "audio");
    EXPECT_EQ(testcommon::ReadWholeFile(dir + "/b.wav"), "other");
    // No source, or a folder that does not exist.
    EXPECT_FALSE(MoveFileNoReplace(dir + "/none.wav", dir + "/c.wav"));
    EXPECT_FALSE(MoveFileNoReplace(dir + "/a.wav", dir + "/missing/c.wav"));
    EXPECT_EQ(testcommon::ReadWholeFile(dir + "/a.wav"), "audio");
}

TEST_F(MoveFileTest, AcrossFileSystemsWhereThereIsAnother) {
    // /dev/shm is a memory file system on Linux; the temporary folder usually is not.
    struct stat here {}, there {};
    if (::stat(dir.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system to move across";
    const std::string other = "/dev/shm/movefile-" + std::to_string(::getpid());
    std::error_code ec;
    std::filesystem::create_directories(other, ec);
    if (ec) GTEST_SKIP() << "no folder of ours on the second file system";
    Write(dir + "/a.wav", "audio across");
    Write(other + "/taken.wav", "kept");
    const bool refused = !MoveFileNoReplace(dir + "/a.wav", other + "/taken.wav");
    const bool moved = MoveFileNoReplace(dir + "/a.wav", other + "/b.wav");
    const std::string movedText = testcommon::ReadWholeFile(other + "/b.wav"), keptText = testcommon::ReadWholeFile(other + "/taken.wav");
    const bool sourceLeft = std::filesystem::exists(dir + "/a.wav");
    std::size_t entries = std::distance(std::filesystem::directory_iterator(other), {});
    std::filesystem::remove_all(other);
    EXPECT_TRUE(refused);
    EXPECT_EQ(keptText, "kept");
    EXPECT_TRUE(moved);
    EXPECT_EQ(movedText, "audio across");
    EXPECT_FALSE(sourceLeft);
    EXPECT_EQ(entries, 2u);  // no temporary file left behind
}

}  // namespace
}  // namespace sessioneditrules
