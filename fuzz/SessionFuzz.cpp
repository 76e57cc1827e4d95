// Session files (".msf") on arbitrary bytes through the session document's reader, with
// the engine's classes registered; questions are declined, messages acknowledged. With
// SONAVELLE_FUZZ_SEEDS=<folder> the target first writes a session the document itself
// saved: tracks, curves, an effect, markers, a region and a clip.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/engine/Anchors.h"
#include "common/engine/Effects.h"
#include "common/engine/Engine.h"
#include "multitrack/MultitrackDoc.h"
#include "multitrack/SessionValues.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/UserPrompt.h"
#include "sonorith/filters/FilterClasses.h"

namespace {

// Each input is written to this file before it is read, because the document opens sessions from a
// path. The process id in the name keeps fuzzing processes that run side by side from sharing one
// file.
std::string gPath;
// Created once in LLVMFuzzerInitialize, installed globally, and kept for the life of the process.
HeadlessUiHost* gHost = nullptr;
ScriptedPrompt* gPrompt = nullptr;

// Builds a session through the same interfaces the program uses, then saves it. The seed therefore
// has the exact layout the writer produces: a master with a render format, one track with panning,
// a volume curve, an optional echo and one clip, plus a marker and a region.
void WriteSeed(const std::string& folder) {
    using namespace sessionvalues;
    CMultitrackDoc doc;
    IMixer* mixer = doc.GetMixer();
    CComQIPtr<IKeyedValues> master(mixer);
    const RenderFormat format{44100, 2, 16};
    master->SetValue(kRenderFormatKey, &format, sizeof format);
    SetName(master, "Master");
    SetShort(master, kColourKey, 120);
    CComPtr<ITrack> track;
    track.CoCreateInstance(CLSID_Track);
    mixer->InsertTrack(0, track);
    CComQIPtr<IKeyedValues> values(track);
    SetName(values, "Spur");
    const Panning pan{0.5f, -0.25f, -1};
    values->SetValue(kPanningKey, &pan, sizeof pan);
    const unsigned char curve[] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F};
    values->SetValue(kVolumeCurveKey, curve, sizeof curve);
    CComPtr<IAudioTransform> echo;
    // The echo is optional. If its class cannot be created, the seed is saved without an effects
    // entry.
    if (SUCCEEDED(echo.CoCreateInstance(CLSID_Echo))) {
        echo->Init(44100, 2);
        EffectEntry entry{CLSID_Echo, echo.Detach()};
        values->SetValue(kEffectsKey, &entry, sizeof entry);
    }
    CComPtr<IWaveSource> source;
    source.CoCreateInstance(CLSID_FileWaveSource);
    source->SetFormat(44100, 2, 32);
    source->Prepare();
    CComQIPtr<IFileSource>(source)->AttachFile(CComBSTR(folder + "/take.wav"));
    SetName(CComQIPtr<IKeyedValues>(source), "take.wav");
    LONGLONG key = 0;
    track->InsertClip(100, source, &key);
    track->SetClipTimes(key, 100, 44100);
    CComQIPtr<IAnchorList> anchors(mixer);
    for (const CLSID& kind : {CLSID_Marker, CLSID_RegionMarker}) {
        CComPtr<IBaseAnchor> anchor;
        anchor.CoCreateInstance(kind);
        anchor->SetName(CComBSTR("Marke"));
        anchor->SetPosition(500);
        // Only the anchor that answers IRegion gets a length. The plain marker keeps just its name
        // and position.
        if (CComQIPtr<IRegion> region(anchor); region) region->SetLength(1000);
        anchors->Add(anchor, nullptr);
    }
    doc.OnSaveDocument(folder + "/seed.msf");
}

}  // namespace

// Runs once, before any input. Registering the engine's and the filters' classes lets the reader
// create tracks, effects and anchors by class id. The headless host and the scripted prompt stand
// in for the user interface.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SonorithRegisterStaticClasses();
    sonorith::RegisterFiltersStaticClasses();
    gHost = new HeadlessUiHost;
    gPrompt = new ScriptedPrompt;
    SetUiHost(gHost);
    SetUserPrompt(gPrompt);
    const char* tmp = std::getenv("TMPDIR");
    gPath = std::string(tmp ? tmp : "/tmp") + "/session-fuzz-" + std::to_string(getpid()) + ".msf";
    if (const char* seeds = std::getenv("SONAVELLE_FUZZ_SEEDS")) WriteSeed(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Truncating the file means a short input never keeps the tail of a longer earlier one.
    std::ofstream(gPath, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    // Resets the prompt before each input, so the outcome of one input does not depend on the
    // questions asked for the one before it.
    gPrompt->Clear();
    // A fresh document for every input. It is destroyed right after the open, so nothing read from
    // one input reaches the next.
    auto* doc = new CMultitrackDoc;
    doc->OnOpenDocument(gPath);
    delete doc;
    return 0;
}
