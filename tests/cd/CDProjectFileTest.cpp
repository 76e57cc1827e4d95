// The ".cdp" writer and reader and the disc-information file, without windows.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

#include "cd/CDProjectFile.h"

namespace cdprojectfiletest {
namespace {

using F = CCDTextInfo::Field;

// Builds a track in which only the title is set among its CD-Text fields. The index list defaults
// to empty, and the two-tracks case shows that the writer then leaves out the indexlist element.
CCDTrack Track(const std::string& title, std::int32_t length, std::int32_t pause, const std::string& path,
               std::vector<std::int32_t> indexes = {}) {
    CCDTrack t;
    t.cdText[F::Title] = title;
    t.length = length;
    t.pause = pause;
    t.sourcePath = path;
    t.SetIndexList(indexes);
    return t;
}

// Gives every field its own value, made of the field number plus non-ASCII letters, so a swapped
// or dropped field or any loss of multi-byte UTF-8 shows up; with stem "Disc " field 3 becomes
// "Disc 3 äöüß".
CCDTextInfo AllFields(const std::string& stem) {
    CCDTextInfo text;
    for (int f = 0; f < CCDTextInfo::kFieldCount; ++f) text.fields[std::size_t(f)] = stem + std::to_string(f) + " äöüß";
    return text;
}

// The tree as "name attr=value ... [text]" lines, depth by indentation: what the file
// says, whatever the library's formatting.
void Flatten(const tinyxml2::XMLElement* e, int depth, std::vector<std::string>& out) {
    // Two spaces per level, so a child of the root element starts with two spaces and a grandchild
    // with four.
    std::string line(std::size_t(depth) * 2, ' ');
    line += e->Name();
    for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next())
        line += std::string(" ") + a->Name() + "=" + a->Value();
    // GetText is null when an element has no text, so such an element gets no bracketed part.
    if (e->GetText()) line += std::string(" [") + e->GetText() + "]";
    out.push_back(line);
    for (const tinyxml2::XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) Flatten(c, depth + 1, out);
}

std::vector<std::string> Elements(const std::string& text) {
    tinyxml2::XMLDocument xml;
    std::vector<std::string> out;
    // A parse failure collapses into one marker line, so the comparison against the expected lines
    // fails visibly instead of walking a missing tree.
    if (xml.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS) return {"<not XML>"};
    // The declaration counts only when it is the document's first node. Its Value is the text
    // inside the declaration, so a "?" is prefixed to mark that line.
    const tinyxml2::XMLDeclaration* decl = xml.FirstChild() ? xml.FirstChild()->ToDeclaration() : nullptr;
    out.push_back(decl ? std::string("?") + decl->Value() : "<no declaration>");
    // Every top-level element is flattened, not only the first, so a stray second root would show
    // up in the result.
    for (const tinyxml2::XMLElement* e = xml.FirstChildElement(); e; e = e->NextSiblingElement()) Flatten(e, 0, out);
    return out;
}

// Each case is written, checked against the exact element tree, then read back and compared field
// by field. The expected lines show that empty CD-Text fields are not written as attributes and
// that a track holds cdtext, indexlist and source in that order.
TEST(CDProjectFile, ProjectsComeBackAsTheyWereWritten) {
    struct Case {
        const char* name;
        CDProjectData project;
        std::vector<std::string> expected;
    };
    CDProjectData twoTracks;
    twoTracks.disc[F::Title] = "Live";
    twoTracks.tracks = {Track("Intro", 441000, 88200, "/musik/intro.wav"),
                        Track("Zwei", 882000, 0, "/musik/zwei.flac", {0, 44100})};
    CDProjectData umlauts;
    // Disc and track both get all fields set, and the source path holds non-ASCII letters and a
    // space, so UTF-8 and attribute quoting are exercised in both directions.
    umlauts.disc = AllFields("Disc ");
    umlauts.tracks = {Track("", 1, 0, "/m/ä ö.wav")};
    umlauts.tracks[0].cdText = AllFields("Spur ");
    const Case cases[] = {
        {"empty", CDProjectData{},
         {"?xml version=\"1.0\" encoding=\"UTF-8\"", "cdproject", "  cdtext", "  tracklist"}},
        {"two tracks",
         twoTracks,
         {"?xml version=\"1.0\" encoding=\"UTF-8\"", "cdproject", "  cdtext title=Live", "  tracklist", "    track",
          "      cdtext title=Intro", "      source filepath=/musik/intro.wav length=441000 pauselength=88200",
          "    track", "      cdtext title=Zwei", "      indexlist", "        index position=0",
          "        index position=44100", "      source filepath=/musik/zwei.flac length=882000 pauselength=0"}},
        {"umlauts",
         umlauts,
         {"?xml version=\"1.0\" encoding=\"UTF-8\"",
          "cdproject",
          "  cdtext title=Disc 0 äöüß performer=Disc 1 äöüß songwriter=Disc 2 äöüß composer=Disc 3 äöüß arranger=Disc 4 äöüß "
          "message=Disc 5 äöüß upc-isrc=Disc 6 äöüß discid=Disc 7 äöüß genre=Disc 8 äöüß mcn=Disc 9 äöüß",
          "  tracklist",
          "    track",
          "      cdtext title=Spur 0 äöüß performer=Spur 1 äöüß songwriter=Spur 2 äöüß composer=Spur 3 äöüß arranger=Spur 4 äöüß "
          "message=Spur 5 äöüß upc-isrc=Spur 6 äöüß discid=Spur 7 äöüß genre=Spur 8 äöüß mcn=Spur 9 äöüß",
          "      source filepath=/m/ä ö.wav length=1 pauselength=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The layout is compared before reading back, so a wrong element tree is reported even
        // when the reader accepts it.
        const std::string text = cdfile::WriteProject(c.project);
        EXPECT_EQ(Elements(text), c.expected);
        std::string error;
        const std::optional<CDProjectData> back = cdfile::ReadProject(text, &error);
        // ASSERT ends the test when the read fails, because the comparisons below dereference the
        // result; the reader's error text is printed with the failure.
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(back->disc, c.project.disc);
        ASSERT_EQ(back->tracks.size(), c.project.tracks.size());
        for (std::size_t i = 0; i < back->tracks.size(); ++i) {
            const CCDTrack& was = c.project.tracks[i];
            const CCDTrack& is = back->tracks[i];
            EXPECT_EQ(is.cdText, was.cdText);
            EXPECT_EQ(is.length, was.length);
            EXPECT_EQ(is.pause, was.pause);
            EXPECT_EQ(is.sourcePath, was.sourcePath);
            // Index lists are compared as whole vectors, so both order and count must survive; for
            // "Zwei" that is {0, 44100}.
            EXPECT_EQ(is.IndexList(), was.IndexList());
        }
    }
}

std::string Project(const std::string& tracks) {
    return "<?xml version=\"1.0\"?><cdproject><cdtext title=\"T\"/><tracklist>" + tracks + "</tracklist></cdproject>";
}

std::string Source(const std::string& length, const std::string& pause = "0") {
    return "<source filepath=\"/a.wav\" length=\"" + length + "\" pauselength=\"" + pause + "\"/>";
}

TEST(CDProjectFile, TheReaderTakesWhatTheFilesHaveAlwaysHeld) {
    // A sibling of another name after the first track is a track too.
    std::optional<CDProjectData> read =
        cdfile::ReadProject(Project("<track>" + Source("10") + "</track><spur><cdtext title=\"B\"/>" + Source("20") + "</spur>"));
    ASSERT_TRUE(read);
    // Two tracks: the "spur" element after the first track is read like a track, with its own
    // title and its length of 20.
    ASSERT_EQ(read->tracks.size(), 2u);
    EXPECT_EQ(read->tracks[1].Title(), "B");
    EXPECT_EQ(read->tracks[1].length, 20);
    EXPECT_EQ(read->tracks[0].Title(), "") << "a track without cdtext has empty CD-Text";

    // 120 index positions: the first 98 are kept.
    std::string indexes;
    // Positions 0, 100, …, 11900 all lie below the track length of 44100 and rise, so only the
    // count limit can cut the list.
    for (int i = 0; i < 120; ++i) indexes += "<index position=\"" + std::to_string(i * 100) + "\"/>";
    read = cdfile::ReadProject(Project("<track><indexlist>" + indexes + "</indexlist>" + Source("44100") + "</track>"));
    ASSERT_TRUE(read);
    const std::vector<std::int32_t> kept = read->tracks[0].IndexList();
    ASSERT_EQ(kept.size(), 98u);
    // With 98 kept, the last kept position is 97 * 100 = 9700, so the reader keeps the first
    // entries and drops the ones after them.
    EXPECT_EQ(kept.back(), 9700);

    // No cdtext, no tracklist: an empty project without disc text.
    read = cdfile::ReadProject("<cdproject/>");
    // This input also has no XML declaration, so the reader does not require one.
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->tracks.empty());
    // A missing disc cdtext yields a default-constructed CCDTextInfo, equal to an empty one.
    EXPECT_EQ(read->disc, CCDTextInfo{});
}

// Every case must give no project and a non-empty error message, so nothing half-read is returned.
TEST(CDProjectFile, ForeignAndBrokenFilesAreRefusedWhole) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"not XML", "<cdproject><tracklist>"},
        {"no cdproject", "<?xml version=\"1.0\"?><project/>"},
        {"track without source", Project("<track><cdtext/></track>")},
        {"length missing", Project("<track><source filepath=\"/a\" pauselength=\"0\"/></track>")},
        {"pause missing", Project("<track><source filepath=\"/a\" length=\"5\"/></track>")},
        {"negative length", Project("<track>" + Source("-5") + "</track>")},
        {"negative pause", Project("<track>" + Source("5", "-1") + "</track>")},
        {"length not decimal", Project("<track>" + Source("0x10") + "</track>")},
        {"length beyond int32", Project("<track>" + Source("2147483648") + "</track>")},
        {"length zero", Project("<track>" + Source("0") + "</track>")},
        {"bad second track", Project("<track>" + Source("5") + "</track><track>" + Source("x") + "</track>")},
        {"index without position", Project("<track><indexlist><index/></indexlist>" + Source("50") + "</track>")},
        {"index at the track's end", Project("<track><indexlist><index position=\"50\"/></indexlist>" + Source("50") + "</track>")},
        {"indexes out of order",
         Project("<track><indexlist><index position=\"20\"/><index position=\"10\"/></indexlist>" + Source("50") + "</track>")},
        {"above 4 MiB", Project("<track>" + Source("5") + "</track>") + std::string(4u << 20, ' ')},
    };
    // The cases fix the accepted ranges. Lengths must be decimal, above zero and fit a signed
    // 32-bit integer, and 2147483648 is one past the largest. Pauses must not be negative. Index
    // positions must rise and stay below the length, so position 50 in a track of length 50 is
    // refused. Appending 4u << 20 spaces pushes an otherwise valid file past 4 MiB.
    for (const auto& c : cases) {
        std::string error;
        // The "bad second track" case shows that one failing track refuses the whole file, even
        // after a good track was read.
        EXPECT_FALSE(cdfile::ReadProject(c.text, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(CDProjectFile, DiscInformationForTheCoverDesigner) {
    // PlayTime turns a sample count at 44100 per second into minutes, seconds and milliseconds:
    // 8000000 / 44100 = 181.405 s, which is 3 min 1 s and 405 ms. Minutes are not carried into
    // hours, so 3600 s reads "60m 00s:000".
    EXPECT_EQ(cdfile::PlayTime(8000000), "3m 01s:405");
    EXPECT_EQ(cdfile::PlayTime(44100), "0m 01s:000");
    EXPECT_EQ(cdfile::PlayTime(60 * 44100), "1m 00s:000");
    EXPECT_EQ(cdfile::PlayTime(3600 * 44100), "60m 00s:000");

    CDProjectData live;
    live.disc[F::Title] = "Live";
    // Intro's pause of 44100 does not enter its play time, which comes from the length alone.
    live.tracks = {Track("Intro", 8000000, 44100, "/a.wav")};
    live.tracks[0].cdText[F::Performer] = "Band";
    // The second track has no performer, yet its artist element is still written, empty. Disc
    // fields, by contrast, appear only when set, as the next two checks show.
    live.tracks.push_back(Track("", 44100, 0, ""));
    live.tracks.back().cdText[F::Title] = "Übergang";
    EXPECT_EQ(Elements(cdfile::WriteDiscInfo(live)),
              (std::vector<std::string>{"?xml version=\"1.0\" encoding=\"UTF-8\"", "discinfo",
                                        "  field name=disctitle [Live]", "  tracklist", "    track", "      title [Intro]",
                                        "      artist [Band]", "      playtime [3m 01s:405]", "    track",
                                        "      title [Übergang]", "      artist", "      playtime [0m 01s:000]"}));

    CDProjectData untitled;
    // Only the performer is set, so discartist is the only field element and no disctitle is
    // written.
    untitled.disc[F::Performer] = "Chor";
    EXPECT_EQ(Elements(cdfile::WriteDiscInfo(untitled)),
              (std::vector<std::string>{"?xml version=\"1.0\" encoding=\"UTF-8\"", "discinfo",
                                        "  field name=discartist [Chor]", "  tracklist"}));
    // An empty project still gets its tracklist element.
    EXPECT_EQ(Elements(cdfile::WriteDiscInfo(CDProjectData{})),
              (std::vector<std::string>{"?xml version=\"1.0\" encoding=\"UTF-8\"", "discinfo", "  tracklist"}));
}

}  // namespace
}  // namespace cdprojectfiletest
