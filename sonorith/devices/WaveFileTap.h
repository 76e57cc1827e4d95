// The file side of the WAV-writing output device: one WAV file per playback run with
// exactly the frames played.
#pragma once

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
    void CloseLocked();

    std::mutex mutex_;
    std::string path_;
    bool createFolder_ = false;
    std::string problem_;
    sf_private_tag* file_ = nullptr;
    int channels_ = 0;
};

}  // namespace sonorith::devices
