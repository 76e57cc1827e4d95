// One VST 2 plug-in presented as an engine effect.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "common/engine/Transform.h"
#include "common/engine/TransformGUIConnect.h"
#include "common/PlaneBlocks.h"
#include "common/engine/VstHost.h"
#include "platform/com/Com.h"
#include "vsthost/Export.h"
#include "vsthost/PluginLoader.h"

namespace plugwell {

class CVSTTransform
    : public ComObject<CVSTTransform, IVSTTransform, ITransformGUIConnect, IAudioTransform, IEffectTail>,
                      public HostContext {
public:
    PLUGWELL_TEST_API CVSTTransform();
    ~CVSTTransform() override;

    // IVSTTransform
    HRESULT LoadVST(BSTR locator) override;
    HRESULT GetVSTEffect(IUnknown** effect) override;
    HRESULT GetProgramCount(LONG* count) override;
    HRESULT GetProgramName(LONG index, BSTR* name) override;
    HRESULT RenameProgram(BSTR name) override;
    HRESULT SaveProgram(BSTR path) override;
    HRESULT LoadProgram(BSTR path) override;
    HRESULT SaveBank(BSTR path) override;
    HRESULT LoadBank(BSTR path) override;
    HRESULT SetProgram(LONG index) override;
    HRESULT GetPlugID(LONG* id) override;
    HRESULT SetCurrentEffect(LONG uniqueId) override;
    HRESULT GetEffectCount(LONG* count) override;
    HRESULT GetEffectInfo(LONG index, LONG* uniqueId, BSTR* name) override;
    // ITransformGUIConnect
    HRESULT Connect(IUnknown* listener, IAudioTransform** transform) override;
    HRESULT Disconnect(IUnknown* listener) override;
    HRESULT GetFormat(LONG* rate, SHORT* channels) override;
    // IAudioTransform
    HRESULT Process(SAFEARRAY* block, SAFEARRAY** out) override;
    HRESULT Drain(SAFEARRAY** tail) override;
    HRESULT GetPages(CAUUID* pages) override;
    HRESULT Reset() override;
    HRESULT Init(LONG rate, SHORT channels) override;
    HRESULT Save(IStream* stream) override;
    HRESULT Load(IStream* stream) override;
    HRESULT GetSizeMax(ULONGLONG* size) override;
    HRESULT GetName(BSTR* name) override;
    HRESULT SetRange(LONGLONG start, LONGLONG end) override;
    // IEffectTail
    HRESULT StopTail() override;
    HRESULT IsTailCut() override;
    // HostContext
    int32_t CurrentEffectId() const override { return currentEffectId_; }
    int32_t SampleRate() const override { return sampleRate_; }
    int32_t BlockSize() const override { return kBlockSize; }
    int32_t StreamChannels() const override { return channels_; }

    // The display name rule on its own.
    PLUGWELL_TEST_API static std::string DisplayNameOf(const std::string& path);

private:
    struct EffectEntry {
        std::string name;
        int32_t id;
    };

    // Splits the locator, checks the library may be loaded, runs the loader; S_OK,
    // E_FAIL or E_ACCESSDENIED.
    HRESULT LoadPlugin(const std::string& locator);
    // Closes the plug-in as far as it was set up and releases its library.
    void Teardown();
    // Opens (first time) or switches off the plug-in and sets it up for the format.
    void Prepare();
    void ResetLocked();
    // Stop and mains off, when on.
    void SwitchOff();
    HRESULT ProcessLocked(const float* in, std::size_t count, SAFEARRAY** out);
    // The plug-in's channel buffers, made once for its buffer count; the outputs.
    float* const* ChannelBuffers(vst::AEffect* effect);
    // One block of kBlockSize interleaved frames through the plug-in into the outputs.
    void RunBlock(vst::AEffect* effect, const float* src);
    void NotifyListeners();
    vst::AEffect* Effect() const { return loaded_ ? library_.effect : nullptr; }

    std::recursive_mutex streamMutex_;  // Init, Reset, Process, Drain and loads
    std::vector<float> pending_;  // interleaved frames short of a whole block
    PlaneBlocks blocks_;
    std::vector<CComPtr<IUnknown>> listeners_;
    PluginLibrary library_;
    bool loaded_ = false;
    bool opened_ = false;       // effOpen sent since the load
    bool switchedOn_ = false;   // effMainsChanged 1 sent since the load
    bool formatGiven_ = false;  // Init came at least once
    bool prepared_ = false;     // the plug-in is set up for the format
    int16_t pluginInputs_ = 0;
    int16_t pluginOutputs_ = 0;
    int16_t bufferCount_ = 0;
    int16_t channels_ = 2;
    int32_t sampleRate_ = kDefaultSampleRate;
    int32_t currentEffectId_ = 0;
    long long latencyCountdown_ = 0;
    std::atomic<bool> stopTail_{false};  // until the next Reset
    std::atomic<bool> tailCut_{false};   // the last Drain's tail rang at the limit
    std::string path_;
    std::vector<EffectEntry> effects_;
};

}  // namespace plugwell
