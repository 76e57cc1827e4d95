// The batch-processing wizard's document: a tree of sources, the target settings and the
// effect chain, and the run that converts one entry after another through engine tasks.
// A batch job lives only as long as its window: it is never saved or loaded.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/engine/Filters.h"
#include "common/engine/Task.h"
#include "common/engine/TaskHold.h"
#include "common/engine/Transform.h"
#include "common/engine/Wave.h"
#include "editor/AudioDocIds.h"
#include "platform/com/Com.h"
#include "processing/TransformChain.h"
#include "services/WizardDoc.h"

// One node of the source tree: a folder, an audio file or a CD track.
class CBatchTreeEntry {
public:
    static std::unique_ptr<CBatchTreeEntry> MakeFolder(const std::string& name);
    // The name is the path's last component.
    static std::unique_ptr<CBatchTreeEntry> MakeFile(const std::string& path);
    // `source` is the engine wave holding the track's audio.
    static std::unique_ptr<CBatchTreeEntry> MakeTrack(IUnknown* source, const std::string& name);

    CBatchTreeEntry() = default;
    CBatchTreeEntry(const CBatchTreeEntry&) = delete;
    CBatchTreeEntry& operator=(const CBatchTreeEntry&) = delete;

    bool IsTrack() const { return m_source != nullptr; }
    CBatchTreeEntry* Add(std::unique_ptr<CBatchTreeEntry> child);

    // A folder owns its entries; list order is processing order.
    std::vector<std::unique_ptr<CBatchTreeEntry>> m_children;
    CComPtr<IUnknown> m_source;
    std::string m_path;
    std::string m_name;
    bool m_folder = false;
    std::string m_targetPath;
    LONG m_rate = 0;
    SHORT m_channels = 0;
    SHORT m_bits = 0;
    int m_steps = 0;
    std::string m_title, m_artist, m_album, m_genre, m_year;
    CComPtr<IWaveStorage> m_storage;
    // What the run found of the source's damage: the spans decoded as silence and their
    // frames, at the source's rate.
    LONG m_sourceRate = 0;
    LONG m_damagedSpans = 0;
    LONGLONG m_damagedFrames = 0;
};

// A batch run's storage: a crash leaves nothing in it to offer, and the next start removes it.
void MarkAsScratch(IWaveStorage* storage);

class CBatchWizDoc : public CWizardDoc {
public:
    static constexpr UINT IDS_TARGET_EXISTS = 555;
    static constexpr UINT IDS_SAME_FILE = 556;
    static constexpr UINT IDS_CREATE_FOLDER = 557;
    static constexpr UINT IDS_FOLDER_FAILED = 558;
    static constexpr UINT IDS_SAME_TARGET = 39400;
    static constexpr UINT IDS_FORMAT_INVALID = 39401;
    static constexpr UINT IDS_NO_EXPORT_FILTER = 39402;
    static constexpr UINT IDS_NOT_PROCESSED = 39403;
    static constexpr UINT IDS_SOURCE_DAMAGED = 39404;
    static constexpr UINT IDS_RUN_DONE = 39405;
    static constexpr UINT IDS_RUN_CANCELLED = 39406;
    static constexpr UINT IDS_LEFT_SOURCES = 39407;
    static constexpr UINT IDS_WRITTEN_TO = 39408;
    static constexpr UINT IDS_NOTHING_WRITTEN = 39409;
    static constexpr UINT IDS_MORE_FILES = 39410;
    // Lines a list of the end message shows; the rest are counted.
    static constexpr std::size_t kListedFiles = 20;
    static constexpr LONG kMaxRate = 768000;

    CBatchWizDoc();
    ~CBatchWizDoc() override;

    bool SaveModified() override;
    // The source page (531, "Quelldateien"), then the target page (533, "Zieldateien").
    bool CreatePages(std::vector<CWizardPage*>* pages, CWizardMgr* manager) override;

    // Appends the files and tracks below `node` (the root when null) to `queue` in
    // depth-first order and sets their target paths below `folder`. With `check`, makes
    // the mirrored folders and asks about existing targets; false when the user refused.
    bool CollectEntries(std::vector<CBatchTreeEntry*>& queue, CBatchTreeEntry* node, const std::string& folder,
                        bool check);
    // Prepares the target folder, collects and starts the first task; false when
    // nothing was started.
    bool StartRun();
    // A run needs an export filter and, unless the format is kept, a rate the engine
    // takes; otherwise says why and returns false.
    bool CheckRunSettings();
    // One tick of the run; false when it has ended (finished, failed: RunFailed(), or
    // stopped by the user: WasCancelled()). Its end says what was written where.
    bool Step(float* overall, float* file, std::string* currentName);
    // Ends the run at once: the queue is emptied and the task stopped and let go.
    void CancelRun();
    // The user's cancel during a run: no further step starts, the task is asked to
    // stop, and the run ends with the step that ends its task (the target of a task
    // that got to its end counts as written).
    void StopRun();
    // Holds the running task (its work waits at its next block) or lets it go on.
    void HoldRun(bool held);
    bool IsFinished() const { return m_finished; }
    bool RunFailed() const { return m_failed; }
    // One line for each source of the run that was written with damaged parts as
    // silence (its path, the places, their length), for the run's end to name.
    const std::vector<std::string>& DamagedSources() const { return m_damagedSources; }
    bool WasCancelled() const { return m_cancelled; }
    // The targets the last run wrote, in order.
    const std::vector<const CBatchTreeEntry*>& Written() const { return m_written; }

    HRESULT StartPreview(CBatchTreeEntry* entry);
    HRESULT StopPreview();
    bool IsPreviewRunning();

    // Creates every missing level of an absolute "/" path; false when one fails.
    static bool CreateFolderPath(const std::string& path);
    // The effects the run applies, in chain order.
    std::vector<IAudioTransform*> EnabledEffects() const;

    CBatchTreeEntry m_root;
    CTransformChain m_chain;
    CComPtr<IExportFilter> m_exportFilter;
    std::string m_extension;
    std::string m_targetFolder;
    bool m_keepFormat = true;
    LONG m_rate = 44100;
    SHORT m_channels = 2;
    SHORT m_bits = 16;
    SHORT m_dithering = 0;

protected:
    // The five builders of the Part's table; each leaves `task` null on failure.
    virtual HRESULT BuildCdExport(CBatchTreeEntry& entry, CComPtr<ICoreTask>& task);
    virtual HRESULT BuildCdCopy(CBatchTreeEntry& entry, CComPtr<ICoreTask>& task);
    virtual HRESULT BuildFileConvert(CBatchTreeEntry& entry, CComPtr<ICoreTask>& task);
    virtual HRESULT BuildFileDecode(CBatchTreeEntry& entry, CComPtr<ICoreTask>& task);
    virtual HRESULT BuildStorageExport(CBatchTreeEntry& entry, CComPtr<ICoreTask>& task);
    // The playback device's sink for the preview.
    virtual CComPtr<IUnknown> GetPreviewSink();

    CComPtr<ICoreTask> m_previewTask;

private:
    // Canonical target path → the entry that claimed it.
    using TargetOwners = std::map<std::string, const CBatchTreeEntry*>;
    bool Collect(std::vector<CBatchTreeEntry*>& queue, CBatchTreeEntry* node, const std::string& folder, bool check,
                 TargetOwners& seen);
    CComPtr<ICoreTask> BuildTask(CBatchTreeEntry& entry, int step);
    void ReadTags(IUnknown* importFilter, CBatchTreeEntry& entry);
    void HandOverTags(const CBatchTreeEntry& entry);
    HRESULT AddEffects(IWaveStorage* storage, const CBatchTreeEntry& entry, LONGLONG length);
    void FailRun(CBatchTreeEntry& entry);
    void NoteDamage(const CBatchTreeEntry& entry);
    // The end message's part that names the target folder and what was written into it.
    std::string WrittenPart() const;
    // The user's stop has come to its end.
    void ReportCancelled();

    bool m_finished = false;
    bool m_failed = false;
    bool m_cancelled = false;
    std::vector<const CBatchTreeEntry*> m_written;
    CBatchTreeEntry* m_current = nullptr;
    std::deque<CBatchTreeEntry*> m_queue;
    int m_step = 0;
    CComPtr<ICoreTask> m_task;
    int m_total = 0;
    std::vector<std::string> m_damagedSources;
};
