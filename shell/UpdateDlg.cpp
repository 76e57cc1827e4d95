/*
 * Runs the update download dialog. OK creates a private file under the temporary root and starts
 * an HttpDownload on a worker thread that writes to that file's descriptor, while a 100 ms timer
 * on the dialog's thread polls the bytes received and the download's state. Once the transfer ends
 * or a cancel is requested, the timer joins the worker and keeps the file only when every
 * announced byte arrived; otherwise it removes the file. The destructor cancels and joins any
 * worker still running, discards a file that was not kept and records an ignored build.
 */
#include "shell/UpdateDlg.h"

#include <unistd.h>

#include "platform/ui/App.h"
#include "platform/ui/Resources.h"
#include "platform/win/System.h"

namespace {
constexpr int IDC_PROGRESS = 1047;
constexpr int IDC_BROWSER_LINK = 1123;
constexpr int IDC_IGNORE = 1298;
}  // namespace

int UpdateProgress(std::int64_t received, std::int64_t contentLength) {
    // An unknown (negative) or small length counts as 65536 bytes: 32768 bytes received with
    // length -1 gives 50, and anything past 65536 bytes then stays at 100 until the end.
    const std::int64_t expected = contentLength > 65535 ? contentLength : 65536;
    const std::int64_t percent = received * 100 / expected;
    return int(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

CUpdateDlg::CUpdateDlg(std::string url, LONG build, CWnd* parent)
    : CBaseDialog(IDD_UPDATE, parent), url_(std::move(url)), build_(build), tempRoot_(win::GetTempPath()) {
    ON_COMMAND(IDC_IGNORE, OnIgnoreBox);
}

CUpdateDlg::~CUpdateDlg() {
    // Cancel comes before the join, so a worker still transferring stops instead of making the
    // destructor wait for the whole download.
    if (download_) download_->Cancel();
    if (worker_.joinable()) worker_.join();
    if (!kept_) Discard();
    if (m_ignore)
        if (CWinApp* app = AfxGetApp()) app->WriteProfileInt("Updates", "IgnoreBuilds", int(build_));
}

bool CUpdateDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    m_link.SetURL(url_);
    m_link.SubclassDlgItem(IDC_BROWSER_LINK, this);
    if (CWnd* bar = GetDlgItem(IDC_PROGRESS)) bar->SetRange(0, 100);
    return true;
}

void CUpdateDlg::OnIgnoreBox() { m_ignore = IsDlgButtonChecked(IDC_IGNORE) == BST_CHECKED; }

void CUpdateDlg::OnOK() {
    if (running_) return;
    // Downloaded code comes over a verified connection or not at all; the browser link
    // stays for the user who wants it anyway.
    if (protocols_ == net::Protocols::HttpsOnly && url_.compare(0, 8, "https://") != 0) {
        AfxMessageBox(IDS_UPDATE_HTTPS_ONLY, MB_ICONEXCLAMATION);
        return;
    }
    cancel_ = false;
    auto file = net::CreatePrivateFile(tempRoot_, net::LocalFileName(url_));
    if (!file) {
        AfxMessageBox(IDS_UPDATE_NO_FILE, MB_ICONEXCLAMATION);
        EndDialog(IDCANCEL);
        return;
    }
    file_ = *file;
    running_ = true;
    if (CWnd* button = GetDlgItem(IDOK)) button->EnableWindow(false);
    download_ = std::make_unique<net::HttpDownload>(url_, file_.fd, protocols_);
    download_->SetMaxLength(kMaxBytes);
    net::HttpDownload* download = download_.get();
    // The worker holds only the raw pointer; the destructor joins it before download_ is destroyed
    // along with the members.
    worker_ = std::thread([download] { download->Run(); });
    SetTimer(kTimer, kTimerMs);
}

void CUpdateDlg::OnCancel() {
    if (!running_) {
        EndDialog(IDCANCEL);
        return;
    }
    RequestCancel();
}

void CUpdateDlg::RequestCancel() {
    cancel_ = true;
    if (download_) download_->Cancel();
}

void CUpdateDlg::OnTimer(UINT_PTR id) {
    if (id != kTimer || !download_) {
        CBaseDialog::OnTimer(id);
        return;
    }
    const std::int64_t length = download_->ContentLength();
    if (CWnd* bar = GetDlgItem(IDC_PROGRESS)) bar->SetPos(UpdateProgress(download_->Received(), length));
    const auto state = download_->GetState();
    const bool ended = state == net::HttpDownload::State::Done || state == net::HttpDownload::State::Cancelled ||
                       state == net::HttpDownload::State::Failed;
    // Keeps polling until the state is final or the user has asked to stop.
    if (!ended && !cancel_) return;
    // A cancelled transfer notices within a poll tick; wait for it before anything goes.
    if (worker_.joinable()) worker_.join();
    KillTimer(kTimer);
    running_ = false;
    // Done alone is not enough: a missing length (-1) or a body shorter than announced is treated
    // as incomplete, and the file is discarded.
    const bool complete = state == net::HttpDownload::State::Done && length >= 0 && download_->Received() == length;
    if (complete && !cancel_) {
        Finish();
        EndDialog(IDOK);
        return;
    }
    // What went wrong is told here, on the dialog's thread; a missing length and the
    // user's own cancel are not errors.
    if (!cancel_ && state == net::HttpDownload::State::Failed) {
        if (length > kMaxBytes) AfxMessageBox(IDS_UPDATE_TOO_LARGE, MB_ICONEXCLAMATION);
        else AfxMessageBoxFormatted(IDS_UPDATE_FAILED, AfxFormatString1(IDS_UPDATE_FAILED, download_->Error()), MB_ICONEXCLAMATION);
    }
    Discard();
    EndDialog(IDCANCEL);
}

void CUpdateDlg::Finish() {
    if (file_.fd >= 0) {
        ::fsync(file_.fd);
        ::close(file_.fd);
        file_.fd = -1;
    }
    kept_ = true;
}

void CUpdateDlg::Discard() {
    if (!file_.folder.empty() || file_.fd >= 0) net::RemovePrivateFile(file_);
    file_ = {};
}
