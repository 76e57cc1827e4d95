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
    void SetPath(std::string path);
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
    std::string problem_;
    sf_private_tag* file_ = nullptr;
    int channels_ = 0;
};

}  // namespace sonorith::devices
