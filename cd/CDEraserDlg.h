// Erasing a rewritable disc (536): the erase runs on a thread of its own while a 50 ms
// timer shows its progress; the dialog ends when it is over.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/burner/Burner.h"
#include "platform/ui/BaseDialog.h"

class CCDEraserDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 536;
    static constexpr UINT_PTR kTimerId = 100;
    static constexpr int kRecorderList = 1016;
    static constexpr int kQuickBox = 1289;
    static constexpr int kProgressBar = 1022;

    explicit CCDEraserDlg(CWnd* parent = nullptr);
    // Waits for an erase that still runs.
    ~CCDEraserDlg() override;

    bool OnInitDialog() override;
    void OnOK() override;
    // Only before the erase: a running erase cannot be stopped.
    void OnCancel() override;
    void OnTimer(UINT_PTR id) override;

    bool IsErasing() const { return thread_.joinable(); }
    int GetDeviceIndex() const { return deviceIndex_; }
    const std::vector<int>& GetRecorderIndexes() const { return recorders_; }
    burner::Engine* GetEngine() const { return engine_.get(); }

private:
    void OnRecorderChanged();

    std::unique_ptr<burner::Engine> engine_;
    std::vector<int> recorders_;
    int deviceIndex_ = -1;
    bool quick_ = true;
    std::shared_ptr<burner::Device> device_;  // held from the start of the erase
    std::thread thread_;
    std::atomic<bool> done_{false};
    bool erased_ = false;      // written by the thread before done_
    std::string failure_;      // likewise
    int errorCode_ = 0;        // likewise
};
