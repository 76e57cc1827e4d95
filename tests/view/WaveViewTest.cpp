// The wave view without a display: its commands on a real document with the real
// controls and engine — clipboard, paste formats, overwrite, crop, delete, mute,
// channel toggles, zero crossings, undo and redo, what a task or playback disables,
// the two timers, the update hints and the zoom bar.
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "ViewTestSupport.h"
#include "editor/ProcessingDialogs.h"
#include "editor/UndoBar.h"
#include "editor/ZoomBar.h"
#include "platform/controls/LevelRulerControl.h"
#include "platform/ui/BaseDialog.h"
#include "tests/common/ThreadWait.h"

namespace {

using namespace viewtest;

// Sets the range through the view's own SetSelection, start and end in frames; an equal start and
// end, as in (100, 100) below, gives an empty selection.
void Select(CWaveView* view, std::int64_t start, std::int64_t end) { view->SetSelection(CSection(start, end)); }

// What the view's timer does once the document's task has ended.
void FinishTask(CAudioDoc* doc) {
    // Fails when no task was started, so a command that edited at once instead of through a task
    // shows up here; as with any gtest assertion in a void helper, only the helper returns and the
    // calling test runs on.
    ASSERT_TRUE(doc->HasTask());
    ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));
}

// Channel `c` of interleaved samples.
std::vector<float> ChannelOf(const std::vector<float>& s, int channels, int c) {
    std::vector<float> out;
    // Starts at sample c and steps by the channel count: with two channels, c = 1 picks samples 1,
    // 3, 5 and so on, the right sample of each frame.
    for (std::size_t i = std::size_t(c); i < s.size(); i += std::size_t(channels)) out.push_back(s[i]);
    return out;
}

// ---- the clipboard --------------------------------------------------------------------------------

TEST_F(ViewTest, CutPasteElsewhereUndoTwiceRedoOnce) {
    const std::vector<float> original = Ramp(20000, 2);
    CAudioDoc* doc = DocWith(original, 44100, 2);
    ASSERT_NE(doc, nullptr);
    CWaveView* view = ViewOf(doc);
    ASSERT_EQ(view->GetLength(), 20000);

    // Frames 4000 to 7000 with both channels selected; the cut leaves 20000 − 3000 = 17000 frames.
    Select(view, 4000, 7000);
    ASSERT_TRUE(Enabled(view, ID_EDIT_CUT));
    Run(view, ID_EDIT_CUT);
    const std::vector<float> cut = Join(Frames(original, 0, 4000, 2), Frames(original, 7000, 20000, 2));
    EXPECT_EQ(Samples(doc->GetWave()), cut);
    EXPECT_EQ(Samples(GetClipboardWave()), Frames(original, 4000, 7000, 2));
    // The mask has one bit per channel, so 3 records that both channels of the stereo document
    // were cut.
    EXPECT_EQ(GetClipboardMask(), 3u);
    // The clipboard is the one of the application services installed, not one of the view's own.
    ASSERT_NE(dochar::WaveAppServices(), nullptr);
    EXPECT_EQ(Samples(dochar::WaveAppServices()->clipboard), Frames(original, 4000, 7000, 2));
    EXPECT_EQ(dochar::WaveAppServices()->clipboardMask, 3u);

    // Position 10000 counts in the shortened wave, so the paste splits it into its first 10000 and
    // remaining 7000 frames, giving 20000 frames again.
    view->SetCursor(10000);
    ASSERT_TRUE(Enabled(view, ID_EDIT_PASTE));
    Run(view, ID_EDIT_PASTE);
    const std::vector<float> pasted =
        Join(Join(Frames(cut, 0, 10000, 2), Frames(original, 4000, 7000, 2)), Frames(cut, 10000, 17000, 2));
    EXPECT_EQ(Samples(doc->GetWave()), pasted);
    std::vector<std::string> undo;
    doc->GetUndoDescriptions(undo);
    // One description per step, oldest first.
    EXPECT_EQ(undo, (std::vector<std::string>{"Ausschneiden", "Einfügen"}));
    // The undo item names the newest step, the paste.
    EXPECT_EQ(*Update(view, ID_EDIT_UNDO).m_text, "&Rückgängig Einfügen\tStrg+Z");

    // The first undo takes the paste back, the second restores the cut frames.
    Run(view, ID_EDIT_UNDO);
    Run(view, ID_EDIT_UNDO);
    EXPECT_EQ(Samples(doc->GetWave()), original);
    EXPECT_FALSE(Enabled(view, ID_EDIT_UNDO));
    // With no step left the description is empty, but the item keeps its space, tab and shortcut.
    EXPECT_EQ(*Update(view, ID_EDIT_UNDO).m_text, "&Rückgängig \tStrg+Z");
    // After two undos the next redo is the older step, the cut.
    EXPECT_EQ(*Update(view, ID_EDIT_REDO).m_text, "&Wiederherstellen Ausschneiden\tStrg+Y");
    Run(view, ID_EDIT_REDO);
    EXPECT_EQ(Samples(doc->GetWave()), cut);
    // 17000 = 20000 − 3000, the length after the cut alone.
    EXPECT_EQ(view->GetLength(), 17000);
}

// Fenster › Neues Fenster through the main frame: a second window on the same document,
// both titled with their number; an edit in one shows in the other; closing one keeps
// the document.
TEST_F(ViewTest, NewWindowShowsTheActiveDocumentOnceMore) {
    CAudioDoc* doc = DocWith(Ramp(20000, 1));
    ASSERT_NE(doc, nullptr);
    CWaveView* first = ViewOf(doc);
    // The command goes to the main frame, not to a view, and acts on the document of the active
    // window.
    ASSERT_TRUE(Enabled(main, ID_WINDOW_NEW));
    Run(main, ID_WINDOW_NEW);
    ASSERT_EQ(doc->GetViews().size(), 2u);
    // The new window's view is the document's second one, and its frame becomes the active child.
    auto* second = static_cast<CWaveView*>(doc->GetViews()[1]);
    EXPECT_EQ(main->MDIGetActive(), second->GetParentFrame());
    EXPECT_EQ(first->GetParentFrame()->GetWindowText(), doc->GetTitle() + ":1");
    EXPECT_EQ(second->GetParentFrame()->GetWindowText(), doc->GetTitle() + ":2");
    EXPECT_EQ(second->GetLength(), 20000);

    Select(second, 1000, 3000);
    Run(second, ID_EDIT_DELETE);
    // Both views show one document, so 2000 frames deleted through the second leave 18000 in the
    // first.
    EXPECT_EQ(first->GetLength(), 18000);

    second->GetParentFrame()->SendMessage(WM_CLOSE);
    ASSERT_EQ(doc->GetViews().size(), 1u);
    // With one window left the number is dropped from its title.
    EXPECT_EQ(first->GetParentFrame()->GetWindowText(), doc->GetTitle());
    EXPECT_EQ(first->GetLength(), 18000);
}

// A walk through the wave view's menus (the window's and the context menu) with nothing
// selected, a selection, playback and a running task: every command shown enabled has a
// handler on the frame's route (an update handler enabling a command nobody carries
// out is an item that does nothing).
TEST_F(ViewTest, EveryEnabledMenuCommandIsHandledInEachState) {
    CAudioDoc* doc = DocWith(Ramp(44100 * 3, 2), 44100, 2);
    ASSERT_NE(doc, nullptr);
    CWaveView* view = ViewOf(doc);
    std::vector<UINT> commands;
    // Descends into submenus and keeps only command items, so popups and separators add no ids;
    // both menus go into one list, repeated ids included.
    std::function<void(const std::vector<MenuItem>&)> collect = [&](const std::vector<MenuItem>& items) {
        for (const MenuItem& item : items) {
            collect(item.items);
            if (item.kind == MenuItem::Kind::Command) commands.push_back(item.id);
        }
    };
    for (UINT menu : {129u, 380u}) {
        const MenuResource* res = AppResources().FindMenu(menu);
        ASSERT_NE(res, nullptr) << menu;
        collect(res->items);
    }
    auto walk = [&](const char* state) {
        int enabled = 0;
        for (UINT id : commands) {
            // Each command is asked for its state through the main frame, as a menu asks before it
            // shows its items.
            CCmdUI ui(id);
            main->UpdateCommandUI(ui);
            if (!ui.m_enabled) continue;
            ++enabled;
            AFX_CMDHANDLERINFO info{};
            // With the handler-info argument the call is a lookup: it reports whether some target
            // on the frame's route carries the command.
            EXPECT_TRUE(main->OnCmdMsg(id, CN_COMMAND, nullptr, &info)) << state << ": command " << id << " is enabled";
        }
        // Guards against a walk that passes only because nearly everything is gray.
        EXPECT_GT(enabled, 10) << state;
    };
    walk("nothing selected");
    Select(view, 1000, 40000);
    walk("selection");
    // Playback is stopped again before the task starts, so the two states are walked apart.
    Run(view, ID_TRANSPORT_PLAY_ALL);
    ASSERT_TRUE(view->IsPlaying());
    walk("playing");
    Run(view, ID_TRANSPORT_STOP);
    // A task that keeps running until it is let go, so the walk sees the document with a task in
    // progress.
    auto* task = new GateTask;
    ASSERT_TRUE(doc->StartTask(task));
    walk("task running");
    // The task is let go, run to its end, and the clock moved on so the view's timer ends it,
    // leaving the document without a task.
    task->Release();
    ASSERT_TRUE(testcommon::RunTaskToEnd(*doc->GetTask()));
    host.AdvanceTime(100);
}

TEST_F(ViewTest, UndoGoesAsManyStepsAsTheDropDownSet) {
    CAudioDoc* doc = DocWith(Ramp(10000, 1));
    CWaveView* view = ViewOf(doc);
    for (int i = 0; i < 4; ++i) {
        Select(view, 0, 1000);
        Run(view, ID_EDIT_DELETE);
    }
    // Four deletes of 1000 frames leave 6000 frames and four undo steps.
    ASSERT_EQ(doc->GetUndoCount(), 4u);
    // The count is set on the class, not on one view.
    CUndoBar::SetStepCount(3);
    Run(view, ID_EDIT_UNDO);
    // Three of the four steps are undone at once: 4 − 3 = 1 left.
    EXPECT_EQ(doc->GetUndoCount(), 1u);
    // After use the count falls back to a single step.
    EXPECT_EQ(CUndoBar::GetStepCount(), 1);
    Run(view, ID_EDIT_UNDO);
    EXPECT_EQ(doc->GetUndoCount(), 0u);
    CUndoBar::SetStepCount(2);
    // Redo takes the same count: two of the four undone deletes come back, 10000 − 2000 = 8000
    // frames, with two steps left to redo.
    Run(view, ID_EDIT_REDO);
    EXPECT_EQ(doc->GetRedoCount(), 2u);
    EXPECT_EQ(Length(doc), 8000);
}

TEST_F(ViewTest, CopyFillsAFreshWaveAndLeavesADroppedOneAlone) {
    const std::vector<float> samples = Ramp(8000, 1);
    CAudioDoc* doc = DocWith(samples);
    CWaveView* view = ViewOf(doc);
    // A wave handed over from elsewhere sits in the clipboard and is still in use there.
    CComPtr<IEditableWave> handed;
    handed.CoCreateInstance(CLSID_EditableWave);
    CComPtr<IWaveData> audio = dochar::MakeAudio(Ramp(500, 1), 44100, 1);
    handed->Assign(audio, 0, 500);
    // Mask 1: the handed wave counts as copied from one channel.
    SetClipboard(handed, 1);

    Select(view, 1000, 3000);
    Run(view, ID_EDIT_COPY);
    // Copy puts a new wave into the clipboard instead of writing into the one there, so the handed
    // wave keeps its 500 frames.
    EXPECT_NE(GetClipboardWave(), handed.p);
    EXPECT_EQ(Samples(GetClipboardWave()), Frames(samples, 1000, 3000, 1));
    EXPECT_EQ(Samples(handed), Ramp(500, 1));
    EXPECT_EQ(Length(doc), 8000);  // copying changes nothing
    EXPECT_EQ(doc->GetUndoCount(), 0u);
}

TEST_F(ViewTest, CutWithOneChannelSelectedRemovesFromAllAndRecordsTheMask) {
    const std::vector<float> samples = Ramp(6000, 2);
    CAudioDoc* doc = DocWith(samples, 44100, 2);
    CWaveView* view = ViewOf(doc);
    Select(view, 1000, 2000);
    // Only the left channel selected; the cut still takes the 1000 frames out of both channels,
    // while the mask records that only the left was chosen.
    view->GetDisplay()->SetChannelMask(0x1);
    Run(view, ID_EDIT_CUT);
    EXPECT_EQ(Length(doc), 5000);
    EXPECT_EQ(GetClipboardMask(), 1u);
    // Left only into a stereo document is the merge task's work: both channels get it.
    view->SetCursor(0);
    view->GetDisplay()->SetChannelMask(0x3);
    // A left-only clipboard does not fit a two-channel selection as it is, so the paste goes
    // through a task instead of inserting at once.
    EXPECT_FALSE(view->ClipboardFitsAfterFormat());
    ASSERT_TRUE(Enabled(view, ID_EDIT_PASTE));
    Run(view, ID_EDIT_PASTE);
    FinishTask(doc);
    // The 1000 frames come back in both channels: 5000 + 1000.
    EXPECT_EQ(Length(doc), 6000);
    const std::vector<float> head = Frames(Samples(doc->GetWave()), 0, 1000, 2);
    EXPECT_EQ(ChannelOf(head, 2, 0), ChannelOf(Frames(samples, 1000, 2000, 2), 2, 0));
    EXPECT_EQ(ChannelOf(head, 2, 1), ChannelOf(Frames(samples, 1000, 2000, 2), 2, 0));
}

TEST_F(ViewTest, PasteIntoAnEmptyDocumentTakesTheClipboardsFormat) {
    // 48 kHz, 24 bits, stereo, copied with both channels.
    CComPtr<IEditableWave> clip;
    clip.CoCreateInstance(CLSID_EditableWave);
    CComPtr<IWaveData> audio = dochar::MakeAudio(Ramp(3000, 2), 48000, 2);
    clip->Assign(audio, 0, 3000);
    clip->SetFormat(48000, 2, 24);
    clip->Assign(audio, 0, 3000);
    // 0xFFFF sets a bit for every channel, more bits than the clip has channels.
    SetClipboard(clip, 0xFFFF);

    CAudioDoc* doc = DocWith({});
    CWaveView* view = ViewOf(doc);
    ASSERT_EQ(doc->GetChannelCount(), 0);
    EXPECT_TRUE(Enabled(view, ID_EDIT_PASTE));
    EXPECT_TRUE(Enabled(view, ID_EDIT_MIX_PASTE));  // into an empty document mixing is pasting
    // Overwrite needs a selection with frames, which a document without audio cannot have.
    EXPECT_FALSE(Enabled(view, ID_EDIT_OVERWRITE));
    Run(view, ID_EDIT_PASTE);
    EXPECT_EQ(doc->GetSampleRate(), 48000);
    EXPECT_EQ(doc->GetChannelCount(), 2);
    EXPECT_EQ(doc->GetResolution(), 24);
    EXPECT_EQ(Samples(doc->GetWave()), Ramp(3000, 2));
    // Both channels of the new stereo document are selected after the paste, mask 3.
    EXPECT_EQ(view->GetSelectedChannels(), 3);
    EXPECT_EQ(doc->GetUndoCount(), 1u);

    // Copied with one channel: the empty document becomes mono, and the merge task puts
    // the stereo clipboard's right channel into it.
    CAudioDoc* second = DocWith({});
    // Only bit 1 set: the right channel counts as copied.
    SetClipboard(clip, 0x2);
    ASSERT_TRUE(Enabled(ViewOf(second), ID_EDIT_PASTE));
    Run(ViewOf(second), ID_EDIT_PASTE);
    FinishTask(second);
    EXPECT_EQ(second->GetChannelCount(), 1);
    EXPECT_EQ(second->GetSampleRate(), 48000);
    // Channel 1 of the interleaved clipboard becomes the mono document's only channel.
    EXPECT_EQ(Samples(second->GetWave()), ChannelOf(Ramp(3000, 2), 2, 1));
}

TEST_F(ViewTest, OverwriteReplacesTheSelectionByTheClipboardsStart) {
    const std::vector<float> samples = Ramp(10000, 1);
    CAudioDoc* doc = DocWith(samples);
    CWaveView* view = ViewOf(doc);
    Select(view, 0, 500);
    Run(view, ID_EDIT_COPY);  // 500 frames

    // A longer selection: the audio gets shorter.
    Select(view, 2000, 3000);
    ASSERT_TRUE(Enabled(view, ID_EDIT_OVERWRITE));
    Run(view, ID_EDIT_OVERWRITE);
    // The 1000 selected frames go and the 500 from the clipboard take their place: 10000 − 1000 +
    // 500 = 9500.
    EXPECT_EQ(Length(doc), 9500);
    EXPECT_EQ(Samples(doc->GetWave()),
              Join(Join(Frames(samples, 0, 2000, 1), Frames(samples, 0, 500, 1)), Frames(samples, 3000, 10000, 1)));

    // A shorter selection takes only its length.
    const std::vector<float> before = Samples(doc->GetWave());
    Select(view, 6000, 6100);
    // Only the first 100 of the 500 clipboard frames are written, so the length stays 9500.
    Run(view, ID_EDIT_OVERWRITE);
    EXPECT_EQ(Length(doc), 9500);
    EXPECT_EQ(Samples(doc->GetWave()),
              Join(Join(Frames(before, 0, 6000, 1), Frames(samples, 0, 100, 1)), Frames(before, 6100, 9500, 1)));
    std::vector<std::string> undo;
    doc->GetUndoDescriptions(undo);
    EXPECT_EQ(undo.back(), "Überschreiben");

    Select(view, 100, 100);
    // An empty selection has nothing to overwrite.
    EXPECT_FALSE(Enabled(view, ID_EDIT_OVERWRITE));
}

// ---- edits ---------------------------------------------------------------------------------------

TEST_F(ViewTest, CropKeepsTheSelectionAndAnEmptySelectionKeepsNothing) {
    const std::vector<float> samples = Ramp(10000, 1);
    CAudioDoc* doc = DocWith(samples);
    CWaveView* view = ViewOf(doc);
    Select(view, 2000, 5000);
    // The frames outside 2000 to 5000 go, leaving 3000.
    Run(view, ID_EDIT_CROP);
    EXPECT_EQ(Samples(doc->GetWave()), Frames(samples, 2000, 5000, 1));
    std::vector<std::string> undo;
    doc->GetUndoDescriptions(undo);
    EXPECT_EQ(undo.back(), "Alles außer markiertem Bereich löschen");

    Select(view, 0, view->GetLength());
    // The whole wave selected leaves nothing outside it.
    EXPECT_FALSE(Enabled(view, ID_EDIT_CROP));  // nothing to remove
    Select(view, 1000, 1000);
    ASSERT_TRUE(Enabled(view, ID_EDIT_CROP));
    // An empty selection keeps no frames: the crop removes all 3000 left.
    Run(view, ID_EDIT_CROP);
    EXPECT_EQ(Length(doc), 0);
}

TEST_F(ViewTest, DeleteNeedsEveryChannel) {
    CAudioDoc* doc = DocWith(Ramp(6000, 2), 44100, 2);
    CWaveView* view = ViewOf(doc);
    Select(view, 1000, 2000);
    // Only the right channel selected: the delete refuses and reports through the document host
    // instead of removing frames.
    view->GetDisplay()->SetChannelMask(0x2);
    Run(view, ID_EDIT_DELETE);
    EXPECT_EQ(Length(doc), 6000);
    // The host records the id of each message shown, here exactly one.
    EXPECT_EQ(docHost.messages, std::vector<UINT>{IDS_DELETE_NEEDS_ALL_CHANNELS});
    view->GetDisplay()->SetChannelMask(0x3);
    Run(view, ID_EDIT_DELETE);
    EXPECT_EQ(Length(doc), 5000);
}

TEST_F(ViewTest, MuteSilencesAllChannelsAndWaitsForTheTaskForSome) {
    const std::vector<float> samples = Ramp(6000, 2);
    CAudioDoc* doc = DocWith(samples, 44100, 2);
    CWaveView* view = ViewOf(doc);
    Select(view, 1000, 3000);
    ASSERT_TRUE(Enabled(view, ID_EDIT_MUTE));
    Run(view, ID_EDIT_MUTE);
    // 2000 frames of two channels are 4000 interleaved zeros between the untouched parts.
    EXPECT_EQ(Samples(doc->GetWave()), Join(Join(Frames(samples, 0, 1000, 2), std::vector<float>(4000, 0.0f)),
                                            Frames(samples, 3000, 6000, 2)));
    // One channel of two: the mute task, one undo step of its own.
    const std::vector<float> before = Samples(doc->GetWave());
    Select(view, 4000, 5000);
    // With one channel of two the mute becomes a task, finished here as the view's timer would.
    view->GetDisplay()->SetChannelMask(0x1);
    ASSERT_TRUE(Enabled(view, ID_EDIT_MUTE));
    Run(view, ID_EDIT_MUTE);
    FinishTask(doc);
    const std::vector<float> after = Samples(doc->GetWave());
    EXPECT_EQ(ChannelOf(after, 2, 1), ChannelOf(before, 2, 1));
    EXPECT_EQ(ChannelOf(Frames(after, 4000, 5000, 2), 2, 0), std::vector<float>(1000, 0.0f));
    // Frame 3999, just before the selection, keeps its left sample: the mute begins exactly at
    // 4000.
    EXPECT_EQ(ChannelOf(Frames(after, 3999, 4000, 2), 2, 0), ChannelOf(Frames(before, 3999, 4000, 2), 2, 0));
    std::vector<std::string> undo;
    doc->GetUndoDescriptions(undo);
    EXPECT_EQ(undo.back(), "Stummschalten");
    // One step for the first mute, one for the task.
    EXPECT_EQ(undo.size(), 2u);
    Select(view, 1000, 1000);
    view->GetDisplay()->SetChannelMask(0x3);
    // Nothing selected, nothing to mute, even with both channels chosen.
    EXPECT_FALSE(Enabled(view, ID_EDIT_MUTE));
}

TEST_F(ViewTest, CommandsWhoseDialogsOrTasksAreMissingShowDisabled) {
    CAudioDoc* doc = DocWith(Ramp(6000, 1));
    CWaveView* view = ViewOf(doc);
    Select(view, 100, 200);
    // Both stay gray although a selection exists, which other edits accept.
    for (UINT id : {ID_EDIT_CD_FROM_REGIONS, ID_EDIT_INTERPOLATE})
        EXPECT_FALSE(Enabled(view, id)) << id;
}

TEST_F(ViewTest, InsertFilesPutsEachChosenFileAtTheCursor) {
    const std::string folder = dochar::ScratchFolder("InsertFilesPutsEachChosenFileAtTheCursor");
    // Two mono files of 300 and 500 frames at a constant 0.25, queued as the answers the file
    // dialog will give.
    for (auto [name, frames] : {std::pair<const char*, int>{"a.wav", 300}, {"b.wav", 500}}) {
        const std::string path = folder + "/" + name;
        ASSERT_TRUE(dochar::WriteWav(path, dochar::MakeAudio(std::vector<float>(std::size_t(frames), 0.25f), 44100, 1)));
        docHost.chosenFiles.push_back(path);
    }
    CAudioDoc* doc = DocWith(std::vector<float>(6000, 0.0f));
    CWaveView* view = ViewOf(doc);
    view->SetCursor(1000);
    ASSERT_TRUE(Enabled(view, ID_EDIT_INSERT_FILES));
    Run(view, ID_EDIT_INSERT_FILES);
    EXPECT_EQ(docHost.fileDialogTitles, std::vector<std::string>{"Audiodatei einfügen"});
    // 6000 + 300 + 500 frames.
    EXPECT_EQ(doc->GetLength(), 6800);
    const std::vector<float> samples = Samples(doc->GetWave());
    EXPECT_EQ(samples[999], 0.0f);
    // The inserted samples pass through WAV files, so they are compared within 1e-3; one channel,
    // so sample index and frame agree.
    EXPECT_NEAR(samples[1000], 0.25f, 1e-3f);
    EXPECT_NEAR(samples[1799], 0.25f, 1e-3f);
    EXPECT_EQ(samples[1800], 0.0f) << "no region, nothing but the two files";
    std::vector<std::string> undo;
    doc->GetUndoDescriptions(undo);
    EXPECT_EQ(undo.size(), 2u) << "one step per file";
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing at the test's end.
    std::filesystem::remove_all(folder, ec);
}

// Stille einfügen: the length typed becomes frames by the silence rule (single precision,
// truncated); a length shorter than one frame changes nothing and leaves no undo step.
TEST_F(ViewTest, InsertSilenceAddsTheFramesOfTheTypedLength) {
    const struct {
        const char* typed;
        std::int64_t added;
    } cases[] = {{"2.345", 103414}, {"0,5", 22050}, {"0.00001", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        CAudioDoc* doc = DocWith(Ramp(1000, 1));
        ASSERT_NE(doc, nullptr);
        CWaveView* view = ViewOf(doc);
        view->SetCursor(500);
        // The answer is registered before the command, since the command opens the dialog modally
        // and waits on it.
        prompt.OperateModal([&](CDialog& d) {
            d.SetDlgItemText(CInsertSilenceDlg::kLength, c.typed);
            d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
        });
        Run(view, ID_EDIT_INSERT_SILENCE);
        EXPECT_EQ(Length(doc), 1000 + c.added);
        std::vector<std::string> undo;
        doc->GetUndoDescriptions(undo);
        // A zero length leaves no undo step behind.
        EXPECT_EQ(undo.size(), c.added > 0 ? 1u : 0u);
    }
}

// ---- selection and channels --------------------------------------------------------------------------------

TEST_F(ViewTest, ChannelButtonsNeverSwitchOffTheLastChannel) {
    CAudioDoc* doc = DocWith(Ramp(6000, 2), 44100, 2);
    CWaveView* view = ViewOf(doc);
    view->OnEraseBkgnd(nullptr);  // lays out the buttons (nothing is drawn headless)
    ASSERT_EQ(view->GetChannelButtons().size(), 2u);
    auto click = [&](int channel) {
        const RECT r = view->GetChannelButtons()[std::size_t(channel)];
        // Clicks two pixels inside the button's top left corner.
        view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 2, r.top + 2));
    };
    click(0);  // both selected: the left one goes
    EXPECT_EQ(view->GetSelectedChannels(), 0x2);
    click(1);  // the only one stays
    EXPECT_EQ(view->GetSelectedChannels(), 0x2);
    click(0);
    EXPECT_EQ(view->GetSelectedChannels(), 0x3);
    // A quick second click comes as a double click and toggles again.
    click(0);
    const RECT left = view->GetChannelButtons()[0];
    view->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(left.left + 2, left.top + 2));
    // The single click took the left channel away and the double click puts it back: 0x2, then
    // 0x3.
    EXPECT_EQ(view->GetSelectedChannels(), 0x3);

    // The menu's channel items switch freely and carry check marks.
    Run(view, ID_CHANNEL_FIRST + 1);
    // Item FIRST + 1 is the right channel; toggling it off leaves the left, 0x1.
    EXPECT_EQ(view->GetSelectedChannels(), 0x1);
    EXPECT_EQ(Update(view, ID_CHANNEL_FIRST).m_check, 1);
    EXPECT_EQ(Update(view, ID_CHANNEL_FIRST + 1).m_check, 0);
    // A stereo document has no third channel.
    EXPECT_FALSE(Enabled(view, ID_CHANNEL_FIRST + 2));
    Run(view, ID_CHANNEL_FIRST);
    // Unlike the buttons, the menu lets the last channel go, leaving none.
    EXPECT_EQ(view->GetSelectedChannels(), 0);
    EXPECT_FALSE(Enabled(view, ID_CHANNEL_FIRST));  // "Vorne links" with nothing selected
    EXPECT_TRUE(Enabled(view, ID_SELECT_ALL_CHANNELS));
    Run(view, ID_SELECT_ALL);
    EXPECT_EQ(view->GetSelectedChannels(), 0x3);
    // Select all also takes every frame.
    EXPECT_EQ(view->GetSelection(), CSection(0, 6000));
}

TEST_F(ViewTest, AudioArrivingAfterItsHintHasItsChannelsSelected) {
    // The document tells its views of new audio before the audio is in place.
    auto* doc = static_cast<CAudioDoc*>(waveTemplate->OpenDocumentFile(""));
    ASSERT_NE(doc, nullptr);
    CWaveView* view = ViewOf(doc);
    CComPtr<IWaveData> audio = dochar::MakeAudio(Ramp(5000, 2), 44100, 2);
    doc->LoadAudioData(audio);
    EXPECT_EQ(view->GetLength(), 5000);  // the display notices the audio
    // All channels of the arriving audio are selected, mask 3.
    EXPECT_EQ(view->GetSelectedChannels(), 0x3);
    // Later the user's choice stays.
    view->GetDisplay()->SetChannelMask(0x1);
    doc->UpdateAllViews(nullptr, CAudioDoc::kHintAll);
    EXPECT_EQ(view->GetSelectedChannels(), 0x1);
}

TEST_F(ViewTest, RecoveredStereoAudioGivesTheLevelRulerTwoChannels) {
    // Recovery opens an empty document and inserts a wave assigned from the recovered
    // audio in one edit; no hint follows, the display notices when it next draws.
    auto* doc = static_cast<CAudioDoc*>(waveTemplate->OpenDocumentFile(""));
    ASSERT_NE(doc, nullptr);
    CWaveView* view = ViewOf(doc);
    view->MoveWindow(0, 0, 800, 400);
    CComPtr<IWaveData> data = dochar::MakeAudio(Ramp(5000, 2), 44100, 2);
    CComPtr<IEditableWave> recovered;
    ASSERT_EQ(recovered.CoCreateInstance(CLSID_EditableWave, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    ASSERT_EQ(recovered->Assign(data, 0, 5000), S_OK);
    IEditableWave* wave = doc->GetWave();
    // The insert is wrapped in a single BeginEdit … EndEdit, as the recovery does.
    ASSERT_EQ(wave->BeginEdit(0, nullptr), S_OK);
    ASSERT_EQ(wave->InsertWave(0, recovered), S_OK);
    ASSERT_EQ(wave->EndEdit(), S_OK);
    EXPECT_EQ(view->GetLength(), 5000);

    auto* ruler = dynamic_cast<LevelRulerControl*>(view->GetLevelRuler());
    ASSERT_NE(ruler, nullptr);
    // The ruler's channel count follows the wave without any hint.
    EXPECT_EQ(ruler->Settings().channels, 2);
}

TEST_F(ViewTest, ChannelButtonsOfMonoAndStereoAndTheirPlaces) {
    CAudioDoc* mono = DocWith(Ramp(44100, 1));
    CWaveView* view = ViewOf(mono);
    // A mono document's one button uses the centre picture.
    EXPECT_EQ(view->GetChannelBitmapId(0), IDB_CHANNEL_CENTRE);
    // With one channel there is nothing more to select.
    EXPECT_FALSE(Enabled(view, ID_SELECT_ALL_CHANNELS));
    CAudioDoc* stereo = DocWith(Ramp(44100, 2), 44100, 2);
    CWaveView* second = ViewOf(stereo);
    EXPECT_EQ(second->GetChannelBitmapId(0), IDB_CHANNEL_FRONT_LEFT);
    EXPECT_EQ(second->GetChannelBitmapId(1), IDB_CHANNEL_FRONT_RIGHT);

    // Lays out the buttons headless before each measurement, as in the channel button test.
    second->OnEraseBkgnd(nullptr);
    const LONG wholeTop = second->GetChannelButtons().at(1).top;
    Run(second, ID_ZOOM_IN);
    second->OnEraseBkgnd(nullptr);
    EXPECT_LT(second->GetChannelButtons().at(1).top, wholeTop);  // room for the scroll bar
    Run(second, ID_VIEW_ALL);
    second->OnEraseBkgnd(nullptr);
    // Showing the whole audio again puts the button back in its first place.
    EXPECT_EQ(second->GetChannelButtons().at(1).top, wholeTop);
}

TEST_F(ViewTest, ZeroCrossingsWidenTheSelection) {
    // Rising edges at 1000 and 5000.
    std::vector<float> square(44100, -0.5f);
    std::fill(square.begin() + 1000, square.begin() + 3000, 0.5f);
    std::fill(square.begin() + 5000, square.end(), 0.5f);
    CAudioDoc* doc = DocWith(square);
    CWaveView* view = ViewOf(doc);
    Select(view, 2000, 4000);
    Run(view, ID_SELECT_ZERO_CROSSINGS);
    // Each end moves outward to the nearest rising edge: the start from 2000 back to 1000, the end
    // from 4000 on to 5000; the falling edge at 3000 inside does not stop it.
    EXPECT_EQ(view->GetSelection(), CSection(1000, 5000));
    // The cursor goes to the new start.
    EXPECT_EQ(view->GetCursor(), 1000);

    CAudioDoc* empty = DocWith({});
    // No audio, no crossings to look for.
    EXPECT_FALSE(Enabled(ViewOf(empty), ID_SELECT_ZERO_CROSSINGS));
}

TEST_F(ViewTest, HistoriesGoBackInsideTheAudio) {
    CAudioDoc* doc = DocWith(Ramp(10000, 1));
    CWaveView* view = ViewOf(doc);
    // Both histories start empty.
    EXPECT_FALSE(Enabled(view, ID_VIEW_LAST));
    EXPECT_FALSE(Enabled(view, ID_SELECT_LAST));
    view->GetDisplay()->SetViewStart(6000);
    view->GetDisplay()->SetViewEnd(9000);
    Run(view, ID_ZOOM_OUT);
    // Zooming out stores the range shown before it.
    ASSERT_EQ(view->GetViewHistory().back(), CSection(6000, 9000));
    // The audio gets shorter; the old range comes back shifted inside it, its length kept.
    Select(view, 0, 4000);
    Run(view, ID_EDIT_DELETE);
    // The edit does not change the stored entry; only going back fits it into the audio.
    ASSERT_EQ(view->GetViewHistory().back(), CSection(6000, 9000));
    Run(view, ID_VIEW_LAST);
    // 6000 frames are left, so 6000 … 9000 moves back to end at 6000, keeping its 3000 frames.
    EXPECT_EQ(view->GetViewRange(), CSection(3000, 6000));

    // Selections the user replaced, newest last; going back sets the cursor too.
    ControlEvent e;
    e.childId = IDC_WAVE_DISPLAY;
    e.dispid = DISPID_WAVE_EVENT_SELECTIONCHANGING;
    e.args = {CComVariant(ULONG(0)), CComVariant(ULONG(5000)), CComVariant(ULONG(0)), CComVariant(ULONG(8000))};
    // The display's event reports the selection being replaced, which the view keeps in its
    // selection history.
    view->OnControlEvent(e);
    EXPECT_TRUE(Enabled(view, ID_SELECT_LAST));
    Run(view, ID_SELECT_LAST);
    EXPECT_EQ(view->GetSelection(), CSection(3000, 6000));
    EXPECT_EQ(view->GetCursor(), 3000);
    // Going back takes the entry out of the history.
    EXPECT_TRUE(view->GetSelectionHistory().empty());
}

TEST_F(ViewTest, ToolbarAllAndBackFollowTheEditMode) {
    CAudioDoc* doc = DocWith(Ramp(10000, 2), 44100, 2);
    CWaveView* view = ViewOf(doc);
    view->GetDisplay()->SetChannelMask(0x1);
    Run(view, ID_TOOL_ALL);  // selection mode: everything, the channels as they are
    EXPECT_EQ(view->GetSelection(), CSection(0, 10000));
    EXPECT_EQ(view->GetSelectedChannels(), 0x1);
    // Everything is already selected, so the button has nothing left to do.
    EXPECT_FALSE(Enabled(view, ID_TOOL_ALL));

    Run(view, ID_MODE_ZOOM);
    EXPECT_EQ(Update(view, ID_MODE_ZOOM).m_radio, true);
    EXPECT_FALSE(Enabled(view, ID_TOOL_ALL));  // the whole audio is shown
    Run(view, ID_ZOOM_IN);
    // Zoomed in, part of the audio is hidden, so All and Back become enabled.
    EXPECT_TRUE(Enabled(view, ID_TOOL_ALL));
    EXPECT_TRUE(Enabled(view, ID_TOOL_BACK));
    Run(view, ID_TOOL_ALL);
    // In zoom mode All shows the whole audio instead of selecting it.
    EXPECT_EQ(view->GetViewRange(), CSection(0, 10000));

    Run(view, ID_MODE_SCRUB);
    EXPECT_EQ(view->GetEditMode(), CWaveView::kScrubMode);
    // In scrub mode neither button is offered.
    EXPECT_FALSE(Enabled(view, ID_TOOL_ALL));
    EXPECT_FALSE(Enabled(view, ID_TOOL_BACK));
    Run(view, ID_MODE_SELECT);
    EXPECT_EQ(view->GetEditMode(), CWaveView::kSelectMode);
}

TEST_F(ViewTest, ZoomAndSelectionViewLimits) {
    CAudioDoc* doc = DocWith(Ramp(1000, 1));
    CWaveView* view = ViewOf(doc);
    Select(view, 10, 11);
    EXPECT_FALSE(Enabled(view, ID_VIEW_SELECTION));  // one frame
    Run(view, ID_VIEW_SELECTION);
    // Run while disabled, it changes nothing: all 1000 frames stay shown.
    EXPECT_EQ(view->GetViewRange(), CSection(0, 1000));
    Select(view, 10, 110);
    Run(view, ID_VIEW_SELECTION);
    EXPECT_EQ(view->GetViewRange(), CSection(10, 110));
    // 100 frames shown is as far as zooming in goes.
    EXPECT_FALSE(Enabled(view, ID_ZOOM_IN));  // 100 frames shown
    EXPECT_TRUE(Enabled(view, ID_ZOOM_OUT));
}

TEST_F(ViewTest, CursorJumpsToAnchorsAndEnds) {
    CAudioDoc* doc = DocWith(Ramp(10000, 1));
    CWaveView* view = ViewOf(doc);
    CComQIPtr<IAnchorList> anchors(doc->GetWave());
    // Markers are added out of order; the jumps below go by position, not by order of adding.
    for (LONGLONG p : {3000, 1000, 6000}) {
        CComPtr<IBaseAnchor> marker;
        ASSERT_EQ(marker.CoCreateInstance(CLSID_Marker), S_OK);
        marker->SetPosition(p);
        anchors->Add(marker, nullptr);
    }
    view->SetCursor(3000);
    // The marker at the cursor itself is passed over: from 3000 the next is 6000.
    Run(view, ID_CURSOR_NEXT_MARKER);
    EXPECT_EQ(view->GetCursor(), 6000);
    Run(view, ID_CURSOR_NEXT_MARKER);
    // No marker lies after 6000, so the cursor stays.
    EXPECT_EQ(view->GetCursor(), 6000);
    Run(view, ID_CURSOR_PREVIOUS_MARKER);
    // Back to the nearest marker before 6000, which is 3000, not 1000.
    EXPECT_EQ(view->GetCursor(), 3000);
    Run(view, ID_CURSOR_END);
    EXPECT_EQ(view->GetCursor(), 10000);
    // At the end of the 10000 frames there is nowhere further to go.
    EXPECT_FALSE(Enabled(view, ID_CURSOR_END));
    EXPECT_TRUE(Enabled(view, ID_CURSOR_START));
}

// ---- tasks, playback and timers ----------------------------------------------------------------------------

TEST_F(ViewTest, ATaskDisablesWhatChangesTheWaveAndTheTimerEndsIt) {
    CAudioDoc* doc = DocWith(Ramp(10000, 1));
    CWaveView* view = ViewOf(doc);
    // A second window on the same document.
    CFrameWnd* other = waveTemplate->CreateNewFrame(doc, nullptr);
    ASSERT_NE(other, nullptr);
    other->InitialUpdateFrame(doc, true);
    auto* second = static_cast<CWaveView*>(doc->GetViews().back());
    ASSERT_NE(second, view);
    EXPECT_EQ(second->GetLength(), 10000);

    Select(view, 1000, 2000);
    Run(view, ID_EDIT_COPY);
    // The copy fills the clipboard so paste and overwrite can be enabled below; the delete leaves
    // a step for undo.
    Run(view, ID_EDIT_DELETE);
    // The delete left the selection at its edit point.
    Select(view, 1000, 2000);
    const std::vector<UINT> changing{ID_EDIT_CUT,  ID_EDIT_PASTE, ID_EDIT_OVERWRITE, ID_EDIT_DELETE,
                                     ID_EDIT_CROP, ID_EDIT_MUTE,  ID_EDIT_UNDO};
    for (UINT id : changing) EXPECT_TRUE(Enabled(view, id)) << id;

    auto* task = new GateTask;
    // Starting the task starts the task timer in every view of the document and puts a task pane
    // into the frame.
    ASSERT_TRUE(doc->StartTask(task));
    EXPECT_TRUE(host.IsTimerRunning(view, kTaskTimer));
    EXPECT_TRUE(host.IsTimerRunning(second, kTaskTimer));
    EXPECT_EQ(FrameOf(view)->taskPanes, 1);
    for (UINT id : changing) EXPECT_FALSE(Enabled(view, id)) << id;
    // Copy only reads the wave, so it stays enabled during the task.
    EXPECT_TRUE(Enabled(view, ID_EDIT_COPY));
    Run(view, ID_EDIT_DELETE);
    Run(view, ID_EDIT_UNDO);
    // The delete and undo sent while disabled are ignored: still 10000 − 1000 = 9000 frames.
    EXPECT_EQ(Length(doc), 9000);

    // 300 ms of ticks do not end a task that has not finished.
    host.AdvanceTime(300);
    EXPECT_TRUE(doc->HasTask());  // still running
    task->Release();
    ASSERT_TRUE(testcommon::RunTaskToEnd(*doc->GetTask()));
    // The first 100 ms after the end clear the task from the document; the timers stop only after
    // another 100 ms.
    host.AdvanceTime(100);
    EXPECT_FALSE(doc->HasTask());
    host.AdvanceTime(100);
    EXPECT_FALSE(host.IsTimerRunning(view, kTaskTimer));
    EXPECT_FALSE(host.IsTimerRunning(second, kTaskTimer));
    // Both frames are back on their own panes, whichever view finished the task.
    EXPECT_EQ(FrameOf(view)->viewPanes, 1);
    EXPECT_EQ(FrameOf(second)->viewPanes, 1);
    for (UINT id : changing) EXPECT_TRUE(Enabled(view, id)) << id;
}

TEST_F(ViewTest, PlaybackDisablesEditsInEveryWindowOfTheDocument) {
    CAudioDoc* doc = DocWith(Ramp(44100 * 3, 1));
    CWaveView* view = ViewOf(doc);
    CFrameWnd* other = waveTemplate->CreateNewFrame(doc, nullptr);
    other->InitialUpdateFrame(doc, true);
    auto* second = static_cast<CWaveView*>(doc->GetViews().back());
    Select(second, 1000, 2000);
    Run(second, ID_EDIT_COPY);
    EXPECT_TRUE(Enabled(second, ID_EDIT_CUT));

    // Playback starts in the first window only.
    Run(view, ID_TRANSPORT_PLAY_ALL);
    ASSERT_TRUE(view->IsPlaying());
    EXPECT_TRUE(CWaveView::IsOutputPlaying() || view->IsPlaying());
    for (UINT id : {ID_EDIT_CUT, ID_EDIT_PASTE, ID_EDIT_DELETE, ID_EDIT_CROP, ID_EDIT_MUTE})
        EXPECT_FALSE(Enabled(second, id)) << id;
    EXPECT_TRUE(Enabled(second, ID_EDIT_COPY));
    EXPECT_TRUE(Enabled(view, ID_TRANSPORT_STOP));
    // Stop is offered only in the window that plays.
    EXPECT_FALSE(Enabled(second, ID_TRANSPORT_STOP));
    Run(second, ID_EDIT_CUT);
    // The cut sent to the second window during playback is ignored, leaving all 3 × 44100 = 132300
    // frames.
    EXPECT_EQ(Length(doc), 44100 * 3);

    Run(view, ID_TRANSPORT_STOP);
    EXPECT_FALSE(view->IsPlaying());
    // Once stopped, edits are allowed again in the other window.
    EXPECT_TRUE(Enabled(second, ID_EDIT_CUT));
}

// The program's device change hands each document's wave the new driver; an open
// display must play through it and let the old device go.
TEST_F(ViewTest, ADeviceChangeReachesTheOpenDisplayAndReleasesTheOldDevice) {
    CAudioDoc* doc = DocWith(Ramp(44100 * 3, 1));
    CWaveView* view = ViewOf(doc);
    auto playing = [](IAudioOutputDriver* d) {
        VARIANT_BOOL on = VARIANT_FALSE;
        d->IsPlaying(&on);
        return on != VARIANT_FALSE;
    };
    // AddRef then Release returns the count as it stood before, leaving it unchanged.
    auto references = [](IUnknown* u) {
        u->AddRef();
        return u->Release();
    };
    Run(view, ID_TRANSPORT_PLAY_ALL);
    ASSERT_TRUE(view->IsPlaying());
    EXPECT_TRUE(playing(docHost.driver));
    Run(view, ID_TRANSPORT_STOP);

    CComPtr<IAudioOutputDriver> old = docHost.driver, fresh;
    ASSERT_EQ(fresh.CoCreateInstance(CLSID_NullOutputDriver, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    // The host and the document both get the new driver, as the program's device change does.
    docHost.driver = fresh;
    doc->SetOutputDriver(fresh);

    Run(view, ID_TRANSPORT_PLAY_ALL);
    ASSERT_TRUE(view->IsPlaying());
    EXPECT_TRUE(playing(fresh));
    // The second playback does not use the old driver.
    EXPECT_FALSE(playing(old));
    Run(view, ID_TRANSPORT_STOP);
    // 1 means only `old`, this test's pointer, still holds the old driver; the document and its
    // display let it go.
    EXPECT_EQ(references(old), 1u);  // this test's own
}

TEST_F(ViewTest, WindingMovesTheCursorUntilPlaybackOrStop) {
    CAudioDoc* doc = DocWith(Ramp(44100, 1));
    CWaveView* view = ViewOf(doc);
    view->SetCursor(22050);
    Run(view, ID_TRANSPORT_FAST_FORWARD);
    EXPECT_EQ(view->GetWindState(), CWaveView::kFastForwarding);
    // While fast forwarding, rewind is disabled and the fast forward item is checked.
    EXPECT_FALSE(Enabled(view, ID_TRANSPORT_REWIND));
    EXPECT_EQ(Update(view, ID_TRANSPORT_FAST_FORWARD).m_check, 1);
    EXPECT_TRUE(Enabled(view, ID_TRANSPORT_STOP));
    host.AdvanceTime(40);
    // Each 20 ms tick moves the cursor 4410 frames, a tenth of a second at 44100 Hz; 40 ms are two
    // ticks: 22050 + 8820 = 30870.
    EXPECT_EQ(view->GetCursor(), 22050 + 2 * 4410);
    host.AdvanceTime(200);
    EXPECT_EQ(view->GetCursor(), 44100);  // never past the end
    Run(view, ID_TRANSPORT_REWIND);       // the other direction waits for Stop or Pause
    EXPECT_EQ(view->GetWindState(), CWaveView::kFastForwarding);
    Run(view, ID_TRANSPORT_PAUSE);
    // Pause ends the winding and stops its timer.
    EXPECT_EQ(view->GetWindState(), CWaveView::kNotWinding);
    EXPECT_FALSE(host.IsTimerRunning(view, kWindTimer));

    Run(view, ID_TRANSPORT_REWIND);
    host.AdvanceTime(20);
    // One tick back from the end: 44100 − 4410 = 39690.
    EXPECT_EQ(view->GetCursor(), 44100 - 4410);
    // Playback starting while rewinding ends the winding at the next tick.
    Select(view, 0, 0);
    Run(view, ID_TRANSPORT_PLAY_ALL);
    ASSERT_TRUE(view->IsPlaying());
    host.AdvanceTime(20);
    EXPECT_EQ(view->GetWindState(), CWaveView::kNotWinding);
    EXPECT_FALSE(host.IsTimerRunning(view, kWindTimer));
    Run(view, ID_TRANSPORT_STOP);
    view->SetCursor(1000);
    Run(view, ID_TRANSPORT_REWIND);
    // From 1000, 100 ms of rewinding would be five steps of 4410 frames back; the cursor stops at
    // 0.
    host.AdvanceTime(100);
    EXPECT_EQ(view->GetCursor(), 0);  // never below the start
}

// ---- hints and the zoom bar ----------------------------------------------------------------------------------

TEST_F(ViewTest, HintsSetTheRulersAndTheSelection) {
    CAudioDoc* doc = DocWith(Ramp(20000, 2), 44100, 2);
    CWaveView* view = ViewOf(doc);
    // Changes the zoom on the display alone; the full hint then makes the view carry it into its
    // rulers.
    view->GetDisplay()->SetVerticalZoom(200);
    doc->UpdateAllViews(nullptr, CAudioDoc::kHintAll);
    LONG minimum = 0, maximum = 0;
    view->GetLevelRuler()->GetMinimum(&minimum);
    view->GetLevelRuler()->GetMaximum(&maximum);
    // At 200 % the level ruler spans −50 … 50.
    EXPECT_EQ(minimum, -50);
    EXPECT_EQ(maximum, 50);
    LONGLONG rate = 0;
    view->GetTimeRuler()->GetSampleRate(&rate);
    EXPECT_EQ(rate, 44100);

    CSectionHint hint(CSection(300, 900));
    // A section hint sets every view's selection to its range.
    doc->UpdateAllViews(nullptr, CAudioDoc::kHintSection, &hint);
    EXPECT_EQ(view->GetSelection(), CSection(300, 900));
    // The text is built from the document's rate, resolution and channel count.
    EXPECT_EQ(view->GetFormatText(), "44100 Hz, 16 Bits, stereo");
}

// Bearbeiten › Format konvertieren from 44.1 to 48 kHz: cursor and selection keep their
// times, as the markers do, also when the conversion is undone and redone, and a paste
// right after lands at the cursor's time.
TEST_F(ViewTest, ARateConversionKeepsCursorAndSelectionAtTheirTimes) {
    CAudioDoc* doc = DocWith(Ramp(44100, 2), 44100, 2);
    ASSERT_NE(doc, nullptr);
    CWaveView* view = ViewOf(doc);
    Select(view, 11025, 22050);  // 0.25 … 0.5 s
    view->SetCursor(33075);      // 0.75 s
    // Registered before the command, which opens the dialog modally.
    prompt.OperateModal([&](CDialog& d) {
        d.SetDlgItemText(CSampleFormatDlg::kRate, "48000");
        d.GetDlgItem(CSampleFormatDlg::kChannels)->SetCurSel(1);
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
    });
    ASSERT_TRUE(Enabled(view, ID_EDIT_CONVERT_FORMAT));
    Run(view, ID_EDIT_CONVERT_FORMAT);
    // The conversion runs as a task, finished here as the view's timer would.
    FinishTask(doc);
    ASSERT_EQ(doc->GetSampleRate(), 48000);
    ASSERT_EQ(Length(doc), 48000);
    // Times kept: 11025 × 48000 / 44100 = 12000, 22050 becomes 24000, and the cursor's 33075
    // becomes 36000.
    EXPECT_EQ(view->GetSelection(), CSection(12000, 24000));
    EXPECT_EQ(view->GetCursor(), 36000);

    // Undone from near the end, which the shorter audio would clamp to if taken as frames.
    view->SetCursor(46080);  // 0.96 s
    Run(view, ID_EDIT_UNDO);
    ASSERT_EQ(doc->GetSampleRate(), 44100);
    EXPECT_EQ(view->GetSelection(), CSection(11025, 22050));
    // 46080 × 44100 / 48000 = 42336, inside the 44100 frames; taken as a frame number, 46080 would
    // lie past the end.
    EXPECT_EQ(view->GetCursor(), 42336);
    view->SetCursor(33075);
    Run(view, ID_EDIT_REDO);
    ASSERT_EQ(doc->GetSampleRate(), 48000);
    EXPECT_EQ(view->GetSelection(), CSection(12000, 24000));
    // Redo converts the positions the same way as the first conversion.
    EXPECT_EQ(view->GetCursor(), 36000);

    Run(view, ID_EDIT_COPY);
    const std::vector<float> before = Samples(doc->GetWave());
    Run(view, ID_EDIT_PASTE);
    // The 12000 copied frames go in at the cursor, 36000, for 60000 frames in all.
    EXPECT_EQ(Samples(doc->GetWave()),
              Join(Join(Frames(before, 0, 36000, 2), Frames(before, 12000, 24000, 2)), Frames(before, 36000, 48000, 2)));
}

TEST_F(ViewTest, ZoomBarShowsAndGivesTheVerticalZoom) {
    CZoomBar bar;
    ASSERT_TRUE(bar.Create(main, CZoomBar::IDD, WS_CHILD | WS_VISIBLE, 59394));
    CWnd* combo = bar.GetDialog().GetDlgItem(CZoomBar::kComboId);
    ASSERT_NE(combo, nullptr);
    // The bar created as a child of the main frame is the one FindMainZoomBar returns.
    EXPECT_EQ(CZoomBar::FindMainZoomBar(), &bar);

    bar.SetVerticalZoom(1000);
    EXPECT_EQ(combo->GetLBText(combo->GetCurSel()), "1000%");  // not "100%"
    EXPECT_EQ(combo->GetWindowText(), "1000%");
    bar.SetVerticalZoom(250);
    EXPECT_EQ(combo->GetCurSel(), 3);  // the list's choice stays
    EXPECT_EQ(combo->GetWindowText(), "250%");
    // With no list item chosen, the value is read from the box's text.
    combo->SetCurSel(-1);
    for (auto [typed, percent] : std::vector<std::pair<std::string, int>>{{"150", 150}, {"abc", 1}, {"0", 1}}) {
        combo->SetWindowText(typed);
        // Text that is no number, and zero, both give 1, the smallest zoom.
        EXPECT_EQ(bar.GetVerticalZoom(), percent) << typed;
    }

    // The active view follows the box, and shows its own zoom in it.
    CAudioDoc* doc = DocWith(Ramp(1000, 1));
    CWaveView* view = ViewOf(doc);
    combo->SetCurSel(1);  // "200%"
    // A selection change in the box reaches the main frame, which hands the zoom to the active
    // view.
    main->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_VERTICAL_ZOOM, CBN_SELCHANGE));
    LONG vz = 0;
    view->GetDisplay()->GetVerticalZoom(&vz);
    EXPECT_EQ(vz, 200);
    LONG maximum = 0;
    view->GetLevelRuler()->GetMaximum(&maximum);
    // The level ruler follows, ±50 at 200 % as in the hint test.
    EXPECT_EQ(maximum, 50);
    view->GetDisplay()->SetVerticalZoom(500);
    // Activation writes the view's own zoom back into the box.
    view->OnActivateView(true, view, view);
    EXPECT_EQ(combo->GetWindowText(), "500%");
}

TEST_F(ViewTest, ContextMenuOffersTheViewsCommands) {
    CAudioDoc* doc = DocWith(Ramp(1000, 1));
    CWaveView* view = ViewOf(doc);
    Select(view, 0, 500);
    // The host's next popup returns this command as if the user had chosen it.
    host.SetNextPopupChoice(ID_EDIT_DELETE);
    ControlEvent e;
    e.childId = IDC_WAVE_DISPLAY;
    e.dispid = DISPID_WAVE_EVENT_CONTEXTMENU;
    view->OnControlEvent(e);
    ASSERT_FALSE(host.LastPopupTexts().empty());
    // The popup's first item is the cut command with its shortcut.
    EXPECT_EQ(host.LastPopupTexts().front(), "A&usschneiden\tStrg+X");
    // The chosen delete removed the 500 selected frames.
    EXPECT_EQ(Length(doc), 500);
}

// Each window's context menu grays its items by that window's own selection, whichever
// window of the document is the active one.
TEST_F(ViewTest, ContextMenuItemsFollowTheirOwnWindow) {
    CAudioDoc* doc = DocWith(Ramp(20000, 1));
    CWaveView* first = ViewOf(doc);
    Run(main, ID_WINDOW_NEW);
    ASSERT_EQ(doc->GetViews().size(), 2u);
    auto* second = static_cast<CWaveView*>(doc->GetViews()[1]);
    ASSERT_EQ(main->MDIGetActive(), second->GetParentFrame());
    ControlEvent e;
    e.childId = IDC_WAVE_DISPLAY;
    e.dispid = DISPID_WAVE_EVENT_CONTEXTMENU;
    const CSection none(0, 0), some(1000, 3000);
    struct Case {
        CSection first, second;
    } cases[] = {{none, some}, {some, none}};
    for (const Case& c : cases) {
        Select(first, c.first.m_start, c.first.m_end);
        Select(second, c.second.m_start, c.second.m_end);
        for (CWaveView* view : {first, second}) {
            const bool selected = (view == first ? c.first : c.second).GetLength() > 0;
            SCOPED_TRACE(std::string(view == first ? "first" : "second") + (selected ? ", selection" : ", none"));
            // Choice 0 picks no item, so the popup is only looked at.
            host.SetNextPopupChoice(0);
            view->OnControlEvent(e);
            // Wraps the captured popup in a menu resource so FindCommand can search it.
            const MenuResource shown{0, {host.LastPopup()}};
            for (UINT id : {ID_EDIT_CUT, ID_EDIT_DELETE}) {
                const MenuItem* item = shown.FindCommand(id);
                ASSERT_NE(item, nullptr) << id;
                // Gray exactly when this window's own selection is empty, whichever window is
                // active.
                EXPECT_EQ(item->grayed, !selected) << id;
            }
        }
    }
}

TEST_F(ViewTest, DroppedAudioIsPastedAtTheCursor) {
    CAudioDoc* doc = DocWith(Ramp(4000, 1));
    CWaveView* view = ViewOf(doc);
    CComPtr<IEditableWave> dropped;
    dropped.CoCreateInstance(CLSID_EditableWave);
    CComPtr<IWaveData> audio = dochar::MakeAudio(std::vector<float>(100, 0.25f), 44100, 1);
    dropped->Assign(audio, 0, 100);
    view->SetCursor(1000);

    ControlEvent e;
    e.childId = IDC_WAVE_DISPLAY;
    e.dispid = DISPID_WAVE_EVENT_AUDIODROPPED;
    // Only the second argument, the dropped wave, is changed below.
    e.args = {CComVariant(ULONG(0)), CComVariant(static_cast<IUnknown*>(dropped)), CComVariant(ULONG(0)),
              CComVariant(ULONG(0)), CComVariant(LONG(1)), CComVariant(1, VT_I2)};
    view->OnControlEvent(e);
    // The dropped wave itself becomes the clipboard's and is then pasted at the cursor.
    EXPECT_EQ(GetClipboardWave(), dropped.p);
    EXPECT_EQ(Length(doc), 4100);
    // 1050 lies inside the inserted 1000 … 1100; with one channel, sample index and frame agree.
    EXPECT_EQ(Samples(doc->GetWave())[1050], 0.25f);

    // Nothing dropped: nothing happens and the clipboard keeps its wave.
    e.args[1] = CComVariant(static_cast<IUnknown*>(nullptr));
    view->OnControlEvent(e);
    EXPECT_EQ(GetClipboardWave(), dropped.p);
    EXPECT_EQ(Length(doc), 4100);
}

}  // namespace
