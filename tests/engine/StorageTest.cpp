// The wave storage: write sessions, sample formats and dither, effects while writing,
// temporary files, and recovery of files left by a killed process.
#include <dirent.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>

#include "EngineTestUtil.h"
#include "tests/common/ThreadWait.h"
#include "common/engine/Transform.h"
#include "platform/win/Registry.h"
#include "platform/win/System.h"
#include "sonorith/core/Crc32.h"
#include "sonorith/core/StorageFile.h"
#include "sonorith/core/StoreWriter.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/Files.h"

using namespace enginetest;

namespace {

constexpr LONGLONG kBlock = 65536;  // frames in a whole storage block

std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0) out.push_back(folder + e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void Spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Frames whose samples are exact in 16 bits, different in every frame and channel.
std::vector<float> Pattern(LONGLONG first, LONGLONG frames, int channels) {
    std::vector<float> v(size_t(frames) * channels);
    for (LONGLONG f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            v[size_t(f * channels + c)] = float(((first + f) * 7 + c * 13) % 2001 - 1000) / 32768.0f;
    return v;
}

struct Storage {
    CComPtr<IWaveStorage> storage = Create<IWaveStorage>(CLSID_WaveStorage);
    CComQIPtr<IWaveSink> sink{storage};
    HRESULT Write(const std::vector<float>& v) {
        CSafeArray a = FloatBlock(v);
        return sink->Write(a);
    }
};

// Runs `body` in a child process that then waits to be killed; returns its pid once
// the body has finished.
pid_t StartChild(const std::function<void()>& body) {
    int readEnd = -1;
    const pid_t pid = testcommon::ForkWithPipe(
        [&](int report) {
            body();
            const char done = 'k';
            if (write(report, &done, 1) != 1) _exit(3);
            for (;;) pause();
        },
        &readEnd);
    char c = 0;
    EXPECT_TRUE(testcommon::ReadReport(readEnd, c)) << "the child died or hung before it was done";
    close(readEnd);
    return pid;
}

void Kill(pid_t pid) { testcommon::KillChild(pid); }

HRESULT Recover(const std::string& audio, const std::string& peaks, IWaveData** out) {
    auto storage = Create<IWaveStorage>(CLSID_WaveStorage);
    return storage->Recover(CComBSTR(audio), CComBSTR(peaks), out);
}

// ---- write sessions ---------------------------------------------------------------

TEST(WaveStorage, HandsOutOneWavePerSessionOnceOldestFirstAndTheyOutliveTheStorage) {
    CComPtr<IWaveData> first, second, none;
    {
        Storage s;
        ASSERT_EQ(s.sink->SetFormat(48000, 2), S_OK);
        ASSERT_EQ(s.sink->Open(), S_OK);
        ASSERT_EQ(s.Write(Pattern(0, 100, 2)), S_OK);
        ASSERT_EQ(s.Write(Pattern(100, 50, 2)), S_OK);
        ASSERT_EQ(s.sink->Close(), S_OK);
        ASSERT_EQ(s.storage->SetFormat(22050, 1), S_OK);
        ASSERT_EQ(s.sink->Open(), S_OK);
        ASSERT_EQ(s.Write(Pattern(0, 70000, 1)), S_OK);  // more than one block
        ASSERT_EQ(s.sink->Close(), S_OK);
        ASSERT_EQ(s.storage->GetWave(&first), S_OK);
        ASSERT_EQ(s.storage->GetWave(&second), S_OK);
        EXPECT_EQ(s.storage->GetWave(&none), S_FALSE);
        EXPECT_EQ(none.p, nullptr);
    }
    EXPECT_EQ(FormatOf(first), (Format{48000, 2}));
    EXPECT_EQ(ReadAll(first), Pattern(0, 150, 2));
    EXPECT_EQ(FormatOf(second), (Format{22050, 1}));
    EXPECT_EQ(ReadAll(second), Pattern(0, 70000, 1));
}

TEST(WaveStorage, OpeningAgainStartsOverAndAnEmptySessionGivesAnEmptyWave) {
    Storage s;
    ASSERT_EQ(s.sink->Open(), S_OK);
    ASSERT_EQ(s.Write(Pattern(0, 10, 2)), S_OK);
    ASSERT_EQ(s.sink->Open(), S_OK);  // the unfinished run is dropped
    ASSERT_EQ(s.Write(Pattern(5, 3, 2)), S_OK);
    ASSERT_EQ(s.sink->Close(), S_OK);
    ASSERT_EQ(s.sink->Open(), S_OK);
    ASSERT_EQ(s.sink->Close(), S_OK);
    CComPtr<IWaveData> a, b, c;
    ASSERT_EQ(s.storage->GetWave(&a), S_OK);
    ASSERT_EQ(s.storage->GetWave(&b), S_OK);
    EXPECT_EQ(s.storage->GetWave(&c), S_FALSE);
    EXPECT_EQ(ReadAll(a), Pattern(5, 3, 2));
    EXPECT_EQ(LengthOf(b), 0);
}

TEST(WaveStorage, RefusesBadCallsAndLeavesTheCallersArrayAlone) {
    Storage s;
    CSafeArray ints(VT_I4, 4);
    CSafeArray odd(VT_R4, 3);
    CSafeArray block = FloatBlock({0.25f, -0.5f});
    CComPtr<IWaveData> out;
    EXPECT_EQ(s.sink->Write(block), E_UNEXPECTED);  // not open
    EXPECT_EQ(s.sink->Close(), E_UNEXPECTED);
    EXPECT_EQ(s.sink->SetFormat(0, 2), E_INVALIDARG);
    EXPECT_EQ(s.sink->SetFormat(44100, 0), E_INVALIDARG);
    EXPECT_EQ(s.storage->SetSampleFormat(12, 0), E_INVALIDARG);
    EXPECT_EQ(s.storage->SetSampleFormat(16, 3), E_INVALIDARG);
    EXPECT_EQ(s.storage->AddSource(nullptr), E_INVALIDARG);
    EXPECT_EQ(s.storage->AddSource(s.storage), E_INVALIDARG);  // not an effect
    EXPECT_EQ(s.storage->GetWave(nullptr), E_POINTER);
    EXPECT_EQ(s.storage->Recover(nullptr, nullptr, &out), E_INVALIDARG);
    ASSERT_EQ(s.sink->Open(), S_OK);
    EXPECT_EQ(s.sink->Write(ints), E_INVALIDARG);
    EXPECT_EQ(s.sink->Write(odd), E_INVALIDARG);  // 3 samples, 2 channels
    EXPECT_EQ(s.sink->Write(nullptr), E_POINTER);
    ASSERT_EQ(s.storage->SetSampleFormat(8, 2), S_OK);
    ASSERT_EQ(s.sink->Write(block), S_OK);
    EXPECT_EQ(block.data<float>()[0], 0.25f);
    EXPECT_EQ(block.data<float>()[1], -0.5f);
    ASSERT_EQ(s.sink->Close(), S_OK);
    ASSERT_EQ(s.storage->GetWave(&out), S_OK);
    EXPECT_EQ(LengthOf(out), 1);
}

// The block and peak-record checksums: CRC-32 as zlib defines it, bit by bit, for every
// length around the fast path's 16- and 64-byte steps, any alignment, any starting value,
// and continued over pieces that do not end on those steps.
std::uint32_t BitwiseStorageCrc32(const unsigned char* p, std::size_t bytes, std::uint32_t crc) {
    crc = ~crc;
    for (std::size_t i = 0; i < bytes; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST(StoreWriter, BlockChecksumsAreZlibsCrc32) {
    EXPECT_EQ(sonorith::Crc32("123456789", 9), 0xCBF43926u);
    std::mt19937 random(5);
    std::vector<unsigned char> bytes(9000);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
    std::vector<std::size_t> lengths(300);
    std::iota(lengths.begin(), lengths.end(), 0);
    lengths.insert(lengths.end(), {1023, 1024, 4096 + 48, 8191});
    for (std::size_t length : lengths)
        for (std::size_t offset : {0, 1, 8, 15}) {
            const std::uint32_t start = length % 3 ? std::uint32_t(random()) : 0;
            ASSERT_EQ(sonorith::Crc32(bytes.data() + offset, length, start),
                      BitwiseStorageCrc32(bytes.data() + offset, length, start))
                << length << " at " << offset;
        }
    const std::uint32_t whole = sonorith::Crc32(bytes.data(), bytes.size());
    for (std::size_t split : {1, 63, 65, 100, 4099}) {
        EXPECT_EQ(sonorith::Crc32(bytes.data() + split, bytes.size() - split, sonorith::Crc32(bytes.data(), split)), whole)
            << split;
        // A block's payload is summed up apart and put behind its header afterwards.
        EXPECT_EQ(sonorith::Crc32Combine(sonorith::Crc32(bytes.data(), split),
                                         sonorith::Crc32(bytes.data() + split, bytes.size() - split),
                                         bytes.size() - split),
                  whole)
            << split;
    }
    // Lengths far past the bytes at hand: the zeros A is moved on by, against zeros hashed.
    std::vector<unsigned char> zeros(std::size_t(1) << 20);
    for (std::size_t length : {std::size_t(0), std::size_t(1), std::size_t(4097), zeros.size()})
        EXPECT_EQ(sonorith::Crc32Combine(0x12345678u, sonorith::Crc32(zeros.data(), length), length),
                  sonorith::Crc32(zeros.data(), length, 0x12345678u))
            << length;
}

TEST(StoreWriter, RefusesAFormatItCannotStoreAndStaysClosed) {
    const std::pair<std::int32_t, int> formats[] = {{0, 2}, {-44100, 2}, {44100, 0}, {44100, -1}, {44100, 65}};
    for (auto [rate, channels] : formats) {
        SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
        sonorith::StoreWriter writer(win::GetTempPath());
        EXPECT_EQ(writer.Begin(rate, channels), E_INVALIDARG);
        EXPECT_FALSE(writer.IsOpen());
        const float frames[4] = {};
        EXPECT_EQ(writer.Write(frames, 2), E_UNEXPECTED);
    }
}

// 16-bit frames handed over as integers must be stored exactly as the floats they
// stand for would be: the same blocks, CRCs and peaks, whatever the stored format.
TEST(StoreWriter, SixteenBitFramesAreStoredAsTheFloatsTheyStandFor) {
    const std::pair<int, int> formats[] = {{16, 0}, {16, 1}, {8, 0}, {24, 0}, {32, 0}};
    for (auto [bits, dither] : formats)
        for (int channels : {1, 2, 3}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, dither " + std::to_string(dither) + ", " +
                         std::to_string(channels) + " channels");
            const std::int64_t frames = kBlock + 4567;
            std::vector<std::int16_t> ints(std::size_t(frames) * std::size_t(channels));
            std::mt19937 random(7);
            for (auto& v : ints) v = std::int16_t(std::int32_t(random() % 65536) - 32768);
            ints[0] = -32768;
            ints[1] = 32767;
            std::vector<float> floats(ints.size());
            for (std::size_t i = 0; i < ints.size(); ++i) floats[i] = float(ints[i]) / 32768.0f;

            std::shared_ptr<const sonorith::Store> stores[2];
            for (int asInts = 0; asInts < 2; ++asInts) {
                sonorith::StoreWriter writer(win::GetTempPath());
                ASSERT_EQ(writer.Begin(44100, channels), S_OK);
                writer.SetSampleFormat(bits, dither);
                // Pieces that do not line up with blocks or peak buckets.
                for (std::int64_t at = 0; at < frames; at += 12345) {
                    const std::int64_t n = std::min<std::int64_t>(12345, frames - at);
                    const std::size_t offset = std::size_t(at) * std::size_t(channels);
                    ASSERT_EQ(asInts ? writer.WritePcm16(ints.data() + offset, n)
                                     : writer.Write(floats.data() + offset, n),
                              S_OK);
                }
                ASSERT_EQ(writer.Finish(&stores[asInts]), S_OK);
            }
            const std::size_t header = sonorith::file::kFileHeaderBytes;
            const std::string a = testcommon::ReadWholeFile(stores[0]->File()->AudioPath()), b = testcommon::ReadWholeFile(stores[1]->File()->AudioPath());
            ASSERT_GT(a.size(), header);
            EXPECT_TRUE(a.substr(header) == b.substr(header)) << "the stored blocks differ";
            const sonorith::PeakIndex &pa = stores[0]->Peaks(), &pb = stores[1]->Peaks();
            ASSERT_EQ(pa.Level1Count(), pb.Level1Count());
            ASSERT_EQ(pa.Level2Count(), pb.Level2Count());
            const std::size_t pair = 2 * std::size_t(channels) * sizeof(float);
            EXPECT_EQ(std::memcmp(pa.Level1(0), pb.Level1(0), std::size_t(pa.Level1Count()) * pair), 0);
            EXPECT_EQ(std::memcmp(pa.Level2(0), pb.Level2(0), std::size_t(pa.Level2Count()) * pair), 0);
        }
}

// ---- sample formats -----------------------------------------------------------------

struct QuantCase {
    SHORT bits;
    LONG dither;
    double maxErrorLsb;      // per sample, for a signal well inside full scale
    bool keepsDcBelowOneLsb;  // the mean of a 0.3 LSB level survives
    bool silenceStaysSilent;
};

void PrintTo(const QuantCase& q, std::ostream* os) { *os << q.bits << " bits, dither mode " << q.dither; }

class Quantisation : public ::testing::TestWithParam<QuantCase> {};

TEST_P(Quantisation, StoredValuesAreOnTheGridWithTheErrorTheModeGives) {
    const QuantCase q = GetParam();
    const double lsb = std::ldexp(1.0, -(q.bits - 1));
    const int n = 40000;
    std::vector<float> sine(n), dc(n, float(0.3 * lsb)), silence(n, 0.0f);
    for (int i = 0; i < n; ++i) sine[size_t(i)] = float(0.7 * std::sin(i * 0.01));
    auto stored = [&](const std::vector<float>& v) { return ReadAll(Stored(v, 44100, 1, q.bits, q.dither)); };

    const std::vector<float> s = stored(sine);
    double worst = 0;
    for (int i = 0; i < n; ++i) {
        const double steps = double(s[size_t(i)]) / lsb;
        ASSERT_EQ(steps, std::round(steps)) << "sample " << i << " is not on the " << q.bits << "-bit grid";
        worst = std::max(worst, std::abs(double(s[size_t(i)]) - sine[size_t(i)]) / lsb);
    }
    EXPECT_LE(worst, q.maxErrorLsb);

    const std::vector<float> d = stored(dc);
    const double mean = std::accumulate(d.begin(), d.end(), 0.0) / n / lsb;
    EXPECT_NEAR(mean, q.keepsDcBelowOneLsb ? 0.3 : 0.0, 0.01);

    const std::vector<float> z = stored(silence);
    EXPECT_EQ(std::all_of(z.begin(), z.end(), [](float v) { return v == 0.0f; }), q.silenceStaysSilent);

    const std::vector<float> clipped = stored({2.0f, -2.0f});
    EXPECT_EQ(clipped[0], float(1.0 - lsb));
    EXPECT_EQ(clipped[1], -1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    BitsAndDither, Quantisation,
    ::testing::Values(QuantCase{8, 0, 0.5, false, true}, QuantCase{8, 1, 1.0, true, true},
                      QuantCase{8, 2, 3.0, true, false}, QuantCase{16, 0, 0.5, false, true},
                      QuantCase{16, 1, 1.0, true, true}, QuantCase{16, 2, 3.0, true, false},
                      QuantCase{24, 0, 0.5, false, true}, QuantCase{24, 1, 1.0, true, true},
                      QuantCase{24, 2, 3.0, true, false}),
    [](const auto& info) {
        return std::to_string(info.param.bits) + "bit_mode" + std::to_string(info.param.dither);
    });

TEST(WaveStorage, FloatKeepsEverySampleAndNoNonNumbers) {
    std::vector<float> v = {0.1234567f, -3.5f, 1e-30f, std::nanf(""), INFINITY};
    EXPECT_EQ(ReadAll(Stored(v, 44100, 1, 32)), (std::vector<float>{0.1234567f, -3.5f, 1e-30f, 0.0f, 0.0f}));
}

TEST(WaveStorage, ASampleFormatChangeAppliesFromTheNextFrameOn) {
    Storage s;
    ASSERT_EQ(s.sink->SetFormat(44100, 1), S_OK);
    ASSERT_EQ(s.sink->Open(), S_OK);
    ASSERT_EQ(s.Write({0.1f, 0.2f}), S_OK);
    ASSERT_EQ(s.storage->SetSampleFormat(8, 0), S_OK);
    ASSERT_EQ(s.Write({0.1f, 0.2f}), S_OK);
    ASSERT_EQ(s.sink->Close(), S_OK);
    CComPtr<IWaveData> w;
    ASSERT_EQ(s.storage->GetWave(&w), S_OK);
    EXPECT_EQ(ReadAll(w), (std::vector<float>{0.1f, 0.2f, 13 / 128.0f, 26 / 128.0f}));
}

// ---- effects while writing ----------------------------------------------------------

// An effect with nothing to set up, keep or name; the tests' effects add Process and
// Drain.
template <class Derived>
class PlainEffect : public ComObject<Derived, IAudioTransform> {
public:
    HRESULT GetPages(CAUUID*) override { return E_NOTIMPL; }
    HRESULT Reset() override { return S_OK; }
    HRESULT Init(LONG, SHORT) override { return S_OK; }
    HRESULT GetSizeMax(ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT Save(IStream*) override { return E_NOTIMPL; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
    HRESULT SetRange(LONGLONG, LONGLONG) override { return S_OK; }
};

// Halves every sample in place.
class Halve : public PlainEffect<Halve> {
public:
    HRESULT Process(SAFEARRAY* block, SAFEARRAY** out) override {
        for (ULONG i = 0; i < SafeArrayElementCount(block); ++i) static_cast<float*>(block->pvData)[i] *= 0.5f;
        *out = nullptr;
        return S_OK;
    }
    HRESULT Drain(SAFEARRAY** tail) override { *tail = nullptr; return S_OK; }
};

// Delays by one mono sample through new arrays; the held sample comes out at the end.
class DelayOne : public PlainEffect<DelayOne> {
public:
    HRESULT Process(SAFEARRAY* block, SAFEARRAY** out) override {
        const ULONG n = SafeArrayElementCount(block);
        *out = SafeArrayCreateVector(VT_R4, 0, n);
        auto* in = static_cast<float*>(block->pvData);
        auto* o = static_cast<float*>((*out)->pvData);
        for (ULONG i = 0; i < n; ++i) {
            o[i] = held_;
            held_ = in[i];
        }
        return S_OK;
    }
    HRESULT Drain(SAFEARRAY** tail) override {
        *tail = SafeArrayCreateVector(VT_R4, 0, 1);
        static_cast<float*>((*tail)->pvData)[0] = held_;
        return S_OK;
    }

private:
    float held_ = 0;
};

TEST(WaveStorage, AppliesAddedEffectsInOrderToEveryBlockAndTheirTails) {
    Storage s;
    ASSERT_EQ(s.storage->AddSource(MakeComObject<DelayOne>()->GetUnknown()), S_OK);
    ASSERT_EQ(s.storage->AddSource(MakeComObject<Halve>()->GetUnknown()), S_OK);
    ASSERT_EQ(s.sink->SetFormat(44100, 1), S_OK);
    ASSERT_EQ(s.sink->Open(), S_OK);
    CSafeArray block = FloatBlock({0.5f, 1.0f});
    ASSERT_EQ(s.sink->Write(block), S_OK);
    EXPECT_EQ(block.data<float>()[0], 0.5f);  // processed on a copy
    ASSERT_EQ(s.Write({-1.0f}), S_OK);
    ASSERT_EQ(s.sink->Close(), S_OK);
    CComPtr<IWaveData> w;
    ASSERT_EQ(s.storage->GetWave(&w), S_OK);
    EXPECT_EQ(ReadAll(w), (std::vector<float>{0.0f, 0.25f, 0.5f, -0.5f}));
}

// Passes blocks on unchanged and records how it is set up; Init, Process from its
// second block on, and Drain give the results a case asks for.
class Probe : public PlainEffect<Probe> {
public:
    HRESULT Init(LONG rate, SHORT channels) override {
        inits.push_back({rate, channels});
        return initResult;
    }
    HRESULT Process(SAFEARRAY*, SAFEARRAY** out) override {
        *out = nullptr;
        return blocks++ == 0 ? S_OK : processResult;
    }
    HRESULT Drain(SAFEARRAY** tail) override {
        *tail = nullptr;
        return drainResult;
    }
    std::vector<Format> inits;
    HRESULT initResult = S_OK, processResult = S_OK, drainResult = S_OK;
    int blocks = 0;
};

TEST(WaveStorage, SetsEffectsUpForTheRunsFormatAndAnEffectsFailureEndsTheRunWithNothingKept) {
    struct Case {
        const char* what;
        std::vector<Format> runs;  // one run each, of two blocks
        HRESULT init, process, drain;
        std::vector<Format> inits;  // what the storage asked of the effect
        HRESULT open, secondWrite, close;
    };
    const Case cases[] = {
        {"one run", {{44100, 1}}, S_OK, S_OK, S_OK, {{44100, 1}}, S_OK, S_OK, S_OK},
        {"set up already for the same format", {{44100, 1}, {44100, 1}}, S_OK, S_OK, S_OK, {{44100, 1}}, S_OK,
         S_OK, S_OK},
        {"a run of another format", {{44100, 1}, {48000, 2}}, S_OK, S_OK, S_OK, {{44100, 1}, {48000, 2}}, S_OK,
         S_OK, S_OK},
        {"set-up fails", {{44100, 1}}, E_OUTOFMEMORY, S_OK, S_OK, {{44100, 1}}, E_OUTOFMEMORY, E_UNEXPECTED,
         E_UNEXPECTED},
        {"processing fails", {{44100, 1}}, S_OK, E_ABORT, S_OK, {{44100, 1}}, S_OK, E_ABORT, E_ABORT},
        {"draining fails", {{44100, 1}}, S_OK, S_OK, E_FAIL, {{44100, 1}}, S_OK, S_OK, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Storage s;
        CComPtr<Probe> probe = MakeComObject<Probe>();
        probe->initResult = c.init;
        probe->processResult = c.process;
        probe->drainResult = c.drain;
        ASSERT_EQ(s.storage->AddSource(probe->GetUnknown()), S_OK);
        EXPECT_TRUE(probe->inits.empty()) << "set up before the run's format is known";
        for (const Format& f : c.runs) {
            ASSERT_EQ(s.sink->SetFormat(f.rate, f.channels), S_OK);
            probe->blocks = 0;
            EXPECT_EQ(s.sink->Open(), c.open);
            (void)s.Write(Pattern(0, 100, f.channels));
            EXPECT_EQ(s.Write(Pattern(100, 100, f.channels)), c.secondWrite);
            EXPECT_EQ(s.sink->Close(), c.close);
            CComPtr<IWaveData> w;
            if (SUCCEEDED(c.close)) {
                ASSERT_EQ(s.storage->GetWave(&w), S_OK);
                EXPECT_EQ(ReadAll(w), Pattern(0, 200, f.channels));
            } else {
                EXPECT_EQ(s.storage->GetWave(&w), S_FALSE) << "nothing of a failed run is handed out";
            }
        }
        EXPECT_EQ(probe->inits, c.inits);
        // The failure belonged to that run: the next one starts afresh.
        probe->initResult = probe->processResult = probe->drainResult = S_OK;
        ASSERT_EQ(s.sink->Open(), S_OK);
        ASSERT_EQ(s.Write(Pattern(0, 300, c.runs.back().channels)), S_OK);
        ASSERT_EQ(s.sink->Close(), S_OK);
        CComPtr<IWaveData> w;
        ASSERT_EQ(s.storage->GetWave(&w), S_OK);
        EXPECT_EQ(LengthOf(w), 300);
    }
}

// ---- temporary files ------------------------------------------------------------------

TEST(WaveStorage, AFullDiskIsReportedAndKeepsWhatWasStored) {
    pid_t pid = fork();
    if (pid == 0) {
        // Files may not grow past 1 MB in this process; writes beyond fail with EFBIG.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        Storage s;
        s.sink->SetFormat(44100, 2);
        s.sink->Open();
        s.Write(Pattern(0, 1000, 2));
        s.sink->Close();
        CComPtr<IWaveData> early;
        s.storage->GetWave(&early);
        s.sink->Open();
        HRESULT hr = S_OK;
        for (int i = 0; i < 10 && hr == S_OK; ++i) hr = s.Write(Pattern(0, kBlock, 2));
        const bool reported = FAILED(hr);
        const bool closeFails = FAILED(s.sink->Close());
        const bool readable = ReadAll(early) == Pattern(0, 1000, 2);
        // The run's whole blocks that reached the disk are still handed out.
        CComPtr<IWaveData> partial;
        const bool kept = s.storage->GetWave(&partial) == S_OK && LengthOf(partial) == kBlock &&
                          ReadAll(partial) == Pattern(0, kBlock, 2);
        _exit(reported && closeFails && readable && kept ? 0 : 1);
    }
    int status = -1;
    ASSERT_TRUE(testcommon::WaitChild(pid, &status)) << "the writing process did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(WaveStorage, FilesGoWhenNothingUsesThemAndAtShutdown) {
    const std::string tmp = win::GetTempPath();
    const std::string mine = "sonavelle_audio_" + std::to_string(getpid()) + "_";
    const auto before = FilesStartingWith(tmp, mine);
    {
        CComPtr<IWaveData> w = Stored(Pattern(0, 1000, 2), 44100, 2);
        const auto during = FilesStartingWith(tmp, mine);
        ASSERT_EQ(during.size(), before.size() + 1);
        EXPECT_TRUE(Exists(PeaksPathOf(during.back())));
    }
    EXPECT_EQ(FilesStartingWith(tmp, mine), before);

    CComPtr<IWaveData> kept = Stored(Pattern(0, 1000, 2), 44100, 2);
    ASSERT_EQ(FilesStartingWith(tmp, mine).size(), before.size() + 1);
    EXPECT_EQ(EngineShutdown(), S_OK);
    EXPECT_TRUE(FilesStartingWith(tmp, mine).empty());
    EXPECT_TRUE(FilesStartingWith(tmp, "sonavelle_peaks_" + std::to_string(getpid()) + "_").empty());
    EXPECT_EQ(ReadAll(kept), Pattern(0, 1000, 2)) << "live audio stays readable after shutdown";
}

// Whether files in `folder` can have holes punched into them.
bool PunchesHoles(const std::string& folder) {
    const std::string path = folder + "punch-probe-" + std::to_string(getpid());
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const std::string bytes(1 << 20, 'x');
    bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && fsync(fd) == 0;
    struct stat before{}, after{};
    ok = ok && fstat(fd, &before) == 0 &&
         fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size())) == 0 &&
         fstat(fd, &after) == 0 && after.st_blocks < before.st_blocks;
    close(fd);
    unlink(path.c_str());
    return ok;
}

LONGLONG AllocatedBytes(const std::vector<std::string>& files) {
    LONGLONG bytes = 0;
    for (const std::string& f : files) {
        struct stat st{};
        if (stat(f.c_str(), &st) == 0) bytes += LONGLONG(st.st_blocks) * 512;
    }
    return bytes;
}

// Whether some of `fd`'s bytes still wait for the file system to give them a place on the
// disk (written, but not yet handed to the disk); nullopt where it does not tell.
std::optional<bool> AwaitsWriteback(int fd) {
    constexpr unsigned kExtents = 64;
    std::vector<std::uint64_t> buffer((sizeof(fiemap) + kExtents * sizeof(fiemap_extent)) / 8 + 1);
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_extent_count = kExtents;
    if (ioctl(fd, FS_IOC_FIEMAP, map) != 0) return std::nullopt;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i)
        if (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_DELALLOC) return true;
    return false;
}

TEST(WaveStorage, AFinishedRunGoesToTheDiskAtOnceAndItsFileStillGoesWithItsLastUser) {
    const std::string tmp = win::GetTempPath();
    const std::string mine = "sonavelle_audio_" + std::to_string(getpid()) + "_";
    const auto before = FilesStartingWith(tmp, mine);
    // Four seconds of stereo float: more than the system is left to write back by itself.
    CComPtr<IWaveData> w = Stored(Pattern(0, 4 * 44100, 2), 44100, 2);
    const auto during = FilesStartingWith(tmp, mine);
    ASSERT_EQ(during.size(), before.size() + 1);
    const int fd = open(during.back().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (!AwaitsWriteback(fd)) {
        close(fd);
        GTEST_SKIP() << "the file system of " << tmp << " does not tell where its files' bytes are";
    }
    // The system itself would only come round to it half a minute after the write.
    EXPECT_TRUE(testcommon::WaitFor([&] { return AwaitsWriteback(fd) == false; }, 15))
        << "the finished run still waits for the system's write-back";
    close(fd);
    w.Release();
    EXPECT_EQ(FilesStartingWith(tmp, mine), before);
    // Released while its write-back may still be on its way: gone all the same.
    Stored(Pattern(0, 4 * 44100, 2), 44100, 2).Release();
    EXPECT_EQ(FilesStartingWith(tmp, mine), before);
}

TEST(WaveStorage, GivesTheSpaceOfRunsNothingRefersToBackWhileTheDocumentIsOpen) {
    const std::string tmp = win::GetTempPath();
    if (!PunchesHoles(tmp)) GTEST_SKIP() << "the file system of " << tmp << " cannot punch holes";
    constexpr LONGLONG kRun = 44100;  // a second of stereo float: 352 800 bytes
    constexpr LONGLONG kLastFirst = 7000000;
    // In a child, so that its files can be recovered after it is killed.
    const pid_t pid = StartChild([&] {
        auto* doc = new UndoDocument;  // alive until the process is killed
        Storage s;
        s.storage->SetSampleFormat(32, 0);
        s.sink->SetFormat(44100, 2);
        auto run = [&](LONGLONG first) {
            s.sink->Open();
            s.Write(Pattern(first, kRun, 2));
            s.sink->Close();
            CComPtr<IWaveData> w;
            s.storage->GetWave(&w);
            return w;
        };
        doc->wave->Assign(run(0), 0, kRun);
        for (int i = 1; i <= 8; ++i) run(i * kRun);  // effect results thrown away
        s.sink->Open();
        s.Write(Pattern(0, kRun, 2));
        run(9 * kRun);  // opening again dropped the run before
        // A redo step that a later edit clears.
        doc->wave->BeginEdit(1, Text("Einfügen"));
        doc->wave->Insert(kRun, run(10 * kRun), 0, kRun);
        doc->wave->EndEdit();
        doc->UndoSteps(-1);
        doc->wave->BeginEdit(1, Text("Einfügen"));
        doc->wave->Insert(0, run(kLastFirst), 0, kRun);
        doc->wave->EndEdit();
    });
    const auto mine = [&](const char* kind) {
        return FilesStartingWith(tmp, std::string("sonavelle_") + kind + "_" + std::to_string(pid) + "_");
    };
    const auto audio = mine("audio"), peaks = mine("peaks");
    const LONGLONG live = 2 * kRun * 2 * 4;  // the first and the last run
    // Thirteen runs were written; what stays beyond the live two is at most a few
    // file-system blocks at the edges of each run given back. The file system may
    // show blocks it is still releasing for a moment when the disk is busy.
    const LONGLONG bound = live + 13 * 16384;
    LONGLONG allocated = 0;
    testcommon::WaitFor([&] { return (allocated = AllocatedBytes(audio) + AllocatedBytes(peaks)) <= bound; });
    Kill(pid);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_LE(allocated, bound) << "allocated bytes of the temporary files";
    // The runs given back read as holes, and recovery steps over them to the last run.
    CComPtr<IWaveData> data;
    ASSERT_EQ(Recover(audio[0], PeaksPathOf(audio[0]), &data), S_OK);
    EXPECT_EQ(ReadAll(data), Pattern(kLastFirst, kRun, 2));
    data.Release();
    for (const auto& f : {audio, peaks})
        for (const std::string& path : f) unlink(path.c_str());
}

TEST(WaveStorage, UsesTheSharedTemporaryFolderSettingElseFallsBack) {
    const std::string folder = win::GetTempPath() + "shared-temp";
    ASSERT_TRUE(win::CreateDirectories(folder));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Brimwick\\Common\\Directories", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetStringValue(key, "Temporary", folder + "\\"), ERROR_SUCCESS);
    // Only the files this test makes count: others (earlier tests, a running editor)
    // may have theirs in the same folders.
    const auto sharedBefore = FilesStartingWith(folder + "/", "sonavelle_audio_");
    {
        CComPtr<IWaveData> w = Stored(Pattern(0, 10, 1), 44100, 1);
        EXPECT_EQ(FilesStartingWith(folder + "/", "sonavelle_audio_").size(), sharedBefore.size() + 1);
    }
    ASSERT_EQ(RegSetStringValue(key, "Temporary", folder + "/does-not-exist"), ERROR_SUCCESS);
    const auto fallBackBefore = FilesStartingWith(win::GetTempPath(), "sonavelle_audio_");
    {
        CComPtr<IWaveData> w = Stored(Pattern(0, 10, 1), 44100, 1);
        EXPECT_EQ(ReadAll(w), Pattern(0, 10, 1));
        EXPECT_EQ(FilesStartingWith(win::GetTempPath(), "sonavelle_audio_").size(), fallBackBefore.size() + 1);
    }
    RegDeleteValue(key, "Temporary");
    RegCloseKey(key);
}

// ---- recovery -----------------------------------------------------------------------

// A child that closes one short session, then records into a second one and is killed
// while that is still open.
struct KilledRecording {
    std::string audio, peaks;
    LONGLONG flushed;  // frames of the open session known to have reached the file
    LONGLONG written;  // frames written into it
};

// Frames in the whole blocks of an audio file, from their headers (64-byte file header,
// 48-byte block headers with the frames at byte 32 and the payload size at byte 36).
LONGLONG FramesInBlocks(const std::string& path) {
    const std::string bytes = testcommon::ReadWholeFile(path);
    LONGLONG frames = 0;
    for (size_t at = 64; at + 48 <= bytes.size();) {
        const auto* h = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        auto get32 = [h](int i) { return uint32_t(h[i] | h[i + 1] << 8 | h[i + 2] << 16 | uint32_t(h[i + 3]) << 24); };
        if (get32(0) != 0x4B4C4253 || at + 48 + get32(36) > bytes.size()) break;  // not all there yet
        frames += get32(32);
        at += 48 + get32(36);
    }
    return frames;
}

// With `stall`, the writer stops writing and the child is killed only once every
// frame it wrote has reached the file, which no further write brings about.
KilledRecording RecordAndKill(LONGLONG frames, bool stall) {
    pid_t pid = StartChild([&] {
        Storage s;
        s.storage->SetSampleFormat(16, 0);
        s.sink->SetFormat(48000, 2);
        s.sink->Open();
        s.Write(Pattern(1000000, 500, 2));
        s.sink->Close();
        s.sink->Open();
        for (LONGLONG at = 0; at < frames; at += 4800) s.Write(Pattern(at, std::min<LONGLONG>(4800, frames - at), 2));
        s.storage.p->AddRef();  // never released: the process dies with the files open
    });
    const auto files = FilesStartingWith(win::GetTempPath(), "sonavelle_audio_" + std::to_string(pid) + "_");
    EXPECT_EQ(files.size(), 1u);
    if (stall && !files.empty()) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (FramesInBlocks(files[0]) < 500 + frames && std::chrono::steady_clock::now() < deadline)
            usleep(20'000);
        EXPECT_EQ(FramesInBlocks(files[0]), 500 + frames) << "the stalled writer's frames never reached the file";
    }
    Kill(pid);
    KilledRecording r;
    if (!files.empty()) r.audio = files[0], r.peaks = PeaksPathOf(files[0]);
    // Whole blocks go to the file at once; the rest at the latest a second later.
    r.written = frames;
    r.flushed = stall ? frames : frames / kBlock * kBlock;
    return r;
}

// The recovery at start and the engine name a storage's peak file alike: by the audio
// file's name, whatever its folder is called.
TEST(Recovery, ThePeakFileIsNamedAfterTheAudioFileAlone) {
    const struct {
        const char* audio;
        const char* peaks;
    } cases[] = {
        {"/tmp/sonavelle_audio_12_3.tmp", "/tmp/sonavelle_peaks_12_3.tmp"},
        {"/tmp/sonavelle_audio_old/sonavelle_audio_12_3.tmp", "/tmp/sonavelle_audio_old/sonavelle_peaks_12_3.tmp"},
        {"/tmp/sonavelle_audio_old/take.wav", ""},
        {"sonavelle_audio_1_1.tmp", "sonavelle_peaks_1_1.tmp"},
    };
    for (const auto& c : cases) EXPECT_EQ(PeaksPathOf(c.audio), c.peaks) << c.audio;
}

TEST(Recovery, GivesEveryFlushedFrameOfTheLastSessionAndChangesNeitherFile) {
    // Three seconds at 48 kHz end inside a block.
    for (auto [frames, stall] : {std::pair<LONGLONG, bool>{3 * kBlock + 1000, false}, {1010, true}, {144000, true}}) {
        SCOPED_TRACE(frames);
        KilledRecording r = RecordAndKill(frames, stall);
        ASSERT_FALSE(r.audio.empty());
        const std::string audioBefore = testcommon::ReadWholeFile(r.audio), peaksBefore = testcommon::ReadWholeFile(r.peaks);
        CComPtr<IWaveData> data;
        ASSERT_EQ(Recover(r.audio, r.peaks, &data), S_OK);
        EXPECT_EQ(FormatOf(data), (Format{48000, 2}));
        const LONGLONG n = LengthOf(data);
        ASSERT_GE(n, r.flushed);
        ASSERT_LE(n, r.written) << "the tail may have been flushed by time";
        EXPECT_EQ(ReadAll(data), Pattern(0, n, 2));
        data.Release();
        EXPECT_EQ(testcommon::ReadWholeFile(r.audio), audioBefore);
        EXPECT_EQ(testcommon::ReadWholeFile(r.peaks), peaksBefore);
    }
}

// A damaged block costs its own frames, which read as silence: every intact block after
// it is kept. Only a file cut short ends the audio early.
TEST(Recovery, ADamagedBlockBecomesSilenceAndEveryIntactBlockIsKept) {
    KilledRecording r = RecordAndKill(4 * kBlock, false);
    ASSERT_FALSE(r.audio.empty());
    const std::string good = testcommon::ReadWholeFile(r.audio);
    // Where the blocks start, from their headers (64-byte file header, 48-byte block
    // headers, payload size at byte 36), and how many frames come before each.
    struct Block {
        size_t at;
        LONGLONG framesBefore;  // in the recording, the second session
    };
    std::vector<Block> blocks;
    LONGLONG frames = 0;
    for (size_t at = 64; at + 48 <= good.size();) {
        const auto* h = reinterpret_cast<const unsigned char*>(good.data() + at);
        const uint32_t payload = h[36] | h[37] << 8 | h[38] << 16 | uint32_t(h[39]) << 24;
        blocks.push_back({at, frames});
        if (blocks.size() > 1) frames += payload / 4;  // 16-bit stereo: 4 bytes a frame
        at += 48 + payload;
    }
    ASSERT_GE(blocks.size(), 5u);  // the short session, then the recording's blocks
    const LONGLONG all = frames;
    struct Case {
        const char* what;
        size_t offset;  // four bytes to flip, or where to cut the file
        bool cut;
        LONGLONG frames;
        LONGLONG silentFrom, silentTo;
    };
    const Case cases[] = {
        {"samples of the second block", blocks[2].at + 48 + 1000, false, all, blocks[2].framesBefore,
         blocks[3].framesBefore},
        {"header of the third block", blocks[3].at + 9, false, all, blocks[3].framesBefore, blocks[4].framesBefore},
        {"magic of the third block", blocks[3].at, false, all, blocks[3].framesBefore, blocks[4].framesBefore},
        {"samples of the recording's first block", blocks[1].at + 60, false, all, 0, blocks[2].framesBefore},
        {"file ends inside the third block", blocks[3].at + 5000, true, blocks[3].framesBefore, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        if (c.cut)
            bytes.resize(c.offset);
        else
            for (size_t i = 0; i < 4; ++i) bytes[c.offset + i] = char(bytes[c.offset + i] ^ 0x5A);
        const std::string copy = win::GetTempPath() + "sonavelle_audio_copy_" + std::to_string(n++) + ".tmp";
        Spit(copy, bytes);
        CComPtr<IWaveData> data;
        ASSERT_EQ(Recover(copy, PeaksPathOf(copy), &data), S_OK);
        ASSERT_EQ(LengthOf(data), c.frames);
        std::vector<float> expected = Pattern(0, c.frames, 2);
        std::fill(expected.begin() + c.silentFrom * 2, expected.begin() + c.silentTo * 2, 0.0f);
        EXPECT_TRUE(ReadAll(data) == expected);
    }
    Spit(r.audio + ".x", good.substr(0, 70));
    CComPtr<IWaveData> none;
    EXPECT_EQ(Recover(r.audio + ".x", "", &none), S_FALSE);
    EXPECT_EQ(none.p, nullptr);
    EXPECT_EQ(Recover(r.audio + ".missing", "", &none), STG_E_FILENOTFOUND);
}

TEST(Recovery, DamageAnywhereNeverYieldsWrongAudio) {
    // One short session, then one of five blocks (a sample format change closes a block).
    Storage s;
    ASSERT_EQ(s.sink->SetFormat(44100, 2), S_OK);
    ASSERT_EQ(s.sink->Open(), S_OK);
    ASSERT_EQ(s.Write(Pattern(1000000, 1000, 2)), S_OK);
    ASSERT_EQ(s.sink->Close(), S_OK);
    ASSERT_EQ(s.sink->Open(), S_OK);
    for (int b = 0; b < 5; ++b) {
        ASSERT_EQ(s.storage->SetSampleFormat(b % 2 ? 16 : 32, 0), S_OK);
        ASSERT_EQ(s.Write(Pattern(300 * b, 300, 2)), S_OK);
    }
    ASSERT_EQ(s.sink->Close(), S_OK);
    const auto files = FilesStartingWith(win::GetTempPath(), "sonavelle_audio_" + std::to_string(getpid()) + "_");
    ASSERT_EQ(files.size(), 1u);
    const std::string good = testcommon::ReadWholeFile(files[0]);
    std::mt19937 rng(17);
    const std::string copy = win::GetTempPath() + "sonavelle_audio_damaged.tmp";
    for (int round = 0; round < 300; ++round) {
        std::string bytes = good;
        const size_t at = std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng);
        if (round % 3 == 0)
            bytes.resize(at);
        else
            bytes[at] = char(bytes[at] ^ (1 << (round % 8)));
        Spit(copy, bytes);
        CComPtr<IWaveData> data;
        const HRESULT hr = Recover(copy, "", &data);
        ASSERT_TRUE(hr == S_OK || hr == S_FALSE) << round;
        if (hr != S_OK) continue;
        const LONGLONG n = LengthOf(data);
        const std::vector<float> got = ReadAll(data);
        // Whole blocks of the last intact session, one damaged block of it as silence,
        // and nothing else.
        if (got.size() == 2000) {
            EXPECT_EQ(got, Pattern(1000000, 1000, 2)) << round;
            continue;
        }
        ASSERT_TRUE(n % 300 == 0 && n <= 1500) << round << ": " << n << " frames";
        int silent = 0;
        for (LONGLONG b = 0; b < n / 300; ++b) {
            const std::vector<float> block(got.begin() + b * 600, got.begin() + (b + 1) * 600);
            if (block == std::vector<float>(600, 0.0f))
                ++silent;
            else
                EXPECT_EQ(block, Pattern(300 * b, 300, 2)) << round << ": block " << b;
        }
        EXPECT_LE(silent, 1) << round;
    }
}

TEST(Recovery, SkipsTheLockedFilesOfARunningInstance) {
    Storage s;
    ASSERT_EQ(s.sink->Open(), S_OK);
    ASSERT_EQ(s.Write(Pattern(0, kBlock, 2)), S_OK);  // one whole block reaches the file
    const auto files = FilesStartingWith(win::GetTempPath(), "sonavelle_audio_" + std::to_string(getpid()) + "_");
    ASSERT_EQ(files.size(), 1u);
    const std::string path = files[0];
    // Another process, as a second instance would, is refused.
    pid_t pid = fork();
    if (pid == 0) {
        CComPtr<IWaveData> data;
        _exit(Recover(path, PeaksPathOf(path), &data) == S_OK ? 1 : 0);
    }
    int status = -1;
    ASSERT_TRUE(testcommon::WaitChild(pid, &status)) << "the recovering process did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "recovered a live file";
    CComPtr<IWaveData> data;
    EXPECT_LT(Recover(path, PeaksPathOf(path), &data), 0);
    // The owner goes on undisturbed.
    ASSERT_EQ(s.Write(Pattern(kBlock, 10, 2)), S_OK);
    ASSERT_EQ(s.sink->Close(), S_OK);
    ASSERT_EQ(s.storage->GetWave(&data), S_OK);
    EXPECT_EQ(LengthOf(data), kBlock + 10);
}

TEST(Recovery, AnAssignedFileIsAdoptedAndGoesAtShutdownADeclinedOneStays) {
    KilledRecording adopted = RecordAndKill(1010, true);
    KilledRecording declined = RecordAndKill(1010, true);
    ASSERT_FALSE(adopted.audio.empty());
    ASSERT_FALSE(declined.audio.empty());
    {
        CComPtr<IWaveData> data;
        ASSERT_EQ(Recover(adopted.audio, adopted.peaks, &data), S_OK);
        auto wave = Create<IEditableWave>(CLSID_EditableWave);
        ASSERT_EQ(wave->Assign(data, 0, LengthOf(data)), S_OK);
        EXPECT_EQ(ReadAll(wave), Pattern(0, 1010, 2));
        CComPtr<IWaveData> again;
        EXPECT_LT(Recover(adopted.audio, adopted.peaks, &again), 0) << "an adopted file is held";
        CComPtr<IWaveData> other;
        ASSERT_EQ(Recover(declined.audio, declined.peaks, &other), S_OK);
    }
    EXPECT_TRUE(Exists(adopted.audio)) << "kept until the clean shutdown";
    EXPECT_EQ(EngineShutdown(), S_OK);
    EXPECT_FALSE(Exists(adopted.audio));
    EXPECT_FALSE(Exists(adopted.peaks));
    EXPECT_TRUE(Exists(declined.audio));
    EXPECT_TRUE(Exists(declined.peaks));
}

TEST(Recovery, RebuildsPeaksWhenThePeakFileIsMissingOrStale) {
    KilledRecording r = RecordAndKill(3 * kBlock, false);
    ASSERT_FALSE(r.audio.empty());
    Spit(r.peaks, "not a peak file");
    // Taking the audio into a wave adopts the file, so the second case works on a copy.
    const std::string copy = win::GetTempPath() + "sonavelle_audio_copy.tmp";
    Spit(copy, testcommon::ReadWholeFile(r.audio));
    for (auto [audio, peaks] : {std::pair{r.audio, r.peaks}, {copy, PeaksPathOf(copy)}}) {
        CComPtr<IWaveData> data;
        ASSERT_EQ(Recover(audio, peaks, &data), S_OK);
        auto wave = Create<IEditableWave>(CLSID_EditableWave);
        ASSERT_EQ(wave->Assign(data, 0, LengthOf(data)), S_OK);
        CSafeArray peaksArray(VT_R4, 2 * 2 * 3);
        ASSERT_EQ(wave->GetPeaks(0, 3 * kBlock, peaksArray), S_OK);
        const std::vector<float> all = ReadAll(data);
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 2; ++c) {
                float mn = INFINITY, mx = -INFINITY;
                for (LONGLONG f = b * kBlock; f < (b + 1) * kBlock; ++f) {
                    mn = std::min(mn, all[size_t(f * 2 + c)]);
                    mx = std::max(mx, all[size_t(f * 2 + c)]);
                }
                EXPECT_EQ(peaksArray.data<float>()[(b * 2 + c) * 2], mn);
                EXPECT_EQ(peaksArray.data<float>()[(b * 2 + c) * 2 + 1], mx);
            }
    }
    EXPECT_EQ(testcommon::ReadWholeFile(r.peaks), "not a peak file");
}

// ---- durability -----------------------------------------------------------------------

// Only a recording's session is synced by time, so a power loss costs it at most about a
// second. Others (imports, CD reads, hand-overs, effects) pay no sync while they write:
// a killed process loses nothing the page cache holds, and the edit journal syncs the
// audio it names before it names it.
TEST(StoreWriter, OnlyADurableSessionIsSyncedByTime) {
    for (bool durable : {false, true}) {
        SCOPED_TRACE(durable ? "a recording" : "an import");
        std::string folder = win::GetTempPath() + "sonavelle_sync_XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        folder += "/";
        std::shared_ptr<const sonorith::Store> store;
        {
            sonorith::StoreWriter writer(folder);
            ASSERT_EQ(writer.Begin(48000, 2, durable), S_OK);
            // Less than a block: only the timed flush puts it into the file.
            const std::vector<float> frames = Pattern(0, 1000, 2);
            ASSERT_EQ(writer.Write(frames.data(), 1000), S_OK);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            std::vector<std::string> files;
            while (std::chrono::steady_clock::now() < deadline) {
                files = FilesStartingWith(folder, "sonavelle_audio_");
                if (files.size() == 1 && FramesInBlocks(files[0]) == 1000) break;
                usleep(20'000);
            }
            ASSERT_EQ(files.size(), 1u);
            ASSERT_EQ(FramesInBlocks(files[0]), 1000) << "the timed flush never came";
            sonorith::flushtimer::Cancel(&writer);  // waits for the flush to have returned
            ASSERT_EQ(writer.Finish(&store), S_OK);
            EXPECT_EQ(store->File()->DurableAudioEnd(), durable ? std::int64_t(testcommon::ReadWholeFile(files[0]).size()) : 0);
        }
        store.reset();
        EXPECT_TRUE(FilesStartingWith(folder, "sonavelle_").empty());
        rmdir(folder.c_str());
    }
}

}  // namespace
