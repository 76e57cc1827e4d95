/*
 * Runs both ends of the hand-over channel: the listening server and the client connect. Start
 * checks and binds the socket, then a listener thread in Run accepts one connection at a time,
 * checks the peer's uid and passes the connection to Serve. Serve reads the 8-byte prefix and the
 * 32-byte block header through byte-budgeted SocketReaders, lets parse_ read the payload and
 * drains the rest of the block. It then hands the result to deliver_ and waits on Shared until the
 * answer callback or Stop fills it in. One byte on the wake pipe, written by Stop, breaks both the
 * accept poll and any reader's wait.
 */
#include "platform/win/HandOver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win/System.h"

namespace win {

namespace {

std::uint32_t U32(const unsigned char* p) {
    // Little-endian decode whatever the host's byte order: the bytes {0x01,0x02,0x03,0x04} give
    // 0x04030201.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void Complain(const std::string& what) { std::fprintf(stderr, "sonavelle: hand-over channel: %s\n", what.c_str()); }

// Runs `fn` with a socket address naming `folder`/`name`; a path too long for the
// address goes through the folder's descriptor instead.
template <typename Fn>
bool WithAddress(const std::string& folder, const std::string& name, Fn fn) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = folder + "/" + name;
    int dirFd = -1;
    // On Linux sun_path is 108 bytes, and one of them must hold the terminating zero. A path of
    // 108 characters or more is therefore retried as /proc/self/fd/<dirFd>/name, which reaches the
    // same entry through the open folder.
    if (path.size() >= sizeof addr.sun_path) {
        // O_PATH opens the folder only as a handle to resolve the name through. It is closed after
        // fn runs, or at once when even the shortened path does not fit.
        dirFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) return false;
        path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
        if (path.size() >= sizeof addr.sun_path) {
            ::close(dirFd);
            return false;
        }
    }
    // Copies the terminating zero as well. The rest of addr is already zero, and the full sizeof
    // addr is passed as the length.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const bool ok = fn(reinterpret_cast<const sockaddr*>(&addr), socklen_t(sizeof addr));
    if (dirFd >= 0) ::close(dirFd);
    return ok;
}

// Waits until `fd` can be read, up to `limit`; false on time-out or when stopping.
bool WaitReadable(int fd, int wakeFd, std::chrono::milliseconds limit) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        // After EINTR the wait restarts with the whole limit, not the time that was left.
        const int r = ::poll(fds, 2, int(limit.count()));
        if (r < 0 && errno == EINTR) continue;
        // r == 0 is the time-out. A byte on the wake pipe wins even when fd is readable too, so
        // Stop interrupts a reader in the middle of a request.
        if (r <= 0 || (fds[1].revents & POLLIN)) return false;
        return true;
    }
}

}  // namespace

// Offsets 12 to 23 of the block are never read. Example: blockSize 40 with payloadSize 8 passes
// (32 + 8 ≤ 40), while payloadSize 9 is refused.
bool ParseHandOverHeader(const unsigned char (&b)[8 + kHandOverBlockHeader], HandOverRequest* out) {
    HandOverRequest r;
    r.wParam = U32(b);
    r.blockSize = U32(b + 4);
    const unsigned char* block = b + 8;
    r.x = std::int32_t(U32(block));
    r.y = std::int32_t(U32(block + 4));
    r.sourceWindow = U32(block + 8);
    r.channelMask = U32(block + 24);
    r.payloadSize = U32(block + 28);
    // The size field is 32 bits, so a block is never above 32 + 2^32 - 1 bytes.
    if (r.blockSize < kHandOverBlockHeader) return false;
    // The sum is taken in 64 bits so it cannot wrap. For example, payloadSize 0xFFFFFFF0 plus 32
    // is 0x100000010, which exceeds every 32-bit blockSize and is refused.
    if (std::uint64_t(kHandOverBlockHeader) + r.payloadSize > r.blockSize) return false;
    *out = r;
    return true;
}

// A set, non-empty XDG_RUNTIME_DIR wins. In the other branch, GetTempPath's result is joined to
// the name with no separator added.
std::string HandOverFolder(std::string* error) {
    std::string folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        folder = std::string(runtime) + "/sonavelle";
    else
        folder = GetTempPath() + "sonavelle-" + std::to_string(::getuid());
    auto fail = [&](const std::string& why) {
        const std::string text = folder + ": " + why;
        if (error) *error = text;
        Complain(text);
        return std::string();
    };
    // EEXIST is not a failure here: the existing entry is then checked. lstat does not follow
    // links, so a symlink under that name fails the S_ISDIR test.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(std::strerror(errno));
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return fail(std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return fail("not a folder");
    if (st.st_uid != ::getuid()) return fail("belongs to another user");
    // Compares the setuid, setgid and sticky bits too, so only exactly 0700 passes. An existing
    // folder with, say, 0755 is refused, not changed.
    if ((st.st_mode & 07777) != 0700) return fail("mode is not 0700");
    return folder;
}

std::string HandOverSocketName(bool primary) {
    // Secondary instances append their pid; pid 4321 gets the name followed by ".4321". Live
    // instances therefore never share a socket name.
    return primary ? std::string(kHandOverName) : std::string(kHandOverName) + "." + std::to_string(::getpid());
}

// Returns a connected, blocking descriptor that the caller owns and must close. On a failed
// connect the socket is closed here and -1 returned.
int ConnectHandOver(const std::string& folder, const std::string& name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A large send buffer: the listener drains it in large reads instead of waking the
    // sender every few hundred kilobytes (the system's limit caps what is asked).
    const int bytes = 8 << 20;
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    const bool ok = WithAddress(folder, name, [fd](const sockaddr* a, socklen_t n) { return ::connect(fd, a, n) == 0; });
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The answer of a delivered request, shared with whoever answers it.
struct HandOverServer::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::uint64_t request = 0;  // the request now waiting
    // Set by an answer callback only while request still equals that callback's id. It is reset
    // each time a new request is numbered.
    std::optional<std::int32_t> answer;
};

// Shared sits behind a shared_ptr so that answer callbacks outliving the server find their
// weak_ptr expired and do nothing.
HandOverServer::HandOverServer() : shared_(std::make_shared<Shared>()) {}

HandOverServer::~HandOverServer() { Stop(); }

bool HandOverServer::Start(const std::string& folder, const std::string& name, Parse parse, Deliver deliver) {
    // Stopping first tears down a running listener and its socket before parse_ and deliver_ are
    // replaced. The listener thread reads those members without a lock.
    Stop();
    parse_ = std::move(parse);
    deliver_ = std::move(deliver);
    const std::string path = folder + "/" + name;
    // Only a socket of ours is replaced; anything else of that name is left alone.
    if (struct stat st {}; ::lstat(path.c_str(), &st) == 0) {
        // Because lstat does not follow links, a symlink under the name counts as not a socket and
        // is left in place.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) {
            Complain(path + ": exists and is not a socket of ours");
            return false;
        }
        ::unlink(path.c_str());
    }
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        Complain(std::strerror(errno));
        return false;
    }
    const bool bound = WithAddress(folder, name, [this](const sockaddr* a, socklen_t n) {
        return ::bind(listenFd_, a, n) == 0;
    });
    // The socket is narrowed to 0600 right after bind; the backlog is 8. After a failure the file
    // is unlinked only if this call bound it.
    if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(listenFd_, 8) != 0 || ::pipe2(wakeFds_, O_CLOEXEC) != 0) {
        Complain(path + ": " + std::strerror(errno));
        if (bound) ::unlink(path.c_str());
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    path_ = path;
    {
        std::lock_guard lock(shared_->mutex);
        // The previous Stop left this true. Serve drops every request while it is set, so it must
        // be cleared before the thread starts.
        shared_->stopping = false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void HandOverServer::Stop() {
    // A server never started, or already stopped, has no joinable thread. This lets the destructor
    // call Stop again after an explicit Stop.
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->changed.notify_all();
    // Both wake-ups are needed because the thread may be in either place. The notify releases a
    // Serve waiting for its answer; the pipe byte releases Run's poll or a SocketReader's wait.
    const char byte = 0;
    (void)!::write(wakeFds_[1], &byte, 1);
    thread_.join();
    ::close(listenFd_);
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
    listenFd_ = wakeFds_[0] = wakeFds_[1] = -1;
    ::unlink(path_.c_str());
    path_.clear();
}

void HandOverServer::Run() {
    for (;;) {
        // The array is rebuilt each turn because poll overwrites revents.
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake pipe is checked first, so no pending connection is accepted once Stop has
        // written its byte.
        if (fds[1].revents & POLLIN) return;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept, for example a peer that left first, just waits for the next connection.
        if (fd < 0) continue;
        // SO_PEERCRED gives the uid of the connecting process. A failed query or a short answer
        // closes the connection, the same as a foreign uid.
        ucred peer{};
        socklen_t len = sizeof peer;
        // Another user's program is closed before a byte of it is read.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && len == sizeof peer && peer.uid == ::getuid())
            Serve(fd);
        ::close(fd);
    }
}

namespace {

// Reads from a connection with an idle limit per read and a byte budget.
class SocketReader final : public HandOverReader {
public:
    // budget caps the total bytes read through this reader. idle bounds each single wait, not the
    // whole read.
    SocketReader(int fd, int wakeFd, std::chrono::milliseconds idle, std::uint64_t budget)
        : fd_(fd), wakeFd_(wakeFd), idle_(idle), budget_(budget) {}
    bool Read(void* into, std::size_t bytes) override {
        // A request beyond the budget fails without touching the socket and without setting
        // broken_. Parse may therefore ask for too much and Skip still drains what is left.
        if (bytes > budget_) return false;
        auto* p = static_cast<unsigned char*>(into);
        while (bytes > 0) {
            if (!WaitReadable(fd_, wakeFd_, idle_)) return Fail();
            const ssize_t n = ::recv(fd_, p, bytes, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // n == 0 means the peer closed. Fail zeroes the budget, so a later Skip returns true
            // at once; callers use Broken() to tell a real end from a drained one.
            if (n <= 0) return Fail();
            p += n;
            bytes -= std::size_t(n);
            budget_ -= std::uint64_t(n);
        }
        return true;
    }
    std::uint64_t Remaining() const override { return budget_; }
    // Reads and drops whatever is left of the budget.
    bool Skip() {
        // Drains in stack chunks: a budget of 100000 is read as 65536 bytes, then 34464.
        unsigned char sink[65536];
        while (budget_ > 0)
            if (!Read(sink, std::size_t(std::min<std::uint64_t>(budget_, sizeof sink)))) return false;
        return true;
    }
    bool Broken() const { return broken_; }

private:
    bool Fail() {
        broken_ = true;
        budget_ = 0;
        return false;
    }
    int fd_, wakeFd_;
    std::chrono::milliseconds idle_;
    std::uint64_t budget_;
    bool broken_ = false;
};

// Sends the int32 in two's complement, little-endian: -1 goes out as FF FF FF FF. MSG_NOSIGNAL
// turns a closed peer into an error instead of SIGPIPE. The result is true only when all 4 bytes
// leave in one send.
bool SendAnswer(int fd, std::int32_t answer) {
    const std::uint32_t u = std::uint32_t(answer);
    const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    return ::send(fd, b, sizeof b, MSG_NOSIGNAL) == ssize_t(sizeof b);
}

}  // namespace

void HandOverServer::Serve(int fd) {
    // The limit is read once per connection, so SetIdleLimit takes effect from the next connection
    // on.
    const std::chrono::milliseconds idleLimit_{idleLimitMs_.load()};
    unsigned char head[8 + kHandOverBlockHeader];
    // The first 8 bytes say how long the request is; a block shorter than its header
    // still gets an answer once its bytes are in.
    SocketReader prefix(fd, wakeFds_[0], idleLimit_, 8);
    if (!prefix.Read(head, 8)) return;
    const std::uint32_t blockSize = U32(head + 4);
    // Example: with blockSize 10 the 10 bytes are drained, and the sender gets kHandOverAnswer
    // without any delivery.
    if (blockSize < kHandOverBlockHeader) {
        SocketReader rest(fd, wakeFds_[0], idleLimit_, blockSize);
        if (rest.Skip()) SendAnswer(fd, kHandOverAnswer);
        return;
    }
    // The budget covers the whole block, of which the 32 header bytes are read next; here
    // blockSize is at least 32.
    SocketReader block(fd, wakeFds_[0], idleLimit_, blockSize);
    if (!block.Read(head + 8, kHandOverBlockHeader)) return;
    HandOverRequest request;
    if (!ParseHandOverHeader(head, &request)) {
        if (block.Skip()) SendAnswer(fd, kHandOverAnswer);
        return;
    }
    std::optional<std::shared_ptr<void>> payload;
    {
        SocketReader body(fd, wakeFds_[0], idleLimit_, request.payloadSize);
        // Without parse_, a null payload is still passed on to deliver_.
        payload = parse_ ? parse_(request, body) : std::optional<std::shared_ptr<void>>(nullptr);
        // body's budget is payloadSize, so Skip drains whatever Parse left unread. A broken
        // connection drops the request without an answer.
        if (body.Broken() || !body.Skip()) return;  // dropped: whatever was parsed goes
        // Trailing bytes: with blockSize 50 and payloadSize 8, the 10 bytes after the payload are
        // read and dropped. The subtraction cannot underflow because ParseHandOverHeader ensured
        // 32 + payloadSize ≤ blockSize.
        block = SocketReader(fd, wakeFds_[0], idleLimit_, blockSize - kHandOverBlockHeader - request.payloadSize);
        if (!block.Skip()) return;
    }
    // A malformed payload (nullopt) or a missing deliver_ is answered with kHandOverAnswer and
    // handed on nowhere.
    if (!payload || !deliver_) {
        SendAnswer(fd, kHandOverAnswer);
        return;
    }
    std::uint64_t id;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopping) return;
        // A fresh id, together with clearing answer, keeps a late callback from an earlier request
        // from answering this one.
        id = ++shared_->request;
        shared_->answer.reset();
    }
    std::weak_ptr<Shared> weak = shared_;
    deliver_(request, std::move(*payload), [weak, id](std::int32_t result) {
        if (auto s = weak.lock()) {
            std::lock_guard lock(s->mutex);
            // Only the first answer for the current id counts. Repeats, stale ids and calls after
            // the server is gone are ignored.
            if (s->request == id && !s->answer) s->answer = result;
            s->changed.notify_all();
        }
    });
    std::unique_lock lock(shared_->mutex);
    // The listener thread is held here with no time limit. No other connection is accepted until
    // this request is answered or Stop runs.
    shared_->changed.wait(lock, [this] { return shared_->stopping || shared_->answer.has_value(); });
    if (shared_->answer) {
        const std::int32_t answer = *shared_->answer;
        // The lock is released before sending, so an answering thread never waits on the socket.
        lock.unlock();
        SendAnswer(fd, answer);
    }
}

}  // namespace win
