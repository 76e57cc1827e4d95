// A small VST 2 plug-in for the host's tests, built from our own declarations as
// several libraries (see CMakeLists.txt): a gain effect with three parameters and two
// programs, and variants with chunks, a delay, a shell, a synth category, no
// processReplacing, only a "main" export, one output, an X11 editor, one that leaves a
// signal handler of its own behind, and crashers. The
// delay prints to its standard output while it loads; the echoes ring on after their
// input (one says for how long, one does not).
// Every instance writes what the host asked into a log the tests read.
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/vst/Vst.h"

#ifdef PLUGTEST_EDITOR
#include <X11/Xlib.h>
#endif

#ifndef PLUGTEST_DELAY
#define PLUGTEST_DELAY 0
#endif
#ifdef PLUGTEST_HALL
// A hall that does not tell its tail: the echo fed back, about 10 s down to -90 dBFS.
#define PLUGTEST_ECHO_TAIL 0
constexpr float kFeedback = 0.9675f;
#else
constexpr float kFeedback = 0.0f;
#endif
#ifdef PLUGTEST_ECHO_TAIL
constexpr int kEchoFrames = 1500;
#endif
#ifndef PLUGTEST_OUTPUTS
#define PLUGTEST_OUTPUTS 2
#endif

namespace {

constexpr int kPrograms = 2;
constexpr int kParams = 3;
constexpr int32_t kUniqueId = 0x50745431;  // 'PtT1'
constexpr int kBankChunk = 1000;
constexpr int kProgramChunk = 100;

std::mutex logMutex;
std::string logText;
void Log(const std::string& line) {
    std::lock_guard lock(logMutex);
    logText += line + "\n";
}

struct Plugin {
    vst::AEffect effect{};
    vst::HostCallback host = nullptr;
    float values[kPrograms][kParams] = {{0.5f, 0.25f, 0.0f}, {0.75f, 0.5f, 0.5f}};
    char names[kPrograms][32] = {"Programm 1", "Programm 2"};
    int program = 0;
    unsigned char chunk[kBankChunk] = {};
    vst::ERect rect{0, 0, 300, 400};
#ifdef PLUGTEST_EDITOR
    Display* display = nullptr;
    Window window = 0;
    Window parent = 0;
    unsigned parentWidth = 0, parentHeight = 0;
#endif
#ifdef PLUGTEST_ECHO_TAIL
    float echo[2][kEchoFrames] = {};
    int echoAt = 0;
#endif
};

Plugin* lastInstance = nullptr;
char effectName[32] = "Testverstaerker";
#ifdef PLUGTEST_EDITOR
// The editor's size for instances made from now on.
int editorWidth = 400, editorHeight = 300;
#endif

Plugin* Of(vst::AEffect* e) { return static_cast<Plugin*>(e->object); }

#ifdef PLUGTEST_EDITOR
// Logs "parentresized" for each change of the parent's size the editor has heard of.
void NoteParentResizes(Plugin* p) {
    if (!p->display) return;
    while (XPending(p->display)) {
        XEvent event;
        XNextEvent(p->display, &event);
        if (event.type != ConfigureNotify || event.xconfigure.window != p->parent) continue;
        const auto w = unsigned(event.xconfigure.width), h = unsigned(event.xconfigure.height);
        if (w == p->parentWidth && h == p->parentHeight) continue;
        Log("parentresized");
        p->parentWidth = w;
        p->parentHeight = h;
    }
}
#endif

void CopyName(void* ptr, const char* text) { std::strcpy(static_cast<char*>(ptr), text); }

void Display(float v, int index, char* out) {
    switch (index) {
    case 0:
        if (v <= 0.0f) std::strcpy(out, "-oo");
        else std::snprintf(out, 24, "%.3f", 20.0 * std::log10(2.0 * v));
        break;
    case 1:
        std::snprintf(out, 24, "%.3f", v * 16.0);
        break;
    default:
        std::strcpy(out, v < 1.0f / 3 ? "Raum" : v < 2.0f / 3 ? "Hall" : "Platte");
    }
}

void FillChunk(Plugin* p, int size) {
    // The values first, then a pattern the tests recognise.
    std::memcpy(p->chunk, p->values, sizeof p->values);
    for (int i = sizeof p->values; i < size; ++i) p->chunk[i] = static_cast<unsigned char>(i * 7);
}

intptr_t Dispatcher(vst::AEffect* e, int32_t op, int32_t index, intptr_t value, void* ptr, float opt) {
    Plugin* p = Of(e);
    switch (op) {
    case vst::effOpen:
#ifdef PLUGTEST_CRASH_OPEN
        raise(SIGSEGV);
#endif
#ifdef PLUGTEST_GLOBAL_HOOK
        // A process-wide callback into this library, as editors set the X error handler.
        signal(SIGUSR2, [](int) {});
#endif
        Log("open");
        return 0;
    case vst::effClose:
        Log("close");
        if (lastInstance == p) lastInstance = nullptr;
        delete p;
        return 0;
    case vst::effSetProgram:
        Log("program " + std::to_string(value));
        if (value >= 0 && value < kPrograms) p->program = static_cast<int>(value);
        return 0;
    case vst::effGetProgram:
        return p->program;
    case vst::effSetProgramName:
        std::snprintf(p->names[p->program], 32, "%s", static_cast<const char*>(ptr));
        Log(std::string("rename ") + p->names[p->program]);
        return 0;
    case vst::effGetProgramName:
        CopyName(ptr, p->names[p->program]);
        return 0;
    case vst::effGetParamLabel:
        CopyName(ptr, index == 0 ? "dB" : index == 1 ? "ms" : "");
        return 0;
    case vst::effGetParamDisplay:
        Display(p->values[p->program][index], index, static_cast<char*>(ptr));
        return 0;
    case vst::effGetParamName:
        CopyName(ptr, index == 0 ? "Gain" : index == 1 ? "Offset" : "Modus");
        return 0;
    case vst::effSetSampleRate:
        Log("rate " + std::to_string(static_cast<int>(opt)));
        return 0;
    case vst::effSetBlockSize:
        Log("block " + std::to_string(value));
        return 0;
    case vst::effMainsChanged:
        Log("mains " + std::to_string(value));
#ifdef PLUGTEST_ECHO_TAIL
        std::memset(p->echo, 0, sizeof p->echo);
        p->echoAt = 0;
#endif
        return 0;
#ifdef PLUGTEST_ECHO_TAIL
    case vst::effGetTailSize:
        return PLUGTEST_ECHO_TAIL;
#endif
    case vst::effStartProcess:
        Log("start");
        return 0;
    case vst::effStopProcess:
        Log("stop");
        return 0;
    case vst::effGetChunk:
        FillChunk(p, index == 0 ? kBankChunk : kProgramChunk);
        *static_cast<void**>(ptr) = p->chunk;
        return index == 0 ? kBankChunk : kProgramChunk;
    case vst::effSetChunk:
        Log("chunk " + std::to_string(index) + " " + std::to_string(value));
        if (value >= static_cast<intptr_t>(sizeof p->values)) std::memcpy(p->values, ptr, sizeof p->values);
        return 0;
    case vst::effGetProgramNameIndexed:
        if (index < 0 || index >= kPrograms) return 0;
        CopyName(ptr, p->names[index]);
        return 1;
    case vst::effGetPlugCategory:
#if defined(PLUGTEST_SYNTH)
        return vst::kPlugCategSynth;
#elif defined(PLUGTEST_SHELL)
        return e->uniqueID == kUniqueId ? vst::kPlugCategShell : 1;
#else
        return 1;
#endif
    case vst::effGetEffectName:
#if defined(PLUGTEST_SHELL)
        CopyName(ptr, e->uniqueID == 1001 ? "Shell Eins" : e->uniqueID == 1002 ? "Shell Zwei" : "");
#elif defined(PLUGTEST_NAMELESS)
        static_cast<char*>(ptr)[0] = 0;
#else
        CopyName(ptr, effectName);
#endif
        return 1;
#ifdef PLUGTEST_SHELL
    case vst::effShellGetNextPlugin: {
        static thread_local int next = 0;
        int ids[] = {1001, 1002};
        if (next >= 2) {
            next = 0;
            return 0;
        }
        CopyName(ptr, next == 0 ? "Shell Eins" : "Shell Zwei");
        return ids[next++];
    }
#endif
    case vst::effSetSpeakerArrangement:
        Log("arrangement " + std::to_string(reinterpret_cast<vst::SpeakerArrangement*>(value)->numChannels));
        return 1;
#ifdef PLUGTEST_EDITOR
    case vst::effEditGetRect:
        Log("getrect");
        *static_cast<vst::ERect**>(ptr) = &p->rect;
        return 1;
    case vst::effEditOpen: {
        Log("editopen");
        if (!ptr) return 0;
        p->display = XOpenDisplay(nullptr);
        if (!p->display) {
            Log("no display");
            return 0;
        }
        Window parent = static_cast<Window>(reinterpret_cast<uintptr_t>(ptr));
        // Known colours the tests look for: pure green, and its far corner pure red.
        const int width = p->rect.right - p->rect.left, height = p->rect.bottom - p->rect.top;
        p->window = XCreateSimpleWindow(p->display, parent, 0, 0, unsigned(width), unsigned(height), 0, 0, 0x00FF00);
        const Window corner =
            XCreateSimpleWindow(p->display, p->window, width - 16, height - 16, 16, 16, 0, 0, 0xFF0000);
        XMapWindow(p->display, corner);
        XMapWindow(p->display, p->window);
        // Watches its parent as some editors do (LSP's, on a thread of their own): a host
        // must not resize the parent under an open editor.
        p->parent = parent;
        Window root = 0;
        int x = 0, y = 0;
        unsigned border = 0, depth = 0;
        XGetGeometry(p->display, parent, &root, &x, &y, &p->parentWidth, &p->parentHeight, &border, &depth);
        XSelectInput(p->display, parent, StructureNotifyMask);
        XSync(p->display, False);

        return 1;
    }
    case vst::effEditIdle:
        Log("idle");
        NoteParentResizes(p);
        return 0;
    case vst::effEditClose:
        Log("editclose");
        if (p->display) {
            XSync(p->display, False);
            NoteParentResizes(p);
            if (p->window) XDestroyWindow(p->display, p->window);
            XCloseDisplay(p->display);
        }
        p->display = nullptr;
        p->window = 0;
        return 0;
#endif
    default:
        return 0;
    }
}

float Gain(Plugin* p) { return 2.0f * p->values[p->program][0]; }

void ProcessReplacing(vst::AEffect* e, float** in, float** out, int32_t frames) {
    Plugin* p = Of(e);
    const float g = Gain(p);
    for (int c = 0; c < e->numOutputs; ++c)
        for (int32_t f = 0; f < frames; ++f) out[c][f] = in[c % e->numInputs][f] * g;
#ifdef PLUGTEST_ECHO_TAIL
    // One echo at half the level, kEchoFrames later (and its echoes, with feedback).
    for (int32_t f = 0; f < frames; ++f) {
        for (int c = 0; c < 2 && c < e->numOutputs; ++c) {
            float& held = p->echo[c][p->echoAt];
            const float x = in[c % e->numInputs][f];
            out[c][f] += 0.5f * held;
            held = x + kFeedback * held;
        }
        p->echoAt = (p->echoAt + 1) % kEchoFrames;
    }
#endif
}

void ProcessAccumulating(vst::AEffect* e, float** in, float** out, int32_t frames) {
    Plugin* p = Of(e);
    const float g = Gain(p);
    for (int c = 0; c < e->numOutputs; ++c)
        for (int32_t f = 0; f < frames; ++f) out[c][f] += in[c % e->numInputs][f] * g;
}

void SetParameter(vst::AEffect* e, int32_t index, float value) {
    if (index >= 0 && index < kParams) Of(e)->values[Of(e)->program][index] = value;
}

float GetParameter(vst::AEffect* e, int32_t index) {
    return index >= 0 && index < kParams ? Of(e)->values[Of(e)->program][index] : 0.0f;
}

vst::AEffect* Create(vst::HostCallback host) {
#ifdef PLUGTEST_CRASH_ENTRY
    raise(SIGSEGV);
#endif
#ifdef PLUGTEST_HANG_ENTRY
    for (;;) pause();
#endif
    if (!host || host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0) == 0) return nullptr;
#if PLUGTEST_DELAY
    // As several real plug-ins do, this one talks on its standard output while it loads.
    std::printf("plugtest: delay %d loaded\n", PLUGTEST_DELAY);
    std::fflush(stdout);
#endif
    auto* p = new Plugin;
    p->host = host;
    vst::AEffect& e = p->effect;
    e.magic = vst::kEffectMagic;
    e.dispatcher = &Dispatcher;
    e.process = &ProcessAccumulating;
    e.setParameter = &SetParameter;
    e.getParameter = &GetParameter;
#ifdef PLUGTEST_NO_PROGRAMS
    e.numPrograms = 0;
#else
    e.numPrograms = kPrograms;
#endif
    e.numParams = kParams;
    e.numInputs = 2;
    e.numOutputs = PLUGTEST_OUTPUTS;
    e.flags = 0;
#ifndef PLUGTEST_NO_REPLACING
    e.flags |= vst::effFlagsCanReplacing;
    e.processReplacing = &ProcessReplacing;
#endif
#ifdef PLUGTEST_CHUNKS
    e.flags |= vst::effFlagsProgramChunks;
#endif
#ifdef PLUGTEST_EDITOR
    e.flags |= vst::effFlagsHasEditor;
#endif
    e.initialDelay = PLUGTEST_DELAY;
    e.object = p;
    e.uniqueID = kUniqueId;
    e.version = 7;
#ifdef PLUGTEST_SHELL
    // The host names the member it wants before any record exists.
    e.uniqueID = static_cast<int32_t>(host(nullptr, vst::audioMasterCurrentId, 0, 0, nullptr, 0));
    if (e.uniqueID == 0) e.uniqueID = kUniqueId;
#endif
#ifdef PLUGTEST_EDITOR
    p->rect = vst::ERect{0, 0, int16_t(editorHeight), int16_t(editorWidth)};
#endif
    Log("entry");
    lastInstance = p;
    return &e;
}

}  // namespace

#ifdef PLUGTEST_MAIN_ONLY
// Old plug-ins export their entry point under this name only.
extern "C" __attribute__((visibility("default"))) vst::AEffect* PlugtestMainEntry(vst::HostCallback host) __asm__("main");
extern "C" vst::AEffect* PlugtestMainEntry(vst::HostCallback host) { return Create(host); }
#else
extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback host) {
    return Create(host);
}
#endif

// For the tests, which load this library in their own process.
extern "C" __attribute__((visibility("default"))) const char* plugtest_log() {
    static std::string copy;
    std::lock_guard lock(logMutex);
    copy = logText;
    return copy.c_str();
}
extern "C" __attribute__((visibility("default"))) void plugtest_clear_log() {
    std::lock_guard lock(logMutex);
    logText.clear();
}
// Asks the host callback of the newest instance, as the plug-in would from any thread.
extern "C" __attribute__((visibility("default"))) intptr_t plugtest_ask_host(int32_t opcode, int32_t index) {
    if (!lastInstance) return -1;
    return lastInstance->host(&lastInstance->effect, opcode, index, 0, nullptr, 0);
}
#ifdef PLUGTEST_EDITOR
extern "C" __attribute__((visibility("default"))) void plugtest_set_editor_size(int width, int height) {
    editorWidth = width;
    editorHeight = height;
}
#endif
// The name the plug-in gives itself from now on (a long one makes long tab titles).
extern "C" __attribute__((visibility("default"))) void plugtest_set_name(const char* name) {
    std::snprintf(effectName, sizeof effectName, "%s", name);
}
