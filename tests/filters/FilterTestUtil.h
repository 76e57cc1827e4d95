// Helpers of the filter tests: fixtures written with libsndfile, a sink that records
// what it is given, a source over a vector, and running an engine task to its end.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/engine/Anchors.h"
#include "common/engine/Engine.h"
#include "common/engine/Filters.h"
#include "common/engine/Wave.h"
#include "platform/com/Com.h"
#include "sonorith/filters/FilterClasses.h"
#include "sonorith/services/ServiceClasses.h"
#include "tests/common/EngineTask.h"
#include "tests/common/FullDisk.h"
#include "tests/common/WavFiles.h"
#include "tests/common/ThreadWait.h"

#define EXPECT_FAILED(expr) EXPECT_TRUE(FAILED(expr)) << #expr

namespace filtertest {

inline void RegisterClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        SonorithRegisterStaticClasses();
        sonorith::RegisterFiltersStaticClasses();
        sonorith::RegisterServicesStaticClasses();
    });
}

// A fresh folder below the sandbox's temporary folder.
inline std::string MakeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/filtersXXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const char* made = mkdtemp(buf.data());
    return made ? std::string(made) : std::string();
}

inline std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") out.push_back(n);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline void Put32At(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = char(v >> (8 * i));
}

inline void Spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Interleaved frames that are exact at `bits` (32: any float), different per frame
// and channel, spanning most of the range.
inline std::vector<float> Pattern(std::int64_t frames, int channels, int bits) {
    std::vector<float> v(std::size_t(frames) * std::size_t(channels));
    const double scale = bits >= 32 ? 1.0 : double(1 << (bits - 1));
    for (std::int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            double x = 0.9 * std::sin(0.013 * double(f) * (c + 1) + c);
            if (bits < 32) x = std::round(x * scale) / scale;
            v[std::size_t(f * channels + c)] = float(x);
        }
    return v;
}

// Writes a file with libsndfile (the fixtures of other formats). Strings may be set.
inline bool WriteSndfile(const std::string& path, int format, int rate, int channels, const std::vector<float>& data,
                         const char* title = nullptr) {
    SNDFILE* f = testcommon::CreateSoundFile(path, rate, channels, format);
    if (!f) return false;
    // Full scale 2^(bits-1) both ways, as the engine keeps it (libsndfile's default
    // writes with 2^(bits-1) - 1).
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (title) sf_set_string(f, SF_STR_TITLE, title);
    sf_count_t n = sf_writef_float(f, data.data(), sf_count_t(data.size() / std::size_t(channels)));
    sf_close(f);
    return n == sf_count_t(data.size() / std::size_t(channels));
}

// Everything a sink was given.
class RecordingSink : public ComObject<RecordingSink, IWaveSink> {
public:
    HRESULT Write(SAFEARRAY* block) override {
        if (delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        std::lock_guard lock(mutex);
        const float* p = static_cast<const float*>(block->pvData);
        samples.insert(samples.end(), p, p + SafeArrayElementCount(block));
        ++writes;
        if (failAfterWrites >= 0 && writes > failAfterWrites) return STG_E_MEDIUMFULL;
        return S_OK;
    }
    HRESULT Open() override {
        std::lock_guard lock(mutex);
        ++opens;
        return S_OK;
    }
    HRESULT Close() override {
        std::lock_guard lock(mutex);
        ++closes;
        return S_OK;
    }
    HRESULT SetFormat(LONG r, SHORT c) override {
        std::lock_guard lock(mutex);
        rate = r;
        channels = c;
        return S_OK;
    }

    std::mutex mutex;
    std::vector<float> samples;
    LONG rate = 0;
    SHORT channels = 0;
    int opens = 0, closes = 0, writes = 0;
    int failAfterWrites = -1;  // a Write after this many fails
    int delayMs = 0;           // each Write takes this long (a paced device)
};

// IWaveData over a vector; a read that reaches `failAt` frames fails.
class VectorSource : public ComObject<VectorSource, IWaveData> {
public:
    VectorSource(std::vector<float> data, LONG rate, SHORT channels)
        : data_(std::move(data)), rate_(rate), channels_(channels) {}
    HRESULT Read(LONGLONG cursor, SAFEARRAY* block) override {
        if (delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        if (holdAfter >= 0 && reads >= holdAfter) {
            holding = true;
            testcommon::WaitFor([this] { return bool(released); }, 300);
        }
        ++reads;
        std::lock_guard lock(mutex_);
        const std::size_t n = SafeArrayElementCount(block);
        const LONGLONG frames = LONGLONG(n / std::size_t(channels_));
        LONGLONG& pos = cursors_.at(std::size_t(cursor - 1));
        if (failAt >= 0 && pos + frames > failAt) return E_FAIL;
        float* out = static_cast<float*>(block->pvData);
        for (std::size_t i = 0; i < n; ++i) {
            const LONGLONG s = pos * channels_ + LONGLONG(i);
            out[i] = s >= 0 && s < LONGLONG(data_.size()) ? data_[std::size_t(s)] : 0.0f;
        }
        pos += frames;
        return S_OK;
    }
    HRESULT Seek(LONGLONG cursor, LONGLONG frame) override {
        std::lock_guard lock(mutex_);
        cursors_.at(std::size_t(cursor - 1)) = frame;
        return S_OK;
    }
    HRESULT GetFormat(LONG* rate, SHORT* channels) override {
        *rate = rate_;
        *channels = channels_;
        return S_OK;
    }
    HRESULT GetLength(LONGLONG* frames) override {
        *frames = channels_ > 0 ? LONGLONG(data_.size() / std::size_t(channels_)) : 0;
        return S_OK;
    }
    HRESULT Open(LONGLONG* cursor) override {
        std::lock_guard lock(mutex_);
        cursors_.push_back(0);
        *cursor = LONGLONG(cursors_.size());
        ++openCursors;
        return S_OK;
    }
    HRESULT Close(LONGLONG) override {
        std::lock_guard lock(mutex_);
        --openCursors;
        return S_OK;
    }

    LONGLONG failAt = -1;
    int openCursors = 0;
    int delayMs = 0;
    // Reads after the first `holdAfter` wait until `released`, with `holding` set: a task
    // caught in the middle of its run, however the threads are scheduled.
    int holdAfter = -1;
    std::atomic<bool> holding{false}, released{false};
    std::atomic<int> reads{0};

private:
    std::mutex mutex_;
    std::vector<float> data_;
    LONG rate_;
    SHORT channels_;
    std::vector<LONGLONG> cursors_;
};

using testcommon::FileSizeLimit;

template <class T>
CComPtr<T> Create(REFCLSID clsid) {
    RegisterClasses();
    CComPtr<T> p;
    p.CoCreateInstance(clsid);
    return p;
}

// All frames of a wave.
inline std::vector<float> ReadAll(IWaveData* wave) {
    LONG rate = 0;
    SHORT channels = 0;
    LONGLONG length = 0;
    wave->GetFormat(&rate, &channels);
    wave->GetLength(&length);
    std::vector<float> out;
    if (channels <= 0 || length <= 0) return out;
    LONGLONG cursor = 0;
    wave->Open(&cursor);
    CSafeArray block(VT_R4, ULONG(length * channels));
    wave->Read(cursor, block);
    wave->Close(cursor);
    out.assign(block.data<float>(), block.data<float>() + block.size());
    return out;
}

// What a file imported into a storage holds.
struct Imported {
    HRESULT openResult = E_FAIL;
    HRESULT taskResult = E_FAIL;
    LONG rate = 0;
    SHORT channels = 0;
    SHORT bits = 0;
    LONGLONG length = 0;
    std::vector<float> samples;
    CComPtr<IImportFilter> filter;
    CComPtr<IWaveData> wave;
};

// Opens `path` with the filter of `clsid` into a new wave storage kept at the file's
// resolution (as the document does), decodes, and reads the stored audio back.
inline Imported ImportFile(REFCLSID clsid, const std::string& path) {
    Imported r;
    r.filter = Create<IImportFilter>(clsid);
    CComPtr<IWaveStorage> storage = Create<IWaveStorage>(CLSID_WaveStorage);
    CComQIPtr<IWaveSink> sink(storage);
    if (!r.filter || !sink) return r;
    r.openResult = r.filter->Open(CComBSTR(path), sink);
    if (r.openResult != S_OK) return r;
    CComQIPtr<IFormatInfo> format(r.filter);
    format->GetFormat(&r.rate, &r.channels);
    format->GetResolution(&r.bits);
    r.filter->GetLength(&r.length);
    storage->SetSampleFormat(r.bits, 0);
    r.taskResult = testcommon::RunEngineTask(r.filter);
    if (r.taskResult != S_OK) return r;
    if (storage->GetWave(&r.wave) == S_OK) r.samples = ReadAll(r.wave);
    return r;
}

}  // namespace filtertest
