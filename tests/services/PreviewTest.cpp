/*
 * Tests CFilePreview against fake import filters and a fake output. Slots 0 and 1 accept .wav and
 * .flac files, and slot 2 accepts .kaputt but fails to open. The fakes log calls to gEvents as
 * text such as "open 0 <path>" or "start 0". The output's playing flag marks it busy. Each preview
 * is constructed with the output and then Initialize is called before use.
 */
#include <gtest/gtest.h>

#include "services/ExFileDialogLogic.h"
#include "tests/services/ServicesTestUtil.h"

using namespace servicestest;

namespace {

class Preview : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        RegisterFakeFilters();
        gImportSpecs[0] = {.priority = 1, .acceptSuffix = ".wav"};
        gImportSpecs[1] = {.priority = 1, .acceptSuffix = ".flac"};
        gImportSpecs[2] = {.priority = 1, .acceptSuffix = ".kaputt", .openResult = E_FAIL};
        ListFilters(kImportFiltersKey, {GuidToString(FakeImportClsid(0)), GuidToString(FakeImportClsid(1)),
                                        GuidToString(FakeImportClsid(2))});
        output = MakeComObject<FakeOutput>();
    }
    using Events = std::vector<std::string>;
    CComPtr<FakeOutput> output;
};

// Play opens the file with the filter that accepts it and starts it; Play and Stop are enabled
// opposite each other.
TEST_F(Preview, PlayDecodesTheFileIntoTheOutputAndStopEndsIt) {
    CFilePreview preview(output);
    preview.Initialize();
    EXPECT_TRUE(preview.PlayEnabled());
    EXPECT_FALSE(preview.StopEnabled());

    EXPECT_TRUE(preview.Play("/m/eins.wav"));
    EXPECT_EQ(gEvents, (Events{"open 0 /m/eins.wav", "start 0"}));
    EXPECT_FALSE(preview.PlayEnabled());
    EXPECT_TRUE(preview.StopEnabled());

    preview.Stop();
    EXPECT_EQ(gEvents.back(), "stop 0");
    EXPECT_FALSE(preview.IsPreviewing());
    EXPECT_TRUE(preview.PlayEnabled());
    EXPECT_FALSE(preview.StopEnabled());
}

// No case logs any event. Only a busy output disables Play, and that holds whether it is busy
// before Play or already at Initialize.
TEST_F(Preview, NothingStartsForFilesNoFilterOpensOrWhileTheOutputIsBusy) {
    struct Case {
        const char* name;
        const char* path;
        bool busy;
        bool playEnabledAfter;
    };
    const Case cases[] = {
        {"no filter", "/m/text.txt", false, true},
        {"open fails", "/m/x.kaputt", false, true},
        {"empty path", "", false, true},
        {"output busy", "/m/eins.wav", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gEvents.clear();
        output->playing = false;
        CFilePreview preview(output);
        preview.Initialize();
        output->playing = c.busy;
        EXPECT_FALSE(preview.Play(c.path));
        EXPECT_TRUE(gEvents.empty());
        EXPECT_FALSE(preview.IsPreviewing());
        EXPECT_EQ(preview.PlayEnabled(), c.playEnabledAfter);
        EXPECT_FALSE(preview.StopEnabled());
    }
    output->playing = true;
    CFilePreview busyAtStart(output);
    busyAtStart.Initialize();
    EXPECT_FALSE(busyAtStart.PlayEnabled());
}

// FileChanged does nothing while idle. During a preview it stops the current filter, then opens
// and starts the new file even though the output still reports playing.
TEST_F(Preview, HighlightingAnotherFileMovesARunningPreviewOnly) {
    CFilePreview preview(output);
    preview.Initialize();
    preview.FileChanged("/m/zwei.flac");
    EXPECT_TRUE(gEvents.empty());

    ASSERT_TRUE(preview.Play("/m/eins.wav"));
    output->playing = true;  // the end of the first preview still sounds
    preview.FileChanged("/m/zwei.flac");
    EXPECT_EQ(gEvents, (Events{"open 0 /m/eins.wav", "start 0", "stop 0", "open 1 /m/zwei.flac", "start 1"}));
    EXPECT_TRUE(preview.StopEnabled());
    EXPECT_FALSE(preview.PlayEnabled());

    // Moving on to a file without a filter ends the preview.
    preview.FileChanged("/m/text.txt");
    EXPECT_EQ(gEvents.back(), "stop 1");
    EXPECT_FALSE(preview.IsPreviewing());
    EXPECT_TRUE(preview.PlayEnabled());
    EXPECT_FALSE(preview.StopEnabled());
}

// Destroying a preview that is playing stops it.
TEST_F(Preview, ClosingWhilePlayingStopsThePreview) {
    {
        CFilePreview preview(output);
        preview.Initialize();
        ASSERT_TRUE(preview.Play("/m/eins.wav"));
    }
    EXPECT_EQ(gEvents, (Events{"open 0 /m/eins.wav", "start 0", "stop 0"}));
}

}  // namespace
