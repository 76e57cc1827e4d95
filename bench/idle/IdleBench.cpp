// The editor program with a document open on the display of $DISPLAY: the processor
// time it uses while nobody touches it (goal below 0.3 % of a core, measured over 10 s
// from /proc/PID/stat) and how often its threads wake (goal at most 2 a second: the
// voluntary context switches of every thread, /proc/PID/task/*/status; every thread
// that woke often or used the processor is named), for a plain ten-minute WAV and for
// the same audio with 100 000 markers; and how long each takes from the start until the window names the document
// and the program goes quiet (the window ready), the marked one within 3 × the plain one.
// The same idle figures for a multitrack session of four clips of that WAV, once its
// clips have been read.
// The start on one core: from the start until the window names a two-hour stereo WAV
// (the title comes when the import, the peaks included, is done), against `sox FILE -n`
// reading the same file, both pinned to the same core, run in turns with repetitions
// (SONAVELLE_BENCH_REPETITIONS, 5 unless set); goal: the median of the ratios at most 2.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <algorithm>
#include <map>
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

// Seconds until the main window names the document (it opened) and the program then
// stayed quiet for a whole second: at most a clock tick of processor time (under 2 % of a
// core) and fewer than 5 wake-ups.
// The processor alone is no sign: a document still reading its peaks waits on a worker
// with a progress timer, using little of a core, and that tail fell into the idle figures.
// -1 when not within two minutes.
double SecondsUntilReady(pid_t pid, const std::string& file) {
    const auto start = std::chrono::steady_clock::now();
    const long perSecond = sysconf(_SC_CLK_TCK);
    const std::string name = std::filesystem::path(file).stem().string();  // a session shows no extension
    bool opened = false;
    long long last = CpuTicks(pid), lastWakes = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::minutes(2)) {
        if (!opened) {
            opened = bench::RunProgram({"xdotool", "search", "--name", name});
            if (!opened) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            last = CpuTicks(pid);
            lastWakes = TotalWakes(pid);
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long long now = CpuTicks(pid), wakes = TotalWakes(pid);
        if (now < 0) return -1;
        if (double(now - last) / double(perSecond) < 0.02 && wakes - lastWakes < 5)
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - 1.0;
        last = now;
        lastWakes = wakes;
    }
    return -1;
}

// Seconds until the main window names the document, asked every 10 ms; -1 when the
// program ended or two minutes passed.
double SecondsUntilNamed(pid_t pid, const std::string& file) {
    const auto start = std::chrono::steady_clock::now();
    const std::string name = std::filesystem::path(file).stem().string();
    while (std::chrono::steady_clock::now() - start < std::chrono::minutes(2)) {
        if (bench::RunProgram({"xdotool", "search", "--name", name}))
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (CpuTicks(pid) < 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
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
};
std::vector<StartRun> gStarts;

// The bench's own polling keeps off the measured core while it can.
class KeepOff {
public:
    explicit KeepOff(int core) {
        CPU_ZERO(&was_);
        sched_getaffinity(0, sizeof was_, &was_);
        cpu_set_t others = was_;
        CPU_CLR(core, &others);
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
            Editor editor(file, core);
            run.editor = SecondsUntilNamed(editor.Pid(), file);
            run.editorCpu = double(CpuTicks(editor.Pid())) / double(perSecond);
        }
        if (!soxFirst) sox();
        if (run.editor < 0 || run.sox < 0) return state.SkipWithError("the editor never named the document or sox failed");
        gStarts.push_back(run);
        state.SetIterationTime(run.editor);
        state.counters["sox_s"] = run.sox;
        state.counters["ratio"] = run.editor / run.sox;
        state.counters["editor_cpu_s"] = run.editorCpu;
        state.counters["sox_cpu_s"] = run.soxCpu;
    }
}

int Repetitions() {
    const char* text = std::getenv("SONAVELLE_BENCH_REPETITIONS");
    return text && std::atoi(text) > 0 ? std::atoi(text) : 5;
}

void MeasureIdle(benchmark::State& state, const std::string& file) {
    if (!std::getenv("DISPLAY")) return state.SkipWithError("needs a display ($DISPLAY)");
    if (file.empty()) return state.SkipWithError("cannot write the fixture");
    double ready = 0, idle = 0, wakes = 0;
    for (auto _ : state) {
        Editor editor(file);
        ready = SecondsUntilReady(editor.Pid(), file);
        if (ready < 0) return state.SkipWithError("the document never opened or the editor never went quiet");
        state.PauseTiming();
        const long long before = CpuTicks(editor.Pid());
        const auto threadsBefore = Threads(editor.Pid());
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const long long after = CpuTicks(editor.Pid());
        const auto threadsAfter = Threads(editor.Pid());
        state.ResumeTiming();
        const double tick = 1.0 / double(sysconf(_SC_CLK_TCK));
        idle = 100.0 * double(after - before) * tick / 10.0;
        // Every thread that woke or used the processor is named; what threads that ended
        // in the window used is the process's time less the live threads'.
        long long total = 0, liveTicks = 0;
        for (const auto& [thread, counts] : threadsAfter) {
            const auto was = threadsBefore.find(thread);
            const ThreadCounts start = was == threadsBefore.end() ? ThreadCounts{} : was->second;
            const long long d = counts.wakes - start.wakes, ticks = counts.ticks - start.ticks;
            total += d;
            liveTicks += ticks;
            if (d >= 5 || ticks > 0)
                std::fprintf(stderr, "  thread %s: %.1f wake-ups a second, %.0f ms of processor time\n", thread.c_str(),
                             d / 10.0, 1000.0 * double(ticks) * tick);
        }
        for (const auto& [thread, counts] : threadsBefore)
            if (!threadsAfter.count(thread)) std::fprintf(stderr, "  thread %s ended\n", thread.c_str());
        if (after - before > liveTicks)
            std::fprintf(stderr, "  threads that ended: %.0f ms of processor time\n", 1000.0 * double(after - before - liveTicks) * tick);
        wakes = double(total) / 10.0;
        state.SetIterationTime(ready);
    }
    state.counters["ready_s"] = ready;
    state.counters["idle_cpu_percent"] = idle;
    state.counters["wakeups_per_s"] = wakes;
}

void BM_IdleEditor(benchmark::State& state) { MeasureIdle(state, Fixture(int(state.range(0)))); }
BENCHMARK(BM_IdleEditor)->Arg(0)->Arg(100000)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void BM_IdleSession(benchmark::State& state) { MeasureIdle(state, SessionFixture()); }
BENCHMARK(BM_IdleSession)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

BENCHMARK(BM_StartTwoHoursAgainstSox)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(Repetitions())
    ->ReportAggregatesOnly(false);

void PrintStarts() {
    if (gStarts.empty()) return;
    std::vector<double> ratios;
    for (const StartRun& r : gStarts) ratios.push_back(r.editor / r.sox);
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios.size() % 2 ? ratios[ratios.size() / 2]
                                            : (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]) / 2;
    std::printf("\nstart to the window naming a two-hour WAV, on core %d, against sox FILE -n there:\n", MeasuredCore());
    for (const StartRun& r : gStarts)
        std::printf("  editor %.2f s (processor %.2f s), sox %.2f s (processor %.2f s): %.2f ×\n", r.editor, r.editorCpu,
                    r.sox, r.soxCpu, r.editor / r.sox);
    std::printf("median %.2f × (%.2f–%.2f over %zu runs; goal ≤ 2): %s\n", median, ratios.front(), ratios.back(),
                ratios.size(), median <= 2 ? "met" : "not met");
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
    const double plain = reporter.Of("BM_IdleEditor/0"), marked = reporter.Of("BM_IdleEditor/100000");
    if (plain > 0 && marked > 0)
        std::printf("\nready with 100 000 markers %.1f s, without %.1f s: %.2f × (goal ≤ 3)\n",
                    marked, plain, marked / plain);
    std::printf("idle goals: below 0.3 %% of a core, at most 2 wake-ups a second\n");
    PrintStarts();
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    benchmark::Shutdown();
    return 0;
}
