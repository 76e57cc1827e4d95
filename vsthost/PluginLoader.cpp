/*
 * Loads a plug-in library and answers the plug-in's calls back into the host. OpenPlugin maps the
 * library, finds its entry point and calls it under a process-wide lock while beingLoaded names
 * the owner. That lets HostCallback find a HostContext even before the plug-in's record carries
 * one. After the call the owner moves into the record's user field and beingLoaded is cleared.
 * HostCallback answers from that context, or from fixed defaults when none is known, and AskString
 * with CutUtf8 turns a string opcode's buffer into text cut on a character boundary.
 */
#include "vsthost/PluginLoader.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace plugwell {
namespace {

// Held for the whole entry-point call, so beingLoaded names one owner at a time even when loads
// run on several threads.
std::mutex loaderMutex;
// The object whose plug-in's entry point is running; null outside a load.
std::atomic<HostContext*> beingLoaded{nullptr};
// Shared by every plug-in that asks for the directory; it only ever holds the empty string.
char directoryBuffer[260] = {};

// Answers yes only to these three texts; a null text or any other text is a no.
bool CanDo(const char* text) {
    if (!text) return false;
    for (const char* known : {"supplyIdle", "supportShell", "shellCategory"})
        if (std::strcmp(text, known) == 0) return true;
    return false;
}

// Copies the text and its terminating zero into the plug-in's buffer, which must be big enough; a
// null buffer answers 0.
intptr_t CopyText(void* ptr, const char* text) {
    if (!ptr) return 0;
    std::memcpy(ptr, text, std::strlen(text) + 1);
    return 1;
}

}  // namespace

intptr_t HostCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float) {
    HostContext* context = nullptr;
    if (effect) {
        // A callback made from inside the entry point comes before OpenPlugin writes the user
        // field, so the record adopts the owner now being loaded.
        if (!effect->user) {
            if (HostContext* loading = beingLoaded.load()) effect->user = loading;
        }
        context = static_cast<HostContext*>(effect->user);
    } else {
        // With no record yet, only a load in progress can supply the context; outside a load this
        // stays null and the defaults answer.
        context = beingLoaded.load();
    }
    switch (opcode) {
    case vst::audioMasterVersion:
        return kHostVersion;
    case vst::audioMasterCurrentId:
        return context ? context->CurrentEffectId() : 0;
    // Only pins asked with value 0 are answered: an index below the stream's channel count gives
    // 0, any other gives 1; other values or an unknown context give 0.
    case vst::audioMasterPinConnected:
        if (value != 0 || !context) return 0;
        return index >= context->StreamChannels() ? 1 : 0;
    case vst::audioMasterGetSampleRate:
        return context ? context->SampleRate() : kDefaultSampleRate;
    case vst::audioMasterGetBlockSize:
        return context ? context->BlockSize() : kBlockSize;
    case vst::audioMasterGetVendorString:
        return CopyText(ptr, "Brimwick");
    case vst::audioMasterGetProductString:
        return CopyText(ptr, "Sonavelle");
    case vst::audioMasterGetVendorVersion:
        return kHostVendorVersion;
    case vst::audioMasterCanDo:
        return CanDo(static_cast<const char*>(ptr)) ? 1 : 0;
    case vst::audioMasterGetDirectory:
        directoryBuffer[0] = 0;
        return reinterpret_cast<intptr_t>(directoryBuffer);
    default:
        return 0;
    }
}

LoadResult OpenPlugin(const std::string& path, HostContext* owner, PluginLibrary* out) {
    *out = PluginLibrary{};
    // The code stays mapped when the library is let go: plug-ins leave process-wide
    // callbacks into it behind (LSP's editors the X error handler), and the next X error
    // jumped into unmapped memory. Loading it again finds the same mapping.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) return LoadResult::CannotOpen;
    auto entry = reinterpret_cast<vst::EntryProc>(dlsym(handle, "VSTPluginMain"));
    if (!entry) entry = reinterpret_cast<vst::EntryProc>(dlsym(handle, "main"));
    if (!entry) {
        dlclose(handle);
        return LoadResult::NoEntryPoint;
    }
    vst::AEffect* effect = nullptr;
    // Kept apart from a null effect so the result can say the entry point threw rather than
    // returned nothing.
    bool threw = false;
    {
        std::lock_guard lock(loaderMutex);
        beingLoaded.store(owner);
        try {
            effect = entry(&HostCallback);
        } catch (...) {
            threw = true;
            effect = nullptr;
        }
        // From here on only the record names its owner: a later callback never
        // reaches whichever object loads next.
        if (effect && effect->magic == vst::kEffectMagic) effect->user = owner;
        beingLoaded.store(nullptr);
    }
    if (threw || !effect || effect->magic != vst::kEffectMagic) {
        dlclose(handle);
        return threw ? LoadResult::EntryThrew : !effect ? LoadResult::NoEffect : LoadResult::WrongMagic;
    }
    out->handle = handle;
    out->effect = effect;
    return LoadResult::Loaded;
}

// Leaves the struct empty afterwards, so a second call closes nothing.
void ReleasePlugin(PluginLibrary* library) {
    if (library->handle) dlclose(library->handle);
    *library = PluginLibrary{};
}

// Backs the cut up past UTF-8 continuation bytes. Example: "aé" is 61 C3 A9; with maxBytes 2 the
// byte at index 2 is A9, a continuation, so the end moves to 1 and "a" is returned.
std::string CutUtf8(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

std::string AskString(vst::AEffect* effect, int32_t opcode, int32_t index, std::size_t maxBytes) {
    char buffer[kNameBuffer] = {};
    Dispatch(effect, opcode, index, 0, buffer);
    buffer[kNameBuffer - 1] = 0;
    return CutUtf8(buffer, maxBytes);
}

}  // namespace plugwell
