#include "sonorith/devices/SoundCard.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/win/LazyLibrary.h"

namespace sonorith::devices {
namespace {

// ALSA and JACK print every probe that fails (no card, no server) to stderr; a missing
// device is an ordinary state here and the drivers report it themselves.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}

void SilenceLibraries() {
    snd_lib_error_set_handler(&QuietAlsa);
    // PortAudio is opened at its first call and brings JACK in privately, out of
    // RTLD_DEFAULT's reach: open it now and ask JACK itself, before anything probes.
    win::LazySymbol("libportaudio.so.2", "Pa_Initialize");
    void* jack = dlopen("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!jack) return;
    using SetFn = void (*)(void (*)(const char*));
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (void* fn = dlsym(jack, name)) reinterpret_cast<SetFn>(fn)(&QuietJack);
    dlclose(jack);
}

// PortAudio is one process-wide library; every call into it goes through this lock
// (the audio callbacks never call it).
struct Host {
    std::mutex mutex;
    bool initialized = false;
    int openStreams = 0;
    std::chrono::steady_clock::time_point listed{};
};

Host& TheHost() {
    static Host host;
    return host;
}

// With the lock held: PortAudio up and its device list fresh enough.
bool EnsureInitialized(Host& host) {
    auto now = std::chrono::steady_clock::now();
    if (host.initialized) {
        // Re-reading the devices restarts PortAudio, which only works with no stream open.
        if (host.openStreams > 0 || now - host.listed < std::chrono::seconds(2)) return true;
        Pa_Terminate();
        host.initialized = false;
    } else {
        SilenceLibraries();
    }
    host.initialized = Pa_Initialize() == paNoError;
    host.listed = now;
    return host.initialized;
}

bool Matches(const PaDeviceInfo& info, DeviceKind kind) {
    switch (kind) {
    case DeviceKind::Output: return info.maxOutputChannels > 0;
    case DeviceKind::Input: return info.maxInputChannels > 0;
    case DeviceKind::Duplex: return info.maxOutputChannels > 0 && info.maxInputChannels > 0;
    }
    return false;
}

// ALSA devices of the kind as PortAudio indexes, the default first.
std::vector<PaDeviceIndex> AlsaDevices(DeviceKind kind) {
    std::vector<PaDeviceIndex> result;
    PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(paALSA);
    const PaHostApiInfo* apiInfo = api >= 0 ? Pa_GetHostApiInfo(api) : nullptr;
    if (!apiInfo) return result;
    for (int i = 0; i < apiInfo->deviceCount; ++i) {
        PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(api, i);
        const PaDeviceInfo* info = index >= 0 ? Pa_GetDeviceInfo(index) : nullptr;
        if (info && Matches(*info, kind)) result.push_back(index);
    }
    PaDeviceIndex preferred = kind == DeviceKind::Input ? apiInfo->defaultInputDevice : apiInfo->defaultOutputDevice;
    auto it = std::find(result.begin(), result.end(), preferred);
    if (it == result.end() && kind == DeviceKind::Duplex)
        it = std::find(result.begin(), result.end(), apiInfo->defaultInputDevice);
    if (it != result.end()) std::rotate(result.begin(), it, it + 1);
    return result;
}

PaDeviceIndex FindDevice(const std::string& name) {
    PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(paALSA);
    const PaHostApiInfo* apiInfo = api >= 0 ? Pa_GetHostApiInfo(api) : nullptr;
    if (!apiInfo) return paNoDevice;
    for (int i = 0; i < apiInfo->deviceCount; ++i) {
        PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(api, i);
        const PaDeviceInfo* info = index >= 0 ? Pa_GetDeviceInfo(index) : nullptr;
        if (info && name == info->name) return index;
    }
    return paNoDevice;
}

struct Parameters {
    PaStreamParameters input{};
    PaStreamParameters output{};
    const PaStreamParameters* in = nullptr;
    const PaStreamParameters* out = nullptr;
};

Parameters MakeParameters(PaDeviceIndex device, const StreamConfig& config) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    double wanted = config.latencyMs / 2000.0;
    Parameters p;
    if (config.inputChannels > 0) {
        p.input = {device, config.inputChannels, paFloat32, std::max(info->defaultLowInputLatency, wanted), nullptr};
        p.in = &p.input;
    }
    if (config.outputChannels > 0) {
        p.output = {device, config.outputChannels, paFloat32, std::max(info->defaultLowOutputLatency, wanted),
                    nullptr};
        p.out = &p.output;
    }
    return p;
}

std::string ErrorText(PaError error) {
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        if (info && info->errorText && *info->errorText) return info->errorText;
    }
    return Pa_GetErrorText(error);
}

// What the audio callback needs; set before the stream starts.
struct CallbackContext {
    StreamCallback* callback = nullptr;
    double rate = 0.0;
    double streamLatency = 0.0;  // seconds, the stream's own estimate
};

// Frames the device has taken that are not heard yet: the time until this buffer's
// first frame reaches the converter, plus the buffer. Where the host gives no such
// time, the stream's latency stands in.
std::int64_t UnheardFrames(const CallbackContext& c, const PaStreamCallbackTimeInfo* time, unsigned long frames) {
    double delay = time ? time->outputBufferDacTime - time->currentTime : 0.0;
    if (!(delay > 0.0 && delay < 10.0)) delay = c.streamLatency;
    return std::llround(delay * c.rate) + static_cast<std::int64_t>(frames);
}

int Callback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
             PaStreamCallbackFlags, void* user) {
    const auto& c = *static_cast<const CallbackContext*>(user);
    c.callback->OnBuffer(static_cast<const float*>(input), static_cast<float*>(output), frames,
                         output ? UnheardFrames(c, time, frames) : 0);
    return paContinue;
}

class SoundStream final : public DeviceStream {
public:
    SoundStream(PaStream* stream, std::unique_ptr<CallbackContext> context)
        : stream_(stream), context_(std::move(context)) {}
    ~SoundStream() override { Stop(); }
    void Stop() override {
        Host& host = TheHost();
        std::lock_guard lock(host.mutex);
        if (!stream_) return;
        Pa_AbortStream(stream_);
        Pa_CloseStream(stream_);
        stream_ = nullptr;
        --host.openStreams;
    }
    bool CanStall() const override { return true; }

private:
    PaStream* stream_;
    std::unique_ptr<CallbackContext> context_;  // the callback's until the stream is closed
};

}  // namespace

std::vector<SoundDevice> ListSoundDevices(DeviceKind kind) {
    Host& host = TheHost();
    std::lock_guard lock(host.mutex);
    std::vector<SoundDevice> devices;
    if (!EnsureInitialized(host)) return devices;
    for (PaDeviceIndex index : AlsaDevices(kind)) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        devices.push_back({info->name, info->maxInputChannels, info->maxOutputChannels,
                           info->defaultSampleRate > 0 ? static_cast<int>(info->defaultSampleRate) : 44100});
    }
    return devices;
}

std::unique_ptr<DeviceStream> StartSoundStream(const std::string& deviceName, const StreamConfig& config,
                                               StreamCallback* callback, std::string* error) {
    Host& host = TheHost();
    std::lock_guard lock(host.mutex);
    auto fail = [&](std::string text) -> std::unique_ptr<DeviceStream> {
        if (error) *error = std::move(text);
        return nullptr;
    };
    if (!EnsureInitialized(host)) return fail("PortAudio startet nicht");
    PaDeviceIndex device = FindDevice(deviceName);
    if (device == paNoDevice) return fail("Gerät nicht mehr vorhanden");
    Parameters p = MakeParameters(device, config);
    auto context = std::make_unique<CallbackContext>();
    context->callback = callback;
    context->rate = config.rate;
    PaStream* stream = nullptr;
    PaError err = Pa_OpenStream(&stream, p.in, p.out, config.rate, paFramesPerBufferUnspecified, paNoFlag,
                                &Callback, context.get());
    if (err != paNoError) return fail(ErrorText(err));
    if (const PaStreamInfo* info = Pa_GetStreamInfo(stream)) {
        context->rate = info->sampleRate > 0 ? info->sampleRate : context->rate;
        context->streamLatency = info->outputLatency;
    }
    err = Pa_StartStream(stream);
    if (err != paNoError) {
        std::string text = ErrorText(err);
        Pa_CloseStream(stream);
        return fail(text);
    }
    ++host.openStreams;
    return std::make_unique<SoundStream>(stream, std::move(context));
}

bool SoundFormatSupported(const std::string& deviceName, const StreamConfig& config) {
    Host& host = TheHost();
    std::lock_guard lock(host.mutex);
    if (!EnsureInitialized(host)) return false;
    PaDeviceIndex device = FindDevice(deviceName);
    if (device == paNoDevice) return false;
    Parameters p = MakeParameters(device, config);
    return Pa_IsFormatSupported(p.in, p.out, config.rate) == paFormatIsSupported;
}

}  // namespace sonorith::devices
