// Crash recovery at start-up: the documents and recordings a crashed run left in the
// temporary folders, each offered by name; what the user declines can be discarded
// so that the same questions do not come back at every start.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "common/engine/DurableSink.h"
#include "common/engine/Engine.h"
#include "editor/AudioDoc.h"
#include "platform/com/Bstr.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Document.h"
#include "platform/ui/Resources.h"
#include "shell/AppTemplates.h"
#include "shell/SonavelleApp.h"

namespace fs = std::filesystem;

namespace {

// A crashed run's audio files, named by the engine as sonavelle_audio_<pid>_<n>.tmp.
constexpr std::string_view kAudioPrefix = "sonavelle_audio";

bool IsLeftoverAudioFile(const std::string& name) {
    return name.size() > kAudioPrefix.size() + 5 && name.starts_with(std::string(kAudioPrefix) + "_") &&
           name.ends_with(".tmp");
}

// A journal under its own name, or under its temporary one when the crash came
// between writing a newer journal and putting it in place.
bool IsLeftoverJournal(const std::string& name) {
    constexpr std::string_view prefix = "sonavelle_edits_";
    return name.size() > prefix.size() + 4 && name.starts_with(prefix) &&
           (name.ends_with(".tmp") || name.ends_with(".new"));
}

fs::path JournalName(fs::path path) {
    if (path.extension() == ".new") path.replace_extension(".tmp");
    return path;
}

fs::path JournalTemp(fs::path path) { return path.replace_extension(".new"); }

// The process that wrote an engine file: "<prefix><pid>_<n>.tmp" → "<pid>", else "".
std::string WriterOf(const fs::path& path, std::string_view prefix) {
    const std::string name = path.filename().string();
    if (!name.starts_with(prefix)) return {};
    const std::size_t end = name.find('_', prefix.size());
    return end == std::string::npos ? std::string() : name.substr(prefix.size(), end - prefix.size());
}

// The regular files of a folder whose names match, in name order.
std::vector<fs::path> LeftoverFiles(const std::string& folder, bool (*matches)(const std::string&)) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (matches(it->path().filename().string()) && it->is_regular_file(typeError)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

fs::path Canonical(const fs::path& path) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(path, ec);
    return ec ? path : c;
}

bool Contains(const std::vector<fs::path>& list, const fs::path& path) {
    return std::find(list.begin(), list.end(), Canonical(path)) != list.end();
}

// Deletes a leftover file unless a running process holds it.
void DiscardLeftover(const fs::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(path.c_str());
    close(fd);
}

std::string WithComma(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

std::string FormatBytes(std::uintmax_t bytes) {
    constexpr double kMiB = 1024.0 * 1024.0;
    if (bytes >= 1024 * 1024 * 1024ull) return WithComma(double(bytes) / (kMiB * 1024.0), 1) + " GB";
    if (bytes >= 1024 * 1024) return WithComma(double(bytes) / kMiB, 0) + " MB";
    return WithComma(std::ceil(double(bytes) / 1024.0), 0) + " KB";
}

std::string FormatWhen(std::int64_t seconds) {
    const std::time_t t = std::time_t(seconds);
    std::tm local{};
    char text[64] = "";
    if (localtime_r(&t, &local)) std::strftime(text, sizeof text, "%d.%m.%Y um %H:%M", &local);
    return text;
}

std::string FormatSeconds(double seconds) {
    if (seconds < 60.0) return WithComma(seconds, 1) + " s";
    const long whole = long(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld min", whole / 60, whole % 60);
    return text;
}

std::string FormatPosition(LONGLONG frame, LONG rate) {
    const double seconds = rate > 0 ? double(frame) / rate : 0.0;
    const long whole = long(seconds);
    char text[48];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld,%03ld", whole / 3600, whole / 60 % 60, whole % 60,
                  long((seconds - double(whole)) * 1000.0));
    return text;
}

}  // namespace

// A leftover journal, read: what its document is called and when it was last written.
struct CSonavelleApp::LeftoverJournal {
    fs::path path;
    std::string document;
    LONGLONG written = 0;
    bool modified = true;
    std::vector<fs::path> files, audio;  // with the journal's own names, and its audio alone
};

// What the offers made of the leftover files, for the clean-up at their end.
struct CSonavelleApp::RecoveryLists {
    std::vector<fs::path> covered;     // audio files that journals name: not offered on their own
    std::vector<fs::path> taken;       // files of what was opened: they go at the next clean exit
    std::vector<fs::path> declined;    // files of what the user said No to
    std::vector<fs::path> unchanged;   // files of documents that held no changes, or of older journals
    std::map<std::string, std::vector<fs::path>> damagedRuns;  // a process → its journals that cannot be read
    bool restored = false;
};

bool CSonavelleApp::OfferCrashRecovery() {
    RecoveryLists lists;
    // Edited documents from their journals first.
    CComPtr<IEditRecovery> edits;
    if (SUCCEEDED(Create(CLSID_EditRecovery, edits)) && edits) {
        const std::vector<LeftoverJournal> journals = FindLeftoverJournals(edits, lists);
        RemoveDeadSaves(edits, journals);
        OfferEditedDocuments(edits, journals, lists);
    }
    OfferLeftoverAudio(lists);
    DiscardLeftovers(lists);
    return lists.restored;
}

// Opens one recovered document; `wave` holds all but its samples, `data` them. A document
// that had a file keeps it, so Save writes there again.
bool CSonavelleApp::OpenRecoveredDocument(IEditableWave* wave, IWaveData* data, const std::string& title,
                                          const std::string& path, RecoveryLists& lists) {
    // A document's window comes to the front and owns the questions from here on; the
    // splash, still waiting for its timer, would lie over them and take their clicks.
    CloseSplashWindow();
    // Audio the editor cannot open is left where it is: taking it into a wave
    // would have it deleted at the next clean exit.
    LONG rate = 0;
    SHORT channels = 0;
    if (SUCCEEDED(data->GetFormat(&rate, &channels)) && channels > 2) {
        ShowMessageById(IDS_TOO_MANY_CHANNELS);
        return false;
    }
    // The document has its name before any audio goes in: its journal names its file from
    // the first write on, so a crash right after this start is known as the same document.
    if (!OpenAudioData(title, nullptr, nullptr, 0xFFFF)) return false;
    CDocTemplate* t = templates_[WaveTemplate];
    CDocument* doc = t && !t->GetDocuments().empty() ? t->GetDocuments().back() : nullptr;
    IEditableWave* target = doc ? GetDocumentWave(doc) : nullptr;
    LONGLONG length = 0;
    data->GetLength(&length);
    if (!target || FAILED(wave->Assign(data, 0, length))) {
        if (doc) doc->OnCloseDocument();
        return false;
    }
    lists.restored = true;
    // A document that had a file keeps it, so Save writes there again.
    if (!path.empty()) doc->SetPathName(path, false);
    doc->SetModifiedFlag(true);
    // The document takes the audio with its anchors, resolution and pitch.
    target->BeginEdit(0, nullptr);
    wave->TransferTo(target);
    target->EndEdit();
    // The transfer tells no view: they, and the marker and region panes of the active
    // one, still show the document as it was opened, empty.
    doc->UpdateAllViews(nullptr, CAudioDoc::kHintAll);
    return true;
}

namespace {
// The files a journal names (each audio file with its peaks), also added to `audio` alone.
std::vector<fs::path> NamedBy(IEditRecovery* edits, BSTR journal, std::vector<fs::path>* audio) {
    std::vector<fs::path> files;
    for (LONG i = 0;; ++i) {
        CComBSTR name;
        if (edits->GetEditsFile(journal, i, &name) != S_OK) break;
        audio->push_back(Canonical(name.ToUtf8()));
        files.push_back(Canonical(name.ToUtf8()));
        if (const std::string peaks = PeaksPathOf(name.ToUtf8()); !peaks.empty()) files.push_back(Canonical(peaks));
    }
    return files;
}
}  // namespace

// Every leftover journal that can be read, newest first: of the journals of one document
// (a recovery that did not end leaves the restored document's beside the one it came
// from), the newest sound one is offered, the older ones go with the rest. Those that
// cannot be read are kept by their process in `lists.damagedRuns`.
std::vector<CSonavelleApp::LeftoverJournal> CSonavelleApp::FindLeftoverJournals(IEditRecovery* edits,
                                                                                RecoveryLists& lists) {
    std::vector<LeftoverJournal> journals;
    std::set<fs::path> seen;
    for (const std::string& folder : RecoveryFolders()) {
        for (const fs::path& found : LeftoverFiles(folder, IsLeftoverJournal)) {
            LeftoverJournal j;
            j.path = JournalName(found);
            if (!seen.insert(j.path).second) continue;
            CComBSTR name(j.path.string());
            CComBSTR document;
            LONG modified = 1;
            if (edits->GetEditsDocument(name, &document, &j.written, &modified) != S_OK) {
                std::vector<fs::path>& damaged = lists.damagedRuns[WriterOf(j.path, "sonavelle_edits_")];
                damaged.push_back(Canonical(j.path));
                damaged.push_back(Canonical(JournalTemp(j.path)));
                continue;
            }
            j.document = document.ToUtf8();
            j.modified = modified != 0;
            j.files = NamedBy(edits, name, &j.audio);
            j.files.push_back(Canonical(j.path));
            j.files.push_back(Canonical(JournalTemp(j.path)));
            journals.push_back(std::move(j));
        }
    }
    std::stable_sort(journals.begin(), journals.end(),
                     [](const LeftoverJournal& a, const LeftoverJournal& b) { return a.written > b.written; });
    return journals;
}

// Saves a crash cut short leave hidden partial files beside their targets: in the folders
// of recent files and of the documents found.
void CSonavelleApp::RemoveDeadSaves(IEditRecovery* edits, const std::vector<LeftoverJournal>& journals) {
    std::set<fs::path> saveFolders;
    if (CRecentFileList* recent = GetRecentFileList())
        for (const std::string& file : recent->Entries())
            if (file.starts_with('/')) saveFolders.insert(fs::path(file).parent_path());
    for (const LeftoverJournal& j : journals)
        if (j.document.starts_with('/')) saveFolders.insert(fs::path(j.document).parent_path());
    for (const fs::path& folder : saveFolders) edits->RemoveDeadSaves(PathBstr(folder.string()));
}

// Each edited document once, by the newest of its journals: unchanged ones and older
// journals go unasked, a journal held by a running process is left alone.
void CSonavelleApp::OfferEditedDocuments(IEditRecovery* edits, const std::vector<LeftoverJournal>& journals,
                                         RecoveryLists& lists) {
    std::vector<const LeftoverJournal*> offered;
    auto sameDocument = [](const LeftoverJournal& a, const LeftoverJournal& b) {
        if (a.document.empty() || a.document != b.document) return false;
        if (a.document.starts_with('/')) return true;  // a file's path
        // A title of a document never saved: the same only when they share audio.
        for (const fs::path& f : a.audio)
            if (Contains(b.audio, f)) return true;
        return false;
    };
    for (const LeftoverJournal& j : journals) {
        const bool older =
            std::any_of(offered.begin(), offered.end(), [&](const LeftoverJournal* o) { return sameDocument(*o, j); });
        if (!j.modified || older) {
            // Its audio is still in the file it came from, or a newer journal offers it.
            lists.covered.insert(lists.covered.end(), j.files.begin(), j.files.end());
            lists.unchanged.insert(lists.unchanged.end(), j.files.begin(), j.files.end());
            continue;
        }
        if (OfferEditedDocument(edits, j, lists)) offered.push_back(&j);
    }
}

// One journal's document, rebuilt and offered; whether it was offered.
bool CSonavelleApp::OfferEditedDocument(IEditRecovery* edits, const LeftoverJournal& j, RecoveryLists& lists) {
    CComBSTR name(j.path.string());
    bool yes = false;
    {
        CComPtr<IEditableWave> wave;
        CComPtr<IWaveData> data;
        if (FAILED(Create(CLSID_EditableWave, wave))) return false;
        const HRESULT hr = edits->RecoverEdits(name, wave, &data);
        if (FAILED(hr)) {
            lists.covered.insert(lists.covered.end(), j.files.begin(), j.files.end());  // held by a running process
            return false;
        }
        if ((hr != S_OK && hr != EDITS_S_DAMAGED) || !data) {
            // An intact journal that gives nothing back (its audio is gone, or the
            // document was emptied) goes with what it names: its audio on its own
            // would be offered as a recording that never was.
            lists.covered.insert(lists.covered.end(), j.files.begin(), j.files.end());
            lists.unchanged.insert(lists.unchanged.end(), j.files.begin(), j.files.end());
            return false;
        }
        lists.covered.insert(lists.covered.end(), j.files.begin(), j.files.end());

        const std::string title =
            j.document.empty() ? LoadAppString(IDS_RECOVERED_TITLE) : fs::path(j.document).filename().string();
        UINT id = IDS_OFFER_DOCUMENT_RECOVERY;
        std::vector<std::string> args = {title, FormatWhen(j.written)};
        if (hr == EDITS_S_DAMAGED) {
            id = IDS_OFFER_DAMAGED_RECOVERY;
            LONGLONG missing = 0, first = 0;
            LONG rate = 0;
            SHORT channels = 0;
            edits->GetLastDamage(&missing, &first);
            data->GetFormat(&rate, &channels);
            args.push_back(FormatSeconds(rate > 0 ? double(missing) / rate : 0.0));
            args.push_back(FormatPosition(first, rate));
        }
        const std::string text = FormatPercentArgs(LoadAppString(id), args);
        const UINT icon = hr == EDITS_S_DAMAGED ? MB_ICONWARNING : MB_ICONQUESTION;
        yes = ShowMessageText(text, MB_YESNO | icon, 0, id) == IDYES;
        const std::string path = j.document.starts_with('/') ? j.document : std::string();
        if (yes && OpenRecoveredDocument(wave, data, title, path, lists)) {
            lists.taken.insert(lists.taken.end(), j.files.begin(), j.files.end());
            return true;
        }
    }
    // Not taken: what the recovery holds open of it is let go, so it can be
    // deleted. What the editor could not open stays for later, unasked.
    edits->ReleaseEdits(name);
    if (!yes) lists.declined.insert(lists.declined.end(), j.files.begin(), j.files.end());
    return true;
}

// Recordings (and audio no intact journal names) file by file.
void CSonavelleApp::OfferLeftoverAudio(RecoveryLists& lists) {
    for (const std::string& folder : RecoveryFolders()) {
        for (const fs::path& audioPath : LeftoverFiles(folder, IsLeftoverAudioFile)) {
            if (Contains(lists.covered, audioPath)) continue;
            CComPtr<IWaveStorage> storage;
            if (FAILED(Create(CLSID_WaveStorage, storage))) continue;
            CComBSTR audioName(audioPath.string());
            CComBSTR peaksName(PeaksPathOf(audioPath.string()));
            const std::vector<fs::path> files = {Canonical(audioPath), Canonical(PeaksPathOf(audioPath.string()))};
            // Beside a journal that cannot be read it is an edited document's audio, not a
            // recording: without its edits, and perhaps only in part.
            const auto run = lists.damagedRuns.find(WriterOf(audioPath, "sonavelle_audio_"));
            const bool orphaned = run != lists.damagedRuns.end();
            // Only a recording is offered as one. A batch run's or a converter's scratch goes
            // unasked, and so does a document's audio that no journal names: the document
            // never held it, or held nothing a journal had to keep.
            LONG purpose = STORAGE_PURPOSE_UNMARKED;
            if (CComQIPtr<IStoragePurpose> marked(storage.p); marked) marked->GetFilePurpose(audioName, &purpose);
            if (purpose == STORAGE_PURPOSE_SCRATCH || (purpose == STORAGE_PURPOSE_DOCUMENT && !orphaned)) {
                lists.unchanged.insert(lists.unchanged.end(), files.begin(), files.end());
                continue;
            }
            CComPtr<IWaveData> data;
            if (storage->Recover(audioName, peaksName, &data) != S_OK || !data) continue;
            CComPtr<IEditableWave> wave;
            if (FAILED(Create(CLSID_EditableWave, wave))) continue;
            int answer;
            if (orphaned) {
                LONG rate = 0;
                SHORT channels = 0;
                LONGLONG length = 0;
                data->GetFormat(&rate, &channels);
                data->GetLength(&length);
                const std::string text = FormatPercentArgs(LoadAppString(IDS_OFFER_ORPHANED_AUDIO),
                                                           {FormatSeconds(rate > 0 ? double(length) / rate : 0.0)});
                answer = ShowMessageText(text, MB_YESNO | MB_ICONWARNING, 0, IDS_OFFER_ORPHANED_AUDIO);
            } else {
                answer = ShowMessage(IDS_OFFER_RECOVERY, MB_YESNO | MB_ICONQUESTION);
            }
            if (answer != IDYES) {
                lists.declined.insert(lists.declined.end(), files.begin(), files.end());
                // The journal that cannot be read stays while its audio does.
                if (orphaned) lists.declined.insert(lists.declined.end(), run->second.begin(), run->second.end());
                continue;
            }
            if (OpenRecoveredDocument(wave, data, LoadAppString(IDS_RECOVERED_TITLE), std::string(), lists))
                lists.taken.insert(lists.taken.end(), files.begin(), files.end());
        }
    }
}

// What only documents without changes named goes without a question, and so does a
// journal that cannot be read once nothing declined is left of its process; the declined
// leftovers the user may let go for good.
void CSonavelleApp::DiscardLeftovers(RecoveryLists& lists) {
    std::vector<fs::path> kept = lists.declined;
    for (const auto& [writer, journals] : lists.damagedRuns)
        lists.unchanged.insert(lists.unchanged.end(), journals.begin(), journals.end());
    kept.insert(kept.end(), lists.taken.begin(), lists.taken.end());
    for (const fs::path& f : lists.unchanged)
        if (!Contains(kept, f)) DiscardLeftover(f);

    std::vector<fs::path> leftovers;
    std::uintmax_t bytes = 0;
    for (const fs::path& f : lists.declined) {
        std::error_code ec;
        if (Contains(lists.taken, f) || Contains(leftovers, f) || !fs::is_regular_file(f, ec)) continue;
        leftovers.push_back(f);
        const std::uintmax_t size = fs::file_size(f, ec);
        if (!ec) bytes += size;
    }
    if (leftovers.empty()) return;
    const std::string text = FormatPercentArgs(LoadAppString(IDS_DISCARD_LEFTOVERS), {FormatBytes(bytes)});
    if (ShowMessageText(text, MB_YESNO | MB_ICONQUESTION, 0, IDS_DISCARD_LEFTOVERS) == IDYES)
        for (const fs::path& f : leftovers) DiscardLeftover(f);
}
