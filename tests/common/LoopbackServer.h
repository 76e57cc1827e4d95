// A server on the loopback address inside a test: it answers every connection with a
// canned reply and can hold the body back.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace testcommon {

// Answers each connection: reads the request, sends `head`, then `body`; with `stall`
// it then waits, the connection open, until stopped.
class LoopbackServer {
public:
    LoopbackServer(std::string head, std::string body, bool stall = false)
        : head_(std::move(head)), body_(std::move(body)), stall_(stall) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackServer() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    std::string Url(const std::string& path = "/file.bin") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int Port() const { return port_; }
    int Connections() const { return connections_; }
    std::string Request() const { return request_; }

private:
    void Serve() {
        for (;;) {
            const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            ++connections_;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, std::size_t(n));
            }
            request_ = request;
            const std::string reply = head_ + body_;
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            while (stall_ && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::close(c);
        }
    }
    std::string head_, body_;
    bool stall_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::string request_;
};

}  // namespace testcommon
