// The small dialog that waits until a recorder holds a medium it can use (114), and the
// recorder list the burner and the eraser share.
#pragma once

#include <string>
#include <vector>

#include "platform/burner/Burner.h"
#include "platform/ui/Dialog.h"

class CWaitForMediumDlg : public CDialog {
public:
    static constexpr UINT IDD = 114;
    static constexpr UINT_PTR kTimerId = 100;
    static constexpr int kTextId = 1018;
    // Shown for an image recorder only: its medium is changed here, as a user changes
    // a drive's disc.
    static constexpr int kInsertId = 1019;

    // What the medium must offer: room to write, or a disc that can be erased.
    enum class Need { FreeBlocks, Erasable };
    static bool IsReady(burner::Device& device, Need need);

    // A non-empty `message` replaces the default text.
    CWaitForMediumDlg(burner::Engine* engine, int deviceIndex, const std::string& message = {},
                      Need need = Need::FreeBlocks, CWnd* parent = nullptr);

    bool OnInitDialog() override;
    void OnTimer(UINT_PTR id) override;
    // The image recorder's new medium: a blank CD-R to write, a written CD-RW to erase.
    void OnInsert();
    // Only the medium ends the wait with IDOK; Enter does not.
    void OnOK() override {}

private:
    burner::Engine* engine_;
    int deviceIndex_;
    std::string message_;
    Need need_;
};

// Fills the drop-down `list` with the descriptions of the engine's recorders and returns
// their indexes in the device list, in list order; the first entry is selected.
std::vector<int> FillRecorderList(CWnd* list, burner::Engine& engine);
