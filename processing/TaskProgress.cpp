/*
 * Drives an IAudioTask for the progress dialog: Begin starts it, each OnTick reports whether it
 * still runs and how far it got, and Cancel stops it and waits.
 */
#include "processing/TaskProgress.h"

#include <chrono>
#include <cmath>
#include <thread>

std::string CTaskProgress::Begin() {
    if (!m_task) return {};
    m_task->Start();
    return EscapeAmpersands(m_task->GetDescription());
}

CTaskProgress::Tick CTaskProgress::OnTick() {
    // Without a task, the first tick already ends the dialog.
    if (!m_task) return {true, 0};
    const bool finished = !m_task->IsRunning();
    return {finished, ToPosition(m_task->GetProgress())};
}

void CTaskProgress::Cancel() {
    if (!m_task) return;
    m_task->Stop();
    while (m_task->IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string CTaskProgress::EscapeAmpersands(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        // For example, "R&B" becomes "R&&B".
        if (c == '&') out += '&';
    }
    return out;
}

int CTaskProgress::ToPosition(float progress) {
    const float percent = progress * 100.0f;
    if (!(percent > 0.0f)) return 0;  // also NaN
    if (percent >= 100.0f) return 100;
    return static_cast<int>(percent);
}
