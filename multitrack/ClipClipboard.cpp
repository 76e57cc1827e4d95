/*
 * Implements the session clip clipboard and the window-free editing rules. Copy clones each clip's
 * wave source and stores its frame range, track index and track type, keeping the smallest start
 * and smallest track seen. Paste shifts every entry by the same track and frame offsets, so the
 * copied layout keeps its shape when anchored at the selected track and cursor. The remaining
 * functions stand alone: the selection test, snap and ruler lengths from tempo, a track hue, and a
 * file move that never replaces and falls back to a hard link, then to a durable copy across file
 * systems.
 */
#include "multitrack/ClipClipboard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/win/Text.h"

// ---- the clipboard ----------------------------------------------------------------------

void CClipClipboard::Clear() {
    entries_.clear();
    minStart_ = 0;
    minTrack_ = 0;
}

void CClipClipboard::Copy(IMixer* mixer, const std::vector<LONGLONG>& keys, bool cut) {
    Clear();
    // These are sentinels so that the first copied entry sets both minimums; if nothing is copied
    // they stay at max, and Paste never uses them because it returns early on an empty list.
    minStart_ = std::numeric_limits<LONGLONG>::max();
    minTrack_ = std::numeric_limits<LONG>::max();
    if (!mixer) return;
    for (LONGLONG key : keys) {
        LONG index = -1;
        // Only S_OK counts; any other result, S_FALSE included, skips the key.
        if (mixer->FindClip(key, &index) != S_OK) continue;
        CComPtr<ITrack> track;
        if (FAILED(mixer->GetTrack(index, &track)) || !track) continue;
        CComPtr<IUnknown> object;
        track->GetClipAt(key, &object);
        CComQIPtr<IWaveSource> source(object);
        CComPtr<IWaveSource> copy;
        // The clone is made before a cut removes the clip, so the clipboard owns a source of its
        // own; a null object from GetClipAt also lands here as a null source.
        if (!source || FAILED(source->Clone(&copy)) || !copy) continue;
        CLIPINFO entry;
        entry.source = copy;
        // The range is read before RemoveClip at the cut below, because afterwards the key no
        // longer names a clip on the track.
        track->GetClipStart(key, &entry.start, &entry.end);
        track->GetTrackType(&entry.trackType);
        entry.track = index;
        if (cut) track->RemoveClip(key);
        minStart_ = std::min(minStart_, entry.start);
        minTrack_ = std::min(minTrack_, entry.track);
        entries_.push_back(std::move(entry));
    }
}

LONGLONG CClipClipboard::Paste(IMixer* mixer, LONG selectedTrack, LONGLONG cursor) const {
    LONGLONG furthest = cursor;
    if (!mixer || entries_.empty()) return furthest;
    LONG count = 0;
    mixer->GetTrackCount(&count);
    // Computed in 64 bits so the difference cannot overflow LONG. Example: entries on tracks 2 and
    // 4 pasted at selected track 1 give an offset of −1, so they land on tracks 1 and 3.
    const std::int64_t trackOffset = std::int64_t(selectedTrack) - minTrack_;
    // Example: starts 1000 and 3000 with the cursor at 500 give an offset of −500, so the clips
    // land at 500 and 2500.
    const LONGLONG positionOffset = cursor - minStart_;
    for (const CLIPINFO& entry : entries_) {
        const std::int64_t target = entry.track + trackOffset;
        const LONGLONG start = entry.start + positionOffset;
        // Dropped entries do not count toward the returned furthest end.
        if (target < 0 || target >= count || start < 0) continue;
        const LONGLONG end = entry.end + positionOffset;
        CComPtr<ITrack> track;
        GUID type{};
        if (SUCCEEDED(mixer->GetTrack(LONG(target), &track)) && track && SUCCEEDED(track->GetTrackType(&type)) &&
            type == entry.trackType) {
            // A source of its own for every pasted clip: a name or crossfade changed on
            // one must not change another.
            CComPtr<IWaveSource> copy;
            if (SUCCEEDED(entry.source->Clone(&copy)) && copy) {
                LONGLONG key = 0;
                // Key 0 is treated as a failed insert; the clip goes in at 0 and is then given its
                // shifted start and end.
                if (SUCCEEDED(track->InsertClip(0, copy, &key)) && key) track->SetClipTimes(key, start, end);
            }
        }
        // Reached even when the type differed or the clone or insert failed, so those entries
        // still extend the returned end.
        furthest = std::max(furthest, end);
    }
    return furthest;
}

// ---- rules ------------------------------------------------------------------------------

namespace sessionedit {

bool TakesClip(bool after, LONGLONG position, LONG first, LONG last, LONG track, LONGLONG start, LONGLONG end) {
    // The track range is inclusive; if first > last, nothing is taken. Example with after and
    // position 100: a clip from 50 to 150 is taken, one from 50 to 100 is not.
    if (track < first || track > last) return false;
    return after ? end > position : start < position;
}

namespace {

// A quotient truncated toward zero, at least 1 (also for a tempo of 0 or one not finite).
LONGLONG ClipTruncated(double quotient, double limit) {
    // isfinite catches NaN and infinity, which come from dividing by a zero tempo or a zero note
    // rate; a quotient below 1 covers zero and negative results.
    if (!std::isfinite(quotient) || quotient < 1.0) return 1;
    // The cap is applied before the cast, because converting a double beyond the integer's range
    // is undefined; 9.0e18 stays below 2^63.
    if (quotient >= limit) return LONGLONG(limit);
    return LONGLONG(quotient);
}

}  // namespace

LONGLONG SnapLength(std::int32_t rate, float tempo, std::int32_t beatUnit, int division) {
    // The rate is widened to 64 bits before ×60 so a large rate cannot overflow int32.
    const double perMinute = double(std::int64_t(rate) * 60);
    const double notesPerMinute = double(tempo) * double(division) / double(beatUnit);
    // Example: rate 48000, tempo 120, beat unit 4, division 16 gives 2,880,000 ÷ (120×16÷4 = 480)
    // = 6000 frames; a beat unit of 0 makes the note rate infinite and the quotient 0, so 1 is
    // returned.
    return ClipTruncated(perMinute / notesPerMinute, 9.0e18);
}

LONGLONG RulerSamplesPerBeat(std::int32_t rate, float tempo) {
    // Example: 44100 × 60 ÷ 120 = 22050 frames per beat.
    return ClipTruncated(double(std::int64_t(rate) * 60) / double(tempo), double(std::numeric_limits<std::int32_t>::max()));
}

// Steps 30 per track and wraps every 8 tracks. Example: 3 tracks give 90; 8 tracks give 240 % 240
// = 0.
SHORT NewTrackHue(LONG tracks) { return SHORT((std::int64_t(tracks) * 30) % 240); }

namespace {

bool SyncFolderOf(const std::string& path) {
    // Syncing the folder itself makes a new directory entry durable; O_DIRECTORY makes the open
    // fail if the path is not a folder.
    const int fd = ::open(win::ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Copies `from` into a new file beside `to`, durable, and links it in as `to`.
bool CopyAcross(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat info {};
    // Only regular files are copied.
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        return false;
    }
    // The temp file sits in the target's folder so that the link below stays on one file system;
    // mkostemp fills in the XXXXXX and creates the file exclusively.
    std::string temp = win::JoinPath(win::ParentFolder(to), ".sonavelle-moveXXXXXX");
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            // An interrupted read is retried rather than treated as a failure.
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            // Partial writes loop until the whole chunk is out; a zero return counts as failure so
            // the loop cannot spin forever.
            const ssize_t put = ::write(out, buffer + done, std::size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) ok = false;
            else done += put;
        }
        if (!ok) break;
    }
    ::close(in);
    // Permission bits are copied, and the data is flushed before the name appears, so `to` never
    // shows up holding incomplete content.
    ok = ok && ::fchmod(out, info.st_mode & 07777) == 0 && ::fsync(out) == 0;
    // close runs first, so the descriptor is closed even when ok is already false.
    ok = ::close(out) == 0 && ok;
    // link never replaces: an existing target fails it.
    ok = ok && ::link(temp.c_str(), to.c_str()) == 0;
    ::unlink(temp.c_str());
    return ok && SyncFolderOf(to);
}

}  // namespace

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return false;
    // If `to` exists this fails with EEXIST, which the EXDEV test below turns into false.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // A file system without the flag: a hard link does not replace either.
    if (errno == EINVAL && ::link(from.c_str(), to.c_str()) == 0) {
        // If unlink of `from` fails, the new link is removed again so both names are as they were.
        if (::unlink(from.c_str()) == 0) return true;
        ::unlink(to.c_str());
        return false;
    }
    // A failing link in the branch above leaves its own errno, so a link refused with EXDEV still
    // reaches the copy.
    if (errno != EXDEV) return false;
    if (!CopyAcross(from, to)) return false;
    if (::unlink(from.c_str()) != 0) {
        // Both names now hold the file; take the new one back so nothing changed.
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

}  // namespace sessionedit
