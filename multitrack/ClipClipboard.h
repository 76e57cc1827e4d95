// The session view's clip clipboard and the rules of its editing commands that need no
// window: which clips a selection command takes, snap lengths, new track hues, and
// moving a clip's file without ever replacing another file.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "common/engine/Mixer.h"
#include "platform/com/Com.h"

// One copied clip. The track type is taken at copy time: the track itself may be gone
// when the entry is pasted.
struct CLIPINFO {
    CComPtr<IWaveSource> source;
    LONGLONG start = 0;
    LONGLONG end = 0;
    LONG track = 0;
    GUID trackType{};
};

class CClipClipboard {
public:
    void Clear();
    bool IsEmpty() const { return entries_.empty(); }
    const std::list<CLIPINFO>& Entries() const { return entries_; }

    // Fills the clipboard with copies of the clips of `keys` (keys no track holds are
    // skipped); with `cut` each clip leaves its track right after it was read.
    void Copy(IMixer* mixer, const std::vector<LONGLONG>& keys, bool cut);
    // Puts a fresh copy of every entry into `mixer`, moved by (selected track − the
    // smallest copied track) tracks and (cursor − the smallest start) frames. Entries
    // landing outside the tracks or before frame 0 are dropped; an entry whose track
    // type differs from the target's inserts nothing. The furthest end of the entries
    // (at least the cursor) is returned. The caller brackets the edit.
    LONGLONG Paste(IMixer* mixer, LONG selectedTrack, LONGLONG cursor) const;

private:
    std::list<CLIPINFO> entries_;
    LONGLONG minStart_ = 0;
    LONG minTrack_ = 0;
};

namespace sessionedit {

// The rule of the clip selection commands: with `after` a clip is taken when it ends
// after `position`, otherwise when it starts before it; in both cases only on tracks
// first … last.
bool TakesClip(bool after, LONGLONG position, LONG first, LONG last, LONG track, LONGLONG start, LONGLONG end);

// Frames of a 1/`division` note: rate × 60 ÷ (tempo × division ÷ beat unit), truncated,
// at least 1.
LONGLONG SnapLength(std::int32_t rate, float tempo, std::int32_t beatUnit, int division);
// The ruler's frames per beat: rate × 60 ÷ tempo truncated to 32 bits, at least 1.
LONGLONG RulerSamplesPerBeat(std::int32_t rate, float tempo);
// The hue of a track added to a session of `tracks` tracks, on the 0–240 scale.
SHORT NewTrackHue(LONG tracks);

// Renames `from` to `to` without replacing a file at `to`; across file systems the file
// is copied into the target folder, made durable, linked in without replacing and the
// old one removed. False, with nothing changed, when `to` exists or anything fails.
bool MoveFileNoReplace(const std::string& from, const std::string& to);

}  // namespace sessionedit
