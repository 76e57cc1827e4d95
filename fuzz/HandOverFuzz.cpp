// The hand-over channel on arbitrary bytes: each input is sent as one request to a
// listening channel (wParam, size, block, payload as given; the sender then stops), whose
// payload goes through the engine's unmarshalling of a wave, as the editor's does.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/engine/Engine.h"
#include "common/engine/WaveMarshal.h"
#include "platform/com/Stream.h"
#include "platform/win/HandOver.h"

namespace {

std::string gFolder;
win::HandOverServer* gServer = nullptr;

std::optional<std::shared_ptr<void>> Parse(const win::HandOverRequest& request, win::HandOverReader& reader) {
    // The payload in slices, as a stream the unmarshalling reads.
    std::vector<BYTE> bytes;
    while (reader.Remaining() > 0) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(reader.Remaining(), 4096));
        const std::size_t at = bytes.size();
        bytes.resize(at + n);
        if (!reader.Read(bytes.data() + at, n)) return std::nullopt;
    }
    CComPtr<IWaveMarshal> marshal;
    CComPtr<IStream> stream;
    CComPtr<IEditableWave> wave;
    if (FAILED(marshal.CoCreateInstance(CLSID_WaveMarshal)) ||
        FAILED(CreateMemoryStream(&stream, bytes.data(), bytes.size())) || FAILED(marshal->Unmarshal(stream, &wave)))
        return std::nullopt;
    return std::shared_ptr<void>();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SonorithRegisterStaticClasses();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sonavelle_fuzz_handover_XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    gFolder = pattern;
    gServer = new win::HandOverServer;
    gServer->SetIdleLimit(std::chrono::milliseconds(50));
    if (!gServer->Start(gFolder, win::kHandOverName, &Parse,
                        [](const win::HandOverRequest&, std::shared_ptr<void>, std::function<void(std::int32_t)> answer) {
                            answer(win::kHandOverAnswer);
                        }))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= 8 + win::kHandOverBlockHeader) {
        win::HandOverRequest request;
        unsigned char head[8 + win::kHandOverBlockHeader];
        std::memcpy(head, data, sizeof head);
        win::ParseHandOverHeader(head, &request);
    }
    const int fd = win::ConnectHandOver(gFolder, win::kHandOverName);
    if (fd < 0) std::abort();
    for (std::size_t sent = 0; sent < size;) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += std::size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    unsigned char answer[4];
    while (::recv(fd, answer, sizeof answer, 0) > 0) {
    }
    ::close(fd);
    return 0;
}
