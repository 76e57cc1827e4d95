// Loading a plug-in library and the host callback every plug-in receives. Shared by
// the host library and the scan helper program, so the scan probes a library exactly
// as the host will load it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vst/Vst.h"

namespace plugwell {

// What the host callback reads of the object that owns a plug-in. The loader writes
// a HostContext* into the effect record's user field.
class HostContext {
public:
    virtual int32_t CurrentEffectId() const = 0;
    virtual int32_t SampleRate() const = 0;
    virtual int32_t BlockSize() const = 0;
    virtual int32_t StreamChannels() const = 0;

protected:
    ~HostContext() = default;
};

intptr_t HostCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

// The values a plug-in hears when no object owns it.
constexpr intptr_t kHostVersion = 2400;
constexpr intptr_t kHostVendorVersion = 4000;
constexpr int32_t kBlockSize = 2048;
constexpr int32_t kDefaultSampleRate = 44100;

enum class LoadResult { Loaded, CannotOpen, NoEntryPoint, EntryThrew, NoEffect, WrongMagic };

struct PluginLibrary {
    void* handle = nullptr;
    vst::AEffect* effect = nullptr;
};

// Opens `path`, finds "VSTPluginMain" (else "main") and calls it while `owner` is the
// object being loaded; afterwards `owner` sits in the record's user field. On any
// failure the library is released again and `out` stays empty. Loads run one at a
// time, process-wide.
LoadResult OpenPlugin(const std::string& path, HostContext* owner, PluginLibrary* out);
// Releases the library (the caller has sent effClose where needed).
void ReleasePlugin(PluginLibrary* library);

// One dispatcher call.
inline intptr_t Dispatch(vst::AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                         void* ptr = nullptr, float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// Room every string opcode gets, whatever the plug-in's documented limit.
constexpr std::size_t kNameBuffer = 512;
// A string opcode's answer: the buffer given to the plug-in, read up to its first zero
// (the last byte is always one) and cut to `maxBytes` on a character boundary.
std::string AskString(vst::AEffect* effect, int32_t opcode, int32_t index, std::size_t maxBytes);
// Cuts UTF-8 text to at most `maxBytes` without splitting a character.
std::string CutUtf8(std::string text, std::size_t maxBytes);

}  // namespace plugwell
