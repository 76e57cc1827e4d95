/*
 * Tests the image recorder, a device that writes a disc layout into a folder as a .bin and .cue
 * pair. Results are read back through libcdio's cue driver and by reading the files themselves.
 * The tests cover sector data, pregaps and indexes, CD-Text and its Latin-1 encoding, medium
 * states and free blocks, timed erase with progress, injected faults, aborted writes padded to
 * full length, the ring's two-area reservations, refused layouts and the busy flag. Each test gets
 * a fresh TempFolder and a recorder on it.
 */
#include "platform/burner/ImageRecorder.h"

#include "BurnerTestSupport.h"
#include "tests/common/Files.h"
#include "tests/common/ThreadWait.h"

#include <cdio/cdio.h>
#include <cdio/cdtext.h>

#include <thread>

namespace image_recorder_test {
namespace {

using namespace burner;
using burner_test::PatternSectors;
using burner_test::SampleLayout;
using burner_test::TempFolder;

// Lets a unique_ptr release a libcdio handle with cdio_destroy when the test leaves its scope,
// whichever assertion ends it.
struct CdioCloser {
    void operator()(CdIo_t* p) const { cdio_destroy(p); }
};
using Cdio = std::unique_ptr<CdIo_t, CdioCloser>;

class ImageRecorderTest : public ::testing::Test {
protected:
    // Must stay declared before recorder: members are built in declaration order, and recorder is
    // built from folder.Path().
    TempFolder folder;
    std::shared_ptr<ImageRecorder> recorder = ImageRecorderAt(folder.Path());
};

TEST_F(ImageRecorderTest, WrittenImageReadsBackWithTracksPregapsAndLeadOut) {
    const DiscLayout layout = SampleLayout();
    const auto sectors = PatternSectors(layout.Sectors());
    // With 7-sector chunks, nine reservations fill sectors 0..62, so the tenth gets 1 sector at 63
    // and 6 from the ring's start.
    recorder->SetRingSectors(64);  // not a multiple of the 7-sector chunks: areas wrap
    ASSERT_TRUE(WriteWholeDisc(*recorder, layout, sectors, 7));
    // The first image in an empty folder is named disc; later ones get numbers, as the closed-disc
    // test shows.
    ASSERT_EQ(recorder->WrittenImages(), std::vector<std::string>{folder.File("disc.cue")});

    Cdio cd(cdio_open_cue(folder.File("disc.cue").c_str()));
    ASSERT_TRUE(cd);
    ASSERT_EQ(cdio_get_first_track_num(cd.get()), 1);
    ASSERT_EQ(cdio_get_num_tracks(cd.get()), 3);
    struct Expected {
        track_t track;
        lsn_t start, pregap;
    };
    // The pregap is where the pause starts, and the track LSN is where the audio starts: track 2's
    // pause runs 100..250 and track 3's runs 400..401. Track 1 has no pause, so only its start of
    // 0 is checked below.
    for (const Expected& e : {Expected{2, 250, 100}, Expected{3, 401, 400}}) {
        SCOPED_TRACE(int(e.track));
        EXPECT_EQ(cdio_get_track_lsn(cd.get(), e.track), e.start);
        EXPECT_EQ(cdio_get_track_pregap_lsn(cd.get(), e.track), e.pregap);
        EXPECT_EQ(cdio_get_track_format(cd.get(), e.track), TRACK_FORMAT_AUDIO);
    }
    EXPECT_EQ(cdio_get_track_lsn(cd.get(), 1), 0);
    // The lead-out lies at 410, the layout's total sector count.
    EXPECT_EQ(cdio_get_track_lsn(cd.get(), CDIO_CDROM_LEADOUT_TRACK), 410);

    std::vector<uint8_t> read(sectors.size());
    // Reads all 410 sectors from LSN 0, pauses included, so even the pause sectors must hold the
    // given pattern byte for byte.
    ASSERT_EQ(cdio_read_audio_sectors(cd.get(), read.data(), 0, unsigned(layout.Sectors())), DRIVER_OP_SUCCESS);
    EXPECT_TRUE(read == sectors);

    // libcdio keeps no index past 1; the cue sheet has it at 325 = 4 s 25 frames.
    const std::string cue = testcommon::ReadWholeFile(folder.File("disc.cue"));
    // 325 sectors at 75 per second is 4 s and 25 frames.
    EXPECT_NE(cue.find("INDEX 02 00:04:25"), std::string::npos) << cue;
    // A layout without text writes neither a CD-Text line nor a TITLE line.
    EXPECT_EQ(cue.find("CD-Text"), std::string::npos);
    EXPECT_EQ(cue.find("TITLE"), std::string::npos) << "no text was asked for";
}

TEST_F(ImageRecorderTest, CdTextComesBackFromTheCueAsWritten) {
    DiscLayout layout = SampleLayout();
    // Fields are title, performer, songwriter and genre, in the order the table below checks them;
    // the double quotes come back as single quotes.
    layout.text = {"Äpfel \"live\"", "Die Band", "Jörg", "Rock"};
    layout.tracks[0].text = {"Erste", "Sängerin", "", ""};
    // The newline must not start a cue line of its own: it comes back as a space and the track
    // count stays at 3. '€' has no Latin-1 code, so it comes back as '?'.
    layout.tracks[2].text = {"Zeile\nTRACK 09 AUDIO", "", "ÿ€", ""};
    ASSERT_TRUE(WriteWholeDisc(*recorder, layout, {}));

    Cdio cd(cdio_open_cue(recorder->WrittenImages().at(0).c_str()));
    ASSERT_TRUE(cd);
    ASSERT_EQ(cdio_get_num_tracks(cd.get()), 3) << "a text must not add lines of its own";
    cdtext_t* text = cdio_get_cdtext(cd.get());
    ASSERT_NE(text, nullptr);
    struct Field {
        cdtext_field_t field;
        track_t track;
        const char* value;  // null: not there
    };
    // Track 0 holds the disc's own text. Track 2 was given no text, so its title is absent rather
    // than empty.
    const Field fields[] = {
        {CDTEXT_FIELD_TITLE, 0, "Äpfel 'live'"},  {CDTEXT_FIELD_PERFORMER, 0, "Die Band"},
        {CDTEXT_FIELD_SONGWRITER, 0, "Jörg"},     {CDTEXT_FIELD_GENRE, 0, "Rock"},
        {CDTEXT_FIELD_TITLE, 1, "Erste"},
        {CDTEXT_FIELD_PERFORMER, 1, "Sängerin"},  {CDTEXT_FIELD_TITLE, 2, nullptr},
        {CDTEXT_FIELD_TITLE, 3, "Zeile TRACK 09 AUDIO"},
        {CDTEXT_FIELD_SONGWRITER, 3, "ÿ?"},  // € is not Latin-1
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(std::to_string(f.field) + "/" + std::to_string(f.track));
        const char* value = cdtext_get_const(text, f.field, f.track);
        if (!f.value)
            EXPECT_EQ(value, nullptr);
        else
            EXPECT_STREQ(value, f.value);
    }
    const std::string cue = testcommon::ReadWholeFile(recorder->WrittenImages().at(0));
    // 0xC4 is 'Ä' in ISO-8859-1: the file stores Latin-1 bytes, while libcdio hands back the UTF-8
    // compared above.
    EXPECT_NE(cue.find("\xC4pfel"), std::string::npos) << "the cue is ISO-8859-1";
}

TEST_F(ImageRecorderTest, MediumStatesGiveFreeBlocksAndErasable) {
    struct Case {
        Medium medium;
        int32_t free;
        bool erasable;
    };
    // Only blank media have room. Erasable follows RW whether or not the disc is closed. A start
    // succeeds exactly when free blocks are above 0.
    for (const Case& c : {Case{Medium::None, 0, false}, Case{Medium::BlankCdR, 1000, false}, Case{Medium::BlankCdRw, 1000, true},
                          Case{Medium::ClosedCdR, 0, false}, Case{Medium::ClosedCdRw, 0, true}}) {
        SCOPED_TRACE(int(c.medium));
        recorder->InsertMedium(c.medium, 1000);
        EXPECT_EQ(recorder->FreeBlocks(), c.free);
        EXPECT_EQ(recorder->IsErasable(), c.erasable);
        EXPECT_EQ(recorder->StartWriting(SampleLayout()), c.free > 0);
        // Ends any write the blank cases started before the next medium goes in.
        recorder->Close();
    }
}

TEST_F(ImageRecorderTest, ClosedDiscHasNoRoomUntilAnotherIsLoadedOrReloaded) {
    recorder->InsertMedium(Medium::BlankCdRw, 5000);
    ASSERT_TRUE(WriteWholeDisc(*recorder, SampleLayout(), {}));
    // Writing a blank RW leaves a closed RW with no room, so a second start is refused until a new
    // medium is inserted.
    EXPECT_EQ(recorder->CurrentMedium(), Medium::ClosedCdRw);
    EXPECT_EQ(recorder->FreeBlocks(), 0);
    EXPECT_FALSE(recorder->StartWriting(SampleLayout()));

    // With reload on, free blocks are back at 5000 after each disc, so two writes in a row both
    // succeed.
    recorder->SetReloadAfterClose(true);
    recorder->InsertMedium(Medium::BlankCdR, 5000);
    ASSERT_TRUE(WriteWholeDisc(*recorder, SampleLayout(), {}));
    ASSERT_TRUE(WriteWholeDisc(*recorder, SampleLayout(), {}));
    EXPECT_EQ(recorder->FreeBlocks(), 5000);
    // One image per written disc, including the earlier CD-RW, numbered in the order the discs
    // were written.
    EXPECT_EQ(recorder->WrittenImages(),
              (std::vector<std::string>{folder.File("disc.cue"), folder.File("disc-2.cue"), folder.File("disc-3.cue")}));
    // The new name applies to the next image, and a .bin is written beside its .cue.
    recorder->SetImageName("fixture");
    ASSERT_TRUE(WriteWholeDisc(*recorder, SampleLayout(), {}));
    EXPECT_EQ(recorder->WrittenImages().back(), folder.File("fixture.cue"));
    EXPECT_TRUE(std::filesystem::exists(folder.File("fixture.bin")));
}

TEST_F(ImageRecorderTest, EraseTakesTimeReportsProgressAndBlanksTheDisc) {
    recorder->SetEraseTime(std::chrono::milliseconds(150), std::chrono::milliseconds(300));
    recorder->InsertMedium(Medium::ClosedCdRw, 2000);
    // Held until the progress was seen between the ends, however late this loop gets a turn.
    recorder->HoldErase(true);
    std::vector<double> seen;
    std::atomic<bool> done{false};
    // Erase blocks until it ends, so it runs on its own thread; done tells the polling loop that
    // it has returned.
    std::thread eraser([&] {
        EXPECT_TRUE(recorder->Erase(true));
        done = true;
    });
    const bool ended = testcommon::WaitFor(
        [&] {
            seen.push_back(recorder->EraseProgress());
            if (seen.back() > 0 && seen.back() < 100) recorder->HoldErase(false);
            return done.load();
        },
        60, std::chrono::milliseconds(2));
    recorder->HoldErase(false);
    eraser.join();
    ASSERT_TRUE(ended) << "the erase did not end within a minute";
    EXPECT_EQ(recorder->EraseProgress(), 100);
    // Every sample is at least the one before it, so progress never went backwards.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](double p) { return p > 0 && p < 100; }));
    EXPECT_EQ(recorder->CurrentMedium(), Medium::BlankCdRw);
    EXPECT_EQ(recorder->FreeBlocks(), 2000);
    EXPECT_FALSE(recorder->IsBusy());

    // A closed CD-R cannot be erased: Erase fails and leaves an error text.
    recorder->InsertMedium(Medium::ClosedCdR);
    EXPECT_FALSE(recorder->Erase(false));
    EXPECT_FALSE(recorder->LastErrorText().empty());
}

TEST_F(ImageRecorderTest, InjectedFaultsFailTheWriteOnce) {
    const DiscLayout layout = SampleLayout();

    // The fault hits only the next start: that start fails with exactly this code, and the medium
    // stays blank at its default capacity.
    recorder->FailNextStart(-123);
    EXPECT_FALSE(recorder->StartWriting(layout));
    EXPECT_EQ(recorder->LastError(), -123);
    EXPECT_EQ(recorder->FreeBlocks(), kDefaultCapacity) << "a refused start leaves the disc blank";

    recorder->SetReloadAfterClose(true);
    // The write in 10-sector chunks fails partway with a nonzero error; the next write, with no
    // fault, succeeds.
    recorder->FailReserveAfter(20);
    EXPECT_FALSE(WriteWholeDisc(*recorder, layout, {}, 10));
    EXPECT_NE(recorder->LastError(), 0);
    EXPECT_TRUE(WriteWholeDisc(*recorder, layout, {}, 10)) << "the fault is for one write";

    // A disc pulled out during the write: the write fails and leaves no image.
    ASSERT_TRUE(recorder->StartWriting(layout));
    Reservation room;
    ASSERT_TRUE(recorder->Reserve(10, room));
    recorder->Commit(10);
    // Taking the medium out mid-write fails the next reserve and the finish. Close then adds no
    // image: the count stays at two and no disc-3.bin appears.
    recorder->InsertMedium(Medium::None);
    EXPECT_FALSE(recorder->Reserve(10, room));
    EXPECT_FALSE(recorder->FinishWriting());
    recorder->Close();
    EXPECT_EQ(recorder->WrittenImages().size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(folder.File("disc-3.bin")));
}

TEST_F(ImageRecorderTest, AbortedOrShortWriteIsNoSuccessButStillADisc) {
    const DiscLayout layout = SampleLayout();
    struct Case {
        const char* name;
        int32_t sectors;  // committed before finishing
        bool repair, cancel;
    };
    // Each case commits 40 of the layout's 410 sectors, filled with 0x55, and finishes early.
    // FinishWriting reports failure in all three cases, yet Close still writes a full-length .bin.
    recorder->SetReloadAfterClose(true);
    for (const Case& c : {Case{"repaired", 40, true, false}, Case{"short", 40, false, false}, Case{"cancelled", 40, false, true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(recorder->StartWriting(layout));
        Reservation room;
        for (int32_t done = 0; done < c.sectors; done += 10) {
            ASSERT_TRUE(recorder->Reserve(10, room));
            // A reservation can come as two areas across the ring's end, so both are filled.
            std::memset(room.areas[0].data, 0x55, size_t(room.areas[0].sectors) * kSectorBytes);
            if (room.count > 1)
                std::memset(room.areas[1].data, 0x55, size_t(room.areas[1].sectors) * kSectorBytes);
            recorder->Commit(10);
        }
        if (c.cancel) {
            recorder->CancelWriting();
            // After a cancel, a reserve fails at once instead of waiting for room.
            EXPECT_FALSE(recorder->Reserve(10, room)) << "a cancel wakes and fails the writer";
        }
        if (c.repair)
            recorder->Repair();
        EXPECT_FALSE(recorder->FinishWriting());
        recorder->Close();
        const std::string bin = testcommon::ReadWholeFile(std::filesystem::path(recorder->WrittenImages().back()).replace_extension(".bin"));
        ASSERT_EQ(bin.size(), size_t(layout.Sectors()) * kSectorBytes) << "the rest is silence";
        // The last byte of sector 39 still holds 0x55 and the first byte of sector 40 is zero, so
        // the padding starts exactly where the commits ended.
        EXPECT_EQ(bin[size_t(c.sectors) * kSectorBytes - 1], 0x55);
        EXPECT_EQ(bin[size_t(c.sectors) * kSectorBytes], 0);
    }
}

TEST_F(ImageRecorderTest, RingHandsOutTwoAreasAcrossItsEnd) {
    recorder->SetRingSectors(25);
    ASSERT_TRUE(recorder->StartWriting(SampleLayout()));
    struct Step {
        int sectors;
        int first, second;  // sectors of the areas; 0: one area
        int offset;         // sectors from the ring's start of the first area
    };
    // A 25-sector ring. Reservations of 10 at 0 and 10 at 10 fit; the next 10 at 20 splits into 5
    // at the end and 5 at the start. After that the head is at 5, 20 more run to 25 and wrap to 0,
    // and a full-ring 25 at 0 is a single area. Room frees as committed sectors are taken, so the
    // total passes 25.
    const Step steps[] = {{10, 10, 0, 0}, {10, 10, 0, 10}, {10, 5, 5, 20}, {20, 20, 0, 5}, {25, 25, 0, 0}};
    Reservation first;
    // Never committed; it only gives the ring's base address, with the position still at 0.
    ASSERT_TRUE(recorder->Reserve(1, first));
    uint8_t* base = first.areas[0].data;
    for (const Step& s : steps) {
        Reservation room;
        ASSERT_TRUE(recorder->Reserve(s.sectors, room));
        EXPECT_EQ(room.count, s.second ? 2 : 1);
        EXPECT_EQ(room.areas[0].sectors, s.first);
        EXPECT_EQ(room.areas[0].data, base + size_t(s.offset) * kSectorBytes);
        if (s.second) {
            EXPECT_EQ(room.areas[1].sectors, s.second);
            EXPECT_EQ(room.areas[1].data, base);
        }
        recorder->Commit(s.sectors);
    }
    Reservation tooMuch;
    // 26 sectors exceed the ring, so the reserve is refused rather than left waiting.
    EXPECT_FALSE(recorder->Reserve(26, tooMuch));
    recorder->Repair();
    recorder->FinishWriting();
    recorder->Close();
}

TEST_F(ImageRecorderTest, RefusesLayoutsThatAreNoDisc) {
    recorder->InsertMedium(Medium::BlankCdR, 1000);
    struct Case {
        const char* name;
        DiscLayout layout;
    };
    // Track fields are {start, audioStart, indexes, end, text}. "empty audio" has its audio start
    // at the end. "index in the pause" puts 5 before an audio start of 10. "larger than the disc"
    // needs 1001 of the 1000 blocks.
    std::vector<Case> cases = {
        {"no tracks", {}},
        {"gap between tracks", {{{0, 0, {}, 10, {}}, {11, 11, {}, 20, {}}}, {}}},
        {"not from 0", {{{5, 5, {}, 10, {}}}, {}}},
        {"empty audio", {{{0, 10, {}, 10, {}}}, {}}},
        {"index in the pause", {{{0, 10, {5}, 20, {}}}, {}}},
        {"index past the end", {{{0, 0, {20}, 20, {}}}, {}}},
        {"larger than the disc", {{{0, 0, {}, 1001, {}}}, {}}},
    };
    DiscLayout hundred;
    // 100 contiguous one-sector tracks from 0, valid in every other way, so only the track count
    // is refused.
    for (int32_t t = 0; t < 100; ++t)
        hundred.tracks.push_back({t, t, {}, t + 1, {}});
    cases.push_back({"100 tracks", hundred});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(recorder->StartWriting(c.layout));
        EXPECT_NE(recorder->LastError(), 0);
    }
    EXPECT_FALSE(recorder->IsBusy());
}

TEST_F(ImageRecorderTest, BusyForTheSetPollsAndWhileWriting) {
    // The next two polls answer busy and the third does not; after that the recorder is busy again
    // only while a write is open, until Close.
    recorder->SetBusyPolls(2);
    EXPECT_TRUE(recorder->IsBusy());
    EXPECT_TRUE(recorder->IsBusy());
    EXPECT_FALSE(recorder->IsBusy());
    ASSERT_TRUE(recorder->StartWriting(SampleLayout()));
    EXPECT_TRUE(recorder->IsBusy());
    recorder->Repair();
    recorder->FinishWriting();
    recorder->Close();
    EXPECT_FALSE(recorder->IsBusy());
}

}  // namespace
}  // namespace image_recorder_test
