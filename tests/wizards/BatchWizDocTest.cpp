// The batch job without windows: collecting the tree into target paths, the choice of
// builder and the number of steps, the run's progress and its ends (done, refused,
// failed, cancelled), over fake engine tasks that write their target files into a
// scratch folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/engine/Task.h"
#include "platform/com/Com.h"
#include "WizardTestSupport.h"
#include "tests/common/FakeEngineTask.h"
#include "tests/common/Files.h"
#include "tests/common/HeadlessUiTest.h"
#include "wizards/BatchWizDoc.h"
#include "wizards/BatchWizProcessDlg.h"
#include "wizards/BatchWizSources.h"

namespace batchwizdoctest {
namespace {

namespace fs = std::filesystem;
using Log = std::vector<std::string>;

// A task that reports running until told to finish. A writing task writes as the
// engine's export does: half of its file beside the target at Start, renamed over the
// target when it ends well, removed when it fails or is stopped.
class FakeBatchTask : public testcommon::FakeEngineTask<FakeBatchTask, ICoreTask, ITaskResult, ITaskHold> {
public:
    // result_ starts as S_OK, and Finish changes it only while the task runs.
    FakeBatchTask(std::string name, Log* log, std::string file) : name_(std::move(name)), log_(log), file_(std::move(file)) {
        result_ = S_OK;
    }
    // The part file is written at Start, so the target appears only when Settle renames it; a test
    // that sees the target file knows its task ended with S_OK.
    HRESULT Start() override {
        log_->push_back("start " + name_);
        running_ = true;
        if (!file_.empty()) std::ofstream(Part()) << "partial";
        return S_OK;
    }
    // Logged first so the stop shows in order; Settle then keeps or drops the part file according
    // to the result the base Stop leaves.
    HRESULT Stop() override {
        log_->push_back("stop " + name_);
        const HRESULT hr = FakeEngineTask::Stop();
        Settle();
        return hr;
    }
    HRESULT GetProgress(float* p) override {
        *p = progress;
        return S_OK;
    }
    // Any value other than VARIANT_FALSE counts as held, because VARIANT_TRUE is -1, not 1.
    HRESULT Hold(VARIANT_BOOL on) override {
        held = on != VARIANT_FALSE;
        return S_OK;
    }
    bool Running() const { return running_; }
    // Only a running task takes the outcome, so calling Finish on a task that already ended
    // changes nothing; Settle does nothing once the part file is gone.
    void Finish(HRESULT outcome) {
        if (running_) result_ = outcome;
        running_ = false;
        Settle();
    }
    // Lets a preview task count as running without having been started, so it writes nothing.
    void SetRunning() { running_ = true; }

    float progress = 0.0f;
    // Copied into the result by FinishCurrent; Make sets it to E_FAIL for the writing task of an
    // entry listed in failing.
    HRESULT outcome = S_OK;  // what the task ends with
    // Set through Hold; the cancel tests read it to see whether the run held its task while it
    // asked.
    bool held = false;

private:
    std::string Part() const { return file_ + ".part"; }
    void Settle() {
        // Does nothing for a task without a target, or once the part file is gone. An S_OK result
        // renames the part file over the target, replacing any file already there; any other
        // result deletes it.
        if (file_.empty() || !fs::exists(Part())) return;
        if (result_ == S_OK)
            fs::rename(Part(), file_);
        else
            fs::remove(Part());
    }

    std::string name_;
    Log* log_;
    std::string file_;
};

using FakeEffect = wizardtest::FakeTool;

// The builders hand out fake tasks and note which builder ran for which entry.
class FakeBatchDoc : public CBatchWizDoc {
public:
    // The tasks log into this object: they stop before it goes.
    ~FakeBatchDoc() override {
        // These calls run here rather than in the base destructor, because the tasks log into log
        // and are kept in tasks, and both members are gone by the time the base destructor runs.
        CancelRun();
        StopPreview();
    }

    // A second build under the same key replaces the earlier task.
    std::map<std::string, CComPtr<FakeBatchTask>> tasks;  // by "<builder> <name>"
    std::vector<std::string> failing;                      // entry names whose writing task fails
    std::vector<std::string> unbuildable;                  // entry names no task is built for
    Log log;

    // Lets a test plant a running preview, so that StartRun has one to stop.
    void SetPreview(FakeBatchTask* task) { m_previewTask = task; }
    // Lets the current task end, as the engine would.
    void FinishCurrent() {
        // Goes through every task ever built, but Finish acts only on a running one, so in effect
        // just the current task ends, with its planned outcome.
        for (auto& [key, task] : tasks) task->Finish(task->outcome);
    }

protected:
    HRESULT Make(const char* builder, CBatchTreeEntry& e, bool writes, CComPtr<ICoreTask>& out) {
        // Each call is logged before the unbuildable check, so Builds() also lists a refused
        // build. The preview note shows whether the preview still ran at that build.
        const std::string key = std::string(builder) + " " + e.m_name;
        log.push_back("build " + key + (IsPreviewRunning() ? " (preview running)" : ""));
        if (std::find(unbuildable.begin(), unbuildable.end(), e.m_name) != unbuildable.end()) return E_FAIL;
        // Only writing builders give the task a target path; the first of two steps gets none and
        // writes no file.
        auto task = MakeComObject<FakeBatchTask>(key, &log, writes ? e.m_targetPath : std::string());
        // failing applies only to writing tasks, so a listed entry fails at its writing step.
        if (writes && std::find(failing.begin(), failing.end(), e.m_name) != failing.end()) task->outcome = E_FAIL;
        tasks[key] = task;
        return task.QueryInterface(&out.p);
    }
    // cdexport, convert and export write the target. cdcopy and decode do not, and the builder
    // tests show each of them followed by an export.
    HRESULT BuildCdExport(CBatchTreeEntry& e, CComPtr<ICoreTask>& t) override { return Make("cdexport", e, true, t); }
    HRESULT BuildCdCopy(CBatchTreeEntry& e, CComPtr<ICoreTask>& t) override { return Make("cdcopy", e, false, t); }
    HRESULT BuildFileConvert(CBatchTreeEntry& e, CComPtr<ICoreTask>& t) override {
        return Make("convert", e, true, t);
    }
    HRESULT BuildFileDecode(CBatchTreeEntry& e, CComPtr<ICoreTask>& t) override { return Make("decode", e, false, t); }
    HRESULT BuildStorageExport(CBatchTreeEntry& e, CComPtr<ICoreTask>& t) override {
        return Make("export", e, true, t);
    }
};

// Any object will do as a CD track's wave: the fake builders never read it.
IUnknown* TrackWave() {
    // Static, so all tracks share one object for the whole test program.
    static CComPtr<FakeEffect> wave = MakeComObject<FakeEffect>();
    // The pointer passes through IAudioTransform, one definite interface of the fake, on its way
    // to IUnknown.
    return static_cast<IAudioTransform*>(wave.p);
}

// A non-null export filter: the fakes never call it.
class NoExport : public ComObject<NoExport, IExportFilter> {
public:
    // Every method fails with E_NOTIMPL; a set filter is needed for a run to start, as
    // RunNeedsAFilterAndAValidRate shows.
    HRESULT SupportsExtension(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Open(BSTR, IUnknown*) override { return E_NOTIMPL; }
    HRESULT SetResolution(SHORT) override { return E_NOTIMPL; }
    HRESULT GetFileTypes(BSTR*, BSTR*) override { return E_NOTIMPL; }
    HRESULT HasSettings(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ShowSettings(BSTR, HWND) override { return E_NOTIMPL; }
    HRESULT GetPriority(SHORT*) override { return E_NOTIMPL; }
    HRESULT IsLossy(VARIANT_BOOL*) override { return E_NOTIMPL; }
};

class BatchRunTest : public HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        // A scratch folder per test name, cleared first, with src for the sources and Out as the
        // target folder.
        dir = (fs::temp_directory_path() / ("batchwiz-" + std::string(::testing::UnitTest::GetInstance()
                                                                            ->current_test_info()
                                                                            ->name())))
                  .string();
        fs::remove_all(dir);
        fs::create_directories(dir + "/src");
        fs::create_directories(dir + "/Out");
        // A run needs a filter, an extension and a target folder before it starts; each test
        // changes only what it is about.
        doc.m_exportFilter = MakeComObject<NoExport>().p;
        doc.m_extension = "mp3";
        doc.m_targetFolder = dir + "/Out";
    }
    void TearDown() override {
        fs::remove_all(dir);
        HeadlessUiTest::TearDown();
    }
    // Writes a small file under src so that the source exists on disk, and returns its path.
    std::string Source(const std::string& name) {
        const std::string path = dir + "/src/" + name;
        std::ofstream(path) << "audio";
        return path;
    }
    CBatchTreeEntry* AddFile(CBatchTreeEntry& folder, const std::string& name) {
        return folder.Add(CBatchTreeEntry::MakeFile(Source(name)));
    }
    void AddEffect(bool enabled) {
        auto info = std::make_unique<CTransformInfo>(MakeComObject<FakeEffect>(), GUID_NULL);
        // A disabled effect still sits in the chain, which changes which builders run.
        info->m_nEnabled = enabled ? 1 : 0;
        doc.m_chain.AddTail(std::move(info));
    }
    // Ticks until the run ends, letting every task finish; the names shown, per tick.
    std::vector<std::string> RunToEnd() {
        std::vector<std::string> shown;
        float overall = 0, file = 0;
        std::string name;
        // Step returns false once the run is over, and the limit of 100 ticks stops a run that
        // never ends. FinishCurrent after each tick ends the running task, so the next Step moves
        // on.
        for (int i = 0; i < 100 && doc.Step(&overall, &file, &name); ++i) {
            shown.push_back(name);
            doc.FinishCurrent();
        }
        return shown;
    }
    std::vector<std::string> Builds() const {
        std::vector<std::string> builds;
        for (const auto& line : doc.log)
            if (line.rfind("build ", 0) == 0) builds.push_back(line.substr(6));
        return builds;
    }

    std::string dir;
    FakeBatchDoc doc;
};

TEST_F(BatchRunTest, TreeIsMirroredAndProcessedDepthFirst) {
    // Live holds a.wav and the folder Extra, which holds b.wav; the targets must mirror that tree
    // below Out, with the extension changed.
    CBatchTreeEntry* live = doc.m_root.Add(CBatchTreeEntry::MakeFolder("Live"));
    AddFile(*live, "a.wav");
    CBatchTreeEntry* extra = live->Add(CBatchTreeEntry::MakeFolder("Extra"));
    AddFile(*extra, "b.wav");

    ASSERT_TRUE(doc.StartRun());
    RunToEnd();
    EXPECT_TRUE(doc.IsFinished());
    EXPECT_FALSE(doc.RunFailed());
    EXPECT_TRUE(fs::is_directory(dir + "/Out/Live/Extra"));
    // Entries are taken in the order they were added, going down into a folder at the point where
    // it stands.
    EXPECT_EQ(Builds(), (std::vector<std::string>{"convert a.wav", "convert b.wav"}));
    EXPECT_TRUE(fs::exists(dir + "/Out/Live/a.mp3"));
    EXPECT_TRUE(fs::exists(dir + "/Out/Live/Extra/b.mp3"));
    // The end names the target folder and what went into it.
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{CBatchWizDoc::IDS_RUN_DONE});
    EXPECT_NE(prompt.Asked()[0].text.find(dir + "/Out wurden geschrieben:\nLive/a.mp3\nLive/Extra/b.mp3"), std::string::npos)
        << prompt.Asked()[0].text;
    prompt.Clear();
    EXPECT_TRUE(doc.SaveModified());  // a finished run closes without asking
}

TEST_F(BatchRunTest, BuildersFollowSourceChainAndFormat) {
    struct Case {
        const char* what;
        bool track;
        int effects;  // -1: one disabled effect
        bool keep;
        std::vector<std::string> builds;
    };
    // A track goes straight to cdexport only with an empty chain and the format kept; otherwise it
    // is copied and then exported. A file with an empty chain is converted in one step whatever
    // the format, while any effect, even a disabled one, makes it decode and then export.
    const Case cases[] = {
        {"track, empty chain, keep format", true, 0, true, {"cdexport x"}},
        {"track, empty chain, own format", true, 0, false, {"cdcopy x", "export x"}},
        {"track with an effect", true, 1, true, {"cdcopy x", "export x"}},
        {"file, empty chain", false, 0, true, {"convert x"}},
        {"file, empty chain, own format", false, 0, false, {"convert x"}},
        {"file with an effect", false, 1, true, {"decode x", "export x"}},
        {"file with a disabled effect", false, -1, true, {"decode x", "export x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh document per case keeps builds and chains from mixing between cases; it shares
        // the filter and target folder.
        FakeBatchDoc fresh;
        fresh.m_exportFilter = doc.m_exportFilter;
        fresh.m_extension = "mp3";
        fresh.m_targetFolder = doc.m_targetFolder;
        fresh.m_keepFormat = c.keep;
        if (c.effects != 0) {
            auto info = std::make_unique<CTransformInfo>(MakeComObject<FakeEffect>(), GUID_NULL);
            info->m_nEnabled = c.effects > 0;
            fresh.m_chain.AddTail(std::move(info));
            // The disabled effect does not count as enabled, yet that row still expects two steps,
            // so the builder choice follows the chain's entries rather than the enabled count.
            EXPECT_EQ(fresh.EnabledEffects().size(), c.effects > 0 ? 1u : 0u);
        }
        if (c.track)
            fresh.m_root.Add(CBatchTreeEntry::MakeTrack(TrackWave(), "x"));
        else
            fresh.m_root.Add(CBatchTreeEntry::MakeFile(Source("x")));
        ASSERT_TRUE(fresh.StartRun());
        float overall = 0, file = 0;
        // The name pointer may be null; ten ticks cover both tasks of a two-step case.
        for (int i = 0; i < 10 && fresh.Step(&overall, &file, nullptr); ++i) fresh.FinishCurrent();
        std::vector<std::string> builds;
        for (const auto& line : fresh.log)
            if (line.rfind("build ", 0) == 0) builds.push_back(line.substr(6));
        EXPECT_EQ(builds, c.builds);
        EXPECT_TRUE(fresh.IsFinished());
        // Removed so the next case does not meet an existing target and its question.
        fs::remove(doc.m_targetFolder + "/x.mp3");
    }
}

TEST_F(BatchRunTest, ProgressOfTheSecondStep) {
    // With an effect each file takes two steps, decode then export, so three files make six steps.
    AddEffect(true);
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) AddFile(doc.m_root, name);
    ASSERT_TRUE(doc.StartRun());
    float overall = 0, file = 0;
    std::string name;
    ASSERT_TRUE(doc.Step(&overall, &file, &name));
    EXPECT_FLOAT_EQ(file, 0.0f);
    doc.FinishCurrent();
    // Finishing the decode lets this Step build and start the export.
    ASSERT_TRUE(doc.Step(&overall, &file, &name));  // builds and starts the export
    doc.tasks["export a.wav"]->progress = 0.5f;
    ASSERT_TRUE(doc.Step(&overall, &file, &name));
    EXPECT_EQ(name, "a.wav");
    // The file is halfway through its second step: (1 + 0.5) / 2 = 0.75.
    EXPECT_FLOAT_EQ(file, 0.75f);
    // Overall counts the current file's share: 0.75 of one file out of three is 0.25.
    EXPECT_FLOAT_EQ(overall, 0.25f);
}

TEST_F(BatchRunTest, EmptyFoldersAreCreatedAndNothingRuns) {
    // With only folders, StartRun creates them below Out but has nothing to run, so it returns
    // false without building or asking.
    doc.m_root.Add(CBatchTreeEntry::MakeFolder("Leer"))->Add(CBatchTreeEntry::MakeFolder("Tiefer"));
    EXPECT_FALSE(doc.StartRun());
    EXPECT_TRUE(fs::is_directory(dir + "/Out/Leer/Tiefer"));
    EXPECT_TRUE(doc.log.empty());
    EXPECT_TRUE(prompt.MessageIds().empty());
}

TEST_F(BatchRunTest, RefusalsStartNothing) {
    // An existing target deep in the tree, answered No.
    AddFile(doc.m_root, "first.wav");
    CBatchTreeEntry* sub = doc.m_root.Add(CBatchTreeEntry::MakeFolder("Sub"));
    AddFile(*sub, "deep.wav");
    fs::create_directories(dir + "/Out/Sub");
    std::ofstream(dir + "/Out/Sub/deep.mp3") << "kept";
    prompt.AnswerMessage(IDNO);
    EXPECT_FALSE(doc.StartRun());
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{CBatchWizDoc::IDS_TARGET_EXISTS});
    EXPECT_TRUE(doc.log.empty());
    EXPECT_FALSE(fs::exists(dir + "/Out/first.mp3"));

    // Yes goes on and overwrites.
    prompt.Clear();
    prompt.AnswerMessage(IDYES);
    ASSERT_TRUE(doc.StartRun());
    RunToEnd();
    EXPECT_TRUE(doc.IsFinished());
}

TEST_F(BatchRunTest, TargetFolderIsCreatedLevelByLevel) {
    AddFile(doc.m_root, "a.wav");
    // Neither New nor Deep exists, so the document asks before creating the folder.
    doc.m_targetFolder = dir + "/New/Deep";
    prompt.AnswerMessage(IDNO);
    EXPECT_FALSE(doc.StartRun());
    // No creates nothing, not even the first level.
    EXPECT_FALSE(fs::exists(dir + "/New"));
    prompt.AnswerMessage(IDYES);
    ASSERT_TRUE(doc.StartRun());
    EXPECT_EQ(prompt.MessageIds(), (std::vector<UINT>{CBatchWizDoc::IDS_CREATE_FOLDER, CBatchWizDoc::IDS_CREATE_FOLDER}));
    RunToEnd();
    EXPECT_TRUE(fs::exists(dir + "/New/Deep/a.mp3"));
    // CreateFolderPath accepts doubled and trailing slashes, and fails below a regular file.
    EXPECT_TRUE(CBatchWizDoc::CreateFolderPath(dir + "//x/y/"));
    EXPECT_TRUE(fs::is_directory(dir + "/x/y"));
    std::ofstream(dir + "/file") << "";
    EXPECT_FALSE(CBatchWizDoc::CreateFolderPath(dir + "/file/sub"));
}

TEST_F(BatchRunTest, TargetNamesStayInsideTheTargetFolder) {
    struct Case {
        const char* name;
        bool folder;
        std::string target;  // below Out
    };
    // Separators and parent references in names become underscores, so no target can leave Out. A
    // name with nothing usable left, "..", gets the default name "Spur 1", and a folder named ".."
    // is treated the same way.
    const Case cases[] = {
        {"../../etc/x", false, "/____etc_x.mp3"},
        {"a/b", false, "/a_b.mp3"},
        {"..", false, "/Spur 1.mp3"},
        {"Track 3", false, "/Track 3.mp3"},
        {"..", true, "/Spur 1/Track.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.m_root.m_children.clear();
        if (c.folder)
            doc.m_root.Add(CBatchTreeEntry::MakeFolder(c.name))->Add(CBatchTreeEntry::MakeTrack(TrackWave(), "Track"));
        else
            doc.m_root.Add(CBatchTreeEntry::MakeTrack(TrackWave(), c.name));
        std::vector<CBatchTreeEntry*> queue;
        // CollectEntries fills the queue with the entries to run and sets each entry's target
        // path.
        ASSERT_TRUE(doc.CollectEntries(queue, nullptr, doc.m_targetFolder, true));
        ASSERT_EQ(queue.size(), 1u);
        EXPECT_EQ(queue[0]->m_targetPath, doc.m_targetFolder + c.target);
    }

    // A dot in the target folder is never taken for the name's extension.
    doc.m_root.m_children.clear();
    doc.m_root.Add(CBatchTreeEntry::MakeFolder("Live"))->Add(CBatchTreeEntry::MakeTrack(TrackWave(), "Track 3"));
    std::vector<CBatchTreeEntry*> queue;
    // The extension is added to the track's name, and the dotted target folder is left alone,
    // giving "Track 3.mp3" under "Out.old/Live".
    ASSERT_TRUE(doc.CollectEntries(queue, nullptr, dir + "/Out.old", false));
    EXPECT_EQ(queue[0]->m_targetPath, dir + "/Out.old/Live/Track 3.mp3");
}

TEST_F(BatchRunTest, SameTargetAndSameFileAreRefused) {
    // Dotted folder names stay whole; two files that differ only in their extension meet.
    doc.m_root.Add(CBatchTreeEntry::MakeFolder("Live.2010"))->Add(CBatchTreeEntry::MakeFile(Source("x.wav")));
    doc.m_root.Add(CBatchTreeEntry::MakeFolder("Live.2011"))->Add(CBatchTreeEntry::MakeFile(Source("x.wav")));
    std::vector<CBatchTreeEntry*> queue;
    ASSERT_TRUE(doc.CollectEntries(queue, nullptr, doc.m_targetFolder, true));
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0]->m_targetPath, doc.m_targetFolder + "/Live.2010/x.mp3");
    EXPECT_EQ(queue[1]->m_targetPath, doc.m_targetFolder + "/Live.2011/x.mp3");
    // a.wav and a.flac both map to a.mp3, so StartRun refuses before any build and names both
    // sources.
    AddFile(doc.m_root, "a.wav");
    AddFile(doc.m_root, "a.flac");
    EXPECT_FALSE(doc.StartRun());
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{CBatchWizDoc::IDS_SAME_TARGET});
    EXPECT_NE(prompt.Asked()[0].text.find("a.wav"), std::string::npos);
    EXPECT_NE(prompt.Asked()[0].text.find("a.flac"), std::string::npos);
    EXPECT_TRUE(doc.log.empty());

    // Imported disk folders "Live.2010" and "Live.2011" both show as "Live".
    prompt.Clear();
    doc.m_root.m_children.clear();
    for (const char* folder : {"/src/Live.2010", "/src/Live.2011"}) {
        fs::create_directories(dir + folder);
        std::ofstream(dir + folder + "/x.wav") << "audio";
    }
    // The message names each source by its path, which still tells the two imported folders apart.
    AddFolderContents(GetInsertTarget(doc.m_root, nullptr), dir + "/src", "*.wav", true);
    EXPECT_FALSE(doc.StartRun());
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{CBatchWizDoc::IDS_SAME_TARGET});
    EXPECT_NE(prompt.Asked()[0].text.find("Live.2010/x.wav"), std::string::npos);
    EXPECT_NE(prompt.Asked()[0].text.find("Live.2011/x.wav"), std::string::npos);
    EXPECT_TRUE(doc.log.empty());

    // Source and target are one file: only the canonical path counts, not the case.
    prompt.Clear();
    doc.m_root.m_children.clear();
    doc.m_extension = "wav";
    // With the extension wav and Out/../src as target folder, the target of src/same.wav is the
    // source itself once the path is made canonical.
    doc.m_targetFolder = dir + "/Out/../src";
    AddFile(doc.m_root, "same.wav");
    EXPECT_FALSE(doc.StartRun());
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{CBatchWizDoc::IDS_SAME_FILE});
    prompt.Clear();
    doc.m_root.m_children.clear();
    // The target of Same.WAV is Same.wav, a different path on a case-sensitive file system, so
    // there is no clash and the run starts.
    AddFile(doc.m_root, "Same.WAV");
    EXPECT_TRUE(doc.StartRun());
    EXPECT_TRUE(prompt.MessageIds().empty());
    doc.CancelRun();
}

TEST_F(BatchRunTest, FailedTaskEndsTheRunAndLeavesNoPartialFile) {
    // c.wav's writing task fails: a and b are written, c's part file is removed, and d is never
    // built.
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) AddFile(doc.m_root, name);
    doc.failing = {"c.wav"};
    ASSERT_TRUE(doc.StartRun());
    RunToEnd();
    EXPECT_TRUE(doc.RunFailed());
    EXPECT_FALSE(doc.IsFinished());
    // First the load error naming c.wav, then the list of sources not processed.
    ASSERT_EQ(prompt.MessageIds(), (std::vector<UINT>{IDS_CANNOT_LOAD, CBatchWizDoc::IDS_NOT_PROCESSED}));
    EXPECT_NE(prompt.Asked()[0].text.find("c.wav"), std::string::npos);
    // The sources the stop left out are named, the failed one first.
    const std::string& left = prompt.Asked()[1].text;
    EXPECT_NE(left.find("c.wav\n"), std::string::npos) << left;
    EXPECT_NE(left.find("d.wav"), std::string::npos) << left;
    // b.wav was written, so it is not among the sources left.
    EXPECT_EQ(left.find("b.wav"), std::string::npos) << left;
    EXPECT_TRUE(fs::exists(dir + "/Out/a.mp3"));
    EXPECT_TRUE(fs::exists(dir + "/Out/b.mp3"));
    EXPECT_FALSE(fs::exists(dir + "/Out/c.mp3"));
    // After the failure no further task is built.
    EXPECT_EQ(doc.tasks.count("convert d.wav"), 0u);

    // Closing now asks, as before any run.
    prompt.Clear();
    // A failed run leaves the document unfinished, so closing asks again; No keeps it open.
    prompt.AnswerMessage(IDNO);
    EXPECT_FALSE(doc.SaveModified());
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_CLOSE_WIZARD});
}

TEST_F(BatchRunTest, UnbuildableTaskEndsTheRun) {
    AddFile(doc.m_root, "a.wav");
    AddFile(doc.m_root, "b.wav");
    // b.wav gets no task, so the run ends at it after a.wav was written.
    doc.unbuildable = {"b.wav"};
    ASSERT_TRUE(doc.StartRun());
    RunToEnd();
    EXPECT_TRUE(doc.RunFailed());
    // The last source failed: the stop names it and what was written before.
    ASSERT_EQ(prompt.MessageIds(), (std::vector<UINT>{IDS_CANNOT_LOAD, CBatchWizDoc::IDS_NOT_PROCESSED}));
    // The failed source is followed by a blank line and then by what was written, relative to the
    // target folder.
    EXPECT_NE(prompt.Asked()[1].text.find("b.wav\n\n"), std::string::npos) << prompt.Asked()[1].text;
    EXPECT_NE(prompt.Asked()[1].text.find(dir + "/Out wurden geschrieben:\na.mp3"), std::string::npos) << prompt.Asked()[1].text;
    EXPECT_TRUE(fs::exists(dir + "/Out/a.mp3"));

    // Nothing built at the start: the run does not start.
    prompt.Clear();
    doc.unbuildable = {"a.wav"};
    // The first run left a.mp3, so the target question comes first; Yes lets the start go on to
    // the build, which fails.
    prompt.AnswerMessage(IDYES);  // a.mp3 exists
    EXPECT_FALSE(doc.StartRun());
    EXPECT_EQ(prompt.MessageIds(), (std::vector<UINT>{CBatchWizDoc::IDS_TARGET_EXISTS, IDS_CANNOT_LOAD,
                                                      CBatchWizDoc::IDS_NOT_PROCESSED}));
    // The list of sources left names b.wav, which was never reached.
    EXPECT_NE(prompt.Asked().back().text.find("b.wav"), std::string::npos);
}

TEST_F(BatchRunTest, CancelStopsTheTaskAndPreviewStopsBeforeTheRun) {
    AddFile(doc.m_root, "a.wav");
    AddFile(doc.m_root, "b.wav");
    // Marked running without Start, so only its stop shows in the log.
    auto preview = MakeComObject<FakeBatchTask>("preview", &doc.log, "");
    preview->SetRunning();
    doc.SetPreview(preview);
    ASSERT_TRUE(doc.IsPreviewRunning());
    ASSERT_TRUE(doc.StartRun());
    ASSERT_GE(doc.log.size(), 2u);
    // The log order shows the preview was stopped before the first build, and that build line
    // carries no preview note.
    EXPECT_EQ(doc.log[0], "stop preview");
    EXPECT_EQ(doc.log[1], "build convert a.wav");
    EXPECT_FALSE(doc.IsPreviewRunning());

    doc.CancelRun();
    // Cancelling stops the running task; Step then reports the run over, and nothing further is
    // built.
    EXPECT_EQ(doc.log.back(), "stop convert a.wav");
    EXPECT_FALSE(doc.Step(nullptr, nullptr, nullptr));
    EXPECT_EQ(doc.tasks.count("convert b.wav"), 0u);
}

TEST_F(BatchRunTest, RunNeedsAFilterAndAValidRate) {
    AddFile(doc.m_root, "a.wav");
    doc.m_keepFormat = false;
    // With the format not kept the rate counts; both zero and 768001 are refused before anything
    // is built.
    for (LONG rate : {0, 768001}) {
        prompt.Clear();
        doc.m_rate = rate;
        EXPECT_FALSE(doc.StartRun()) << rate;
        EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{CBatchWizDoc::IDS_FORMAT_INVALID});
    }
    prompt.Clear();
    doc.m_rate = 48000;
    // Releasing the filter leaves it null, which the start refuses with its own message.
    doc.m_exportFilter.Release();
    EXPECT_FALSE(doc.StartRun());
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{CBatchWizDoc::IDS_NO_EXPORT_FILTER});
    EXPECT_TRUE(doc.log.empty());
}

using wizardtest::AskingPrompt;

class BatchProcessDlgTest : public BatchRunTest {
protected:
    // Answers the dialog's DoModal: makes it, then runs the clock in 100 ms steps while
    // its timer runs; `before` acts as the user or the engine before each step.
    int RunDialog(const std::function<void(CBatchProcessDlg&, int tick)>& before) {
        CBatchProcessDlg dlg(&doc);
        // AnswerModal makes DoModal run this function in place of a modal loop.
        prompt.AnswerModal([&](CDialog& d) {
            // Runs before Create, because creating the dialog starts the run, and answers to the
            // questions the start asks must already be queued.
            if (beforeStart) beforeStart();
            if (!d.Create(CBatchProcessDlg::IDD, nullptr)) return -1;
            auto open = [&] { return host.IsTimerRunning(&d, CBatchProcessDlg::kTimerId); };
            // Ticks go on while the dialog's timer runs, at most 100 of them; each moves the clock
            // on by 100 ms.
            for (ticks = 0; open() && ticks < 100; ++ticks) {
                before(dlg, ticks);
                // The callback may have closed the dialog; then no more time passes.
                if (!open()) break;
                host.AdvanceTime(100);
            }
            // The modal result the dialog set is what DoModal returns to the test.
            const int result = d.GetModalResult();
            d.DestroyWindow();
            return result;
        });
        return dlg.DoModal();
    }
    // Reads a progress bar's position through PBM_GETPOS.
    static int Bar(CBatchProcessDlg& dlg, int id) { return int(dlg.GetDlgItem(id)->SendMessage(PBM_GETPOS)); }

    int ticks = 0;
    std::function<void()> beforeStart;  // scripts what the run's start asks
};

TEST_F(BatchProcessDlgTest, ShowsProgressAndEndsWithTheRun) {
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) AddFile(doc.m_root, name);
    std::vector<std::string> shown;
    int overallBar = -1, fileBar = -1;
    // Tick 0 only sets progress, and tasks finish on odd ticks, so each task stays running across
    // two ticks and the dialog shows it at least once.
    const int result = RunDialog([&](CBatchProcessDlg& dlg, int tick) {
        if (tick == 1) {
            overallBar = Bar(dlg, CBatchProcessDlg::kOverallBarId);
            fileBar = Bar(dlg, CBatchProcessDlg::kFileBarId);
        }
        if (tick > 0) shown.push_back(dlg.GetDlgItemText(CBatchProcessDlg::kCurrentFileId));
        for (auto& [key, task] : doc.tasks) task->progress = 0.5f;
        if (tick % 2 == 1) doc.FinishCurrent();
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(doc.IsFinished());
    // 0.1667 shows as 16, so the bar position is cut off, not rounded.
    EXPECT_EQ(overallBar, 16);  // 1 - (3 - 0.5) / 3
    EXPECT_EQ(fileBar, 50);
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.front(), "a.wav");
    EXPECT_NE(std::find(shown.begin(), shown.end(), "c.wav"), shown.end());
}

TEST_F(BatchProcessDlgTest, CancelAsksAndOnlyYesEndsTheRun) {
    AddFile(doc.m_root, "a.wav");
    const int result = RunDialog([&](CBatchProcessDlg& dlg, int tick) {
        if (tick == 1) {
            // No keeps the run going; the second cancel, answered Yes, ends it.
            prompt.AnswerMessage(IDNO);
            dlg.OnCancel();
        } else if (tick == 3) {
            prompt.AnswerMessage(IDYES);
            dlg.OnCancel();
        }
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(ticks, 4);  // the tick after Yes sees the stopped task's end
    EXPECT_EQ(prompt.MessageIds(), (std::vector<UINT>{CBatchProcessDlg::IDS_CONFIRM_CANCEL,
                                                      CBatchProcessDlg::IDS_CONFIRM_CANCEL,
                                                      CBatchWizDoc::IDS_RUN_CANCELLED}));
    doc.CancelRun();
    EXPECT_EQ(doc.log.back(), "stop convert a.wav");
    // The run stopped at a.wav and does not count as finished.
    EXPECT_FALSE(doc.IsFinished());
}

// While the question stands the run holds: its task is held, and one that ends
// meanwhile is not followed by the next. Yes ends the run with the step that ends its task; a target finished
// before the stop counts as written, an unfinished one leaves no file, and a file of an
// earlier run in its place stays as it was. The end says what was written where and
// which sources were left.
TEST_F(BatchProcessDlgTest, CancelHoldsTheRunWhileItAsksAndItsEndSaysWhatWasWritten) {
    // Each case gives the answer, whether the engine task reaches its end while the question
    // stands, the dialog's result, the targets that must exist afterwards and the sources the end
    // must name as left.
    struct Case {
        const char* name;
        bool finishWhileAsked;  // the engine task gets to its end while the question stands
        int answer;
        int result;
        std::vector<const char*> written, left;  // targets, sources
        bool earlierRun = false;  // the targets are there, from a run before; the user lets them be overwritten
    } cases[] = {
        {"Yes while a.wav is written", false, IDYES, IDCANCEL, {}, {"a.wav", "b.wav", "c.wav"}},
        {"Yes after a.wav got to its end", true, IDYES, IDCANCEL, {"Live/a.mp3"}, {"b.wav", "c.wav"}},
        {"Yes while a.wav is written over the file of an earlier run", false, IDYES, IDCANCEL, {},
         {"a.wav", "b.wav", "c.wav"}, true},
        {"No after a.wav got to its end", true, IDNO, IDOK, {"Live/a.mp3", "Live/b.mp3", "Live/c.mp3"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.Clear();
        doc.log.clear();
        // Everything the previous case left is reset; each case starts from an empty Out/Live and
        // a fresh Live folder of three sources.
        doc.tasks.clear();
        doc.m_root.m_children.clear();
        fs::remove_all(dir + "/Out");
        fs::create_directories(dir + "/Out/Live");
        CBatchTreeEntry* live = doc.m_root.Add(CBatchTreeEntry::MakeFolder("Live"));
        for (const char* name : {"a.wav", "b.wav", "c.wav"}) AddFile(*live, name);
        if (c.earlierRun)
            for (const char* target : {"Live/a.mp3", "Live/b.mp3", "Live/c.mp3"}) std::ofstream(dir + "/Out/" + target) << "earlier run";
        // With earlier targets the start asks once for each existing file, and three Yes answers
        // let it overwrite all of them.
        beforeStart = [&] {
            if (c.earlierRun)  // "… ist schon vorhanden. Möchten Sie die Datei überschreiben?"
                for (int i = 0; i < 3; ++i) prompt.AnswerMessage(IDYES);
        };
        AskingPrompt asking(prompt);
        // Runs while the cancel question stands: the task must be held, a full second of clock
        // must not start the next task, and in some cases the task reaches its end meanwhile.
        asking.whileAsking = [&] {
            EXPECT_TRUE(doc.tasks["convert a.wav"]->held) << "the task went on while it asked";
            if (c.finishWhileAsked) doc.FinishCurrent();
            host.AdvanceTime(1000);
            EXPECT_EQ(doc.tasks.count("convert b.wav"), 0u) << "the run went on while it asked";
        };
        const int result = RunDialog([&](CBatchProcessDlg& dlg, int tick) {
            // Tick 1 asks to cancel with the case's answer; later ticks finish whatever runs, so
            // after No the run goes on to its end.
            if (tick == 1) {
                prompt.AnswerMessage(c.answer);
                dlg.OnCancel();
            } else if (tick > 1) {
                doc.FinishCurrent();
            }
        });
        EXPECT_EQ(result, c.result);
        // Whatever the answer, the hold is lifted once the question is gone.
        EXPECT_FALSE(doc.tasks["convert a.wav"]->held);
        ASSERT_FALSE(prompt.MessageIds().empty());
        const std::string& end = prompt.Asked().back().text;
        EXPECT_EQ(prompt.MessageIds().back(), c.result == IDOK ? CBatchWizDoc::IDS_RUN_DONE : CBatchWizDoc::IDS_RUN_CANCELLED);
        for (const char* target : {"Live/a.mp3", "Live/b.mp3", "Live/c.mp3"}) {
            const bool written = std::find_if(c.written.begin(), c.written.end(),
                                              [&](const char* t) { return std::string(t) == target; }) != c.written.end();
            // With earlier targets every file exists either way: a written one holds "partial",
            // because the task's part file was renamed over it, while an unwritten one keeps the
            // earlier run's content.
            EXPECT_EQ(fs::exists(dir + "/Out/" + target), written || c.earlierRun) << target;
            if (c.earlierRun) EXPECT_EQ(testcommon::ReadWholeFile(dir + "/Out/" + target), written ? "partial" : "earlier run") << target;
            // The end message names exactly the targets written by this run.
            EXPECT_EQ(end.find(target) != std::string::npos, written) << target << " in\n" << end;
        }
        // A run that wrote nothing says so; otherwise the target folder is named.
        if (c.written.empty())
            EXPECT_NE(end.find(LoadResString(CBatchWizDoc::IDS_NOTHING_WRITTEN)), std::string::npos) << end;
        else
            EXPECT_NE(end.find(dir + "/Out"), std::string::npos) << end;
        // Left sources are named by their full path, and their heading appears only when some are
        // left.
        for (const char* source : c.left) EXPECT_NE(end.find(dir + "/src/" + source), std::string::npos) << end;
        EXPECT_EQ(end.find(LoadResString(CBatchWizDoc::IDS_LEFT_SOURCES)) != std::string::npos, !c.left.empty()) << end;
        // Only Yes marks the run cancelled, and only No lets it finish.
        EXPECT_EQ(doc.WasCancelled(), c.answer == IDYES);
        EXPECT_EQ(doc.IsFinished(), c.answer == IDNO);
    }
}

TEST_F(BatchProcessDlgTest, NothingToProcessClosesAtOnce) {
    // With only an empty folder the run does not start, so the dialog closes with IDCANCEL before
    // any tick, yet the folder is still created below Out.
    doc.m_root.Add(CBatchTreeEntry::MakeFolder("Leer"));
    EXPECT_EQ(RunDialog([](CBatchProcessDlg&, int) {}), IDCANCEL);
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(fs::is_directory(dir + "/Out/Leer"));
}

}  // namespace
}  // namespace batchwizdoctest
