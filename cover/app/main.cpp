// inlayra [cover or disc information]: the cover designer.
#include <string>
#include <vector>

#include "cover/InlayraApp.h"
#include "platform/ui/wx/WxHost.h"

int main(int argc, char** argv) {
    static cover::CInlayraApp app;
    app.SetCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    return RunApplication(app, argc, argv);
}
