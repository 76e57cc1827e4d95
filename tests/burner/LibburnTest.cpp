/*
 * Tests the libburn back end. A stdio pseudo-drive on a file is listed but refuses audio, and
 * libburn's reason reaches LastErrorText. LibburnJob turns a layout into a libburn disc of audio
 * tracks whose sources read from a SectorRing; what those sources deliver is compared byte for
 * byte with the .bin the image recorder writes from the same sectors. When SONAVELLE_TEST_BURNER
 * names a drive, a real CD-RW is burned, read back with libcdio and erased.
 */
#include "platform/burner/Libburn.h"

#include "platform/burner/ImageRecorder.h"

#include "BurnerTestSupport.h"
#include "tests/common/Files.h"

#include <libburn/libburn.h>

#include <cdio/cdio.h>

#include <cstring>
#include <future>

namespace libburn_test {
namespace {

using namespace burner;
using burner_test::PatternSectors;
using burner_test::SampleLayout;
using burner_test::TempFolder;

TEST(Libburn, StdioPseudoDriveIsListedButRefusesAudioWithLibburnsReason) {
    TempFolder folder;
    EngineOptions options;
    // A "stdio:" address lets libburn treat a plain file as a drive; scanning is off, so the list
    // holds only this one.
    options.driveAddresses = {"stdio:" + folder.File("pseudo-drive")};
    options.scanDrives = false;
    auto engine = CreateEngine(options);
    ASSERT_TRUE(engine->Initialise());
    ASSERT_EQ(engine->DeviceCount(), 1);
    auto drive = engine->DeviceAt(0);
    ASSERT_TRUE(drive);
    EXPECT_TRUE(drive->IsRecorder());
    EXPECT_NE(drive->Description().find("pseudo-drive"), std::string::npos) << drive->Description();
    EXPECT_GT(drive->FreeBlocks(), 0) << "a file in a folder with room is a blank medium";
    EXPECT_FALSE(drive->IsBusy());

    drive->MediumControl(0);
    drive->SetWriteMode(true);
    // libburn refuses audio tracks on this pseudo medium, and its own message is passed on in the
    // error text.
    EXPECT_FALSE(drive->StartWriting(SampleLayout()));
    EXPECT_NE(drive->LastError(), 0);
    EXPECT_NE(drive->LastErrorText().find("audio track prohibited by non-CD"), std::string::npos) << drive->LastErrorText();
    Reservation room;
    EXPECT_FALSE(drive->Reserve(10, room)) << "nothing is being written";
    EXPECT_FALSE(drive->FinishWriting());
    drive->SetWriteMode(false);
    drive->Close();
    EXPECT_FALSE(drive->IsBusy());
    drive->MediumControl(1);  // released with its tray open; the next question takes it again
    EXPECT_GT(drive->FreeBlocks(), 0);
    EXPECT_FALSE(drive->IsErasable());
    EXPECT_FALSE(drive->Erase(true));
    EXPECT_FALSE(drive->LastErrorText().empty());
    // No write reached the file: it is either absent or empty.
    EXPECT_FALSE(std::filesystem::exists(folder.File("pseudo-drive")) && std::filesystem::file_size(folder.File("pseudo-drive")) > 0);

    // Another engine gets the same drive (libburn grabs a drive only once).
    auto second = CreateEngine(options);
    ASSERT_TRUE(second->Initialise());
    // The second engine returns the very same shared object rather than a second grab of the
    // drive.
    EXPECT_EQ(second->DeviceAt(0), drive);
}

TEST(Libburn, JobTracksReadFromTheRingExactlyWhatTheImageRecorderWrites) {
    auto library = StartLibburn();
    ASSERT_TRUE(library);
    const DiscLayout layout = SampleLayout();
    const auto sectors = PatternSectors(layout.Sectors());

    TempFolder folder;
    auto recorder = ImageRecorderAt(folder.Path());
    ASSERT_TRUE(WriteWholeDisc(*recorder, layout, sectors));
    const std::string image = testcommon::ReadWholeFile(folder.File("disc.bin"));
    ASSERT_EQ(image.size(), sectors.size());

    // The ring holds 16 sectors against 410 in the layout, so the writer thread must wait on the
    // reader again and again.
    SectorRing ring(16);
    LibburnJob job(layout, ring);
    ASSERT_EQ(job.Tracks().size(), layout.tracks.size());
    using Index = LibburnJob::Index;
    // Each entry is {index number, sectors from the track's start}. Track 1 has no pause, so it
    // has only index 1 at 0. Track 2 has its pause at 0, audio at 250-100=150 and the extra index
    // at 325-100=225. Track 3 has its pause at 0 and audio at 1.
    const std::vector<std::vector<Index>> indexes = {{{1, 0}}, {{0, 0}, {1, 150}, {2, 225}}, {{0, 0}, {1, 1}}};
    for (size_t t = 0; t < layout.tracks.size(); ++t) {
        SCOPED_TRACE(t);
        // Each source covers the whole track, pause included, not just its audio.
        EXPECT_EQ(job.Tracks()[t].sourceSectors, layout.tracks[t].end - layout.tracks[t].start);
        EXPECT_EQ(job.Tracks()[t].indexes, indexes[t]);
    }
    int sessions = 0;
    burn::burn_session** session = burn::burn_disc_get_sessions(job.Disc(), &sessions);
    ASSERT_EQ(sessions, 1);
    int tracks = 0;
    burn::burn_track** track = burn::burn_session_get_tracks(session[0], &tracks);
    ASSERT_EQ(tracks, 3);
    for (int t = 0; t < tracks; ++t)
        EXPECT_EQ(burn::burn_track_get_mode(track[t]) & BURN_AUDIO, BURN_AUDIO);

    // The writer fills the ring ten sectors at a time while "the drive" pulls each track's
    // source to its end, a sector per call as libburn does.
    auto writer = std::async(std::launch::async, [&] { return burner_test::FillRing(ring, sectors); });
    std::string pulled;
    // All three sources read one after another from the same ring, so pulled grows to each track's
    // end: 100, 400 and 410 sectors.
    for (size_t t = 0; t < layout.tracks.size(); ++t) {
        burn::burn_source* source = job.Source(int(t));
        EXPECT_EQ(source->get_size(source), off_t(layout.tracks[t].end - layout.tracks[t].start) * kSectorBytes);
        unsigned char sector[kSectorBytes];
        int n;
        // A return of 0 ends this track's source; a negative value would fail the assertion below.
        while ((n = source->read_xt(source, sector, kSectorBytes)) > 0)
            pulled.append(reinterpret_cast<char*>(sector), size_t(n));
        ASSERT_EQ(n, 0);
        EXPECT_EQ(pulled.size(), size_t(layout.tracks[t].end) * kSectorBytes);
    }
    EXPECT_TRUE(writer.get());
    EXPECT_TRUE(pulled == image);
}

TEST(Libburn, RealDriveBurnsReadsBackAndErases) {
    // Without a drive address the test is skipped, since it burns and erases a real disc.
    const char* address = std::getenv("SONAVELLE_TEST_BURNER");
    if (!address || !*address)
        GTEST_SKIP() << "SONAVELLE_TEST_BURNER names no drive";
    EngineOptions options;
    options.driveAddresses = {address};
    options.scanDrives = false;
    auto engine = CreateEngine(options);
    ASSERT_TRUE(engine->Initialise());
    ASSERT_EQ(engine->DeviceCount(), 1) << address;
    auto drive = engine->DeviceAt(0);
    ASSERT_TRUE(drive->IsRecorder());
    // A CD-RW is needed so the disc can be blanked before the burn if full, and again after.
    ASSERT_TRUE(drive->IsErasable()) << "put a CD-RW in the drive";
    if (drive->FreeBlocks() == 0) {
        ASSERT_TRUE(drive->Erase(true)) << drive->LastErrorText();
    }

    // At 75 sectors per second: 300 sectors is 4 s, the pause of 150 is 2 s, and 225 sectors of
    // audio is 3 s.
    DiscLayout layout;  // 4 s of audio, a 2 s pause, 3 s of audio
    layout.tracks.push_back({0, 0, {}, 300, {}});
    layout.tracks.push_back({300, 450, {}, 675, {}});
    auto sectors = PatternSectors(layout.Sectors());
    // The pause sectors are zeroed in the expected data too, because the read-back compares them
    // as well.
    std::fill(sectors.begin() + 300 * kSectorBytes, sectors.begin() + 450 * kSectorBytes, 0);
    const std::vector<int> speeds = drive->Speeds();
    ASSERT_FALSE(speeds.empty());
    drive->SetWriteSpeed(speeds.back());
    ASSERT_TRUE(WriteWholeDisc(*drive, layout, sectors)) << drive->LastErrorText();
    drive->MediumControl(1);
    engine->Shutdown();

    {
        std::unique_ptr<CdIo_t, void (*)(CdIo_t*)> cd(cdio_open(address, DRIVER_DEVICE), cdio_destroy);
        ASSERT_TRUE(cd);
        ASSERT_EQ(cdio_get_num_tracks(cd.get()), 2);
        EXPECT_EQ(cdio_get_track_lsn(cd.get(), 2), 450);
        EXPECT_EQ(cdio_get_track_lsn(cd.get(), CDIO_CDROM_LEADOUT_TRACK), 675);
        std::vector<uint8_t> read(sectors.size());
        // Reads in steps of 25 sectors; 675 is a multiple of 25, so the last read ends exactly at
        // the lead-out.
        for (int32_t s = 0; s < layout.Sectors(); s += 25)
            ASSERT_EQ(cdio_read_audio_sectors(cd.get(), read.data() + size_t(s) * kSectorBytes, s, 25), DRIVER_OP_SUCCESS);
        EXPECT_TRUE(read == sectors);
    }

    // The engine that was shut down is initialised again and hands out the drive afresh for the
    // erase.
    ASSERT_TRUE(engine->Initialise());
    drive = engine->DeviceAt(0);
    ASSERT_TRUE(drive->Erase(true)) << drive->LastErrorText();
    EXPECT_GT(drive->FreeBlocks(), 0);
}

}  // namespace
}  // namespace libburn_test
