// The download of a program update the news announced (template 395): a worker reads
// the file over https into a folder made for it while a 100 ms timer shows the
// progress; the user may also tell the program to ignore that build.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/controls/link/HyperLink.h"
#include "platform/net/DownloadFile.h"
#include "platform/net/HttpDownload.h"
#include "platform/ui/BaseDialog.h"

constexpr UINT IDD_UPDATE = 395;
constexpr UINT IDS_UPDATE_CHECKSUM = 64203;
constexpr UINT IDS_UPDATE_KEPT = 64204;
constexpr UINT IDS_UPDATE_HTTPS_ONLY = 64205;
constexpr UINT IDS_UPDATE_NO_FILE = 64206;
constexpr UINT IDS_UPDATE_FAILED = 64207;
constexpr UINT IDS_UPDATE_TOO_LARGE = 64208;

// The part of the bar a download has reached: bytes against the expected size, which
// is the announced length when above 65535 and 65536 otherwise (0 … 100).
int UpdateProgress(std::int64_t received, std::int64_t contentLength);

class CUpdateDlg : public CBaseDialog {
public:
    static constexpr UINT_PTR kTimer = 100;
    static constexpr UINT kTimerMs = 100;
    static constexpr std::int64_t kMaxBytes = std::int64_t(1) << 30;

    CUpdateDlg(std::string url, LONG build, CWnd* parent = nullptr);
    // Waits for the worker; a download that did not end with OK leaves nothing behind.
    // Writes the offered build to "Updates" / "IgnoreBuilds" when the box was ticked.
    ~CUpdateDlg() override;

    bool OnInitDialog() override;
    // "Herunterladen" starts the download; "Ignorieren" (and Escape) closes, or while
    // a download runs asks it to stop (the timer then closes).
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(UINT_PTR id) override;

    // After OK: the downloaded file and the folder made for it.
    const std::string& GetLocalPath() const { return file_.path; }
    const std::string& GetLocalFolder() const { return file_.folder; }
    bool IsRunning() const { return running_; }

    // The protocols the download may use (tests give plain http to a loopback server)
    // and where its folder is made (the system's temporary folder by default).
    void SetProtocols(net::Protocols protocols) { protocols_ = protocols; }
    void SetTempRoot(std::string folder) { tempRoot_ = std::move(folder); }

    CHyperLink m_link;
    bool m_ignore = false;

private:
    void OnIgnoreBox();
    void RequestCancel();
    void Finish();
    void Discard();

    std::string url_;
    LONG build_;
    net::Protocols protocols_ = net::Protocols::HttpsOnly;
    std::string tempRoot_;
    net::PrivateFile file_;
    std::unique_ptr<net::HttpDownload> download_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    bool running_ = false;
    bool kept_ = false;
};
