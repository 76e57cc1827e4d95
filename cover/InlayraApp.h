// The cover designer's application: the paper-settings record shared by printing and
// the paper dialog, the default printer settings, start-up and help.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cover/PaperSettings.h"
#include "platform/ui/App.h"

class wxPrintData;

namespace cover {

class CInlayraApp : public CWinApp {
public:
    CInlayraApp();
    ~CInlayraApp() override;

    void SetCommandLine(std::vector<std::string> args) { args_ = std::move(args); }
    bool InitInstance() override;
    int ExitInstance() override;

    // The record's printer fields from the default printer settings, then the record.
    void ReadPaperSettingsFromPrinter(PaperSettings& out);
    // The record becomes the application's, and is kept for the next run; its printer
    // fields go to the printer settings.
    void WritePaperSettingsToPrinter(const PaperSettings& in);
    wxPrintData& PrintData();

    // "<program>.html/index.html" or "<program>.pdf" beside the program, "" when neither.
    static std::string HelpFile();
    void OnAppAbout();
    void OnHelp();
    void OnUpdateHelp(CCmdUI* ui);

private:
    // The record the paper dialog last confirmed, from an earlier run.
    void LoadPaperSettings();

    std::vector<std::string> args_;
    PaperSettings paper_;
    std::unique_ptr<wxPrintData> printData_;
};

CInlayraApp* GetInlayraApp();

}  // namespace cover
