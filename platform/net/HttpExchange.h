// One plain-HTTP request whose answer the caller judges as it arrives: the request
// target goes out byte for byte as given, the answer (status line, header lines and
// body, as received) is capped, and the caller's rule says when it is complete.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace net {

struct HttpExchangeRequest {
    std::string host;    // a checked host name or dotted IPv4 address
    int port = 80;
    std::string target;  // sent as is after "GET "
    // An empty proxy host means a direct connection, also when the environment names a proxy.
    std::string proxyHost;
    int proxyPort = 80;
    // An empty user sends no proxy authorization; otherwise Basic of "user:password".
    std::string proxyUser;
    std::string proxyPassword;
    long stallMilliseconds = 60000;   // longest wait for the next byte (and for the connection)
    long totalMilliseconds = 120000;  // the whole exchange
    std::size_t maxBytes = std::size_t(1) << 20;
    // Asked with everything received so far after each arrival; true ends the exchange.
    std::function<bool(std::string_view received)> complete;
    const std::atomic<bool>* cancel = nullptr;
};

enum class HttpExchangeResult {
    Complete,       // the rule said so
    Incomplete,     // the server closed first
    TooLarge,       // more than maxBytes arrived
    TimedOut,       // a wait or the whole exchange took too long
    ConnectFailed,  // name not resolved, or no connection
    Failed,         // anything else on the way
    Cancelled,
};

// Blocks the calling thread; `received` holds what arrived, also when it failed.
HttpExchangeResult RunHttpExchange(const HttpExchangeRequest& request, std::string& received);

}  // namespace net
