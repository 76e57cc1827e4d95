/*
 * Keeps one CD project in memory as a CDProjectData, meaning the ordered tracks plus the disc's
 * CD-Text, and changes it through InsertTrack and RemoveTrack, which set the modified flag but
 * leave view refreshing to their callers. Tracks come from audio files or from in-memory engine
 * audio, with lengths scaled to 44100-Hz frames and checked against the 32-bit track length.
 * Saving first writes each in-memory track's audio to a file of its own on a copy of the project,
 * then writes the project text through SafeSave. Opening reads through cdfile::ReadProject under a
 * size limit, and commands drive the properties and burner dialogs and write the disc-information
 * file through a ".part" file renamed into place.
 */
#include "cd/CDProjectDoc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include "cd/CDBurnerDlg.h"
#include "cd/CDBurnerIds.h"
#include "cd/CDPropertiesDlg.h"
#include "cd/CDResources.h"
#include "common/engine/Filters.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "platform/ui/App.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Resources.h"
#include "platform/win/System.h"
#include "platform/win/Text.h"
#include "services/ExFileDialog.h"
#include "services/FilterRegistry.h"
#include "sonorith/filters/SafeSave.h"

namespace {
// Signed 128-bit integer, a GCC/Clang extension, so ScaleToDiscFrames can multiply before it
// divides.
__extension__ typedef __int128 Wide;

// Cuts at the last dot: "song.live.wav" becomes "song.live", a name without a dot is returned
// whole, and ".wav" becomes empty.
std::string WithoutExtension(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Takes the part after the last '/' and drops its extension, so "/music/a.flac" gives "a"; a path
// ending in '/' gives an empty title.
std::string FileTitle(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return WithoutExtension(slash == std::string::npos ? path : path.substr(slash + 1));
}

// Writes all of `text`; false with errno set.
bool WriteAll(int fd, const std::string& text) {
    // Resumes after partial writes and retries writes interrupted by a signal. A write that
    // returns 0 counts as failure, so the loop cannot spin.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}
}  // namespace

// Multiplying before dividing keeps precision: 96000 frames at 48000 Hz give 96000*44100/48000 =
// 88200. The result is truncated, so 1 frame at 48000 Hz gives 0, which FitsATrack then reports as
// an empty track.
std::int64_t ScaleToDiscFrames(std::int64_t frames, std::int64_t rate) {
    if (frames <= 0 || rate <= 0) return 0;
    // 128 bits: hours of audio at high rates times 44100 overflow 64.
    return static_cast<std::int64_t>(static_cast<Wide>(frames) * CCDProjectDoc::kDiscRate / rate);
}

// Registers the command handlers. The burn command stays disabled while the project has no tracks.
CCDProjectDoc::CCDProjectDoc() {
    ON_COMMAND(IDC_CD_PROPERTIES, OnCDProperties);
    ON_COMMAND(IDC_CD_BURN, OnBurnCD);
    ON_UPDATE_COMMAND_UI(IDC_CD_BURN, OnUpdateBurnCD);
}

void CCDProjectDoc::ReportTooLong(const std::string& name) {
    AfxMessageBoxFormatted(IDS_CD_TRACK_TOO_LONG, FormatText(LoadResString(IDS_CD_TRACK_TOO_LONG), {name}),
                           MB_OK | MB_ICONEXCLAMATION);
}

// Checks the lower bound before the upper one, so a file too short to give one disc frame gets the
// empty-track message, not the too-long one.
bool CCDProjectDoc::FitsATrack(std::int64_t length, const std::string& name) {
    // A project file holds no track of no length (nor can a disc), so none is taken.
    if (length <= 0) {
        AfxMessageBoxFormatted(IDS_CD_TRACK_EMPTY, FormatText(LoadResString(IDS_CD_TRACK_EMPTY), {name}),
                               MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (length > std::numeric_limits<std::int32_t>::max()) {
        ReportTooLong(name);
        return false;
    }
    return true;
}

// Special files are turned away before any filter is created. Every failure path returns before
// InsertTrack, so the project is changed only on success.
bool CCDProjectDoc::AddTrackFromFile(const std::string& path) {
    if (RefuseSpecialFile(path)) return false;
    CComPtr<IImportFilter> filter = CreateImportFilter(path);
    if (!filter || FAILED(filter->Open(PathBstr(path), nullptr))) return false;
    LONGLONG frames = 0;
    if (FAILED(filter->GetLength(&frames))) return false;
    std::int64_t length = frames;
    // Without format information, or when GetFormat fails, the filter's own frame count is taken
    // as 44100-Hz frames unchanged.
    if (CComQIPtr<IFormatInfo> format(filter); format) {
        LONG rate = 0;
        SHORT channels = 0;
        if (SUCCEEDED(format->GetFormat(&rate, &channels))) length = ScaleToDiscFrames(frames, rate);
    }
    if (!FitsATrack(length, path)) return false;
    CCDTrack track;
    // FitsATrack has limited length to 1..INT32_MAX, so the narrowing keeps the value.
    track.length = std::int32_t(length);
    track.sourcePath = path;
    track.cdText[CCDTextInfo::Title] = FileTitle(path);
    if (CComQIPtr<IMetaDataReader> meta(filter); meta) {
        CComBSTR title, artist, album, year, genre;
        if (SUCCEEDED(meta->GetMetaData(&title, &artist, &album, &year, &genre))) {
            // A metadata title replaces the file-name title only when it is non-empty. The
            // performer is taken as read, even when empty.
            if (!title.ToUtf8().empty()) track.cdText[CCDTextInfo::Title] = title.ToUtf8();
            track.cdText[CCDTextInfo::Performer] = artist.ToUtf8();
        }
    }
    // Position -1 appends the track at the end of the list.
    InsertTrack(track, -1);
    UpdateAllViews(nullptr, 0);
    return true;
}

// The results of GetFormat and GetLength are not checked. If they leave rate or frames at 0,
// ScaleToDiscFrames returns 0 and FitsATrack reports an empty track.
bool CCDProjectDoc::AddAudioTrack(const std::string& name, int position, IUnknown* audio) {
    CComQIPtr<IWaveData> data(audio);
    if (!data) return false;
    LONG rate = 0;
    SHORT channels = 0;
    LONGLONG frames = 0;
    data->GetFormat(&rate, &channels);
    data->GetLength(&frames);
    const std::int64_t length = ScaleToDiscFrames(frames, rate);
    CCDTrack track;
    // The title is set before the length check so that any message names the track as it would
    // appear.
    track.cdText[CCDTextInfo::Title] = name.empty() ? LoadResString(IDS_UNTITLED_TRACK) : WithoutExtension(name);
    if (!FitsATrack(length, track.Title())) return false;
    track.length = std::int32_t(length);
    // The track keeps a reference to the engine audio and has no source path until SaveTrackAudio
    // writes it to a file.
    track.sourceAudio = data;
    InsertTrack(track, position);
    UpdateAllViews(nullptr, 0);
    return true;
}

// Any position outside [0, size) appends, so -1 and a too-large index give the same result.
void CCDProjectDoc::InsertTrack(const CCDTrack& track, int position) {
    std::vector<CCDTrack>& tracks = project_.tracks;
    if (position >= 0 && std::size_t(position) < tracks.size())
        tracks.insert(tracks.begin() + position, track);
    else
        tracks.push_back(track);
    SetModifiedFlag(true);
}

// An out-of-range position is ignored and leaves the modified flag as it was.
void CCDProjectDoc::RemoveTrack(int position) {
    std::vector<CCDTrack>& tracks = project_.tracks;
    if (position < 0 || std::size_t(position) >= tracks.size()) return;
    tracks.erase(tracks.begin() + position);
    SetModifiedFlag(true);
}

// Removing from the back keeps the remaining positions valid. For {1, 3} in five tracks, 3 goes
// first, so index 1 still names the intended track.
void CCDProjectDoc::RemoveTracks(const std::vector<int>& positions) {
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) RemoveTrack(*it);
    UpdateAllViews(nullptr, 0);
}

// Inserts a copy and then removes the original. For A B C D, moving 0 to 2 inserts A at 3 to give
// A B C A D, then removes index 0 to give B C A D. Moving 3 to 1 inserts D at 1 to give A D B C D,
// then removes index 4 to give A D B C. When target+1 equals count, InsertTrack appends.
void CCDProjectDoc::MoveTrack(int source, int target) {
    const int count = int(project_.tracks.size());
    if (source < 0 || source >= count || target < 0 || target >= count || source == target) return;
    // A copy, not a reference, because the insertion may reallocate the vector.
    const CCDTrack moved = project_.tracks[std::size_t(source)];
    if (target > source) {
        InsertTrack(moved, target + 1);
        RemoveTrack(source);
    } else {
        InsertTrack(moved, target);
        RemoveTrack(source + 1);
    }
    UpdateAllViews(nullptr, 0);
}

// Sums into 64 bits, so many int32 lengths cannot overflow the total.
std::int64_t CCDProjectDoc::GetTotalLength() const {
    std::int64_t total = 0;
    for (const CCDTrack& track : project_.tracks) total += track.length;
    return total;
}

// The unique_ptr ends the temporary audio document on every return path, and auto-delete is off so
// the framework does not also free it. The whole source audio is copied into its wave in one edit
// before the user is asked. DoSaveAs(nullptr) runs the save dialog, and an empty resulting path
// counts as failure.
bool CCDProjectDoc::SaveTrackAudio(CCDTrack& track) {
    std::unique_ptr<CAudioDoc> audio(dynamic_cast<CAudioDoc*>(NewAudioDocument<CAudioDoc>()));
    if (!audio) return false;
    audio->m_bAutoDelete = false;
    audio->SetTitle(track.Title());
    IEditableWave* wave = audio->GetWave();
    LONGLONG frames = 0;
    track.sourceAudio->GetLength(&frames);
    if (!wave || FAILED(wave->BeginEdit(0, CComBSTR(""))) || FAILED(wave->Assign(track.sourceAudio, 0, frames)) ||
        FAILED(wave->EndEdit()))
        return false;
    if (AfxMessageBoxFormatted(IDS_CD_UNSAVED_AUDIO, FormatText(LoadResString(IDS_CD_UNSAVED_AUDIO), {track.Title()}),
                               MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return false;
    if (!audio->DoSaveAs(nullptr)) return false;
    track.sourcePath = audio->GetPathName();
    return !track.sourcePath.empty();
}

bool CCDProjectDoc::OnNewDocument() {
    if (!CDocument::OnNewDocument()) return false;
    project_.tracks.clear();
    return true;
}

// A stat failure, a non-regular file, a file over kMaxProjectBytes, an unreadable file or text
// that is not a project all lead to the same open-failure report.
bool CCDProjectDoc::OnOpenDocument(const std::string& path) {
    if (RefuseSpecialFile(path)) return false;
    struct stat info{};
    std::optional<CDProjectData> read;
    std::vector<cdfile::SkippedTrack> empty;
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && std::uint64_t(info.st_size) <= cdfile::kMaxProjectBytes) {
        // No error string is asked for, so the reader's reason is not kept.
        if (const std::optional<std::string> text = win::ReadWholeFile(path)) read = cdfile::ReadProject(*text, nullptr, &empty);
    }
    if (!read) {
        ReportOpenFailure(path);
        return false;
    }
    project_ = std::move(*read);
    // The document counts as changed when tracks were passed over, because saving it would leave
    // them out of the file.
    SetModifiedFlag(!empty.empty());
    UpdateAllViews(nullptr, 0);
    // Tracks of no length are named, each by its place and title: the rest of the project opens.
    if (!empty.empty()) {
        std::string names;
        for (const cdfile::SkippedTrack& t : empty) {
            if (!names.empty()) names += ", ";
            names += "Spur " + std::to_string(t.number);
            // Two skipped tracks, 2 untitled and 5 titled "Intro", give "Spur 2, Spur 5
            // („Intro“)".
            if (!t.title.empty()) names += " („" + t.title + "“)";
        }
        AfxMessageBoxFormatted(IDS_CD_PROJECT_EMPTY_TRACKS,
                               FormatText(LoadResString(IDS_CD_PROJECT_EMPTY_TRACKS), {path, names}),
                               MB_OK | MB_ICONWARNING);
    }
    return true;
}

// Works on a copy so the written file names the newly saved audio files, while project_'s tracks
// keep their in-memory audio and no path. Each save of the project therefore repeats this step for
// them. If the user declines any track, nothing is written.
bool CCDProjectDoc::OnSaveDocument(const std::string& path) {
    CDProjectData copy = project_;
    for (CCDTrack& track : copy.tracks)
        if (track.sourceAudio && !SaveTrackAudio(track)) return false;
    sonorith::filters::SafeSave save;
    const std::string text = cdfile::WriteProject(copy);
    // Begin, write and Commit must all succeed. Otherwise the pending save is discarded, and the
    // modified flag is cleared only after a commit.
    if (FAILED(save.Begin(path)) || !WriteAll(save.Fd(), text) || FAILED(save.Commit())) {
        save.Discard();
        ReportSaveFailure(path);
        return false;
    }
    SetModifiedFlag(false);
    return true;
}

// With a path the base class saves as usual. The dialog is shown only when the template gives both
// a filter name and an extension of at least two characters, such as ".cdp".
bool CCDProjectDoc::DoSave(const std::string& path, bool replace) {
    if (!path.empty()) return CDocument::DoSave(path, replace);
    // The current path, or the title when there is none; only its file-name part reaches the
    // dialog.
    std::string name = GetPathName().empty() ? GetTitle() : GetPathName(), filterName, ext;
    CDocTemplate* t = GetDocTemplate();
    if (!t || !t->GetDocString(filterName, CDocTemplate::filterName) || !t->GetDocString(ext, CDocTemplate::filterExt) ||
        ext.size() < 2)
        return CDocument::DoSave(path, replace);
    namespace fs = std::filesystem;
    CWinApp* app = AfxGetApp();
    std::string folder = fs::path(GetPathName()).parent_path().string();
    if (folder.empty() && app) folder = app->GetProfileString("General", "LastCDProjectDir", "");
    if (folder.empty()) folder = win::GetDocumentsFolder();
    // ext.substr(1) drops the dot, so ".cdp" gives the default extension "cdp" and the filter
    // "name|*.cdp|".
    CExSaveDialog dialog(fs::path(name).filename().string(), ext.substr(1), filterName + "|*" + ext + "|", AfxGetMainWnd());
    dialog.SetInitialDir(folder);
    if (dialog.DoModal() != IDOK) return false;
    const std::string chosen = dialog.GetPathWithExtension();
    std::error_code ec;
    // Checked before saving so that only a file this save newly created is removed after a
    // failure.
    const bool existed = fs::exists(chosen, ec);
    if (!CDocument::DoSave(chosen, replace)) {
        // A new file the dialog had just named is not left behind half-written.
        if (!existed) fs::remove(chosen, ec);
        return false;
    }
    // The folder is remembered only after a successful save.
    if (app) app->WriteProfileString("General", "LastCDProjectDir", fs::path(chosen).parent_path().string());
    return true;
}

// Writes to path + ".part", created with mode 0600 and never through a symbolic link, then renames
// it over path. The errno of the first failing step is kept. A close failure counts only when
// writing succeeded, and after any failure the temporary file is removed and that error's text is
// returned.
bool CCDProjectDoc::WriteDiscInfoXml(const std::string& path, std::string* error) const {
    const std::string temp = path + ".part";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0 && WriteAll(fd, cdfile::WriteDiscInfo(project_));
    int err = errno;
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        if (error) *error = std::strerror(err);
    }
    return ok;
}

// Edits a copy. The document changes, and is marked modified, only when the user confirms and at
// least one field differs.
void CCDProjectDoc::OnCDProperties() {
    CCDTextInfo edited = project_.disc;
    CCDPropertiesDlg dialog(&edited);
    if (dialog.DoModal() != IDOK || edited == project_.disc) return;
    project_.disc = edited;
    SetModifiedFlag(true);
}

// Each track is copied, so forcing the first track's pause to 0 affects only what is burned, not
// the project. In-memory audio is queued as a wave, and other tracks by path and length. Titles
// the dialog refuses are collected one per line, and answering anything but Yes cancels the burn.
void CCDProjectDoc::OnBurnCD() {
    CCDBurnerDlg dialog;
    std::string missing;
    for (std::size_t i = 0; i < project_.tracks.size(); ++i) {
        CCDTrack track = project_.tracks[i];
        if (i == 0) track.pause = 0;
        const bool queued = track.sourceAudio
                                ? dialog.QueueWaveTrack(track.sourceAudio, track.pause, track.indexes.data(), track.Title())
                                : dialog.QueueFileTrack(track.indexes.data(), track.sourcePath, track.length, track.pause,
                                                        track.Title());
        if (!queued) missing += track.Title() + "\n";
    }
    if (!missing.empty() &&
        AfxMessageBoxFormatted(IDS_CD_TRACKS_LEFT_OUT, FormatText(LoadResString(IDS_CD_TRACKS_LEFT_OUT), {missing}),
                               MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    dialog.DoModal();
}

void CCDProjectDoc::OnUpdateBurnCD(CCmdUI* ui) { ui->Enable(!project_.tracks.empty()); }
