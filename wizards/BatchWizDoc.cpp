/*
 * Builds the batch wizard's tree of folders, files and CD tracks, turns it into a queue of entries
 * with target paths, and runs each entry as one or two engine tasks. StartRun collects and checks
 * the targets, then starts the first task; the caller then polls Step, which gathers each finished
 * task's result and damage report, builds the next step or entry, and reports progress. m_queue
 * holds only the entries still waiting, m_current the one being processed, m_step its step, and
 * m_written the entries whose targets are complete. The preview plays one entry through the same
 * effect chain, so it is stopped before a run starts.
 */
#include "wizards/BatchWizDoc.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "common/engine/DurableSink.h"
#include "common/engine/Pipes.h"
#include "editor/AudioDocHost.h"
#include "editor/AudioDocTools.h"
#include "platform/com/Bstr.h"
#include "platform/ui/App.h"
#include "platform/ui/Resources.h"
#include "services/FilterRegistry.h"
#include "wizards/BatchWizSourcePage.h"
#include "wizards/BatchWizTargetPage.h"
#include "wizards/RestorationExport.h"
#include "services/WizardMgr.h"

namespace fs = std::filesystem;

namespace batchwizdoc {
namespace {

// Only the first "%s" is replaced; a resource string without one is returned unchanged.
std::string WithArg(UINT id, const std::string& arg) {
    std::string text = LoadResString(id);
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, arg);
    return text;
}

// Returns the button the user chose, e.g. IDYES, which callers compare against.
int Ask(UINT id, const std::string& arg, UINT type) { return AfxMessageBoxFormatted(id, WithArg(id, arg), type); }

// One path component from a tree name; `position` (1-based) names what has none.
std::string Component(const std::string& name, std::size_t position) {
    // Position counts every child of the parent, folders included, so the third child of a folder
    // gets "Spur 3" as the fallback handed to SafeTrackName.
    return SafeTrackName(name, "Spur " + std::to_string(position));
}

// Only the name's own extension is replaced: a dot in the folder part is never taken.
std::string WithExtension(const std::string& name, const std::string& extension) {
    // The last dot wins: "take.01" with "mp3" gives "take.mp3", "a.b.c" gives "a.b.mp3", and a
    // name with no dot gets the extension appended, "song" giving "song.mp3".
    const auto dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + "." + extension;
}

// weakly_canonical resolves the part of the path that exists and appends the rest; when it fails,
// lexical normalisation still removes "." and ".." so comparisons stay possible.
fs::path Canonical(const std::string& path) {
    std::error_code ec;
    fs::path result = fs::weakly_canonical(fs::path(path), ec);
    return ec ? fs::path(path).lexically_normal() : result;
}

// Component-wise, so "/outer/a" is not below "/out"; the path must also have at least one
// component beyond the folder, so "/out" itself is not below "/out".
bool IsBelow(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return p != path.end();
}

// Files are described by their full path, tracks and folders by their name.
std::string Describe(const CBatchTreeEntry& entry) { return entry.m_path.empty() ? entry.m_name : entry.m_path; }

// The rate of the file an import filter opened, 0 when it says none.
LONG SourceRate(IUnknown* importFilter) {
    // A missing IFormatInfo or a failed GetFormat also yields 0.
    LONG rate = 0;
    SHORT channels = 0;
    if (CComQIPtr<IFormatInfo> info(importFilter); !info || FAILED(info->GetFormat(&rate, &channels))) return 0;
    return rate;
}

// That `entry` could not be read; a pipe or a device is named as the editor's open names it.
void ReportCannotLoad(const CBatchTreeEntry& entry) {
    // When RefuseSpecialFile returns true, the generic cannot-load message is not shown as well.
    if (!entry.m_path.empty() && CDocument::RefuseSpecialFile(entry.m_path)) return;
    Ask(IDS_CANNOT_LOAD, Describe(entry), MB_OK);
}

}  // namespace
}  // namespace batchwizdoc

// A storage that has no IStoragePurpose is left as it is.
void MarkAsScratch(IWaveStorage* storage) {
    if (CComQIPtr<IStoragePurpose> purpose(storage); purpose) purpose->SetPurpose(STORAGE_PURPOSE_SCRATCH);
}

std::unique_ptr<CBatchTreeEntry> CBatchTreeEntry::MakeFolder(const std::string& name) {
    auto entry = std::make_unique<CBatchTreeEntry>();
    entry->m_folder = true;
    entry->m_name = name;
    return entry;
}

// The name is the part after the last '/', so "/music/a.flac" becomes "a.flac"; a path without a
// slash is its own name.
std::unique_ptr<CBatchTreeEntry> CBatchTreeEntry::MakeFile(const std::string& path) {
    auto entry = std::make_unique<CBatchTreeEntry>();
    entry->m_path = path;
    const auto slash = path.rfind('/');
    entry->m_name = slash == std::string::npos ? path : path.substr(slash + 1);
    return entry;
}

// A track entry has a source but no path and is not a folder.
std::unique_ptr<CBatchTreeEntry> CBatchTreeEntry::MakeTrack(IUnknown* source, const std::string& name) {
    auto entry = std::make_unique<CBatchTreeEntry>();
    entry->m_source = source;
    entry->m_name = name;
    return entry;
}

// The returned pointer is owned by this entry's m_children and lives as long as this entry does.
CBatchTreeEntry* CBatchTreeEntry::Add(std::unique_ptr<CBatchTreeEntry> child) {
    m_children.push_back(std::move(child));
    return m_children.back().get();
}

// The root is a folder so that Collect walks its children like those of any other folder.
CBatchWizDoc::CBatchWizDoc() { m_root.m_folder = true; }

// Stops a running batch task and the preview before members are released, so that no task outlives
// the document.
CBatchWizDoc::~CBatchWizDoc() {
    CancelRun();
    if (m_previewTask) m_previewTask->Stop();
}

// Once a run has finished, closing needs no confirmation; otherwise only Yes allows the wizard to
// close.
bool CBatchWizDoc::SaveModified() {
    if (m_finished) return true;
    return AfxMessageBox(IDS_CLOSE_WIZARD, MB_YESNO) == IDYES;
}

// The steps are added in the same order as the pages, source first and then target.
bool CBatchWizDoc::CreatePages(std::vector<CWizardPage*>* pages, CWizardMgr* manager) {
    constexpr UINT IDS_SOURCE_STEP = 531, IDS_TARGET_STEP = 532;
    pages->push_back(new CBatchSourcePage(this, manager));
    pages->push_back(new CBatchTargetPage(this, manager));
    manager->AddStep(CBatchSourcePage::IDD, LoadResString(IDS_SOURCE_STEP));
    manager->AddStep(CBatchTargetPage::IDD, LoadResString(IDS_TARGET_STEP));
    return true;
}

// Returns raw pointers without taking a reference; they stay valid only while m_chain holds its
// entries. Disabled entries and entries without an effect are skipped.
std::vector<IAudioTransform*> CBatchWizDoc::EnabledEffects() const {
    std::vector<IAudioTransform*> effects;
    for (std::size_t i = 0; i < m_chain.GetCount(); ++i) {
        const CTransformInfo* info = m_chain.GetAt(i);
        if (info->m_nEnabled && info->m_pEffect) effects.push_back(info->m_pEffect.p);
    }
    return effects;
}

// A fresh TargetOwners map for each call means duplicate targets are detected across the whole
// subtree walked by this call, not only within one folder.
bool CBatchWizDoc::CollectEntries(std::vector<CBatchTreeEntry*>& queue, CBatchTreeEntry* node,
                                  const std::string& folder, bool check) {
    TargetOwners seen;
    return Collect(queue, node, folder, check, seen);
}

bool CBatchWizDoc::Collect(std::vector<CBatchTreeEntry*>& queue, CBatchTreeEntry* node, const std::string& folder,
                           bool check, TargetOwners& seen) {
    using namespace batchwizdoc;
    // The canonical target folder is what every target is checked against in IsBelow.
    const fs::path root = Canonical(m_targetFolder);
    CBatchTreeEntry* parent = node ? node : &m_root;
    std::size_t position = 0;
    for (auto& child : parent->m_children) {
        CBatchTreeEntry& e = *child;
        ++position;
        if (e.m_folder) {
            // Folders nest their targets: a folder "live" under "/out" puts its children under
            // "/out/live". When check is set, the directory is created here and any error is
            // ignored.
            const std::string sub = folder + "/" + Component(e.m_name, position);
            if (check) {
                std::error_code ec;
                fs::create_directory(sub, ec);
            }
            if (!Collect(queue, &e, sub, check, seen)) return false;
            continue;
        }
        // For example, folder "/out", name "a.flac" and extension "mp3" give "/out/a.mp3".
        const std::string target = folder + "/" + WithExtension(Component(e.m_name, position), m_extension);
        // A track takes a single direct CD export only when the chain is empty and the format is
        // kept; otherwise it is copied into a storage and then exported. A file is converted in
        // one step when the chain is empty, otherwise decoded and then exported. GetCount counts
        // disabled effects too.
        if (e.IsTrack())
            e.m_steps = m_chain.GetCount() == 0 && m_keepFormat ? 1 : 2;
        else
            e.m_steps = m_chain.GetCount() > 0 ? 2 : 1;
        // Without check, entries only get their steps and targets, and nothing is created, asked
        // or refused.
        if (check) {
            const fs::path canonical = Canonical(target);
            // A target that resolves outside the canonical target folder, or to that folder
            // itself, stops collection.
            if (!IsBelow(canonical, root)) {
                AfxMessageBoxFormatted(IDS_FOLDER_FAILED, LoadResString(IDS_FOLDER_FAILED) + "\n" + target, MB_OK | MB_ICONERROR);
                return false;
            }
            // seen maps each canonical target to the first entry that claimed it; a second
            // claimant names both entries and the target, and the queue is emptied.
            if (auto [it, added] = seen.emplace(canonical.string(), &e); !added) {
                AfxMessageBoxFormatted(IDS_SAME_TARGET,
                                       FormatPercentArgs(LoadResString(IDS_SAME_TARGET),
                                                         {Describe(*it->second), Describe(e), target}),
                                       MB_OK | MB_ICONERROR);
                queue.clear();
                return false;
            }
            // A file's own source path as its target would be overwritten while it is being read.
            if (!e.IsTrack() && Canonical(e.m_path) == canonical) {
                AfxMessageBox(IDS_SAME_FILE, MB_OK | MB_ICONERROR);
                return false;
            }
            std::error_code ec;
            // The user may allow an existing target to be overwritten; any answer other than Yes
            // ends collection with an empty queue.
            if (fs::exists(target, ec) && Ask(IDS_TARGET_EXISTS, target, MB_YESNO | MB_ICONERROR) != IDYES) {
                queue.clear();
                return false;
            }
        }
        // The target path and the queue position are set whether or not check is set.
        e.m_targetPath = target;
        queue.push_back(&e);
    }
    return true;
}

// Only absolute paths are accepted. Each component is created when missing, and empty parts from
// repeated or trailing slashes are skipped, so "/a//b/" builds "/a" and then "/a/b". The first
// directory that cannot be created returns false, leaving the components before it in place.
bool CBatchWizDoc::CreateFolderPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    fs::path built = "/";
    std::size_t at = 0;
    while (at < path.size()) {
        const auto next = path.find('/', at);
        const std::string part = path.substr(at, next == std::string::npos ? std::string::npos : next - at);
        at = next == std::string::npos ? path.size() : next + 1;
        if (part.empty()) continue;
        built /= part;
        std::error_code ec;
        if (fs::exists(built, ec)) continue;
        if (!fs::create_directory(built, ec)) return false;
    }
    return true;
}

bool CBatchWizDoc::CheckRunSettings() {
    if (!m_exportFilter) {
        AfxMessageBox(IDS_NO_EXPORT_FILTER, MB_OK | MB_ICONERROR);
        return false;
    }
    // When the source format is kept, the chosen rate is not used and therefore not checked.
    if (!m_keepFormat && (m_rate <= 0 || m_rate > kMaxRate)) {
        AfxMessageBox(IDS_FORMAT_INVALID, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

bool CBatchWizDoc::StartRun() {
    using namespace batchwizdoc;
    // The preview's effects are the run's: two engine threads must not share them.
    StopPreview();
    // The run state is reset before any check, so a start that is refused leaves no queue, flags
    // or written list from an earlier run.
    m_queue.clear();
    m_failed = m_cancelled = false;
    m_written.clear();
    m_current = nullptr;
    if (!CheckRunSettings()) return false;
    std::error_code ec;
    if (!fs::exists(m_targetFolder, ec)) {
        if (Ask(IDS_CREATE_FOLDER, m_targetFolder, MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
        if (!CreateFolderPath(m_targetFolder)) {
            AfxMessageBox(IDS_FOLDER_FAILED, MB_OK);
            return false;
        }
    }
    std::vector<CBatchTreeEntry*> collected;
    // Collect may have pushed some entries before it refused, so m_queue takes them only on
    // success.
    if (!CollectEntries(collected, nullptr, m_targetFolder, true)) return false;
    m_queue.assign(collected.begin(), collected.end());
    // m_total counts entries, not steps; Step uses it to scale the overall progress.
    m_total = static_cast<int>(m_queue.size());
    m_damagedSources.clear();
    if (m_queue.empty()) return false;
    m_step = 0;
    // The first entry is popped before its task is built, so m_queue holds only entries that are
    // still waiting, which the reports and the progress formula rely on.
    m_current = m_queue.front();
    m_queue.pop_front();
    m_task = BuildTask(*m_current, 0);
    if (!m_task) {
        FailRun(*m_current);
        return false;
    }
    m_task->Start();
    return true;
}

// The run stops at the first source it cannot process; the user learns why and, when
// more were waiting or something was written, every source left without a target and
// what was written where.
void CBatchWizDoc::FailRun(CBatchTreeEntry& entry) {
    batchwizdoc::ReportCannotLoad(entry);
    m_failed = true;
    // With nothing waiting and nothing written, the cannot-load message is all the user sees.
    if (m_queue.empty() && m_written.empty()) return;
    // The failed entry is listed first, then every entry still waiting; clearing the queue ensures
    // no further entry is processed.
    std::string left = batchwizdoc::Describe(entry);
    for (const CBatchTreeEntry* rest : m_queue) left += "\n" + batchwizdoc::Describe(*rest);
    m_queue.clear();
    AfxMessageBoxFormatted(IDS_NOT_PROCESSED, batchwizdoc::WithArg(IDS_NOT_PROCESSED, left) + "\n\n" + WrittenPart(),
                           MB_OK | MB_ICONWARNING);
}

// Lists at most kListedFiles targets, relative to the target folder ("/out/sub/a.mp3" under "/out"
// shows "sub/a.mp3"), then a single line counting the rest, and then the damage lines.
std::string CBatchWizDoc::WrittenPart() const {
    if (m_written.empty()) return LoadResString(IDS_NOTHING_WRITTEN);
    std::string text = batchwizdoc::WithArg(IDS_WRITTEN_TO, m_targetFolder);
    const fs::path folder(m_targetFolder);
    for (std::size_t i = 0; i < m_written.size() && i < kListedFiles; ++i)
        text += "\n" + fs::path(m_written[i]->m_targetPath).lexically_relative(folder).string();
    if (m_written.size() > kListedFiles)
        text += "\n" + batchwizdoc::WithArg(IDS_MORE_FILES, std::to_string(m_written.size() - kListedFiles));
    // Each damaged source is said once, at the end, as the editor's open says it.
    if (!m_damagedSources.empty()) text += "\n";
    for (const std::string& line : m_damagedSources) text += "\n" + line;
    return text;
}

void CBatchWizDoc::ReportCancelled() {
    std::string text = LoadResString(IDS_RUN_CANCELLED) + "\n\n" + WrittenPart();
    std::vector<const CBatchTreeEntry*> left(m_queue.begin(), m_queue.end());
    // The current entry counts as left unless its target was the last one written; an entry
    // cancelled during step 0 of two is listed.
    if (m_current && (m_written.empty() || m_written.back() != m_current)) left.insert(left.begin(), m_current);
    if (!left.empty()) {
        text += "\n\n" + LoadResString(IDS_LEFT_SOURCES);
        for (const CBatchTreeEntry* entry : left) text += "\n" + batchwizdoc::Describe(*entry);
    }
    m_queue.clear();
    AfxMessageBoxFormatted(IDS_RUN_CANCELLED, text, MB_OK | MB_ICONINFORMATION);
}

// Polled by the wizard while a run is on: it returns true with the progress filled in, and false
// once the run has finished, failed or been cancelled. With no task it only records whether the
// run ended cleanly.
bool CBatchWizDoc::Step(float* overall, float* file, std::string* currentName) {
    if (!m_task) {
        m_finished = !m_failed && !m_cancelled;
        return false;
    }
    VARIANT_BOOL running = VARIANT_FALSE;
    m_task->IsRunning(&running);
    if (!running) {
        HRESULT result = S_OK;
        // A task without ITaskResult counts as successful; a failing GetResult counts as E_FAIL.
        if (CComQIPtr<ITaskResult> outcome(m_task.p); outcome && FAILED(outcome->GetResult(&result))) result = E_FAIL;
        // The step that decoded the source (an import filter, a converter) tells its damage.
        if (CComQIPtr<IDamagedAudio> damage(m_task.p); damage && result == S_OK) {
            LONG spans = 0;
            LONGLONG first = 0, frames = 0;
            if (damage->GetDamagedAudio(&spans, &first, &frames) == S_OK) {
                m_current->m_damagedSpans = spans;
                m_current->m_damagedFrames = frames;
                NoteDamage(*m_current);
            }
        }
        m_task.Release();
        // The last step of an entry is always the one that writes its target.
        const bool writesTarget = m_step == m_current->m_steps - 1;
        if (result != S_OK) {
            // Nothing is removed here: the export filter writes beside the target and
            // renames over it only once whole, so a stopped or failed step leaves the
            // file that was there before as it was, and no half-written one.
            if (m_cancelled)
                ReportCancelled();
            else
                FailRun(*m_current);
            return false;
        }
        // This comes before the cancel check, so a target completed just as the cancel arrived is
        // reported as written and not as left.
        if (writesTarget) m_written.push_back(m_current);
        if (m_cancelled) {
            ReportCancelled();
            return false;
        }
        // After the last step of an entry, the next waiting entry starts at step 0; an empty queue
        // completes the run.
        ++m_step;
        if (m_step >= m_current->m_steps) {
            if (m_queue.empty()) {
                m_finished = true;
                AfxMessageBoxFormatted(IDS_RUN_DONE, LoadResString(IDS_RUN_DONE) + "\n\n" + WrittenPart(),
                                       MB_OK | MB_ICONINFORMATION);
                return false;
            }
            m_step = 0;
            m_current = m_queue.front();
            m_queue.pop_front();
        }
        m_task = BuildTask(*m_current, m_step);
        if (!m_task) {
            FailRun(*m_current);
            return false;
        }
        m_task->Start();
    }
    float p = 0.0f;
    m_task->GetProgress(&p);
    if (currentName) *currentName = m_current->m_name;
    // For example, at step 1 of 2 with task progress 0.5, the entry is at 0.75; with m_total 4 and
    // one entry waiting, overall is 1 − (2 − 0.75)/4 = 0.6875, which is 2.75 of the 4 entries.
    const float f = (static_cast<float>(m_step) + p) / static_cast<float>(m_current->m_steps);
    if (file) *file = f;
    if (overall) *overall = 1.0f - (static_cast<float>(m_queue.size() + 1) - f) / static_cast<float>(m_total);
    return true;
}

void CBatchWizDoc::NoteDamage(const CBatchTreeEntry& entry) {
    // The damaged frames are also given as seconds at the source's rate, which BuildFileConvert
    // and BuildFileDecode record.
    m_damagedSources.push_back(FormatText(LoadResString(IDS_SOURCE_DAMAGED),
                                          {batchwizdoc::Describe(entry), std::to_string(entry.m_damagedSpans),
                                           std::to_string(entry.m_damagedFrames),
                                           audiodoc::MessageSeconds(entry.m_damagedFrames, entry.m_sourceRate)}));
}

// Unlike StopRun, this sets no flag and shows no message; the task is stopped and dropped at once.
void CBatchWizDoc::CancelRun() {
    m_queue.clear();
    if (m_task) {
        m_task->Stop();
        m_task.Release();
    }
}

void CBatchWizDoc::HoldRun(bool held) {
    // Does nothing when no task is running or the task has no ITaskHold.
    if (CComQIPtr<ITaskHold> hold(m_task.p); hold) hold->Hold(held ? VARIANT_TRUE : VARIANT_FALSE);
}

// Only marks the cancellation and stops the task; the next Step sees the task is no longer running
// and shows the cancellation report. Repeated calls are ignored.
void CBatchWizDoc::StopRun() {
    if (!m_task || m_cancelled) return;
    m_cancelled = true;
    m_task->Stop();
}

// A track of one step becomes a CD export, and a track of two steps becomes a copy into a storage
// followed by a storage export. A file of one step becomes a conversion, and a file of two steps
// becomes a decode into a storage followed by a storage export.
CComPtr<ICoreTask> CBatchWizDoc::BuildTask(CBatchTreeEntry& entry, int step) {
    CComPtr<ICoreTask> task;
    HRESULT hr = E_FAIL;
    if (entry.IsTrack()) {
        if (entry.m_steps == 1)
            hr = BuildCdExport(entry, task);
        else
            hr = step == 0 ? BuildCdCopy(entry, task) : BuildStorageExport(entry, task);
    } else if (entry.m_steps == 1) {
        hr = BuildFileConvert(entry, task);
    } else {
        hr = step == 0 ? BuildFileDecode(entry, task) : BuildStorageExport(entry, task);
    }
    // A partly built task is dropped, so any failure reaches the caller as a null task.
    if (FAILED(hr)) task.Release();
    return task;
}

void CBatchWizDoc::ReadTags(IUnknown* importFilter, CBatchTreeEntry& entry) {
    CComQIPtr<IMetaDataReader> reader(importFilter);
    if (!reader) return;
    BSTR title = nullptr, artist = nullptr, album = nullptr, year = nullptr, genre = nullptr;
    // On failure the entry's tags stay as they were; the strings are freed in either case, and
    // SysFreeString ignores null.
    if (SUCCEEDED(reader->GetMetaData(&title, &artist, &album, &year, &genre))) {
        entry.m_title = BstrToUtf8(title);
        entry.m_artist = BstrToUtf8(artist);
        entry.m_album = BstrToUtf8(album);
        entry.m_year = BstrToUtf8(year);
        entry.m_genre = BstrToUtf8(genre);
    }
    for (BSTR text : {title, artist, album, year, genre}) SysFreeString(text);
}

void CBatchWizDoc::HandOverTags(const CBatchTreeEntry& entry) {
    // An export filter without IMetaDataWriter receives no tags. Each builder calls this before
    // opening the export filter.
    CComQIPtr<IMetaDataWriter> writer(m_exportFilter.p);
    if (!writer) return;
    CComBSTR title(entry.m_title), artist(entry.m_artist), album(entry.m_album), year(entry.m_year),
        genre(entry.m_genre);
    writer->SetMetaData(title, artist, album, year, genre);
}

HRESULT CBatchWizDoc::AddEffects(IWaveStorage* storage, const CBatchTreeEntry& entry, LONGLONG length) {
    // Effects are added in chain order, each initialised at the entry's target format with a range
    // covering the whole source; the first failing Init or AddSource ends the loop, while the
    // result of SetRange is not checked.
    for (IAudioTransform* effect : EnabledEffects()) {
        HRESULT hr = effect->Init(entry.m_rate, entry.m_channels);
        if (FAILED(hr)) return hr;
        effect->SetRange(0, length);
        hr = storage->AddSource(effect);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// The CD track goes straight to the export filter at CD format, 44.1 kHz, stereo and 16 bit; the
// export filter itself is the task.
HRESULT CBatchWizDoc::BuildCdExport(CBatchTreeEntry& entry, CComPtr<ICoreTask>& task) {
    HandOverTags(entry);
    entry.m_rate = 44100;
    entry.m_channels = 2;
    entry.m_bits = 16;
    m_exportFilter->SetResolution(16);
    HRESULT hr = m_exportFilter->Open(PathBstr(entry.m_targetPath), entry.m_source);
    if (FAILED(hr)) return hr;
    return m_exportFilter.QueryInterface(&task.p);
}

HRESULT CBatchWizDoc::BuildCdCopy(CBatchTreeEntry& entry, CComPtr<ICoreTask>& task) {
    HandOverTags(entry);
    // Keeping the format here means CD format; otherwise the chosen rate, channels and bits are
    // used.
    entry.m_rate = m_keepFormat ? 44100 : m_rate;
    entry.m_channels = m_keepFormat ? 2 : m_channels;
    entry.m_bits = m_keepFormat ? 16 : m_bits;
    CComPtr<IWaveStorage> storage;
    HRESULT hr = storage.CoCreateInstance(CLSID_WaveStorage);
    if (FAILED(hr)) return hr;
    MarkAsScratch(storage);
    storage->SetSampleFormat(entry.m_bits, m_dithering);
    storage->SetFormat(entry.m_rate, entry.m_channels);
    CComQIPtr<IWaveSink> sink(storage.p);
    if (!sink) return E_FAIL;
    CComPtr<IWaveCopyTask> copy;
    hr = copy.CoCreateInstance(CLSID_WaveCopyTask);
    if (FAILED(hr)) return hr;
    hr = copy->Connect(entry.m_source, sink);
    if (FAILED(hr)) return hr;
    LONGLONG length = 0;
    if (CComQIPtr<IWaveData> wave(entry.m_source.p); wave) wave->GetLength(&length);
    hr = AddEffects(storage, entry, length);
    if (FAILED(hr)) return hr;
    // The storage is kept on the entry so that step 1, BuildStorageExport, can read the copied and
    // processed audio.
    entry.m_storage = storage;
    return copy.QueryInterface(&task.p);
}

// The import filter feeds the converter's sink, and the export filter reads the converter's data;
// the converter is the task that drives the chain.
HRESULT CBatchWizDoc::BuildFileConvert(CBatchTreeEntry& entry, CComPtr<ICoreTask>& task) {
    entry.m_rate = m_rate;
    entry.m_channels = m_channels;
    entry.m_bits = m_bits;
    CComPtr<IImportFilter> import = CreateImportFilter(entry.m_path);
    if (!import) return E_FAIL;
    CComPtr<IFormatConverter> converter;
    HRESULT hr = converter.CoCreateInstance(CLSID_FormatConverter);
    if (FAILED(hr)) return hr;
    CComQIPtr<IWaveData> data(converter.p);
    CComQIPtr<IWaveSink> sink(converter.p);
    if (!data || !sink) return E_FAIL;
    hr = import->Open(PathBstr(entry.m_path), sink);
    if (FAILED(hr)) return hr;
    entry.m_sourceRate = batchwizdoc::SourceRate(import);
    // With keepFormat set, the source's own resolution, rate and channels replace the chosen ones
    // before the converter and the export filter are set up.
    if (CComQIPtr<IFormatInfo> info(import.p); m_keepFormat && info) {
        info->GetResolution(&entry.m_bits);
        info->GetFormat(&entry.m_rate, &entry.m_channels);
    }
    hr = converter->SetResolution(m_dithering, entry.m_bits);
    if (FAILED(hr)) return hr;
    hr = converter->Init(import, m_exportFilter, entry.m_rate, entry.m_channels);
    if (FAILED(hr)) return hr;
    ReadTags(import, entry);
    HandOverTags(entry);
    m_exportFilter->SetResolution(entry.m_bits);
    hr = m_exportFilter->Open(PathBstr(entry.m_targetPath), data);
    if (FAILED(hr)) return hr;
    return converter.QueryInterface(&task.p);
}

// The import filter is the task here and writes into a scratch storage. The storage's format is
// set only after the import is open, once keepFormat has had a chance to replace it with the
// source's format.
HRESULT CBatchWizDoc::BuildFileDecode(CBatchTreeEntry& entry, CComPtr<ICoreTask>& task) {
    entry.m_rate = m_rate;
    entry.m_channels = m_channels;
    entry.m_bits = m_bits;
    CComPtr<IWaveStorage> storage;
    HRESULT hr = storage.CoCreateInstance(CLSID_WaveStorage);
    if (FAILED(hr)) return hr;
    MarkAsScratch(storage);
    CComQIPtr<IWaveSink> sink(storage.p);
    if (!sink) return E_FAIL;
    CComPtr<IImportFilter> import = CreateImportFilter(entry.m_path);
    if (!import) return E_FAIL;
    hr = import->Open(PathBstr(entry.m_path), sink);
    if (FAILED(hr)) return hr;
    entry.m_sourceRate = batchwizdoc::SourceRate(import);
    if (CComQIPtr<IFormatInfo> info(import.p); m_keepFormat && info) {
        info->GetResolution(&entry.m_bits);
        info->GetFormat(&entry.m_rate, &entry.m_channels);
    }
    ReadTags(import, entry);
    HandOverTags(entry);
    storage->SetSampleFormat(entry.m_bits, m_dithering);
    storage->SetFormat(entry.m_rate, entry.m_channels);
    LONGLONG length = 0;
    import->GetLength(&length);
    hr = AddEffects(storage, entry, length);
    if (FAILED(hr)) return hr;
    entry.m_storage = storage;
    return import.QueryInterface(&task.p);
}

HRESULT CBatchWizDoc::BuildStorageExport(CBatchTreeEntry& entry, CComPtr<ICoreTask>& task) {
    if (!entry.m_storage) return E_FAIL;
    CComPtr<IWaveData> audio;
    HRESULT hr = entry.m_storage->GetWave(&audio.p);
    // A call that succeeds but returns no wave counts as E_FAIL.
    if (FAILED(hr) || !audio) return FAILED(hr) ? hr : E_FAIL;
    m_exportFilter->SetResolution(entry.m_bits);
    // The storage keeps what its source delivered: the chosen rate and channels need a
    // converter between it and the export filter.
    LONG rate = 0;
    SHORT channels = 0;
    audio->GetFormat(&rate, &channels);
    if (rate != entry.m_rate || channels != entry.m_channels) {
        CComPtr<IFormatConverter> converter;
        hr = converter.CoCreateInstance(CLSID_FormatConverter);
        if (FAILED(hr)) return hr;
        hr = converter->SetResolution(m_dithering, entry.m_bits);
        if (SUCCEEDED(hr)) hr = converter->InitFromWave(audio, m_exportFilter, entry.m_rate, entry.m_channels);
        if (SUCCEEDED(hr)) hr = m_exportFilter->Open(PathBstr(entry.m_targetPath), converter);
        if (FAILED(hr)) return hr;
        return converter.QueryInterface(&task.p);
    }
    hr = m_exportFilter->Open(PathBstr(entry.m_targetPath), audio);
    if (FAILED(hr)) return hr;
    return m_exportFilter.QueryInterface(&task.p);
}

// Returns null when there is no output driver or it has no IWaveSink.
CComPtr<IUnknown> CBatchWizDoc::GetPreviewSink() {
    CComPtr<IUnknown> sink;
    if (IUnknown* driver = GetAudioDocHost().GetOutputDriver()) driver->QueryInterface(__uuidof(IWaveSink), reinterpret_cast<void**>(&sink.p));
    return sink;
}

HRESULT CBatchWizDoc::StartPreview(CBatchTreeEntry* entry) {
    // A failing Stop keeps the old preview and returns its error, so a null entry still stops any
    // preview before returning E_INVALIDARG.
    if (m_previewTask) {
        HRESULT hr = m_previewTask->Stop();
        if (FAILED(hr)) return hr;
        m_previewTask.Release();
    }
    if (!entry) return E_INVALIDARG;
    CComPtr<IUnknown> sink = GetPreviewSink();
    CComPtr<IWaveJoiner> joiner;
    HRESULT hr = joiner.CoCreateInstance(CLSID_WaveJoiner);
    if (FAILED(hr)) return hr;
    joiner->SetTarget(sink);
    // These are the run's effect objects, which is why StartRun stops the preview.
    for (IAudioTransform* effect : EnabledEffects()) joiner->AddSource(effect);
    CComPtr<ICoreTask> task;
    if (entry->IsTrack()) {
        CComPtr<IWaveCopyTask> copy;
        hr = copy.CoCreateInstance(CLSID_WaveCopyTask);
        if (FAILED(hr)) return hr;
        hr = copy->Connect(entry->m_source, joiner);
        if (FAILED(hr)) return hr;
        hr = copy.QueryInterface(&task.p);
    } else {
        if (entry->m_path.empty()) return E_INVALIDARG;
        CComPtr<IImportFilter> import = CreateImportFilter(entry->m_path);
        if (!import) return E_FAIL;
        if (FAILED(import->Open(PathBstr(entry->m_path), joiner))) return E_FAIL;
        hr = import.QueryInterface(&task.p);
    }
    if (FAILED(hr) || !task) return FAILED(hr) ? hr : E_FAIL;
    m_previewTask = task;
    return m_previewTask->Start();
}

HRESULT CBatchWizDoc::StopPreview() {
    // S_FALSE means there was no preview to stop.
    if (!m_previewTask) return S_FALSE;
    HRESULT hr = m_previewTask->Stop();
    if (FAILED(hr)) return hr;
    m_previewTask.Release();
    return S_OK;
}

bool CBatchWizDoc::IsPreviewRunning() {
    if (!m_previewTask) return false;
    VARIANT_BOOL running = VARIANT_FALSE;
    // A failing IsRunning leaves running at VARIANT_FALSE, so it counts as not running.
    m_previewTask->IsRunning(&running);
    return running != VARIANT_FALSE;
}
