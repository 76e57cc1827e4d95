// The recording sources and levels of a sound card, through ALSA's simple mixer. Cards
// show their input line in one of two ways: an enumerated capture control ("Capture
// Source", "Input Source") whose items are the sources, or one capture switch per
// source element ("Mic", "Line", "CD"). Either way the sources appear as one list.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "common/engine/Devices.h"
#include "sonorith/devices/Drivers.h"
#include "sonorith/devices/InputLineMixer.h"
#include "sonorith/devices/SoundCard.h"

namespace sonorith::devices {
namespace {

// Holds one open mixer handle and the sources scanned from it. Every public method takes mutex_,
// and all of them except Open return E_UNEXPECTED until an Open succeeds.
class InputLineMixer final : public ComObject<InputLineMixer, IInputLineMixer> {
public:
    ~InputLineMixer() override { CloseLocked(); }

    // The device list is read before the lock is taken. The previous mixer is closed even when the
    // index turns out to be out of range, so any failed Open leaves the object closed.
    HRESULT Open(LONG deviceIndex) override {
        if (deviceIndex < 0) return E_INVALIDARG;
        std::vector<SoundDevice> devices = ListSoundDevices(DeviceKind::Input);
        std::lock_guard lock(mutex_);
        CloseLocked();
        if (deviceIndex >= static_cast<LONG>(devices.size())) return E_FAIL;  // no card, or gone
        std::string name = MixerNameForDevice(devices[static_cast<std::size_t>(deviceIndex)].name);
        if (snd_mixer_open(&mixer_, 0) < 0) {
            // Reset explicitly so that CloseLocked never passes a value left by a failed open to
            // snd_mixer_close.
            mixer_ = nullptr;
            return E_FAIL;
        }
        // Attaches the card found by MixerNameForDevice, registers the simple element layer and
        // loads the elements; if any step fails, the handle is closed again.
        if (snd_mixer_attach(mixer_, name.c_str()) < 0 || snd_mixer_selem_register(mixer_, nullptr, nullptr) < 0 ||
            snd_mixer_load(mixer_) < 0) {
            CloseLocked();
            return E_FAIL;
        }
        Scan();
        if (sources_.empty()) {
            CloseLocked();  // a device without input controls counts as having no mixer
            return E_FAIL;
        }
        return S_OK;
    }

    HRESULT GetSourceCount(LONG* count) override {
        if (!count) return E_POINTER;
        std::lock_guard lock(mutex_);
        *count = 0;
        if (!mixer_) return E_UNEXPECTED;
        *count = static_cast<LONG>(sources_.size());
        return S_OK;
    }

    HRESULT GetSourceName(LONG index, BSTR* name) override {
        if (!name) return E_POINTER;
        *name = nullptr;
        std::lock_guard lock(mutex_);
        if (!mixer_) return E_UNEXPECTED;
        if (index < 0 || index >= static_cast<LONG>(sources_.size())) return E_INVALIDARG;
        return ReturnBstr(sources_[static_cast<std::size_t>(index)], name);
    }

    HRESULT GetSelectedSource(BSTR* name) override {
        if (!name) return E_POINTER;
        *name = nullptr;
        std::lock_guard lock(mutex_);
        if (!mixer_) return E_UNEXPECTED;
        // Processes pending mixer events first, so a source changed elsewhere is seen.
        snd_mixer_handle_events(mixer_);
        int selected = -1;
        // With a selector, the front-left item number is the source index, because Scan took
        // sources_ from the items in order. Without one, the first element whose capture switch is
        // on wins.
        if (selector_) {
            unsigned int item = 0;
            if (snd_mixer_selem_get_enum_item(selector_, SND_MIXER_SCHN_FRONT_LEFT, &item) >= 0) selected = int(item);
        } else {
            for (std::size_t i = 0; i < elements_.size(); ++i) {
                int on = 0;
                if (snd_mixer_selem_has_capture_switch(elements_[i]) &&
                    snd_mixer_selem_get_capture_switch(elements_[i], SND_MIXER_SCHN_FRONT_LEFT, &on) >= 0 && on) {
                    selected = static_cast<int>(i);
                    break;
                }
            }
        }
        // No source switched on, or an item past the scanned names: an empty string is returned
        // with S_FALSE.
        if (selected < 0 || selected >= static_cast<int>(sources_.size())) {
            HRESULT hr = ReturnBstr("", name);
            return FAILED(hr) ? hr : S_FALSE;
        }
        return ReturnBstr(sources_[static_cast<std::size_t>(selected)], name);
    }

    HRESULT SelectSource(BSTR name) override {
        std::string wanted = BstrToUtf8(name);
        std::lock_guard lock(mutex_);
        if (!mixer_) return E_UNEXPECTED;
        // The name must match a scanned source exactly; when names repeat, the first match is
        // used.
        auto it = std::find(sources_.begin(), sources_.end(), wanted);
        if (it == sources_.end()) return E_INVALIDARG;
        const std::size_t index = static_cast<std::size_t>(it - sources_.begin());
        if (selector_) {
            const unsigned int item = static_cast<unsigned int>(index);
            if (snd_mixer_selem_set_enum_item(selector_, SND_MIXER_SCHN_FRONT_LEFT, item) < 0) return E_FAIL;
            // Channel 0 is front left and was set above; the other capture channels follow, and
            // their failures are ignored.
            for (int ch = 1; ch <= SND_MIXER_SCHN_LAST; ++ch) {
                auto channel = static_cast<snd_mixer_selem_channel_id_t>(ch);
                if (snd_mixer_selem_has_capture_channel(selector_, channel))
                    snd_mixer_selem_set_enum_item(selector_, channel, item);
            }
            return S_OK;
        }
        HRESULT hr = S_OK;
        // Switches are exclusive: the chosen source is turned on and all others off. Elements
        // without a switch (the volume-only list) are skipped, so there the call changes nothing
        // and returns S_OK. A failure marks E_FAIL but the loop still goes on.
        for (std::size_t i = 0; i < elements_.size(); ++i)
            if (snd_mixer_selem_has_capture_switch(elements_[i]) &&
                snd_mixer_selem_set_capture_switch_all(elements_[i], i == index ? 1 : 0) < 0)
                hr = E_FAIL;
        return hr;
    }

    HRESULT GetVolume(LONG index, float* fraction) override {
        if (!fraction) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (!mixer_) return E_UNEXPECTED;
        if (index < 0 || index >= static_cast<LONG>(sources_.size())) return E_INVALIDARG;
        snd_mixer_handle_events(mixer_);
        // Reads the front-left channel of the source's own level, or of the overall level when the
        // source has none. Example: range 0..63 with value 21 gives 0.333.
        snd_mixer_elem_t* e = VolumeElement(static_cast<std::size_t>(index));
        long min = 0, max = 0, value = 0;
        if (!e || snd_mixer_selem_get_capture_volume_range(e, &min, &max) < 0 ||
            snd_mixer_selem_get_capture_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &value) < 0)
            return E_FAIL;
        // A control whose range is empty has no level to speak of.
        *fraction = max > min ? static_cast<float>(double(value - min) / double(max - min)) : 0.0f;
        return S_OK;
    }

    HRESULT SetVolume(LONG index, float fraction) override {
        if (!std::isfinite(fraction) || fraction < 0.0f || fraction > 1.0f) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        if (!mixer_) return E_UNEXPECTED;
        if (index < 0 || index >= static_cast<LONG>(sources_.size())) return E_INVALIDARG;
        snd_mixer_elem_t* e = VolumeElement(static_cast<std::size_t>(index));
        long min = 0, max = 0;
        if (!e || snd_mixer_selem_get_capture_volume_range(e, &min, &max) < 0 || max <= min) return E_FAIL;
        // The value is truncated toward min; 0.5 of 0..63 gives 31. An empty range fails here,
        // whereas GetVolume reports 0 for it.
        long value = min + static_cast<long>(double(fraction) * double(max - min));
        return snd_mixer_selem_set_capture_volume_all(e, value) < 0 ? E_FAIL : S_OK;
    }

private:
    // The first active enumerated capture element becomes the selector; the other active elements
    // are sorted by whether they have a capture switch or only a capture volume, in mixer order.
    // master_ is the first volume-only element, or else the first switch element that has a
    // capture volume. With a selector, the sources are its item names, and a failed name read ends
    // the list there. Otherwise the sources are the switch elements, or the volume-only ones when
    // there are no switches.
    void Scan() {
        sources_.clear();
        elements_.clear();
        selector_ = nullptr;
        std::vector<snd_mixer_elem_t*> switches, volumes;
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e; e = snd_mixer_elem_next(e)) {
            if (!snd_mixer_selem_is_active(e)) continue;
            if (!selector_ && snd_mixer_selem_is_enum_capture(e)) selector_ = e;
            else if (snd_mixer_selem_has_capture_switch(e)) switches.push_back(e);
            else if (snd_mixer_selem_has_capture_volume(e)) volumes.push_back(e);
        }
        // The level that applies when a source has no control of its own ("Capture").
        master_ = !volumes.empty() ? volumes.front() : nullptr;
        for (snd_mixer_elem_t* e : switches)
            if (!master_ && snd_mixer_selem_has_capture_volume(e)) master_ = e;
        if (selector_) {
            int items = snd_mixer_selem_get_enum_items(selector_);
            for (int i = 0; i < items; ++i) {
                char text[128] = {};
                if (snd_mixer_selem_get_enum_item_name(selector_, static_cast<unsigned int>(i), sizeof text, text) < 0)
                    break;
                sources_.push_back(text);
            }
            return;
        }
        elements_ = switches.empty() ? volumes : switches;
        for (snd_mixer_elem_t* e : elements_) sources_.push_back(snd_mixer_selem_get_name(e));
    }

    // May return null (no matching level and no overall level), and the callers answer E_FAIL in
    // that case. The selector case searches the mixer by name on every call.
    snd_mixer_elem_t* VolumeElement(std::size_t index) {
        if (selector_) {
            // The selector's item may have a capture level of its own, by the same name.
            for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e; e = snd_mixer_elem_next(e))
                if (snd_mixer_selem_has_capture_volume(e) && sources_[index] == snd_mixer_selem_get_name(e)) return e;
            return master_;
        }
        snd_mixer_elem_t* e = elements_[index];
        return snd_mixer_selem_has_capture_volume(e) ? e : master_;
    }

    // The cached element pointers belong to the handle, so they are cleared together with it.
    void CloseLocked() {
        if (mixer_) snd_mixer_close(mixer_);
        mixer_ = nullptr;
        selector_ = nullptr;
        master_ = nullptr;
        sources_.clear();
        elements_.clear();
    }

    std::mutex mutex_;
    snd_mixer_t* mixer_ = nullptr;
    snd_mixer_elem_t* selector_ = nullptr;       // enumerated capture source, when the card has one
    snd_mixer_elem_t* master_ = nullptr;         // overall capture level
    std::vector<snd_mixer_elem_t*> elements_;    // one per source, without a selector
    // Index i names selector item i, or elements_[i] when there is no selector.
    std::vector<std::string> sources_;
};

}  // namespace

// The creator that DevicesClasses lists for the input line mixer.
HRESULT CreateInputLineMixer(REFIID iid, void** out) { return CreateComInstance<InputLineMixer>(iid, out); }

}  // namespace sonorith::devices
