// The file side of the WAV-writing output device: one WAV file per playback run with
// exactly the frames played. A run is written beside the file and replaces it when it
// ends having played something, so a run that plays nothing (a stop drops the queue by
// opening and closing one) leaves the last playback's file as it was.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "sonorith/devices/StreamEngine.h"

struct sf_private_tag;

namespace sonorith::devices {

class WaveFileTap final : public PlayTap {
public:
    ~WaveFileTap() override;
    // createFolder: the folder is made at the first run when missing (the default path
    // in the user's music folder); a path the user gave must exist as it is.
    void SetPath(std::string path, bool createFolder = false);
    std::string Path();
    // The last write failure as a text for the user, "" when there was none.
    std::string Problem();

    HRESULT BeginRun(const AudioFormat& format) override;
    void Played(const float* samples, std::size_t frames) override;
    void EndRun() override;

private:
    // Ends the run: its file replaces the named one when it holds frames, else goes.
    void CloseLocked();
    std::string PartPath() const { return path_ + ".part"; }

    std::mutex mutex_;
    std::string path_;
    bool createFolder_ = false;
    std::string problem_;
    sf_private_tag* file_ = nullptr;
    int channels_ = 0;
    std::int64_t frames_ = 0;
};

}  // namespace sonorith::devices
