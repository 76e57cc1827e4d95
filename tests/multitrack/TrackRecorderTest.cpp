// Recording into a track: the capture thread against a scripted input driver, a shared
// input and a writer that stops taking blocks; the view's recording with its file names,
// the growing clip, the closed undo step, and a take on the null input that is the
// clip's file after a save and a reopen.
#include "SessionViewSupport.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include "../common/PatternWav.h"
#include "multitrack/MultitrackDoc.h"
#include "common/Registry.h"
#include "common/engine/Pipes.h"
#include "common/engine/ProductKey.h"
#include "tests/common/ThreadWait.h"
#include "tests/common/Files.h"

namespace trackrecordertest {
namespace {

using namespace sessionview;
using namespace mtview;
using Clips = std::vector<std::pair<LONGLONG, LONGLONG>>;

// What the scripted input delivers: one entry per read (S_OK fills the block with the
// value on channel 0 and half of it, negated, on channel 1), then "no data yet".
struct InputScript {
    std::mutex lock;
    std::deque<std::pair<HRESULT, float>> reads;
    HRESULT openResult = S_OK;
    // Starts at the script's length and drops on every Read, scripted or not, so it goes below
    // zero once the script is used up. Waits test for <= 0: with three entries it reaches 0 after
    // the third read.
    std::atomic<int> readsLeft{0};
    // Counts Close calls since the last Set. A started capture is expected to close its input
    // exactly once.
    std::atomic<int> closes{0};
    // Holds the last channel count the recorder passed to Open. Set keeps it, so the test can
    // check what the recorder asked for.
    SHORT channels = 0;
    // Replaces the whole script and both counters under the lock. channels stays as the previous
    // Open left it.
    void Set(std::vector<std::pair<HRESULT, float>> script, HRESULT open = S_OK) {
        std::lock_guard guard(lock);
        reads.assign(script.begin(), script.end());
        readsLeft = int(reads.size());
        openResult = open;
        closes = 0;
    }
};
// One script serves every ScriptedInput the class factory makes, including the inner inputs of
// SharedOutput, so the test steers instances it never holds.
InputScript& Script() {
    static InputScript script;
    return script;
}
inline constexpr CLSID kScriptedInput = MakeGuid("{6E0B1A47-2C39-4F8D-A1B5-93C7D2E4F601}");
// Not registered in this file. ATakeThatCannotStartLeavesNothing selects it as the recording
// driver and expects the take not to start.
inline constexpr CLSID kNoSuchDriver = MakeGuid("{6E0B1A47-2C39-4F8D-A1B5-93C7D2E4F602}");

// The capture side opens it, reads blocks and closes it, and every answer comes from Script().
class ScriptedInput : public ComObject<ScriptedInput, IAudioInputDriver, IWaveData> {
public:
    // The instance's own count is what GetFormat reports and what Read uses to interleave.
    HRESULT Open(LONG, SHORT channels, SHORT) override {
        Script().channels = channels;
        channels_ = channels;
        return S_OK;
    }
    HRESULT SelectDevice(LONG) override { return S_OK; }
    HRESULT LoadSettings(BSTR) override { return S_OK; }
    // The entry is popped under the lock and the block filled outside it. With nothing scripted,
    // the default pair makes the answer S_FALSE.
    HRESULT Read(LONGLONG, SAFEARRAY* block) override {
        InputScript& s = Script();
        std::pair<HRESULT, float> next{S_FALSE, 0.0f};
        {
            std::lock_guard guard(s.lock);
            if (!s.reads.empty()) {
                next = s.reads.front();
                s.reads.pop_front();
            }
        }
        if (next.first == S_OK) {
            float* data = static_cast<float*>(block->pvData);
            const ULONG n = SafeArrayElementCount(block);
            // Odd elements are channel 1 when there are two or more channels: stereo with 0.8
            // gives 0.8, -0.4, 0.8, -0.4, ..., and mono gives 0.8 in every element.
            for (ULONG i = 0; i < n; ++i) data[i] = channels_ > 1 && i % 2 ? -next.second / 2 : next.second;
        } else if (next.first == S_FALSE) {
            // A short pause on "no data yet" keeps a polling capture thread from spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Counted after the block is filled, so a waiter that sees the count reach zero has had
        // its last scripted block served.
        --s.readsLeft;
        return next.first;
    }
    HRESULT Seek(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    HRESULT GetFormat(LONG* rate, SHORT* channels) override { return *rate = 44100, *channels = channels_, S_OK; }
    HRESULT GetLength(LONGLONG* frames) override { return *frames = 0, S_OK; }
    // Sets the cursor and answers the scripted open result, which is how a capture is made to fail
    // before any read.
    HRESULT Open(LONGLONG* cursor) override { return *cursor = 1, Script().openResult; }
    HRESULT Close(LONGLONG) override { return ++Script().closes, S_OK; }

private:
    // Two until Open sets the count the recorder asked for.
    SHORT channels_ = 2;
};

// A file writer that takes `accept` blocks and answers S_FALSE to the next one, passing
// what it took on to its next sink.
std::atomic<int> gWriterAccepts{0};
// WriterSwap registers it under the engine's wave file writer class. Open, Close, SetFormat and
// the accepted Writes go on to the next sink, and the other setters do nothing.
class StoppingWriter : public ComObject<StoppingWriter, IWaveFileWriter, IWaveSink> {
public:
    HRESULT SetNextSink(IUnknown* sink) override {
        next_ = CComQIPtr<IWaveSink>(sink);
        return S_OK;
    }
    HRESULT SetBits(SHORT) override { return S_OK; }
    HRESULT SetFileName(BSTR) override { return S_OK; }
    HRESULT SetCreateExclusive(VARIANT_BOOL) override { return S_OK; }
    // Nothing is written through the descriptor here, so it is closed at once; the blocks reach
    // the next sink instead.
    HRESULT SetFileDescriptor(LONG fd) override { return ::close(int(fd)), S_OK; }
    // Post-decrement: with accept 1, the first block sees 1 > 0 and is forwarded. The second sees
    // 0 and gets S_FALSE, and the count keeps falling below zero after that.
    HRESULT Write(SAFEARRAY* block) override { return gWriterAccepts-- > 0 ? next_->Write(block) : S_FALSE; }
    HRESULT Open() override { return next_->Open(); }
    HRESULT Close() override { return next_->Close(); }
    HRESULT SetFormat(LONG rate, SHORT channels) override { return next_->SetFormat(rate, channels); }

private:
    CComPtr<IWaveSink> next_;
};

// Puts the engine's writer back however the test ends.
struct WriterSwap {
    // The count is set before the class is registered, so the first writer made already sees it.
    explicit WriterSwap(int accept) {
        gWriterAccepts = accept;
        RegisterStaticClass(CLSID_WaveFileWriter, &CreateComInstance<StoppingWriter>);
    }
    ~WriterSwap() { SonorithRegisterStaticClasses(); }
};

// A playback driver that also records (the duplex pair's output side).
class SharedOutput : public ComObject<SharedOutput, ISharedInput> {
public:
    // Records what the recorder asked for and opens a fresh scripted input with it, so reads still
    // come from the shared script.
    HRESULT Open(SHORT channels, SHORT bits) override {
        opened = {channels, bits};
        input_ = MakeComObject<ScriptedInput>();
        input_->Open(44100, channels, bits);
        return S_OK;
    }
    // Stays {0, 0} until Open runs. Tests compare it to tell whether the recorder used this output
    // at all.
    std::pair<SHORT, SHORT> opened{0, 0};

protected:
    // IWaveData resolves to the inner input only after Open has made it. Before that, or for any
    // other interface, false is returned.
    bool QueryInterfaceExtra(REFIID iid, void** out) override {
        if (iid != __uuidof(IWaveData) || !input_) return false;
        *out = static_cast<IWaveData*>(input_.p);
        return true;
    }

private:
    CComPtr<ScriptedInput> input_;
};

// The frames of a PCM WAV file, from its "fmt " and "data" chunks; −1 when it is none.
LONGLONG WavFrames(const std::string& path) {
    const std::vector<unsigned char> bytes = testcommon::ReadWholeFileAs<std::vector<unsigned char>>(path);
    // Reads a little-endian 32-bit value at an offset, or 0 when its four bytes pass the end.
    auto u32 = [&](std::size_t at) {
        return at + 4 <= bytes.size() ? ULONG(bytes[at]) | ULONG(bytes[at + 1]) << 8 | ULONG(bytes[at + 2]) << 16 |
                                            ULONG(bytes[at + 3]) << 24
                                      : 0;
    };
    // Only the "RIFF" tag is checked; starting the walk at 12 skips bytes 8 to 11.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return -1;
    // Stays 0 until a "fmt " chunk is seen, so a "data" chunk before it gives -1.
    ULONG align = 0;
    // Each step skips the 8-byte chunk header and the size rounded up to even: a 17-byte chunk at
    // 12 moves the walk to 12 + 8 + 18 = 38.
    for (std::size_t at = 12; at + 8 <= bytes.size(); at += 8 + ((u32(at + 4) + 1) & ~1u)) {
        // Block align sits 20 bytes into the chunk, after the 8 header bytes, format, channels,
        // rate and byte rate. 16-bit stereo gives 4.
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && at + 22 <= bytes.size()) align = bytes[at + 20] | bytes[at + 21] << 8;
        // Frames are data bytes over block align: 88200 bytes at align 4 is 22050 frames.
        if (std::memcmp(&bytes[at], "data", 4) == 0) return align ? LONGLONG(u32(at + 4) / align) : -1;
    }
    return -1;
}

using testcommon::WaitFor;

class TrackRecorderTest : public SessionViewTest {
protected:
    // The scripted input becomes every test's recording driver. An empty script with an S_OK open
    // is the state each test starts from.
    void SetUp() override {
        SessionViewTest::SetUp();
        RegisterStaticClass(kScriptedInput, &CreateComInstance<ScriptedInput>);
        UseRecordingDriver(kScriptedInput);
        Script().Set({});
    }
    void UseDriver(const char* section, const CLSID& driver, LONG index) {
        // Driver and device index go into the application profile under the given section, where
        // the recorder's settings are read.
        app->WriteProfileBinary(section, "DriverCLSID", reinterpret_cast<const BYTE*>(&driver), sizeof driver);
        app->WriteProfileInt(section, "DeviceIndex", index);
    }
    void UseRecordingDriver(const CLSID& driver) { UseDriver("Recording Device", driver, 0); }
    // Returns -1 when the storage has no wave, which the capture test expects when the capture
    // never opened. The GetLength result is not checked.
    static LONGLONG StoredFrames(const CTrackRecorder& recorder) {
        CComPtr<IWaveData> wave;
        if (recorder.GetStorage()->GetWave(&wave) != S_OK || !wave) return -1;
        LONGLONG frames = 0;
        wave->GetLength(&frames);
        return frames;
    }
    static std::pair<LONGLONG, LONGLONG> ClipTimes(ITrack* track, LONGLONG key) {
        LONGLONG s = 0, e = 0;
        // The result is not checked, so a failing call leaves {0, 0}.
        track->GetClipStart(key, &s, &e);
        return {s, e};
    }
    static BYTE RecordingFlag(ITrack* track) {
        // 0xFF stays when the key was never written, which tells "never set" apart from the 0 and
        // 1 a take writes.
        BYTE flag = 0xFF;
        ValuesOf(track)->GetValue(kRecordingFlagKey, &flag, 1);
        return flag;
    }
};

TEST_F(TrackRecorderTest, CaptureThreadFollowsTheReadCodes) {
    // Per the expected values, one S_OK block is 512 stereo or 1024 mono frames, and failed or
    // not-yet reads add none. For stereo, peak1 is half of peak0 because ScriptedInput writes
    // -value/2 on channel 1.
    struct Case {
        const char* name;
        SHORT channels;
        std::vector<std::pair<HRESULT, float>> reads;
        HRESULT openResult;
        bool started;
        HRESULT status;
        LONGLONG frames;  // in the storage after the stop
        float peak0, peak1;
    } cases[] = {
        {"stereo", 2, {{S_OK, 0.5f}, {S_OK, 0.5f}, {S_OK, 0.8f}}, S_OK, true, S_OK, 3 * 512, 0.8f, 0.4f},
        {"mono peaks are equal", 1, {{S_OK, 0.25f}}, S_OK, true, S_OK, 1024, 0.25f, 0.25f},
        {"no data yet writes nothing", 2, {{S_OK, 0.5f}, {S_FALSE, 0.0f}, {S_OK, 0.5f}}, S_OK, true, S_OK, 2 * 512,
         0.5f, 0.25f},
        {"a read failure ends the capture", 2, {{S_OK, 0.5f}, {E_FAIL, 0.0f}}, S_OK, true, E_FAIL, 512, 0.5f, 0.25f},
        {"the capture does not open", 2, {}, E_FAIL, false, E_FAIL, -1, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder for each case keeps the last case's status or storage from leaking in.
        CTrackRecorder recorder;
        recorder.m_nChannels = c.channels;
        Script().Set(c.reads, c.openResult);
        ASSERT_EQ(recorder.Start(-1, nullptr), c.started);
        // Stops only after every scripted read has been served, so all delivered blocks are
        // counted.
        if (c.started) ASSERT_TRUE(WaitFor([] { return Script().readsLeft <= 0; }));
        recorder.Stop();
        EXPECT_TRUE(recorder.IsFinished());
        EXPECT_EQ(recorder.GetStatus(), c.status);
        EXPECT_EQ(StoredFrames(recorder), c.frames);
        EXPECT_EQ(recorder.GetPeak(0), c.peak0);
        EXPECT_EQ(recorder.GetPeak(1), c.peak1);
        // The channel count reaches the driver even in the case whose capture does not open.
        EXPECT_EQ(Script().channels, c.channels);
        if (c.started) EXPECT_EQ(Script().closes, 1);
    }
}

TEST_F(TrackRecorderTest, ChannelPeak) {
    CSafeArray block(VT_R4, 6);
    const float samples[] = {0.1f, -0.7f, -0.3f, 0.2f, 0.25f, 0.0f};
    std::copy(std::begin(samples), std::end(samples), block.data<float>());
    // GetChannelPeak takes the largest magnitude among elements channel, channel + channels, and
    // so on. Channel 0 of 2 sees 0.1, -0.3, 0.25 and gives 0.3; channel 1 of 2 sees -0.7, 0.2, 0.0
    // and gives 0.7.
    EXPECT_EQ(CTrackRecorder::GetChannelPeak(0, 2, block), 0.3f);
    EXPECT_EQ(CTrackRecorder::GetChannelPeak(1, 2, block), 0.7f);
    EXPECT_EQ(CTrackRecorder::GetChannelPeak(0, 1, block), 0.7f);
    // Channel 1 of 3 reads elements 1 and 4 (-0.7, 0.25); channel 2 of 3 reads elements 2 and 5
    // (-0.3, 0.0).
    EXPECT_EQ(CTrackRecorder::GetChannelPeak(1, 3, block), 0.7f);
    EXPECT_EQ(CTrackRecorder::GetChannelPeak(2, 3, block), 0.3f);
}

TEST_F(TrackRecorderTest, TheDuplexPairTakesTheSharedInput) {
    // Both sides use device index 1, so the recorder is expected to read from the output passed to
    // Start.
    UseDriver("Recording Device", CLSID_DuplexInputDriver, 1);
    UseDriver("Playback Device", CLSID_DuplexOutputDriver, 1);
    CComPtr<SharedOutput> output = MakeComObject<SharedOutput>();
    Script().Set({{S_OK, 0.5f}});
    CTrackRecorder recorder;
    recorder.m_nChannels = 1;
    recorder.m_nBitsPerSample = 24;
    ASSERT_TRUE(recorder.Start(-1, static_cast<ISharedInput*>(output.p)));
    EXPECT_TRUE(WaitFor([] { return Script().readsLeft <= 0; }));
    recorder.Stop();
    // The output was opened with the recorder's own channels and bits, and its one scripted mono
    // block gave 1024 frames.
    EXPECT_EQ(output->opened, (std::pair<SHORT, SHORT>{1, 24}));
    EXPECT_EQ(StoredFrames(recorder), 1024);
    // Another device index: the recording driver of the settings is made instead.
    UseDriver("Playback Device", CLSID_DuplexOutputDriver, 2);
    CComPtr<SharedOutput> unused = MakeComObject<SharedOutput>();
    // Start's result is not checked here, only that this output was never opened.
    recorder.Start(-1, static_cast<ISharedInput*>(unused.p));
    recorder.Stop();
    EXPECT_EQ(unused->opened, (std::pair<SHORT, SHORT>{0, 0}));
    // A duplex pair whose output cannot share its input does not record.
    UseDriver("Playback Device", CLSID_DuplexOutputDriver, 1);
    // The index matches again, but with no output given Start fails.
    EXPECT_FALSE(recorder.Start(-1, nullptr));
}

TEST_F(TrackRecorderTest, TheEnginesDuplexOutputSharesItsInput) {
    UseDriver("Recording Device", CLSID_DuplexInputDriver, 0);
    UseDriver("Playback Device", CLSID_DuplexOutputDriver, 0);
    CComPtr<IAudioOutputDriver> output;
    ASSERT_EQ(output.CoCreateInstance(CLSID_DuplexOutputDriver), S_OK);
    // The playback format is set before Start, which opens the shared input from this output.
    output->SetPlaybackFormat(44100, 2, 16);
    CTrackRecorder recorder;
    recorder.m_nChannels = 1;
    if (!recorder.Start(-1, output)) {
        // A machine whose device cannot record: the driver says why instead of recording silence.
        CComBSTR why;
        CComQIPtr<IDriverStatus>(output)->GetStatusText(&why);
        EXPECT_FALSE(BstrToUtf8(why).empty());
        GTEST_SKIP() << "the duplex device cannot record here: " << BstrToUtf8(why);
    }
    // The shared input delivers what the device records.
    CComQIPtr<IWaveData> captured(output);
    ASSERT_TRUE(captured);
    // Waits for 4096 captured frames, or for the recorder to end on its own, whichever comes
    // first.
    EXPECT_TRUE(WaitFor([&] {
        LONGLONG frames = 0;
        captured->GetLength(&frames);
        return frames >= 4096 || recorder.IsFinished();
    }));
    recorder.Stop();
    EXPECT_EQ(recorder.GetStatus(), S_OK);
    EXPECT_GT(StoredFrames(recorder), 0);
}

TEST_F(TrackRecorderTest, RecordingIntoATrackIsOneStepAtTheFirstFreeName) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    const std::string folder = doc->GetSessionFolder();
    // A file takes "Aufnahme 1.wav" and a folder takes "Aufnahme 2.wav", so the first free name is
    // the third.
    WriteBytes(folder + "/Aufnahme 1.wav", {1, 2, 3});
    std::filesystem::create_directories(folder + "/Aufnahme 2.wav");
    CMultitrackView* view = ViewOf(doc);
    FakeDisplay* display = DisplayOf(doc);
    CComPtr<ITrack> track = TrackOf(doc, 0);
    // The clip is expected to start at this cursor position.
    display->cursor = 1000;
    Script().Set({{S_OK, 0.5f}, {S_OK, 0.9f}});
    Run(view, ID_RECORD);
    ASSERT_TRUE(view->IsRecording());
    EXPECT_TRUE(view->GetRecorder().IsRunning());
    EXPECT_EQ(view->GetRecordingPath(), folder + "/Aufnahme 3.wav");
    // Recording starts playback on the display exactly once, with (-1, 0).
    EXPECT_EQ(display->plays, (std::vector<std::pair<LONG, LONG>>{{-1, 0}}));
    EXPECT_EQ(RecordingFlag(track), 1);
    const LONGLONG key = view->GetRecordingKey();
    CComPtr<IUnknown> source;
    track->GetClipAt(key, &source);
    EXPECT_EQ(ReadText(ValuesOf(source), kNameKey), "Aufnahme 3.wav");
    EXPECT_EQ(ReadText(ValuesOf(source), kPathKey), folder + "/Aufnahme 3.wav");
    // While recording: no undo, redo, track removal or session properties.
    for (UINT id : {UINT(ID_EDIT_UNDO), ID_REMOVE_TRACK, CMultitrackDoc::ID_SESSION_PROPERTIES})
        EXPECT_FALSE(Update(view, id).m_enabled) << id;

    // Each tick stretches the clip to the play position and shows the level.
    ASSERT_TRUE(WaitFor([] { return Script().readsLeft <= 0; }));
    ISessionPlayer* player = doc->GetPlayer();
    // Each round waits until the play position is past the clip's end, then ticks. It checks that
    // the clip's end landed between the positions read before and after the tick.
    for (int tick = 0; tick < 3; ++tick) {
        LONGLONG before = 0, after = 0;
        ASSERT_TRUE(WaitFor([&] {
            player->GetPosition(&before);
            return before > ClipTimes(track, key).second;
        }));
        view->OnTimer(kTimerId);
        player->GetPosition(&after);
        const auto [start, end] = ClipTimes(track, key);
        EXPECT_EQ(start, 1000);
        EXPECT_GE(end, before);
        EXPECT_LE(end, after);
    }
    // The level value is 16 bytes. The float at offset 8 is expected to equal 0.9, the value of
    // the last scripted block.
    std::vector<unsigned char> level = ReadBytes(ValuesOf(track), kRecordingLevelKey);
    ASSERT_EQ(level.size(), 16u);
    float shown = 0;
    std::memcpy(&shown, level.data() + 8, 4);
    EXPECT_EQ(shown, 0.9f);

    const std::size_t steps = doc->GetUndoCount();
    // Frames per block are kBlockElements interleaved elements over the recorder's channel count.
    const LONGLONG block = CTrackRecorder::kBlockElements / view->GetRecorder().m_nChannels;
    // The play-ended event ends the take, clears the flag and trims the clip to what was stored.
    // Two S_OK blocks were stored, so the clip runs from 1000 to 1000 + 2 × block.
    display->RaiseEvent(MULTITRACK_CODE_PLAY_ENDED, doc->GetMixer());
    EXPECT_FALSE(view->IsRecording());
    EXPECT_EQ(RecordingFlag(track), 0);
    EXPECT_EQ(ClipTimes(track, key), (std::pair<LONGLONG, LONGLONG>{1000, 1000 + 2 * block}));
    EXPECT_TRUE(viewHost.messages.empty());
    std::vector<std::string> undo;
    doc->GetUndoDescriptions(undo);
    EXPECT_EQ(undo.back(), "Aufnehmen");
    // The step is closed: the next edit is a step of its own.
    Run(view, ID_ADD_MARKER);
    EXPECT_EQ(doc->GetUndoCount(), steps + 1);
    Run(view, ID_EDIT_UNDO);
    EXPECT_EQ(ClipTimes(track, key), (std::pair<LONGLONG, LONGLONG>{1000, 1000 + 2 * block}));

    // A second take in the same view: running when the command returns, the next name.
    player->Stop();
    Script().Set({{S_OK, 0.1f}});
    display->cursor = 5000;
    Run(view, ID_RECORD);
    ASSERT_TRUE(view->IsRecording());
    EXPECT_TRUE(view->GetRecorder().IsRunning());
    // "Aufnahme 3.wav" now belongs to the first take, so the next free name is the fourth.
    EXPECT_EQ(view->GetRecordingPath(), folder + "/Aufnahme 4.wav");
    Run(view, ID_STOP);
    EXPECT_FALSE(view->IsRecording());
}

TEST_F(TrackRecorderTest, AWriterThatStopsTakingBlocksEndsTheTakeWithAMessage) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    CMultitrackView* view = ViewOf(doc);
    CComPtr<ITrack> track = TrackOf(doc, 0);
    // The replacement writer takes one block and refuses the second of the three scripted ones.
    WriterSwap swap(1);
    Script().Set({{S_OK, 0.5f}, {S_OK, 0.5f}, {S_OK, 0.5f}});
    Run(view, ID_RECORD);
    ASSERT_TRUE(view->IsRecording());
    const LONGLONG key = view->GetRecordingKey();
    // The recorder ends by itself on the refused block and keeps S_FALSE as its status.
    ASSERT_TRUE(WaitFor([&] { return view->GetRecorder().IsFinished(); }));
    EXPECT_EQ(view->GetRecorder().GetStatus(), S_FALSE);
    DisplayOf(doc)->RaiseEvent(MULTITRACK_CODE_PLAY_ENDED, doc->GetMixer());
    EXPECT_FALSE(view->IsRecording());
    // The message appears once the play-ended event ends the take in the view.
    EXPECT_EQ(viewHost.messages, (std::vector<UINT>{IDS_WRITE_FAILED}));
    // The clip keeps what was recorded.
    EXPECT_EQ(ClipTimes(track, key).second - ClipTimes(track, key).first,
              CTrackRecorder::kBlockElements / view->GetRecorder().m_nChannels);
}

TEST_F(TrackRecorderTest, ATakeThatCannotStartLeavesNothing) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    CMultitrackView* view = ViewOf(doc);
    CComPtr<ITrack> track = TrackOf(doc, 0);
    // Two ways to fail: a recording driver class with no factory here, and the scripted input
    // whose open answers E_FAIL.
    for (const CLSID& driver : {kNoSuchDriver, kScriptedInput}) {
        // Messages are cleared each round, so each round expects its own single message.
        viewHost.messages.clear();
        UseRecordingDriver(driver);
        Script().Set({}, E_FAIL);
        const std::size_t steps = doc->GetUndoCount();
        Run(view, ID_RECORD);
        EXPECT_FALSE(view->IsRecording());
        EXPECT_EQ(viewHost.messages, (std::vector<UINT>{IDS_WRITE_FAILED}));
        EXPECT_TRUE(ClipsOf(doc, 0).empty());
        EXPECT_EQ(RecordingFlag(track), 0xFF);  // never set
        EXPECT_EQ(doc->GetUndoCount(), steps);
        // No take file is left behind under the first name.
        EXPECT_FALSE(std::filesystem::exists(doc->GetSessionFolder() + "/Aufnahme 1.wav"));
    }
}

TEST_F(TrackRecorderTest, NothingDeliveredGivesAnEmptyClipOrNone) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    CMultitrackView* view = ViewOf(doc);
    // Only "no data yet" is scripted, so no block reaches the storage.
    Script().Set({{S_FALSE, 0.0f}});
    Run(view, ID_RECORD);
    ASSERT_TRUE(view->IsRecording());
    const LONGLONG key = view->GetRecordingKey();
    ASSERT_TRUE(WaitFor([] { return Script().readsLeft <= 0; }));
    Run(view, ID_STOP);
    EXPECT_FALSE(view->IsRecording());
    // The storage made a wave of no frames from the empty run, or none at all.
    const Clips clips = ClipsOf(doc, 0);
    // When a clip is left, it spans 0 to 0 and the mixer still finds it by its key.
    if (!clips.empty()) {
        EXPECT_EQ(clips, (Clips{{0, 0}}));
        LONG index = -1;
        EXPECT_EQ(doc->GetMixer()->FindClip(key, &index), S_OK);
    }
    EXPECT_TRUE(viewHost.messages.empty());
}

TEST_F(TrackRecorderTest, ATakeEndsWithItsPlaybackEvenUnannounced) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    CMultitrackView* view = ViewOf(doc);
    Script().Set({{S_OK, 0.5f}});
    Run(view, ID_RECORD);
    ASSERT_TRUE(view->IsRecording());
    EXPECT_TRUE(Update(view, ID_STOP).m_enabled);
    ASSERT_TRUE(WaitFor([] { return Script().readsLeft <= 0; }));
    // The player stops behind the display's back (its device failed); no event 301.
    doc->GetPlayer()->Stop();
    // ID_STOP stays enabled because the view has not yet noticed that the player stopped.
    EXPECT_TRUE(Update(view, ID_STOP).m_enabled);
    // The view's own tick notices it, and with the take over the view ticks no more.
    ASSERT_TRUE(host.IsTimerRunning(view, kTimerId));
    // One timer period lets the view's own tick see the stopped player, end the take and stop its
    // timer.
    host.AdvanceTime(kTimerMs);
    EXPECT_FALSE(view->IsRecording());
    EXPECT_FALSE(host.IsTimerRunning(view, kTimerId));
    const Clips clips = ClipsOf(doc, 0);
    ASSERT_EQ(clips.size(), 1u);
    // One S_OK block was delivered, so the clip spans one block.
    EXPECT_EQ(clips[0].second - clips[0].first, CTrackRecorder::kBlockElements / view->GetRecorder().m_nChannels);
}

TEST_F(TrackRecorderTest, ATakeOnTheNullInputIsTheClipsFileAfterSaveAndReopen) {
    // The engine's null input driver replaces the scripted one as the recording driver.
    UseRecordingDriver(CLSID_NullInputDriver);
    CMultitrackDoc* doc = NewShownSession("Nullaufnahme");
    ASSERT_NE(doc, nullptr);
    CMultitrackView* view = ViewOf(doc);
    Run(view, ID_RECORD);
    ASSERT_TRUE(view->IsRecording());
    const std::string wav = view->GetRecordingPath();
    // Half a second of silence reached the file.
    ASSERT_TRUE(WaitFor([&] {
        std::error_code ec;
        // A 44-byte header plus 22050 frames × 2 channels × 2 bytes makes 88244 bytes in all, half
        // a second at 44100.
        return std::filesystem::file_size(wav, ec) > 44 + 22050 * 2 * 2;
    }));
    Run(view, ID_STOP);
    ASSERT_FALSE(view->IsRecording());
    const Clips clips = ClipsOf(doc, 0);
    ASSERT_EQ(clips.size(), 1u);
    const LONGLONG frames = clips[0].second - clips[0].first;
    // More than half a second was taken, and the frame count from the file's own header matches
    // the clip length.
    EXPECT_GT(frames, 22050);
    EXPECT_EQ(WavFrames(wav), frames);

    // Saves, closes and reopens by the session path. WaitForSources lets the clips' sources load
    // before they are compared.
    ASSERT_TRUE(doc->DoFileSave());
    const std::string session = doc->GetPathName(), folder = doc->GetSessionFolder();
    doc->OnCloseDocument();
    CMultitrackDoc* back = Open(session);
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(WaitForSources(back));
    EXPECT_EQ(ClipsOf(back, 0), clips);
    CComPtr<ITrack> track = TrackOf(back, 0);
    LONGLONG key = 0;
    track->GetFirstClipPosition(&key);
    CComPtr<IUnknown> source;
    track->GetClipAt(key, &source);
    // After the reopen the clip's source still names the take file and reports having a file.
    EXPECT_EQ(ReadText(ValuesOf(source), kPathKey), wav);
    VARIANT_BOOL hasFile = VARIANT_FALSE;
    CComQIPtr<IWaveSource>(source)->HasFile(&hasFile);
    EXPECT_NE(hasFile, VARIANT_FALSE);
    // No second copy of the take was written beside it.
    std::size_t wavs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        wavs += entry.path().extension() == ".wav";
    EXPECT_EQ(wavs, 1u);
}

// The WAV-file input as the user sets it up: its file name in the driver's settings.
// The take holds the file's frames from its first on; a file that is missing stops the
// take before it begins, and the message names the file.
TEST_F(TrackRecorderTest, TheWaveFileInputRecordsItsFileOrSaysWhyNot) {
    UseRecordingDriver(CLSID_WaveFileInputDriver);
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    const SHORT stereo = 2;
    // Two record channels on the mixer make the take stereo.
    CComQIPtr<IKeyedValues>(doc->GetMixer())->SetValue(kRecordChannelsKey, &stereo, sizeof stereo);
    CMultitrackView* view = ViewOf(doc);
    const std::string input = Path("Eingang.wav");
    ASSERT_TRUE(testcommon::WritePatternWav(input, 44100));
    CRegistry settings;
    ASSERT_EQ(settings.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Audio Drivers\\WaveFileInput", false), 0);
    // The WAV-file input reads its file name from this registry value.
    settings.SetString("FileName", input);

    Run(view, ID_RECORD);
    // On failure, the last text the host showed is printed with the assertion.
    ASSERT_TRUE(view->IsRecording()) << (viewHost.texts.empty() ? std::string() : viewHost.texts.back());
    const std::string take = view->GetRecordingPath();
    ASSERT_TRUE(WaitFor([&] {
        std::error_code ec;
        // Waits for 4096 frames at 4 bytes each past a 44-byte header.
        return std::filesystem::file_size(take, ec) > 44 + 4096 * 4;
    }));
    Run(view, ID_STOP);
    ASSERT_FALSE(view->IsRecording());
    EXPECT_TRUE(viewHost.messages.empty());
    SF_INFO info{};
    SNDFILE* file = sf_open(take.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(info.channels, 2);
    ASSERT_GE(info.frames, 4096);
    std::vector<float> samples(4096 * 2);
    sf_readf_float(file, samples.data(), 4096);
    sf_close(file);
    // The take's first 4096 frames are frames 0 to 4096 of the pattern, so the take starts at the
    // file's first frame.
    EXPECT_EQ(testcommon::PatternFrames(samples.data(), 4096), testcommon::FrameRange(0, 4096));

    // Without its file the take does not start, and the message says which file is missing.
    const std::string missing = Path("Fehlt.wav");
    settings.SetString("FileName", missing);
    // Playback is stopped before the second attempt.
    doc->GetPlayer()->Stop();
    Run(view, ID_RECORD);
    EXPECT_FALSE(view->IsRecording());
    ASSERT_EQ(viewHost.messages, (std::vector<UINT>{IDS_RECORDING_NOT_STARTED}));
    ASSERT_EQ(viewHost.texts.size(), 1u);
    // The single text names the missing path.
    EXPECT_NE(viewHost.texts[0].find(missing), std::string::npos) << viewHost.texts[0];
}

// Without a sound card the sound-card driver records the Null device's silence. The take
// runs as it did, and the status bar says what it records; the Null device chosen as such
// says nothing. Before, the clip grew without a word of it.
TEST_F(TrackRecorderTest, ATakeWithoutASoundCardSaysItRecordsSilence) {
    CComPtr<IDriverInfo> card;
    // The device count decides whether the sound-card case runs at all. The driver is released
    // before any take.
    ASSERT_EQ(card.CoCreateInstance(CLSID_DefaultRecordingDriver), S_OK);
    LONG devices = -1;
    ASSERT_EQ(card->GetDeviceCount(&devices), S_OK);
    card.Release();
    const struct {
        const char* name;
        CLSID driver;
        const char* said;  // what the status bar shows, nullptr for nothing
    } cases[] = {
        {"the sound-card driver without a card", CLSID_DefaultRecordingDriver, "Keine Soundkarte gefunden"},
        {"the Null device", CLSID_NullInputDriver, nullptr},
    };
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    CMultitrackView* view = ViewOf(doc);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With one or more devices the sound-card driver would record a real card, so that case is
        // skipped.
        if (c.driver == CLSID_DefaultRecordingDriver && devices > 0) continue;  // this machine has a card
        viewHost.messages.clear();
        viewHost.statusTexts.clear();
        UseRecordingDriver(c.driver);
        Run(view, ID_RECORD);
        ASSERT_TRUE(view->IsRecording()) << (viewHost.texts.empty() ? std::string() : viewHost.texts.back());
        Run(view, ID_STOP);
        ASSERT_FALSE(view->IsRecording());
        EXPECT_TRUE(viewHost.messages.empty());
        if (c.said) {
            ASSERT_EQ(viewHost.statusTexts.size(), 1u);
            // The sound-card case shows exactly one status text, and it contains the expected
            // words.
            EXPECT_NE(viewHost.statusTexts[0].find(c.said), std::string::npos) << viewHost.statusTexts[0];
        } else {
            EXPECT_TRUE(viewHost.statusTexts.empty()) << viewHost.statusTexts[0];
        }
    }
}

// A mono take (the session records one channel) in a stereo session, on the WAV-file
// input: its mix is the same before a save and after the reopen, and the same as its
// file imported as a clip; it was panned as a mono track, 3 dB down on each side.
TEST_F(TrackRecorderTest, AMonoTakeMixesAsItsFileReopenedOrImported) {
    UseRecordingDriver(CLSID_WaveFileInputDriver);
    const std::string input = WavFile("Eingang.wav", 44100, 1);
    CRegistry settings;
    ASSERT_EQ(settings.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Audio Drivers\\WaveFileInput", false), 0);
    settings.SetString("FileName", input);
    // Exports the session's mix at 32-bit resolution and reads it back as floats. An export that
    // cannot be opened gives an empty vector, and every mix is expected to be stereo.
    auto mix = [this](CMultitrackDoc* doc, const std::string& name) {
        std::vector<float> samples;
        CComPtr<IExportFilter> filter;
        EXPECT_EQ(filter.CoCreateInstance(CLSID_WaveExport), S_OK);
        filter->SetResolution(32);
        const std::string out = Path(name);
        EXPECT_TRUE(doc->ExportMix(out, filter));
        SF_INFO info{};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        if (!file) return samples;
        // info.frames × info.channels floats hold the interleaved frames.
        samples.resize(std::size_t(info.frames * info.channels));
        sf_readf_float(file, samples.data(), info.frames);
        sf_close(file);
        EXPECT_EQ(info.channels, 2);
        return samples;
    };

    CMultitrackDoc* doc = NewShownSession("Mono");
    ASSERT_NE(doc, nullptr);
    const SHORT mono = 1;
    // One record channel in a stereo session.
    CComQIPtr<IKeyedValues>(doc->GetMixer())->SetValue(kRecordChannelsKey, &mono, sizeof mono);
    CMultitrackView* view = ViewOf(doc);
    Run(view, ID_RECORD);
    ASSERT_TRUE(view->IsRecording()) << (viewHost.texts.empty() ? std::string() : viewHost.texts.back());
    const std::string take = view->GetRecordingPath();
    ASSERT_TRUE(WaitFor([&] {
        std::error_code ec;
        // Waits for 8192 frames at 2 bytes each past a 44-byte header.
        return std::filesystem::file_size(take, ec) > 44 + 8192 * 2;
    }));
    Run(view, ID_STOP);
    ASSERT_FALSE(view->IsRecording());
    ASSERT_EQ(ClipsOf(doc, 0).size(), 1u);
    ASSERT_EQ(ClipsOf(doc, 0)[0].first, 0);
    const std::vector<float> recorded = mix(doc, "aufgenommen.wav");
    ASSERT_GE(recorded.size(), 8192u * 2);
    // Not every sample is zero, so the comparisons below compare real signal.
    EXPECT_NE(std::count(recorded.begin(), recorded.end(), 0.0f), std::ptrdiff_t(recorded.size()));

    ASSERT_TRUE(doc->DoFileSave());
    const std::string session = doc->GetPathName();
    doc->OnCloseDocument();
    CMultitrackDoc* back = Open(session);
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(WaitForSources(back));
    // The reopened session mixes to the same samples.
    EXPECT_EQ(mix(back, "wieder.wav"), recorded);

    CMultitrackDoc* imported = NewShownSession("Datei");
    ASSERT_NE(imported, nullptr);
    LONGLONG length = 0;
    // The take file, imported at position 0 into a fresh session, mixes the same as the recorded
    // clip.
    ASSERT_EQ(imported->ImportFileAsClip(take, 0, 0, &length), S_OK);
    ASSERT_TRUE(WaitForSources(imported));
    EXPECT_EQ(mix(imported, "importiert.wav"), recorded);
}

}  // namespace
}  // namespace trackrecordertest
