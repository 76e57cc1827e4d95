/*
 * Runs one LADSPA plug-in as an in-place audio transform filter over interleaved 32-bit float
 * audio. CreateLadspaFilter builds it, and Init turns each control input port into a parameter
 * row; names_, controls_, params_ and values_ share the same row index. SetMediaType records the
 * input format, and StartStreaming creates either one plug-in instance per channel or a single
 * instance for all channels. Audio ports are wired to planes_ and control inputs to portValues_.
 * Transform splits each sample into planes, runs the plug-in in chunks, joins the result back and
 * drops the frames its latency put in front. EndOfStream flushes that latency with silence and
 * then collects the ringing tail.
 */
#include "ladspa/LadspaFilter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "common/PlaneBlocks.h"
#include "common/PluginTail.h"
#include "common/engine/Effects.h"
#include "common/engine/Transform.h"
#include "ladspa/LadspaPlugin.h"
#include "platform/dshow/TransInPlace.h"

namespace ladspahost {
namespace {

using sonorith::effects::ParamInfo;

// Also sizes each block in planes_ in StartStreaming, so RunPlugin must never be asked for more
// frames than this.
constexpr std::size_t kChunkFrames = 4096;  // the plug-ins run in pieces of at most this
constexpr double kDefaultRate = 44100;      // for sample-rate bounds until a stream says otherwise
// Used as a cap in RunPlugin. At 48000 Hz, any report above 480000 frames is clamped to 480000.
constexpr double kMaxLatencySeconds = 10;   // a latency report beyond this is nonsense

// Little-endian whatever the host's byte order. Save writes its floats in the same order, and Load
// reads them back that way.
void PutU16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint16_t GetU16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

// Interleaved frames into the input blocks and the output blocks back into frames;
// stereo, the usual case, four frames at a time.
using Four = float __attribute__((vector_size(16)));

// The stereo path reads eight floats (four L R pairs) per step and splits even lanes to the left
// block and odd lanes to the right. The scalar loop then finishes from f. For 10 stereo frames,
// the vector loop does frames 0–7 and the scalar loop does 8–9. For any other channel count, f
// stays 0 and the scalar loop does every frame.
void Split(const float* frames, std::size_t count, const PlaneBlocks& planes) {
    const std::size_t channels = planes.Channels();
    std::size_t f = 0;
    if (channels == 2) {
        float* left = planes.In(0);
        float* right = planes.In(1);
        for (; f + 4 <= count; f += 4) {
            Four a, b;
            std::memcpy(&a, frames + 2 * f, sizeof a);
            std::memcpy(&b, frames + 2 * f + 4, sizeof b);
            const Four l = __builtin_shufflevector(a, b, 0, 2, 4, 6), r = __builtin_shufflevector(a, b, 1, 3, 5, 7);
            std::memcpy(left + f, &l, sizeof l);
            std::memcpy(right + f, &r, sizeof r);
        }
    }
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t g = f; g < count; ++g) planes.In(c)[g] = frames[g * channels + c];
}

// Inverse of Split. Lanes 0,4,1,5 of left and right give L0 R0 L1 R1, and lanes 2,6,3,7 give the
// next two frames.
void Join(const PlaneBlocks& planes, std::size_t count, float* frames) {
    const std::size_t channels = planes.Channels();
    std::size_t f = 0;
    if (channels == 2) {
        const float* left = planes.Out(0);
        const float* right = planes.Out(1);
        for (; f + 4 <= count; f += 4) {
            Four l, r;
            std::memcpy(&l, left + f, sizeof l);
            std::memcpy(&r, right + f, sizeof r);
            const Four a = __builtin_shufflevector(l, r, 0, 4, 1, 5), b = __builtin_shufflevector(l, r, 2, 6, 3, 7);
            std::memcpy(frames + 2 * f, &a, sizeof a);
            std::memcpy(frames + 2 * f + 4, &b, sizeof b);
        }
    }
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t g = f; g < count; ++g) frames[g * channels + c] = planes.Out(c)[g];
}

// A short read counts as failure, so Load never parses a partly filled buffer.
HRESULT ReadExactly(IStream* stream, void* buffer, ULONG bytes) {
    ULONG read = 0;
    HRESULT hr = stream->Read(buffer, bytes, &read);
    if (FAILED(hr)) return hr;
    return read == bytes ? S_OK : E_FAIL;
}

class CLadspaFilter final : public CTransInPlaceFilter,
                            public ISpecifyPropertyPages,
                            public IPersistStream,
                            public IEffectParameters,
                            public IEffectTail {
public:
    DSHOW_DECLARE_IUNKNOWN
    explicit CLadspaFilter(const CLSID& clsid) : CTransInPlaceFilter(clsid) {}
    ~CLadspaFilter() override { ReleaseInstances(); }

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(ISpecifyPropertyPages)) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), out);
        if (iid == __uuidof(IPersistStream)) return GetInterface(static_cast<IPersistStream*>(this), out);
        if (iid == __uuidof(IEffectParameters)) return GetInterface(static_cast<IEffectParameters*>(this), out);
        if (iid == __uuidof(IEffectTail)) return GetInterface(static_cast<IEffectTail*>(this), out);
        return CTransInPlaceFilter::NonDelegatingQueryInterface(iid, out);
    }

    // Returns CLASS_E_CLASSNOTAVAILABLE in four cases: the library has no descriptor for the
    // label, the descriptor lacks instantiate, connect_port, run or cleanup, the class id derived
    // from the plug-in's id and label differs from the one the filter was created with, or no
    // layout fits. Only control input ports become rows. Bounds relative to the sample rate start
    // at 44100 Hz until SetMediaType gives the stream's rate.
    HRESULT Init(const std::string& path, const std::string& label) {
        const LADSPA_Descriptor* d = FindDescriptor(OpenLibrary(path), label);
        if (!d || !d->instantiate || !d->connect_port || !d->run || !d->cleanup) return CLASS_E_CLASSNOTAVAILABLE;
        plugin_ = DescribePlugin(*d);
        if (ClassIdOf(plugin_.uniqueId, plugin_.label) != clsid_ || plugin_.GetLayout() == Layout::None)
            return CLASS_E_CLASSNOTAVAILABLE;
        descriptor_ = d;
        for (const PortInfo& p : plugin_.ports) {
            if (p.audio || !p.input) continue;
            names_.push_back(p.name);
            controls_.push_back(p.index);
            params_.push_back(ParameterOf(p, names_.back().c_str(), kDefaultRate));
        }
        // Atomic so each value can be written by SetParameter and read during streaming without a
        // lock.
        values_ = std::make_unique<std::atomic<float>[]>(params_.size());
        for (std::size_t i = 0; i < params_.size(); ++i) values_[i] = params_[i].initial;
        latencyPort_ = LatencyPort(plugin_);
        // Indexed by port index, not by row, so connect_port can point each control input at its
        // own slot.
        portValues_.assign(plugin_.ports.size(), 0.0f);
        return S_OK;
    }

    // IPersist
    HRESULT GetClassID(CLSID* clsid) override { return CTransInPlaceFilter::GetClassID(clsid); }

    // ISpecifyPropertyPages: the generic page over the control ports.
    HRESULT GetPages(CAUUID* pages) override {
        // A plug-in with no control rows reports an empty page list: zero elements and a null
        // array.
        if (!pages) return E_POINTER;
        *pages = CAUUID{};
        if (params_.empty()) return S_OK;
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
        if (!pages->pElems) return E_OUTOFMEMORY;
        pages->pElems[0] = CLSID_EffectParameterPage;
        pages->cElems = 1;
        return S_OK;
    }

    // IEffectParameters
    HRESULT GetParameterCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(params_.size());
        return S_OK;
    }
    HRESULT GetParameterInfo(LONG index, const ParamInfo** info) override {
        if (!info) return E_POINTER;
        if (index < 0 || static_cast<std::size_t>(index) >= params_.size()) return E_INVALIDARG;
        *info = &params_[static_cast<std::size_t>(index)];
        return S_OK;
    }
    HRESULT GetParameter(LONG index, float* value) override {
        if (!value) return E_POINTER;
        if (index < 0 || static_cast<std::size_t>(index) >= params_.size()) return E_INVALIDARG;
        *value = values_[static_cast<std::size_t>(index)];
        return S_OK;
    }
    HRESULT SetParameter(LONG index, float value) override {
        if (index < 0 || static_cast<std::size_t>(index) >= params_.size()) return E_INVALIDARG;
        const auto i = static_cast<std::size_t>(index);
        // Values out of range are clamped, not refused, so any finite value succeeds.
        values_[i] = ClampToParameter(params_[i], value);
        return S_OK;
    }

    // IPersistStream: the control values by port index.
    HRESULT IsDirty() override { return S_OK; }
    // Writes 4 magic bytes, a u16 version, a u16 row count, then six bytes per row: the u16 port
    // index and the float's bits in little-endian order. Two rows make 8 + 12 = 20 bytes. A write
    // that takes fewer bytes returns STG_E_MEDIUMFULL.
    HRESULT Save(IStream* stream, BOOL) override {
        if (!stream) return E_POINTER;
        std::vector<std::uint8_t> bytes(8 + 6 * params_.size());
        std::memcpy(bytes.data(), kStateMagic, 4);
        PutU16(&bytes[4], kStateVersion);
        PutU16(&bytes[6], static_cast<std::uint16_t>(params_.size()));
        for (std::size_t i = 0; i < params_.size(); ++i) {
            std::uint8_t* at = &bytes[8 + 6 * i];
            PutU16(at, static_cast<std::uint16_t>(controls_[i]));
            const float v = values_[i];
            std::uint32_t raw;
            std::memcpy(&raw, &v, 4);
            for (int b = 0; b < 4; ++b) at[2 + b] = static_cast<std::uint8_t>(raw >> (8 * b));
        }
        ULONG written = 0;
        HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
        if (FAILED(hr)) return hr;
        return written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
    }
    // A malformed state changes nothing; ports the state does not name take their defaults.
    HRESULT Load(IStream* stream) override {
        // The magic must match and the version must be from 1 to kStateVersion. Values are
        // gathered in a scratch vector and copied into values_ only once every entry has been
        // read, so any failure leaves the current values untouched. Entries naming no control port
        // are skipped. When a port is named twice, the later entry wins.
        if (!stream) return E_POINTER;
        std::uint8_t header[8];
        if (HRESULT hr = ReadExactly(stream, header, sizeof header); FAILED(hr)) return hr;
        const std::uint16_t version = GetU16(header + 4);
        if (std::memcmp(header, kStateMagic, 4) != 0 || version == 0 || version > kStateVersion) return E_FAIL;
        // At most 65535 entries, so at most 393210 bytes are read.
        std::vector<std::uint8_t> entries(6 * std::size_t(GetU16(header + 6)));
        if (!entries.empty())
            if (HRESULT hr = ReadExactly(stream, entries.data(), static_cast<ULONG>(entries.size())); FAILED(hr))
                return hr;
        std::vector<float> values(params_.size());
        for (std::size_t i = 0; i < params_.size(); ++i) values[i] = params_[i].initial;
        for (std::size_t at = 0; at < entries.size(); at += 6) {
            const unsigned long port = GetU16(&entries[at]);
            const std::uint32_t raw = std::uint32_t(entries[at + 2]) | std::uint32_t(entries[at + 3]) << 8 |
                                      std::uint32_t(entries[at + 4]) << 16 | std::uint32_t(entries[at + 5]) << 24;
            float v;
            std::memcpy(&v, &raw, 4);
            const auto found = std::find(controls_.begin(), controls_.end(), port);
            if (found == controls_.end()) continue;
            const auto i = static_cast<std::size_t>(found - controls_.begin());
            values[i] = ClampToParameter(params_[i], v);
        }
        for (std::size_t i = 0; i < params_.size(); ++i) values_[i] = values[i];
        return S_OK;
    }
    // The exact size Save writes.
    HRESULT GetSizeMax(ULONGLONG* size) override {
        if (!size) return E_POINTER;
        *size = 8 + 6 * params_.size();
        return S_OK;
    }

    // The filter
    HRESULT CheckInputType(const CMediaType* type) override {
        // Accepts only audio with an IEEE-float tag, 32 bits per sample, a nonzero rate, a block
        // size of four bytes per channel, and a channel count the plug-in accepts. For stereo,
        // nBlockAlign must be 8.
        const WAVEFORMATEX* wfx = type->Wave();
        if (type->majortype != MEDIATYPE_Audio || !wfx || EffectiveWaveTag(*type) != WAVE_FORMAT_IEEE_FLOAT)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (wfx->wBitsPerSample != 32 || wfx->nSamplesPerSec == 0 || wfx->nBlockAlign != 4 * wfx->nChannels ||
            !plugin_.Accepts(wfx->nChannels))
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override {
        if (direction != PINDIR_INPUT) return S_OK;
        // Copies only the base WAVEFORMATEX. Rows whose port carries the sample-rate hint are
        // rebuilt at the stream's rate, and their current value is clamped into the new range.
        std::memcpy(&format_, type->Wave(), sizeof format_);
        // Sample-rate relative bounds follow the stream's rate.
        for (std::size_t i = 0; i < params_.size(); ++i) {
            const PortInfo& port = plugin_.ports[controls_[i]];
            if (!LADSPA_IS_HINT_SAMPLE_RATE(port.hints)) continue;
            const ParamInfo fresh = ParameterOf(port, params_[i].name, format_.nSamplesPerSec);
            params_[i].minimum = fresh.minimum;
            params_[i].maximum = fresh.maximum;
            params_[i].initial = fresh.initial;
            values_[i] = ClampToParameter(params_[i], values_[i]);
        }
        return S_OK;
    }

    // IEffectTail
    HRESULT StopTail() override {
        // Read by the tail loop in EndOfStream, which ends at its next chunk.
        stopTail_ = true;
        return S_OK;
    }
    HRESULT IsTailCut() override { return tailCut_ ? S_OK : S_FALSE; }

    HRESULT StartStreaming() override {
        // Old instances go first, so a second start never keeps those of the first. The
        // per-channel layout creates one instance per channel. RefreshControls fills the shared
        // control slots before any instance can run.
        ReleaseInstances();
        stopTail_ = false;
        tailCut_ = false;
        channels_ = format_.nChannels;
        const std::size_t count = plugin_.GetLayout() == Layout::PerChannel ? channels_ : 1;
        planes_.Assign(channels_, kChunkFrames);
        outputControls_.assign(count, std::vector<LADSPA_Data>(plugin_.ports.size()));
        RefreshControls();
        for (std::size_t n = 0; n < count; ++n) {
            LADSPA_Handle h = descriptor_->instantiate(descriptor_, format_.nSamplesPerSec);
            if (!h) {
                // If any instantiation fails, every instance created so far is released and
                // streaming does not start.
                ReleaseInstances();
                return E_FAIL;
            }
            instances_.push_back(h);
            std::size_t audioIn = 0, audioOut = 0;
            for (const PortInfo& p : plugin_.ports) {
                LADSPA_Data* where;
                // Each instance has its own control outputs. With one instance per channel,
                // instance n uses plane n. A single instance takes the audio inputs and outputs in
                // port order onto planes 0, 1 and so on.
                if (!p.audio) where = p.input ? &portValues_[p.index] : &outputControls_[n][p.index];
                else if (count > 1) where = p.input ? planes_.In(n) : planes_.Out(n);
                else where = p.input ? planes_.In(audioIn++) : planes_.Out(audioOut++);
                descriptor_->connect_port(h, p.index, where);
            }
            // activate is optional in LADSPA, unlike the callbacks Init requires.
            if (descriptor_->activate) descriptor_->activate(h);
        }
        // Reset so the first run of this stream reads the latency again.
        latency_ = -1;
        skip_ = 0;
        return S_OK;
    }

    HRESULT StopStreaming() override {
        ReleaseInstances();
        return S_OK;
    }

    HRESULT Receive(IMediaSample* sample) override { return ReceiveThrough(sample, false); }

    HRESULT Transform(IMediaSample* sample) override {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // 4096 bytes of stereo float audio give 512 frames. The sample is delivered only if frames
        // remain after latency dropping; while the latency swallows whole samples, nothing goes
        // downstream.
        const std::size_t frames = static_cast<std::size_t>(sample->GetActualDataLength()) / (4 * channels_);
        const std::size_t kept = Process(reinterpret_cast<float*>(data), frames);
        sample->SetActualDataLength(static_cast<LONG>(kept * 4 * channels_));
        return kept ? Output()->Deliver(sample) : S_OK;
    }

    // The plug-in's latency in silence, so the stream keeps its length, then what it
    // leaves ringing (a reverb's hall, an echo's repeats) by the rule every plug-in kind
    // follows.
    HRESULT EndOfStream() override {
        std::lock_guard stream(StreamLock());
        if (State() == State_Stopped) return VFW_E_WRONG_STATE;
        // latency_ is still −1 when the stream carried no audio, so no silence is run here. For a
        // latency of 5000 frames, chunks of 4096 and 904 push the held-back real audio out.
        const std::size_t latency = latency_ > 0 ? static_cast<std::size_t>(latency_) : 0;
        std::vector<float> silence(kChunkFrames * channels_, 0.0f);
        for (std::size_t left = latency; left > 0;) {
            const std::size_t frames = std::min(left, kChunkFrames);
            std::fill(silence.begin(), silence.end(), 0.0f);
            const std::size_t kept = Process(silence.data(), frames);
            // Any result other than S_OK ends here: a failure is returned, while a success code
            // other than S_OK returns S_OK without delivering end-of-stream.
            if (HRESULT hr = Deliver(silence.data(), kept); hr != S_OK) return FAILED(hr) ? hr : S_OK;
            left -= frames;
        }
        CPluginTail ringing(channels_, format_.nSamplesPerSec, StatedFrames());
        // The silence goes straight into the plug-in's inputs (which LADSPA forbids it to
        // write) and its outputs are looked at where it left them: the listening costs the
        // plug-in's own run, and only what sounds is copied. A stop (of the graph, or of
        // the tail alone) ends it at once: a plug-in that never falls quiet would
        // otherwise hold the run for the whole limit.
        planes_.ClearInputs();
        std::vector<const float*> planes(channels_);
        for (bool more = true; more && !stopTail_ && State() != State_Stopped;) {
            RunPlugin(kChunkFrames);
            // An empty stream learns the plug-in's latency only here.
            const std::size_t dropped = std::min(skip_, kChunkFrames);
            skip_ -= dropped;
            for (std::size_t c = 0; c < channels_; ++c) planes[c] = planes_.Out(c) + dropped;
            // Each channel's pointer starts past the frames still owed to the latency. Running
            // repeats until TakePlanar reports it needs nothing more.
            more = ringing.TakePlanar(planes.data(), kChunkFrames - dropped);
        }
        // A stopped run keeps none of it.
        if (!stopTail_ && State() != State_Stopped) {
            // Stored for IsTailCut.
            tailCut_ = ringing.Cut();
            const std::vector<float> rung = ringing.Result();
            // The result is interleaved, so samples divided by channels gives frames. The max
            // keeps the division defined when channels_ is 0.
            if (HRESULT hr = Deliver(rung.data(), rung.size() / std::max<std::size_t>(channels_, 1)); hr != S_OK)
                return FAILED(hr) ? hr : S_OK;
        }
        return Output()->DeliverEndOfStream();
    }

private:
    void RefreshControls() {
        // Called before every run, so a SetParameter during streaming reaches the plug-in at the
        // next chunk.
        for (std::size_t i = 0; i < controls_.size(); ++i) portValues_[controls_[i]] = values_[i];
    }

    // Runs the plug-in over the first `frames` (at most kChunkFrames) of its input arrays.
    void RunPlugin(std::size_t frames) {
        // The latency port is read only from instance 0, after its first run. A report of 63.6
        // becomes 64 and −3 becomes 0. A report that is not finite becomes 0. At 44100 Hz,
        // anything above 441000 is clamped to 441000. Without a latency port, latency is 0.
        RefreshControls();
        for (LADSPA_Handle h : instances_) descriptor_->run(h, frames);
        if (latency_ < 0) {
            // The plug-in reports its latency once it has run.
            const float reported = latencyPort_ ? outputControls_[0][*latencyPort_] : 0.0f;
            const double limit = kMaxLatencySeconds * format_.nSamplesPerSec;
            latency_ = std::isfinite(reported) ? static_cast<long long>(std::clamp<double>(std::lround(reported), 0, limit)) : 0;
            skip_ = static_cast<std::size_t>(latency_);
        }
    }

    // Runs the plug-in over `frames` interleaved frames in place and drops what its
    // latency put in front; the frames kept at the start of `data`.
    std::size_t Process(float* data, std::size_t frames) {
        // The whole buffer runs first, then the leading frames still owed to the latency are cut
        // once with a memmove. For 1000 frames with skip_ at 300, 700 frames are kept and skip_
        // becomes 0. With skip_ at 1500, none are kept and 500 remain for the next call.
        const std::size_t channels = channels_;
        for (std::size_t done = 0; done < frames;) {
            const std::size_t n = std::min(kChunkFrames, frames - done);
            float* block = data + done * channels;
            Split(block, n, planes_);
            RunPlugin(n);
            Join(planes_, n, block);
            done += n;
        }
        const std::size_t dropped = std::min(skip_, frames);
        skip_ -= dropped;
        if (dropped) std::memmove(data, data + dropped * channels, (frames - dropped) * channels * sizeof(float));
        return frames - dropped;
    }

    // What the plug-in's own settings say follows its input: the times its controls name
    // (an echo's delay, the spread of a multi-tap delay's taps), in frames.
    std::size_t StatedFrames() const {
        // Adds value times SecondsPerUnit for each row whose name SecondsPerUnit recognises,
        // counting negative products as zero. At 48000 Hz, a delay of 0.5 s gives 24000 frames.
        const double rate = format_.nSamplesPerSec;
        double seconds = 0;
        for (std::size_t i = 0; i < params_.size(); ++i)
            if (const double unit = SecondsPerUnit(names_[i], rate); unit > 0)
                seconds += std::max(0.0, double(values_[i]) * unit);
        // Beyond any limit the user can set, and finite.
        seconds = std::min(seconds, 2.0 * kPluginTailMaxSeconds);
        return static_cast<std::size_t>(seconds * rate);
    }

    // Hands `frames` interleaved frames downstream in as many samples as they need.
    HRESULT Deliver(const float* data, std::size_t frames) {
        // Each buffer is filled with as many whole frames as fit. A buffer too small for one frame
        // gives E_UNEXPECTED. Any delivery result other than S_OK is returned as it is.
        const std::size_t frameBytes = 4 * channels_;
        while (frames > 0) {
            CComPtr<IMediaSample> piece;
            if (HRESULT hr = Output()->GetDeliveryBuffer(&piece, nullptr, nullptr, 0); FAILED(hr)) return hr;
            const std::size_t n = std::min(frames, static_cast<std::size_t>(piece->GetSize()) / frameBytes);
            if (n == 0) return E_UNEXPECTED;
            BYTE* into = nullptr;
            piece->GetPointer(&into);
            std::memcpy(into, data, n * frameBytes);
            piece->SetActualDataLength(static_cast<LONG>(n * frameBytes));
            if (HRESULT hr = Output()->Deliver(piece); hr != S_OK) return hr;
            data += n * channels_;
            frames -= n;
        }
        return S_OK;
    }

    void ReleaseInstances() {
        // Called from the destructor, StartStreaming and StopStreaming. deactivate is optional;
        // Init made sure cleanup exists.
        for (LADSPA_Handle h : instances_) {
            if (descriptor_->deactivate) descriptor_->deactivate(h);
            descriptor_->cleanup(h);
        }
        instances_.clear();
    }

    const LADSPA_Descriptor* descriptor_ = nullptr;
    PluginInfo plugin_;
    std::deque<std::string> names_;       // the rows' names (stable addresses)
    std::vector<unsigned long> controls_;  // port index of each row
    std::vector<ParamInfo> params_;
    std::unique_ptr<std::atomic<float>[]> values_;
    // Empty when the plug-in has no latency port.
    std::optional<unsigned long> latencyPort_;

    // The running stream's.
    WAVEFORMATEX format_{};
    std::size_t channels_ = 0;
    std::vector<LADSPA_Handle> instances_;
    std::vector<LADSPA_Data> portValues_;                  // control inputs, shared by the instances
    std::vector<std::vector<LADSPA_Data>> outputControls_;  // per instance
    PlaneBlocks planes_;                                    // the audio ports' blocks
    long long latency_ = -1;                                // −1 until the plug-in has run
    std::size_t skip_ = 0;                                  // latency frames still to drop
    // Atomic because StopTail sets these flags while EndOfStream reads and writes them.
    std::atomic<bool> stopTail_{false};
    std::atomic<bool> tailCut_{false};
};

}  // namespace

HRESULT CreateLadspaFilter(const std::string& path, const std::string& label, REFCLSID clsid, REFIID iid, void** out) {
    // *out is cleared first, so it stays null when Init or the query fails. The reference taken
    // before Init keeps the filter alive until the query has added its own. The release then
    // leaves the caller's reference, or none if creation failed.
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* filter = new (std::nothrow) CLadspaFilter(clsid);
    if (!filter) return E_OUTOFMEMORY;
    filter->NonDelegatingAddRef();
    HRESULT hr = filter->Init(path, label);
    if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(iid, out);
    filter->NonDelegatingRelease();
    return hr;
}

}  // namespace ladspahost
