// Audio handed over by other programs, headless: the marshalled wave's round trip, the
// channel's folder, socket and peer rules, and requests of a test client against the
// running application's handler (good, refused and malformed ones, a silent sender).
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "AppTestSupport.h"
#include "DocHarness.h"
#include "platform/controls/WaveDisplayCtrl.h"
#include "editor/AudioDoc.h"
#include "shell/AppTemplates.h"
#include "services/HandOver.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/HandOverClient.h"
#include "tests/filters/FilterTestUtil.h"

namespace apptest {
namespace handover_test {
namespace {

using namespace std::chrono_literals;

// A wave as the engine unmarshals the bytes a sender writes.
CComPtr<IEditableWave> WaveOf(const std::vector<float>& samples, LONG rate, SHORT channels, SHORT bits = 16,
                              std::uint32_t version = 1) {
    // The frame count is samples divided by channels, so the samples are interleaved: 140000
    // samples at 2 channels give 70000 frames. The magic and version are passed so the callers can
    // write either layout.
    const std::vector<std::uint8_t> bytes =
        handover::WaveBytes(std::uint32_t(rate), std::uint16_t(channels), std::uint16_t(bits),
                            samples.size() / std::size_t(channels), samples, "SVWV", version);
    CComPtr<IWaveMarshal> marshal;
    CComPtr<IStream> stream;
    CComPtr<IEditableWave> wave;
    // A failure at any of the three steps (creating the marshal, wrapping the bytes in a memory
    // stream, unmarshalling) gives nullptr, which is why every caller asserts on the result before
    // using it.
    if (FAILED(marshal.CoCreateInstance(CLSID_WaveMarshal)) ||
        FAILED(CreateMemoryStream(&stream, bytes.data(), bytes.size())) || FAILED(marshal->Unmarshal(stream, &wave)))
        return nullptr;
    return wave;
}

// A repeating ramp over the interleaved index: i % 200 - 100 runs from -100 to 99, divided by 128,
// so i = 0 gives -0.78125 and i = 100 gives 0. Every value is a multiple of 1/128 and so is stored
// exactly at 8 bits and above.
std::vector<float> Tone(std::size_t frames, int channels) {
    std::vector<float> out(frames * channels);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = float(int(i % 200) - 100) / 128.0f;
    return out;
}

// Both split at the last '/'; a path without one gives the whole string from both, since rfind's
// npos becomes a full substr here and index 0 in Name.
std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string Name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

class HandOverTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        RegisterWaveControls();
    }
    // Asserts inside a helper only leave the helper, so every test calls this through
    // ASSERT_NO_FATAL_FAILURE. The channel's path exists only after InitInstance has started the
    // channel.
    void Start() {
        ASSERT_TRUE(app.InitInstance()) << app.LastStep();
        path = HandOverChannelPath();
        ASSERT_FALSE(path.empty());
        waves = app.GetTemplate(CSonavelleApp::WaveTemplate);
    }
    // The idle limit goes back to 10 s before the application is finished, so a test that
    // shortened it leaves nothing behind for the next one.
    void TearDown() override {
        SetHandOverIdleLimit(10s);
        Finish(app);
        AppTest::TearDown();
    }
    // Sends from another thread while this one runs the user-interface work the
    // request posts, as the program's loop would.
    std::optional<std::int32_t> Send(const handover::Request& r) {
        // Sending runs on its own thread because the request posts work that only this thread's
        // host runs. The loop runs that pending work about every millisecond until the answer is
        // ready or 60 seconds have passed. The lambda holds `r` and `path` by reference, which is
        // sound only because the future is always waited on before this function returns.
        auto answer = std::async(std::launch::async, [&] { return handover::Send(Folder(path), Name(path), r); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (answer.wait_for(1ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline)
            host.RunPending();
        // One more run after the answer arrives takes in any work that was posted together with
        // it.
        host.RunPending();
        // A nullopt result means either this timeout or a handover::Send that got no answer. The
        // silent-sender test relies on the second case.
        if (answer.wait_for(0ms) != std::future_status::ready) {
            ADD_FAILURE() << "the request had no answer within a minute";
            return std::nullopt;
        }
        return answer.get();
    }
    std::size_t Documents() const { return waves->GetDocuments().size(); }

    TestApp app;
    std::string path;
    CDocTemplate* waves = nullptr;
};

// Samples cross as floats (version 1) or as the document keeps them (version 2, what
// the engine writes); either way the same wave arrives.
TEST_F(HandOverTest, MarshallingKeepsFormatAndEverySample) {
    // These tests never call Start, so the engine's classes are registered here for the wave
    // marshal to be created at all.
    dochar::RegisterEngine();
    // 70000 frames cross the 65536-frame block boundary, and the ramp's 1/128 steps keep every
    // sample exact even at 8 bits.
    const std::vector<float> samples = Tone(70000, 2);  // more than one block of 64 Ki frames, on 8-bit steps
    // Four resolutions times two versions give eight round trips. SCOPED_TRACE names the one that
    // fails.
    for (SHORT bits : {8, 16, 24, 32}) {
        for (std::uint32_t version : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, version " << version);
            CComPtr<IEditableWave> wave = WaveOf(samples, 48000, 2, bits, version);
            ASSERT_NE(wave, nullptr);
            CComQIPtr<IWaveData> data(wave);
            LONG rate = 0;
            SHORT channels = 0, resolution = 0;
            data->GetFormat(&rate, &channels);
            wave->GetResolution(&resolution);
            EXPECT_EQ(rate, 48000);
            EXPECT_EQ(channels, 2);
            EXPECT_EQ(resolution, bits);
            EXPECT_EQ(dochar::ReadAll(wave), samples);
            // Marshalled again, it is version 2's bytes.
            EXPECT_TRUE(handover::MarshalWave(wave) == handover::WaveBytes(48000, 2, bits, 70000, samples, "SVWV", 2));
        }
    }

    // A stream that holds a byte more or less than the header announces is refused.
    CComPtr<IWaveMarshal> marshal;
    ASSERT_TRUE(SUCCEEDED(marshal.CoCreateInstance(CLSID_WaveMarshal)));
    for (std::uint32_t version : {1u, 2u}) {
        const std::vector<std::uint8_t> sent = handover::WaveBytes(48000, 2, 16, 70000, samples, "SVWV", version);
        // One case cuts the last byte and the other appends a single zero byte. Both must give
        // E_INVALIDARG and leave the output wave null.
        for (std::size_t size : {sent.size() - 1, sent.size() + 1}) {
            std::vector<std::uint8_t> changed = sent;
            changed.resize(size, 0);
            CComPtr<IStream> s;
            CreateMemoryStream(&s, changed.data(), changed.size());
            CComPtr<IEditableWave> none;
            EXPECT_EQ(marshal->Unmarshal(s, &none), E_INVALIDARG) << version << " " << size;
            EXPECT_EQ(none, nullptr);
        }
    }
}

// Every 16-bit value crosses as itself, sent by the engine and received again.
TEST_F(HandOverTest, SixteenBitAudioCrossesBitExact) {
    dochar::RegisterEngine();
    std::vector<float> every;
    // Every value v/32768 for v from -32768 to 32767, 65536 samples in all, spanning -1.0 up to
    // just under 1.0.
    for (int v = -32768; v <= 32767; ++v) every.push_back(float(v) / 32768.0f);
    CComPtr<IEditableWave> wave = WaveOf(every, 44100, 1, 16);
    ASSERT_NE(wave, nullptr);
    const std::vector<std::uint8_t> bytes = handover::MarshalWave(wave);
    // A 24-byte header plus 2 bytes per sample, here 24 + 131072 = 131096. The size alone shows
    // the samples crossed as 16-bit integers, not as floats.
    ASSERT_EQ(bytes.size(), 24 + every.size() * 2);  // as 16-bit integers
    CComPtr<IWaveMarshal> marshal;
    CComPtr<IStream> stream;
    CComPtr<IEditableWave> back;
    ASSERT_TRUE(SUCCEEDED(marshal.CoCreateInstance(CLSID_WaveMarshal)));
    ASSERT_TRUE(SUCCEEDED(CreateMemoryStream(&stream, bytes.data(), bytes.size())));
    ASSERT_TRUE(SUCCEEDED(marshal->Unmarshal(stream, &back)));
    EXPECT_EQ(dochar::ReadAll(back), every);
}

// A wave whose samples lie between the steps of its resolution: the engine rounds them
// when it sends them as integers exactly as a receiver of floats stores them.
TEST_F(HandOverTest, SamplesBetweenTheStepsArriveAsFromFloats) {
    dochar::RegisterEngine();
    const float inf = std::numeric_limits<float>::infinity();
    // Halfway cases at the 16-bit step, a non-half fraction, values at and beyond full scale, both
    // infinities and NaN. All of them are off the integer grid in some way.
    const std::vector<float> odd = {0.5f / 32768,  1.5f / 32768,  2.5f / 32768, -0.5f / 32768, -1.5f / 32768,
                                    0.3f / 32768,  1.0f,          -1.0f,        1.5f,          -7.25f,
                                    0.123456789f, -0.987654321f, inf,          -inf,          std::nanf("")};
    for (SHORT bits : {8, 16, 24}) {
        SCOPED_TRACE(bits);
        // The wave is made at 32 bits so the floats are stored as given. SetFormat then lowers
        // only the announced resolution, which leaves samples between its steps for MarshalWave to
        // turn into integers of bits/8 bytes.
        CComPtr<IEditableWave> wave = WaveOf(odd, 44100, 1, 32);
        ASSERT_NE(wave, nullptr);
        ASSERT_TRUE(SUCCEEDED(wave->SetFormat(44100, 1, bits)));
        const std::vector<std::uint8_t> bytes = handover::MarshalWave(wave);
        ASSERT_EQ(bytes.size(), 24 + odd.size() * std::size_t(bits / 8));
        CComPtr<IWaveMarshal> marshal;
        CComPtr<IStream> stream;
        CComPtr<IEditableWave> sent;
        ASSERT_TRUE(SUCCEEDED(marshal.CoCreateInstance(CLSID_WaveMarshal)));
        ASSERT_TRUE(SUCCEEDED(CreateMemoryStream(&stream, bytes.data(), bytes.size())));
        ASSERT_TRUE(SUCCEEDED(marshal->Unmarshal(stream, &sent)));
        // The reference is the same floats sent as version 1 under the same resolution, so the
        // receiver's own storing of floats decides the expected samples.
        CComPtr<IEditableWave> asFloats = WaveOf(odd, 44100, 1, bits, 1);
        ASSERT_NE(asFloats, nullptr);
        EXPECT_EQ(dochar::ReadAll(sent), dochar::ReadAll(asFloats));
    }
}

TEST_F(HandOverTest, TheFolderAndTheSocketAreTheUsersAlone) {
    ASSERT_NO_FATAL_FAILURE(Start());
    struct stat st {};
    ASSERT_EQ(lstat(Folder(path).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 07777 also takes in the setuid, setgid and sticky bits, so the folder must be
    // exactly 0700. The socket's mask 0777 demands exactly 0600.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Only the instance holding the lock listens on the bare name; another takes the name with a
    // suffix, as AnotherInstanceIsReachedOnItsOwnName shows.
    EXPECT_EQ(Name(path), win::kHandOverName);  // this instance holds the lock

    // A folder of that name that others may enter, or that is no folder, is refused.
    StopHandOverChannel();
    const std::string folder = Folder(path);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    std::string why;
    EXPECT_EQ(win::HandOverFolder(&why), "");
    EXPECT_NE(why.find("0700"), std::string::npos) << why;
    EXPECT_FALSE(StartHandOverChannel(true));
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    // The folder is replaced by a plain file holding "x". Removing that file afterwards lets
    // StartHandOverChannel make the folder again and succeed.
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "x";
    EXPECT_EQ(win::HandOverFolder(&why), "");
    std::filesystem::remove(folder);
    EXPECT_TRUE(StartHandOverChannel(true));
}

TEST_F(HandOverTest, AStereoWaveOpensAsANewDocumentWithExactlyItsSamples) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<float> samples = Tone(1000, 2);
    const std::size_t before = Documents();
    // The first field is the request's wParam, as the next test varies it. The block carries a
    // channel mask, here 0xFFFF, ahead of the marshalled wave.
    const auto answer = Send({1, handover::Block(0xFFFF, handover::MarshalWave(WaveOf(samples, 44100, 2)))});
    EXPECT_EQ(answer, 2);
    ASSERT_EQ(Documents(), before + 1);
    CDocument* doc = waves->GetDocuments().back();
    EXPECT_EQ(dochar::ReadAll(GetDocumentWave(doc)), samples);
    // A document that arrives by hand-over counts as modified, as it has no file behind it.
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(HandOverTest, OtherRequestsAndTooManyChannelsOpenNothingAndAreAnswered) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::size_t before = Documents();
    const std::vector<std::uint8_t> stereo = handover::MarshalWave(WaveOf(Tone(100, 2), 44100, 2));
    // Both wParam 0 and wParam 2 are answered with the same value as an accepted request, yet
    // neither opens a document.
    for (std::uint32_t wParam : {0u, 2u}) EXPECT_EQ(Send({wParam, handover::Block(0xFFFF, stereo)}), 2) << wParam;
    EXPECT_EQ(Documents(), before);
    // The prompt is cleared so that only the message raised by the three-channel wave is compared.
    prompt.Clear();
    const auto three = handover::MarshalWave(WaveOf(Tone(100, 3), 44100, 3));
    EXPECT_EQ(Send({1, handover::Block(0xFFFF, three)}), 2);
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_TOO_MANY_CHANNELS});
    EXPECT_EQ(Documents(), before);
}

// Masks other than 0xFFFF go through paste; one channel of stereo through the merge
// task, whose result comes later (it was refused before the merge had run).
TEST_F(HandOverTest, APartialMaskGoesThroughPasteAndLeavesTheClipboard) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // The clipboard is seeded so the test can show that a paste through hand-over puts back both
    // the same wave pointer and the same mask.
    CComPtr<IEditableWave> copied = WaveOf({0.5f, 0.5f}, 44100, 1);
    app.SetClipboardWave(copied);
    app.SetClipboardChannelMask(0xFFFF);
    const std::vector<float> samples = Tone(300, 2);
    std::vector<float> left;
    // Even indexes of the interleaved samples are channel 0, which mask 0x0001 selects. Mask
    // 0x0003 expects both channels unchanged.
    for (std::size_t i = 0; i < samples.size(); i += 2) left.push_back(samples[i]);
    for (const auto& [mask, expected] : {std::pair{0x0003u, samples}, std::pair{0x0001u, left}}) {
        SCOPED_TRACE(mask);
        const std::size_t before = Documents();
        prompt.Clear();
        EXPECT_EQ(Send({1, handover::Block(mask, handover::MarshalWave(WaveOf(samples, 44100, 2)))}), 2);
        EXPECT_TRUE(prompt.MessageIds().empty());
        ASSERT_EQ(Documents(), before + 1);
        auto* doc = dynamic_cast<CAudioDoc*>(waves->GetDocuments().back());
        ASSERT_NE(doc, nullptr);
        // The document's timer takes the merge's result.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // Each millisecond the host's clock is advanced by 100 so the document's timer runs and
        // collects the merge, for at most 60 seconds of real time.
        while (doc->HasTask() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
            host.AdvanceTime(100);
        }
        ASSERT_FALSE(doc->HasTask());
        EXPECT_EQ(dochar::ReadAll(doc->GetWave()), expected);
        EXPECT_TRUE(doc->IsModified());
        EXPECT_EQ(app.GetClipboardWave(), copied.p);
        EXPECT_EQ(app.GetClipboardChannelMask(), 0xFFFFu);
    }
}

TEST_F(HandOverTest, MalformedRequestsOpenNothingAndAreAnswered) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<float> two = Tone(10, 2);
    // Ten stereo frames at 16 bits with the default magic and version, the well-formed payload
    // most cases below damage in one way.
    const auto good = handover::WaveBytes(44100, 2, 16, 10, two);
    auto shortBy = [](std::vector<std::uint8_t> b, std::size_t n) {
        b.resize(b.size() - n);
        return b;
    };
    auto withVersion = [](std::vector<std::uint8_t> b, std::uint8_t version) {
        // Overwrites byte 4 of the wave bytes, the version byte as these cases use it. Version 1
        // bytes relabelled as version 2 keep float samples under a 16-bit claim.
        b[4] = version;
        return b;
    };
    auto withN = [](std::vector<std::uint8_t> block, std::uint32_t n) {
        // Writes n into bytes 28 to 31 of the block, least significant byte first. For example, n
        // = 0x00000102 puts 0x02 at 28 and 0x01 at 29, which is why a 31-byte block counts as
        // shorter than its header.
        for (int i = 0; i < 4; ++i) block[28 + i] = std::uint8_t(n >> (8 * i));
        return block;
    };
    const struct Case {
        const char* name;
        handover::Request request;
    } cases[] = {
        {"block shorter than its header", {1, std::vector<std::uint8_t>(31, 0)}},
        {"empty block", {1, {}}},
        {"n beyond the block", {1, withN(handover::Block(0xFFFF, good), std::uint32_t(good.size() + 1))}},
        {"n near 2^32", {1, withN(handover::Block(0xFFFF, good), 0xFFFFFFF0u)}},
        {"samples missing", {1, handover::Block(0xFFFF, shortBy(good, 4))}},
        {"a sample too many", {1, handover::Block(0xFFFF, handover::WaveBytes(44100, 2, 16, 10, Tone(11, 1)))}},
        {"frames overflowing", {1, handover::Block(0xFFFF, handover::WaveBytes(44100, 2, 16, 1ull << 62, two))}},
        {"rate 0", {1, handover::Block(0xFFFF, handover::WaveBytes(0, 2, 16, 10, two))}},
        {"rate above 768 000", {1, handover::Block(0xFFFF, handover::WaveBytes(768001, 2, 16, 10, two))}},
        {"no channels", {1, handover::Block(0xFFFF, handover::WaveBytes(44100, 0, 16, 0, {}))}},
        {"33 channels", {1, handover::Block(0xFFFF, handover::WaveBytes(44100, 33, 16, 1, Tone(1, 33)))}},
        {"12 bits", {1, handover::Block(0xFFFF, handover::WaveBytes(44100, 2, 12, 10, two))}},
        {"wrong magic", {1, handover::Block(0xFFFF, handover::WaveBytes(44100, 2, 16, 10, two, "MEOW"))}},
        {"version 3", {1, handover::Block(0xFFFF, handover::WaveBytes(44100, 2, 16, 10, two, "SVWV", 3))}},
        {"16-bit samples a byte short",
         {1, handover::Block(0xFFFF, shortBy(handover::WaveBytes(44100, 2, 16, 10, two, "SVWV", 2), 1))}},
        {"floats where 16-bit samples are announced",
         {1, handover::Block(0xFFFF, withVersion(handover::WaveBytes(44100, 2, 16, 10, two), 2))}},
        {"header cut", {1, handover::Block(0xFFFF, shortBy(good, good.size() - 10))}},
        {"no payload", {1, handover::Block(0xFFFF, {})}},
    };
    // The count is taken once, so any case that opened a document would also make every later case
    // fail.
    const std::size_t before = Documents();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Send(c.request), 2);
        EXPECT_EQ(Documents(), before);
    }
    // Bytes after the payload are read and ignored; the program still takes good audio.
    std::vector<std::uint8_t> trailing = handover::Block(0xFFFF, good);
    // A hundred 0xEE bytes follow a well-formed block. The answer, the new document and its exact
    // samples show that the extra bytes were consumed without effect.
    trailing.insert(trailing.end(), 100, 0xEE);
    EXPECT_EQ(Send({1, trailing}), 2);
    ASSERT_EQ(Documents(), before + 1);
    EXPECT_EQ(dochar::ReadAll(GetDocumentWave(waves->GetDocuments().back())), two);
}

TEST_F(HandOverTest, ASenderThatStopsHalfwayIsDroppedAndNothingOpens) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // A short idle limit makes the server drop the stalled sender quickly. TearDown restores 10 s.
    SetHandOverIdleLimit(300ms);
    const std::size_t before = Documents();
    // Within the first block, and within the second, once the first is stored.
    for (std::size_t frames : {5000, 200000}) {
        SCOPED_TRACE(frames);
        const auto block = handover::Block(0xFFFF, handover::MarshalWave(WaveOf(Tone(frames, 2), 44100, 2)));
        handover::Request r{1, block};
        // The sender stops writing once 8 bytes plus half the block have gone out and waits
        // without closing. The expected nullopt shows it was dropped without an answer.
        r.stopAfter = 8 + block.size() / 2;
        EXPECT_EQ(Send(r), std::nullopt);
        EXPECT_EQ(Documents(), before);
        // The next sender is served.
        EXPECT_EQ(Send({2, handover::Block(0, {})}), 2);
    }
}

// The storage fails on the third of five blocks: the rest is read and dropped, the sender
// is answered, nothing opens, and the next hand-over is taken whole.
TEST_F(HandOverTest, AStorageThatFailsMidwayOpensNothing) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<float> samples = Tone(300000, 2);
    const handover::Request request{1, handover::Block(0xFFFF, handover::MarshalWave(WaveOf(samples, 44100, 2)))};
    const std::size_t before = Documents();
    {
        // The limit lives only in this scope, so the second Send below runs without it and must
        // open the whole wave.
        filtertest::FileSizeLimit limit(600 * 1024);
        EXPECT_EQ(Send(request), 2);
    }
    EXPECT_EQ(Documents(), before);
    EXPECT_EQ(Send(request), 2);
    ASSERT_EQ(Documents(), before + 1);
    EXPECT_EQ(dochar::ReadAll(GetDocumentWave(waves->GetDocuments().back())), samples);
}

TEST_F(HandOverTest, AnotherInstanceIsReachedOnItsOwnName) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // This process plays the second instance; the first listens on the fixed name.
    StopHandOverChannel();
    // This process stops its own channel and plays the first instance on the fixed name, with a
    // handler that counts its calls and answers 7.
    win::HandOverServer first;
    std::atomic<int> firstCalls{0};
    ASSERT_TRUE(first.Start(Folder(path), win::kHandOverName, nullptr,
                            [&](const win::HandOverRequest&, std::shared_ptr<void>, std::function<void(std::int32_t)> a) {
                                ++firstCalls;
                                a(7);
                            }));
    // With false the channel does not take the fixed name; its name becomes the fixed name, a dot
    // and this process id.
    ASSERT_TRUE(StartHandOverChannel(false));
    path = HandOverChannelPath();
    EXPECT_EQ(Name(path), std::string(win::kHandOverName) + "." + std::to_string(getpid()));
    const std::size_t before = Documents();
    EXPECT_EQ(Send({1, handover::Block(0xFFFF, handover::MarshalWave(WaveOf(Tone(10, 1), 44100, 1)))}), 2);
    EXPECT_EQ(Documents(), before + 1);
    // No call reached the fixed-name server, so the request on the instance's own name was handled
    // by the application itself.
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(handover::Send(Folder(path), win::kHandOverName, {0, handover::Block(0, {})}), 7);
}

TEST_F(HandOverTest, ASocketLeftByAKilledInstanceIsReplaced) {
    ASSERT_NO_FATAL_FAILURE(Start());
    StopHandOverChannel();
    const std::string folder = Folder(path);
    const std::string name = win::kHandOverName;
    // The child binds and listens on the fixed name, then kills itself with SIGKILL, so nothing
    // removes the socket file. A failed setup exits with 1; the _exit(2) after raise is reached
    // only if the signal did not end it.
    const pid_t child = fork();
    if (child == 0) {
        // Listens as a starting instance does, then dies without cleaning up.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The socket's address goes through the folder's descriptor under /proc/self/fd, so the
        // address names that folder through the open descriptor.
        const int dir = open(folder.c_str(), O_PATH | O_DIRECTORY);
        snprintf(addr.sun_path, sizeof addr.sun_path, "/proc/self/fd/%d/%s", dir, name.c_str());
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) _exit(1);
        raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    ASSERT_TRUE(testcommon::WaitChild(child, &status)) << "the killed instance did not end";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_TRUE(std::filesystem::exists(path));
    // The socket file remains but nobody listens, so the send gets no answer.
    // StartHandOverChannel(true) must then replace the leftover socket.
    EXPECT_EQ(handover::Send(folder, name, {0, handover::Block(0, {})}), std::nullopt);
    ASSERT_TRUE(StartHandOverChannel(true));
    EXPECT_EQ(Send({0, handover::Block(0, {})}), 2);
}

TEST_F(HandOverTest, APeerOfAnotherUserIsClosedBeforeItsBytesAreRead) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // A socket others may reach, so only the peer check stands in the way.
    char tmpl[] = "/tmp/sonavelle-handover-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string folder = tmpl;
    // The folder is opened to everyone here and the socket to 0666 below, so file permissions let
    // the other user connect and only the server's peer check can refuse it.
    chmod(folder.c_str(), 0777);
    win::HandOverServer server;
    std::atomic<int> parsed{0};
    ASSERT_TRUE(server.Start(folder, "open",
                             [&](const win::HandOverRequest&, win::HandOverReader&) {
                                 ++parsed;
                                 // The parse callback counts every request whose bytes were read.
                                 // An optional holding a null pointer lets the request go on to
                                 // the answer callback.
                                 return std::optional<std::shared_ptr<void>>(nullptr);
                             },
                             [](const win::HandOverRequest&, std::shared_ptr<void>, std::function<void(std::int32_t)> a) {
                                 a(2);
                             }));
    chmod(server.Path().c_str(), 0666);
    int readEnd = -1;
    const pid_t child = testcommon::ForkWithPipe(
        [&](int report) {
            char result = 'n';
            // setgid must come before setuid: once the user id is dropped the process may no
            // longer change its group. If either call fails the report is 'n'.
            if (setgid(65534) == 0 && setuid(65534) == 0) {
                const auto answer = handover::Send(folder, "open", {0, handover::Block(0, {})}, 20000);
                // The child reports 'a' when it got any answer and 'c' when the connection closed
                // without one.
                result = answer ? 'a' : 'c';
            }
            (void)!write(report, &result, 1);
            _exit(0);
        },
        &readEnd);
    ASSERT_GT(child, 0);
    EXPECT_EQ(testcommon::ReadReportAndKill(readEnd, child), 'c');  // closed without an answer
    EXPECT_EQ(parsed, 0);
    // The same request from this user is answered.
    EXPECT_EQ(handover::Send(folder, "open", {0, handover::Block(0, {})}), 2);
    // The same request from the test's own user is parsed once and answered 2, so the earlier
    // refusal came from the peer check alone.
    EXPECT_EQ(parsed, 1);
    server.Stop();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace handover_test
}  // namespace apptest
