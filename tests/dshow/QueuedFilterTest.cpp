// The queued source and renderer with a caller on its own thread, and the file renderer.
#include "tests/dshow/DShowTestSupport.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/dshow/Allocator.h"
#include "tests/common/Files.h"

namespace {

using namespace dshow_test;
namespace fs = std::filesystem;

// Wraps `count` copies of `value` in a SAFEARRAY made by FakeTransform::NewBlock. Callers hand it
// to a CSafeArray with Attach, so that wrapper owns and frees the array.
SAFEARRAY* Floats(std::size_t count, float value) {
    return FakeTransform::NewBlock(std::vector<float>(count, value));
}

// Copies only the captured samples that carry bytes. The queued source also delivers empty buffers
// when its queue is empty, as the next test expects, so counting or indexing data buffers has to
// skip those.
std::vector<Captured> NonEmpty(const std::vector<Captured>& all) {
    std::vector<Captured> out;
    for (const auto& c : all)
        if (!c.bytes.empty()) out.push_back(c);
    return out;
}

class Queued : public ::testing::Test {
protected:
    void SetUp() override { RegisterComponents(); }
};

// At 16-bit stereo, 4410 floats become 2205 frames × 2 channels × 2 bytes = 8820 bytes, and 1000
// floats become 500 frames = 2000 bytes. The test expects each AddData block to arrive as its own
// buffer.
TEST_F(Queued, SourceFillsBuffersFromWhatWasAdded) {
    CComPtr<IBaseFilter> source = Create<IBaseFilter>(CLSID_QueuedSourceFilter);
    CComQIPtr<IQueuedSource> queue(source.p);
    queue->SetFormat(44100, 2);
    CComPtr<IBaseFilter> capture = MakeFilter<CaptureRenderer>();
    Chain chain;
    const CMediaType pcm16 = MakeWaveType(WAVE_FORMAT_PCM, 2, 44100, 16);
    ASSERT_EQ(chain.Build({source, capture}, &pcm16), S_OK);
    chain.control->Run();
    CSafeArray second;
    second.Attach(Floats(1000, 0.5f));
    CSafeArray first;
    first.Attach(Floats(4410, 0.25f));
    // Blocks are delivered in the order they are added, not the order they were built. The array
    // named `second` is added last, so it must appear as samples[1].
    ASSERT_EQ(queue->AddData(first), S_OK);
    ASSERT_EQ(queue->AddData(second), S_OK);
    auto* renderer = static_cast<CaptureRenderer*>(capture.p);
    // Empty buffers may come before or between the data, so the wait counts only non-empty ones.
    ASSERT_TRUE(WaitUntil([&] { return NonEmpty(renderer->Samples()).size() >= 2; }));
    chain.control->Stop();
    auto samples = NonEmpty(renderer->Samples());
    EXPECT_EQ(samples[0].bytes.size(), 8820u);  // 2205 frames: exactly one buffer
    EXPECT_EQ(samples[1].bytes.size(), 2000u);  // 500 frames
}

// No data is ever added, so every buffer the running source delivers must be empty. WaitFor(2)
// only shows that the stream keeps producing buffers anyway.
TEST_F(Queued, SourceWithNothingAddedDeliversEmptyBuffers) {
    CComPtr<IBaseFilter> source = Create<IBaseFilter>(CLSID_QueuedSourceFilter);
    CComQIPtr<IQueuedSource>(source.p)->SetFormat(44100, 2);
    CComPtr<IBaseFilter> capture = MakeFilter<CaptureRenderer>();
    Chain chain;
    ASSERT_EQ(chain.Build({source, capture}), S_OK);
    chain.control->Run();
    auto* renderer = static_cast<CaptureRenderer*>(capture.p);
    ASSERT_TRUE(renderer->WaitFor(2));
    chain.control->Stop();
    for (const auto& s : renderer->Samples()) EXPECT_TRUE(s.bytes.empty());
}

// The held renderer keeps the stream from taking more data. The one-second block (88200 floats at
// stereo) therefore leaves AddData blocked on the caller thread. Stop must release that call with
// E_ABORT, and after the stop any further AddData must fail the same way without blocking.
TEST_F(Queued, AStoppedGraphReleasesAWaitingAddData) {
    CComPtr<IBaseFilter> source = Create<IBaseFilter>(CLSID_QueuedSourceFilter);
    CComQIPtr<IQueuedSource> queue(source.p);
    queue->SetFormat(44100, 2);
    CComPtr<IBaseFilter> capture = MakeFilter<CaptureRenderer>();
    auto* renderer = static_cast<CaptureRenderer*>(capture.p);
    renderer->hold = true;  // takes the first buffer and keeps the stream waiting
    Chain chain;
    ASSERT_EQ(chain.Build({source, capture}), S_OK);
    chain.control->Run();
    HRESULT added = S_OK;
    std::thread caller([&] {
        CSafeArray lots;
        lots.Attach(Floats(44100 * 2, 0.5f));
        added = queue->AddData(lots);
    });
    // Waiting for the first buffer to arrive ensures the graph is running and held before the
    // stop. The caller's AddData is then the call that Stop has to release.
    ASSERT_TRUE(renderer->WaitForArrival());
    chain.control->Stop();
    // `added` is written on the caller thread, so it is read only after join.
    caller.join();
    EXPECT_EQ(added, E_ABORT);
    // Stopped: a call gives up at once instead of waiting for ever.
    CSafeArray more;
    more.Attach(Floats(10, 0.5f));
    EXPECT_EQ(queue->AddData(more), E_ABORT);
}

// The wave source feeds a FakeTransform with 100 frames of latency, wrapped in the transform
// wrapper, and the queued renderer collects the result. The expectation has no leading delay: the
// output must equal the input exactly, followed by 100 frames of ring-out.
TEST_F(Queued, ASignalPushedThroughAnEffectComesBackWholeAndInOrder) {
    CComPtr<IBaseFilter> source = Create<IBaseFilter>(CLSID_QueuedSourceFilter);
    CComPtr<IBaseFilter> wrapper = Create<IBaseFilter>(CLSID_AudioTransformWrapper);
    CComPtr<IBaseFilter> render = Create<IBaseFilter>(CLSID_QueuedRenderFilter);
    CComPtr<FakeTransform> effect = MakeComObject<FakeTransform>();
    effect->latency = 100;
    CComQIPtr<IAudioTransformWrapper>(wrapper.p)->SetTransform(static_cast<IAudioTransform*>(effect.p));
    CComQIPtr<IQueuedSource> in(source.p);
    CComQIPtr<IQueuedRenderer> out(render.p);
    in->SetFormat(48000, 2);
    Chain chain;
    ASSERT_EQ(chain.Build({source, wrapper, render}), S_OK);
    chain.control->Run();

    std::vector<float> signal(2 * 60000);
    // The values repeat only every 20011 samples and never line up with the block size, so a
    // dropped, duplicated or reordered block changes the result.
    for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<float>(i % 20011) / 20011.0f;
    std::thread feeder([&] {
        // The signal is 60000 stereo frames, sent in blocks of 1777 frames (3554 floats). 33 full
        // blocks cover 58641 frames, so the last block carries the remaining 1359 frames.
        for (std::size_t at = 0; at < signal.size(); at += 2 * 1777) {
            const std::size_t n = std::min<std::size_t>(2 * 1777, signal.size() - at);
            CSafeArray block;
            block.Attach(FakeTransform::NewBlock(std::vector<float>(signal.begin() + static_cast<long>(at),
                                                                    signal.begin() + static_cast<long>(at + n))));
            EXPECT_EQ(in->AddData(block), S_OK);
        }
        // EndOfStream after the last block lets the graph reach EC_COMPLETE, which ends the
        // polling loop below.
        in->EndOfStream();
    });
    std::vector<float> received;
    // Appends whatever GetSamples hands back at that moment, which may be nothing.
    auto take = [&] {
        CSafeArray got;
        EXPECT_EQ(out->GetSamples(&got), S_OK);
        received.insert(received.end(), got.data<float>(), got.data<float>() + got.size());
    };
    // Each loop pass waits up to 10 ms for completion and then drains. The 60-second deadline
    // bounds the loop if completion never comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (chain.WaitForCompletion(10) != EC_COMPLETE && std::chrono::steady_clock::now() < deadline) take();
    // One more drain after completion collects samples that arrived after the last pass.
    take();
    feeder.join();
    chain.control->Stop();

    std::vector<float> expected = signal;
    // 2 × 100 floats are the effect's 100 latency frames at stereo, expected as 0.25 after the
    // signal.
    expected.resize(signal.size() + 2 * 100, 0.25f);  // the effect's ring-out
    ASSERT_EQ(received.size(), expected.size());
    EXPECT_EQ(received, expected);
}

// Drives the queued renderer directly through its input pin, without a running graph.
TEST_F(Queued, RendererBlocksAreWholeUntilTheEnd) {
    CComPtr<IBaseFilter> render = Create<IBaseFilter>(CLSID_QueuedRenderFilter);
    CComQIPtr<IQueuedRenderer> out(render.p);
    const CMediaType type = MakeWaveType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32);
    CComPtr<IBaseFilter> upstream = MakeFilter<PushSource>(type, std::vector<std::vector<BYTE>>{}, 65536);
    Chain chain;
    ASSERT_EQ(chain.Build({upstream, render}, &type), S_OK);
    CComPtr<IMemAllocator> allocator;
    CreateMemAllocator(&allocator);
    // A single 64 KiB buffer is enough because each push releases its sample when `sample` goes
    // out of scope, before the next GetBuffer.
    ALLOCATOR_PROPERTIES want{1, 65536, 1, 0}, got{};
    allocator->SetProperties(&want, &got);
    allocator->Commit();
    auto push = [&](std::size_t floats) {
        CComPtr<IMediaSample> sample;
        allocator->GetBuffer(&sample, nullptr, nullptr, 0);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::vector<float> v(floats, 0.5f);
        // 4 bytes per float, matching the 32-bit float media type.
        std::memcpy(data, v.data(), floats * 4);
        sample->SetActualDataLength(static_cast<LONG>(floats * 4));
        CComQIPtr<IMemInputPin>(PinOf(render, PINDIR_INPUT).p)->Receive(sample);
    };
    ASSERT_EQ(render->Run(0), S_OK);
    auto samples = [&] {
        CSafeArray a;
        out->GetSamples(&a);
        return a.size();
    };
    // With no block size set, GetSamples returns everything available, which here is nothing.
    EXPECT_EQ(samples(), 0u);  // everything available, which is nothing
    push(1000);
    // The block size counts frames. 1024 stereo frames are 2048 floats, and only 1000 floats have
    // been pushed so far.
    out->SetBlockSize(1024);
    EXPECT_EQ(samples(), 0u);  // not a whole block yet: no silence made up
    push(3000);
    // 1000 + 3000 = 4000 floats hold one whole block of 2048 floats, so exactly one block is
    // returned.
    EXPECT_EQ(samples(), 2048u);
    PinOf(render, PINDIR_INPUT)->EndOfStream();
    // After end of stream the remainder, 4000 − 2048 = 1952 floats, is returned even though it is
    // not a whole block.
    EXPECT_EQ(samples(), 1952u);  // the rest, after the end
    render->Stop();
    allocator->Decommit();
}

// Each pushed buffer's bytes must reach the file back to back, with no header. The second run must
// replace the first run's 8 bytes with its own 4 rather than append to them.
TEST_F(Queued, FileRendererWritesBareBytesAndReplacesTheFile) {
    const fs::path file = fs::temp_directory_path() / "file-render.raw";
    auto runWith = [&](std::vector<std::vector<BYTE>> buffers) {
        CComPtr<IBaseFilter> render = Create<IBaseFilter>(CLSID_FileRenderFilter);
        // The renderer's SetFileName takes a wide string, so the UTF-8 temp path is converted
        // first.
        CComQIPtr<IFileRenderer>(render.p)->SetFileName(win::Utf8ToUtf16Replacing(file.string()).c_str());
        const CMediaType type = MakeWaveType(WAVE_FORMAT_PCM, 2, 44100, 16);
        CComPtr<IBaseFilter> source = MakeFilter<PushSource>(type, std::move(buffers), 4096);
        Chain chain;
        ASSERT_EQ(chain.Build({source, render}, &type), S_OK);
        ASSERT_EQ(chain.control->Run(), S_OK);
        EXPECT_EQ(chain.WaitForCompletion(), EC_COMPLETE);
        chain.control->Stop();
    };
    auto contents = [&] {
        return testcommon::ReadWholeFileAs<std::vector<BYTE>>(file);
    };
    runWith({{1, 2, 3, 4}, {5, 6, 7, 8}});
    EXPECT_EQ(contents(), (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 7, 8}));
    runWith({{9, 9, 9, 9}});
    EXPECT_EQ(contents(), (std::vector<BYTE>{9, 9, 9, 9}));
    fs::remove(file);

    // Without a file name the run cannot start.
    CComPtr<IBaseFilter> unnamed = Create<IBaseFilter>(CLSID_FileRenderFilter);
    // No file name was ever set, so Run must fail before any streaming starts.
    EXPECT_EQ(unnamed->Run(0), E_FAIL);
}

}  // namespace
