// A CDDB server on the loopback address inside a test: it answers each request from a
// handler (or sends without end, or stalls), and records every request it received.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/common/LoopbackListener.h"

namespace cdaudiotest {

class CddbServer {
public:
    enum class Mode { Answer, Forever, Stall };
    using Handler = std::function<std::string(const std::string& request)>;

    explicit CddbServer(Handler handler, Mode mode = Mode::Answer)
        : handler_(std::move(handler)), mode_(mode),
          listener_([this](int c, const std::string& request) { Answer(c, request); }, 8) {}
    int Port() const { return listener_.Port(); }
    std::vector<std::string> Requests() const {
        std::lock_guard<std::mutex> lock(lock_);
        return requests_;
    }
    // The request line's target of each request.
    std::vector<std::string> Targets() const {
        std::vector<std::string> targets;
        for (const std::string& r : Requests()) {
            const std::size_t start = r.find(' ') + 1;
            targets.push_back(r.substr(start, r.find(' ', start) - start));
        }
        return targets;
    }

    static std::string Http(const std::string& body) { return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body; }

private:
    void Answer(int c, const std::string& request) {
        {
            std::lock_guard<std::mutex> lock(lock_);
            requests_.push_back(request);
        }
        using testcommon::LoopbackListener;
        if (mode_ == Mode::Forever) {
            LoopbackListener::Send(c, Http("210 OK, sites follow\r\n"));
            const std::string line = std::string(1000, 'x') + "\r\n";
            while (!listener_.Stopping() && LoopbackListener::Send(c, line)) {}
            return;
        }
        LoopbackListener::Send(c, handler_ ? handler_(request) : std::string());
        if (mode_ == Mode::Stall) listener_.HoldUntilStopped();
    }
    Handler handler_;
    Mode mode_;
    mutable std::mutex lock_;
    std::vector<std::string> requests_;
    testcommon::LoopbackListener listener_;  // last: its thread ends before the members above go
};

// Canned answers of a server with one site (this one) and entries by category.
inline std::string CddbSitesBody(int port) {
    return "210 OK, site information follows\r\n127.0.0.1 http " + std::to_string(port) +
           " /~cddb/cddb.cgi N000.00 W000.00 Loopback\r\n.\r\n";
}

}  // namespace cdaudiotest
