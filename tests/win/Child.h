// Helpers for tests that need other processes: the test binary re-executes itself
// with SONAVELLE_WIN_CHILD=<mode> and does that mode's work before gtest starts.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/win/Registry.h"

namespace wintest {

struct Child {
    pid_t pid = -1;
    int out = -1;  // the child's stdout
};

// Starts this binary in `mode` with `args` (passed as SONAVELLE_WIN_CHILD_ARGS, one per line).
Child StartChild(const std::string& mode, const std::vector<std::string>& args = {});
// Reads one line of the child's output ("" at its end).
std::string ReadLine(Child& c);
std::string ReadRest(Child& c);
// The exit status as Spawn reports it: the exit code, or 128 + signal.
int Wait(Child& c);

// Every key and value below `root`, one per line, in enumeration order, read through
// the public calls; values are shown as type and hex bytes.
std::string DumpTree(HKEY root);

// The data the save-loop child writes as value "v<i>".
std::vector<BYTE> LoopData(int i);

}  // namespace wintest
