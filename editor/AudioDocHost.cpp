/*
 * Supplies the audio document's default host, which forwards messages to the framework's message
 * boxes, and keeps a global pointer through which the application can install its own host. Also
 * formats printf-style texts with string arguments, and builds the click-removal interpolator from
 * the engine effect's range interface.
 */
#include "editor/AudioDocHost.h"

#include "common/Registry.h"
#include "common/engine/Effects.h"
#include "common/engine/ProductKey.h"
#include "common/engine/Transform.h"
#include "platform/ui/App.h"
#include "platform/ui/Resources.h"
#include "services/WarningBox.h"

namespace {
CAudioDocHost gDefaultHost;
// Null means the default host; GetAudioDocHost falls back to gDefaultHost whenever this is null.
CAudioDocHost* gHost = nullptr;
}  // namespace

int CAudioDocHost::ShowMessageById(UINT id, UINT type) { return AfxMessageBox(id, type); }

int CAudioDocHost::ShowMessageText(UINT stringId, const std::string& text, UINT type) {
    return AfxMessageBoxFormatted(stringId, text, type);
}

void CAudioDocHost::ShowNotice(const std::string& key, UINT stringId) {
    const int silenced = GetDocProfileInt(kWarnings, key, 0);
    if (silenced == 0) ShowMessageById(stringId, MB_OK | MB_ICONINFORMATION);
    WriteDocProfileInt(kWarnings, key, silenced);
}

CAudioDocHost& GetAudioDocHost() { return gHost ? *gHost : gDefaultHost; }
void SetAudioDocHost(CAudioDocHost* host) { gHost = host; }

// Every argument is inserted as given, for "%d" too. Example: "%d von %s" with {"3", "Spur"} gives
// "3 von Spur".
std::string FormatText(std::string_view format, const std::vector<std::string>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // A '%' at the very end, or one followed by any other letter, is copied literally.
        if (c == '%' && i + 1 < format.size()) {
            const char kind = format[i + 1];
            if (kind == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (kind == 's' || kind == 'd') {
                // A placeholder without an argument is dropped, and the counter still advances.
                if (next < args.size()) out += args[next];
                ++next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

namespace {

// Holds the effect for as long as its interpolation is used.
class ClickRemovalInterpolator final : public IRangeInterpolator {
public:
    ClickRemovalInterpolator(CComPtr<IAudioTransform> effect, CComPtr<IInterpolateRange> range)
        : effect_(std::move(effect)), range_(std::move(range)) {}
    HRESULT Interpolate(SAFEARRAY* block, LONG from, LONG to, LONG mask) override {
        return range_->Interpolate(block, from, to, mask);
    }

private:
    CComPtr<IAudioTransform> effect_;
    CComPtr<IInterpolateRange> range_;
};

}  // namespace

std::unique_ptr<IRangeInterpolator> CreateClickRemovalInterpolator(LONG rate, SHORT channels) {
    CComPtr<IAudioTransform> effect;
    // Init with the format may fail, and then no interpolator is made.
    if (FAILED(effect.CoCreateInstance(CLSID_Snapstil)) || FAILED(effect->Init(rate, channels))) return nullptr;
    CComQIPtr<IInterpolateRange> range(effect);
    if (!range) return nullptr;
    return std::make_unique<ClickRemovalInterpolator>(effect, CComPtr<IInterpolateRange>(range));
}
