/*
 * Runs one libcurl transfer on a multi handle, so that Cancel on another thread can wake the wait,
 * and writes each body piece straight to the caller's descriptor. The header callback records the
 * final response's length and refuses it above maxLength_. The body callback holds the running
 * total to the same cap and stops on cancel. Run owns both handles from start to end and shares
 * the multi handle under multiLock_ only while it lives. It sets state_ last, after Received and
 * ContentLength are final.
 */
#include "platform/net/HttpDownload.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace net {

namespace {

void GlobalInit() {
    static std::once_flag once;
    // call_once makes this run once per process, however many downloads start and on whichever
    // thread.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpDownload::HttpDownload(std::string url, int fd, Protocols allowed)
    : url_(std::move(url)), fd_(fd), allowed_(allowed) {}

std::string HttpDownload::Error() const {
    std::lock_guard<std::mutex> lock(errorLock_);
    return error_;
}

void HttpDownload::Fail(std::string why) {
    std::lock_guard<std::mutex> lock(errorLock_);
    // Only the first reason is kept, so a callback's reason outlasts the error text libcurl
    // reports after the callback returned 0.
    if (error_.empty()) error_ = std::move(why);
}

std::size_t HttpDownload::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto& d = *static_cast<HttpDownload*>(self);
    const std::size_t bytes = size * count;
    // libcurl passes header lines one at a time; the empty line ends a response's block, and by
    // then its status code and length are known.
    const bool blockEnds = (bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n');
    if (!blockEnds) return bytes;
    long code = 0;
    curl_easy_getinfo(static_cast<CURL*>(d.easy_), CURLINFO_RESPONSE_CODE, &code);
    // Interim answers and redirects are followed; only the final one counts.
    if (code / 100 == 1 || code / 100 == 3) return bytes;
    // Stays −1 when the final response has no Content-Length, which never exceeds the cap.
    curl_off_t length = -1;
    curl_easy_getinfo(static_cast<CURL*>(d.easy_), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    d.contentLength_ = length;
    d.headersIn_ = true;
    if (length > d.maxLength_) {
        d.Fail("The file is too large (" + std::to_string(length) + " bytes).");
        // Returning fewer bytes than given makes libcurl abort the transfer; Run then ends Failed
        // with the reason above kept.
        return 0;
    }
    return bytes;
}

std::size_t HttpDownload::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto& d = *static_cast<HttpDownload*>(self);
    const std::size_t bytes = size * count;
    // Cancel is checked for each piece as well as in OnProgress, so once it is set no further byte
    // reaches the file.
    if (d.cancel_) return 0;
    if (d.received_ + std::int64_t(bytes) > d.maxLength_) {
        d.Fail("The file is too large.");
        return 0;
    }
    std::size_t done = 0;
    // write may take only part of a piece; the loop continues until all of it is written and
    // retries when a signal interrupts it.
    while (done < bytes) {
        const ssize_t n = ::write(d.fd_, data + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            d.Fail(std::string("Writing the file failed: ") + std::strerror(errno));
            return 0;
        }
        done += std::size_t(n);
    }
    // Counted only after the whole piece is written, so Received matches what the file has gained.
    d.received_ += std::int64_t(bytes);
    return bytes;
}

int HttpDownload::OnProgress(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    return static_cast<HttpDownload*>(self)->cancel_ ? 1 : 0;
}

void HttpDownload::Cancel() {
    // Set before the wakeup, so Run sees the flag whichever way its loop ends; the wakeup cuts a
    // curl_multi_poll wait short instead of letting it run to 100 ms.
    cancel_ = true;
    std::lock_guard<std::mutex> lock(multiLock_);
    if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void HttpDownload::Run() {
    GlobalInit();
    state_ = State::Running;
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    // If either handle is missing, the other is freed and the download fails without touching the
    // file.
    if (!easy || !multi) {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        Fail("The download could not be started.");
        state_ = State::Failed;
        return;
    }
    easy_ = easy;
    char errorText[CURL_ERROR_SIZE] = {};
    const char* protocols = allowed_ == Protocols::HttpsOnly ? "https" : "http,https";
    curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
    // The first address and every redirect are held to the same protocols, so an https download
    // cannot be sent on to http.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kClientName);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // Less than 1 byte a second for kStallSeconds ends the transfer as stalled.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    // Statuses of 400 and up end the transfer instead of writing an error page into the file.
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpDownload::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpDownload::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpDownload::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_multi_add_handle(multi, easy);
    {
        // Shared under the lock, so Cancel never wakes a handle that Run is cleaning up.
        std::lock_guard<std::mutex> lock(multiLock_);
        multi_ = multi;
    }

    CURLcode result = CURLE_OK;
    // Each round does the work that is ready, then waits up to 100 ms or until Cancel's wakeup. A
    // failing perform leaves the loop with no result.
    for (int running = 1; running && !cancel_;) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        if (running) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    int left = 0;
    bool finished = false;
    // The DONE message carries the transfer's own result; without one (cancel, or a failing
    // perform), finished stays false and the download ends Failed or Cancelled.
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE) {
            result = msg->data.result;
            finished = true;
        }

    {
        std::lock_guard<std::mutex> lock(multiLock_);
        multi_ = nullptr;
    }
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    easy_ = nullptr;

    // Cancel wins over every other outcome, even a transfer that finished.
    if (cancel_) {
        state_ = State::Cancelled;
    } else if (finished && result == CURLE_OK) {
        const std::int64_t length = contentLength_;
        // An announced length must match what was written; with none (−1), any count is accepted.
        if (length >= 0 && received_ != length) {
            Fail("The file arrived incomplete.");
            state_ = State::Failed;
        } else {
            state_ = State::Done;
        }
    } else {
        // Uses the error buffer's text when libcurl filled it, otherwise the text for the code;
        // Fail still keeps a callback's earlier reason over either.
        Fail(errorText[0] ? errorText : curl_easy_strerror(result));
        state_ = State::Failed;
    }
}

}  // namespace net
