// Writing the clips whose audio lives only in memory as WAV files into the session
// folder, one after the other, before a session is saved (dialog 408).
#pragma once

#include <string>
#include <vector>

#include "common/engine/Mixer.h"
#include "common/engine/Task.h"
#include "platform/ui/BaseDialog.h"

class CSavingClipsDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 408;
    static constexpr UINT_PTR kTimerId = 100;
    static constexpr int kCurrentClip = 1306, kTotalBar = 1251, kClipBar = 1305;

    // Writes the sources from the back of the list to its front.
    CSavingClipsDlg(const std::string& folder, const std::vector<CComPtr<IWaveSource>>& sources,
                    CWnd* parent = nullptr);
    ~CSavingClipsDlg() override;

    bool OnInitDialog() override;
    void OnTimer(UINT_PTR id) override;
    void OnCancel() override;
    void OnOK() override {}

    // The first free name in the folder for a clip called `name`: the name itself, else
    // "base (n).ext" from n = 2 on (a "(…)" at the end of the base is dropped first).
    std::string MakeUniquePath(const std::string& name) const;
    // A clip name as one safe file-name component; 598 "Unbenannt" when nothing is left.
    static std::string SafeClipName(const std::string& name);

    // The total bar's percentages in the order they were shown.
    const std::vector<int>& TotalBarHistory() const { return m_totalShown; }

private:
    // False when the clip's export could not even start (the dialog then ends).
    bool StartNextClip();
    void StopCurrent();
    void Fail();

    std::string m_strFolder;
    std::vector<CComPtr<IWaveSource>> m_sources;
    CComPtr<IWaveSource> m_pCurrent;
    CComPtr<IUnknown> m_pExport;
    std::string m_strTarget;
    int m_nTotal = 0;
    int m_nDone = 0;
    std::vector<int> m_totalShown;
};
