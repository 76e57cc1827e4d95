// The MP3 codec offer: when it is made, what the dialog stores, the registration
// written directly or handed to the registration program when the machine hive is
// read-only, and the warning box's remembered choice.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "AppTestSupport.h"
#include "shell/Mp3Check.h"
#include "services/WarningBox.h"
#include "tests/common/ChildProcess.h"

namespace apptest {
namespace {

class Mp3CodecTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        prefix_ = std::string(getenv("TMPDIR")) + "/prefix";
        // The codec folder lies below this prefix, so removing the prefix uninstalls the codec for
        // the next row.
        setenv("SONAVELLE_PREFIX", prefix_.c_str(), 1);
        app_.SetRegistryKey(kRegistryKey);
        app_.m_pszProfileName = kProfileName;
    }
    void TearDown() override {
        // Clears the hook that tests install, so a recorded start does not reach a later test.
        SetElevatedStart(nullptr);
        unsetenv("SONAVELLE_PREFIX");
        AppTest::TearDown();
    }
    // The codec's file in the codec folder; its content is no library at all, which
    // shows that it is never loaded.
    void InstallCodec() {
        std::filesystem::create_directories(GetCodecFolder());
        std::ofstream(GetCodecFolder() + "/l3codecp.acm") << "not a library";
    }
    std::string prefix_;
    CSonavelleApp app_;  // the profile the offer reads and writes
};

// The current value is compared without case, so "L3CODECP.ACM" counts as in use. A stored
// Mp3Association of 1 silences the offer, while 0 does not.
TEST_F(Mp3CodecTest, OfferedOnlyWhenTheCodecIsThereButNotInUse) {
    const struct {
        const char* what;
        bool installed;
        const char* current;  // null: no value
        int silenced;         // -1: never answered
        bool offered;
    } rows[] = {
        {"installed, no MP3 codec set", true, nullptr, -1, true},
        {"installed, another codec set", true, "l3codec.acm", -1, true},
        {"already the MP3 codec", true, "l3codecp.acm", -1, false},
        {"already, in capitals", true, "L3CODECP.ACM", -1, false},
        {"silenced by the user", true, nullptr, 1, false},
        {"answered without silencing", true, nullptr, 0, true},
        {"not installed", false, nullptr, -1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all(prefix_);
        if (row.installed) InstallCodec();
        if (row.current)
            SetMachineString(kCodecDriversKey, kMp3CodecValue, row.current);
        else
            DeleteMachineValue(kCodecDriversKey, kMp3CodecValue);
        // Drops the previous row's stored answer, so each row starts unanswered unless it writes
        // one.
        app_.DeleteProfileValue("Warnings", nullptr);
        if (row.silenced >= 0) app_.WriteProfileInt("Warnings", "Mp3Association", row.silenced);
        EXPECT_EQ(ShouldOfferMp3CodecRegistration(), row.offered);
    }
}

TEST_F(Mp3CodecTest, RegistrationWritesTheMachineHiveItselfWhenItMay) {
    // An unrelated codec entry shows that only the MP3 value is written.
    SetMachineString(kCodecDriversKey, "msacm.other", "other.acm");
    bool started = false;
    // The hook only records the call. This process may write the hive itself, so it must stay
    // unused.
    SetElevatedStart([&](const std::string&, const std::vector<std::string>&) { started = true; });
    RegisterMp3Codec();
    EXPECT_EQ(MachineString(kCodecDriversKey, kMp3CodecValue), "l3codecp.acm");
    EXPECT_EQ(MachineString(kCodecDriversKey, "msacm.other"), "other.acm");
    EXPECT_FALSE(started);
}

// Runs `body` as the user nobody, with the hives in a folder nobody can read but not
// write, and returns what it wrote to its pipe.
std::string AsNobody(const std::string& registry, const std::function<std::string()>& body) {
    int readEnd = -1;
    // The child switches to nobody, resets the registry state, runs `body` and writes its result.
    // "no nobody" marks a failed switch, which then fails the caller's comparison.
    const pid_t pid = testcommon::ForkWithPipe(
        [&](int report) {
            // The reset comes after the switch, so `body` reads the hive with nobody's rights, not
            // through state cached as root.
            std::string out = (setgid(65534) == 0 && setuid(65534) == 0) ? (RegResetForTesting(), body()) : "no nobody";
            (void)!write(report, out.data(), out.size());
            _exit(0);
        },
        &readEnd);
    EXPECT_GT(pid, 0);
    // Reads until the child closes its end, so a result of any length arrives whole.
    const std::optional<std::string> out = testcommon::ReadUntilClosed(readEnd);
    close(readEnd);
    EXPECT_TRUE(out) << "the process as nobody did not end its report";
    EXPECT_TRUE(testcommon::WaitChild(pid)) << "the process as nobody did not end";
    return out.value_or("");
}

TEST_F(Mp3CodecTest, WithoutRightsTheRegistrationProgramIsStartedWithRaisedRights) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a user without rights";
    MachineHiveFolder hives;
    SetMachineString(kCodecDriversKey, kMp3CodecValue, "l3codec.acm");
    const std::string before = MachineString(kCodecDriversKey, kMp3CodecValue);

    // The hook joins the program and its arguments with newlines, so one comparison checks both
    // the program and that "-mp3reg" is its only argument.
    std::string asked = AsNobody(hives.path, [] {
        std::string call;
        SetElevatedStart([&](const std::string& program, const std::vector<std::string>& args) {
            call = program;
            for (const std::string& a : args) call += "\n" + a;
        });
        RegisterMp3Codec();
        return call;
    });
    const std::string program = GetCodecRegistrationProgram();
    ASSERT_EQ(asked, program + "\n-mp3reg");
    EXPECT_EQ(std::filesystem::path(program).filename(), "elevard");
    // Reset so this process, still root, reads what is actually in the hive after nobody's
    // attempt.
    RegResetForTesting();
    EXPECT_EQ(MachineString(kCodecDriversKey, kMp3CodecValue), before) << "nothing written without rights";

    // What the raised rights then do: the program writes the entry.
    win::SpawnOptions wait;
    wait.wait = true;
    // Run as root, which stands for the raised rights that the hook only recorded.
    ASSERT_EQ(win::Spawn(program, {"-mp3reg"}, wait), 0);
    RegResetForTesting();
    EXPECT_EQ(MachineString(kCodecDriversKey, kMp3CodecValue), "l3codecp.acm");
}

// The user's part: what the dialog shows at first, then the radio button chosen, the
// check box, and how the dialog is closed.
struct Mp3Answer {
    bool keepSystemCodec = false;
    bool dontShowAgain = false;
    UINT close = IDOK;
};

ScriptedPrompt& Operate(ScriptedPrompt& prompt, Mp3Answer answer) {
    // Queues a handler for the next modal dialog. It checks the defaults first: the professional
    // codec chosen, the system codec not, the check box clear, and item 514 opening with the
    // program's name.
    return prompt.OperateModal([answer](CDialog& dialog) {
        EXPECT_EQ(dialog.GetTemplateId(), IDD_MP3CHECK);
        EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_USE_PRO_CODEC), BST_CHECKED);
        EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_KEEP_SYSTEM_CODEC), BST_UNCHECKED);
        EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_DONT_SHOW_AGAIN), BST_UNCHECKED);
        EXPECT_EQ(dialog.GetDlgItemText(514).rfind("Sonavelle Ferrow Edition hat ermittelt", 0), 0u);
        if (answer.keepSystemCodec) {
            dialog.CheckDlgButton(IDC_USE_PRO_CODEC, BST_UNCHECKED);
            dialog.CheckDlgButton(IDC_KEEP_SYSTEM_CODEC, BST_CHECKED);
        }
        if (answer.dontShowAgain) dialog.CheckDlgButton(IDC_DONT_SHOW_AGAIN, BST_CHECKED);
        // Closing through WM_COMMAND with IDOK or IDCANCEL makes that id DoModal's result, which
        // the test then checks.
        dialog.SendMessage(WM_COMMAND, answer.close);
    });
}

// OK stores "0" and writes the codec, so the offer is not made again because the codec is in use.
// Keeping the system codec stores "1" or "0" as the check box says, and only "0" offers again.
// Cancel stores nothing even with the box checked.
TEST_F(Mp3CodecTest, DialogRegistersOrRemembersAsAnswered) {
    const struct {
        const char* what;
        Mp3Answer answer;
        const char* codecAfter;
        const char* settingAfter;
        bool offeredAgain;
    } rows[] = {
        {"OK as it comes", {}, "l3codecp.acm", "0", false},
        {"professional codec, don't show again", {false, true, IDOK}, "l3codecp.acm", "1", false},
        {"no change, don't show again", {true, true, IDOK}, "l3codec.acm", "1", false},
        {"no change", {true, false, IDOK}, "l3codec.acm", "0", true},
        {"closed", {true, true, IDCANCEL}, "l3codec.acm", "<no key>", true},
    };
    InstallCodec();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from the same state: the old codec set, no stored answer and no queued
        // dialog.
        SetMachineString(kCodecDriversKey, kMp3CodecValue, "l3codec.acm");
        app_.DeleteProfileValue("Warnings", nullptr);
        prompt.Clear();
        Operate(prompt, row.answer);
        // Without this the dialog's effects could not be told apart from an offer that was never
        // due.
        ASSERT_TRUE(ShouldOfferMp3CodecRegistration());
        CMp3CheckDialog dialog;
        EXPECT_EQ(dialog.DoModal(), int(row.answer.close));
        EXPECT_EQ(MachineString(kCodecDriversKey, kMp3CodecValue), row.codecAfter);
        EXPECT_EQ(ProfileValue("Warnings", "Mp3Association"), row.settingAfter);
        EXPECT_EQ(ShouldOfferMp3CodecRegistration(), row.offeredAgain);
    }
}

TEST_F(Mp3CodecTest, StartUpOffersTheCodecBeforeLookingForCrashes) {
    InstallCodec();
    // Keeping the system codec lets start-up go on without writing the hive.
    Operate(prompt, {true, false, IDOK});
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    // Exactly one prompt was asked: the codec dialog is the only question start-up asks here.
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].kind, ScriptedPrompt::Kind::Modal);
    EXPECT_EQ(prompt.Asked()[0].id, IDD_MP3CHECK);
    Finish(app);
}

TEST_F(Mp3CodecTest, WarningBoxRemembersTheChoiceEvenWhenNotShown) {
    // Not shown: the value read goes back unchanged (and is created when missing).
    for (int stored : {-1, 0, 1}) {
        SCOPED_TRACE(stored);
        app_.DeleteProfileValue("Warnings", nullptr);
        if (stored >= 0) app_.WriteProfileInt("Warnings", "Hint", stored);
        {
            CWarningBox box("Text", "Hint");
            // A missing value or 0 shows the box, while 1 hides it. Afterwards the value reads
            // "0", "0" and "1" respectively, so even an unshown box writes back what it read.
            EXPECT_EQ(box.ShouldShow(), stored != 1);
        }
        EXPECT_EQ(ProfileValue("Warnings", "Hint"), std::to_string(std::max(stored, 0)));
    }
    // Shown, and silenced.
    app_.DeleteProfileValue("Warnings", nullptr);
    prompt.OperateModal([](CDialog& d) {
        EXPECT_EQ(d.GetTemplateId(), IDD_WARNINGBOX);
        EXPECT_EQ(d.GetWindowText(), "Sonavelle Ferrow Edition-Hinweis");
        EXPECT_EQ(d.GetDlgItemText(IDC_NOTICE_TEXT), "Die Datei ist verlustbehaftet.");
        EXPECT_EQ(d.IsDlgButtonChecked(IDC_DONT_SHOW_AGAIN), BST_UNCHECKED);
        // Checking "don't show again" before OK is what must leave 1 in the profile.
        d.CheckDlgButton(IDC_DONT_SHOW_AGAIN, BST_CHECKED);
        d.SendMessage(WM_COMMAND, IDOK);
    });
    {
        CWarningBox box("Die Datei ist verlustbehaftet.", "Hint");
        ASSERT_TRUE(box.ShouldShow());
        EXPECT_EQ(box.DoModal(), IDOK);
    }
    EXPECT_EQ(ProfileValue("Warnings", "Hint"), "1");
    CWarningBox again("Text", "Hint");
    // A new box with the same key reads the stored 1, so it stays hidden whatever its text.
    EXPECT_FALSE(again.ShouldShow());
}

}  // namespace
}  // namespace apptest
