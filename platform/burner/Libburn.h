#pragma once
// Real drives through libburn. The library is started while an engine or a device needs it
// and finished when the last one has gone; drives stay grabbed while their device lives.
#include "platform/burner/Burner.h"
#include "platform/burner/SectorRing.h"

// libburn declares its C interface inside this namespace for C++.
namespace burn {
struct burn_disc;
struct burn_source;
}  // namespace burn

namespace burner {

class LibburnLibrary;

// Keeps libburn started; null when it cannot start.
std::shared_ptr<LibburnLibrary> StartLibburn();

// The devices for `addresses` (in that order, those that can be grabbed), then, when `scan`,
// the system's drives not among them.
std::vector<std::shared_ptr<Device>> LibburnDevices(const std::shared_ptr<LibburnLibrary>& library,
                                                    const std::vector<std::string>& addresses, bool scan);

// The job of one layout: a disc of one session whose tracks are audio tracks reading their
// pause and audio from the ring, with index 0 at 0 and index 1 at the pause's end (index 1
// at 0 without a pause) and the further indexes from the layout.
class LibburnJob {
public:
    LibburnJob(const DiscLayout& layout, SectorRing& ring);
    ~LibburnJob();
    LibburnJob(const LibburnJob&) = delete;
    LibburnJob& operator=(const LibburnJob&) = delete;

    burn::burn_disc* Disc() { return disc_; }

    struct Index {
        int number;
        int32_t sector;  // from the start of the track's source
        bool operator==(const Index&) const = default;
    };
    struct Track {
        int32_t sourceSectors;  // as libburn counts the track
        std::vector<Index> indexes;
    };
    const std::vector<Track>& Tracks() const { return tracks_; }
    burn::burn_source* Source(int track) { return sources_[size_t(track)]; }

private:
    burn::burn_disc* disc_ = nullptr;
    std::vector<burn::burn_source*> sources_;
    std::vector<Track> tracks_;
};

}  // namespace burner
