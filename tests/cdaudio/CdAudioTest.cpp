// The drive layer over cue/bin images: drive list, table of contents and its record,
// CD-Text, and sectors read through paranoia equal to what the image holds.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cd/CDDB.h"
#include "platform/cdaudio/CdAudio.h"
#include "tests/cdaudio/BurnedImage.h"

#include <fstream>
#include <regex>

namespace cdaudiofiletest {
namespace {

using namespace cdaudiotest;

// Three audio tracks of 30, 20 and 25 sectors, so they start at LSN 0, 30 and 50 and the lead-out
// is at 75; the second track has an empty title, for the CD-Text checks.
CueDisc ThreeTracks() {
    return CueDisc{"Album", "Band", "Jazz", {{30, true, "One"}, {20, true, ""}, {25, true, "Three"}}};
}

TEST(CdAudioImage, TableOfContentsAndItsRecord) {
    ScratchFolder folder;
    // A 40-sector data track sits between two audio ones: starts 0, 30 and 70 (30 + 40), lead-out
    // 90 (70 + 20).
    const std::string cue = WriteCueImage(folder.Path(), "mixed", CueDisc{"", "", "", {{30, true, "A"}, {40, false, "D"}, {20, true, "B"}}});
    auto disc = cdaudio::Disc::Open(cue);
    ASSERT_TRUE(disc);
    cdaudio::Toc toc;
    ASSERT_TRUE(disc->ReadToc(toc));
    EXPECT_EQ(toc.first, 1);
    EXPECT_EQ(toc.last, 3);
    ASSERT_EQ(toc.tracks.size(), 3u);
    EXPECT_EQ(toc.tracks[0].lsn, 0);
    EXPECT_EQ(toc.tracks[1].lsn, 30);
    EXPECT_EQ(toc.tracks[2].lsn, 70);
    EXPECT_TRUE(toc.tracks[0].audio);
    EXPECT_FALSE(toc.tracks[1].audio);
    EXPECT_EQ(toc.leadOut, 90);

    // The first two bytes are the record's length, big-endian, counting the first and last track
    // bytes (2) plus one 8-byte descriptor for each of three tracks and the lead-out: 2 + 4 * 8 =
    // 34.
    const auto record = cdaudio::BuildTocRecord(toc);
    ASSERT_EQ(record.size(), 1364u);
    EXPECT_EQ(record[0] * 256 + record[1], 2 + 4 * 8);
    EXPECT_EQ(record[2], 1);
    EXPECT_EQ(record[3], 3);
    // Descriptors start at byte 4, so the lead-out's, the fourth, is at 4 + 3 * 8; its byte 2 is
    // the track number, 0xAA, and bytes 4 to 7 are its address, big-endian.
    const std::uint8_t* lead = record.data() + 4 + 3 * 8;
    EXPECT_EQ(lead[2], 0xAA);
    EXPECT_EQ((lead[4] << 24) | (lead[5] << 16) | (lead[6] << 8) | lead[7], 90);
    // The second descriptor starts at 4 + 8, and its byte 1 holds the control bits.
    EXPECT_EQ(record[4 + 8 + 1] & 0x04, 0x04);  // the data track's control bit
}

TEST(CdAudioImage, CdTextOfTracksAndDisc) {
    ScratchFolder folder;
    auto disc = cdaudio::Disc::Open(WriteCueImage(folder.Path(), "three", ThreeTracks()));
    ASSERT_TRUE(disc);
    ASSERT_TRUE(disc->HasCdText());
    // Index 0 asks for the disc's fields; 1 to 3 ask for the tracks' fields.
    EXPECT_EQ(disc->CdText(cdaudio::CdTextField::Title, 0).value_or("-"), "Album");
    EXPECT_EQ(disc->CdText(cdaudio::CdTextField::Performer, 0).value_or("-"), "Band");
    EXPECT_EQ(disc->CdText(cdaudio::CdTextField::Genre, 0).value_or("-"), "Jazz");
    EXPECT_EQ(disc->CdText(cdaudio::CdTextField::Title, 1).value_or("-"), "One");
    // The untitled second track may come back empty or absent, and both give the empty string
    // here.
    EXPECT_EQ(disc->CdText(cdaudio::CdTextField::Title, 2).value_or(""), "");
    EXPECT_EQ(disc->CdText(cdaudio::CdTextField::Title, 3).value_or("-"), "Three");
}

TEST(CdAudioImage, SectorsReadAsTheImageHoldsThem) {
    // Reads from a sector on, each after the reads before it: a seek to where the last
    // read ended goes on without paranoia's seek, any other moves.
    struct Read {
        std::int32_t from;
        int sectors;
    };
    const struct {
        const char* what;
        std::vector<Read> reads;
    } cases[] = {
        {"a track from its start", {{30, 20}}},
        {"the next track where the last one ended", {{0, 30}, {30, 20}}},
        {"one sector back", {{0, 31}, {30, 20}}},
        {"one sector on", {{0, 29}, {30, 20}}},
        {"back to a track's start", {{30, 20}, {30, 20}}},
    };
    ScratchFolder folder;
    auto disc = cdaudio::Disc::Open(WriteCueImage(folder.Path(), "three", ThreeTracks()));
    ASSERT_TRUE(disc);
    // One sector is 1176 16-bit samples, 2352 bytes.
    std::vector<std::int16_t> samples(1176);
    for (const auto& c : cases) {
        // A fresh reader for each case, so each case's first seek comes from a reader that has
        // read nothing.
        auto reader = disc->OpenReader();
        ASSERT_TRUE(reader) << c.what;
        for (const Read& read : c.reads) {
            ASSERT_TRUE(reader->Seek(read.from)) << c.what;
            for (std::int32_t sector = read.from; sector < read.from + read.sectors; ++sector) {
                ASSERT_TRUE(reader->ReadNext(samples.data())) << c.what << ", sector " << sector;
                // Tracks one and two of the image: sectors 0-29 and 30-49.
                const int track = sector < 30 ? 1 : 2;
                // Samples are numbered from each track's start: sector 35, for example, is track
                // two's sixth sector, starting at sample (35 - 30) * 1176 = 5880.
                const std::int64_t first = std::int64_t(sector - (track == 1 ? 0 : 30)) * 1176;
                for (int i = 0; i < 1176; ++i)
                    ASSERT_EQ(samples[std::size_t(i)], CueSample(track, first + i)) << c.what << ", sector " << sector;
            }
        }
    }
}

TEST(CdAudioImage, ATruncatedImageFailsItsMissingSectors) {
    ScratchFolder folder;
    // The last argument cuts the image short of what its cue describes, so track two, sectors 30
    // to 49, cannot all be read.
    auto disc = cdaudio::Disc::Open(WriteCueImage(folder.Path(), "cut", ThreeTracks(), 40));
    ASSERT_TRUE(disc);
    auto reader = disc->OpenReader();
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->Seek(30));
    std::vector<std::int16_t> samples(1176);
    bool failed = false;
    // Twenty reads cover all of track two, and the loop stops at the first one that fails.
    for (int s = 0; s < 20 && !failed; ++s) failed = !reader->ReadNext(samples.data());
    EXPECT_TRUE(failed);
}

TEST(CdAudioImage, DrivesNamedInTheEnvironmentAndTheCddbTable) {
    ScratchFolder folder;
    const std::string cue = WriteCueImage(folder.Path(), "three", ThreeTracks());
    ::setenv("SONAVELLE_CD_IMAGES", (cue + ":/nowhere/else.txt").c_str(), 1);
    const auto drives = cdaudio::ListDrives();
    ::unsetenv("SONAVELLE_CD_IMAGES");
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives.back().device, cue);
    EXPECT_EQ(drives.back().description, "three.cue");

    // The disc id from the drive's table, against one worked out from the cue by hand:
    // starts at 2 s, 2.4 s and 2.67 s, lead-out 3 s (LSN 75 + 150).
    CCDDB client;
    CCDDBTableOfContents toc;
    client.ReadTableOfContents(cue, toc);
    // Three tracks and the lead-out.
    ASSERT_EQ(toc.size(), 4u);
    // Entries carry the 150-frame offset, so track two at LSN 30 is frame 180.
    EXPECT_EQ(toc[1].seconds * 75 + toc[1].frames, 150 + 30);
    EXPECT_EQ(toc[3].seconds * 75 + toc[3].frames, 150 + 75);
    EXPECT_EQ(CCDDB::ComputeDiscId(toc), (std::uint32_t(2 + 2 + 2) << 24) | (1u << 8) | 3u);
}

// The disc id worked out from a cue sheet's text alone: INDEX 01 of each track and the
// image's length as the lead-out.
std::uint32_t DiscIdFromCue(const std::string& cue, std::uintmax_t binBytes) {
    std::ifstream in(cue);
    std::vector<int> starts;  // in seconds, LSN + 150
    // Captures the minutes, seconds and frames of each track's INDEX 01.
    const std::regex index(R"(INDEX 01 (\d+):(\d+):(\d+))");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, index))
            starts.push_back((std::stoi(m[1]) * 4500 + std::stoi(m[2]) * 75 + std::stoi(m[3]) + 150) / 75);
    }
    // n sums the decimal digits of every start in seconds; for the burned disc below, starts 0,
    // 300 and 460 give 2, 6 and 8 s, so n = 16.
    int n = 0;
    for (int s : starts)
        for (int x = s; x > 0; x /= 10) n += x % 10;
    // The image's sector count, bytes / 2352, is taken as the lead-out's LSN; 685 sectors give
    // (685 + 150) / 75 = 11 s.
    const int leadOut = int((binBytes / 2352 + 150) / 75);
    // The top byte is n mod 255, then the seconds from the first start to the lead-out, then the
    // track count; for the burned disc that is 16, 11 - 2 = 9 and 3. At least one INDEX 01 line is
    // needed, since front() is read.
    return (std::uint32_t(n % 255) << 24) | (std::uint32_t(leadOut - starts.front()) << 8) | std::uint32_t(starts.size());
}

TEST(CdAudioImage, ADiscFromTheImageRecorderReadsBack) {
    ScratchFolder folder;
    // Tracks of 300, 160 and 225 sectors: starts 0, 300 and 460, lead-out 685.
    const CueDisc written{"Album", "Band", "Jazz", {{300, true, "One"}, {160, true, ""}, {225, true, "Three"}}};
    const std::string cue = BurnImage(folder.Path(), "burned", written);
    ASSERT_FALSE(cue.empty());
    auto disc = cdaudio::Disc::Open(cue);
    ASSERT_TRUE(disc);
    cdaudio::Toc toc;
    ASSERT_TRUE(disc->ReadToc(toc));
    ASSERT_EQ(toc.tracks.size(), 3u);
    EXPECT_EQ(toc.tracks[2].lsn, 460);
    EXPECT_EQ(toc.leadOut, 685);
    EXPECT_EQ(disc->CdText(cdaudio::CdTextField::Title, 0).value_or("-"), "Album");
    EXPECT_EQ(disc->CdText(cdaudio::CdTextField::Title, 3).value_or("-"), "Three");
    EXPECT_EQ(disc->CdText(cdaudio::CdTextField::Title, 2).value_or(""), "");
    auto reader = disc->OpenReader();
    // Sector 300 is track two's first, and BurnImage numbered its samples from 0.
    ASSERT_TRUE(reader && reader->Seek(300));
    std::vector<std::int16_t> samples(1176);
    ASSERT_TRUE(reader->ReadNext(samples.data()));
    for (int i = 0; i < 1176; ++i) ASSERT_EQ(samples[std::size_t(i)], CueSample(2, i)) << i;

    CCDDB client;
    CCDDBTableOfContents msf;
    client.ReadTableOfContents(cue, msf);
    // The raw image sits beside the cue sheet with the same stem, and its size gives DiscIdFromCue
    // the lead-out.
    const auto bin = std::filesystem::path(cue).replace_extension(".bin");
    // The id from the drive's table must equal the one taken from the cue's text, so the
    // recorder's cue and the image reader agree on where tracks start.
    EXPECT_EQ(CCDDB::ComputeDiscId(msf), DiscIdFromCue(cue, std::filesystem::file_size(bin)));
}

}  // namespace
}  // namespace cdaudiofiletest
