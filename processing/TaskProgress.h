// What the progress dialog does, without a window: it starts the task, turns its
// description and progress into control contents on each timer tick, says when the
// dialog ends, and on cancel waits for the task to stop.
#pragma once

#include <string>
#include <string_view>

#include "processing/Task.h"

class CTaskProgress {
public:
    // The task stays the caller's.
    explicit CTaskProgress(IAudioTask* task) : m_task(task) {}

    // Starts the task (a failed start shows up at the first tick) and returns the text
    // for the description control.
    std::string Begin();

    struct Tick {
        bool finished;  // the task no longer runs: the dialog ends with IDOK
        int position;   // progress bar, 0 to 100
    };
    Tick OnTick();

    // Asks the task to stop and returns once it no longer runs, polling every 10 ms;
    // the caller may destroy the task then.
    void Cancel();

    // "&" marks a mnemonic in a control text; doubled, it shows as itself.
    static std::string EscapeAmpersands(std::string_view text);
    // 0 to 1 → 0 to 100, truncated (0.999 is 99); out of range and NaN are clamped.
    static int ToPosition(float progress);

private:
    IAudioTask* m_task;
};
