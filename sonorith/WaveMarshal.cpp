// Audio by value through a stream: the marshalled form of an editable wave that other
// programs hand to the editor (format in common/engine/WaveMarshal.h).
#include "common/engine/WaveMarshal.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/com/Variant.h"
#include "sonorith/ClassTable.h"
#include "sonorith/Pcm16Sink.h"
#include "sonorith/core/Format.h"
#include "sonorith/core/SampleBlocks.h"

namespace sonorith {
namespace {

// Samples cross by memcpy in the host's byte order, so only little-endian builds produce the byte
// layout readers expect.
static_assert(std::endian::native == std::endian::little, "the marshalled samples are the host's floats");

// Frames per block when both sending and receiving, so a block holds 65536 times the channel count
// in samples.
constexpr LONGLONG kBlockFrames = 65536;

// memcpy lets a value sit at any header offset, whatever its alignment.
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

// Loops because IStream::Write may take fewer bytes than asked. Each call is capped at 1 GiB so
// the count fits a ULONG, and a successful write of zero bytes becomes STG_E_WRITEFAULT instead of
// an endless loop.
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

// Works the same way as WriteAll, so a stream that ends early yields STG_E_READFAULT.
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
    // Float32 is used for the float version whatever `bits` says; for the integer version it is
    // the encoding for `bits`.
    Encoding encoding = Encoding::Float32;  // of the samples as they cross
    std::uint64_t frames = 0;
    // The byte count of all samples, which Unmarshal requires to equal exactly what follows the
    // header.
    std::uint64_t sampleBytes = 0;
};

// Every field in range, and the sample bytes computed without overflow.
bool ParseHeader(const BYTE* h, Header* out) {
    // Layout: magic at 0, version at 4, rate at 8, channels at 12, bits at 14, and the frame count
    // at 16.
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
    // In the float version the samples cross as floats, and `bits` only names the resolution the
    // document is to keep.
    const Encoding encoding = version == kWaveMarshalFloatVersion ? Encoding::Float32 : EncodingForBits(bits);
    const std::uint64_t frameBytes = std::uint64_t(channels) * BytesPerSample(encoding);
    // Keeps frames * frameBytes within LONGLONG. For example, with frameBytes 4, frames may be at
    // most max / 4.
    if (frames > std::uint64_t(std::numeric_limits<LONGLONG>::max()) / frameBytes) return false;
    *out = Header{LONG(rate), SHORT(channels), SHORT(bits), encoding, frames, frames * frameBytes};
    return true;
}

// What is left of the stream after its position, when it can tell.
bool Remaining(IStream* stream, std::uint64_t* bytes) {
    STATSTG stat;
    ULONGLONG position = 0;
    // Fails when the stream cannot Stat or Seek, or when its position lies past its size.
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || FAILED(stream->Seek(0, STREAM_SEEK_CUR, &position)) ||
        position > stat.cbSize)
        return false;
    *bytes = stat.cbSize - position;
    return true;
}

// The header's samples from the stream into the open sink, a block at a time: 16-bit
// ones as they are, others as the floats they stand for.
HRESULT ReadSamples(IStream* stream, const Header& h, IWaveSink* sink) {
    const LONGLONG frames = LONGLONG(h.frames);
    const std::size_t ch = std::size_t(h.channels);
    const std::size_t sampleBytes = BytesPerSample(h.encoding);
    CComQIPtr<IPcm16Sink> pcm16(sink);
    // 16-bit samples go only through IPcm16Sink; a sink without it is refused, not fed converted
    // floats.
    if (h.encoding == Encoding::Pcm16 && !pcm16) return E_NOINTERFACE;
    std::vector<unsigned char> raw;
    CSafeArray block;
    HRESULT hr = S_OK;
    for (LONGLONG done = 0; done < frames && SUCCEEDED(hr);) {
        const LONGLONG n = std::min(kBlockFrames, frames - done);
        const std::size_t count = std::size_t(n) * ch;
        // done is advanced first, so the `continue` on the 16-bit path still moves on to the next
        // block.
        done += n;
        if (h.encoding == Encoding::Pcm16) {
            raw.resize(count * sampleBytes);
            if (SUCCEEDED(hr = ReadAll(stream, raw.data(), raw.size())))
                hr = pcm16->WritePcm16(reinterpret_cast<const std::int16_t*>(raw.data()), n);
            continue;
        }
        // The array is replaced only when the sample count changes: for the first block, and for a
        // shorter last block.
        if (!block.get() || block.size() != count) block.Attach(SafeArrayCreateVector(VT_R4, 0, ULONG(count)));
        if (!block.get()) return E_OUTOFMEMORY;
        float* samples = block.data<float>();
        if (h.encoding == Encoding::Float32) {
            // Float samples are read straight into the safe array, with no conversion.
            hr = ReadAll(stream, samples, count * sizeof(float));
        } else {
            raw.resize(count * sampleBytes);
            if (SUCCEEDED(hr = ReadAll(stream, raw.data(), raw.size())))
                DecodeSamples(h.encoding, raw.data(), count, samples);
        }
        // A failed read skips the write, and the loop condition then ends the run with that error.
        if (SUCCEEDED(hr)) hr = sink->Write(block.get());
    }
    return hr;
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
        // The resolution comes from IEditableWave when the wave has it. A wave without it, or a
        // failed query, is sent at 32 bits.
        if (CComQIPtr<IEditableWave> editable(wave); editable && FAILED(editable->GetResolution(&bits))) bits = 32;
        // Frames < 0 is checked only after the format query, so a failing GetLength returns its
        // own error first.
        if (rate <= 0 || rate > kWaveMarshalMaxRate || channels < 1 || channels > kWaveMarshalMaxChannels ||
            frames < 0)
            return E_INVALIDARG;

        BYTE header[kWaveMarshalHeaderBytes];
        std::memcpy(header, kWaveMarshalMagic, 4);
        // Marshal always writes the integer version; the float version is only ever parsed.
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
        // Sized for a full block, or for all the frames of a shorter wave; a last short block gets
        // a new array of its own size.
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
            // The data is locked for the encode and write, then unlocked on both paths before the
            // next block.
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
        // The cursor is closed whether the loop finished or failed, and the loop's result is
        // returned.
        data->Close(cursor);
        return hr;
    }

    HRESULT Unmarshal(IStream* stream, IEditableWave** wave) override {
        if (!wave) return E_POINTER;
        *wave = nullptr;
        if (!stream) return E_POINTER;
        BYTE raw[kWaveMarshalHeaderBytes];
        std::uint64_t remaining = 0;
        // A stream that cannot report its size is refused, so the header can be checked against
        // what actually follows.
        if (!Remaining(stream, &remaining)) return E_INVALIDARG;
        if (remaining < sizeof raw) return E_INVALIDARG;
        HRESULT hr = ReadAll(stream, raw, sizeof raw);
        if (FAILED(hr)) return hr;
        Header h;
        // Trailing bytes or a short stream are refused here, before any storage is created.
        if (!ParseHeader(raw, &h) || remaining - sizeof raw != h.sampleBytes) return E_INVALIDARG;

        CComPtr<IWaveSink> sink;
        CComPtr<IWaveStorage> storage;
        // The storage is created through the class table, then its IWaveStorage face is taken to
        // set the sample format and fetch the result.
        if (FAILED(hr = sink.CoCreateInstance(CLSID_WaveStorage))) return hr;
        if (FAILED(hr = sink->QueryInterface(IID_PPV_ARGS(&storage)))) return hr;
        // Kept at the resolution the document is to have, as an imported file is: the
        // samples the sender gives at that resolution come back exactly.
        if (FAILED(hr = storage->SetSampleFormat(h.bits, WAVE_DITHER_NONE))) return hr;
        if (FAILED(hr = sink->SetFormat(h.rate, h.channels)) || FAILED(hr = sink->Open())) return hr;
        const LONGLONG frames = LONGLONG(h.frames);
        hr = ReadSamples(stream, h, sink);
        // Close is called even after a failed read so the run ends; a read error is returned ahead
        // of a close error.
        const HRESULT closed = sink->Close();
        if (FAILED(hr)) return hr;
        if (FAILED(closed)) return closed;

        CComPtr<IEditableWave> result;
        if (FAILED(hr = result.CoCreateInstance(CLSID_EditableWave))) return hr;
        CComPtr<IWaveData> audio;
        if (FAILED(hr = storage->GetWave(&audio)) || !audio) return FAILED(hr) ? hr : E_FAIL;
        // The whole stored run, frames 0 to `frames`, becomes the editable wave's audio, and then
        // the header's rate, channels and bits are set on it.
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
