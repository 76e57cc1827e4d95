// Insert audio files (32954): each chosen file at the cursor as it is then.
#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "editor/WaveView.h"
#include "editor/WaveViewIds.h"
#include "platform/ui/Resources.h"

void CWaveView::OnInsertFiles() {
    CAudioDoc* doc = GetAudioDoc();
    if (!doc || !CanChangeWave()) return;
    std::vector<std::string> paths;
    if (!GetAudioDocHost().PromptForAudioFiles(paths, LoadResString(IDS_INSERT_AUDIO_FILE))) return;
    for (const std::string& path : paths) doc->InsertAudioFile(path, GetCursor(), false);
}
