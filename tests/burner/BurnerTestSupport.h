#pragma once
// Shared pieces of the disc layer's tests: a private folder, a layout with pauses and an
// index, and sectors whose every byte tells where it lies.
#include "platform/burner/Burner.h"
#include "platform/burner/SectorRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace burner_test {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "burner-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return (std::filesystem::path(path_) / name).string(); }

private:
    std::string path_;
};

// Three tracks: 0–100 without a pause; a two-second pause from 100, audio at 250, an index
// at 325, end 400; a one-sector pause from 400, audio at 401, end 410.
inline burner::DiscLayout SampleLayout() {
    burner::DiscLayout layout;
    layout.tracks.push_back({0, 0, {}, 100, {}});
    layout.tracks.push_back({100, 250, {325}, 400, {}});
    layout.tracks.push_back({400, 401, {}, 410, {}});
    return layout;
}

// Bytes that differ from sector to sector and within each sector, never all zero.
inline std::vector<uint8_t> PatternSectors(int32_t sectors) {
    std::vector<uint8_t> bytes(size_t(sectors) * burner::kSectorBytes);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t((i / burner::kSectorBytes) * 7 + i * 13 + 1);
    return bytes;
}

// Writes `bytes` (whole sectors) into the ring in reservations of `chunk` sectors, then ends
// its input; false when a reservation failed.
inline bool FillRing(burner::SectorRing& ring, const std::vector<uint8_t>& bytes, int chunk = 10) {
    const int32_t total = int32_t(bytes.size() / burner::kSectorBytes);
    for (int32_t done = 0; done < total;) {
        const int n = std::min<int32_t>(chunk, total - done);
        burner::Reservation room;
        if (!ring.Reserve(n, room))
            return false;
        size_t offset = size_t(done) * burner::kSectorBytes;
        for (int i = 0; i < room.count; ++i) {
            const size_t size = size_t(room.areas[i].sectors) * burner::kSectorBytes;
            std::memcpy(room.areas[i].data, bytes.data() + offset, size);
            offset += size;
        }
        ring.Commit(n);
        done += n;
    }
    ring.EndInput();
    return true;
}

}  // namespace burner_test
