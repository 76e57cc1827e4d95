/*
 * Builds the engine's device list from options, with image recorders first and then libburn
 * drives, and reads those options from two environment variables. It also runs a whole write on
 * one thread through a device's Reserve/Commit ring. Initialise fills the list that DeviceCount
 * and DeviceAt read. The libburn handle stays in the engine next to the devices until Shutdown
 * clears both.
 */
#include "platform/burner/Burner.h"

#include "platform/burner/ImageRecorder.h"
#include "platform/burner/Libburn.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace burner {
namespace {

// Empty pieces are dropped, so "a::b:" gives {"a", "b"} and an empty text gives no parts at all.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = text.find(separator, begin);
        if (end == std::string::npos)
            end = text.size();
        if (end > begin)
            parts.push_back(text.substr(begin, end - begin));
        // After the last piece `end` equals the size, so `begin` goes one past it and ends the
        // loop.
        begin = end + 1;
    }
    return parts;
}

class EngineImpl final : public Engine {
public:
    explicit EngineImpl(EngineOptions options) : options_(std::move(options)) {}
    ~EngineImpl() override { Shutdown(); }

    bool Initialise() override {
        // Starts from an empty list, so a second Initialise lists each device only once.
        devices_.clear();
        for (const std::string& folder : options_.imageFolders)
            devices_.push_back(ImageRecorderAt(folder));
        if (!options_.driveAddresses.empty() || options_.scanDrives) {
            library_ = StartLibburn();
            // When libburn will not start, the call still succeeds if there are image recorders to
            // offer.
            if (!library_)
                return !devices_.empty();
            for (auto& device : LibburnDevices(library_, options_.driveAddresses, options_.scanDrives))
                devices_.push_back(std::move(device));
        }
        return true;
    }
    int DeviceCount() override { return int(devices_.size()); }
    std::shared_ptr<Device> DeviceAt(int index) override {
        return index >= 0 && index < int(devices_.size()) ? devices_[size_t(index)] : nullptr;
    }
    void Shutdown() override {
        // The devices are let go before the library handle they were listed from.
        devices_.clear();
        library_.reset();
    }

private:
    const EngineOptions options_;
    std::vector<std::shared_ptr<Device>> devices_;
    std::shared_ptr<LibburnLibrary> library_;
};

}  // namespace

EngineOptions EngineOptionsFromEnvironment() {
    EngineOptions options;
    if (const char* folders = std::getenv("SONAVELLE_CD_IMAGE_RECORDER"); folders && *folders) {
        options.imageFolders = Split(folders, ':');
        // Either variable switches off the drive scan, so setting only image folders never lists a
        // real drive.
        options.scanDrives = false;
    }
    if (const char* drives = std::getenv("SONAVELLE_CD_BURNER_DRIVES"); drives && *drives) {
        options.driveAddresses = Split(drives, ';');
        options.scanDrives = false;
    }
    return options;
}

std::unique_ptr<Engine> CreateEngine() { return CreateEngine(EngineOptionsFromEnvironment()); }

std::unique_ptr<Engine> CreateEngine(const EngineOptions& options) { return std::make_unique<EngineImpl>(options); }

bool WriteWholeDisc(Device& device, const DiscLayout& layout, const std::vector<uint8_t>& sectors, int chunk) {
    device.SetWriteMode(true);
    if (!device.StartWriting(layout)) {
        device.SetWriteMode(false);
        return false;
    }
    const int32_t total = layout.Sectors();
    // A chunk of 0 or less becomes 1. For example, 25 sectors in chunks of 10 go as 10, 10 and 5.
    chunk = std::max(chunk, 1);
    bool ok = true;
    for (int32_t written = 0; written < total;) {
        const int n = int(std::min<int32_t>(chunk, total - written));
        Reservation room;
        if (!device.Reserve(n, room)) {
            ok = false;
            break;
        }
        // The source offset runs on across both areas of a wrapped reservation, so the second area
        // continues where the first ended.
        size_t offset = size_t(written) * kSectorBytes;
        for (int i = 0; i < room.count; ++i) {
            const size_t bytes = size_t(room.areas[i].sectors) * kSectorBytes;
            // When `sectors` is shorter than the layout, the missing tail is zero-filled rather
            // than read past the vector's end.
            const size_t have = offset < sectors.size() ? std::min(bytes, sectors.size() - offset) : 0;
            if (have)
                std::memcpy(room.areas[i].data, sectors.data() + offset, have);
            std::memset(room.areas[i].data + have, 0, bytes - have);
            offset += bytes;
        }
        device.Commit(n);
        written += n;
    }
    if (!ok)
        device.Repair();
    // FinishWriting is called first and always runs, even after a failed Reserve and Repair.
    ok = device.FinishWriting() && ok;
    device.SetWriteMode(false);
    device.Close();
    return ok;
}

}  // namespace burner
