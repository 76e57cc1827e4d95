// sonavelle [file]: the audio editor.
#include <string>
#include <vector>

#include <wx/gdicmn.h>

#include "platform/ui/wx/WxHost.h"
#include "shell/SonavelleApp.h"

int main(int argc, char** argv) {
    static CSonavelleApp app;
    app.SetCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    app.SetColorDepthSource([] { return wxDisplayDepth(); });
    return RunApplication(app, argc, argv);
}
