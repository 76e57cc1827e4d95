// A small client of the hand-over channel, as another program would speak it: builds
// the marshalled wave and the block, sends a request and reads the answer.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/engine/WaveMarshal.h"
#include "platform/com/Stream.h"
#include "platform/com/Variant.h"
#include "platform/win/HandOver.h"

namespace handover {

inline void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
inline void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
inline void PutU64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// A marshalled wave written field by field, so tests can also write wrong ones. Version
// 1 carries the samples as floats; version 2, for 8, 16 and 24 bits, as integers of that
// width (the samples given are to lie on its steps).
inline std::vector<std::uint8_t> WaveBytes(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits,
                                           std::uint64_t frames, const std::vector<float>& samples,
                                           const char* magic = "SVWV", std::uint32_t version = 1) {
    std::vector<std::uint8_t> out(magic, magic + 4);
    PutU32(out, version);
    PutU32(out, rate);
    PutU16(out, channels);
    PutU16(out, bits);
    PutU64(out, frames);
    if (version == 2 && (bits == 8 || bits == 16 || bits == 24)) {
        const double scale = double(1u << (bits - 1));
        for (float x : samples) {
            const auto v = std::uint32_t(std::int32_t(std::clamp(double(x) * scale, -scale, scale - 1)));
            for (int i = 0; i < bits / 8; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
        }
        return out;
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(samples.data());
    out.insert(out.end(), p, p + samples.size() * sizeof(float));
    return out;
}

// The engine's own marshalling of a wave.
inline std::vector<std::uint8_t> MarshalWave(IUnknown* wave) {
    CComPtr<IWaveMarshal> marshal;
    CComPtr<IStream> stream;
    std::vector<BYTE> bytes;
    if (FAILED(::CoCreateInstance(CLSID_WaveMarshal, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&marshal))) ||
        FAILED(CreateMemoryStream(&stream)) || FAILED(marshal->Marshal(stream, wave)) ||
        FAILED(GetMemoryStreamData(stream, &bytes)))
        return {};
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The block: drop point, source window, 12 unused bytes, mask, n, then the payload.
inline std::vector<std::uint8_t> Block(std::uint32_t mask, const std::vector<std::uint8_t>& payload, std::int32_t x = 0,
                                       std::int32_t y = 0, std::uint32_t window = 0) {
    std::vector<std::uint8_t> out;
    PutU32(out, std::uint32_t(x));
    PutU32(out, std::uint32_t(y));
    PutU32(out, window);
    out.resize(24, 0);
    PutU32(out, mask);
    PutU32(out, std::uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

struct Request {
    Request(std::uint32_t w, std::vector<std::uint8_t> b) : wParam(w), block(std::move(b)) {}
    std::uint32_t wParam = 1;
    std::vector<std::uint8_t> block;
    std::optional<std::uint32_t> blockSize;  // the size field when it is to lie
    std::optional<std::size_t> stopAfter;    // bytes of the request sent before going silent
};

// The request's bytes on the channel: wParam, block size, block.
inline std::vector<std::uint8_t> RequestBytes(const Request& r) {
    std::vector<std::uint8_t> bytes;
    PutU32(bytes, r.wParam);
    PutU32(bytes, r.blockSize.value_or(std::uint32_t(r.block.size())));
    bytes.insert(bytes.end(), r.block.begin(), r.block.end());
    return bytes;
}

// Sends one request and waits up to `waitMs` for the answer; nullopt when the channel
// closed without one (or none came in time).
inline std::optional<std::int32_t> Send(const std::string& folder, const std::string& name, const Request& r,
                                        int waitMs = 60000) {
    const int fd = win::ConnectHandOver(folder, name);
    if (fd < 0) return std::nullopt;
    const std::vector<std::uint8_t> bytes = RequestBytes(r);
    const std::size_t total = r.stopAfter ? std::min(*r.stopAfter, bytes.size()) : bytes.size();
    for (std::size_t sent = 0; sent < total;) {
        const ssize_t n = ::send(fd, bytes.data() + sent, total - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += std::size_t(n);
    }
    std::uint8_t answer[4];
    std::size_t got = 0;
    while (got < sizeof answer) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) break;
        const ssize_t n = ::recv(fd, answer + got, sizeof answer - got, 0);
        if (n <= 0) break;
        got += std::size_t(n);
    }
    ::close(fd);
    if (got != sizeof answer) return std::nullopt;
    return std::int32_t(std::uint32_t(answer[0]) | std::uint32_t(answer[1]) << 8 | std::uint32_t(answer[2]) << 16 |
                        std::uint32_t(answer[3]) << 24);
}

}  // namespace handover
