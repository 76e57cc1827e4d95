// A CDDB server on the loopback address inside a test: it answers each request from a
// handler (or sends without end, or stalls), and records every request it received.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cdaudiotest {

class CddbServer {
public:
    enum class Mode { Answer, Forever, Stall };
    using Handler = std::function<std::string(const std::string& request)>;

    explicit CddbServer(Handler handler, Mode mode = Mode::Answer) : handler_(std::move(handler)), mode_(mode) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~CddbServer() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    int Port() const { return port_; }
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
    void Serve() {
        for (;;) {
            const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, std::size_t(n));
            }
            {
                std::lock_guard<std::mutex> lock(lock_);
                requests_.push_back(request);
            }
            if (mode_ == Mode::Forever) {
                const std::string head = Http("210 OK, sites follow\r\n");
                ::send(c, head.data(), head.size(), MSG_NOSIGNAL);
                const std::string line(1000, 'x');
                while (!stop_ && ::send(c, (line + "\r\n").data(), line.size() + 2, MSG_NOSIGNAL) > 0) {}
            } else {
                const std::string reply = handler_ ? handler_(request) : std::string();
                ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
                while (mode_ == Mode::Stall && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ::close(c);
        }
    }
    Handler handler_;
    Mode mode_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::vector<std::string> requests_;
};

// Canned answers of a server with one site (this one) and entries by category.
inline std::string CddbSitesBody(int port) {
    return "210 OK, site information follows\r\n127.0.0.1 http " + std::to_string(port) +
           " /~cddb/cddb.cgi N000.00 W000.00 Loopback\r\n.\r\n";
}

}  // namespace cdaudiotest
