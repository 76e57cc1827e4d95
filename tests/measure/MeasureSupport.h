// What the statistics and noise-analysis tests share: the view fixture with the real
// engine, tasks run to their end, audio made by sox or by code.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../view/ViewTestSupport.h"
#include "processing/Task.h"
#include "tests/common/Shell.h"

namespace measuretest {

// Frame i holds amplitude·sin(2π·frequency·i/rate), starting at phase zero. A frequency of
// k·rate/frame size puts whole cycles in each frame, which is the bin centre the tests ask for.
inline std::vector<float> Sine(std::int64_t frames, double frequency, double rate, float amplitude = 1.0f) {
    std::vector<float> v(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i)
        v[std::size_t(i)] = amplitude * float(std::sin(2.0 * M_PI * frequency * double(i) / rate));
    return v;
}

// Audio whose cursor cannot be opened, or whose n-th read fails.
class FailingAudio : public ComObject<FailingAudio, IWaveData> {
public:
    FailingAudio(bool failOpen, int failingRead) : failOpen_(failOpen), failingRead_(failingRead) {}
    // Fills the whole block with 0.5 and fails only on the read whose count equals failingRead_,
    // counting from 1; a failingRead_ of 0 never fails a read.
    HRESULT Read(LONGLONG, SAFEARRAY* block) override {
        std::fill_n(static_cast<float*>(block->pvData), SafeArrayElementCount(block), 0.5f);
        return ++reads_ == failingRead_ ? E_FAIL : S_OK;
    }
    HRESULT Seek(LONGLONG, LONGLONG) override { return S_OK; }
    // A fixed 8000 Hz stereo format and 200000 frames, whatever was asked for.
    HRESULT GetFormat(LONG* rate, SHORT* channels) override {
        *rate = 8000;
        *channels = 2;
        return S_OK;
    }
    HRESULT GetLength(LONGLONG* frames) override {
        *frames = 200000;
        return S_OK;
    }
    // The cursor is written even when opening fails.
    HRESULT Open(LONGLONG* cursor) override {
        *cursor = 1;
        return failOpen_ ? E_ACCESSDENIED : S_OK;
    }
    HRESULT Close(LONGLONG) override { return S_OK; }

private:
    bool failOpen_;
    int failingRead_;
    int reads_ = 0;
};

// Gives each test a scratch folder named after the test. TearDown removes it and ignores errors,
// so a folder already gone does not fail the test.
class MeasureTest : public viewtest::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        dir = dochar::ScratchFolder(std::string("measure-") +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        ViewTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    // The cast assumes the wave template opens CAudioDoc documents; a failed open returns null.
    CAudioDoc* OpenDoc(const std::string& path) {
        return static_cast<CAudioDoc*>(waveTemplate->OpenDocumentFile(path));
    }
    std::string dir;
};

}  // namespace measuretest
