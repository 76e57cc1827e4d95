/*
 * Writes each playback run into the named path plus ".part" through libsndfile. On close the part
 * file replaces the named file, or is deleted when no frame reached it. One mutex serialises path
 * changes, run calls and Problem. problem_ keeps the first failure of a run, and a successful
 * BeginRun clears it.
 */
#include "sonorith/devices/WaveFileTap.h"

#include <sndfile.h>

#include <algorithm>
#include <filesystem>

#include "platform/win/System.h"

namespace sonorith::devices {
namespace {

// 8 bits gives unsigned PCM, 24 gives 24-bit PCM, 32 gives float, and every other value gives
// 16-bit PCM.
int SubFormat(int bits) {
    switch (bits) {
    case 8: return SF_FORMAT_PCM_U8;
    case 24: return SF_FORMAT_PCM_24;
    case 32: return SF_FORMAT_FLOAT;
    default: return SF_FORMAT_PCM_16;
    }
}

}  // namespace

WaveFileTap::~WaveFileTap() {
    std::lock_guard lock(mutex_);
    CloseLocked();
}

void WaveFileTap::SetPath(std::string path, bool createFolder) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
    createFolder_ = createFolder;
}

std::string WaveFileTap::Path() {
    std::lock_guard lock(mutex_);
    return path_;
}

std::string WaveFileTap::Problem() {
    std::lock_guard lock(mutex_);
    return problem_;
}

// Any run still open is closed first, which commits its frames. Fails with E_UNEXPECTED when no
// path is set and with STG_E_ACCESSDENIED when the part file cannot be created. In both cases
// problem_ carries the reason.
HRESULT WaveFileTap::BeginRun(const AudioFormat& format) {
    std::lock_guard lock(mutex_);
    CloseLocked();
    if (path_.empty()) {
        problem_ = "Für die Ausgabe in eine WAV-Datei ist kein Dateiname eingestellt.";
        return E_UNEXPECTED;
    }
    // The folder's creation is not checked here; a folder that is still missing shows up as
    // sf_open failing below.
    if (createFolder_) win::CreateDirectories(std::filesystem::path(path_).parent_path().string());
    SF_INFO info{};
    info.samplerate = format.rate;
    info.channels = format.channels;
    info.format = SF_FORMAT_WAV | SubFormat(format.bits);
    file_ = sf_open(PartPath().c_str(), SFM_WRITE, &info);
    if (!file_) {
        problem_ = "Die Datei „" + path_ + "“ kann nicht geschrieben werden: " + sf_strerror(nullptr);
        return STG_E_ACCESSDENIED;
    }
    // Samples beyond full scale are clipped by the integer formats, as a card would.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    channels_ = format.channels;
    frames_ = 0;
    problem_.clear();
    return S_OK;
}

void WaveFileTap::Played(const float* samples, std::size_t frames) {
    std::lock_guard lock(mutex_);
    // With no open file, because no run began or an earlier write failed, the frames are dropped
    // and playback goes on.
    if (!file_) return;
    sf_count_t n = sf_writef_float(file_, samples, static_cast<sf_count_t>(frames));
    // Counts only what was really written, so a partly written block still leaves a file worth
    // keeping when the run closes.
    frames_ += std::max<sf_count_t>(n, 0);
    if (n != static_cast<sf_count_t>(frames)) {
        // A full disk or a lost drive: keep what was written, play on without the file.
        problem_ = "Die Datei „" + path_ + "“ konnte nicht weiter geschrieben werden: " + sf_strerror(file_);
        CloseLocked();
    }
}

void WaveFileTap::EndRun() {
    std::lock_guard lock(mutex_);
    CloseLocked();
}

// Close and rename errors fill problem_ only when it is still empty, so the first failure of the
// run is the one reported.
void WaveFileTap::CloseLocked() {
    if (!file_) return;
    const bool closed = sf_close(file_) == 0;
    file_ = nullptr;
    if (!closed && problem_.empty()) problem_ = "Die Datei „" + path_ + "“ konnte nicht abgeschlossen werden.";
    std::error_code ec;
    // An empty run removes its part file and leaves the named file from the last run with frames
    // untouched.
    if (frames_ == 0) {
        std::filesystem::remove(PartPath(), ec);
        return;
    }
    // rename replaces an existing file; a failure leaves the part file beside it.
    std::filesystem::rename(PartPath(), path_, ec);
    if (ec && problem_.empty())
        problem_ = "Die Datei „" + path_ + "“ konnte nicht ersetzt werden: " + ec.message();
}

}  // namespace sonorith::devices
