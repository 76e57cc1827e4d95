// The wave view's effect and plug-in commands: each hands the selection and the selected
// channels to the document, which shows the effect's dialog and runs it as a task.
#include "editor/WaveViewEffects.h"

#include <algorithm>

#include "common/engine/Effects.h"
#include "editor/AudioDoc.h"
#include "editor/WaveView.h"

namespace waveeffects {

// Pairs each built-in command id with its effect class and menu group. The table is built once as
// a function static, so pointers into it stay valid.
const std::vector<EffectCommand>& BuiltInEffectCommands() {
    static const std::vector<EffectCommand> table = {
        {1302, CLSID_Volume, Group::Volume},
        {1303, CLSID_VolumeCurve, Group::Volume},
        {1304, CLSID_Fades, Group::Volume},
        {1305, CLSID_ChannelMix, Group::Volume},
        {1500, CLSID_DynamicsProcessor, Group::Effects},
        {32974, CLSID_Limiter, Group::Effects},
        {33002, CLSID_MultibandCompressor, Group::Effects},
        {1501, CLSID_Echo, Group::Effects},
        {1502, CLSID_Reverb, Group::Effects},
        {33080, CLSID_ConvolutionReverb, Group::Effects},
        {1503, CLSID_Flanger, Group::Effects},
        {1504, CLSID_Chorus, Group::Effects},
        {33004, CLSID_Distortion, Group::Effects},
        {1505, CLSID_Harmonizer, Group::Effects},
        {1506, CLSID_Transpose, Group::Effects},
        {1507, CLSID_TimeStretch, Group::Effects},
        {33079, CLSID_ToneGenerator, Group::Effects},
        {1601, CLSID_Snapstil, Group::Enhancement},
        {32958, CLSID_Peakmend, Group::Enhancement},
        {1605, CLSID_Equalizer, Group::Enhancement},
        {32913, CLSID_StereoWidener, Group::Enhancement},
        {1607, CLSID_HighFrequencySynthesis, Group::Enhancement},
        {32952, CLSID_PhonoFilter, Group::Enhancement},
    };
    return table;
}

// Linear search of the table; an id that is not listed gives null.
const CLSID* EffectClassOf(UINT id) {
    const auto& table = BuiltInEffectCommands();
    auto it = std::find_if(table.begin(), table.end(), [id](const EffectCommand& c) { return c.id == id; });
    return it == table.end() ? nullptr : &it->clsid;
}

// Searches depth first, submenus before the item itself, and replaces only the first placeholder
// found with the document's plug-in items in its place. erase returns the following item, so
// inserting there keeps the order. Returning at once avoids using the iterator after the insert.
bool ReplacePlugInPlaceholder(MenuItem& popup, CAudioDoc& doc) {
    for (auto it = popup.items.begin(); it != popup.items.end(); ++it) {
        if (it->kind == MenuItem::Kind::Popup && ReplacePlugInPlaceholder(*it, doc)) return true;
        if (it->kind != MenuItem::Kind::Command || it->id != ID_PLUGIN_PLACEHOLDER) continue;
        MenuItem plugIns;
        doc.BuildPlugInMenu(plugIns);
        it = popup.items.erase(it);
        popup.items.insert(it, plugIns.items.begin(), plugIns.items.end());
        return true;
    }
    return false;
}

}  // namespace waveeffects

using namespace waveeffects;

// Each built-in effect gets its own command; plug-ins take the whole
// ID_PLUGIN_FIRST..ID_PLUGIN_LAST range. Every processing item shares OnUpdateProcessing.
void CWaveView::AddEffectCommands() {
    for (const EffectCommand& command : BuiltInEffectCommands()) {
        AddCommand(command.id, command.id, [this](UINT id) { OnEffectCommand(id); });
        AddUpdate(command.id, command.id, [this](CCmdUI* ui) { OnUpdateProcessing(ui); });
    }
    AddCommand(ID_PLUGIN_FIRST, ID_PLUGIN_LAST, [this](UINT id) { OnPlugInCommand(id); });
    AddUpdate(ID_PLUGIN_FIRST, ID_PLUGIN_LAST, [this](CCmdUI* ui) { OnUpdateProcessing(ui); });
    AddCommand(ID_NOISE_REDUCTION, ID_NOISE_REDUCTION, [this](UINT) { OnNoiseReduction(); });
    AddUpdate(ID_NOISE_REDUCTION, ID_NOISE_REDUCTION, [this](CCmdUI* ui) { OnUpdateProcessing(ui); });

    // Anchors: not while a task runs (its end puts the anchors back), but while playing.
    AddCommand(ID_ADD_MARKER, ID_ADD_MARKER, [this](UINT) { AddMarker(*this, false); });
    AddCommand(ID_ADD_NAMED_MARKER, ID_ADD_NAMED_MARKER, [this](UINT) { AddMarker(*this, true); });
    AddCommand(ID_ADD_REGION, ID_ADD_REGION, [this](UINT) { AddRegion(*this, false); });
    AddCommand(ID_ADD_NAMED_REGION, ID_ADD_NAMED_REGION, [this](UINT) { AddRegion(*this, true); });
    AddCommand(ID_ADD_LOOP, ID_ADD_LOOP, [this](UINT) { AddLoop(*this); });
    // Markers and loops need only a document without a task; regions also need a non-empty
    // selection.
    auto noTask = [this] { return GetAudioDoc() && !GetAudioDoc()->HasTask(); };
    for (UINT id : {ID_ADD_MARKER, ID_ADD_NAMED_MARKER, ID_ADD_LOOP})
        AddUpdate(id, id, [noTask](CCmdUI* ui) { ui->Enable(noTask()); });
    for (UINT id : {ID_ADD_REGION, ID_ADD_NAMED_REGION})
        AddUpdate(id, id, [this, noTask](CCmdUI* ui) { ui->Enable(noTask() && GetSelection().GetLength() > 0); });
}

// An id missing from the table does nothing. The effect also needs CommonRule and a document that
// is not playing.
void CWaveView::OnEffectCommand(UINT id) {
    const CLSID* clsid = EffectClassOf(id);
    CAudioDoc* doc = GetAudioDoc();
    if (clsid && doc && CommonRule() && !IsDocumentPlaying())
        doc->ApplyEffect(*clsid, GetSelection(), DWORD(GetSelectedChannels()));
}

void CWaveView::OnPlugInCommand(UINT id) {
    if (CAudioDoc* doc = GetAudioDoc(); doc && CommonRule() && !IsDocumentPlaying())
        doc->ApplyPlugIn(id, GetSelection(), DWORD(GetSelectedChannels()));
}

void CWaveView::OnNoiseReduction() {
    if (CAudioDoc* doc = GetAudioDoc(); doc && CommonRule() && !IsDocumentPlaying())
        doc->ApplyNoiseReduction(GetSelection(), DWORD(GetSelectedChannels()));
}
