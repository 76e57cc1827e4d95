// Encoders writing one file into a descriptor: WAVE by our own writer (all its chunks),
// FLAC and Ogg Vorbis through libsndfile. Every write is checked; the first failure
// sticks and is returned by every later call.
#pragma once

#include <cstdint>
#include <memory>

#include "sonorith/filters/Extras.h"
#include "sonorith/filters/Formats.h"

namespace sonorith::filters {

class Encoder {
public:
    virtual ~Encoder() = default;
    // Starts the file in `fd` (positioned at 0, empty).
    virtual HRESULT Begin(int fd, std::int32_t rate, int channels, const Extras& extras) = 0;
    // Interleaved float frames.
    virtual HRESULT Write(const float* frames, std::int64_t count) = 0;
    // Whether the file keeps 32-bit integers; then WriteInt32 takes them as they are.
    virtual bool TakesInt32() const { return false; }
    // Interleaved 32-bit integer frames (v for v / 2^31).
    virtual HRESULT WriteInt32(const std::int32_t*, std::int64_t) { return E_NOTIMPL; }
    // Completes the file's content (headers, trailing chunks); nothing is synced.
    virtual HRESULT Finish() = 0;
};

// `bits`: 8, 16, 24, 32 (float) for WAVE; 8, 16, 24 for FLAC; ignored by Ogg.
std::unique_ptr<Encoder> MakeEncoder(Family family, int bits);
// Whether the family can hold this format; E_INVALIDARG when not.
HRESULT CheckEncodable(Family family, std::int32_t rate, int channels, int bits);

}  // namespace sonorith::filters
