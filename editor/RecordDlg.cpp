/*
 * Implements two dialogs. The record dialog embeds the record page as a child window inside a
 * panel and stands in as that page's wizard manager. The timed-recording dialog keeps its settings
 * in the document profile section "TimerRec" and turns them into frame counts, a linear threshold
 * and a start time in the page's capture context. LocalDateTime joins the dialog's date and time
 * texts into a time point in the local time zone. The record dialog asks before Cancel throws a
 * take away, and it hands its own minimise on to the main window.
 */
#include "editor/RecordDlg.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "editor/AudioDocIds.h"
#include "platform/ui/App.h"
#include "platform/ui/Resources.h"
#include "platform/win/Text.h"

namespace {

constexpr UINT IDS_START_IN_PAST = 280;
constexpr UINT WM_SYSCOMMAND_ = 0x0112;
constexpr WPARAM SC_MINIMIZE_ = 0xF020;
constexpr const char* kTimerSection = "TimerRec";

// Uses the reentrant localtime_r, which fills a struct owned by the caller instead of a shared
// static one.
std::tm LocalTm(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

}  // namespace

// Each text must yield exactly three integers; anything after the third is ignored by sscanf. A
// 30th of February passes the range test (30 ≤ 31), but mktime rolls it into March, so tm_mday
// becomes 1 or 2 and the mismatch returns false.
bool LocalDateTime(const std::string& date, const std::string& time, std::chrono::system_clock::time_point* out) {
    int y = -1, mo = -1, d = -1, h = -1, mi = -1, s = -1;
    if (std::sscanf(date.c_str(), "%d-%d-%d", &y, &mo, &d) != 3 || std::sscanf(time.c_str(), "%d:%d:%d", &h, &mi, &s) != 3)
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return false;
    std::tm local{};
    local.tm_year = y - 1900;
    local.tm_mon = mo - 1;
    local.tm_mday = d;
    local.tm_hour = h;
    local.tm_min = mi;
    local.tm_sec = s;
    // A value of -1 lets mktime decide whether daylight saving applies to that local time.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    // A time_t of -1 is mktime's failure value.
    if (t == std::time_t(-1) || local.tm_mday != d) return false;
    *out = std::chrono::system_clock::from_time_t(t);
    return true;
}

// ---------------------------------------------------------------- record dialog

CRecordDlg::CRecordDlg(CAudioDoc* document, CWnd* parent) : CBaseDialog(IDD, parent), m_page(document, this) {
    // Routes the system command message to OnSysCommand so that minimising can be redirected.
    ON_MESSAGE(WM_SYSCOMMAND_, OnSysCommand);
}

// The page is placed in the panel control's rectangle, converted to client coordinates, shrunk by
// 4 on every side and by a further 20 at the top. For example, a panel at 10,10,310,210 gives
// 14,34,306,206. Without the panel, the rectangle starts from all zeros.
bool CRecordDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetColors(kBackgroundColor, RGB(0, 0, 0));
    RECT area{};
    if (CWnd* panel = GetDlgItem(kPanel)) {
        area = panel->GetWindowRect();
        ScreenToClient(area);
    }
    area.top += 20;
    area.left += 4;
    area.top += 4;
    area.right -= 4;
    area.bottom -= 4;
    // OnSetActive runs before the page is moved and shown, and it starts the capture.
    if (m_page.CreateAsChild(m_page.GetPageID(), this)) {
        m_page.OnSetActive();
        m_page.MoveWindow(area);
        m_page.ShowWindow(SW_SHOW);
    }
    UpdateButtons();
    return true;
}

void CRecordDlg::OnCancel() {
    // Only a take is worth the question.
    if (m_page.m_context.framesWritten == 0 ||
        GetAudioDocHost().ShowMessageById(594, MB_YESNO | MB_ICONWARNING) == IDYES)
        EndDialog(IDCANCEL);
}

// The page is deactivated while its window still exists, so its capture stops and its options and
// meter mode are written before the children are destroyed.
void CRecordDlg::OnDestroy() {
    if (m_page.GetSafeHwnd()) m_page.OnKillActive();
    CBaseDialog::OnDestroy();
}

void CRecordDlg::UpdateButtons() {
    if (CWnd* keep = GetDlgItem(IDOK)) keep->EnableWindow(m_page.m_bNextEnabled);
}

// The low four bits of the command are masked off because the system uses them internally; every
// other command gets default handling.
LRESULT CRecordDlg::OnSysCommand(WPARAM command, LPARAM) {
    // Minimising the dialog sends the whole program to the task bar.
    if ((command & 0xFFF0) == SC_MINIMIZE_) {
        if (CWnd* main = AfxGetMainWnd()) main->ShowWindow(SW_SHOWMINIMIZED);
        // Returning without Default means the dialog does not carry out its own minimise.
        return 1;
    }
    return Default();
}

// ---------------------------------------------------------------- timed recording

CTimerRecordDlg::CTimerRecordDlg(CaptureContext* context, CWnd* parent)
    : CDialog(IDD, parent), m_pContext(context) {
    // Each setting starts from the profile or from its default: start and stop mode 1, 10 seconds
    // of silence, 90 minutes and 0 seconds of length, a threshold of -30 dB.
    m_nStartMode = GetDocProfileInt(kTimerSection, "StartMode", 1);
    m_nStopMode = GetDocProfileInt(kTimerSection, "StopMode", 1);
    m_nSilenceSeconds = GetDocProfileInt(kTimerSection, "SilenceSeconds", 10);
    m_nRecordMinutes = GetDocProfileInt(kTimerSection, "RecMinutes", 90);
    m_nRecordSeconds = GetDocProfileInt(kTimerSection, "RecSeconds", 0);
    m_nThreshold = GetDocProfileInt(kTimerSection, "SilenceThreshold", -30);
    // The date and time fields start at the current local time. The clock is the context's when
    // there is a context, which is the same clock OnOK compares the start against.
    const std::tm now = LocalTm(context ? context->now() : std::chrono::system_clock::now());
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
    m_date = text;
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
    m_time = text;
}

bool CTimerRecordDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The radio buttons map to mode numbers by position: 0, 1 and 2 are now, on signal and at a
    // time, and never, on silence and after a length. A profile mode outside 0 to 2 leaves its
    // whole group unchecked.
    const int starts[] = {kStartNow, kStartOnSignal, kStartAtTime};
    const int stops[] = {kStopNever, kStopOnSilence, kStopAfterLength};
    for (int i = 0; i < 3; ++i) {
        CheckDlgButton(starts[i], i == m_nStartMode ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(stops[i], i == m_nStopMode ? BST_CHECKED : BST_UNCHECKED);
    }
    SetDlgItemText(kDate, m_date);
    SetDlgItemText(kTime, m_time);
    SetDlgItemText(kSilenceSeconds, std::to_string(m_nSilenceSeconds));
    SetDlgItemText(kRecordMinutes, std::to_string(m_nRecordMinutes));
    SetDlgItemText(kRecordSeconds, std::to_string(m_nRecordSeconds));
    SetDlgItemText(kThreshold, std::to_string(m_nThreshold));
    return true;
}

// Without a window, the stored fields stand and count as valid. With no button in a group checked,
// that mode reads as 0. The date and time are taken as text and are not checked here.
bool CTimerRecordDlg::TakeControls() {
    if (!GetSafeHwnd()) return true;
    if (IsDlgButtonChecked(kStartOnSignal)) m_nStartMode = 1;
    else if (IsDlgButtonChecked(kStartAtTime)) m_nStartMode = 2;
    else m_nStartMode = 0;
    if (IsDlgButtonChecked(kStopOnSilence)) m_nStopMode = 1;
    else if (IsDlgButtonChecked(kStopAfterLength)) m_nStopMode = 2;
    else m_nStopMode = 0;
    m_date = GetDlgItemText(kDate);
    m_time = GetDlgItemText(kTime);
    struct Field {
        int id;
        int* value;
        long low, high;
    };
    // The fields are checked in order. The first one that is not an integer or lies outside its
    // range shows the framework's message, with the bounds filled in for a range error, takes the
    // focus and stops. Fields checked before it are already stored.
    for (const Field& f : {Field{kSilenceSeconds, &m_nSilenceSeconds, 0, 86400}, Field{kRecordMinutes, &m_nRecordMinutes, 0, 100000},
                           Field{kRecordSeconds, &m_nRecordSeconds, 0, 86400}, Field{kThreshold, &m_nThreshold, -100, 0}}) {
        const std::optional<long> typed = win::ParseTypedInteger(GetDlgItemText(f.id));
        const bool number = typed.has_value();
        const long v = typed.value_or(0);
        if (!number || v < f.low || v > f.high) {
            const UINT message = number ? AFX_IDP_PARSE_INT_RANGE : AFX_IDP_PARSE_INT;
            const std::string text = number ? FormatPercentArgs(LoadResString(message), {std::to_string(f.low), std::to_string(f.high)})
                                            : LoadResString(message);
            GetAudioDocHost().ShowMessageText(message, text, MB_OK | MB_ICONEXCLAMATION);
            if (CWnd* field = GetDlgItem(f.id)) field->SetFocus();
            return false;
        }
        *f.value = int(v);
    }
    return true;
}

// Settings reach the profile as soon as they parse, even when the start-time check below keeps the
// dialog open.
void CTimerRecordDlg::OnOK() {
    if (!TakeControls()) return;
    WriteDocProfileInt(kTimerSection, "StartMode", m_nStartMode);
    WriteDocProfileInt(kTimerSection, "StopMode", m_nStopMode);
    WriteDocProfileInt(kTimerSection, "SilenceSeconds", m_nSilenceSeconds);
    WriteDocProfileInt(kTimerSection, "RecMinutes", m_nRecordMinutes);
    WriteDocProfileInt(kTimerSection, "RecSeconds", m_nRecordSeconds);
    WriteDocProfileInt(kTimerSection, "SilenceThreshold", m_nThreshold);
    // Without a context, only the profile is updated.
    if (!m_pContext) {
        EndDialog(IDOK);
        return;
    }
    CaptureContext& ctx = *m_pContext;
    const std::int64_t rate = ctx.sampleRate;
    std::chrono::system_clock::time_point start{};
    const bool valid = LocalDateTime(m_date, m_time, &start);
    // An unreadable or past start blocks only start mode 2; for the other modes the parsed time is
    // still stored together with its validity flag.
    if (m_nStartMode == 2 && (!valid || start < ctx.now())) {
        GetAudioDocHost().ShowMessageById(IDS_START_IN_PAST, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    ctx.startMode = m_nStartMode;
    ctx.stopMode = m_nStopMode;
    // The limits are in frames. At 44100 Hz, 10 seconds give 441000 frames, and 90 minutes with 0
    // seconds give 5400 × 44100 = 238140000; the 64-bit rate keeps this product from overflowing.
    ctx.silenceLimit = rate * m_nSilenceSeconds;
    // The dB threshold becomes a linear amplitude: -30 dB gives 10^(-1.5) ≈ 0.0316, and 0 dB gives
    // 1.
    ctx.threshold = float(std::pow(10.0, double(m_nThreshold) / 20.0));
    ctx.lengthLimit = (std::int64_t(m_nRecordSeconds) + std::int64_t(m_nRecordMinutes) * 60) * rate;
    // Stored as nanoseconds since the clock's epoch; when the date is invalid, `start` is still
    // the epoch, which gives 0.
    ctx.startTime = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    ctx.startTimeValid = valid;
    EndDialog(IDOK);
}
