// Running a shell command from a test (sox, lame, xdotool …) with no terminal input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testcommon {

// What the command printed on its standard output ("" when it could not run); with
// `withErrors` its error output too.
inline std::string CommandOutput(const std::string& command, bool withErrors = false) {
    std::string out;
    if (FILE* pipe = popen((command + " </dev/null" + (withErrors ? " 2>&1" : "")).c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The command's exit status (as std::system gives it); its output is dropped unless
// `quiet` is false.
inline int RunCommand(const std::string& command, bool quiet = true) {
    return std::system((command + " </dev/null" + (quiet ? " >/dev/null 2>&1" : "")).c_str());
}

}  // namespace testcommon
