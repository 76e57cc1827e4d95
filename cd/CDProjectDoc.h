// A CD project (".cdp"): the tracks of one audio disc and the disc's CD-Text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cd/CDProjectFile.h"
#include "common/engine/Wave.h"
#include "platform/ui/Document.h"

class CCDProjectDoc : public CDocument {
public:
    static constexpr std::int64_t kDiscRate = cdfile::kDiscRate;

    CCDProjectDoc();

    // Appends a track read from an audio file; false (nothing added) when no import
    // filter reads it. A file too long for a track, or too short for one frame at
    // 44100 Hz, is reported, and so is a pipe or a device.
    bool AddTrackFromFile(const std::string& path);
    // A track made from engine audio (the project keeps a reference), inserted before the
    // track at `position`, or appended when that is no track's index (-1 appends). The
    // name loses its extension; an empty one becomes "Unbenannt". False (nothing added)
    // without audio or when it is too long or too short for a track (reported).
    bool AddAudioTrack(const std::string& name, int position, IUnknown* audio);
    // The caller updates the views after these two.
    void InsertTrack(const CCDTrack& track, int position);
    void RemoveTrack(int position);
    // Positions in ascending order; the highest goes first.
    void RemoveTracks(const std::vector<int>& positions);
    // The track at `source` ends at index `target`.
    void MoveTrack(int source, int target);

    // Sum of the track lengths (pauses not included), in frames at 44100 per second.
    std::int64_t GetTotalLength() const;
    const std::vector<CCDTrack>& GetTracks() const { return project_.tracks; }
    const CCDTextInfo& GetDiscText() const { return project_.disc; }

    // Asks (string 589) to save the in-memory audio of `track` to a file of its own and
    // runs the audio save dialog; on success the track's source path is that file.
    bool SaveTrackAudio(CCDTrack& track);
    // The disc-information file for the cover designer; false with the system's reason.
    bool WriteDiscInfoXml(const std::string& path, std::string* error = nullptr) const;

    bool OnNewDocument() override;
    bool OnOpenDocument(const std::string& path) override;
    bool OnSaveDocument(const std::string& path) override;
    // Without a path: the program's save dialog, in the project's folder, else the one a
    // project was last saved in, else the documents folder.
    bool DoSave(const std::string& path, bool replace = true) override;

    void OnCDProperties();
    // Runs the burner over the project's tracks; tracks that cannot be read are named
    // first, and the user decides whether to burn without them.
    void OnBurnCD();
    void OnUpdateBurnCD(CCmdUI* ui);

private:
    // Shown when audio does not fit a track's 32-bit length at 44100 Hz.
    static void ReportTooLong(const std::string& name);
    // True for a length (frames at 44100 Hz) a track can have; otherwise the user hears
    // why `name` is not added.
    static bool FitsATrack(std::int64_t length, const std::string& name);
    CDProjectData project_;
};

// A wave's length at the disc's rate (truncated); 0 for no length or rate.
std::int64_t ScaleToDiscFrames(std::int64_t frames, std::int64_t rate);

// The shell names the project's view through this header too.
#include "cd/CDProjectView.h"
