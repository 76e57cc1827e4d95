// Inserting audio files: the file's markers moved to the insert position, the file as a
// named region, a file of another rate converted to the document's (one undo step), an
// empty document taking the file's format, and a file no reader takes.
#include <sys/stat.h>

#include "DocTestSupport.h"
#include "common/engine/Anchors.h"
#include "editor/AudioDocIds.h"
#include "platform/ui/CommandIds.h"

namespace audiodocinserttest {
namespace {

using doctest::DocTest;

// Each helper works on real objects: File writes a WAV to disk and returns its path, while Anchors
// and UndoSteps read back what an insert left in a document.
class InsertTest : public DocTest {
protected:
    // A 16-bit WAV of `frames` frames of 0.5 at `rate`, with markers at the given frames.
    std::string File(const std::string& name, LONG rate, SHORT channels, std::int64_t frames,
                     const std::vector<LONGLONG>& markers = {}) {
        CComPtr<IEditableWave> wave;
        EXPECT_EQ(wave.CoCreateInstance(CLSID_EditableWave), S_OK);
        wave->SetFormat(rate, channels, 16);
        // Every interleaved value is 0.5, frames times channels of them. The inserted audio is
        // therefore flat, and a level check anywhere inside it is meaningful.
        CComPtr<IWaveData> audio = dochar::MakeAudio(std::vector<float>(std::size_t(frames * channels), 0.5f), rate, channels);
        wave->Assign(audio, 0, frames);
        // The markers are added to the wave's anchor list before writing, so the file on disk
        // carries them for InsertAudioFile to pick up.
        for (LONGLONG at : markers) {
            CComPtr<IBaseAnchor> marker;
            marker.CoCreateInstance(CLSID_Marker);
            marker->SetPosition(at);
            CComQIPtr<IAnchorList>(wave)->Add(marker, nullptr);
        }
        const std::string path = Path(name);
        EXPECT_TRUE(dochar::WriteWav(path, wave));
        return path;
    }
    struct Anchor {
        LONGLONG position, length;
        std::string name;
        bool operator==(const Anchor&) const = default;
    };
    // Walks the document's anchor list from its head position until the position becomes 0 or
    // GetNext fails. Anchors that are not regions keep length 0.
    static std::vector<Anchor> Anchors(CAudioDoc* doc) {
        std::vector<Anchor> out;
        CComQIPtr<IAnchorList> list(doc->GetWave());
        LONGLONG at = 0;
        list->GetHeadPosition(&at);
        while (at != 0) {
            CComPtr<IBaseAnchor> a;
            list->GetAt(at, &a);
            Anchor entry{0, 0, {}};
            a->GetPosition(&entry.position);
            if (CComQIPtr<IRegion> r(a); r) r->GetLength(&entry.length);
            CComBSTR name;
            a->GetName(&name);
            entry.name = BstrToUtf8(name);
            out.push_back(entry);
            if (FAILED(list->GetNext(&at))) break;
        }
        return out;
    }
    static std::vector<std::string> UndoSteps(CAudioDoc* doc) {
        std::vector<std::string> names;
        doc->GetUndoDescriptions(names);
        return names;
    }
};

// The file's markers at 100 and 2000, inserted at 10000, must land at 10100 and 12000. The
// document grows from 20000 to 23000 frames, and the insert is a single undo step.
TEST_F(InsertTest, MarkersOfTheFileMoveToThePositionAndARegionNamesTheFile) {
    const std::string path = File("Zwei Marken.wav", 44100, 1, 3000, {100, 2000});
    CAudioDoc* doc = DocWith(std::vector<float>(20000, 0.0f));
    ASSERT_TRUE(doc->InsertAudioFile(path, 10000, false));
    EXPECT_EQ(doc->GetLength(), 23000);
    ASSERT_EQ(Anchors(doc).size(), 2u);
    EXPECT_EQ(Anchors(doc)[0].position, 10100);
    EXPECT_EQ(Anchors(doc)[1].position, 12000);
    EXPECT_EQ(UndoSteps(doc), std::vector<std::string>{"Audiodatei einfügen"});
    ASSERT_FALSE(ViewOf(doc)->hints.empty());
    EXPECT_EQ(ViewOf(doc)->hints.back(), int(CAudioDoc::kHintAll)) << "the marker pane is told of the new markers";

    // With the last argument true, a fresh document gets one region instead of the markers. It
    // starts at the insert position, spans the file's 3000 frames and is named after the file
    // without its extension.
    CAudioDoc* other = DocWith(std::vector<float>(20000, 0.0f));
    ASSERT_TRUE(other->InsertAudioFile(path, 10000, true));
    EXPECT_EQ(Anchors(other), (std::vector<Anchor>{{10000, 3000, "Zwei Marken"}})) << "the region instead of the markers";
}

TEST_F(InsertTest, AFileOfAnotherFormatIsConvertedToTheDocuments) {
    struct Case {
        LONG rate;
        SHORT channels;
        std::int64_t frames, inserted;
        float level;  // two channels of 0.5 fold into one at equal power
    };
    // Every case lasts 0.1 s. At 48000 Hz, 4800 frames become 4410 at 44100, and at 22050 Hz, 2205
    // frames also become 4410. Folding stereo 0.5 at equal power gives about 0.7071.
    const Case cases[] = {{48000, 1, 4800, 4410, 0.5f}, {44100, 2, 1000, 1000, 0.7071f}, {22050, 2, 2205, 4410, 0.7071f}};
    for (const Case& c : cases) {
        const std::string path = File("x" + std::to_string(c.rate) + ".wav", c.rate, c.channels, c.frames);
        CAudioDoc* doc = DocWith(std::vector<float>(1000, 0.0f));
        ASSERT_TRUE(doc->InsertAudioFile(path, 500, false)) << c.rate;
        EXPECT_EQ(doc->GetSampleRate(), 44100);
        EXPECT_EQ(doc->GetChannelCount(), 1);
        EXPECT_EQ(doc->GetLength(), 1000 + c.inserted) << c.rate << " Hz, " << c.channels << " channels";
        const std::vector<float> samples = dochar::ReadAll(doc->GetWave());
        ASSERT_EQ(std::int64_t(samples.size()), 1000 + c.inserted);
        // The check reads the middle of the inserted span, away from its edges, while sample 499,
        // just before the insert point, must stay silent.
        EXPECT_NEAR(samples[std::size_t(500 + c.inserted / 2)], c.level, 0.02f) << "the file's audio in the middle";
        EXPECT_EQ(samples[499], 0.0f);
        EXPECT_EQ(UndoSteps(doc).size(), 1u);
        // Undoing one step must remove the conversion and the insert together.
        doc->UndoSteps(-1);
        EXPECT_EQ(doc->GetLength(), 1000) << "one step takes it all back";
    }
}

// The prompt stub counts progress runs and cancels the one numbered cancelProgressRun. Cancelling
// the conversion must leave audio, undo list and anchors exactly as before, and must show no
// message.
TEST_F(InsertTest, TheConversionRunsUnderTheProgressDialogAndCancellingItChangesNothing) {
    const std::string path = File("k.wav", 48000, 2, 4800, {100});
    CAudioDoc* doc = DocWith(std::vector<float>(1000, 0.25f));
    const std::vector<float> before = dochar::ReadAll(doc->GetWave());
    prompt.progressRuns = 0;
    prompt.cancelProgressRun = 2;  // the decoding is the first, the conversion the second
    EXPECT_FALSE(doc->InsertAudioFile(path, 500, false));
    EXPECT_EQ(prompt.progressRuns, 2);
    EXPECT_TRUE(prompt.MessageIds().empty()) << "a cancel is no failure";
    EXPECT_EQ(dochar::ReadAll(doc->GetWave()), before);
    EXPECT_TRUE(UndoSteps(doc).empty());
    EXPECT_TRUE(Anchors(doc).empty());

    // The next insert works as if nothing had happened.
    prompt.cancelProgressRun = 0;
    // A cancelled attempt must leave no state behind. With cancelling off, the same file inserts
    // normally, 4800 frames at 48000 Hz becoming 4410.
    ASSERT_TRUE(doc->InsertAudioFile(path, 500, false));
    EXPECT_EQ(doc->GetLength(), 1000 + 4410);
    EXPECT_EQ(UndoSteps(doc).size(), 1u);
}

TEST_F(InsertTest, AnEmptyDocumentTakesTheFilesFormatAndAForeignFileChangesNothing) {
    // NewDoc has no audio yet. Instead of converting, the insert adopts the file's 22050 Hz stereo
    // format, and all 300 frames arrive unchanged.
    CAudioDoc* empty = NewDoc();
    ASSERT_TRUE(empty->InsertAudioFile(File("s.wav", 22050, 2, 300), 0, false));
    EXPECT_EQ(empty->GetSampleRate(), 22050);
    EXPECT_EQ(empty->GetChannelCount(), 2);
    EXPECT_EQ(empty->GetLength(), 300);

    const std::string text = Path("kein.wav");
    // A text file with a .wav name, which no reader accepts.
    std::ofstream(text) << "no audio here";
    // A FIFO is no file at all: said so at once, as the open says it.
    const std::string fifo = Path("rohr.wav");
    // mkfifo returns 0 on success. The pipe gets a .wav name as well, so only its file type tells
    // it apart.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Each bad path must raise exactly its one message, and must leave the 100-frame document and
    // its empty undo list untouched.
    for (const auto& [path, message] : {std::pair{text, IDS_FORMAT_UNSUPPORTED}, std::pair{fifo, AFX_IDP_NOT_A_FILE}}) {
        SCOPED_TRACE(path);
        prompt.Clear();
        CAudioDoc* doc = DocWith(std::vector<float>(100, 0.0f));
        EXPECT_FALSE(doc->InsertAudioFile(path, 50, false));
        EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{message});
        EXPECT_EQ(doc->GetLength(), 100);
        EXPECT_TRUE(UndoSteps(doc).empty());
    }
}

}  // namespace
}  // namespace audiodocinserttest
