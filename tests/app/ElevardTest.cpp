// The codec registration program: its exit codes and what it writes.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AppTestSupport.h"
#include "shell/Mp3Check.h"
#include "tests/common/ChildProcess.h"

namespace apptest {
namespace {

// The copy in the build tree; the root test copies it elsewhere with its library, since the user
// nobody may not be able to reach the build tree.
std::string Elevard() { return std::string(SONAVELLE_BUILD_DIR) + "/bin/elevard"; }

// The exit status as the shell sees it (-1 is 255).
int RunElevard(const std::vector<std::string>& args) {
    // With wait set, Spawn's result is compared straight against the rows' exit codes, so 0 and
    // 255 here are the program's own status.
    win::SpawnOptions wait;
    wait.wait = true;
    return win::Spawn(Elevard(), args, wait);
}

class ElevardTest : public ::testing::Test {
protected:
    void SetUp() override { RegResetForTesting(); }
    std::string Codec() {
        // Reset before every read, so the value read is the one the separately run program left in
        // the hive, not what this process saw earlier.
        RegResetForTesting();
        return MachineString(kCodecDriversKey, kMp3CodecValue);
    }
};

// Only an exact "-mp3reg" as the first argument writes l3codecp.acm. "-MP3REG", "/mp3reg",
// "mp3reg", "-mp3reg " and "-mp3reg" in second place still end with 0 but leave l3codec.acm, and
// no argument ends with 255.
TEST_F(ElevardTest, ExitCodesAndWritesFollowTheFirstArgument) {
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* codecAfter;
    } rows[] = {
        {{}, 255, "l3codec.acm"},
        {{"-MP3REG"}, 0, "l3codec.acm"},
        {{"/mp3reg"}, 0, "l3codec.acm"},
        {{"mp3reg"}, 0, "l3codec.acm"},
        {{"-mp3reg "}, 0, "l3codec.acm"},
        {{"-x", "-mp3reg"}, 0, "l3codec.acm"},
        {{"-mp3reg"}, 0, "l3codecp.acm"},
        {{"-mp3reg", "ignored"}, 0, "l3codecp.acm"},
    };
    for (const auto& row : rows) {
        // Rows with the same first argument share a label, so a failure is placed by its expected
        // value too.
        SCOPED_TRACE(row.args.empty() ? "(none)" : row.args[0]);
        SetMachineString(kCodecDriversKey, kMp3CodecValue, "l3codec.acm");
        // A second codec entry, which must survive every run, shows that the program rewrites only
        // its own value.
        SetMachineString(kCodecDriversKey, "msacm.imaadpcm", "imaadp32.acm");
        EXPECT_EQ(RunElevard(row.args), row.exitCode);
        EXPECT_EQ(Codec(), row.codecAfter);
        EXPECT_EQ(MachineString(kCodecDriversKey, "msacm.imaadpcm"), "imaadp32.acm") << "other codecs stay";
    }
}

TEST_F(ElevardTest, CreatesTheKeyAndRunsTwiceAlike) {
    // SetUp's reset leaves no drivers key at all. The second run shows that an existing entry is
    // overwritten alike rather than refused.
    EXPECT_EQ(Codec(), "<no key>");
    EXPECT_EQ(RunElevard({"-mp3reg"}), 0);
    EXPECT_EQ(Codec(), "l3codecp.acm");
    EXPECT_EQ(RunElevard({"-mp3reg"}), 0);
    EXPECT_EQ(Codec(), "l3codecp.acm");
}

TEST_F(ElevardTest, WithoutRightsToTheMachineHiveItEndsWithMinusOne) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as a user without rights";
    MachineHiveFolder hives;
    ASSERT_FALSE(hives.path.empty());
    const std::string dir = hives.path;
    SetMachineString(kCodecDriversKey, kMp3CodecValue, "l3codec.acm");
    // A copy the user nobody can reach, with the library it links, wherever the build
    // tree is (a private temporary folder is closed to nobody).
    const std::string program = dir + "/elevard";
    std::filesystem::copy_file(Elevard(), program);
    std::filesystem::copy_file(std::string(SONAVELLE_BUILD_DIR) + "/lib/libsonavelle_win.so", dir + "/libsonavelle_win.so");

    pid_t pid = fork();
    if (pid == 0) {
        // The group is dropped before the user, because once the user is nobody the group can no
        // longer be changed. 99 and 98 mark a failed switch or exec, which differ from the
        // expected 255.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
        // The loader finds the copied library next to the copied program.
        setenv("LD_LIBRARY_PATH", dir.c_str(), 1);
        execl(program.c_str(), program.c_str(), "-mp3reg", static_cast<char*>(nullptr));
        _exit(98);
    }
    int status = 0;
    ASSERT_TRUE(testcommon::WaitChild(pid, &status)) << "elevard did not end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    // The value set before the run is still there: a refused write leaves the hive as it was.
    EXPECT_EQ(Codec(), "l3codec.acm");
}

}  // namespace
}  // namespace apptest
