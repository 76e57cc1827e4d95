// A plug-in scan's side of IPluginScanProgress: its probe threads count what they have
// done, in turn, and each probe child hears of a cancel while it runs.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>

#include "common/engine/Services.h"

class ProbeProgress {
public:
    // `progress` may be null: nothing is told and nothing cancels.
    ProbeProgress(IPluginScanProgress* progress, std::size_t total) : progress_(progress), total_(total) {
        if (progress_) progress_->Probed(0, static_cast<unsigned>(total_));
    }

    void OneDone() {
        std::lock_guard<std::mutex> hold(mutex_);
        ++done_;
        if (progress_) progress_->Probed(static_cast<unsigned>(done_), static_cast<unsigned>(total_));
    }
    bool Cancelled() const { return progress_ && progress_->Cancelled(); }
    // For a probe child's run: empty when nothing can cancel.
    std::function<bool()> Asker() const {
        if (!progress_) return {};
        return [progress = progress_] { return progress->Cancelled(); };
    }

private:
    IPluginScanProgress* progress_;
    std::size_t total_;
    std::size_t done_ = 0;
    std::mutex mutex_;
};
