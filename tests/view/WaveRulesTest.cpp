// The arithmetic of the wave view's commands, case by case.
#include <gtest/gtest.h>

#include "editor/WaveViewIds.h"
#include "editor/WaveViewRules.h"

namespace {

using namespace waveview;

// Every document channel must be selected, the clipboard's channel count and rate must match, and
// the mask counts only its bits for the clipboard's channels. With 0x7 and 2 channels, bits 0 and
// 1 are set, so it fits. With 1 and 2 channels, bit 1 is missing, so it does not.
TEST(ClipboardRule, FitsOnlyWhenChannelsMasksAndRatesAgree) {
    struct Case {
        const char* name;
        DWORD selected;
        int docChannels;
        LONG docRate;
        DWORD clipMask;
        int clipChannels;
        LONG clipRate;
        bool fits;
    };
    const Case cases[] = {
        {"stereo into stereo", 3, 2, 44100, 0xFFFF, 2, 44100, true},
        {"mono into mono", 1, 1, 44100, 1, 1, 44100, true},
        {"one channel of the document selected", 1, 2, 44100, 0xFFFF, 2, 44100, false},
        {"copied from the left channel only", 3, 2, 44100, 1, 2, 44100, false},
        {"mask bits beyond the clipboard's channels don't matter", 3, 2, 44100, 0x7, 2, 44100, true},
        {"mono clipboard into stereo", 3, 2, 44100, 1, 1, 44100, false},
        {"other rate", 3, 2, 44100, 3, 2, 48000, false},
        {"nothing selected", 0, 2, 44100, 3, 2, 44100, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClipboardFits(c.selected, c.docChannels, c.docRate, c.clipMask, c.clipChannels, c.clipRate), c.fits)
            << c.name;
}

// The number of mask bits among the first n channels, at least one: 0x4 with 2 channels has none
// there and gives 1, and 0x3F with 6 gives 6.
TEST(ClipboardRule, EmptyDocumentTakesTheMasksChannelsAtLeastOne) {
    EXPECT_EQ(PasteChannelCount(0xFFFF, 2), 2);
    EXPECT_EQ(PasteChannelCount(0x1, 2), 1);
    EXPECT_EQ(PasteChannelCount(0x2, 2), 1);
    EXPECT_EQ(PasteChannelCount(0x4, 2), 1);  // no bit among its channels: still one
    EXPECT_EQ(PasteChannelCount(0x0, 1), 1);
    EXPECT_EQ(PasteChannelCount(0x3F, 6), 6);
}

// The smaller of the selection's length and the clipboard's frames; an empty selection gives 0.
TEST(EditRule, OverwriteTakesTheShorterOfSelectionAndClipboard) {
    EXPECT_EQ(OverwriteLength(CSection(100, 200), 40), 40);   // the audio gets shorter
    EXPECT_EQ(OverwriteLength(CSection(100, 200), 500), 100);  // only the selection's length
    EXPECT_EQ(OverwriteLength(CSection(100, 200), 100), 100);
    EXPECT_EQ(OverwriteLength(CSection(100, 100), 100), 0);
}

// Negative or zero seconds give no frames; 44100 × 0.5 = 22050 exactly.
TEST(EditRule, SilenceLengthIsTheRateTimesSecondsTruncated) {
    EXPECT_EQ(SilenceFrames(44100, 1.0f), 44100);
    EXPECT_EQ(SilenceFrames(44100, 0.5f), 22050);
    EXPECT_EQ(SilenceFrames(44100, 0.1f), 4410);       // single precision: 4410.0000…
    EXPECT_EQ(SilenceFrames(48000, 0.00001f), 0);      // 0.48 frames
    EXPECT_EQ(SilenceFrames(44100, 2.345f), 103414);   // 103414.5 truncated
    EXPECT_EQ(SilenceFrames(44100, -1.0f), 0);
    EXPECT_EQ(SilenceFrames(44100, 0.0f), 0);
}

// nullopt means the click is refused. Bits past the channels are masked off first, so 0xFFFFFFFF
// becomes 0x3, and dropping channel 1 leaves 0x1.
TEST(ChannelRule, ButtonsNeverSwitchOffTheLastSelectedChannel) {
    struct Case {
        const char* name;
        LONG mask;
        int channel;
        std::optional<LONG> result;
    };
    const Case cases[] = {
        {"the only selected channel stays", 0x1, 0, std::nullopt},
        {"the only selected right channel stays", 0x2, 1, std::nullopt},
        {"an unselected channel is added", 0x1, 1, 0x3},
        {"a selected channel goes while another stays", 0x3, 0, 0x2},
        {"bits beyond the document's channels are dropped", LONG(0xFFFFFFFF), 1, 0x1},
        {"with nothing selected a click selects", 0x0, 1, 0x2},
    };
    for (const Case& c : cases) EXPECT_EQ(ToggleChannelButton(c.mask, 2, 2, c.channel), c.result) << c.name;
}

// A channel at or past the count is disabled. Unlike the buttons, ToggleChannelCommand flips the
// bit with no guard and may leave 0x0.
TEST(ChannelRule, ChannelCommandsFollowTheDocumentsChannels) {
    EXPECT_TRUE(ChannelCommandEnabled(0, 0x1, 1));
    EXPECT_FALSE(ChannelCommandEnabled(0, 0x0, 1));  // "Vorne links" with nothing selected
    EXPECT_TRUE(ChannelCommandEnabled(1, 0x0, 2));
    EXPECT_FALSE(ChannelCommandEnabled(1, 0x1, 1));
    EXPECT_TRUE(ChannelCommandEnabled(5, 0x1, 6));
    EXPECT_FALSE(ChannelCommandEnabled(6, 0x1, 6));
    EXPECT_EQ(ToggleChannelCommand(0x3, 0), 0x2);
    EXPECT_EQ(ToggleChannelCommand(0x0, 0), 0x1);  // the command may switch off the last one
    EXPECT_EQ(ToggleChannelCommand(0x1, 0), 0x0);
}

// The flag turns position 0 into the centre bitmap; position 8 and beyond have none and give 0.
TEST(ChannelRule, ButtonBitmapsByPosition) {
    EXPECT_EQ(ChannelBitmapId(0, true), IDB_CHANNEL_CENTRE);
    EXPECT_EQ(ChannelBitmapId(0, false), IDB_CHANNEL_FRONT_LEFT);
    EXPECT_EQ(ChannelBitmapId(1, false), IDB_CHANNEL_FRONT_RIGHT);
    EXPECT_EQ(ChannelBitmapId(3, false), IDB_CHANNEL_LFE);
    EXPECT_EQ(ChannelBitmapId(7, false), IDB_CHANNEL_EXTRA_RIGHT);
    EXPECT_EQ(ChannelBitmapId(8, false), 0u);
}

TEST(ChannelRule, ButtonsLeaveRoomForTheScrollBarWhenZoomedIn) {
    const std::vector<SIZE> sizes{{16, 16}, {16, 16}};
    // (400 − 39) / 2 = 180 per channel: tops (180 − 16) / 2 + i·180 + 35.
    const std::vector<RECT> whole = ChannelButtonRects(400, sizes, false, 16);
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(whole[0], (RECT{6, 117, 22, 133}));
    EXPECT_EQ(whole[1], (RECT{6, 297, 22, 313}));
    // (400 − 39 − 16) / 2 = 172.
    const std::vector<RECT> zoomed = ChannelButtonRects(400, sizes, true, 16);
    EXPECT_EQ(zoomed[0].top, (172 - 16) / 2 + 35);
    EXPECT_EQ(zoomed[1].top, (172 - 16) / 2 + 172 + 35);
    // No button sizes give no rects.
    EXPECT_TRUE(ChannelButtonRects(400, {}, false, 16).empty());
}

// Moving by 4410 frames, a tenth of the 44100 rate: the last argument 2 moves forward and 1 back.
// The result is clamped to 0 and to the length (100000), and 0 does not move.
TEST(WindRule, FivefoldSpeedInsideTheAudio) {
    EXPECT_EQ(WindPosition(10000, 44100, 100000, 2), 14410);
    EXPECT_EQ(WindPosition(10000, 44100, 100000, 1), 5590);
    EXPECT_EQ(WindPosition(1000, 44100, 100000, 1), 0);
    EXPECT_EQ(WindPosition(99000, 44100, 100000, 2), 100000);
    EXPECT_EQ(WindPosition(500, 44100, 100000, 0), 500);
}

// 10000 divided by the zoom, truncated: 200 gives ±50 and 3000 gives 3.
TEST(RulerRule, LevelRangeFollowsTheVerticalZoom) {
    EXPECT_EQ(LevelRangeForZoom(100).minimum, -100);
    EXPECT_EQ(LevelRangeForZoom(200).maximum, 50);
    EXPECT_EQ(LevelRangeForZoom(200).minimum, -50);
    EXPECT_EQ(LevelRangeForZoom(0).maximum, 10000);  // below 1 counts as 1
    EXPECT_EQ(LevelRangeForZoom(-5).minimum, -10000);
    EXPECT_EQ(LevelRangeForZoom(3000).maximum, 3);
    // rate × 60 / tempo: 44100 × 60 / 120 = 22050. A zero tempo, or 1 × 60 / 1000 = 0.06, gives
    // the minimum of 1.
    EXPECT_EQ(SamplesPerBeat(44100, 120.0f), 22050);
    EXPECT_EQ(SamplesPerBeat(44100, 0.0f), 1);
    EXPECT_EQ(SamplesPerBeat(1, 1000.0f), 1);
}

TEST(CursorRule, NearestAnchorInEachDirection) {
    // Unsorted, with 100 twice, to show that order and duplicates do not matter.
    const std::vector<std::int64_t> anchors{500, 100, 900, 700, 100};
    EXPECT_EQ(NearestAnchorDistance(anchors, 400, true), 100);   // to 500
    EXPECT_EQ(NearestAnchorDistance(anchors, 400, false), 300);  // to 100
    EXPECT_EQ(NearestAnchorDistance(anchors, 500, true), 200);   // the one at the cursor is no target
    EXPECT_EQ(NearestAnchorDistance(anchors, 950, true), 0);     // none after: stays
    EXPECT_EQ(NearestAnchorDistance(anchors, 100, false), 0);
    EXPECT_EQ(NearestAnchorDistance({}, 100, false), 0);
}

TEST(ZoomBarRule, LeadingNumberOfTheText) {
    // Leading spaces are skipped and anything after the number is ignored. Text with no number,
    // zero or a negative number gives 1, and an overflowing value clamps to 2147483647.
    EXPECT_EQ(ZoomPercentFromText("200%"), 200);
    EXPECT_EQ(ZoomPercentFromText("150"), 150);
    EXPECT_EQ(ZoomPercentFromText(" 75 %"), 75);
    EXPECT_EQ(ZoomPercentFromText("abc"), 1);
    EXPECT_EQ(ZoomPercentFromText("0"), 1);
    EXPECT_EQ(ZoomPercentFromText("-20%"), 1);
    EXPECT_EQ(ZoomPercentFromText(""), 1);
    EXPECT_EQ(ZoomPercentFromText("99999999999999"), 2147483647);
    // ZoomText writes the number back with a percent sign.
    EXPECT_EQ(ZoomText(250), "250%");
}

}  // namespace
