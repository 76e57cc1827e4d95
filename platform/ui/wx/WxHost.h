// The wx host: real windows for the framework's CWnd objects, the user-interface loop's
// posted work and timers, popup menus, and the program's entry.
#pragma once

#include <string>

#include "platform/ui/App.h"
#include "platform/ui/UiHost.h"

class wxWindow;
class wxMenuBar;
class wxMenu;

// Runs `app` as the program: wx and the German translations start, the wx host and
// prompt are installed, the standard controls registered, then InitInstance; the
// main loop runs until the main window closes; ExitInstance gives the exit code.
//
//   int main(int argc, char** argv) {
//       CSonavelleApp app;                    // InitInstance calls AfxEnableControlContainer()
//       return RunApplication(app, argc, argv);
//   }
int RunApplication(CWinApp& app, int argc, char** argv);

// For tests and tools that drive wx themselves: starts wx without running InitInstance
// or a main loop, installs the host and prompt. False when there is no display.
bool StartWxFramework(int& argc, char** argv);
void StopWxFramework();
// Processes pending events (and posted work) for about `ms` milliseconds.
void PumpEvents(int ms = 0);
// Sets up the German translations of wx's own texts (stock buttons "Ja", "Nein",
// "Abbrechen"). True when the catalogue was found.
bool InstallGermanTranslations();

// The program's menu `id` as a wx menu bar / popup, "§APPNAME§" replaced.
wxMenuBar* BuildMenuBar(UINT id);
wxMenu* BuildPopupMenu(const struct MenuItem& popup);

// Saves a picture of `window` as it is on screen (PNG). False when that failed.
bool SaveWindowScreenshot(wxWindow* window, const std::string& path);
