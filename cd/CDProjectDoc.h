// A CD project (".cdp"): the tracks of one audio disc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/engine/Wave.h"
#include "platform/ui/Document.h"

// One track of the disc: its audio and its length at the disc's 44100 frames per second.
struct CCDTrack {
    std::string title;
    CComPtr<IEditableWave> wave;
    std::int64_t length = 0;
};

// Project files are neither read nor written yet.
class CCDProjectDoc : public CDocumentWithoutFiles {
public:
    static constexpr std::int64_t kDiscRate = 44100;

    // A track made from `wave` (the project keeps a reference), inserted before the track
    // at `position`, or appended when that is no track's index (-1 appends). The title
    // loses its file extension; an empty one becomes "Unbenannt".
    void AddAudioTrack(const std::string& title, int position, IEditableWave* wave);
    // Sum of the track lengths, in frames at 44100 per second.
    std::int64_t GetTotalLength() const;
    const std::vector<CCDTrack>& GetTracks() const { return tracks_; }

private:
    std::vector<CCDTrack> tracks_;
};

class CCDProjectView : public CView {
public:
    CCDProjectDoc* GetProjectDoc() const { return dynamic_cast<CCDProjectDoc*>(GetDocument()); }
    // "%d von %d Spuren sind markiert": no track is selected until the view has its list.
    std::string GetSelectionText() const;
};

// A wave's length scaled to the disc's rate (rounded to the nearest frame).
std::int64_t ScaleToDiscFrames(std::int64_t frames, std::int64_t rate);
