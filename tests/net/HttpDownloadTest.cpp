// Downloads against a server on the loopback address inside the test, which answers
// every connection with a canned reply and can hold the body back.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/net/HttpDownload.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/LoopbackServer.h"

namespace {

using net::HttpDownload;
using State = HttpDownload::State;

using testcommon::LoopbackServer;

// lengthLine carries its own CRLF or is empty; the final CRLF ends the header block.
std::string Head(const std::string& lengthLine) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n" + lengthLine + "\r\n";
}

std::string Body(std::size_t n) {
    std::string body(n, '\0');
    // Byte i is i × 7 + 3 modulo 256 (0 gives 3, 1 gives 10), so a cut or shifted body does not
    // compare equal.
    for (std::size_t i = 0; i < n; ++i) body[i] = char(i * 7 + 3);
    return body;
}

// A file of the test's own, removed when it goes.
struct TempFile {
    // mkstemp creates and opens the file under a unique name, and the download writes to fd.
    TempFile() {
        char name[] = "/tmp/net-test-XXXXXX";
        fd = ::mkstemp(name);
        path = name;
    }
    ~TempFile() {
        ::close(fd);
        ::unlink(path.c_str());
    }
    std::string Contents() const {
        std::string text;
        char buffer[65536];
        // Reads with pread from the length read so far, so the file offset the download left
        // behind does not matter.
        for (ssize_t n; (n = ::pread(fd, buffer, sizeof buffer, off_t(text.size()))) > 0;) text.append(buffer, std::size_t(n));
        return text;
    }
    int fd;
    std::string path;
};

TEST(HttpDownload, EndsAsTheServerAnswers) {
    const std::string small = Body(10000), large = Body(3 << 20);
    struct Case {
        const char* name;
        std::string head, body;
        std::int64_t maxLength;
        State state;
        std::int64_t contentLength;
        std::size_t written;
    };
    // "cut short" announces 20000 bytes and sends 10000, which are still written. "above the
    // limit" is refused before any byte is written, since 10000 exceeds the 9999 maximum. The 404
    // body is never written.
    const Case cases[] = {
        {"small", Head("Content-Length: 10000\r\n"), small, INT64_MAX, State::Done, 10000, 10000},
        {"large", Head("Content-Length: " + std::to_string(large.size()) + "\r\n"), large, INT64_MAX, State::Done,
         std::int64_t(large.size()), large.size()},
        {"no length", Head(""), small, INT64_MAX, State::Done, -1, 10000},
        {"cut short", Head("Content-Length: 20000\r\n"), small, INT64_MAX, State::Failed, 20000, 10000},
        {"above the limit", Head("Content-Length: 10000\r\n"), small, 9999, State::Failed, 10000, 0},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\nConnection: close\r\n\r\n", "no!", INT64_MAX,
         State::Failed, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(c.head, c.body);
        ASSERT_NE(server.Port(), 0);
        TempFile file;
        HttpDownload download(server.Url(), file.fd, net::Protocols::HttpAndHttps);
        download.SetMaxLength(c.maxLength);
        download.Run();
        EXPECT_EQ(download.GetState(), c.state) << download.Error();
        // The content length is checked only where it is known: a finished download, or a case
        // that expects a length.
        if (c.state == State::Done || c.contentLength >= 0) {
            EXPECT_EQ(download.ContentLength(), c.contentLength);
        }
        const std::string got = file.Contents();
        EXPECT_EQ(got.size(), c.written);
        if (c.state == State::Done) {
            EXPECT_TRUE(got == c.body);
        } else {
            EXPECT_FALSE(download.Error().empty());
        }
        // Every request is expected to carry this User-Agent header.
        EXPECT_NE(server.Request().find("User-Agent: AutoUpdate\r\n"), std::string::npos);
    }
}

TEST(HttpDownload, OnlyAllowedProtocolsAreFetched) {
    LoopbackServer server(Head("Content-Length: 5\r\n"), "hello");
    const std::string redirect = "HTTP/1.1 302 Found\r\nLocation: " + server.Url() + "\r\nContent-Length: 0\r\n\r\n";
    LoopbackServer redirecting(redirect, "");
    // With HTTPS only, the plain-http, ftp and file URLs all fail without writing, and the
    // plain-http server sees no connection at all.
    for (const std::string& url : {server.Url(), "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/x",
                                   std::string("file:///etc/hostname")}) {
        SCOPED_TRACE(url);
        TempFile file;
        HttpDownload download(url, file.fd, net::Protocols::HttpsOnly);
        download.Run();
        EXPECT_EQ(download.GetState(), State::Failed);
        EXPECT_EQ(file.Contents(), "");
    }
    EXPECT_EQ(server.Connections(), 0);
    {
        SCOPED_TRACE("a redirect follows only to allowed protocols");
        TempFile file;
        // A 302 from one plain-http server to another is followed when plain http is allowed.
        HttpDownload download(redirecting.Url(), file.fd, net::Protocols::HttpAndHttps);
        download.Run();
        EXPECT_EQ(download.GetState(), State::Done) << download.Error();
        EXPECT_EQ(file.Contents(), "hello");
    }
}

TEST(HttpDownload, CancelEndsAStalledTransfer) {
    // The last argument makes the server hold the body back after the first 1000 of the announced
    // 100000 bytes.
    LoopbackServer server(Head("Content-Length: 100000\r\n"), Body(1000), true);
    TempFile file;
    HttpDownload download(server.Url(), file.fd, net::Protocols::HttpAndHttps);
    // Run blocks, so it runs on a worker while this thread watches Received and then cancels.
    std::thread worker([&] { download.Run(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 5 ms for at most 30 s.
    while (download.Received() < 1000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(download.Received(), 1000);
    EXPECT_EQ(download.ContentLength(), 100000);
    // Cancel from this thread is expected to end the blocked Run with the Cancelled state.
    download.Cancel();
    worker.join();
    EXPECT_EQ(download.GetState(), State::Cancelled);
}

// A port nobody listens on right now.
int FreePort() {
    // Binding to port 0 lets the kernel pick a free loopback port, and getsockname reads it back
    // before the socket is closed.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), len);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
}

bool Accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(std::uint16_t(port));
    // A successful connect means a server is listening on the port.
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(s);
    return ok;
}

TEST(HttpDownload, ASelfSignedCertificateIsRefused) {
    // Skipped where the openssl command is missing.
    if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl";
    char dir[] = "/tmp/net-tls-test-XXXXXX";
    ASSERT_TRUE(::mkdtemp(dir));
    const std::string key = std::string(dir) + "/key.pem", cert = std::string(dir) + "/cert.pem";
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + key +
                             " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const int port = FreePort();
    const pid_t server = ::fork();
    ASSERT_GE(server, 0);
    // The child silences its standard streams and execs an openssl TLS server on the chosen port.
    // It exits with 127 if exec fails.
    if (server == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const std::string accept = std::to_string(port);
        ::execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(), "-cert", cert.c_str(),
                 "-key", key.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits up to 30 s for the server to accept connections.
    while (!Accepts(port) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        TempFile file;
        HttpDownload download("https://127.0.0.1:" + std::to_string(port) + "/", file.fd, net::Protocols::HttpsOnly);
        download.Run();
        EXPECT_EQ(download.GetState(), State::Failed);
        // The failure is expected to name the certificate, and nothing is written.
        EXPECT_NE(download.Error().find("certificate"), std::string::npos) << download.Error();
        EXPECT_EQ(file.Contents(), "");
    }
    ::kill(server, SIGTERM);
    // Reaps the child after SIGTERM before the scratch folder is removed.
    testcommon::WaitChild(server);
    std::filesystem::remove_all(dir);
}

}  // namespace
