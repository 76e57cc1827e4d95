// The installed host and prompt, and the built-in ones used when none is installed.
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/UiHost.h"
#include "platform/ui/UserPrompt.h"

namespace {

// Without a prompt nobody can answer: every question is declined.
class DecliningPrompt : public IUserPrompt {
public:
    int ShowMessage(const MessageRequest& request) override { return EscapeAnswer(request.type); }
    bool ShowFileDialog(FileDialogRequest&) override { return false; }
    int RunModal(CDialog&) override { return IDCANCEL; }
};

IUiHost* gHost = nullptr;
IUserPrompt* gPrompt = nullptr;

// Never destroyed: window objects that outlive main() still reach the host.
HeadlessUiHost& BuiltInHost() {
    static auto* host = new HeadlessUiHost;
    return *host;
}

DecliningPrompt& BuiltInPrompt() {
    static auto* prompt = new DecliningPrompt;
    return *prompt;
}

}  // namespace

IUiHost& GetUiHost() { return gHost ? *gHost : BuiltInHost(); }
void SetUiHost(IUiHost* host) { gHost = host; }
IUserPrompt& GetUserPrompt() { return gPrompt ? *gPrompt : BuiltInPrompt(); }
void SetUserPrompt(IUserPrompt* prompt) { gPrompt = prompt; }
