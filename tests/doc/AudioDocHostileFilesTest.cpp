// Files made by other programs and hostile ones, through the editor's open path: each
// opens with the frames a reference decoder reads, or is offered as damaged, or is
// refused with a message that names the true cause. None hangs, none crashes.
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <tuple>

#include "DocTestSupport.h"
#include "editor/AudioDocIds.h"
#include "platform/ui/CommandIds.h"
#include "platform/win/System.h"
#include "services/FilterRegistry.h"
#include "tests/common/ReferenceTools.h"
#include "tests/common/Files.h"
#include "tests/common/WavFiles.h"

namespace {

using namespace doctest;

using Bytes = std::string;

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
}
Bytes U32(std::uint32_t v) {
    Bytes b(4, '\0');
    Put32(b, 0, v);
    return b;
}
Bytes Chunk(const char* id, const Bytes& body) {
    Bytes out = std::string(id, 4) + U32(std::uint32_t(body.size())) + body;
    if (body.size() & 1) out.push_back('\0');
    return out;
}
Bytes FmtPcm16(int channels, int rate) {
    Bytes f;
    f += Bytes("\x01\x00", 2) + Bytes(1, char(channels)) + Bytes(1, '\0') + U32(std::uint32_t(rate)) +
         U32(std::uint32_t(rate * channels * 2)) + Bytes(1, char(channels * 2)) + Bytes(1, '\0') + Bytes("\x10\x00", 2);
    return Chunk("fmt ", f);
}
// 16-bit mono samples that differ per frame.
Bytes Samples(int frames) {
    Bytes d;
    for (int i = 0; i < frames; ++i) {
        const std::int16_t v = std::int16_t((i * 37) % 20000 - 10000);
        d.push_back(char(v & 0xFF));
        d.push_back(char((v >> 8) & 0xFF));
    }
    return d;
}
// A RIFF WAVE file of the chunks.
Bytes Riff(const Bytes& chunks) { return "RIFF" + U32(std::uint32_t(chunks.size() + 4)) + "WAVE" + chunks; }

constexpr int kWaveFrames = 12000;
Bytes WaveWith(const Bytes& before, const Bytes& after) {
    return Riff(FmtPcm16(1, 8000) + before + Chunk("data", Samples(kWaveFrames)) + after);
}

Bytes CueChunk(std::uint32_t count, int points) {
    Bytes body = U32(count);
    for (int i = 0; i < points; ++i)
        body += U32(std::uint32_t(i + 1)) + U32(std::uint32_t(i * 10)) + "data" + U32(0) + U32(0) + U32(std::uint32_t(i * 10));
    return Chunk("cue ", body);
}
Bytes Labels(int points) {
    Bytes body = "adtl";
    for (int i = 0; i < points; ++i) body += Chunk("labl", U32(std::uint32_t(i + 1)) + "Marke " + std::to_string(i) + '\0');
    return Chunk("LIST", body);
}

using testcommon::SndfileFrames;

// Bytes of noise, the same on every run.
Bytes Noise(std::size_t n) {
    Bytes noise;
    for (std::uint32_t x = 1; noise.size() < n;) {
        x = x * 1103515245u + 12345u;
        noise.push_back(char(x >> 24));
    }
    return noise;
}

// Where frame `frames` of a 44.1 kHz MPEG-1 layer III stream begins, counted from `at`.
std::size_t Mp3FrameAt(const Bytes& b, std::size_t at, int frames) {
    static const int kKbps[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    for (int frame = 0; frame < frames; ++frame)
        at += std::size_t(144 * kKbps[std::uint8_t(b[at + 2]) >> 4] * 1000 / 44100 + ((std::uint8_t(b[at + 2]) >> 1) & 1));
    return at;
}

class HostileFilesTest : public DocTest {
protected:
    static bool Tool(const std::string& name, const std::vector<std::string>& args) {
        return testcommon::RunTool(name, args);
    }
    // The frames the reference decoder reads: lame for MPEG audio, sox for the rest.
    std::int64_t ReferenceFrames(const std::string& path) {
        const std::string out = Path("reference.wav");
        std::remove(out.c_str());
        if (path.ends_with(".mp3")) return testcommon::LameDecodedFrames(path);
        return Tool("sox", {"-V1", path, "-b", "16", out}) ? SndfileFrames(out) : -1;
    }
    // A 15 s stereo source made by sox.
    std::string Source() {
        const std::string src = Path("quelle.wav");
        if (!std::filesystem::exists(src))
            EXPECT_TRUE(Tool("sox", {"-V1", "-n", "-r", "44100", "-c", "2", "-b", "16", src, "synth", "15", "sine",
                                     "300-3000", "sine", "440"}));
        return src;
    }
    std::string Made(const std::string& name, const Bytes& bytes) {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }
    std::string CutShort(const std::string& path) {
        std::string bytes = testcommon::ReadWholeFile(path);
        bytes.resize(bytes.size() * 6 / 10);
        return Made("kurz-" + std::filesystem::path(path).filename().string(), bytes);
    }
};

enum class Outcome {
    Opens,           // the reference decoder's frames, no message
    OpensSkipping,   // the same, with the message naming the chunks left out
    OffersDamaged,   // the question about a file cut short; answered yes: a modified document
    Refused,         // no document; the message names the cause
};

TEST_F(HostileFilesTest, EachOpensIsOfferedOrIsRefusedWithItsCause) {
    ASSERT_FALSE(win::FindProgram("sox").empty()) << "the sox program (Debian package sox) is needed";
    ASSERT_FALSE(win::FindProgram("lame").empty()) << "the lame program (Debian package lame) is needed";
    const std::string src = Source();

    auto encoded = [&](const std::string& name, std::vector<std::string> args) {
        const std::string path = Path(name);
        args.push_back(src);
        args.push_back(path);
        EXPECT_TRUE(args[0] == "sox" ? Tool("sox", {args.begin() + 1, args.end()}) : Tool("lame", args)) << name;
        return path;
    };
    auto flacWithoutLength = [&] {
        const std::string path = encoded("strom.flac", {"sox", "-V1"});
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        // STREAMINFO's 36-bit total-samples field: 0, "unknown"
        char b = 0;
        f.seekg(21);
        f.get(b);
        f.seekp(21);
        f.put(char(b & 0xF0));
        f.write("\0\0\0\0", 4);
        return path;
    };
    // The file with one bit of its byte `at` flipped.
    auto flipped = [&](const std::string& path, std::size_t at, int bit) {
        Bytes b = testcommon::ReadWholeFileAs<Bytes>(path);
        b[at] = char(b[at] ^ bit);
        return Made("kaputt-" + std::filesystem::path(path).filename().string(), b);
    };
    auto encodedEmpty = [&] {
        const std::string wav = Path("stille.wav"), path = Path("stille.mp3");
        EXPECT_TRUE(Tool("sox", {"-V1", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "trim", "0", "0"}));
        EXPECT_TRUE(Tool("lame", {"--quiet", "-t", wav, path}));
        return path;
    };
    std::string fifo = Path("pipe.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(Path("ordner.wav"));

    struct Case {
        const char* what;
        std::string path;
        Outcome outcome;
        std::vector<UINT> messages;  // for Refused / OffersDamaged; OpensSkipping names the chunks
        const char* named = nullptr;  // a text the message must hold
    };
    const std::vector<Case> cases = {
        {"VBR MP3 without a frame index", encoded("vbr.mp3", {"--quiet", "-t", "-V", "2"}), Outcome::Opens, {}},
        {"CBR MP3 without a frame index", encoded("cbr.mp3", {"--quiet", "-t", "--cbr", "-b", "128"}), Outcome::Opens, {}},
        {"VBR MP3 with its LAME tag", encoded("tag.mp3", {"--quiet", "-V", "2"}), Outcome::Opens, {}},
        {"FLAC stating no length", flacWithoutLength(), Outcome::Opens, {}},
        {"AIFF by sox", encoded("sox.aiff", {"sox", "-V1"}), Outcome::Opens, {}},
        // Its last block's padding is no audio: the fact chunk states the length.
        {"GSM 6.10 WAV by sox", [&] {
             const std::string path = Path("gsm.wav");
             EXPECT_TRUE(Tool("sox", {"-V1", "-n", "-r", "8000", "-c", "1", "-e", "gsm-full-rate", path, "synth", "5",
                                      "sine", "440"}));
             return path;
         }(),
         Outcome::Opens, {}},
        {"WAV: cue count past its chunk", Made("cue.wav", WaveWith({}, CueChunk(1000000, 2) + Labels(2))),
         Outcome::OpensSkipping, {IDS_METADATA_SKIPPED}, "cue"},
        {"WAV: smpl loop count 0x7FFFFFFF",
         Made("smpl.wav", WaveWith({}, Chunk("smpl", Bytes(28, '\0') + U32(0x7FFFFFFF) + U32(0) + Bytes(24, '\0')))),
         Outcome::OpensSkipping, {IDS_METADATA_SKIPPED}, "smpl"},
        {"WAV: adtl list with a label past its end",
         Made("adtl.wav", WaveWith({}, CueChunk(1, 1) + Chunk("LIST", "adtl" + std::string("labl") + U32(4000) + U32(1)))),
         Outcome::OpensSkipping, {IDS_METADATA_SKIPPED}, "LIST"},
        {"WAV: acid chunk with a NaN tempo",
         Made("acid.wav", WaveWith({}, Chunk("acid", U32(0) + U32(0) + U32(0) + U32(8) + U32(0x00040004) + U32(0x7FC00000)))),
         Outcome::OpensSkipping, {IDS_METADATA_SKIPPED}, "acid"},
        {"WAV: a second fmt chunk", Made("fmt2.wav", WaveWith(FmtPcm16(2, 44100), {})), Outcome::Opens, {}},
        // One bit flipped in the block alignment of 16-bit stereo: the coding states it.
        {"WAV: block alignment 0", Made("block-0.wav", [] {
             Bytes fmt = FmtPcm16(2, 44100);
             fmt[8 + 12] = 0;
             return Riff(fmt + Chunk("data", Samples(2000)));
         }()),
         Outcome::Opens, {}},
        {"WAV: 200 000 empty chunks",
         Made("leer.wav", [] {
             Bytes empty;
             for (int i = 0; i < 200000; ++i) empty += Chunk("nix ", {});
             return WaveWith(empty, {});
         }()),
         Outcome::Opens, {}},
        {"WAV: 20 000 markers", Made("marken.wav", WaveWith({}, CueChunk(20000, 20000) + Labels(20000))), Outcome::Opens, {}},
        {"FLAC cut short", CutShort(encoded("ganz.flac", {"sox", "-V1"})), Outcome::OffersDamaged, {IDS_FILE_TRUNCATED}},
        {"Ogg Vorbis cut short", CutShort(encoded("ganz.ogg", {"sox", "-V1"})), Outcome::OffersDamaged,
         {IDS_FILE_TRUNCATED_NO_LENGTH}},
        {"MP3 cut short", CutShort(Path("tag.mp3")), Outcome::OffersDamaged, {IDS_FILE_TRUNCATED}},
        {"AIFF cut short", CutShort(Path("sox.aiff")), Outcome::OffersDamaged, {IDS_FILE_TRUNCATED}},
        {"FIFO named .wav", fifo, Outcome::Refused, {AFX_IDP_NOT_A_FILE}, "pipe.wav"},
        {"folder named .wav", Path("ordner.wav"), Outcome::Refused, {AFX_IDP_FAILED_TO_OPEN_DOC}},
        // Gone between the choice and the read (a second chosen file deleted meanwhile).
        {"missing .wav", Path("fehlt.wav"), Outcome::Refused, {AFX_IDP_FAILED_TO_OPEN_DOC}, "fehlt.wav"},
        {"text named .wav", Made("text.wav", "kein Audio"), Outcome::Refused, {IDS_FORMAT_UNSUPPORTED}, "text.wav"},
        // Files of a format the program reads, one bit of the header that states it flipped:
        // damage, not a foreign format.
        {"WAV: a bit of its fmt chunk's size flipped", Made("fmt-bit.wav", [] {
             Bytes fmt = FmtPcm16(2, 44100);
             fmt[4] = char(fmt[4] ^ 0x40);
             return Riff(fmt + Chunk("data", Samples(2000)));
         }()),
         Outcome::Refused, {IDS_HEADER_DAMAGED}, "beschädigt"},
        {"FLAC: a bit of a metadata block's length flipped", flipped(encoded("block.flac", {"sox", "-V1"}), 44, 0x01),
         Outcome::Refused, {IDS_HEADER_DAMAGED}, "block.flac"},
        {"Ogg Vorbis: a bit of its setup flipped", flipped(encoded("setup.ogg", {"sox", "-V1"}), 1000, 0x10),
         Outcome::Refused, {IDS_HEADER_DAMAGED}, "setup.ogg"},
        // The program holds one or two channels.
        {"WAV with 6 channels", Made("sechs.wav", Riff(FmtPcm16(6, 44100) + Chunk("data", Samples(600)))),
         Outcome::Refused, {IDS_TOO_MANY_CHANNELS}, "mehr Kanäle"},
        {"WAV with 8 channels", Made("acht.wav", Riff(FmtPcm16(8, 44100) + Chunk("data", Samples(800)))),
         Outcome::Refused, {IDS_TOO_MANY_CHANNELS}, "mehr Kanäle"},
        // lame makes one frame of no audio of an empty source.
        {"MP3 of no audio", encodedEmpty(), Outcome::Refused, {IDS_NO_MPEG_AUDIO}, "stille.mp3"},
        // Named as MPEG audio, without a frame in it: no other format is meant.
        {"zeros named .mp3", Made("null.mp3", Bytes(4096, '\0')), Outcome::Refused, {IDS_NO_MPEG_AUDIO}, "null.mp3"},
        {"noise named .mp3", Made("rauschen.mp3", [] {
             std::mt19937 noise(74);
             Bytes b(4096, '\0');
             for (char& c : b) c = char(noise());
             return b;
         }()),
         Outcome::Refused, {IDS_NO_MPEG_AUDIO}, "rauschen.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompt.Clear();
        if (c.outcome == Outcome::OffersDamaged) prompt.AnswerMessage(IDYES);
        CAudioDoc* doc = OpenDoc(c.path);
        const std::vector<UINT> expected = c.outcome == Outcome::Opens ? std::vector<UINT>{} : c.messages;
        EXPECT_EQ(prompt.MessageIds(), expected);
        if (c.named && !prompt.Asked().empty())
            EXPECT_NE(prompt.Asked().back().text.find(c.named), std::string::npos) << prompt.Asked().back().text;
        if (c.outcome == Outcome::Refused) {
            EXPECT_EQ(doc, nullptr);
            // "Audiodatei einfügen" names the same cause.
            CAudioDoc* into = DocWith(std::vector<float>(1000, 0.25f));
            ASSERT_NE(into, nullptr);
            prompt.Clear();
            EXPECT_FALSE(into->InsertAudioFile(c.path, 500, false));
            EXPECT_EQ(prompt.MessageIds(), c.messages) << "inserted";
            if (c.named && !prompt.Asked().empty())
                EXPECT_NE(prompt.Asked().back().text.find(c.named), std::string::npos) << prompt.Asked().back().text;
            EXPECT_EQ(into->GetLength(), 1000);
            into->SetModifiedFlag(false);
            into->OnCloseDocument();
            continue;
        }
        ASSERT_NE(doc, nullptr);
        const std::int64_t reference = ReferenceFrames(c.path);
        EXPECT_GT(reference, 0);
        if (c.outcome == Outcome::OffersDamaged) {
            EXPECT_TRUE(doc->IsModified());
            // Decoders differ on the last partial frame of a cut stream; what is there opens.
            EXPECT_NEAR(double(doc->GetLength()), double(reference), 2304.0);
        } else {
            EXPECT_EQ(doc->GetLength(), reference);
            EXPECT_FALSE(doc->IsModified());
        }
        doc->SetModifiedFlag(false);
        doc->OnCloseDocument();
    }
    EXPECT_EQ(OpenDocuments(), 0u);
}

// Files damaged the way downloads, copies and old disks damage them: each opens with
// all the audio a reference decoder reads (measured by hand with sox and lame: the
// figures below), the span it cannot decode as silence where it was, and says what is
// missing. None is refused while audio is there.
TEST_F(HostileFilesTest, DamagedFilesOpenAllTheirAudio) {
    ASSERT_FALSE(win::FindProgram("sox").empty()) << "the sox program (Debian package sox) is needed";
    // Two seconds of 16-bit stereo, then an INFO list.
    const Bytes stereo = FmtPcm16(2, 44100) + Chunk("data", Samples(2 * 88200));
    const Bytes info = Chunk("LIST", "INFO" + Chunk("INAM", Bytes("Titel\0", 6)));
    Bytes cut = Riff(stereo + info);
    cut.resize(cut.size() - 10);
    // The same with a comment after the title: the end cuts only the comment.
    Bytes cutLast = Riff(stereo + Chunk("LIST", "INFO" + Chunk("INAM", Bytes("Titel\0", 6)) +
                                                  Chunk("ICMT", Bytes("Ein Kommentar\0", 14))));
    cutLast.resize(cutLast.size() - 10);
    // 15 s of stereo encoded by sox, then damaged: three bytes in the middle changed, or
    // one bit in the first audio frame (after the metadata blocks) flipped. Undithered,
    // so that every run damages the same frame.
    const std::string src = Path("fest.wav");
    ASSERT_TRUE(Tool("sox", {"-V1", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", src, "synth", "15", "sine",
                             "300-3000", "sine", "440"}));
    auto damaged = [&](const std::string& name, bool firstFrame) {
        const std::string clean = Path("sauber-" + name);
        EXPECT_TRUE(Tool("sox", {"-V1", src, clean}));
        Bytes b = testcommon::ReadWholeFileAs<Bytes>(clean);
        std::size_t at = b.size() / 2;
        if (firstFrame) {
            at = 4;
            for (bool last = false; !last && at + 4 <= b.size();) {
                last = (std::uint8_t(b[at]) & 0x80) != 0;
                at += 4 + ((std::size_t(std::uint8_t(b[at + 1])) << 16) | (std::size_t(std::uint8_t(b[at + 2])) << 8) |
                           std::uint8_t(b[at + 3]));
            }
            b[at + 20] = char(b[at + 20] ^ 0x01);
        } else {
            for (std::size_t i = 0; i < 3; ++i) b[at + i] = char(~b[at + i]);
        }
        return Made(name, b);
    };
    // A FLAC file whose STREAMINFO states other block sizes than its frames have (the
    // minimum at 16, or the maximum at 8192): each frame is placed by its own number.
    auto statingBlockSizes = [&](const std::string& name, unsigned minimum, unsigned maximum) {
        const std::string clean = Path("sauber-" + name);
        EXPECT_TRUE(Tool("sox", {"-V1", src, clean}));
        Bytes b = testcommon::ReadWholeFileAs<Bytes>(clean);
        b[8] = char(minimum >> 8), b[9] = char(minimum & 0xFF), b[10] = char(maximum >> 8), b[11] = char(maximum & 0xFF);
        return Made(name, b);
    };
    // An Ogg Vorbis file with three bytes changed in the middle of some of its pages,
    // counted from the first that carries audio (-1: the last page).
    auto oggPagesDamaged = [&](const std::string& name, std::vector<int> which) {
        const std::string clean = Path("sauber-" + name);
        EXPECT_TRUE(Tool("sox", {"-V1", src, clean}));
        Bytes b = testcommon::ReadWholeFileAs<Bytes>(clean);
        std::vector<std::pair<std::size_t, std::size_t>> pages;  // the audio pages: where, how long
        for (std::size_t at = 0; at + 27 < b.size() && b.compare(at, 4, "OggS") == 0;) {
            std::size_t length = 27 + std::uint8_t(b[at + 26]);
            for (std::size_t k = 0; k < std::uint8_t(b[at + 26]); ++k) length += std::uint8_t(b[at + 27 + k]);
            bool audio = false;
            for (std::size_t k = 6; k < 14; ++k) audio = audio || b[at + k] != 0;
            if (audio) pages.emplace_back(at, length);
            at += length;
        }
        for (int page : which) {
            const auto [at, length] = pages[page < 0 ? pages.size() - 1 : std::size_t(page)];
            for (std::size_t i = 0; i < 3; ++i) b[at + length / 2 + i] = char(~b[at + length / 2 + i]);
        }
        return Made(name, b);
    };
    // A FLAC file with three bytes changed near its end, in its last frame; in the middle too.
    auto flacEndDamaged = [&](const std::string& name, bool middleToo) {
        Bytes b = testcommon::ReadWholeFileAs<Bytes>(middleToo ? damaged("mitte-" + name, false) : [&] {
            const std::string clean = Path("sauber-" + name);
            EXPECT_TRUE(Tool("sox", {"-V1", src, clean}));
            return clean;
        }());
        for (std::size_t i = 0; i < 3; ++i) b[b.size() - 100 + i] = char(~b[b.size() - 100 + i]);
        return Made(name, b);
    };
    // An MP3 with its LAME tag (lame --decode: 661 500 frames), with bytes of noise put
    // before its first frame, after an ID3v2 tag where one is given.
    const std::string mp3 = Path("sauber.mp3");
    ASSERT_TRUE(Tool("lame", {"--quiet", "-V", "2", src, mp3}));
    auto junkBefore = [&](const std::string& name, std::size_t junk, const Bytes& tag) {
        Bytes audio = testcommon::ReadWholeFileAs<Bytes>(mp3);
        return Made(name, tag + Noise(junk) + audio);
    };
    // A mono 24 kHz MP3 followed by the stereo 44.1 kHz one, as `cat` joins them.
    const std::string mono = Path("mono.wav"), monoMp3 = Path("mono.mp3");
    ASSERT_TRUE(Tool("sox", {"-V1", "-D", "-n", "-r", "24000", "-c", "1", "-b", "16", mono, "synth", "5", "sine", "600"}));
    ASSERT_TRUE(Tool("lame", {"--quiet", "-V", "2", mono, monoMp3}));
    auto joined = [&] {
        Bytes both = testcommon::ReadWholeFileAs<Bytes>(monoMp3);
        both += testcommon::ReadWholeFileAs<Bytes>(mp3);
        return Made("zusammen.mp3", both);
    };
    // The MP3 with other bytes put before its frame 300: zeros around a stray header.
    auto strayHeader = [&](const std::string& name, const Bytes& header) {
        Bytes b = testcommon::ReadWholeFileAs<Bytes>(mp3);
        const std::size_t at = Mp3FrameAt(b, 0, 300);
        return Made(name, b.substr(0, at) + Bytes(300, '\0') + header + Bytes(300, '\0') + b.substr(at));
    };
    // An MP3 without a frame index whose first frame's header is damaged.
    const std::string untagged = Path("ohne-index.mp3");
    ASSERT_TRUE(Tool("lame", {"--quiet", "-t", "-V", "2", src, untagged}));
    auto firstHeaderDamaged = [&](const std::string& name, std::size_t at, std::uint8_t bits) {
        Bytes b = testcommon::ReadWholeFileAs<Bytes>(untagged);
        b[at] = char(b[at] ^ bits);
        return Made(name, b);
    };
    const std::string freeFormat = Path("frei.mp3");
    ASSERT_TRUE(Tool("lame", {"--quiet", "--freeformat", "-b", "400", src, freeFormat}));
    // The MP3 with its title in an ID3v2 tag, then lame's Info frame (frame 0), then its
    // audio, with one bit of a frame's header flipped (counted from the sync byte's top bit).
    const std::string titled = Path("titel.mp3");
    ASSERT_TRUE(Tool("lame", {"--quiet", "-V", "2", "--id3v2-only", "--tt", "Titel", src, titled}));
    auto headerBitFlipped = [&](const std::string& name, int frame, int bit) {
        Bytes b = testcommon::ReadWholeFileAs<Bytes>(titled);
        const std::size_t tag = 10 + (std::size_t(b[6] & 0x7F) << 21 | std::size_t(b[7] & 0x7F) << 14 |
                                      std::size_t(b[8] & 0x7F) << 7 | std::size_t(b[9] & 0x7F));
        const std::size_t at = Mp3FrameAt(b, tag, frame) + std::size_t(bit / 8);
        b[at] = char(b[at] ^ (0x80 >> (bit % 8)));
        return Made(name, b);
    };
    // 400 bytes of noise over the middle of an MP3: the headers of the frames there are lost.
    auto holed = [&](const std::string& name, const std::string& from) {
        Bytes b = testcommon::ReadWholeFileAs<Bytes>(from);
        return Made(name, b.replace(b.size() / 2, 400, Noise(400)));
    };
    const std::string cbr = Path("cbr.mp3"), cbrUntagged = Path("cbr-ohne-index.mp3");
    ASSERT_TRUE(Tool("lame", {"--quiet", "--cbr", "-b", "128", src, cbr}));
    ASSERT_TRUE(Tool("lame", {"--quiet", "-t", "--cbr", "-b", "128", src, cbrUntagged}));
    auto firstBytesChanged = [&] {
        Bytes b = testcommon::ReadWholeFileAs<Bytes>(cbrUntagged);
        for (std::size_t i = 0; i < 3; ++i) b[i] = char(~b[i]);
        return Made("cbr-kopf.mp3", b);
    };
    // The FLAC cut in the middle of the frame before the one after its middle byte.
    auto flacCutInAFrame = [&] {
        const std::string clean = Path("sauber-schnitt.flac");
        EXPECT_TRUE(Tool("sox", {"-V1", src, clean}));
        Bytes b = testcommon::ReadWholeFileAs<Bytes>(clean);
        const std::size_t next = b.find("\xFF\xF8", b.size() / 2), frame = b.rfind("\xFF\xF8", next - 1);
        return Made("schnitt.flac", b.substr(0, frame + (next - frame) / 2));
    };
    // 5 s of 44.1 kHz stereo and 5 s of 22.05 kHz mono Ogg Vorbis, joined by `cat`.
    const std::string firstPart = Path("teil-1.ogg");
    auto oggFormatChanges = [&] {
        Bytes both;
        for (const auto& [name, rate, channels] : {std::tuple{firstPart, "44100", "2"}, {Path("teil-2.ogg"), "22050", "1"}}) {
            const std::string wav = name + ".wav";
            EXPECT_TRUE(Tool("sox", {"-V1", "-D", "-n", "-r", rate, "-c", channels, "-b", "16", wav, "synth", "5", "sine", "440"}));
            EXPECT_TRUE(Tool("sox", {"-V1", wav, name}));
            both += testcommon::ReadWholeFileAs<Bytes>(name);
        }
        return Made("kette.ogg", both);
    };
    // The source as Ogg Vorbis by sox with its title and a 100 000-character picture among
    // its tags, which then fill the page after the first alone; one bit of that page flipped.
    const std::string pictured = Path("sauber-bild.ogg");
    auto oggTagBitFlipped = [&] {
        const std::string tags = Path("tags.txt");
        std::string picture;
        for (int i = 0; i < 100000; ++i) picture.push_back(char('A' + i % 26));
        std::ofstream(tags, std::ios::trunc) << "Title=Titel\nMETADATA_BLOCK_PICTURE=" << picture << "\n";
        EXPECT_TRUE(Tool("sox", {"-V1", src, "--comment-file", tags, pictured}));
        Bytes b = testcommon::ReadWholeFileAs<Bytes>(pictured);
        const std::size_t second = 27 + std::uint8_t(b[26]) + std::size_t(std::uint8_t(b[27]));
        EXPECT_EQ(b.compare(second, 4, "OggS"), 0);
        b[second + 30000] = char(b[second + 30000] ^ 0x10);
        return Made("bild-bit.ogg", b);
    };
    const Bytes frame = "TIT2" + Bytes("\0\0\0\x07\0\0\x03", 7) + Bytes("Titel\0", 6);
    const Bytes id3 = "ID3" + Bytes("\x04\0\0\0\0\0", 6) + Bytes(1, char(frame.size())) + frame;

    struct Case {
        const char* what;
        std::string path;
        std::int64_t reference;       // what the reference decoder reads
        std::vector<UINT> messages;
        const char* named = nullptr;  // a text the last message must hold
        // The damaged spans the reference decoder leaves out: where each is in the
        // document, and its frames.
        std::vector<std::pair<std::int64_t, std::int64_t>> silence = {};
        const char* title = nullptr;  // the title tag, where the file keeps it
        std::int64_t slack = 0;       // decoders differ on the last partial frame of a cut stream
        // The undamaged file the reference decoder reads instead, where it loses audio
        // this file still holds; the spans of silence then stand in place of its audio.
        std::string clean = {};
    };
    const std::vector<Case> cases = {
        {"WAV cut inside its trailing LIST", Made("liste-kurz.wav", cut), 88200, {IDS_METADATA_SKIPPED}, "LIST"},
        {"WAV cut inside the last item of its trailing LIST", Made("liste-kurz-2.wav", cutLast), 88200,
         {IDS_METADATA_SKIPPED}, "LIST", {}, "Titel"},
        {"WAV: trailing LIST claiming 10 MB",
         Made("liste-gross.wav", Riff(stereo + "LIST" + U32(10u << 20) + "INFO" + Chunk("INAM", Bytes("Titel\0", 6)))),
         88200, {IDS_METADATA_SKIPPED}, "LIST", {}, "Titel"},
        {"WAV: trailing chunk of size 0xFFFFFFFF", Made("riesig.wav", Riff(stereo + "abcd" + U32(0xFFFFFFFF) + "xyz")),
         88200, {IDS_METADATA_SKIPPED}, "abcd"},
        // The chunk after it is found where the writer put it: nothing is lost.
        {"WAV: odd-sized chunk without its pad byte",
         Made("ohne-fuellbyte.wav", Riff(stereo + "note" + U32(5) + "hallo" + info)), 88200, {}, nullptr, {}, "Titel"},
        // libFLAC puts silence in place of the two frames it cannot decode itself.
        {"FLAC: three bytes changed in the middle", damaged("mitte.flac", false), 661500, {IDS_AUDIO_DAMAGED},
         "1 Stelle lässt sich nicht lesen: ab 7,9 s (Sample-Frame 348160) fehlen 8192 Sample-Frames (0,2 s). "
         "Zusammen fehlen 8192 Sample-Frames (0,2 s)"},
        // It passes over a frame whose header is damaged: its 4096 frames are silence here.
        {"FLAC: one bit flipped in the first frame", damaged("erster-frame.flac", true), 657404, {IDS_AUDIO_DAMAGED},
         "ab 0,0 s (Sample-Frame 0) fehlen 4096 Sample-Frames", {{0, 4096}}},
        // libvorbisfile drops the lost page; its place and length come from the next
        // position the stream states.
        {"Ogg Vorbis: three bytes changed in the middle", damaged("mitte.ogg", false), 608252, {IDS_AUDIO_DAMAGED},
         "ab 6,6 s (Sample-Frame 290496) fehlen 53248 Sample-Frames (1,2 s)", {{290496, 53248}}},
        // Frames placed by their own numbers, not by the block sizes STREAMINFO states.
        {"FLAC: STREAMINFO's minimum block size 16", statingBlockSizes("minimum-16.flac", 16, 4096), 661500, {}},
        {"FLAC: STREAMINFO's maximum block size 8192", statingBlockSizes("maximum-8192.flac", 4096, 8192), 661500, {}},
        // The first audio page lost: the next page's position says how much, and the
        // audio keeps its time after silence in its place.
        {"Ogg Vorbis: first audio page damaged", oggPagesDamaged("erste-seite.ogg", {0}), 605500, {IDS_AUDIO_DAMAGED},
         "ab 0,0 s (Sample-Frame 0) fehlen 56000 Sample-Frames (1,3 s)", {{0, 56000}}},
        {"Ogg Vorbis: first audio page and one in the middle damaged", oggPagesDamaged("erste-und-mitte.ogg", {0, 7}),
         551228, {IDS_AUDIO_DAMAGED},
         "2 Stellen lassen sich nicht lesen: ab 0,0 s (Sample-Frame 0) fehlen 56000 Sample-Frames (1,3 s), ab 9,0 s "
         "(Sample-Frame 395968) fehlen 54272 Sample-Frames (1,2 s). Zusammen fehlen 110272 Sample-Frames (2,5 s)",
         {{0, 56000}, {395968, 54272}}},
        // Damage at the end is no file cut short: one question names it with the others.
        {"FLAC: last frame damaged", flacEndDamaged("letzter-frame.flac", false), 659456, {IDS_AUDIO_DAMAGED},
         "ab 15,0 s (Sample-Frame 659456)", {{659456, 2044}}},
        {"FLAC: last frame and one in the middle damaged", flacEndDamaged("mitte-und-ende.flac", true), 659456,
         {IDS_AUDIO_DAMAGED},
         "2 Stellen lassen sich nicht lesen: ab 7,9 s (Sample-Frame 348160) fehlen 8192 Sample-Frames (0,2 s), ab "
         "15,0 s (Sample-Frame 659456) fehlen 2044 Sample-Frames (0,0 s). Zusammen fehlen 10236 Sample-Frames (0,2 s)",
         {{659456, 2044}}},
        {"Ogg Vorbis: last page damaged", oggPagesDamaged("letzte-seite.ogg", {-1}), 613056, {IDS_AUDIO_DAMAGED},
         "ab 13,9 s (Sample-Frame 613056) fehlen 48444 Sample-Frames (1,1 s)", {{613056, 48444}}},
        {"MP3: 1 byte of noise before the first frame", junkBefore("rauschen-1.mp3", 1, {}), 661500, {}},
        {"MP3: 417 bytes of noise before the first frame", junkBefore("rauschen-417.mp3", 417, {}), 661500, {}},
        {"MP3: 1500 bytes of noise before the first frame", junkBefore("rauschen-1500.mp3", 1500, {}), 661500, {}},
        {"MP3: 300 bytes of noise between ID3v2 tag and audio", junkBefore("id3-rauschen.mp3", 300, id3), 661500, {},
         nullptr, {}, "Titel"},
        {"MP3: 70 000 bytes of noise before the first frame", junkBefore("rauschen-70000.mp3", 70000, {}), 661500, {},
         nullptr, {}, nullptr, 0, mp3},
        // A header is one where the next follows at its stated length: the stray one is
        // passed over with the zeros, and the frames on both sides join.
        {"MP3: a stray MPEG-2 header between frames", strayHeader("fremd-1.mp3", Bytes("\xFF\xF3\x90\xC0", 4)), 661500, {},
         nullptr, {}, nullptr, 0, mp3},
        {"MP3: a stray MPEG-2.5 header between frames", strayHeader("fremd-2.mp3", Bytes("\xFF\xF7\x55\xE7", 4)), 661500,
         {}, nullptr, {}, nullptr, 0, mp3},
        {"MP3: free format at 400 kbit/s", freeFormat, 661500, {}},
        // The first frame keeps its time as silence; the decoder's delay takes 529 of it.
        {"MP3 without a frame index: first frame's sync damaged", firstHeaderDamaged("sync.mp3", 1, 0x10), 663023,
         {IDS_AUDIO_DAMAGED}, "ab 0,0 s (Sample-Frame 0) fehlen 623 Sample-Frames", {{0, 623}}, nullptr, 0, untagged},
        {"MP3 without a frame index: first frame's bitrate damaged", firstHeaderDamaged("bitrate.mp3", 2, 0xF0), 663023,
         {IDS_AUDIO_DAMAGED}, "ab 0,0 s (Sample-Frame 0) fehlen 623 Sample-Frames", {{0, 623}}, nullptr, 0, untagged},
        // Its length then points at no header: stray headers in its audio must not pass for the stream.
        {"MP3 without a frame index: a bitrate bit of the first frame flipped",
         firstHeaderDamaged("bitrate-bit.mp3", 2, 0x20), 663023, {IDS_AUDIO_DAMAGED},
         "ab 0,0 s (Sample-Frame 0) fehlen 623 Sample-Frames", {{0, 623}}, nullptr, 0, untagged},
        // Its LAME tag no longer matches: the encoder's delay it states still goes.
        {"MP3 with its LAME tag cut short", CutShort(mp3), 399996, {IDS_FILE_TRUNCATED}, nullptr, {}, nullptr, 1152},
        // A header that disagrees with the stream's (the Info frame, the frames around it) is
        // read as the stream's where the next frame's position confirms it; an audio frame's
        // time is kept as silence and named, and the rest stays in time.
        {"MP3: a channel-mode bit of the first audio frame flipped", headerBitFlipped("kanal.mp3", 1, 24), 661500,
         {IDS_AUDIO_DAMAGED}, "1 Stelle lässt sich nicht lesen: ab 0,0 s (Sample-Frame 0) fehlen 47 Sample-Frames",
         {{0, 47}}, "Titel", 0, titled},
        {"MP3: a channel-mode bit of the Info frame flipped", headerBitFlipped("index-kanal.mp3", 0, 24), 661500, {},
         nullptr, {}, "Titel", 0, titled},
        // Its side information is zeros as lame writes it: read so, the index and the
        // encoder's delays hold.
        {"MP3: a bit of the Info frame's side information flipped", headerBitFlipped("index-seite.mp3", 0, 60), 661500,
         {}, nullptr, {}, "Titel", 0, titled},
        // The LAME tag's check finds the flipped bit; read as lame wrote it, the index's
        // name, its frame count and the encoder's delays hold.
        {"MP3: a bit of the Info frame's name flipped", headerBitFlipped("index-name.mp3", 0, 36 * 8 + 6), 661500,
         {}, nullptr, {}, "Titel", 0, titled},
        {"MP3: a bit of the Info frame's frame count flipped", headerBitFlipped("index-zahl.mp3", 0, 47 * 8 + 1),
         661500, {}, nullptr, {}, "Titel", 0, titled},
        {"MP3: a bit of the LAME tag's encoder delay flipped", headerBitFlipped("verzoegerung.mp3", 0, 177 * 8 + 2),
         661500, {}, nullptr, {}, "Titel", 0, titled},
        {"MP3: a bitrate bit of the first audio frame flipped", headerBitFlipped("bitrate-18.mp3", 1, 18), 661500,
         {IDS_AUDIO_DAMAGED}, "ab 0,0 s (Sample-Frame 0) fehlen 47 Sample-Frames", {{0, 47}}, "Titel", 0, titled},
        {"MP3: a version bit of the first audio frame flipped", headerBitFlipped("version.mp3", 1, 12), 661500,
         {IDS_AUDIO_DAMAGED}, "ab 0,0 s (Sample-Frame 0) fehlen 47 Sample-Frames", {{0, 47}}, "Titel", 0, titled},
        {"MP3: a rate bit of the first audio frame flipped", headerBitFlipped("rate.mp3", 1, 20), 661500,
         {IDS_AUDIO_DAMAGED}, "ab 0,0 s (Sample-Frame 0) fehlen 47 Sample-Frames", {{0, 47}}, "Titel", 0, titled},
        {"MP3: the padding bit of the first audio frame flipped", headerBitFlipped("padding.mp3", 1, 22), 661500,
         {IDS_AUDIO_DAMAGED}, "ab 0,0 s (Sample-Frame 0) fehlen 47 Sample-Frames", {{0, 47}}, "Titel", 0, titled},
        // The frame after a lost one took the start of its audio from it: silence too.
        {"CBR MP3 without a frame index: its first header's bytes changed", firstBytesChanged(), 663023,
         {IDS_AUDIO_DAMAGED}, "ab 0,0 s (Sample-Frame 0) fehlen 1775 Sample-Frames", {{0, 1775}}, nullptr, 0,
         cbrUntagged},
        // A hole keeps the time of the frames it took, no end is cut: the index counts them.
        {"VBR MP3: 400 bytes of noise in its middle", holed("loch.mp3", titled), 661500, {IDS_AUDIO_DAMAGED},
         "1 Stelle lässt sich nicht lesen: ab 7,6 s (Sample-Frame 335279) fehlen 3456 Sample-Frames (0,1 s)",
         {{335279, 3456}}, "Titel", 0, titled},
        {"CBR MP3: 400 bytes of noise in its middle", holed("loch-cbr.mp3", cbr), 661500, {IDS_AUDIO_DAMAGED},
         "ab 7,5 s (Sample-Frame 330671) fehlen 2304 Sample-Frames (0,1 s)", {{330671, 2304}}, nullptr, 0, cbr},
        // A file that ends is told as ending, with what is there: no silence for the rest.
        {"FLAC cut in the middle of a frame", flacCutInAFrame(), 348160, {IDS_FILE_TRUNCATED},
         "Vorhanden sind 348160 von 661500 Sample-Frames"},
        {"Ogg Vorbis: six pages damaged", oggPagesDamaged("sechs-seiten.ogg", {1, 3, 5, 7, 9, 11}), 330432,
         {IDS_AUDIO_DAMAGED},
         "6 Stellen lassen sich nicht lesen: ab 1,2 s (Sample-Frame 54976) fehlen 62464 Sample-Frames (1,4 s), ab 4,1 s "
         "(Sample-Frame 178880) fehlen 58368 Sample-Frames (1,3 s), ab 6,6 s (Sample-Frame 290496) fehlen 53248 "
         "Sample-Frames (1,2 s), ab 9,0 s (Sample-Frame 395968) fehlen 54272 Sample-Frames (1,2 s), ab 11,4 s "
         "(Sample-Frame 504512) fehlen 54272 Sample-Frames (1,2 s), an einer weiteren Stelle. Zusammen fehlen 331068 "
         "Sample-Frames (7,5 s)",
         {{54976, 62464}, {178880, 58368}, {290496, 53248}, {395968, 54272}, {504512, 54272}, {613056, 48444}}},
        // The audio needs none of the tags: they are left out and named, the rest opens.
        {"Ogg Vorbis: one bit flipped in a picture among its tags", oggTagBitFlipped(), 661500, {IDS_METADATA_SKIPPED},
         "(Tags)", {}, "", 0, pictured},
        // Only the part before a change of format opens, as of an MP3 chain.
        {"Ogg Vorbis: stereo 44.1 kHz followed by mono 22.05 kHz", oggFormatChanges(), 220500, {IDS_FORMAT_CHANGES},
         "wechselt nach 220500 Sample-Frames (5,0 s) das Audioformat: Der Rest ist Mono mit 22050 Hz", {}, nullptr, 0,
         firstPart},
        // lame stops where the format changes; the rest is named, never read as mono 24 kHz.
        {"MP3: mono 24 kHz followed by stereo 44.1 kHz", joined(), 120000, {IDS_FORMAT_CHANGES},
         "wechselt nach 120000 Sample-Frames (5,0 s) das Audioformat: Der Rest ist Stereo mit 44100 Hz"},
    };
    const UINT kQuestions[] = {IDS_AUDIO_DAMAGED, IDS_FILE_TRUNCATED};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompt.Clear();
        const bool offered = std::find_first_of(c.messages.begin(), c.messages.end(), std::begin(kQuestions),
                                                std::end(kQuestions)) != c.messages.end();
        if (offered) prompt.AnswerMessage(IDYES);
        CAudioDoc* doc = OpenDoc(c.path);
        EXPECT_EQ(prompt.MessageIds(), c.messages);
        if (c.named && !prompt.Asked().empty())
            EXPECT_NE(prompt.Asked().back().text.find(c.named), std::string::npos) << prompt.Asked().back().text;
        ASSERT_NE(doc, nullptr);
        const std::string& referencePath = c.clean.empty() ? c.path : c.clean;
        EXPECT_EQ(ReferenceFrames(referencePath), c.reference) << "the reference decoder changed";
        std::int64_t silent = 0;
        for (const auto& span : c.silence) silent += span.second;
        const bool inPlace = !c.clean.empty();
        EXPECT_NEAR(double(doc->GetLength()), double(c.reference + (inPlace ? 0 : silent)), double(c.slack));
        if (c.path.ends_with(".mp3"))
            ASSERT_TRUE(Tool("lame", {"--quiet", "--decode", referencePath, Path("reference.wav")}));
        if (!c.path.ends_with(".wav")) {
            // The audio is the reference decoder's (16 bits, dithered), with the spans it
            // leaves out as silence in their places.
            std::vector<float> got = dochar::ReadAll(doc->GetWave());
            SF_INFO info{};
            SNDFILE* ref = sf_open(Path("reference.wav").c_str(), SFM_READ, &info);
            ASSERT_NE(ref, nullptr);
            const std::int64_t ch = info.channels;
            EXPECT_EQ(doc->GetChannelCount(), ch);
            EXPECT_EQ(doc->GetSampleRate(), info.samplerate);
            std::vector<float> want(std::size_t(c.reference * ch));
            EXPECT_EQ(sf_readf_float(ref, want.data(), c.reference), c.reference);
            sf_close(ref);
            for (const auto& [at, frames] : c.silence) {
                const auto where = want.begin() + std::ptrdiff_t(std::min<std::size_t>(want.size(), std::size_t(at * ch)));
                if (inPlace) std::fill_n(where, std::size_t(frames * ch), 0.0f);
                else want.insert(where, std::size_t(frames * ch), 0.0f);
            }
            ASSERT_NEAR(double(got.size()), double(want.size()), double(c.slack * ch));
            got.resize(std::min(got.size(), want.size()) - std::size_t(c.slack * ch));
            want.resize(got.size());
            // An MP3 decoder needs the frames after a lost one to settle (their overlap,
            // their bit reservoir): three frames.
            std::size_t far = 0;
            for (std::size_t i = 0; i < got.size(); ++i) {
                bool settling = false;
                for (const auto& [at, frames] : c.silence)
                    settling = settling || (inPlace && i >= std::size_t((at + frames) * ch) &&
                                            i < std::size_t((at + frames + 3 * 1152) * ch));
                far += !settling && std::fabs(got[i] - want[i]) > 1e-3f;
            }
            EXPECT_EQ(far, 0u);
            for (const auto& [at, frames] : c.silence)
                for (std::int64_t i = at * ch; i < (at + frames) * ch && i < std::int64_t(got.size()); ++i)
                    far += got[std::size_t(i)] != 0.0f;
            EXPECT_EQ(far, 0u) << "silence where the damage was";
        }
        EXPECT_EQ(doc->IsModified(), offered || c.messages == std::vector<UINT>{IDS_FORMAT_CHANGES});
        if (c.title) EXPECT_EQ(doc->m_strTitle, c.title);
        const std::int64_t opened = doc->GetLength();
        const LONG rate = doc->GetSampleRate();
        const SHORT channels = doc->GetChannelCount();
        doc->SetModifiedFlag(false);
        doc->OnCloseDocument();
        if (!offered) continue;
        // Declined: no document.
        prompt.Clear();
        prompt.AnswerMessage(IDNO);
        EXPECT_EQ(OpenDoc(c.path), nullptr);
        EXPECT_EQ(prompt.MessageIds(), c.messages);
        // "Audiodatei einfügen" asks the same, once: yes inserts what the open opens, no
        // leaves the document as it was.
        for (const int answer : {IDYES, IDNO}) {
            SCOPED_TRACE(answer == IDYES ? "inserted, yes" : "inserted, no");
            CAudioDoc* into = DocWith(std::vector<float>(std::size_t(1000 * channels), 0.25f), rate, channels);
            ASSERT_NE(into, nullptr);
            prompt.Clear();
            prompt.AnswerMessage(answer);
            EXPECT_EQ(into->InsertAudioFile(c.path, 500, false), answer == IDYES);
            EXPECT_EQ(prompt.MessageIds(), c.messages);
            EXPECT_EQ(into->GetLength(), answer == IDYES ? 1000 + opened : 1000);
            into->SetModifiedFlag(false);
            into->OnCloseDocument();
        }
    }
    EXPECT_EQ(OpenDocuments(), 0u);
}

}  // namespace

namespace {

// The container and sample coding of a file (a WAVE file's extensible header is no
// format of its own).
int SampleFormatOf(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return -1;
    sf_close(f);
    const int major = info.format & SF_FORMAT_TYPEMASK;
    return (major == SF_FORMAT_WAVEX ? SF_FORMAT_WAV : major) | (info.format & SF_FORMAT_SUBMASK);
}

// Save of every format the editor opens and writes, then reopen: the file keeps its
// type and sample format. (MP3 is written by the encoder library, not the engine.)
TEST_F(HostileFilesTest, SaveKeepsTheFilesFormat) {
    struct Case {
        const char* name;
        std::vector<std::string> soxArgs;  // the coding options
    };
    const Case cases[] = {
        {"u8.wav", {"-b", "8"}},
        {"s16.wav", {"-b", "16"}},
        {"s24.wav", {"-b", "24"}},
        {"s32.wav", {"-b", "32", "-e", "signed-integer"}},
        {"f32.wav", {"-b", "32", "-e", "floating-point"}},
        {"s16.aiff", {"-b", "16"}},
        {"s24.aiff", {"-b", "24"}},
        {"s32.aiff", {"-b", "32", "-e", "signed-integer"}},
        {"s16.flac", {"-b", "16"}},
        {"s24.flac", {"-b", "24"}},
        {"vorbis.ogg", {}},
        {"opus.opus", {"-r", "48000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.name);
        std::vector<std::string> args = {"-V1", "-n", "-c", "2"};
        if (std::string(c.name).find("opus") == std::string::npos) args.insert(args.end(), {"-r", "44100"});
        args.insert(args.end(), c.soxArgs.begin(), c.soxArgs.end());
        args.insert(args.end(), {path, "synth", "1", "sine", "440"});
        if (std::string(c.name).ends_with(".opus")) {
            // sox writes no Opus: libsndfile does.
            std::vector<float> tone(96000);
            for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = float(0.3 * std::sin(double(i / 2) * 0.06));
            ASSERT_TRUE(testcommon::WriteWav(path, tone, 48000, 2, SF_FORMAT_OGG | SF_FORMAT_OPUS));
        } else {
            ASSERT_TRUE(Tool("sox", args));
        }
        const int format = SampleFormatOf(path);
        ASSERT_GT(format, 0);
        prompt.Clear();
        CAudioDoc* doc = OpenDoc(path);
        ASSERT_NE(doc, nullptr);
        const SHORT bits = doc->GetResolution();
        const std::int64_t frames = doc->GetLength();
        doc->SetModifiedFlag(true);
        doc->OnFileSave();
        EXPECT_FALSE(doc->IsModified()) << "saved";
        doc->OnCloseDocument();
        const std::vector<UINT> lossyNotice = {243};
        if (std::string(c.name).ends_with(".ogg") || std::string(c.name).ends_with(".opus"))
            EXPECT_EQ(prompt.MessageIds(), lossyNotice);
        else
            EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{});
        EXPECT_EQ(SampleFormatOf(path), format);
        CAudioDoc* again = OpenDoc(path);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->GetResolution(), bits);
        EXPECT_EQ(again->GetLength(), frames);
        again->OnCloseDocument();
    }
}

// RIFF text is written back in the encoding it was read in, each label in its own where
// both are in one file; a tempo is written only
// where the document has one of its own.
TEST_F(HostileFilesTest, SaveKeepsTheTextEncodingAndAddsNoTempo) {
    const std::string latin1 = "Gr\xFC\xDF" "e";
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e";
    struct Case {
        const char* name;
        std::string text;     // as in the file
        bool tempo;           // an acid chunk in the file
        std::string second;   // a second label, in UTF-8
    };
    const Case cases[] = {
        {"latin1.wav", latin1, false, ""},
        {"utf8.wav", utf8, false, ""},
        {"tempo.wav", latin1, true, ""},
        {"mixed.wav", latin1, false, "Stra\xC3\x9F" "e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes labels = Chunk("labl", U32(1) + c.text + '\0');
        if (!c.second.empty()) labels += Chunk("labl", U32(2) + c.second + '\0');
        Bytes after = CueChunk(c.second.empty() ? 1 : 2, c.second.empty() ? 1 : 2) + Chunk("LIST", "adtl" + labels) +
                      Chunk("LIST", "INFO" + Chunk("INAM", c.text + '\0'));
        if (c.tempo) after += Chunk("acid", U32(0) + U32(0) + U32(0) + U32(8) + U32(0x00040004) + U32(0x42F00000));
        const std::string path = Made(c.name, WaveWith({}, after));
        CAudioDoc* doc = OpenDoc(path);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->m_strTitle, utf8);
        Edit(doc, "Löschen", [](IEditableWave* w) { w->Remove(100, 200); });
        ASSERT_TRUE(doc->SaveToFile(path, nullptr, nullptr));
        doc->OnCloseDocument();
        const std::string saved = testcommon::ReadWholeFile(path);
        const std::string other = c.text == latin1 ? utf8 : latin1;
        EXPECT_NE(saved.find(c.text + '\0'), std::string::npos);
        EXPECT_EQ(saved.find(other), std::string::npos);
        if (!c.second.empty()) EXPECT_NE(saved.find(c.second + '\0'), std::string::npos);
        EXPECT_EQ(saved.find("acid") != std::string::npos, c.tempo);
    }
    // A document whose text does not fit Windows-1252 is written as UTF-8.
    CAudioDoc* doc = OpenDoc(Path("latin1.wav"));
    ASSERT_NE(doc, nullptr);
    doc->m_strTitle = "\xE2\x82\xAC und \xCE\xA9";  // € fits, Ω does not
    ASSERT_TRUE(doc->SaveToFile(Path("latin1.wav"), nullptr, nullptr));
    doc->OnCloseDocument();
    EXPECT_NE(testcommon::ReadWholeFile(Path("latin1.wav")).find("\xE2\x82\xAC und \xCE\xA9"), std::string::npos);
}

// A file opened through a symbolic link is saved into the file the link names; a save
// removes the partial files that killed saves of the same target left.
TEST_F(HostileFilesTest, SaveThroughALinkAndAfterAKilledSave) {
    const std::string real = Made("echt.wav", WaveWith({}, {}));
    const std::string link = Path("verweis.wav");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    const std::string stale = Made(".echt.wav.0badf00d.part", "Rest eines abgebrochenen Speicherns");
    const std::string other = Made(".anders.wav.0badf00d.part", "gehört zu einer anderen Datei");
    // A save of the same target still running in another process holds its file locked.
    const std::string live = Made(".echt.wav.1234abcd.part", "läuft noch");
    const int liveFd = open(live.c_str(), O_RDONLY);
    ASSERT_EQ(flock(liveFd, LOCK_EX), 0);

    CAudioDoc* doc = OpenDoc(link);
    ASSERT_NE(doc, nullptr);
    Edit(doc, "Löschen", [](IEditableWave* w) { w->Remove(0, 2000); });
    doc->OnFileSave();
    EXPECT_FALSE(doc->IsModified());
    doc->OnCloseDocument();

    struct stat st{};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(SndfileFrames(real), kWaveFrames - 2000) << "the file it names is saved";
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_TRUE(std::filesystem::exists(live));
    close(liveFd);
}

}  // namespace

namespace {

// With no room left in the temporary folder an open names that folder and what is
// needed, not the file's format. (A file size limit fails the storage's writes as a
// full disk does.)
TEST_F(HostileFilesTest, NoRoomInTheTemporaryFolderIsSaid) {
    Bytes data;
    for (int i = 0; i < 40; ++i) data += Samples(100000);
    const std::string path = Made("gross.wav", Riff(FmtPcm16(1, 8000) + Chunk("data", data)));
    std::string folder = GetTemporaryFolder();
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The room is measured once the audio that did not fit has given back what it took:
    // the storage files of this process hold no more than their headers by then.
    std::int64_t heldWhenSaid = -1;
    prompt.onMessage = [&](const MessageRequest&) {
        heldWhenSaid = 0;
        const std::string own = "sonavelle_audio_" + std::to_string(getpid()) + "_";
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            struct stat st{};
            if (entry.path().filename().string().rfind(own, 0) == 0 && stat(entry.path().c_str(), &st) == 0)
                heldWhenSaid += std::int64_t(st.st_blocks) * 512;
        }
    };
    struct sigaction ignore{}, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    small.rlim_cur = 4 * 1024 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    CAudioDoc* doc = OpenDoc(path);
    prompt.onMessage = nullptr;
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(doc, nullptr);
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_TEMP_FOLDER_FULL});
    const std::string& text = prompt.Asked().back().text;
    EXPECT_NE(text.find(folder), std::string::npos) << text;
    EXPECT_NE(text.find("etwa 8 MB"), std::string::npos) << text;  // 4 000 000 16-bit frames
    EXPECT_GE(heldWhenSaid, 0);
    EXPECT_LT(heldWhenSaid, 256 * 1024);
    EXPECT_EQ(OpenDocuments(), 0u);
}

}  // namespace

namespace {

// A name that is no UTF-8 (Latin-1 from an old disk) reaches the filters as its bytes:
// the file opens, is kept in the recent files as it is named, and saves into itself.
TEST_F(HostileFilesTest, ANameThatIsNoUtf8OpensAndSavesUnderItsOwnBytes) {
    app->LoadStdProfileSettings(4);
    const std::string path = Made("Gr\xFC\xDF" "e.wav", WaveWith({}, {}));
    CAudioDoc* doc = OpenDoc(path);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{});
    EXPECT_EQ(doc->GetPathName(), path);
    EXPECT_EQ(doc->GetLength(), kWaveFrames);
    Edit(doc, "Löschen", [](IEditableWave* w) { w->Remove(0, 2000); });
    doc->OnFileSave();
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{});
    doc->OnCloseDocument();
    EXPECT_EQ(SndfileFrames(path), kWaveFrames - 2000);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Gr\xFC\xDF" "e.wav"}) << "no file under another name";

    CRecentFileList recent(4);
    recent.ReadList(*app);
    ASSERT_GE(recent.GetCount(), 1);
    EXPECT_EQ(recent[0], path);
    EXPECT_NE(recent.GetDisplayName(0).find("Gr\xFC\xDF" "e.wav"), std::string::npos);
    // Opened from the recent files as it is named.
    EXPECT_TRUE(app->OnOpenRecentFile(ID_FILE_MRU_FILE1));
    ASSERT_EQ(OpenDocuments(), 1u);
    EXPECT_EQ(static_cast<CAudioDoc*>(waveTemplate->GetDocuments().front())->GetLength(), kWaveFrames - 2000);
}

}  // namespace
