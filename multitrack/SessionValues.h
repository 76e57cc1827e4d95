// Reading and writing the session's keyed values (the layouts the mixer, the tracks and
// the clip sources keep their settings in).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/engine/Mixer.h"
#include "platform/com/Com.h"

namespace sessionvalues {

// The session rates the player plays, so the session file's reader takes them and the
// dialogs take no other.
inline constexpr std::int32_t kMinSessionRate = 1000;
inline constexpr std::int32_t kMaxSessionRate = 768000;

#pragma pack(push, 1)
struct RenderFormat {
    std::int32_t rate = 0;
    std::int16_t channels = 0;
    std::int16_t bits = 0;
};
struct Panning {
    float x = 0.0f;
    float y = 0.0f;
    std::int32_t mode = -1;
};
#pragma pack(pop)
static_assert(sizeof(RenderFormat) == 8 && sizeof(Panning) == 12);

// True when the value is there with exactly sizeof(T) bytes.
template <class T>
bool ReadFixed(IKeyedValues* values, REFGUID key, T* out) {
    ULONG size = 0;
    if (!values || FAILED(values->GetValueSize(key, &size)) || size != sizeof(T)) return false;
    return values->GetValue(key, out, sizeof(T)) == S_OK;
}

// The mixer's render format; all zero when it has none.
inline RenderFormat ReadRenderFormat(IUnknown* mixer) {
    RenderFormat format;
    CComQIPtr<IKeyedValues> values(mixer);
    if (!ReadFixed(values.p, kRenderFormatKey, &format)) format = {};
    return format;
}

// A UTF-16 text value (name, path) cut at its first zero; "" when absent.
std::string ReadText(IKeyedValues* values, REFGUID key);
// Stores the text as UTF-16 with its terminating zero.
HRESULT WriteText(IKeyedValues* values, REFGUID key, const std::string& text);
inline HRESULT SetName(IKeyedValues* values, const std::string& name) { return WriteText(values, kNameKey, name); }
inline HRESULT SetShort(IKeyedValues* values, REFGUID key, SHORT value) {
    return values ? values->SetValue(key, &value, sizeof value) : E_POINTER;
}
// The raw bytes of a value.
std::vector<unsigned char> ReadBytes(IKeyedValues* values, REFGUID key);

}  // namespace sessionvalues
