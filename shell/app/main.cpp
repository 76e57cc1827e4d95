// sonavelle [file]: the audio editor.
#include <string>
#include <vector>

#include <wx/gdicmn.h>

#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/wx/WxHost.h"
#include "shell/SonavelleApp.h"

namespace {
// The editor on the wx windowing layer: enabling control containment registers the
// controls' views, so the waveform display, the rulers and the buttons get windows.
class CSonavelleProgram : public CSonavelleApp {
protected:
    void EnableControlContainer() override { AfxEnableControlContainer(); }
};
}  // namespace

int main(int argc, char** argv) {
    CSonavelleApp::EndOnSignals();
    static CSonavelleProgram app;
    app.SetCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    app.SetColorDepthSource([] { return wxDisplayDepth(); });
    return RunApplication(app, argc, argv);
}
