// A server on the loopback address inside a test: it answers every connection with a
// canned reply and can hold the body back.
#pragma once

#include <atomic>
#include <string>

#include "tests/common/LoopbackListener.h"

namespace testcommon {

// Answers each connection: reads the request, sends `head`, then `body`; with `stall`
// it then waits, the connection open, until stopped.
class LoopbackServer {
public:
    LoopbackServer(std::string head, std::string body, bool stall = false)
        : head_(std::move(head)), body_(std::move(body)), stall_(stall),
          listener_([this](int c, const std::string& request) { Answer(c, request); }, 4) {}
    std::string Url(const std::string& path = "/file.bin") const {
        return "http://127.0.0.1:" + std::to_string(listener_.Port()) + path;
    }
    int Port() const { return listener_.Port(); }
    int Connections() const { return listener_.Connections(); }
    std::string Request() const { return request_; }

private:
    void Answer(int c, const std::string& request) {
        request_ = request;
        LoopbackListener::Send(c, head_ + body_);
        if (stall_) listener_.HoldUntilStopped();
    }
    std::string head_, body_;
    bool stall_;
    std::string request_;
    LoopbackListener listener_;  // last: its thread ends before the members above go
};

}  // namespace testcommon
