// Cover files: the layout byte for byte, round trips, and files from outside that
// are malformed in every way the reader must refuse.
#include <gtest/gtest.h>

#include <functional>

#include "../common/HeadlessUiTest.h"
#include "CoverTestSupport.h"
#include "cover/CoverArchive.h"
#include "cover/CoverResources.h"
#include "tests/common/Files.h"

using namespace cover;
using namespace covertest;

namespace {

// Builds the CD layout through a TestDoc and moves its content out, so each call gives an
// independent copy of the same starting design that the tests below change freely.
CoverContent FreshCd() {
    TestDoc doc;
    doc.CreateCdLayout();
    return std::move(doc.Content());
}

TEST(CoverFiles, AFreshCdCoverIsTheKnownBytesBothWays) {
    const Bytes golden = FromHex(kFreshCdCover);
    // The size is checked first, so a changed fixture fails here rather than as a long byte
    // mismatch on the next line.
    ASSERT_EQ(golden.size(), 138u);
    EXPECT_EQ(WriteCover(FreshCd()), golden);

    CoverContent read;
    ASSERT_TRUE(ReadCover(golden, read));
    ASSERT_EQ(read.canvases.size(), 4u);
    // The reader must build the disc subclass for the first canvas; a plain canvas would lose the
    // hole and fail the cast.
    auto* disc = dynamic_cast<CDiscCanvas*>(read.canvases[0].get());
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(disc->m_nHole, 2200);
    EXPECT_EQ(disc->m_folds, (std::vector<std::int32_t>{0, 4750}));
    EXPECT_EQ(read.canvases[1]->m_folds, (std::vector<std::int32_t>{650, 14450}));
    EXPECT_EQ(read.canvases[3]->m_nKind, CANVAS_BOOKLET_BACK);
    // Writing what was read gives the fixture again, so reader and writer agree on every byte of
    // it.
    EXPECT_EQ(WriteCover(read), golden);
}

TEST(CoverFiles, ATemplateStoresTheDesignWithoutFieldsOrTracks) {
    CoverContent content = FreshCd();
    content.fields["disctitle"] = "Titel";
    content.tracks.emplace_back("A", "B", "1:00");
    // The second argument writes a template: the field and track added above are dropped, so the
    // output equals the untouched fresh cover.
    EXPECT_EQ(WriteCover(content, true), FromHex(kFreshCdCover));
}

// Each 'x' is one UTF-16 unit in the file (two bytes, as the offset arithmetic below relies on),
// so n is the stored length.
std::string Units(std::size_t n) { return std::string(n, 'x'); }

// Contents that exercise every form the writer has.
struct RoundTrip {
    const char* name;
    std::function<CoverContent()> make;
};

const RoundTrip kRoundTrips[] = {
    {"string lengths and a surrogate pair",
     [] {
         CoverContent c = FreshCd();
         // The lengths sit on both sides of each length form: 254 fits the single byte, 255 and
         // 256 need the 16-bit form, and 70000 exceeds 0xFFFF and needs the 32-bit form.
         for (std::size_t n : {0, 254, 255, 256, 70000}) c.fields["f" + std::to_string(n)] = Units(n);
         // The first character takes four UTF-8 bytes, so the writer must store it as a surrogate
         // pair and the reader must join the pair again.
         c.fields["clef"] = "\xF0\x9D\x84\x9E Umlaute \xC3\xA4\xC3\xB6\xC3\xBC";
         return c;
     }},
    {"all object classes on a disc canvas",
     [] {
         CoverContent c = FreshCd();
         auto& objects = c.canvases[0]->m_objects;
         objects.push_back(std::make_unique<CRectangleObj>(CoverRect{10, -20, 300, -400}, 0x0000FF, kNoColour));
         auto text = std::make_unique<CTextObj>(CoverRect{500, -500, 100, -100});
         text->m_strText = "Zeile 1\r\nZeile 2 <disctitle>";
         text->m_logFont.lfEscapement = text->m_logFont.lfOrientation = 900;
         text->m_logFont.lfWeight = 700;
         text->m_nAlign = 1;
         objects.push_back(std::move(text));
         objects.push_back(std::make_unique<CImageObj>("C:\\Bilder\\fehlt.png", CoverRect{0, 0, 50, -50}));
         objects.push_back(std::make_unique<CRectangleObj>(CoverRect{1, -1, 2, -2}, 1, 2));
         return c;
     }},
    {"fields and tracks",
     [] {
         CoverContent c = FreshCd();
         c.fields["disctitle"] = "Platte";
         c.fields["discartist"] = "Band";
         for (int i = 0; i < 3; ++i) c.tracks.emplace_back("T" + std::to_string(i), "A", "3:2" + std::to_string(i));
         return c;
     }},
    {"class indexes past the short tag",
     [] {
         CoverContent c = FreshCd();
         auto& objects = c.canvases[1]->m_objects;
         // 0x7FFF rectangle records come before the text objects, so the class index the two
         // CTextObj records refer to lies past what the short tag can hold.
         for (int i = 0; i < 0x7FFF; ++i)
             objects.push_back(std::make_unique<CRectangleObj>(CoverRect{i, 0, i + 1, -1}, 0, 0));
         objects.push_back(std::make_unique<CTextObj>(CoverRect{}));
         objects.push_back(std::make_unique<CTextObj>(CoverRect{}));
         // A track after that many objects checks that reading stays in step once the long tags
         // have been used.
         c.tracks.emplace_back("x", "y", "z");
         return c;
     }},
};

// The test compares the second write with the first rather than comparing contents, so any value
// the reader drops or alters shows up as a byte difference.
TEST(CoverFiles, WhatIsWrittenReadsBackToTheSameBytes) {
    for (const auto& t : kRoundTrips) {
        SCOPED_TRACE(t.name);
        const Bytes first = WriteCover(t.make());
        CoverContent read;
        ASSERT_TRUE(ReadCover(first, read));
        EXPECT_EQ(WriteCover(read), first);
    }
}

TEST(CoverFiles, StringLengthsTakeTheirThreeForms) {
    CoverContent c;
    // The 254-unit key keeps the one-byte length; the 255-unit value needs the 0xFF escape
    // followed by a 16-bit length.
    c.fields[Units(254)] = Units(255);
    const Bytes b = WriteCover(c);
    // count 0, count 1, then the key: FF FEFF, one length byte FE.
    ASSERT_GT(b.size(), 12u);
    EXPECT_EQ(Bytes(b.begin() + 8, b.begin() + 12), FromHex("fffeff fe"));
    // The key's 254 units take 508 bytes after offset 12, so the value's marker starts at 520.
    std::size_t value = 12 + 254 * 2;
    // After the marker, FF announces the 16-bit form and FF00 is 255 in little-endian order.
    EXPECT_EQ(Bytes(b.begin() + value, b.begin() + value + 6), FromHex("fffeff ff ff00"));
}

TEST(CoverFiles, UnmarkedEightBitStringsReadAsWindows1252) {
    // No canvases, one field: key "K" and value 0x80 0xE4 in 8-bit form, no tracks.
    Bytes b = FromHex("00000000 01000000 014b 0280e4 00000000");
    CoverContent c;
    ASSERT_TRUE(ReadCover(b, c));
    EXPECT_EQ(c.fields.at("K"), "\xE2\x82\xAC\xC3\xA4");  // € ä
}

// A damaged file's text (lone surrogates) reads as the text the writer writes back, so a
// second save is the first byte for byte; a picture's file name that is no UTF-8 (a Latin-1
// name on the disk) keeps its bytes, or the picture is lost at the next open.
TEST(CoverFiles, StringsTheFileCannotHoldAsTextReadBackUnchanged) {
    // Field names U+DCDC U+0B00 and "€": the first sorted before the second while it held the
    // byte 0xDC, and after it once it was written as U+FFFD.
    CoverContent damaged;
    ASSERT_TRUE(ReadCover(FromHex("00000000 02000000 fffeff02dcdc000b 00 fffeff01ac20 00 00000000"), damaged));
    ASSERT_EQ(damaged.fields.size(), 2u);
    EXPECT_EQ(damaged.fields.begin()->first, "\xE2\x82\xAC");
    EXPECT_EQ(damaged.fields.rbegin()->first, "\xEF\xBF\xBD\xE0\xAC\x80");
    const Bytes once = WriteCover(damaged);
    CoverContent again;
    ASSERT_TRUE(ReadCover(once, again));
    // The second save is compared with the first save, not with the damaged input, because the
    // lone surrogate has already become U+FFFD in the first.
    EXPECT_EQ(WriteCover(again), once);

    CoverContent c = FreshCd();
    const std::string latin1 = "/tmp/Bilder/K\xE4se.png";
    c.canvases[0]->m_objects.push_back(std::make_unique<CImageObj>(latin1, CoverRect{0, 0, 50, -50}));
    const Bytes written = WriteCover(c);
    CoverContent read;
    ASSERT_TRUE(ReadCover(written, read));
    auto* image = dynamic_cast<CImageObj*>(read.canvases[0]->m_objects.at(0).get());
    ASSERT_NE(image, nullptr);
    // The file name keeps its non-UTF-8 byte exactly, so the picture can still be found at that
    // path.
    EXPECT_EQ(image->m_strPath, latin1);
    EXPECT_EQ(WriteCover(read), written);
}

TEST(CoverFiles, TheFaceNameIsTerminatedWhateverTheFileHolds) {
    CoverContent c = FreshCd();
    auto text = std::make_unique<CTextObj>(CoverRect{});
    // The face name is filled to the end with no terminator; reading it back must cut it to 31
    // characters instead of running past the array.
    std::fill(std::begin(text->m_logFont.lfFaceName), std::end(text->m_logFont.lfFaceName), u'A');
    c.canvases[2]->m_objects.push_back(std::move(text));
    CoverContent read;
    ASSERT_TRUE(ReadCover(WriteCover(c), read));
    auto* t = dynamic_cast<CTextObj*>(read.canvases[2]->m_objects[0].get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(FaceName(t->m_logFont), std::string(31, 'A'));
}

// Values nothing could draw or print: a canvas of no or absurd size froze the view,
// folds beyond the disc drew stray arcs, huge fonts made Pango fail.
struct Bounded {
    const char* name;
    std::function<void(CoverContent&)> change;
    const char* says;  // part of what the refusal tells the user; null: accepted
};

// The returned reference stays valid after the move, because the object lives on the heap and the
// canvas now owns it.
CTextObj& AddText(CoverContent& c, int points) {
    auto text = std::make_unique<CTextObj>(CoverRect{0, 0, 100, -100});
    text->m_logFont.lfHeight = points;
    CTextObj& raw = *text;
    c.canvases[1]->m_objects.push_back(std::move(text));
    return raw;
}

void AddRectangles(CCanvas& canvas, int n, CoverRect r = {}) {
    for (int i = 0; i < n; ++i) canvas.m_objects.push_back(std::make_unique<CRectangleObj>(r, 0, 0));
}

// Entries with a null message are the boundary values that must still be accepted, paired with the
// refused values just beyond them.
const Bounded kBounded[] = {
    {"zero width", [](CoverContent& c) { c.canvases[1]->m_nWidth = 0; }, "„Inlay“ ist 0,00 × 118,00 mm"},
    {"negative height", [](CoverContent& c) { c.canvases[0]->m_nHeight = -5; }, "„Disk“ ist 117,00 × -0,05 mm"},
    {"absurd width", [](CoverContent& c) { c.canvases[2]->m_nWidth = 0x7FFFFFFF; }, "21474836,47 × 121,00 mm"},
    {"the largest sheet", [](CoverContent& c) { c.canvases[2]->m_nWidth = c.canvases[2]->m_nHeight = kMaxCoverLength; },
     nullptr},
    {"fold beyond the inlay", [](CoverContent& c) { c.canvases[1]->m_folds.push_back(15101); }, "Falz bei 151,01 mm"},
    {"negative fold", [](CoverContent& c) { c.canvases[1]->m_folds[0] = -1; }, "Falz bei -0,01 mm"},
    {"disc fold past the middle", [](CoverContent& c) { c.canvases[0]->m_folds[1] = 5851; }, "0 bis 58,50 mm"},
    {"hole as large as the disc", [](CoverContent& c) { static_cast<CDiscCanvas&>(*c.canvases[0]).m_nHole = 11700; },
     "Loch der Disk misst 117,00 mm"},
    {"negative hole", [](CoverContent& c) { static_cast<CDiscCanvas&>(*c.canvases[0]).m_nHole = -1; },
     "misst -0,01 mm; erlaubt sind 0 mm bis weniger als die Disk (117,00 mm)"},
    {"too many objects for the area",
     [](CoverContent& c) {
         // 100 × 100 hundredths is 1 mm²; with 301 objects refused here and 300 accepted in the
         // next entry, the limit at this size is 300.
         c.canvases[3]->m_nWidth = c.canvases[3]->m_nHeight = 100;
         AddRectangles(*c.canvases[3], 301);
     },
     "301 Objekte auf 1 mm²"},
    {"as many objects as the area takes",
     [](CoverContent& c) {
         c.canvases[3]->m_nWidth = c.canvases[3]->m_nHeight = 100;
         AddRectangles(*c.canvases[3], 300);
     },
     nullptr},
    {"object far away", [](CoverContent& c) { AddRectangles(*c.canvases[1], 1, CoverRect{0, 0, 400000, -10}); },
     "reicht bis 4000,00 mm"},
    {"object at the sheet's distance",
     [](CoverContent& c) { AddRectangles(*c.canvases[1], 1, CoverRect{-kMaxCoverLength, kMaxCoverLength, 0, 0}); },
     nullptr},
    {"font size 0", [](CoverContent& c) { AddText(c, 0); }, "Schriftgröße 0 pt"},
    {"negative font size", [](CoverContent& c) { AddText(c, -12); }, "Schriftgröße -12 pt"},
    {"huge font size", [](CoverContent& c) { AddText(c, 100000); }, "Schriftgröße 100000 pt; erlaubt sind 1 bis 1638 pt"},
    {"largest font size", [](CoverContent& c) { AddText(c, kMaxTextPoints); }, nullptr},
};

class CoverBounds : public HeadlessUiTest {};

TEST_F(CoverBounds, ValuesNothingCouldDrawAreRefusedWithWhatWasWrong) {
    for (const auto& b : kBounded) {
        SCOPED_TRACE(b.name);
        CoverContent c = FreshCd();
        b.change(c);
        CoverContent read;
        // The "stale" text shows that a successful read clears the message instead of leaving an
        // old one behind.
        std::string problem = "stale";
        const bool ok = ReadCover(WriteCover(c), read, {}, &problem);
        if (!b.says) {
            EXPECT_TRUE(ok) << problem;
            EXPECT_TRUE(problem.empty());
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_NE(problem.find(b.says), std::string::npos) << problem;
        // A refused file must leave the target content empty, not partly filled.
        EXPECT_TRUE(read.canvases.empty());
    }
}

// The copy overwrites in place and never grows the buffer, so at plus the patch's size must not
// exceed the buffer's size.
Bytes Patched(Bytes b, std::size_t at, const Bytes& with) {
    std::copy(with.begin(), with.end(), b.begin() + at);
    return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Malformed {
    std::string name;
    Bytes bytes;
};

std::vector<Malformed> MalformedFiles() {
    const Bytes golden = FromHex(kFreshCdCover);
    const std::size_t firstTag = 4, discKind = 21, secondTag = 90;  // offsets in the fixture
    // 0d00 is the little-endian length 13, which matches the 13-character class name that follows.
    const Bytes rectangleRecord = Concat({FromHex("ffff0100 0d00"), Bytes{'C', 'R', 'e', 'c', 't', 'a', 'n', 'g', 'l', 'e', 'O', 'b', 'j'}});
    std::vector<Malformed> out = {
        {"unknown class", Patched(golden, 8 + 10, Bytes{'z'})},
        {"class name of 64 bytes", Concat({FromHex("01000000 ffff0100 4000"), Bytes(64, 'C'), Bytes(64, 0)})},
        {"rectangle where a canvas is required",
         Concat({FromHex("01000000"), rectangleRecord, FromHex("0000 00000000 00000000 00000000 00000000 00000000 00000000")})},
        {"class index never read", Patched(golden, firstTag, FromHex("0580"))},
        {"class index pointing at an object", Patched(golden, secondTag, FromHex("0280"))},
        {"null tag", Patched(golden, firstTag, FromHex("0000"))},
        {"back reference", Patched(golden, secondTag, FromHex("0200"))},
        {"long back reference", Concat({FromHex("01000000 ff7f 01000000"), Bytes(40, 0)})},
        {"string length 0xFFFFFFFF",
         Concat({FromHex("00000000 01000000 fffeff ff ffff ffffffff"), Bytes(32, 0x41)})},
        {"bare CBaseObject",
         Concat({FromHex("01000000 ffff0100 0700"), Bytes{'C', 'C', 'a', 'n', 'v', 'a', 's'},
                 FromHex("0000 64000000 64000000 00000000 01000000 ffff0100 0b00"),
                 Bytes{'C', 'B', 'a', 's', 'e', 'O', 'b', 'j', 'e', 'c', 't'},
                 FromHex("0000 00000000 00000000 00000000 00000000 00000000 00000000")})},
        {"object kind disagreeing with its class",
         Concat({FromHex("01000000 ffff0100 0700"), Bytes{'C', 'C', 'a', 'n', 'v', 'a', 's'},
                 FromHex("0000 64000000 64000000 00000000 01000000"), rectangleRecord,
                 FromHex("0200 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000")})},
        {"disc kind on a plain canvas", Patched(golden, secondTag + 2, FromHex("0300"))},
        {"plain kind on a disc canvas", Patched(golden, discKind, FromHex("0200"))},
        {"fold count past the end", Patched(golden, 31, FromHex("ffffff7f"))},
    };
    // Every cut from one byte up to one short of the whole fixture must be refused; a cut at zero
    // is left out because an empty file opens as an empty cover.
    for (std::size_t cut = 1; cut < golden.size(); ++cut)
        out.push_back({"fixture cut at " + std::to_string(cut), Bytes(golden.begin(), golden.begin() + cut)});
    return out;
}

// gtest builds the fixture anew for each test, so each test gets its own TempFolder.
class CoverFileOpen : public HeadlessUiTest {
protected:
    TempFolder folder;
};

TEST_F(CoverFileOpen, MalformedFilesSayUnexpectedFormatAndLeaveAnEmptyDocument) {
    for (const auto& m : MalformedFiles()) {
        SCOPED_TRACE(m.name);
        std::string path = folder / "bad.cover";
        WriteFile(path, m.bytes);
        TestDoc doc;
        doc.CreateCdLayout();
        // An undo state is saved before opening, so the test can show that a failed open clears
        // the history too.
        doc.SaveUndoState("x", true);
        // Clearing the prompt first means only messages from this one open are counted.
        prompt.Clear();
        EXPECT_FALSE(doc.OnOpenDocument(path));
        // Exactly one message is expected, the bad-format one, whatever kind of damage the file
        // has.
        EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_BAD_FORMAT});
        EXPECT_TRUE(doc.Content().canvases.empty());
        EXPECT_TRUE(doc.Content().fields.empty());
        EXPECT_TRUE(doc.Content().tracks.empty());
        EXPECT_TRUE(doc.UndoStates().empty());
    }
}

TEST_F(CoverFileOpen, AValueOutOfBoundsIsReportedWithTheFileNameAndWhatWasWrong) {
    CoverContent c = FreshCd();
    // A zero inlay height is refused as out of bounds, which is reported through a different
    // message from a malformed file.
    c.canvases[1]->m_nHeight = 0;
    std::string path = folder / "flach.cover";
    WriteFile(path, WriteCover(c));
    TestDoc doc;
    doc.CreateCdLayout();
    EXPECT_FALSE(doc.OnOpenDocument(path));
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_FILE_OUT_OF_BOUNDS});
    const std::string text = prompt.Asked().at(0).text;
    // rfind with position 0 only matches at the start, so this checks that the message begins with
    // the path and a line break.
    EXPECT_EQ(text.rfind(path + "\n", 0), 0u) << text;
    EXPECT_NE(text.find("„Inlay“ ist 151,00 × 0,00 mm"), std::string::npos) << text;
    EXPECT_TRUE(doc.Content().canvases.empty());
}

TEST_F(CoverFileOpen, AZeroLengthFileOpensEmpty) {
    std::string path = folder / "empty.cover";
    // A zero-length file is accepted and yields an empty cover without any message, unlike the
    // truncated files above.
    WriteFile(path, {});
    TestDoc doc;
    doc.CreateCdLayout();
    EXPECT_TRUE(doc.OnOpenDocument(path));
    EXPECT_TRUE(doc.Content().canvases.empty());
    EXPECT_TRUE(prompt.MessageIds().empty());
}

TEST_F(CoverFileOpen, SavedCoversOpenAgainAndAFolderIsNoFile) {
    TestDoc doc;
    doc.CreateCdLayout();
    doc.Content().fields["disctitle"] = "Platte";
    std::string path = folder / "a.cover";
    ASSERT_TRUE(doc.OnSaveDocument(path));
    // The saved file holds exactly what WriteCover produces for the document's content.
    EXPECT_EQ(testcommon::ReadWholeFileAs<cover::Bytes>(path), WriteCover(doc.Content()));

    TestDoc other;
    ASSERT_TRUE(other.OnOpenDocument(path));
    EXPECT_EQ(WriteCover(other.Content()), testcommon::ReadWholeFileAs<cover::Bytes>(path));

    // A folder with a cover's name fails with the general open failure, not with the bad-format
    // message.
    fs::create_directory(folder / "dir.cover");
    EXPECT_FALSE(other.OnOpenDocument(folder / "dir.cover"));
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{AFX_IDP_FAILED_TO_OPEN_DOC});
}

// A 1 × 1 picture the decoder below accepts.
std::shared_ptr<const CoverImage> FakeDecode(const std::string& path, int) {
    // Only the .png extension is decoded; any other path yields no picture.
    if (fs::path(path).extension() != ".png") return nullptr;
    auto image = std::make_shared<CoverImage>();
    image->width = image->height = image->fileWidth = image->fileHeight = 1;
    image->argb = {0xFF000000};
    return image;
}

TEST_F(CoverFileOpen, ImagesMovedWithTheCoverAreFoundBesideIt) {
    SetImageDecoder(FakeDecode);
    fs::create_directory(folder / "new");
    WriteText(folder / "new/bild.png", "x");
    // This folder passes the decoder's extension check, so its refusal at the end must come from
    // the open code, not from the decoder.
    fs::create_directory(folder / "new/ordner.png");

    CoverContent c = FreshCd();
    // Neither the old drive path nor its folder exists, but a file with the same name lies beside
    // the cover, so opening rewrites the path to that file.
    c.canvases[2]->m_objects.push_back(std::make_unique<CImageObj>("D:\\alt\\bild.png", CoverRect{}));
    // No file with this name lies beside the cover, so the path is kept as stored and no picture
    // is shown.
    c.canvases[2]->m_objects.push_back(std::make_unique<CImageObj>("/weg/nirgends.png", CoverRect{}));
    c.canvases[2]->m_objects.push_back(std::make_unique<CImageObj>("/weg/ordner.png", CoverRect{}));
    WriteFile(folder / "new/c.cover", WriteCover(c));

    TestDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder / "new/c.cover"));
    // Pictures are only checked once WaitForImages reports that loading has finished.
    ASSERT_TRUE(WaitForImages(host));
    auto& objects = doc.FindCanvas(CANVAS_BOOKLET_FRONT)->m_objects;
    auto image = [&](int i) { return dynamic_cast<CImageObj*>(objects[i].get()); };
    EXPECT_TRUE(image(0)->HasImage());
    EXPECT_EQ(image(0)->m_strPath, folder / "new/bild.png");
    EXPECT_FALSE(image(1)->HasImage());
    EXPECT_EQ(image(1)->m_strPath, "/weg/nirgends.png");
    EXPECT_FALSE(image(2)->HasImage()) << "a folder is not an image file";
    // The fake decoder is removed again so later tests use the normal decoder.
    SetImageDecoder(nullptr);
}

}  // namespace
