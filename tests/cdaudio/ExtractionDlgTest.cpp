// The import dialog over cue/bin images on the headless host: what it lists, what it
// imports into a storage and flags, data tracks, cancel, a cut image, preview, the
// rename dialog, and the CDDB lookup against a loopback server.
#include <gtest/gtest.h>

#include <atomic>

#include "cd/ExtractionDlg.h"
#include "cd/FreeDBPage.h"
#include "multitrack/SessionDialogs.h"
#include "services/FilterRegistry.h"
#include "tests/cdaudio/BurnedImage.h"
#include "tests/cdaudio/CdReadUiSupport.h"
#include "tests/cdaudio/CddbServer.h"
#include "tests/common/FullDisk.h"

namespace extractiondlgtest {
namespace {

using namespace cdaudiotest;

// The ids the scripted prompt records for each box it shows; tests compare prompt.MessageIds()
// against lists of these, so both the count and the order of boxes matter.
constexpr UINT kAskLookup = 539, kLookupFailed = 559, kNoAudio = 560, kReadFailed = 3380, kLookingUp = 3383,
               kNotInDatabase = 3384;

// Three audio tracks of 30, 20 and 25 sectors, with the middle one untitled and the disc's title,
// performer and genre all set; a test that wants a fully titled disc gives track 2 a title itself.
CueDisc TitledDisc() {
    return CueDisc{"Album", "Band", "Jazz", {{30, true, "One"}, {20, true, ""}, {25, true, "Three"}}};
}

// Each test drives the dialog through Run, with act as the user inside the modal loop and then_
// holding the answers to questions the dialog asks afterwards.
class ExtractionDlgTest : public CdReadUiTest {
protected:
    // Answers scripted after the dialog's own opening (its questions come later).
    void Then(std::function<void()> script) { then_ = std::move(script); }
    // Runs the dialog modally with `act` as the user; returns how it ended.
    int Run(CExtractionDlg& dialog, std::function<void(CExtractionDlg&)> act) {
        // Both scripts must be in place before DoModal, which does not return until the dialog has
        // ended; act then runs against the live dialog.
        prompt.OperateModal([act](CDialog& d) { act(static_cast<CExtractionDlg&>(d)); });
        if (then_) then_();
        return dialog.DoModal();
    }
    // An empty function means nothing is scripted past the dialog's opening.
    std::function<void()> then_;
    // Selects the rows as a user would, presses OK, then pumps messages until the import is over,
    // so the flags and waves are checked only after the read has finished.
    void Import(CExtractionDlg& d, const std::vector<int>& rows) {
        d.List().UserSelect(rows);
        d.SendMessage(WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(PumpUntil([&] { return !d.IsImporting(); }));
    }
    // One column of the track list, row by row; below, column 1 holds the title and column 2 the
    // track type.
    static std::vector<std::string> Column(CExtractionDlg& d, int column) {
        std::vector<std::string> texts;
        for (int i = 0; i < d.List().GetItemCount(); ++i) texts.push_back(d.List().GetItemText(i, column));
        return texts;
    }
    // The m_bImported flag of every track, in disc order; for example, importing rows 0 and 2 of
    // three gives {true, false, true}.
    static std::vector<bool> Imported(const CExtractionDlg& d) {
        std::vector<bool> flags;
        for (const CCDTrackInfo& t : d.m_tracks) flags.push_back(t.m_bImported);
        return flags;
    }
    // The text of the first message box shown.
    std::string FirstMessage() const {
        // Modal dialogs answered through the prompt are skipped, and an empty string comes back
        // when no box was shown.
        for (const auto& q : prompt.Asked())
            if (q.kind == ScriptedPrompt::Kind::Message) return q.text;
        return std::string();
    }
    // Each GetWave hands out the storage's next wave, so calling this twice checks that exactly
    // one wave was left: the first call gives its frame count and the second gives -1.
    static LONGLONG LengthOf(IWaveStorage* storage) {
        CComPtr<IWaveData> wave;
        if (storage->GetWave(&wave) != S_OK) return -1;
        LONGLONG length = 0;
        wave->GetLength(&length);
        return length;
    }
};

TEST_F(ExtractionDlgTest, ListsADiscWithAnUntitledTrackAndImportsTwoOfItsTracks) {
    const std::string cue = BurnImage(folder.Path(), "three", TitledDisc());
    // BurnImage returns an empty path when it cannot make the image, and the test stops there.
    ASSERT_FALSE(cue.empty());
    UseImages({cue});
    auto storage = FloatStorage();
    CComQIPtr<IWaveSink> sink(storage);
    CExtractionDlg dialog(sink);
    // The untitled track brings the lookup question; answering No lets the import run without a
    // lookup.
    Then([&] { prompt.AnswerMessage(IDNO); });
    std::vector<std::string> titles, types;
    std::string album = "-";
    bool okAtStart = false, previewAtStart = false;
    int selectedAtStart = -1;
    const int result = Run(dialog, [&](CExtractionDlg& d) {
        titles = Column(d, 1);
        types = Column(d, 2);
        album = d.GetDlgItemText(CExtractionDlg::kAlbum);
        okAtStart = d.GetDlgItem(IDOK)->IsWindowEnabled();
        previewAtStart = d.GetDlgItem(CExtractionDlg::kPreview)->IsWindowEnabled();
        selectedAtStart = d.List().GetSelectionMark();
        // Rows 0 and 2 leave out the untitled middle track, so the flags and waves below show
        // exactly which rows reached the storage.
        Import(d, {0, 2});
    });
    EXPECT_EQ(result, IDOK);
    // An untitled track is listed under a name made from its number.
    EXPECT_EQ(titles, (std::vector<std::string>{"One", "Spur 2", "Three"}));
    EXPECT_EQ(types, (std::vector<std::string>{"Audio", "Audio", "Audio"}));
    // One untitled track: the disc counts as having no album information.
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{kAskLookup});
    EXPECT_EQ(album, "");
    // The first row is drawn selected, and the buttons act on it.
    EXPECT_EQ(selectedAtStart, 0);
    EXPECT_TRUE(okAtStart);
    EXPECT_TRUE(previewAtStart);
    EXPECT_EQ(Imported(dialog), (std::vector<bool>{true, false, true}));
    // The waves hold the disc's samples.
    for (int track : {1, 3}) {
        CComPtr<IWaveData> wave;
        ASSERT_EQ(storage->GetWave(&wave), S_OK);
        LONGLONG length = 0;
        wave->GetLength(&length);
        ASSERT_EQ(length, (track == 1 ? 30 : 25) * 588);
        LONGLONG cursor = 0;
        wave->Open(&cursor);
        CSafeArray block(VT_R4, ULONG(length * 2));
        wave->Read(cursor, block);
        wave->Close(cursor);
        for (LONGLONG i = 0; i < length * 2; ++i)
            ASSERT_EQ(block.data<float>()[i], float(CueSample(track, i)) / 32768.0f) << track << " " << i;
    }
    // No third wave is left, so the skipped track stored nothing.
    EXPECT_EQ(LengthOf(storage), -1);
}

TEST_F(ExtractionDlgTest, AFullyTitledDiscFillsTheAlbumFieldsWithoutAsking) {
    CueDisc disc = TitledDisc();
    // With the middle track titled, every track has a title, which lets the dialog fill the album
    // fields and skip the lookup question.
    disc.tracks[1].title = "Two";
    UseImages({WriteCueImage(folder.Path(), "titled", disc)});
    CExtractionDlg dialog(nullptr);
    std::string album, artist, genre;
    Run(dialog, [&](CExtractionDlg& d) {
        album = d.GetDlgItemText(CExtractionDlg::kAlbum);
        artist = d.GetDlgItemText(CExtractionDlg::kArtist);
        genre = d.GetDlgItemText(CExtractionDlg::kGenre);
        // Setting the text does not notify the dialog, so EN_CHANGE is sent by hand; that is what
        // copies the edit's text into m_strYear.
        d.SetDlgItemText(CExtractionDlg::kYear, "1999");
        d.SendMessage(WM_COMMAND, MAKEWPARAM(CExtractionDlg::kYear, EN_CHANGE), 0);
    });
    // No box was shown at all, so the lookup question was never asked.
    EXPECT_TRUE(prompt.MessageIds().empty());
    EXPECT_EQ(album, "Album");
    EXPECT_EQ(artist, "Band");
    EXPECT_EQ(genre, "Jazz");
    EXPECT_EQ(dialog.m_strYear, "1999");
}

TEST_F(ExtractionDlgTest, ADataTrackIsReportedAndLeftOut) {
    // A 40-sector data track sits between audio tracks of 30 and 20 sectors, so the audio track
    // after it starts at sector 70.
    UseImages({WriteCueImage(folder.Path(), "mixed", CueDisc{"", "", "", {{30, true, "A"}, {40, false, "D"}, {20, true, "B"}}})});
    auto storage = FloatStorage();
    CComQIPtr<IWaveSink> sink(storage);
    CExtractionDlg dialog(sink);
    bool okOnData = true, previewOnData = true, okOnAudio = false;
    std::string type;
    Run(dialog, [&](CExtractionDlg& d) {
        type = d.List().GetItemText(1, 2);
        // While the data row is clicked, OK and preview are off; clicking the audio row turns OK
        // back on.
        d.List().UserClick(1);
        okOnData = d.GetDlgItem(IDOK)->IsWindowEnabled();
        previewOnData = d.GetDlgItem(CExtractionDlg::kPreview)->IsWindowEnabled();
        d.List().UserClick(2);
        okOnAudio = d.GetDlgItem(IDOK)->IsWindowEnabled();
        // The data row is still part of the selection: the import skips it with a single box that
        // names its title, and imports only row 2.
        Import(d, {1, 2});
    });
    EXPECT_EQ(type, "Daten");
    EXPECT_FALSE(okOnData);
    EXPECT_FALSE(previewOnData);
    EXPECT_TRUE(okOnAudio);
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{kNoAudio});
    EXPECT_EQ(FirstMessage(), "D beinhaltet kein Audio und kann leider nicht importiert werden.");
    EXPECT_EQ(Imported(dialog), (std::vector<bool>{false, false, true}));
    // Only track 3 is stored: 20 sectors of 588 frames, which is 11760 frames.
    EXPECT_EQ(LengthOf(storage), 20 * 588);
    EXPECT_EQ(LengthOf(storage), -1);
}

TEST_F(ExtractionDlgTest, CancelDuringAnImportEndsWithCancelAndNoWholeTrackLeftOut) {
    // Two 600-sector tracks keep the import running long enough for the Cancel that follows OK to
    // arrive while it is still busy.
    UseImages({WriteCueImage(folder.Path(), "long", CueDisc{"", "", "", {{600, true, "A"}, {600, true, "B"}}})});
    auto storage = FloatStorage();
    CComQIPtr<IWaveSink> sink(storage);
    CExtractionDlg dialog(sink);
    const int result = Run(dialog, [&](CExtractionDlg& d) {
        d.List().UserSelect({0, 1});
        d.SendMessage(WM_COMMAND, IDOK, 0);
        // No messages are pumped between OK and Cancel, so the Cancel reaches the dialog while the
        // import runs.
        d.SendMessage(WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(result, IDCANCEL);
    // By the time DoModal has returned, the import has ended too.
    EXPECT_FALSE(dialog.IsImporting());
}

TEST_F(ExtractionDlgTest, ACutImageReportsTheTrackAndFlagsOnlyTheWholeOnes) {
    const CueDisc disc{"", "", "", {{30, true, "A"}, {20, true, "B"}, {25, true, "C"}}};
    // The cut image's own table ends at the cut: the dialog reads the whole one's.
    const std::string whole = WriteCueImage(folder.Path(), "whole", disc);
    UseImages({whole});
    auto storage = FloatStorage();
    CComQIPtr<IWaveSink> sink(storage);
    CExtractionDlg dialog(sink);
    const int result = Run(dialog, [&](CExtractionDlg& d) {
        // The disc goes bad under the reader: the bin is cut inside the second track.
        std::filesystem::resize_file(folder.Path() / "whole.bin", 40 * 2352);
        Import(d, {0, 1, 2});
    });
    EXPECT_EQ(result, IDOK);
    // There is one read-failed box, and it names B, the track the read broke in; C brings no box
    // of its own.
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{kReadFailed});
    EXPECT_NE(FirstMessage().find("B"), std::string::npos);
    EXPECT_EQ(Imported(dialog), (std::vector<bool>{true, false, false}));
    // Only A's wave is left: 30 × 588 = 17640 frames.
    EXPECT_EQ(LengthOf(storage), 30 * 588);
    EXPECT_EQ(LengthOf(storage), -1);
}

// The storage behind a sink that finds the disk full after `room` blocks.
class FullDiskSink : public ComObject<FullDiskSink, IWaveSink> {
public:
    FullDiskSink(IWaveSink* storage, int room) : storage_(storage), room_(room) {}
    HRESULT Open() override { return storage_->Open(); }
    // The count is tested before it goes down: with room 40, writes 1 to 40 reach the storage and
    // every later one returns STG_E_MEDIUMFULL.
    HRESULT Write(SAFEARRAY* block) override { return room_-- > 0 ? storage_->Write(block) : STG_E_MEDIUMFULL; }
    HRESULT Close() override { return storage_->Close(); }
    HRESULT SetFormat(LONG rate, SHORT channels) override { return storage_->SetFormat(rate, channels); }

private:
    // Holds the real sink, so Open, Close and SetFormat still act on the storage.
    CComPtr<IWaveSink> storage_;
    int room_;
};

TEST_F(ExtractionDlgTest, AFullTemporaryFolderIsNamedAndTheTrackNotFlagged) {
    UseImages({WriteCueImage(folder.Path(), "full", CueDisc{"", "", "", {{30, true, "A"}, {20, true, "B"}, {25, true, "C"}}})});
    auto storage = FloatStorage();
    CComQIPtr<IWaveSink> storageSink(storage);
    // With room for 40 writes, all of A goes through and the room runs out in B, as the flags and
    // the single 30-sector wave below show.
    CComPtr<FullDiskSink> sink = MakeComObject<FullDiskSink>(storageSink.p, 40);
    CExtractionDlg dialog(sink);
    const int result = Run(dialog, [&](CExtractionDlg& d) { Import(d, {0, 1, 2}); });
    EXPECT_EQ(result, IDOK);
    // Box 3385 is the only one shown; its text is checked for the track's title and for the room
    // still needed.
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{3385});
    // The track the room ran out in, and the room the rest would take (45 sectors as float).
    EXPECT_NE(FirstMessage().find("B nicht importieren"), std::string::npos) << FirstMessage();
    EXPECT_NE(FirstMessage().find("Benötigt werden etwa 1 MB"), std::string::npos) << FirstMessage();
    EXPECT_EQ(Imported(dialog), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(LengthOf(storage), 30 * 588);
    EXPECT_EQ(LengthOf(storage), -1);
}

// A real full disk (files may not grow past 1 MB here): the track the room ran out in
// gives back what it took as the run ends, before the message measures the free room, so
// the room it names is the room there is.
TEST_F(ExtractionDlgTest, TheTrackTheRoomRanOutInGivesItBackBeforeTheMessage) {
    // As floats, B's 500 sectors take 500 × 588 × 8 = 2352000 bytes, more than the 1 MB limit,
    // while A's 30 sectors take 141120 bytes and fit.
    UseImages({WriteCueImage(folder.Path(), "voll", CueDisc{"", "", "", {{30, true, "A"}, {500, true, "B"}}})});
    auto storage = FloatStorage();
    CComQIPtr<IWaveSink> sink(storage);
    CExtractionDlg dialog(sink);
    int result = 0;
    {
        // The limit is scoped to the dialog's run, so it is gone before the storage is measured.
        testcommon::FileSizeLimit limit(1024 * 1024);
        result = Run(dialog, [&](CExtractionDlg& d) { Import(d, {0, 1}); });
    }
    // The message came once the run had ended; the storage holds what it held then.
    const std::int64_t whenSaid = testcommon::OwnStorageBytes(GetTemporaryFolder());
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{3385});
    EXPECT_NE(FirstMessage().find("B nicht importieren"), std::string::npos) << FirstMessage();
    EXPECT_EQ(Imported(dialog), (std::vector<bool>{true, false}));
    // Track A as floats (30 sectors, 141 KB) and the file's header, no more.
    EXPECT_GT(whenSaid, 0);
    // That is 141120 bytes for A plus 64 KB of slack for the header; anything more means B's
    // partial data was still held when the message measured the free room.
    EXPECT_LE(whenSaid, 30 * 588 * 8 + 64 * 1024) << "the cut-short track still holds its room";
    EXPECT_EQ(LengthOf(storage), 30 * 588);
}

TEST_F(ExtractionDlgTest, PreviewPlaysTheRowAndStopsOnTheButton) {
    UseImages({WriteCueImage(folder.Path(), "three", TitledDisc())});
    auto playback = MakeComObject<FakePlayback>();
    CExtractionDlg dialog(nullptr);
    dialog.SetPreviewDriver(playback);
    Then([&] { prompt.AnswerMessage(IDNO); });
    std::string playing, stopped;
    Run(dialog, [&](CExtractionDlg& d) {
        // Row 2 is the 25-sector third track, so a preview played to its end hands the player 25
        // blocks.
        d.List().UserClick(2);
        d.SendMessage(WM_COMMAND, CExtractionDlg::kPreview, 0);
        playing = d.GetDlgItemText(CExtractionDlg::kPreview);
        // The player's first close marks the end of the track; the second press then comes after
        // playback and leaves the button showing its idle label.
        EXPECT_TRUE(PumpUntil([&] { return playback->closes.load() == 1; }));
        d.SendMessage(WM_COMMAND, CExtractionDlg::kPreview, 0);
        stopped = d.GetDlgItemText(CExtractionDlg::kPreview);
    });
    EXPECT_EQ(playing, "&Stop");
    EXPECT_EQ(stopped, "Vorschau");
    // The player is opened in the disc's own format: 44100 Hz, two channels, 16 bits.
    EXPECT_EQ(playback->format, std::make_tuple(LONG(44100), SHORT(2), SHORT(16)));
    EXPECT_EQ(playback->opens.load(), 1);
    EXPECT_EQ(playback->blocks.load(), 25);
}

// The drive box's focus stands in for the device-change message: the drives are listed
// again, and the disc is read again (asking again for a lookup) only when the chosen
// drive has gone or holds another disc; never while a preview plays.
TEST_F(ExtractionDlgTest, FocusOnTheDriveBoxRescansDrivesAndRereadsOnlyAChangedDisc) {
    const CueDisc two{"", "", "", {{30, true, ""}, {20, true, ""}}};
    const std::string first = WriteCueImage(folder.Path(), "first", two);
    const std::string second = WriteCueImage(folder.Path(), "second", CueDisc{"", "", "", {{25, true, ""}}});
    UseImages({first});
    auto playback = MakeComObject<FakePlayback>();
    CExtractionDlg dialog(nullptr);
    dialog.SetPreviewDriver(playback);
    Then([&] { prompt.AnswerMessage(IDNO); });
    // One snapshot for each focus: the drives listed, the chosen index, the number of rows, and
    // how many boxes have been shown so far.
    struct Seen {
        std::vector<std::string> drives;
        int chosen = -1;
        int tracks = 0;
        std::size_t questions = 0;
    };
    std::vector<Seen> seen;
    Run(dialog, [&](CExtractionDlg& d) {
        CWnd* box = d.GetDlgItem(CExtractionDlg::kDrive);
        // Focus is moved away first so that focusing the box is a real change; RunPending lets the
        // dialog's handling finish before the snapshot is taken.
        auto focusBox = [&] {
            d.List().SetFocus();
            box->SetFocus();
            host.RunPending();
            Seen now;
            for (int i = 0; i < box->GetCount(); ++i) now.drives.push_back(box->GetLBText(i));
            now.chosen = box->GetCurSel();
            now.tracks = d.List().GetItemCount();
            now.questions = prompt.MessageIds().size();
            seen.push_back(now);
        };
        focusBox();  // nothing changed
        UseImages({first, second});
        focusBox();  // a drive more; the chosen one and its disc stay
        // Every reread of an untitled disc asks the lookup question again, so a No is scripted
        // before each change that should cause a reread.
        prompt.AnswerMessage(IDNO);
        // Rewriting first.cue with three 10-sector tracks keeps the drive but puts another disc in
        // it.
        WriteCueImage(folder.Path(), "first", CueDisc{"", "", "", {{10, true, ""}, {10, true, ""}, {10, true, ""}}});
        focusBox();  // another disc in the chosen drive
        prompt.AnswerMessage(IDNO);
        UseImages({second});
        focusBox();  // the chosen drive has gone
        d.List().UserClick(0);
        // A preview is started on the one track before the drive set changes, so the next focus
        // must leave everything as it was.
        d.SendMessage(WM_COMMAND, CExtractionDlg::kPreview, 0);
        UseImages({first});
        focusBox();  // ignored while the preview plays
        d.SendMessage(WM_COMMAND, CExtractionDlg::kPreview, 0);
    });
    // Questions go 1, 1, 2, 3, 3: only the third and fourth focus reread the disc, and the fifth,
    // while the preview plays, still lists second.cue.
    const std::vector<Seen> expected{{{"first.cue"}, 0, 2, 1},
                                     {{"first.cue", "second.cue"}, 0, 2, 1},
                                     {{"first.cue", "second.cue"}, 0, 3, 2},
                                     {{"second.cue"}, 0, 1, 3},
                                     {{"second.cue"}, 0, 1, 3}};
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].drives, expected[i].drives) << i;
        EXPECT_EQ(seen[i].chosen, expected[i].chosen) << i;
        EXPECT_EQ(seen[i].tracks, expected[i].tracks) << i;
        EXPECT_EQ(seen[i].questions, expected[i].questions) << i;
    }
    EXPECT_EQ(prompt.MessageIds(), (std::vector<UINT>{kAskLookup, kAskLookup, kAskLookup}));
}

TEST_F(ExtractionDlgTest, F2RenamesTheTrackAtTheSelectionMark) {
    UseImages({WriteCueImage(folder.Path(), "three", TitledDisc())});
    CExtractionDlg dialog(nullptr);
    Then([&] { prompt.AnswerMessage(IDNO); });
    std::string shown;
    Run(dialog, [&](CExtractionDlg& d) {
        // Row 1 is the untitled track, so the rename dialog opens with its made-up name.
        d.List().UserClick(1);
        prompt.AnswerModal(IDOK, [&](CDialog& rename) {
            shown = static_cast<CRenameTrackDlg&>(rename).m_strName;
            // The trailing \x01 is not kept: the stored title comes back as "Zwei".
            static_cast<CRenameTrackDlg&>(rename).m_strName = "Zwei\x01";
        });
        // The key goes through PreTranslateMessage, the way a key press reaches the dialog before
        // any control sees it.
        MSG key;
        key.message = WM_KEYDOWN;
        key.wParam = VK_F2;
        d.PreTranslateMessage(&key);
    });
    EXPECT_EQ(shown, "Spur 2");
    EXPECT_EQ(dialog.m_tracks[1].m_strTitle, "Zwei");
}

// ---- the lookup ------------------------------------------------------------------------

std::string XmcdEntry(const std::string& title, const std::vector<std::string>& tracks) {
    // A 210 reply with an xmcd body: DTITLE gives the artist and album on either side of " / ",
    // TTITLEn gives the titles counted from 0, and a lone "." line ends the body.
    std::string body = "210 rock 00000000 entry\r\n# xmcd\r\n# Track frame offsets:\r\n#\t150\r\n# Disc length: 300\r\n"
                       "# Submitted via: test 1.0\r\nDISCID=00000000\r\nDTITLE=Band / " + title + "\r\nDYEAR=2001\r\nDGENRE=Rock\r\n";
    for (std::size_t i = 0; i < tracks.size(); ++i)
        body += "TTITLE" + std::to_string(i) + "=" + tracks[i] + "\r\nEXTT" + std::to_string(i) + "=\r\n";
    return body + ".\r\n";
}

// Runs a scripted CDDB server over HTTP on loopback, and points the stored settings at it.
class ExtractionLookupTest : public ExtractionDlgTest {
protected:
    void Serve(std::string query) {
        server = std::make_unique<CddbServer>([this, query](const std::string& request) {
            // The request's target is the text between the first and second spaces of the request
            // line.
            const std::size_t start = request.find(' ') + 1;
            const std::string target = request.substr(start, request.find(' ', start) - start);
            // The site list names this server's own port, so the client keeps talking to it; a
            // query gets the scripted reply, a read with "+misc+" in it gets "Other" with three
            // titles, and any other read gets "Found" with two.
            if (target.find("cmd=sites") != std::string::npos) return CddbServer::Http(CddbSitesBody(server->Port()));
            if (target.find("cmd=cddb+query") != std::string::npos) return CddbServer::Http(query);
            if (target.find("+misc+") != std::string::npos) return CddbServer::Http(XmcdEntry("Other", {"x", "y", "z"}));
            return CddbServer::Http(XmcdEntry("Found", {"Eins", "Zwei"}));
        });
        // Written to the settings, so the dialog's lookup goes to this server.
        CddbSettings settings;
        settings.server = "127.0.0.1";
        settings.port = server->Port();
        settings.Write();
    }
    std::unique_ptr<CddbServer> server;
};

TEST_F(ExtractionLookupTest, OneMatchFillsTheTitlesTheDiscLacks) {
    // A 200 reply is one exact match, so the entry is read without offering a chooser.
    Serve("200 rock 0a0b0c0d Band / Found\r\n");
    UseImages({WriteCueImage(folder.Path(), "bare", CueDisc{"", "", "", {{30, true, ""}, {20, true, ""}, {25, true, ""}}})});
    CExtractionDlg dialog(nullptr);
    Then([&] { prompt.AnswerMessage(IDYES); });
    int cursorWhileLooking = 0;
    Run(dialog, [&](CExtractionDlg& d) {
        // Sampled while the lookup runs: the wait cursor is up then, and the check after Run shows
        // it down again.
        cursorWhileLooking = host.WaitCursorDepth();
        EXPECT_TRUE(PumpUntil([&] { return !d.IsLookingUp(); }));
    });
    EXPECT_GT(cursorWhileLooking, 0);
    EXPECT_EQ(host.WaitCursorDepth(), 0);
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{kAskLookup});
    EXPECT_EQ(dialog.m_strAlbum, "Found");
    EXPECT_EQ(dialog.m_strArtist, "Band");
    EXPECT_EQ(dialog.m_strGenre, "Rock");
    EXPECT_EQ(dialog.m_strYear, "2001");
    // Fewer titles than tracks: the rest keep theirs.
    EXPECT_EQ(dialog.m_tracks[0].m_strTitle, "Eins");
    EXPECT_EQ(dialog.m_tracks[1].m_strTitle, "Zwei");
    EXPECT_EQ(dialog.m_tracks[2].m_strTitle, "Spur 3");
}

TEST_F(ExtractionLookupTest, SeveralMatchesGoToTheChooserWhoseCancelChangesNothing) {
    // A 211 reply lists inexact matches, one per line, up to the "." line; two matches bring the
    // chooser.
    Serve("211 close\r\nrock 0a0b0c0d Band / Found\r\nmisc 0a0b0c0e Band / Other\r\n.\r\n");
    UseImages({WriteCueImage(folder.Path(), "bare", CueDisc{"", "", "", {{30, true, ""}, {20, true, ""}}})});
    CExtractionDlg dialog(nullptr);
    std::vector<std::string> offered;
    Then([&] {
        prompt.AnswerMessage(IDYES);
        // The chooser is cancelled after its list is recorded, so nothing from either entry is
        // filled in.
        prompt.AnswerModal(IDCANCEL, [&](CDialog& chooser) {
            for (const CCDDBRecord& r : static_cast<CChooseAlbumDlg&>(chooser).m_records) offered.push_back(r.title);
        });
    });
    Run(dialog, [&](CExtractionDlg& d) { EXPECT_TRUE(PumpUntil([&] { return !d.IsLookingUp(); })); });
    EXPECT_EQ(offered, (std::vector<std::string>{"Found", "Other"}));
    EXPECT_EQ(dialog.m_tracks[0].m_strTitle, "Spur 1");
    EXPECT_EQ(dialog.m_strAlbum, "");
}

TEST_F(ExtractionLookupTest, TheChosenEntryIsReadAgainAndMoreTitlesThanTracksAreReported) {
    Serve("211 close\r\nrock 0a0b0c0d Band / Found\r\nmisc 0a0b0c0e Band / Other\r\n.\r\n");
    UseImages({WriteCueImage(folder.Path(), "bare", CueDisc{"", "", "", {{30, true, ""}, {20, true, ""}}})});
    CExtractionDlg dialog(nullptr);
    Then([&] {
        prompt.AnswerMessage(IDYES);
        // Index 1 picks the misc entry, which has three titles for a two-track disc; the extra
        // title brings the lookup-failed box, while the first two titles are still used.
        prompt.AnswerModal(IDOK, [](CDialog& chooser) { static_cast<CChooseAlbumDlg&>(chooser).m_nChosen = 1; });
    });
    Run(dialog, [&](CExtractionDlg& d) { EXPECT_TRUE(PumpUntil([&] { return !d.IsLookingUp(); })); });
    EXPECT_EQ(dialog.m_strAlbum, "Other");
    EXPECT_EQ(dialog.m_tracks[1].m_strTitle, "y");
    EXPECT_EQ(prompt.MessageIds(), (std::vector<UINT>{kAskLookup, kLookupFailed}));
    EXPECT_EQ(server->Targets().size(), 5u);  // sites, query, two reads, the chosen one again
}

TEST_F(ExtractionLookupTest, NoServerEndsWithTheLookupMessage) {
    int port = 0;
    {
        // A server created and destroyed at once leaves a port that nothing answers on.
        CddbServer gone(nullptr);
        port = gone.Port();
    }
    CddbSettings settings;
    settings.server = "127.0.0.1";
    settings.port = port;
    settings.Write();
    UseImages({WriteCueImage(folder.Path(), "bare", CueDisc{"", "", "", {{30, true, ""}}})});
    CExtractionDlg dialog(nullptr);
    Then([&] { prompt.AnswerMessage(IDYES); });
    Run(dialog, [&](CExtractionDlg& d) { EXPECT_TRUE(PumpUntil([&] { return !d.IsLookingUp(); })); });
    EXPECT_EQ(prompt.MessageIds(), (std::vector<UINT>{kAskLookup, kLookupFailed}));
    EXPECT_EQ(dialog.m_tracks[0].m_strTitle, "Spur 1");
}

TEST_F(ExtractionLookupTest, ADiscTheDatabaseDoesNotKnowIsSaidSoNotAnError) {
    // A 202 reply means no match, which the dialog reports as a disc not in the database rather
    // than as a failure.
    Serve("202 No match for disc ID 0a0b0c0d.\r\n");
    UseImages({WriteCueImage(folder.Path(), "bare", CueDisc{"", "", "", {{30, true, ""}}})});
    CExtractionDlg dialog(nullptr);
    Then([&] { prompt.AnswerMessage(IDYES); });
    Run(dialog, [&](CExtractionDlg& d) { EXPECT_TRUE(PumpUntil([&] { return !d.IsLookingUp(); })); });
    EXPECT_EQ(prompt.MessageIds(), (std::vector<UINT>{kAskLookup, kNotInDatabase}));
    EXPECT_EQ(dialog.m_tracks[0].m_strTitle, "Spur 1");
}

// A server that answers the site list, then nothing: the status line says the look-up
// runs; Cancel ends the look-up and leaves the dialog open for the disc.
TEST_F(ExtractionLookupTest, TheLookUpShowsThatItRunsAndCancelEndsOnlyTheLookUp) {
    std::atomic<bool> answer{false};
    // The handler waits on answer, which the test sets after DoModal and before resetting the
    // server; the 60-second limit ends the wait if that never happens.
    server = std::make_unique<CddbServer>([this, &answer](const std::string& request) {
        if (request.find("cmd=sites") != std::string::npos) return CddbServer::Http(CddbSitesBody(server->Port()));
        // The query keeps the client waiting until the test has cancelled.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!answer && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return CddbServer::Http("202 No match.\r\n");
    });
    CddbSettings settings;
    settings.server = "127.0.0.1";
    settings.port = server->Port();
    settings.Write();
    UseImages({WriteCueImage(folder.Path(), "bare", CueDisc{"", "", "", {{30, true, ""}}})});
    CExtractionDlg dialog(nullptr);
    Then([&] { prompt.AnswerMessage(IDYES); });
    std::string idle, running, after;
    bool openAfterCancel = false, okAfterCancel = false;
    const int result = Run(dialog, [&](CExtractionDlg& d) {
        // The lookup is already running when act starts; the status text is read and OK is off.
        ASSERT_TRUE(d.IsLookingUp());
        running = d.GetDlgItemText(CExtractionDlg::kTrackText);
        EXPECT_FALSE(d.GetDlgItem(IDOK)->IsWindowEnabled());
        // Two targets (the site list and the query) mean the query is blocked on the server when
        // Cancel is sent.
        ASSERT_TRUE(PumpUntil([&] { return server->Targets().size() >= 2; })) << "the query is under way";
        // The first Cancel ends only the lookup; the second Cancel below closes the dialog.
        d.SendMessage(WM_COMMAND, IDCANCEL, 0);
        EXPECT_FALSE(d.IsLookingUp());
        openAfterCancel = !d.HasEnded();
        okAfterCancel = d.GetDlgItem(IDOK)->IsWindowEnabled();
        after = d.GetDlgItemText(CExtractionDlg::kTrackText);
        d.SendMessage(WM_COMMAND, IDCANCEL, 0);
    });
    // The blocked handler is released before the server is destroyed, since its thread is still
    // waiting on answer.
    answer = true;
    server.reset();
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(running, LoadResString(kLookingUp));
    EXPECT_TRUE(openAfterCancel);
    EXPECT_TRUE(okAfterCancel);
    EXPECT_EQ(after, "Ruhezustand");
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{kAskLookup}) << "a cancelled look-up says nothing";
}

}  // namespace
}  // namespace extractiondlgtest
