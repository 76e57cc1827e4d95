// The editor program with a document open on the display of $DISPLAY: the processor
// time it uses while nobody touches it (goal at most 0.3 % of a core, measured over 10 s
// from /proc/PID/stat) and how often its threads wake (goal at most 2 a second: the
// voluntary context switches of every thread, /proc/PID/task/*/status; every thread
// that woke often or used the processor is named), for a plain ten-minute WAV and for
// the same audio with 100 000 markers; and how long each takes from the start until the window names the document
// and the program goes quiet (the window ready), the marked one within 3 × the plain one.
// The same idle figures for a multitrack session of four clips of that WAV, once its
// clips have been read, and for a short WAV after it was played and stopped ten times
// (the worst round on each figure).
// The start on one core: from the start until the window names a two-hour stereo WAV
// (the title comes when the import, the peaks included, is done), against `sox FILE -n`
// reading the same file, both pinned to the same core, run in turns with repetitions
// (SONAVELLE_BENCH_REPETITIONS, 5 unless set); goal: the median of the ratios at most 2.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "common/engine/Engine.h"
#include "common/engine/Mixer.h"
#include "multitrack/SessionFile.h"
#include "multitrack/SessionValues.h"
#include "platform/com/Bstr.h"

// Last: Xlib's macros (None, Bool, Status …) would clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int kRate = 44100;
std::string gFolder;

std::string Beside(const std::string& relative) {
    return std::filesystem::path(std::filesystem::read_symlink("/proc/self/exe")).parent_path().string() + "/" + relative;
}

// Ten minutes of stereo with `markers` cue points and labels after the audio.
std::string Fixture(int markers) {
    const std::string path = gFolder + "/marked" + std::to_string(markers) + ".wav";
    if (std::filesystem::exists(path)) return path;
    return bench::WriteMarkedWave(path, kRate, 600LL * kRate, markers) ? path : std::string();
}

// A session of four tracks, each with one clip of the plain ten minutes.
std::string SessionFixture() {
    const std::string wave = Fixture(0), path = gFolder + "/idle_session.msf";
    if (wave.empty()) return std::string();
    if (std::filesystem::exists(path)) return path;
    auto value = [](IChunkWriter* w, REFGUID tag, const void* data, std::size_t size) {
        return SUCCEEDED(w->WriteValue(tag, data, ULONG(size)));
    };
    auto text = [&](IChunkWriter* w, REFGUID tag, const std::string& t) {
        std::u16string wide = win::Utf8ToUtf16Replacing(t);
        wide.push_back(0);
        return value(w, tag, wide.data(), wide.size() * 2);
    };
    CComPtr<IChunkWriter> w;
    if (FAILED(w.CoCreateInstance(CLSID_ChunkWriter)) || FAILED(w->Open(CComBSTR(path.c_str()))))
        return std::string();
    bool ok = true;
    const float tempo = 120.0f;
    const sessionvalues::RenderFormat format{kRate, 2, 16};
    ok = ok && SUCCEEDED(w->BeginChunk(msf::kSession)) && value(w, msf::kTempo, &tempo, sizeof tempo) &&
         value(w, kRenderFormatKey, &format, sizeof format);
    for (const GUID& key : {kMasterMixKey, kNameKey, kTrackMixKey, kPanningKey, kColourKey})
        ok = ok && value(w, key, nullptr, 0);
    ok = ok && SUCCEEDED(w->BeginChunk(msf::kEffectList)) && SUCCEEDED(w->EndChunk()) &&
         SUCCEEDED(w->BeginChunk(msf::kMarkers)) && SUCCEEDED(w->EndChunk()) && SUCCEEDED(w->BeginChunk(msf::kTracks));
    for (int t = 0; t < 4 && ok; ++t) {
        ok = SUCCEEDED(w->BeginChunk(msf::kTrack)) && text(w, kNameKey, "Spur " + std::to_string(t + 1));
        for (const GUID& key : {kDisplayKey, kTrackMixKey, kPanningKey, kColourKey, kVolumeCurveKey, kPanCurveKey,
                                kDepthCurveKey})
            ok = ok && value(w, key, nullptr, 0);
        const LONGLONG key = t + 1, start = 0, end = 600LL * kRate, offset = 0;
        ok = ok && SUCCEEDED(w->BeginChunk(msf::kEffectList)) && SUCCEEDED(w->EndChunk()) &&
             SUCCEEDED(w->BeginChunk(msf::kClips)) && SUCCEEDED(w->BeginChunk(msf::kClip)) &&
             value(w, msf::kClipKey, &key, sizeof key) &&
             value(w, msf::kClipSourceClass, &CLSID_FileWaveSource, sizeof(CLSID)) && text(w, kPathKey, wave) &&
             text(w, kNameKey, "Clip") && value(w, msf::kClipStart, &start, sizeof start) &&
             value(w, msf::kClipEnd, &end, sizeof end) && value(w, msf::kClipOffset, &offset, sizeof offset) &&
             value(w, kCrossfadeKey, nullptr, 0) && SUCCEEDED(w->EndChunk()) && SUCCEEDED(w->EndChunk()) &&
             SUCCEEDED(w->EndChunk());
    }
    ok = ok && SUCCEEDED(w->EndChunk()) && SUCCEEDED(w->EndChunk());
    return SUCCEEDED(w->Close()) && ok ? path : std::string();
}

// User plus system time of a process in clock ticks; -1 when it is gone.
long long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

struct ThreadCounts {
    long long wakes = 0;  // voluntary context switches: each a sleep after a wake-up
    long long ticks = 0;  // user plus system time
};

// By thread: "tid name" → its counts.
std::map<std::string, ThreadCounts> Threads(pid_t pid) {
    std::map<std::string, ThreadCounts> out;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "status");
        std::string line, name;
        ThreadCounts counts;
        while (std::getline(in, line)) {
            if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) counts.wakes = std::atoll(line.c_str() + 24);
        }
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        if (const std::size_t close = text.rfind(')'); close != std::string::npos) {
            std::istringstream fields(text.substr(close + 2));
            std::string field;
            for (int i = 3; i <= 15 && fields >> field; ++i)
                if (i == 14 || i == 15) counts.ticks += std::atoll(field.c_str());
        }
        out[task.path().filename().string() + " " + name] = counts;
    }
    return out;
}

// Two hours of stereo, the length the start is measured with.
std::string LongFixture() {
    const std::string path = gFolder + "/twohours.wav";
    if (std::filesystem::exists(path)) return path;
    return bench::WriteMusicWave(path, kRate, 2, 7200LL * kRate) ? path : std::string();
}

// The last core this process may use: the one both sides of the start line run on.
int MeasuredCore() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    for (int core = CPU_SETSIZE - 1; core >= 0; --core)
        if (CPU_ISSET(core, &set)) return core;
    return -1;
}

void PinTo(int core) {
    if (core < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    sched_setaffinity(0, sizeof set, &set);
}

class Editor {
public:
    explicit Editor(const std::string& file, int core = -1) {
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(1);
            PinTo(core);
            std::string program = Beside("sonavelle");
            std::string arg = file;
            char* argv[] = {program.data(), arg.data(), nullptr};
            execv(program.c_str(), argv);
            _exit(127);
        }
    }
    ~Editor() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        // What the killed program left would be offered for recovery at the next start.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(gFolder, ec))
            if (entry.path().filename().string().starts_with("sonavelle_")) std::filesystem::remove(entry.path(), ec);
    }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

long long TotalWakes(pid_t pid) {
    long long total = 0;
    for (const auto& [thread, counts] : Threads(pid)) total += counts.wakes;
    return total;
}

// Waits for a window whose name holds a text, without polling: new windows and changes
// of their names come as X events on a connection of its own, so the wait takes no
// processor from the program it watches (a `xdotool search` every 10 ms took half a core).
class WindowWatch {
public:
    WindowWatch() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        // A window may go before its events are read; that is no error here.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        netName_ = XInternAtom(display_, "_NET_WM_NAME", False);
        utf8_ = XInternAtom(display_, "UTF8_STRING", False);
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
    }
    ~WindowWatch() {
        if (display_) XCloseDisplay(display_);
    }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;
    explicit operator bool() const { return display_ != nullptr; }

    // Whether a window named with `name` came before `deadline` while `alive()` held.
    bool WaitFor(const std::string& name, std::chrono::steady_clock::time_point deadline,
                 const std::function<bool()>& alive) {
        if (!display_) return false;
        if (Named(DefaultRootWindow(display_), name, 2)) return true;
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(display_)) {
                XEvent e;
                XNextEvent(display_, &e);
                Window w = 0;
                if (e.type == CreateNotify) w = e.xcreatewindow.window;
                if (e.type == ReparentNotify) w = e.xreparent.window;
                if (e.type == MapNotify) w = e.xmap.window;
                if (e.type == PropertyNotify && (e.xproperty.atom == XA_WM_NAME || e.xproperty.atom == netName_))
                    w = e.xproperty.window;
                if (w && Named(w, name, 1)) return true;
            }
            if (!alive()) return false;
            // A check of the program every 200 ms; the events themselves end the wait at once.
            pollfd p{ConnectionNumber(display_), POLLIN, 0};
            poll(&p, 1, 200);
        }
        return false;
    }

private:
    // Whether `w` or a window under it (`depth` levels) is named with `name`; each is
    // watched for its name from now on.
    bool Named(Window w, const std::string& name, int depth) {
        XSelectInput(display_, w, w == DefaultRootWindow(display_) ? SubstructureNotifyMask
                                                                   : PropertyChangeMask | SubstructureNotifyMask);
        if (w != DefaultRootWindow(display_) && NameOf(w).find(name) != std::string::npos) return true;
        if (depth <= 0) return false;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return false;
        bool found = false;
        for (unsigned i = 0; i < count && !found; ++i) found = Named(children[i], name, depth - 1);
        if (children) XFree(children);
        return found;
    }
    std::string NameOf(Window w) {
        std::string out;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, w, netName_, 0, 1024, False, utf8_, &type, &format, &items, &after, &data) ==
                Success &&
            data) {
            out.assign(reinterpret_cast<char*>(data), items);
            XFree(data);
        }
        if (out.empty()) {
            char* plain = nullptr;
            if (XFetchName(display_, w, &plain) && plain) {
                out = plain;
                XFree(plain);
            }
        }
        return out;
    }
    Display* display_;
    Atom netName_ = 0, utf8_ = 0;
};

// How long the program took until it was ready: the main window names the document (it
// opened) and the program then stayed quiet for a whole second, at most a clock tick of
// processor time (under 2 % of a core) and fewer than 5 wake-ups.
// The processor alone is no sign: a document still reading its peaks waits on a worker
// with a progress timer, using little of a core, and that tail fell into the idle figures.
struct Readiness {
    double seconds = -1;  // until ready, or until the wait for quiet gave up
    bool quiet = false;
    std::string failure;  // why the window never came, or why it never went quiet
};
// Waits until the program stays quiet for a whole second: at most a clock tick of processor
// time (under 2 % of a core) and fewer than 5 wake-ups. False when it ended or `deadline`
// came first, with what its last second held in `busy`.
bool QuietBy(pid_t pid, std::chrono::steady_clock::time_point deadline, std::string* busy) {
    const long perSecond = sysconf(_SC_CLK_TCK);
    long long last = CpuTicks(pid), lastWakes = TotalWakes(pid);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long long now = CpuTicks(pid), wakes = TotalWakes(pid);
        if (now < 0) {
            *busy = "; the editor ended";
            return false;
        }
        const double used = double(now - last) / double(perSecond);
        if (used < 0.02 && wakes - lastWakes < 5) return true;
        char text[160];
        std::snprintf(text, sizeof text, "; in its last second %.0f ms of processor, %lld wake-ups", 1000 * used,
                      wakes - lastWakes);
        *busy = text;
        last = now;
        lastWakes = wakes;
    }
    return false;
}

Readiness UntilReady(WindowWatch& watch, pid_t pid, const std::string& file) {
    const auto start = std::chrono::steady_clock::now(), deadline = start + std::chrono::minutes(2);
    const std::string name = std::filesystem::path(file).stem().string();  // a session shows no extension
    if (!watch) return {-1, false, "cannot open the display"};
    if (!watch.WaitFor(name, deadline, [pid] { return CpuTicks(pid) >= 0; }))
        return {-1, false,
                CpuTicks(pid) < 0 ? "the editor ended before its window named the document"
                                  : "no window named the document within two minutes"};
    std::string busy;
    if (QuietBy(pid, deadline, &busy))
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - 1.0, true, {}};
    if (CpuTicks(pid) < 0) return {-1, false, "the editor ended after it opened the document"};
    // Measured all the same: what it does while nobody touches it is the figure wanted.
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), false,
            std::string("the editor never went quiet within two minutes of the start") + busy};
}

// Seconds until the main window names the document; -1 when the program ended or two
// minutes passed.
double SecondsUntilNamed(WindowWatch& watch, pid_t pid, const std::string& file,
                         std::chrono::steady_clock::time_point start) {
    const std::string name = std::filesystem::path(file).stem().string();
    if (!watch.WaitFor(name, start + std::chrono::minutes(2), [pid] { return CpuTicks(pid) >= 0; })) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `sox FILE -n` on `core`: its wall and processor seconds; wall -1 when it failed.
std::pair<double, double> SoxReads(const std::string& file, int core) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        PinTo(core);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("sox", "sox", file.c_str(), "-n", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {-1, 0};
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {wall, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

struct StartRun {
    double editor = 0, editorCpu = 0, sox = 0, soxCpu = 0;
    double watchCpu = 0;  // the bench's own thread while it waited for the window
};

// Processor seconds of the calling thread so far.
double ThreadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
std::vector<StartRun> gStarts;

// The bench's own waiting keeps off the measured core: on every other core of the
// machine, also when the bench was started on that one core alone (`taskset -c N`).
class KeepOff {
public:
    explicit KeepOff(int core) {
        CPU_ZERO(&was_);
        sched_getaffinity(0, sizeof was_, &was_);
        cpu_set_t others;
        CPU_ZERO(&others);
        for (long c = 0, n = sysconf(_SC_NPROCESSORS_ONLN); c < n && c < CPU_SETSIZE; ++c)
            if (c != core) CPU_SET(int(c), &others);
        if (CPU_COUNT(&others) > 0) sched_setaffinity(0, sizeof others, &others);
    }
    ~KeepOff() { sched_setaffinity(0, sizeof was_, &was_); }

private:
    cpu_set_t was_;
};

void BM_StartTwoHoursAgainstSox(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) return state.SkipWithError("needs a display ($DISPLAY)");
    const std::string file = LongFixture();
    if (file.empty()) return state.SkipWithError("cannot write the two-hour fixture");
    const int core = MeasuredCore();
    if (SoxReads(file, core).first < 0) return state.SkipWithError("sox cannot read the fixture");  // warms the cache too
    const long perSecond = sysconf(_SC_CLK_TCK);
    for (auto _ : state) {
        StartRun run;
        // Which goes first alternates, so a change in the machine's load falls on both.
        const bool soxFirst = gStarts.size() % 2 == 0;
        auto sox = [&] { std::tie(run.sox, run.soxCpu) = SoxReads(file, core); };
        if (soxFirst) sox();
        {
            KeepOff keepOff(core);
            WindowWatch watch;
            if (!watch) return state.SkipWithError("cannot open the display");
            const auto start = std::chrono::steady_clock::now();
            Editor editor(file, core);
            const double watchStart = ThreadCpuSeconds();
            run.editor = SecondsUntilNamed(watch, editor.Pid(), file, start);
            run.editorCpu = double(CpuTicks(editor.Pid())) / double(perSecond);
            run.watchCpu = ThreadCpuSeconds() - watchStart;
        }
        if (!soxFirst) sox();
        if (run.editor < 0) return state.SkipWithError("the editor's window never named the document within two minutes");
        if (run.sox < 0) return state.SkipWithError("sox failed to read the fixture");
        gStarts.push_back(run);
        state.SetIterationTime(run.editor);
        state.counters["sox_s"] = run.sox;
        state.counters["ratio"] = run.editor / run.sox;
        state.counters["editor_cpu_s"] = run.editorCpu;
        state.counters["sox_cpu_s"] = run.soxCpu;
        state.counters["watch_cpu_s"] = run.watchCpu;
    }
}

int Repetitions() {
    const char* text = std::getenv("SONAVELLE_BENCH_REPETITIONS");
    return text && std::atoi(text) > 0 ? std::atoi(text) : 5;
}

struct IdleFigures {
    double cpuPercent = 0;
    double wakesPerSecond = 0;
};

// What the program uses over `seconds` while nobody touches it. Every thread that woke or
// used the processor is named on stderr.
IdleFigures MeasureIdleFor(pid_t pid, int seconds) {
    const long long before = CpuTicks(pid);
    const auto threadsBefore = Threads(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long long after = CpuTicks(pid);
    const auto threadsAfter = Threads(pid);
    const double tick = 1.0 / double(sysconf(_SC_CLK_TCK));
    // What threads that ended in the window used is the process's time less the live threads'.
    long long total = 0, liveTicks = 0;
    for (const auto& [thread, counts] : threadsAfter) {
        const auto was = threadsBefore.find(thread);
        const ThreadCounts start = was == threadsBefore.end() ? ThreadCounts{} : was->second;
        const long long d = counts.wakes - start.wakes, ticks = counts.ticks - start.ticks;
        total += d;
        liveTicks += ticks;
        if (d >= seconds / 2 || ticks > 0)
            std::fprintf(stderr, "  thread %s: %.1f wake-ups a second, %.0f ms of processor time\n", thread.c_str(),
                         double(d) / seconds, 1000.0 * double(ticks) * tick);
    }
    for (const auto& [thread, counts] : threadsBefore)
        if (!threadsAfter.count(thread)) std::fprintf(stderr, "  thread %s ended\n", thread.c_str());
    if (after - before > liveTicks)
        std::fprintf(stderr, "  threads that ended: %.0f ms of processor time\n",
                     1000.0 * double(after - before - liveTicks) * tick);
    return {100.0 * double(after - before) * tick / seconds, double(total) / seconds};
}

void MeasureIdle(benchmark::State& state, const std::string& file) {
    if (!std::getenv("DISPLAY")) return state.SkipWithError("needs a display ($DISPLAY)");
    if (file.empty()) return state.SkipWithError("cannot write the fixture");
    double ready = 0, idle = 0, wakes = 0;
    bool quiet = false;
    for (auto _ : state) {
        WindowWatch watch;
        Editor editor(file);
        const Readiness readiness = UntilReady(watch, editor.Pid(), file);
        if (readiness.seconds < 0) return state.SkipWithError(readiness.failure.c_str());
        ready = readiness.seconds;
        quiet = readiness.quiet;
        if (!quiet) {
            std::fprintf(stderr, "  %s\n", readiness.failure.c_str());
            state.SetLabel("never quiet");
        }
        state.PauseTiming();
        const IdleFigures figures = MeasureIdleFor(editor.Pid(), 10);
        state.ResumeTiming();
        idle = figures.cpuPercent;
        wakes = figures.wakesPerSecond;
        state.SetIterationTime(ready);
    }
    state.counters["ready_s"] = ready;
    state.counters["idle_cpu_percent"] = idle;
    state.counters["wakeups_per_s"] = wakes;
    state.counters["quiet"] = quiet ? 1 : 0;
}

void BM_IdleEditor(benchmark::State& state) { MeasureIdle(state, Fixture(int(state.range(0)))); }
BENCHMARK(BM_IdleEditor)->Arg(0)->Arg(100000)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void BM_IdleSession(benchmark::State& state) { MeasureIdle(state, SessionFixture()); }
BENCHMARK(BM_IdleSession)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// A short document after it was played, as a user plays a file: Pos1 and the space bar, a
// drawn 0.3 to 2.3 s, the space bar again, then the meters' fall until the program is
// quiet; ten times, each followed by 5 s of the idle figures. The worst round counts, on
// each figure: what playing starts (the position's ticks, the meters, the status updates) must
// all stop with it. The status updates that once kept each other going after a stop did
// so in about one round of twelve here: a met line says less than the test that pins it.
void BM_IdleAfterPlaying(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) return state.SkipWithError("needs a display ($DISPLAY)");
    const std::string file = gFolder + "/played.wav";
    if (!std::filesystem::exists(file) && !bench::WriteMusicWave(file, kRate, 2, 20LL * kRate))
        return state.SkipWithError("cannot write the fixture");
    const std::string name = std::filesystem::path(file).filename().string();
    // Typed as a user types: keys sent to a window of a chained search would come as sent
    // events, which the toolkit leaves unread. The window manager may take a moment to hand
    // the window the focus (a busy processor): tried again.
    auto keys = [&name](std::vector<std::string> keys) -> const char* {
        bool active = false;
        for (int attempt = 0; attempt < 5 && !active; ++attempt) {
            if (attempt) std::this_thread::sleep_for(std::chrono::seconds(1));
            active = bench::RunProgram(
                {"xdotool", "search", "--onlyvisible", "--limit", "1", "--name", name, "windowactivate", "--sync"});
        }
        if (!active) return "xdotool could not activate the editor's window";
        keys.insert(keys.begin(), {"xdotool", "key"});
        return bench::RunProgram(keys) ? nullptr : "xdotool could not type into the editor";
    };
    std::mt19937 draw(20261217);
    double idle = 0, wakes = 0;
    for (auto _ : state) {
        WindowWatch watch;
        Editor editor(file);
        const Readiness readiness = UntilReady(watch, editor.Pid(), file);
        if (readiness.seconds < 0) return state.SkipWithError(readiness.failure.c_str());
        state.PauseTiming();
        for (int round = 0; round < 10; ++round) {
            if (const char* error = keys({"Home", "space"})) return state.SkipWithError(error);
            std::this_thread::sleep_for(std::chrono::milliseconds(300 + draw() % 2000));
            if (const char* error = keys({"space"})) return state.SkipWithError(error);
            std::string busy;
            if (!QuietBy(editor.Pid(), std::chrono::steady_clock::now() + std::chrono::seconds(20), &busy))
                std::fprintf(stderr, "  round %d: not quiet 20 s after the stop%s\n", round + 1, busy.c_str());
            if (CpuTicks(editor.Pid()) < 0) return state.SkipWithError("the editor ended");
            const IdleFigures figures = MeasureIdleFor(editor.Pid(), 5);
            std::fprintf(stderr, "  round %d: %.2f %% of a core, %.1f wake-ups a second\n", round + 1,
                         figures.cpuPercent, figures.wakesPerSecond);
            idle = std::max(idle, figures.cpuPercent);
            wakes = std::max(wakes, figures.wakesPerSecond);
        }
        state.ResumeTiming();
        state.SetIterationTime(readiness.seconds);
    }
    state.counters["idle_cpu_percent"] = idle;
    state.counters["wakeups_per_s"] = wakes;
}
BENCHMARK(BM_IdleAfterPlaying)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

BENCHMARK(BM_StartTwoHoursAgainstSox)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(Repetitions())
    ->ReportAggregatesOnly(false);

void PrintStarts(const bench::RatioReporter& reporter) {
    if (gStarts.empty()) return;
    std::vector<double> editor, sox, editorCpu, soxCpu;
    for (const StartRun& r : gStarts) {
        editor.push_back(r.editor);
        sox.push_back(r.sox);
        editorCpu.push_back(r.editorCpu);
        soxCpu.push_back(r.soxCpu);
    }
    const bench::Ratio ratio = bench::RatioOfRounds(editor, sox);
    std::printf("\nstart to the window naming a two-hour WAV, on core %d, against sox FILE -n there:\n", MeasuredCore());
    for (const StartRun& r : gStarts)
        std::printf("  editor %.2f s (processor %.2f s), sox %.2f s (processor %.2f s): %.2f ×; the wait for the window "
                    "%.1f ms of processor, off core %d\n",
                    r.editor, r.editorCpu, r.sox, r.soxCpu, r.editor / r.sox, 1000 * r.watchCpu, MeasuredCore());
    bench::PrintRatioLine(reporter, "start of a two-hour WAV / sox FILE -n", ratio, 2);
    // What other programs on the same core add to the real times falls out of this one.
    if (const bench::Ratio cpu = bench::RatioOfRounds(editorCpu, soxCpu))
        bench::PrintRatioLine(reporter, "the same in processor time", cpu, 0);
}

// The idle figures of each line against their goals; a line that failed misses them.
void PrintIdle(const bench::RatioReporter& reporter) {
    std::printf("\nidle goals: at most 0.3 %% of a core, at most 2 wake-ups a second\n");
    for (const char* name : {"BM_IdleEditor/0", "BM_IdleEditor/100000", "BM_IdleSession", "BM_IdleAfterPlaying"}) {
        const std::string what = std::string("idle ") + name;
        if (const std::string error = reporter.ErrorOf(name); !error.empty()) {
            std::printf("%s: not measured (%s)\n", what.c_str(), error.c_str());
            reporter.GoalNotMeasured(what, error);
            continue;
        }
        const std::vector<double> cpu = reporter.CounterRounds(name, "idle_cpu_percent"),
                                  wakes = reporter.CounterRounds(name, "wakeups_per_s");
        if (cpu.empty() || wakes.empty()) continue;  // left out by a filter
        const double c = bench::MedianOf(cpu), w = bench::MedianOf(wakes);
        const bool cpuMet = reporter.Goal(what + " processor %", c, 0.3);
        const bool wakesMet = reporter.Goal(what + " wake-ups a second", w, 2);
        std::printf("%s: %.2f %% of a core (%s), %.1f wake-ups a second (%s)\n", what.c_str(), c,
                    bench::RatioReporter::Verdict(cpuMet), w, bench::RatioReporter::Verdict(wakesMet));
    }
    const bench::Ratio ready = reporter.RatioOf("BM_IdleEditor/100000", "BM_IdleEditor/0");
    auto neverQuiet = [&](const char* name) {
        const std::vector<double> q = reporter.CounterRounds(name, "quiet");
        return std::find(q.begin(), q.end(), 0.0) != q.end();
    };
    if (ready && (neverQuiet("BM_IdleEditor/100000") || neverQuiet("BM_IdleEditor/0")))
        reporter.GoalNotMeasured("ready with 100 000 markers / without", "the editor never went quiet");
    else if (ready)
        bench::PrintRatioLine(reporter, "ready with 100 000 markers / without", ready, 3);
}

}  // namespace

int main(int argc, char** argv) {
    gFolder = bench::MakePrivateFolder("sonavelle_idle_bench");
    // Leftovers of other runs in the system's temporary folder would make the editor
    // offer a recovery first.
    setenv("TMPDIR", gFolder.c_str(), 1);
    setenv("HOME", gFolder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (gFolder + "/config").c_str(), 1);
    for (const char* lib : {"libsonorith.so", "libfiltrane.so", "libsonorith_pages.so"})
        if (!bench::RegisterLibrary(lib)) std::fprintf(stderr, "cannot register %s\n", lib);
    SonorithRegisterStaticClasses();
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\DirectX", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                       nullptr) == ERROR_SUCCESS) {
        RegSetStringValue(key, "Version", "4.09.00.0904");
        RegCloseKey(key);
    }
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintIdle(reporter);
    PrintStarts(reporter);
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    benchmark::Shutdown();
    return reporter.PrintGoals() ? 0 : 1;
}
