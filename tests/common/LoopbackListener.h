// The listening side of a test's server on the loopback address: a port of its own and a
// thread that takes the connections one after another, reads each request's head and
// lets the server answer on the connection, which is closed afterwards.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/common/ThreadWait.h"

namespace testcommon {

class LoopbackListener {
public:
    // Called on the listener's thread with the connection and the request up to its
    // blank line (or what came before the client stopped sending).
    using Answer = std::function<void(int connection, const std::string& request)>;

    // A server that keeps the listener as a member declares it after everything `answer`
    // uses: it is then destroyed first, and its thread ends before those go.
    LoopbackListener(Answer answer, int backlog) : answer_(std::move(answer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener_, backlog) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackListener() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int Port() const { return port_; }
    // Connections accepted so far.
    int Connections() const { return connections_; }
    // Set once the listener is being destroyed: an answer that sends or waits without
    // end gives up then.
    bool Stopping() const { return stop_; }
    // Keeps the connection open, saying nothing, until the listener is destroyed.
    void HoldUntilStopped() const {
        testcommon::WaitFor([this] { return bool(stop_); }, 300, std::chrono::milliseconds(10));
    }
    // False once the peer no longer takes anything.
    static bool Send(int connection, const std::string& bytes) {
        return bytes.empty() || ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0;
    }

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
            answer_(c, request);
            ::close(c);
        }
    }

    Answer answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace testcommon
