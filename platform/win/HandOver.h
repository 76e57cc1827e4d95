// The hand-over channel: other programs of the same user hand audio to a running
// editor over a Unix-domain stream socket in the user's runtime folder.
//
// One request per connection, little-endian: uint32 wParam, uint32 block size, then the
// block: int32 x @0, int32 y @4 (drop point on the screen), uint32 source window @8 (an
// X11 window id), 12 unused bytes, uint32 channel mask @24, uint32 n @28, n bytes of
// payload @32; bytes after the payload are read and ignored. The answer is one int32.
// Only the same user gets in (folder 0700, socket 0600, the peer's uid checked before a
// byte is read); every length is checked before use; a sender silent for the idle
// limit is dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace win {

inline constexpr const char* kHandOverName = "{29B21CF1-F5A3-4bdd-88C9-423BBA7754D3}";
inline constexpr std::size_t kHandOverBlockHeader = 32;
inline constexpr std::int32_t kHandOverAnswer = 2;

// The request's fields as read from the socket and checked.
struct HandOverRequest {
    std::uint32_t wParam = 0;
    std::uint32_t blockSize = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t sourceWindow = 0;
    std::uint32_t channelMask = 0;
    std::uint32_t payloadSize = 0;  // n
};

// The fixed part of a request (8 bytes of wParam and size, then the 32-byte block
// header) checked against the limits: false for a block shorter than its header or a
// payload that does not fit the block.
bool ParseHandOverHeader(const unsigned char (&bytes)[8 + kHandOverBlockHeader], HandOverRequest* out);

// The folder of the channel's sockets, made with mode 0700 when missing:
// $XDG_RUNTIME_DIR/sonavelle, else sonavelle-<uid> in the temporary folder. Empty (and
// the reason in *error) when it exists as anything but a directory of ours with mode
// 0700, or cannot be made.
std::string HandOverFolder(std::string* error = nullptr);
// The socket name of this process: the fixed name for the holder of the single-instance
// lock, else the name followed by "." and the process id.
std::string HandOverSocketName(bool primary);

// Reads the payload of the request being handled, on the listener thread.
class HandOverReader {
public:
    virtual ~HandOverReader() = default;
    // Exactly `bytes` more of the payload; false when the payload is shorter, the
    // sender went away or stayed silent for the idle limit.
    virtual bool Read(void* into, std::size_t bytes) = 0;
    virtual std::uint64_t Remaining() const = 0;
};

class HandOverServer {
public:
    // On the listener thread: turns a request's payload into what the handler gets.
    // nullopt: the payload is malformed (the sender still gets its answer, nothing is
    // handed on). Any value, null included, goes to Deliver.
    using Parse = std::function<std::optional<std::shared_ptr<void>>(const HandOverRequest&, HandOverReader&)>;
    // On the listener thread: hands the request to the user-interface thread, which calls
    // `answer` (from any thread, at most once) with the handler's result.
    using Deliver = std::function<void(const HandOverRequest&, std::shared_ptr<void> payload,
                                       std::function<void(std::int32_t)> answer)>;

    HandOverServer();
    ~HandOverServer();  // Stop
    HandOverServer(const HandOverServer&) = delete;
    HandOverServer& operator=(const HandOverServer&) = delete;

    // Listens on `folder`/`name`; a leftover socket of ours of that name is replaced
    // (the caller knows no live owner can exist). False, with a line on stderr, when the
    // socket cannot be made.
    bool Start(const std::string& folder, const std::string& name, Parse parse, Deliver deliver);
    // Ends the listener; a request waiting for its answer is dropped. Removes the socket.
    void Stop();
    const std::string& Path() const { return path_; }
    // How long a sender may stay silent before it is dropped (10 s).
    void SetIdleLimit(std::chrono::milliseconds limit) { idleLimitMs_ = limit.count(); }

private:
    struct Shared;
    void Run();
    void Serve(int fd);
    std::string path_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::atomic<std::int64_t> idleLimitMs_{10000};
    Parse parse_;
    Deliver deliver_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// Connects to the socket `folder`/`name` (a client of the channel), with a send buffer
// of up to 8 MiB; -1 when it cannot.
int ConnectHandOver(const std::string& folder, const std::string& name);

}  // namespace win
