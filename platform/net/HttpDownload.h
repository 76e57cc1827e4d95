// One HTTP download into an open file, run on a worker thread. Certificates and host
// names are always verified; redirects stay on the allowed protocols.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace net {

enum class Protocols { HttpsOnly, HttpAndHttps };

class HttpDownload {
public:
    enum class State { Idle, Running, Done, Cancelled, Failed };

    // `fd` stays the caller's; the body is written to it from its current position.
    HttpDownload(std::string url, int fd, Protocols allowed);
    HttpDownload(const HttpDownload&) = delete;
    HttpDownload& operator=(const HttpDownload&) = delete;

    // A body announced larger than this is refused before a byte is written.
    void SetMaxLength(std::int64_t bytes) { maxLength_ = bytes; }

    // The transfer, to its end: call it on the worker thread.
    void Run();
    // From any thread; a waiting transfer ends within about 100 ms.
    void Cancel();

    State GetState() const { return state_.load(); }
    // −1 until the final response's headers are in, and when it has none.
    std::int64_t ContentLength() const { return contentLength_.load(); }
    std::int64_t Received() const { return received_.load(); }
    // Why it failed (after Failed).
    std::string Error() const;

    static constexpr const char* kClientName = "AutoUpdate";
    static constexpr long kConnectTimeoutSeconds = 30;
    static constexpr long kStallSeconds = 60;
    static constexpr long kMaxRedirects = 5;

private:
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
    static int OnProgress(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t);
    void Fail(std::string why);

    std::string url_;
    int fd_;
    Protocols allowed_;
    std::int64_t maxLength_ = INT64_MAX;
    void* easy_ = nullptr;
    void* multi_ = nullptr;
    std::mutex multiLock_;  // Cancel's wake-up against Run's clean-up
    std::atomic<State> state_{State::Idle};
    std::atomic<bool> cancel_{false};
    std::atomic<bool> headersIn_{false};
    std::atomic<std::int64_t> contentLength_{-1};
    std::atomic<std::int64_t> received_{0};
    mutable std::mutex errorLock_;
    std::string error_;
};

}  // namespace net
