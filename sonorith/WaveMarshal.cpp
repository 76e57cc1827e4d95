// Audio by value through a stream: the marshalled form of an editable wave that other
// programs hand to the editor (format in common/engine/WaveMarshal.h).
#include "common/engine/WaveMarshal.h"

#include <array>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/com/Variant.h"
#include "sonorith/ClassTable.h"
#include "sonorith/Pcm16Sink.h"
#include "sonorith/core/Format.h"
#include "sonorith/core/SampleBlocks.h"

namespace sonorith {
namespace {

static_assert(std::endian::native == std::endian::little, "the marshalled samples are the host's floats");

constexpr LONGLONG kBlockFrames = 65536;

template <typename T>
void Put(BYTE* at, T value) {
    std::memcpy(at, &value, sizeof value);
}
template <typename T>
T Get(const BYTE* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

HRESULT WriteAll(IStream* stream, const void* data, std::size_t bytes) {
    const auto* p = static_cast<const BYTE*>(data);
    while (bytes > 0) {
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes, 1u << 30));
        ULONG written = 0;
        HRESULT hr = stream->Write(p, chunk, &written);
        if (FAILED(hr)) return hr;
        if (written == 0) return STG_E_WRITEFAULT;
        p += written;
        bytes -= written;
    }
    return S_OK;
}

HRESULT ReadAll(IStream* stream, void* data, std::size_t bytes) {
    auto* p = static_cast<BYTE*>(data);
    while (bytes > 0) {
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes, 1u << 30));
        ULONG read = 0;
        HRESULT hr = stream->Read(p, chunk, &read);
        if (FAILED(hr)) return hr;
        if (read == 0) return STG_E_READFAULT;
        p += read;
        bytes -= read;
    }
    return S_OK;
}

struct Header {
    LONG rate = 0;
    SHORT channels = 0;
    SHORT bits = 0;
    Encoding encoding = Encoding::Float32;  // of the samples as they cross
    std::uint64_t frames = 0;
    std::uint64_t sampleBytes = 0;
};

// Every field in range, and the sample bytes computed without overflow.
bool ParseHeader(const BYTE* h, Header* out) {
    if (std::memcmp(h, kWaveMarshalMagic, 4) != 0) return false;
    const std::uint32_t version = Get<std::uint32_t>(h + 4);
    if (version != kWaveMarshalVersion && version != kWaveMarshalFloatVersion) return false;
    const std::uint32_t rate = Get<std::uint32_t>(h + 8);
    const std::uint16_t channels = Get<std::uint16_t>(h + 12);
    const std::uint16_t bits = Get<std::uint16_t>(h + 14);
    const std::uint64_t frames = Get<std::uint64_t>(h + 16);
    if (rate == 0 || rate > std::uint32_t(kWaveMarshalMaxRate)) return false;
    if (channels == 0 || channels > std::uint16_t(kWaveMarshalMaxChannels)) return false;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    const Encoding encoding = version == kWaveMarshalFloatVersion ? Encoding::Float32 : EncodingForBits(bits);
    const std::uint64_t frameBytes = std::uint64_t(channels) * BytesPerSample(encoding);
    if (frames > std::uint64_t(std::numeric_limits<LONGLONG>::max()) / frameBytes) return false;
    *out = Header{LONG(rate), SHORT(channels), SHORT(bits), encoding, frames, frames * frameBytes};
    return true;
}

// What is left of the stream after its position, when it can tell.
bool Remaining(IStream* stream, std::uint64_t* bytes) {
    STATSTG stat;
    ULONGLONG position = 0;
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || FAILED(stream->Seek(0, STREAM_SEEK_CUR, &position)) ||
        position > stat.cbSize)
        return false;
    *bytes = stat.cbSize - position;
    return true;
}

// One block of the header's samples, as they crossed, into the open sink: 16-bit ones
// as they are, others as the floats they stand for.
HRESULT StoreBlock(const Header& h, IWaveSink* sink, IPcm16Sink* pcm16, const unsigned char* raw, LONGLONG frames,
                   CSafeArray& floats) {
    if (h.encoding == Encoding::Pcm16) return pcm16->WritePcm16(reinterpret_cast<const std::int16_t*>(raw), frames);
    const std::size_t count = std::size_t(frames) * std::size_t(h.channels);
    if (!floats.get() || floats.size() != count) floats.Attach(SafeArrayCreateVector(VT_R4, 0, ULONG(count)));
    if (!floats.get()) return E_OUTOFMEMORY;
    DecodeSamples(h.encoding, raw, count, floats.data<float>());
    return sink->Write(floats.get());
}

// Stores the blocks read from the stream on a thread of its own, so that reading (from
// a socket) and storing overlap; a few blocks wait between them at most.
class BlockStorer {
public:
    BlockStorer(const Header& h, IWaveSink* sink, IPcm16Sink* pcm16, std::size_t blockBytes)
        : h_(h), sink_(sink), pcm16_(pcm16) {
        for (auto& b : blocks_) {
            b.resize(blockBytes);
            free_.push_back(&b);
        }
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            result_ = E_OUTOFMEMORY;
        }
    }
    ~BlockStorer() { Finish(); }

    // A block to read into; null once storing failed.
    std::vector<unsigned char>* Free() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !free_.empty() || FAILED(result_); });
        if (FAILED(result_)) return nullptr;
        std::vector<unsigned char>* b = free_.back();
        free_.pop_back();
        return b;
    }
    void Queue(std::vector<unsigned char>* block, LONGLONG frames) {
        {
            std::lock_guard lock(mutex_);
            queued_.push_back({block, frames});
        }
        changed_.notify_all();
    }
    // Every queued block stored: the first failure, else S_OK.
    HRESULT Finish() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
        return result_;
    }

private:
    void Run() {
        CSafeArray floats;
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !queued_.empty() || ending_; });
            if (queued_.empty()) return;
            const auto [block, frames] = queued_.front();
            queued_.pop_front();
            lock.unlock();
            const HRESULT hr = StoreBlock(h_, sink_, pcm16_, block->data(), frames, floats);
            lock.lock();
            free_.push_back(block);
            if (FAILED(hr)) {
                result_ = hr;
                queued_.clear();
            }
            changed_.notify_all();
        }
    }

    const Header& h_;
    IWaveSink* sink_;
    IPcm16Sink* pcm16_;
    std::array<std::vector<unsigned char>, 4> blocks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<unsigned char>*> free_;
    std::deque<std::pair<std::vector<unsigned char>*, LONGLONG>> queued_;
    bool ending_ = false;
    HRESULT result_ = S_OK;
    std::thread thread_;
};

// The header's samples from the stream into the open sink, a block at a time.
HRESULT ReadSamples(IStream* stream, const Header& h, IWaveSink* sink) {
    const LONGLONG frames = LONGLONG(h.frames);
    const std::size_t frameBytes = std::size_t(h.channels) * BytesPerSample(h.encoding);
    CComQIPtr<IPcm16Sink> pcm16(sink);
    if (h.encoding == Encoding::Pcm16 && !pcm16) return E_NOINTERFACE;
    CSafeArray floats;
    if (frames <= kBlockFrames) {
        // One block: no thread to overlap with.
        std::vector<unsigned char> raw(std::size_t(frames) * frameBytes);
        HRESULT hr = ReadAll(stream, raw.data(), raw.size());
        return FAILED(hr) || frames == 0 ? hr : StoreBlock(h, sink, pcm16, raw.data(), frames, floats);
    }
    BlockStorer storer(h, sink, pcm16, std::size_t(kBlockFrames) * frameBytes);
    for (LONGLONG done = 0; done < frames;) {
        const LONGLONG n = std::min(kBlockFrames, frames - done);
        std::vector<unsigned char>* block = storer.Free();
        if (!block) break;  // Finish tells why
        if (HRESULT hr = ReadAll(stream, block->data(), std::size_t(n) * frameBytes); FAILED(hr)) {
            storer.Finish();
            return hr;
        }
        storer.Queue(block, n);
        done += n;
    }
    return storer.Finish();
}

class WaveMarshal final : public ComObject<WaveMarshal, IWaveMarshal> {
public:
    HRESULT Marshal(IStream* stream, IUnknown* wave) override {
        if (!stream || !wave) return E_POINTER;
        CComQIPtr<IWaveData> data(wave);
        if (!data) return E_NOINTERFACE;
        LONG rate = 0;
        SHORT channels = 0;
        LONGLONG frames = 0;
        HRESULT hr = data->GetFormat(&rate, &channels);
        if (SUCCEEDED(hr)) hr = data->GetLength(&frames);
        if (FAILED(hr)) return hr;
        SHORT bits = 32;
        if (CComQIPtr<IEditableWave> editable(wave); editable && FAILED(editable->GetResolution(&bits))) bits = 32;
        if (rate <= 0 || rate > kWaveMarshalMaxRate || channels < 1 || channels > kWaveMarshalMaxChannels ||
            frames < 0)
            return E_INVALIDARG;

        BYTE header[kWaveMarshalHeaderBytes];
        std::memcpy(header, kWaveMarshalMagic, 4);
        Put<std::uint32_t>(header + 4, kWaveMarshalVersion);
        Put<std::uint32_t>(header + 8, std::uint32_t(rate));
        Put<std::uint16_t>(header + 12, std::uint16_t(channels));
        Put<std::uint16_t>(header + 14, std::uint16_t(bits));
        Put<std::uint64_t>(header + 16, std::uint64_t(frames));
        if (FAILED(hr = WriteAll(stream, header, sizeof header))) return hr;

        LONGLONG cursor = 0;
        if (FAILED(hr = data->Open(&cursor))) return hr;
        const Encoding encoding = EncodingForBits(bits);
        std::vector<unsigned char> packed;
        CSafeArray block(VT_R4, ULONG(std::min(frames, kBlockFrames) * channels));
        for (LONGLONG done = 0; done < frames && SUCCEEDED(hr);) {
            const LONGLONG n = std::min(kBlockFrames, frames - done);
            if (n < kBlockFrames) block.Attach(SafeArrayCreateVector(VT_R4, 0, ULONG(n * channels)));
            if (!block.get()) {
                hr = E_OUTOFMEMORY;
                break;
            }
            if (FAILED(hr = data->Read(cursor, block.get()))) break;
            void* samples = nullptr;
            if (FAILED(hr = SafeArrayAccessData(block.get(), &samples))) break;
            const std::size_t count = std::size_t(n) * std::size_t(channels);
            if (encoding == Encoding::Float32) {
                hr = WriteAll(stream, samples, count * sizeof(float));
            } else {
                // Rounded as the storage of a version 1 receiver would round them.
                packed.resize(count * BytesPerSample(encoding));
                FloatsToPcm(static_cast<const float*>(samples), count, BitsOf(encoding), Infinity::Zero, false,
                            packed.data(), nullptr);
                hr = WriteAll(stream, packed.data(), packed.size());
            }
            SafeArrayUnaccessData(block.get());
            done += n;
        }
        data->Close(cursor);
        return hr;
    }

    HRESULT Unmarshal(IStream* stream, IEditableWave** wave) override {
        if (!wave) return E_POINTER;
        *wave = nullptr;
        if (!stream) return E_POINTER;
        BYTE raw[kWaveMarshalHeaderBytes];
        std::uint64_t remaining = 0;
        if (!Remaining(stream, &remaining)) return E_INVALIDARG;
        if (remaining < sizeof raw) return E_INVALIDARG;
        HRESULT hr = ReadAll(stream, raw, sizeof raw);
        if (FAILED(hr)) return hr;
        Header h;
        if (!ParseHeader(raw, &h) || remaining - sizeof raw != h.sampleBytes) return E_INVALIDARG;

        CComPtr<IWaveSink> sink;
        CComPtr<IWaveStorage> storage;
        if (FAILED(hr = sink.CoCreateInstance(CLSID_WaveStorage))) return hr;
        if (FAILED(hr = sink->QueryInterface(IID_PPV_ARGS(&storage)))) return hr;
        // Kept at the resolution the document is to have, as an imported file is: the
        // samples the sender gives at that resolution come back exactly.
        if (FAILED(hr = storage->SetSampleFormat(h.bits, WAVE_DITHER_NONE))) return hr;
        if (FAILED(hr = sink->SetFormat(h.rate, h.channels)) || FAILED(hr = sink->Open())) return hr;
        const LONGLONG frames = LONGLONG(h.frames);
        hr = ReadSamples(stream, h, sink);
        const HRESULT closed = sink->Close();
        if (FAILED(hr)) return hr;
        if (FAILED(closed)) return closed;

        CComPtr<IEditableWave> result;
        if (FAILED(hr = result.CoCreateInstance(CLSID_EditableWave))) return hr;
        CComPtr<IWaveData> audio;
        if (FAILED(hr = storage->GetWave(&audio)) || !audio) return FAILED(hr) ? hr : E_FAIL;
        if (FAILED(hr = result->Assign(audio, 0, frames))) return hr;
        if (FAILED(hr = result->SetFormat(h.rate, h.channels, h.bits))) return hr;
        *wave = result.Detach();
        return S_OK;
    }
};

}  // namespace

SONORITH_CLASS(WaveMarshal, CLSID_WaveMarshal, "Sonorith.WaveMarshal", "Wave marshal",
               &CreateComInstance<WaveMarshal>);

}  // namespace sonorith
