/*
 * Sends one GET over plain HTTP/1.0 with libcurl, directly or through an HTTP proxy, and collects
 * the whole answer, headers and body alike, in the caller's string. One callback appends each
 * piece, enforces maxBytes and asks the caller's complete rule. The loop around curl_multi_poll
 * adds cancel and a watch on the wait between bytes. The result is chosen afterwards in a fixed
 * order: the rule's verdict, the size cap, cancel, stall, then libcurl's own code.
 */
#include "platform/net/HttpExchange.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>

namespace net {

namespace {

void ExchangeGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Shared by the callback and the loop: the callback sets complete and tooLarge and moves
// lastArrival, and the loop reads them.
struct ExchangeState {
    const HttpExchangeRequest* request;
    std::string* received;
    bool complete = false;
    bool tooLarge = false;
    std::chrono::steady_clock::time_point lastArrival = std::chrono::steady_clock::now();
};

// Header lines and body pieces both land in one text, as they arrived on the wire.
std::size_t ExchangeAppend(char* data, std::size_t size, std::size_t count, void* self) {
    auto& s = *static_cast<ExchangeState*>(self);
    const std::size_t bytes = size * count;
    // Once the rule has said complete, any further piece is refused.
    if (s.complete) return 0;
    // The cap counts everything kept so far: with maxBytes 100 and 90 already held, a 20-byte
    // piece is refused whole and none of it is kept.
    if (s.received->size() + bytes > s.request->maxBytes) {
        s.tooLarge = true;
        return 0;
    }
    s.received->append(data, bytes);
    s.lastArrival = std::chrono::steady_clock::now();
    if (s.request->complete && s.request->complete(*s.received)) {
        s.complete = true;
        // Returning 0 makes libcurl abort with a write error; when the result is chosen, complete
        // outweighs that error.
        return 0;
    }
    return bytes;
}

}  // namespace

HttpExchangeResult RunHttpExchange(const HttpExchangeRequest& request, std::string& received) {
    ExchangeGlobalInit();
    received.clear();
    CURL* easy = curl_easy_init();
    if (!easy) return HttpExchangeResult::Failed;
    ExchangeState state{&request, &received};
    // Only the host and port are taken from this address; the path is replaced by target, which is
    // sent as given.
    const std::string url = "http://" + request.host + ":" + std::to_string(request.port) + "/";
    // The request carries no header of libcurl's choosing but Host (and the proxy's own).
    curl_slist* headers = curl_slist_append(nullptr, "Accept:");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, request.target.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, request.stallMilliseconds);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, request.totalMilliseconds);
    // Set even when empty, because an empty value is what keeps a proxy named in the environment
    // from being used.
    curl_easy_setopt(easy, CURLOPT_PROXY, request.proxyHost.c_str());
    if (!request.proxyHost.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        curl_easy_setopt(easy, CURLOPT_PROXYPORT, long(request.proxyPort));
        if (!request.proxyUser.empty()) {
            // Separate fields: a colon in the user name cannot move into the password.
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
        }
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &ExchangeAppend);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &ExchangeAppend);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
    CURLM* multi = curl_multi_init();
    if (!multi) {
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        return HttpExchangeResult::Failed;
    }
    curl_multi_add_handle(multi, easy);
    // The wait for the next byte is watched here, to the tenth of a second.
    bool cancelled = false, stalled = false;
    CURLcode code = CURLE_OK;
    // Cancel and stall are checked only after a poll, so they are noticed at most about 100 ms
    // late.
    for (int running = 1; running;) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            // A multi-handle failure is reported as a receive error, which maps to Failed below.
            code = CURLE_RECV_ERROR;
            break;
        }
        if (!running) break;
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        if (request.cancel && request.cancel->load()) {
            cancelled = true;
            break;
        }
        // lastArrival starts when the state is made, so a server that sends nothing for
        // stallMilliseconds also ends the exchange here.
        if (std::chrono::steady_clock::now() - state.lastArrival > std::chrono::milliseconds(request.stallMilliseconds)) {
            stalled = true;
            break;
        }
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE) code = msg->data.result;
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);

    // Order matters: a callback's 0 leaves libcurl reporting a write error, so complete and
    // tooLarge are checked before the code.
    if (state.complete) return HttpExchangeResult::Complete;
    if (state.tooLarge) return HttpExchangeResult::TooLarge;
    if (cancelled) return HttpExchangeResult::Cancelled;
    if (stalled) return HttpExchangeResult::TimedOut;
    switch (code) {
    case CURLE_OK:
    // The server ended before the rule was satisfied: OK after a full answer, PARTIAL_FILE when
    // short of the announced length, GOT_NOTHING when no byte came.
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        return HttpExchangeResult::Incomplete;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpExchangeResult::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return HttpExchangeResult::ConnectFailed;
    default:
        return HttpExchangeResult::Failed;
    }
}

}  // namespace net
