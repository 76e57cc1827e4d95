// The analyzer controls' objects. The feeding threads only reach IAnalyzer, which
// copies into the control's feed; Tick, called on the user-interface thread by the
// view's timer (or by a test), takes what arrived and repaints when the picture changed.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "common/engine/Devices.h"
#include "platform/controls/AnalyzerCtrls.h"
#include "platform/controls/AnalyzerModels.h"
#include "platform/controls/ControlBase.h"

// Milliseconds between two ticks of a shown analyzer: 25 pictures a second; once its
// picture has stood still for a second longer than a picture is held without audio
// (the phase scope's clears only then), the view stops ticking until audio arrives
// (the control wakes it), so an idle program stays idle.
constexpr int kAnalyzerTickMs = 40;
constexpr int kAnalyzerQuietTicks = (analyzer::kHoldMs + 1000) / kAnalyzerTickMs;

template <class Derived, class Interface, const IID& EventsIid, const CLSID& Clsid>
class AnalyzerControl : public ControlImpl<Derived, Interface, EventsIid, Clsid>, public IAnalyzer {
    using Base = ControlImpl<Derived, Interface, EventsIid, Clsid>;

public:
    HRESULT QueryInterface(REFIID iid, void** out) override { return Base::QueryInterface(iid, out); }
    ULONG AddRef() override { return Base::AddRef(); }
    ULONG Release() override { return Base::Release(); }

    // IAnalyzer: any thread.
    HRESULT SetFormat(LONG rate, SHORT channels) override {
        if (rate <= 0 || channels <= 0) return E_INVALIDARG;
        feed_.SetFormat(int(rate), int(channels));
        return S_OK;
    }
    HRESULT Process(LONGLONG position, SAFEARRAY* block) override {
        VARTYPE vt = VT_EMPTY;
        if (!block || SafeArrayGetDim(block) != 1 || FAILED(SafeArrayGetVartype(block, &vt)) || vt != VT_R4)
            return E_INVALIDARG;
        feed_.Push(position, static_cast<const float*>(block->pvData), SafeArrayElementCount(block));
        if (asleep_.exchange(false)) {
            std::lock_guard<std::mutex> hold(wakeLock_);
            if (wake_) wake_();
        }
        return S_OK;
    }
    HRESULT GetSize(LONG* cx, LONG* cy) override {
        if (!cx || !cy) return E_POINTER;
        *cx = Derived::kWidth;
        *cy = Derived::kHeight;
        return S_OK;
    }

    // The user-interface thread's tick; whether the picture changed.
    bool Tick(int elapsedMs) {
        feed_.Take(taken_);
        const bool changed = static_cast<Derived*>(this)->Update(taken_, elapsedMs);
        if (changed) this->Invalidate();
        return changed;
    }

    // The view's wake-up, called on the feeding thread with the first audio after Sleep;
    // null when no view listens (set so before the view goes).
    void SetWakeUp(std::function<void()> wake) {
        std::lock_guard<std::mutex> hold(wakeLock_);
        wake_ = std::move(wake);
    }
    // The view has stopped ticking: the next audio wakes it.
    void Sleep() { asleep_ = true; }
    bool Asleep() const { return asleep_; }

protected:
    explicit AnalyzerControl(bool keepSamples = true) : feed_(keepSamples) {}
    bool QueryInterfaceExtra(REFIID iid, void** out) override {
        if (iid == __uuidof(IAnalyzer)) {
            *out = static_cast<IAnalyzer*>(this);
            return true;
        }
        return Base::QueryInterfaceExtra(iid, out);
    }
    LRESULT OnMessage(UINT, WPARAM, LPARAM, bool&) override { return 0; }
    bool SetProperty(const std::string&, const std::string&) override { return false; }

private:
    analyzer::Feed feed_;
    analyzer::Feed::Taken taken_;
    std::atomic<bool> asleep_{false};
    std::mutex wakeLock_;
    std::function<void()> wake_;
};

class LevelMeterControl
    : public AnalyzerControl<LevelMeterControl, ILevelMeterCtrl, IID__ILevelMeterCtrlEvents, CLSID_LevelMeterCtrl> {
public:
    static constexpr LONG kWidth = 64, kHeight = 140;
    HRESULT GetMode(LONG* mode) override;
    HRESULT SetMode(LONG mode) override;
    bool Update(const analyzer::Feed::Taken& taken, int elapsedMs) { return model_.Tick(taken, elapsedMs); }
    const analyzer::LevelMeterModel& Model() const { return model_; }

protected:
    bool SetProperty(const std::string& name, const std::string& value) override;
    HRESULT InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) override;

private:
    analyzer::LevelMeterModel model_;
};

class PositionDisplayControl : public AnalyzerControl<PositionDisplayControl, IPositionDisplayCtrl,
                                                      IID__IPositionDisplayCtrlEvents, CLSID_PositionDisplayCtrl> {
public:
    static constexpr LONG kWidth = 150, kHeight = 40;
    PositionDisplayControl() : AnalyzerControl(false) {}
    HRESULT SetColor(OLE_COLOR color) override;
    HRESULT GetColor(OLE_COLOR* color) override;
    HRESULT SetBackColor(OLE_COLOR color) override;
    bool Update(const analyzer::Feed::Taken& taken, int) { return model_.Tick(taken); }
    const analyzer::PositionModel& Model() const { return model_; }
    OLE_COLOR Color() const { return color_; }
    OLE_COLOR BackColor() const { return back_; }

protected:
    HRESULT InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) override;

private:
    analyzer::PositionModel model_;
    OLE_COLOR color_ = 0x9D5D24;  // RGB(36, 93, 157)
    OLE_COLOR back_ = 0x000000;
};

class SpectrumAnalyzerControl : public AnalyzerControl<SpectrumAnalyzerControl, ISpectrumAnalyzerCtrl,
                                                       IID__ISpectrumAnalyzerCtrlEvents, CLSID_SpectrumAnalyzerCtrl> {
public:
    static constexpr LONG kWidth = 300, kHeight = 150;
    HRESULT GetBandCount(LONG* count) override;
    bool Update(const analyzer::Feed::Taken& taken, int elapsedMs) { return model_.Tick(taken, elapsedMs); }
    const analyzer::SpectrumModel& Model() const { return model_; }

protected:
    HRESULT InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) override;

private:
    analyzer::SpectrumModel model_;
};

class PhaseScopeControl
    : public AnalyzerControl<PhaseScopeControl, IPhaseScopeCtrl, IID__IPhaseScopeCtrlEvents, CLSID_PhaseScopeCtrl> {
public:
    static constexpr LONG kWidth = 48, kHeight = 80;
    HRESULT GetCorrelation(float* value) override;
    bool Update(const analyzer::Feed::Taken& taken, int elapsedMs) { return model_.Tick(taken, elapsedMs); }
    const analyzer::PhaseModel& Model() const { return model_; }

protected:
    HRESULT InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) override;

private:
    analyzer::PhaseModel model_;
};

// Registers the four classes by class identifier and by name ("LevelMeterCtrl",
// "PositionDisplayCtrl", "SpectrumAnalyzerCtrl", "PhaseScopeCtrl") in this process.
void RegisterAnalyzerControls();
