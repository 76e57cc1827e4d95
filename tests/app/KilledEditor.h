// Documents left behind by a crash: a child process runs the editor's application
// object, opens WAV files, edits some of them and is killed with SIGKILL once their
// journals are in place.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "KilledRecording.h"
#include "shell/AppTemplates.h"
#include "sonorith/core/EditJournal.h"

namespace apptest {

// The storage a journal names, each audio file with its peaks: what stays for a
// document restored from it.
inline std::vector<std::string> StorageNamedBy(const sonorith::JournalImage& image) {
    std::vector<std::string> files;
    for (const sonorith::JournalFile& f : image.files) {
        files.push_back(f.path);
        std::string peaks = f.path;
        peaks.replace(peaks.rfind("sonavelle_audio"), 15, "sonavelle_peaks");
        files.push_back(peaks);
    }
    return files;
}

// In a crash test's child: waits until this process's journals in place (the ".tmp"
// files, not the ".new" ones being written) satisfy `holds`; false when they still do
// not after a minute.
template <class Holds>
bool WaitForOwnJournals(Holds holds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<sonorith::JournalImage> own;
        for (const std::string& path : FilesStartingWith(win::GetTempPath(), "sonavelle_edits_")) {
            sonorith::JournalImage image;
            if (path.ends_with(".tmp") && sonorith::ReadJournalFile(path, &image) && image.pid == std::uint32_t(getpid()))
                own.push_back(std::move(image));
        }
        if (holds(own)) return true;
        usleep(10'000);
    }
    return false;
}

// A child opens WAV files, cuts and pastes in some of them (each at its own place) and
// leaves the others as they are, waits until the journals in place hold those states and
// is killed.
struct KilledEditor {
    struct Doc {
        std::string name;
        bool edit = true;
        LONGLONG cutFrom = 4000;
        // The edit is "Markieren › Alles, Stummschalten" instead: silence, none of the audio
        // the journal names.
        bool muteAll = false;
        // After the kill the storage files its journal names are gone, as a power loss
        // takes what was never written back: its audio is the WAV file it was opened from.
        bool storageLost = false;
        // The edit is a volume change of all instead: the effect's result, new audio in the
        // storage. The editor dies before any audio reaches the disk: its syncs are held.
        bool volumeAll = false;
    };
    static constexpr LONGLONG kCut = 3000, kPasteAfter = 3000;
    static constexpr float kVolume = 0.5f;
    std::vector<std::string> takes;
    std::vector<std::vector<float>> edits;  // each document as it was when the editor died
    std::string take;                       // the first document's, as above
    std::vector<float> original, edited;
    std::vector<std::string> journals, audio;
    pid_t pid = 0;

    KilledEditor(LONGLONG frames, bool edit) : KilledEditor(frames, std::vector<Doc>{{"Bearbeitet.wav", edit}}) {}
    KilledEditor(LONGLONG frames, const std::vector<Doc>& docs) {
        original = Pattern(0, frames, 2);
        auto part = [](const std::vector<float>& v, LONGLONG a, LONGLONG b) {
            return std::vector<float>(v.begin() + a * 2, v.begin() + b * 2);
        };
        auto join = [](std::vector<float> a, const std::vector<float>& b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        };
        dochar::RegisterEngine();
        for (const Doc& d : docs) {
            const LONGLONG to = d.cutFrom + kCut, at = d.cutFrom + kPasteAfter;
            const std::vector<float> cut = join(part(original, 0, d.cutFrom), part(original, to, frames));
            // In 16-bit steps, as a document of a 16-bit file is saved.
            std::vector<float> louder = original;
            for (float& v : louder) v = std::floor(v * kVolume * 32768.0f) / 32768.0f;
            edits.push_back(d.muteAll     ? std::vector<float>(original.size(), 0.0f)
                            : d.volumeAll ? louder
                            : d.edit      ? join(join(part(cut, 0, at), part(original, d.cutFrom, to)),
                                                 part(cut, at, frames - kCut))
                                          : original);
            takes.push_back(std::string(getenv("TMPDIR")) + "/" + d.name);
            EXPECT_TRUE(dochar::WriteWav(takes.back(), dochar::MakeAudio(original, 44100, 2)));
        }
        take = takes[0];
        edited = edits[0];

        int readEnd = -1;
        pid = testcommon::ForkWithPipe(
            [&](int report) {
                char result = 'o';
                if (std::any_of(docs.begin(), docs.end(), [](const Doc& d) { return d.volumeAll; }))
                    sonorith::SetJournalSyncHookForTesting(
                        [](const std::string&, const sonorith::JournalImage&,
                           const std::vector<std::pair<std::string, sonorith::DurableRanges>>&) {
                            for (;;) pause();
                        });
                TestApp app;
                if (app.InitInstance()) {
                    std::vector<CDocument*> opened;
                    for (const std::string& t : takes)
                        if (CDocument* doc = app.OpenDocumentFile(t)) opened.push_back(doc);
                    result = opened.size() == docs.size() ? 'j' : 'o';
                    for (std::size_t i = 0; result == 'j' && i < docs.size(); ++i) {
                        // As the view's cut and paste do it: a copy into a clip, then two undoable edits.
                        IEditableWave* w = GetDocumentWave(opened[i]);
                        if (docs[i].muteAll) {
                            // As the view's mute of every channel: silence in place of the selection.
                            CComPtr<ISilenceSource> silence;
                            silence.CoCreateInstance(CLSID_SilenceSource);
                            silence->Init(frames, 44100, 2);
                            w->BeginEdit(1, CComBSTR("Stummschalten"));
                            w->Remove(0, frames);
                            w->Insert(0, silence, 0, frames);
                            w->EndEdit();
                        } else if (docs[i].volumeAll) {
                            // As an effect's result takes the place of the selection.
                            CComPtr<IWaveStorage> storage;
                            storage.CoCreateInstance(CLSID_WaveStorage);
                            storage->SetSampleFormat(32, 0);
                            CComQIPtr<IWaveSink> sink(storage.p);
                            sink->SetFormat(44100, 2);
                            sink->Open();
                            CSafeArray block(VT_R4, ULONG(edits[i].size()));
                            std::copy(edits[i].begin(), edits[i].end(), block.data<float>());
                            sink->Write(block);
                            sink->Close();
                            CComPtr<IWaveData> result;
                            storage->GetWave(&result);
                            w->BeginEdit(1, CComBSTR("Lautstärke"));
                            w->Remove(0, frames);
                            w->Insert(0, result, 0, frames);
                            w->EndEdit();
                        } else if (docs[i].edit) {
                            const LONGLONG from = docs[i].cutFrom;
                            CComPtr<IEditableWave> clip;
                            clip.CoCreateInstance(CLSID_EditableWave);
                            w->CopyTo(clip, from, from + kCut);
                            w->BeginEdit(1, CComBSTR("Ausschneiden"));
                            w->Remove(from, from + kCut);
                            w->EndEdit();
                            w->BeginEdit(1, CComBSTR("Einfügen"));
                            w->InsertWave(from + kPasteAfter, clip);
                            w->EndEdit();
                        }
                        if (ReadAll(w) != edits[i]) result = 'e';
                    }
                    // The journals in place (not those being written under their temporary
                    // names) hold the documents as they are now: the cut and the pasted range
                    // make four pieces, a muted document one of silence, a louder one one of
                    // the effect's result (no opened file holds it), and each says whether its
                    // document held changes.
                    if (result == 'j' && WaitForOwnJournals([&](const std::vector<sonorith::JournalImage>& own) {
                            for (std::size_t i = 0; i < docs.size(); ++i)
                                if (std::none_of(own.begin(), own.end(), [&](const sonorith::JournalImage& image) {
                                        const bool whole = docs[i].muteAll || docs[i].volumeAll || !docs[i].edit;
                                        return image.pieces.size() == (whole ? 1u : 4u) &&
                                               (image.pieces[0].file == sonorith::kJournalNoFile) == docs[i].muteAll &&
                                               (!docs[i].volumeAll || image.origins.empty()) &&
                                               image.modified == docs[i].edit && image.document == takes[i];
                                    }))
                                    return false;
                            return true;
                        }))
                        result = 'k';
                }
                if (write(report, &result, 1) != 1) _exit(3);
                for (;;) pause();
            },
            &readEnd);
        EXPECT_GT(pid, 0);
        EXPECT_EQ(testcommon::ReadReportAndKill(readEnd, pid), 'k') << "o: a file did not open, e: an edit went wrong, j: no journal of it";
        journals = FilesStartingWith(win::GetTempPath(), "sonavelle_edits_" + std::to_string(pid) + "_");
        for (const std::string& j : journals) {
            sonorith::JournalImage image;
            if (!sonorith::ReadJournalFile(j, &image)) continue;
            for (std::size_t i = 0; i < docs.size(); ++i)
                if (docs[i].storageLost && image.document == takes[i])
                    for (const std::string& f : StorageNamedBy(image)) std::filesystem::remove(f);
        }
        audio = FilesStartingWith(win::GetTempPath(), "sonavelle_audio_" + std::to_string(pid) + "_");
    }
    ~KilledEditor() {
        for (const std::string& t : takes) std::filesystem::remove(t);
    }
};

}  // namespace apptest
