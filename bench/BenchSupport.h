// Fixtures the benchmarks share: made engine objects, a long 16-bit WAV file of
// music-like content, and stored audio from a repeated block.
#pragma once

#include <dlfcn.h>
#include <sched.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/engine/Engine.h"
#include "common/engine/Task.h"
#include "common/engine/Wave.h"
#include "platform/win/Registry.h"
#include "platform/win/System.h"
#include "tests/common/EngineTask.h"

extern char** environ;

namespace bench {

template <class T>
CComPtr<T> Create(REFCLSID clsid) {
    CComPtr<T> p;
    p.CoCreateInstance(clsid);
    return p;
}

// A 16-bit PCM WAV at `path`: two tones, a slow 3 Hz wave and a little noise. False (and
// no file) when it cannot be written.
inline bool WriteMusicWave(const std::string& path, int rate, int channels, long long frames) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // A fixed header: inserts into a growing vector here drew GCC 12's false
    // -Wstringop-overflow once this was inlined into a unity batch.
    std::array<unsigned char, 44> h{};
    std::size_t at = 0;
    auto put = [&h, &at](unsigned v, int bytes) {
        for (int i = 0; i < bytes; ++i) h[at++] = static_cast<unsigned char>(v >> (8 * i));
    };
    auto tag = [&h, &at](const char* t) {
        for (int i = 0; i < 4; ++i) h[at++] = static_cast<unsigned char>(t[i]);
    };
    const unsigned dataBytes = unsigned(frames * channels * 2);
    tag("RIFF");
    put(36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);
    put(unsigned(channels), 2);
    put(unsigned(rate), 4);
    put(unsigned(rate * channels * 2), 4);
    put(unsigned(channels * 2), 2);
    put(16, 2);
    tag("data");
    put(dataBytes, 4);
    bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();
    std::vector<short> block(std::size_t(rate) * std::size_t(channels));
    unsigned noise = 1;
    for (long long done = 0; ok && done < frames; done += rate) {
        const long long n = std::min<long long>(rate, frames - done);
        for (long long i = 0; i < n; ++i) {
            const double t = double(done + i) / rate;
            for (int c = 0; c < channels; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double x = 0.4 * std::sin(2 * M_PI * (220.0 + 110 * c) * t) + 0.1 * std::sin(2 * M_PI * 3.1 * t) +
                                 0.05 * (double(noise >> 8) / double(1 << 24) - 0.5);
                block[std::size_t(i * channels + c)] = short(std::lrint(x * 32767));
            }
        }
        const std::size_t count = std::size_t(n * channels);
        ok = std::fwrite(block.data(), sizeof(short), count, f) == count;
    }
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::remove(path.c_str());
    return ok;
}

// 16-bit stored audio of `frames` frames in `storage`: `block` (interleaved floats)
// written again and again, the last time cut short.
inline CComPtr<IWaveData> StoreRepeatedInto(IWaveStorage* storage, CSafeArray& block, LONG rate, SHORT channels,
                                            LONGLONG frames) {
    CComQIPtr<IWaveSink> sink(storage);
    storage->SetSampleFormat(16, 0);
    sink->SetFormat(rate, channels);
    sink->Open();
    const LONGLONG chunk = LONGLONG(block.size()) / channels;
    for (LONGLONG done = 0; done < frames; done += chunk) {
        if (frames - done < chunk) {
            SAFEARRAYBOUND last{ULONG(channels * (frames - done)), 0};
            SafeArrayRedim(block, &last);
        }
        sink->Write(block);
    }
    sink->Close();
    CComPtr<IWaveData> audio;
    storage->GetWave(&audio);
    return audio;
}

// The same in a storage of its own.
inline CComPtr<IWaveData> StoreRepeated(CSafeArray& block, LONG rate, SHORT channels, LONGLONG frames) {
    return StoreRepeatedInto(Create<IWaveStorage>(CLSID_WaveStorage), block, rate, channels, frames);
}

// A stereo music WAV (as WriteMusicWave) with `markers` evenly spread cue points, each
// labelled, after the audio. False when it cannot be written.
inline bool WriteMarkedWave(const std::string& path, int rate, long long frames, int markers) {
    if (!WriteMusicWave(path, rate, 2, frames)) return false;
    if (markers <= 0) return true;
    auto put32 = [](std::string& b, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i)));
    };
    std::string cue, labels = "adtl", chunks;
    put32(cue, std::uint32_t(markers));
    for (int i = 0; i < markers; ++i) {
        const std::uint32_t at = std::uint32_t(i * (frames / markers));
        for (std::uint32_t v : {std::uint32_t(i + 1), at}) put32(cue, v);
        cue += "data";
        for (std::uint32_t v : {0u, 0u, at}) put32(cue, v);
        std::string label;
        put32(label, std::uint32_t(i + 1));
        label += "Marke " + std::to_string(i + 1);
        label.push_back('\0');
        if (label.size() & 1) label.push_back('\0');
        labels += "labl";
        put32(labels, std::uint32_t(label.size()));
        labels += label;
    }
    chunks += "cue ";
    put32(chunks, std::uint32_t(cue.size()));
    chunks += cue + "LIST";
    put32(chunks, std::uint32_t(labels.size()));
    chunks += labels;
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    const long end = std::ftell(f);
    bool ok = std::fwrite(chunks.data(), 1, chunks.size(), f) == chunks.size();
    std::string riff;
    put32(riff, std::uint32_t(end + long(chunks.size()) - 8));
    std::fseek(f, 4, SEEK_SET);
    ok = std::fwrite(riff.data(), 1, 4, f) == 4 && ok;
    return std::fclose(f) == 0 && ok;
}

// The audio length in minutes from SONAVELLE_BENCH_MINUTES, `fallback` when unset.
inline long long MinutesFromEnvironment(long long fallback) {
    const char* text = std::getenv("SONAVELLE_BENCH_MINUTES");
    const long long minutes = text ? std::atoll(text) : 0;
    return minutes > 0 ? minutes : fallback;
}

// A folder of the run's own under the temporary path, with a private registry whose
// temporary folder setting points the storage into it too; the folder.
inline std::string MakePrivateFolder(const std::string& name) {
    const std::string folder = win::GetTempPath() + name + "_" + std::to_string(getpid());
    std::filesystem::create_directories(folder + "/registry");
    setenv("SONAVELLE_REGISTRY_DIR", (folder + "/registry").c_str(), 1);
    RegResetForTesting();
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Brimwick\\Common\\Directories", 0, nullptr, 0, KEY_WRITE, nullptr,
                       &key, nullptr) == ERROR_SUCCESS) {
        RegSetStringValue(key, "Temporary", folder);
        RegCloseKey(key);
    }
    return folder;
}

// Registers the component library `name` (as "libfiltrane.so") of the build beside this
// program in the private registry; false when it cannot.
inline bool RegisterLibrary(const std::string& name) {
    const std::string lib =
        std::filesystem::path(std::filesystem::read_symlink("/proc/self/exe")).parent_path().string() + "/../lib/" + name;
    void* handle = dlopen(lib.c_str(), RTLD_NOW);
    auto reg = handle ? reinterpret_cast<DllRegisterServerFn>(dlsym(handle, "DllRegisterServer")) : nullptr;
    return reg && reg() == S_OK;
}

// Runs a program with its output discarded; false when it cannot run or fails.
inline bool RunProgram(std::vector<std::string> args) {
    const std::string program = win::FindProgram(args[0]);
    if (program.empty()) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Starts an editor task and lets it run out, taking its end when the task tells it as the
// editor does, else asked every 2 ms as a progress display would; whether it started,
// ended within ten minutes and succeeded.
template <class Task>
bool RunTaskToEnd(Task& task) {
    struct Ended {
        std::mutex lock;
        std::condition_variable told;
        bool ended = false;
    };
    auto ended = std::make_shared<Ended>();
    constexpr bool tells = requires { task.SetEndNotice([] {}); };
    if constexpr (tells)
        task.SetEndNotice([ended] {
            std::lock_guard hold(ended->lock);
            ended->ended = true;
            ended->told.notify_all();
        });
    if (!task.Start()) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (testcommon::TaskIsRunning(task)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::unique_lock hold(ended->lock);
        // A task that tells its end is asked only as often as the progress window asks,
        // should a path of it not tell: on one processor the wake-ups come out of its work.
        ended->told.wait_for(hold, std::chrono::milliseconds(tells ? 100 : 2), [&] { return ended->ended; });
    }
    return SUCCEEDED(task.GetResult());
}

// Another program writing a large file without a sync: its data is written back by the
// kernel meanwhile and after it. `megabytes` (6 GB unless said), then again from the
// file's start while `again`; the file goes with the object.
class BufferedDiskWriter {
public:
    explicit BufferedDiskWriter(std::string path, int megabytes = 6000, bool again = false, bool settle = true)
        : path_(std::move(path)), megabytes_(megabytes), again_(again), thread_([this] { Run(); }) {
        if (settle) std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    ~BufferedDiskWriter() {
        stop_ = true;
        thread_.join();
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }

private:
    // The writers stand for other programs: they take the disk, not the processor the timed
    // work was pinned to, so they move to the processors it was not given (if there are any).
    static void LeaveTheBenchProcessors() {
        cpu_set_t given, others;
        CPU_ZERO(&others);
        if (sched_getaffinity(0, sizeof given, &given) != 0) return;
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        for (long cpu = 0; cpu < online && cpu < CPU_SETSIZE; ++cpu)
            if (!CPU_ISSET(cpu, &given)) CPU_SET(cpu, &others);
        if (CPU_COUNT(&others) > 0) sched_setaffinity(0, sizeof others, &others);
    }
    void Run() {
        LeaveTheBenchProcessors();
        const std::vector<char> block(1 << 20, 0);
        do {
            // As `dd of=FILE` does each time: the file cut to nothing, then written.
            const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0) return;
            for (int i = 0; i < megabytes_ && !stop_; ++i)
                if (write(fd, block.data(), block.size()) != ssize_t(block.size())) break;
            close(fd);
        } while (again_ && !stop_);
    }
    std::string path_;
    int megabytes_;
    bool again_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace bench
