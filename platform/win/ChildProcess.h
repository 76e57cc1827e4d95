// Runs a program as a child with a time limit: an argument vector (no shell), a process
// group of its own that is killed whole when the limit passes, its standard output
// collected. The plug-in scanners run each library's probe this way, so a library that
// crashes or hangs costs a child, never the caller.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace win {

// The one limit of a plug-in probe.
inline constexpr std::chrono::milliseconds kPluginProbeTimeLimit{10000};

struct ChildResult {
    enum class End { Exited, Signalled, TimedOut, Cancelled, NotStarted };
    End end = End::NotStarted;
    int exitCode = -1;  // for Exited
    int signal = 0;     // for Signalled
    std::string output;  // standard output, at most the asked-for size
    bool Succeeded() const { return end == End::Exited && exitCode == 0; }
};

// `program` is a path (no PATH search). Standard input and error are /dev/null. Output
// beyond `maxOutput` bytes is read and dropped, so a chatty child never blocks. When
// `cancelled` is given it is asked every 50 ms; once it says true the child is killed
// and the run ends as Cancelled.
ChildResult RunWithTimeLimit(const std::string& program, const std::vector<std::string>& args,
                             std::chrono::milliseconds limit, std::size_t maxOutput = 64 * 1024,
                             const std::function<bool()>& cancelled = {});

// For a probe child, before any plug-in code runs: what is written to standard output
// from now on goes to standard error (plug-ins print diagnostics while they load), and
// the returned descriptor is the report's own channel to the caller. -1 on failure.
int TakeReportChannel();
// Writes all of `text` to `fd`; false when it could not.
bool WriteReport(int fd, const std::string& text);

}  // namespace win
