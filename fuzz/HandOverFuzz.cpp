// The hand-over channel on arbitrary bytes: each input is sent as one request to a
// listening channel (wParam, size, block, payload as given; the sender then stops), whose
// payload goes through the engine's unmarshalling of a wave, as the editor's does.
//
// With SONAVELLE_FUZZ_SEEDS=<folder> the target first writes requests there as the
// tests' hand-over client sends them, each carrying a wave the engine's marshalling
// wrote: stereo 16 bit, mono 24 bit with a drop point, 8 bit on one channel of two.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/engine/Engine.h"
#include "common/engine/WaveMarshal.h"
#include "platform/com/Stream.h"
#include "platform/win/HandOver.h"
#include "tests/common/HandOverClient.h"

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

// A wave as the engine marshals it: the header's fields read into a wave, marshalled again.
std::vector<std::uint8_t> Marshalled(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, std::size_t frames) {
    std::vector<float> samples(frames * channels);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = float(int(i % 200) - 100) / 128.0f;
    const std::vector<std::uint8_t> bytes = handover::WaveBytes(rate, channels, bits, frames, samples);
    CComPtr<IWaveMarshal> marshal;
    CComPtr<IStream> stream;
    CComPtr<IEditableWave> wave;
    if (FAILED(marshal.CoCreateInstance(CLSID_WaveMarshal)) ||
        FAILED(CreateMemoryStream(&stream, bytes.data(), bytes.size())) || FAILED(marshal->Unmarshal(stream, &wave)))
        return {};
    return handover::MarshalWave(wave);
}

void WriteSeeds(const std::string& folder) {
    const std::pair<const char*, handover::Request> seeds[] = {
        {"stereo16", {1, handover::Block(0x0003, Marshalled(44100, 2, 16, 200))}},
        {"mono24", {1, handover::Block(0x0001, Marshalled(48000, 1, 24, 100), 640, 480, 0x3A00007)}},
        {"right8", {1, handover::Block(0x0002, Marshalled(22050, 2, 8, 50))}},
    };
    for (const auto& [name, request] : seeds) {
        const std::vector<std::uint8_t> bytes = handover::RequestBytes(request);
        std::ofstream(folder + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SonorithRegisterStaticClasses();
    if (const char* seeds = std::getenv("SONAVELLE_FUZZ_SEEDS")) WriteSeeds(seeds);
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
