// The file the WAV-file input driver records from: checked against the capture format
// when a device is selected, read from its first frame each time a capture starts.
#pragma once

#include <mutex>
#include <string>

#include "sonorith/devices/DeviceStream.h"

namespace sonorith::devices {

class WaveFileSource {
public:
    void SetPath(std::string path);
    std::string Path();
    // Empty when the file can be read at that rate and channel count, else why not (German).
    std::string Check(int rate, int channels);
    // Fills the capture side with the file's frames from its start, then silence; an
    // empty filler and the reason when the file cannot be read in that format.
    InputFiller Start(int rate, int channels, std::string* why);

private:
    std::mutex mutex_;
    std::string path_;
};

}  // namespace sonorith::devices
