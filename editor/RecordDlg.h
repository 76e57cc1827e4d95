// The record dialog (400), which hosts one record page outside the wizard and plays the
// wizard manager's part for it, and the timed-recording dialog (280), which fills the
// start and stop settings of the page's capture context.
#pragma once

#include <chrono>
#include <string>

#include "editor/RecordPage.h"
#include "platform/ui/BaseDialog.h"
#include "services/WizardMgr.h"

class CAudioDoc;

class CRecordDlg : public CBaseDialog, public CWizardMgr {
public:
    static constexpr UINT IDD = 400;
    static constexpr int kPanel = 1274;
    static constexpr COLORREF kBackgroundColor = 0xFFEDE8;  // RGB(232, 237, 255)

    explicit CRecordDlg(CAudioDoc* document, CWnd* parent = nullptr);

    bool OnInitDialog() override;
    // Asks first; No keeps the dialog.
    void OnCancel() override;
    void OnDestroy() override;

    // CWizardMgr
    void AddStep(int, const std::string&) override {}
    bool SetActivePage(int) override { return false; }
    // "Behalten" exactly when the page allows going on.
    void UpdateButtons() override;
    void Close() override { OnOK(); }

    CRecordPage& GetPage() { return m_page; }

private:
    LRESULT OnSysCommand(WPARAM command, LPARAM);

    CRecordPage m_page;
};

class CTimerRecordDlg : public CDialog {
public:
    static constexpr UINT IDD = 280;
    enum {
        kStartNow = 1172, kStartOnSignal = 1175, kStartAtTime = 1173, kDate = 1174, kTime = 1171,
        kStopNever = 1177, kStopOnSilence = 1103, kStopAfterLength = 1178,
        kSilenceSeconds = 1180, kRecordMinutes = 1181, kRecordSeconds = 1182, kThreshold = 1124,
    };

    CTimerRecordDlg(CaptureContext* context, CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;

    int m_nStartMode;
    int m_nStopMode;
    int m_nSilenceSeconds;
    int m_nRecordMinutes;
    int m_nRecordSeconds;
    int m_nThreshold;  // dB, −100 … 0
    // "YYYY-MM-DD" (the date picker) and "HH:MM:SS" (typed), local time.
    std::string m_date;
    std::string m_time;

private:
    // Takes the controls' values; false (and the framework's message) for a field that
    // is no number or out of range.
    bool TakeControls();

    CaptureContext* m_pContext;
};

// Local date and time text → a point in time; false when either part is no valid date
// or time of day.
bool LocalDateTime(const std::string& date, const std::string& time, std::chrono::system_clock::time_point* out);
