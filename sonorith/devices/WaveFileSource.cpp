/*
 * Opens the configured WAV file with libsndfile and accepts it only when its rate and channel
 * count equal the capture format's. Check and Start each open the file again from a copy of the
 * path taken under the lock, so a path set while a capture runs takes effect at the next start.
 * Start turns the open file into a filler that reads float frames from the file's first frame and
 * pads with silence once the file ends.
 */
#include "sonorith/devices/WaveFileSource.h"

#include <sndfile.h>

#include <algorithm>
#include <memory>

namespace sonorith::devices {
namespace {

// Lets both the unique_ptr here and the shared_ptr in Start close the handle with sf_close.
struct FileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using File = std::unique_ptr<SNDFILE, FileCloser>;

// On failure returns null and puts a German reason in *why, which must not be null; success leaves
// *why as it was.
File OpenChecked(const std::string& path, int rate, int channels, std::string* why) {
    if (path.empty()) {
        *why = "Für die Aufnahme aus einer WAV-Datei ist keine Datei eingestellt.";
        return nullptr;
    }
    SF_INFO info{};
    File file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        *why = "Die Datei „" + path + "“ lässt sich nicht lesen: " + sf_strerror(nullptr);
        return nullptr;
    }
    if (info.samplerate != rate || info.channels != channels) {
        // Gives the singular "1 Kanal" for one channel, else the number and the plural, e.g. a
        // 44100 Hz two-channel file against a 48000 Hz one-channel capture.
        auto count = [](int n, const char* many) { return n == 1 ? std::string("1 Kanal") : std::to_string(n) + many; };
        *why = "Die Datei „" + path + "“ hat " + std::to_string(info.samplerate) + " Hz und " +
               count(info.channels, " Kanäle") + "; aufgenommen wird mit " + std::to_string(rate) + " Hz und " +
               count(channels, " Kanälen") + ".";
        return nullptr;
    }
    return file;
}

}  // namespace

void WaveFileSource::SetPath(std::string path) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
}

std::string WaveFileSource::Path() {
    std::lock_guard lock(mutex_);
    return path_;
}

// Empty when the file opens in the format, since success never writes `why`; the file is closed
// again at once.
std::string WaveFileSource::Check(int rate, int channels) {
    std::string why;
    OpenChecked(Path(), rate, channels, &why);
    return why;
}

InputFiller WaveFileSource::Start(int rate, int channels, std::string* why) {
    // Moved into a shared_ptr because the filler is copied and the last copy must close the file.
    std::shared_ptr<SNDFILE> file(OpenChecked(Path(), rate, channels, why).release(), FileCloser{});
    if (!file) return {};
    // Only the stream's thread reads; the file goes with the last copy of the filler.
    return [file, channels, ended = false](float* in, std::size_t frames) mutable {
        // After the first short read `ended` stays set and no more reads happen; a negative result
        // counts as zero. Example: 512 stereo frames asked, 100 got: samples 200 to 1023 become
        // silence.
        sf_count_t got = ended ? 0 : sf_readf_float(file.get(), in, static_cast<sf_count_t>(frames));
        if (got < static_cast<sf_count_t>(frames)) ended = true;
        std::fill(in + std::max<sf_count_t>(got, 0) * channels, in + frames * static_cast<std::size_t>(channels), 0.0f);
    };
}

}  // namespace sonorith::devices
