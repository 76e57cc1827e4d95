// The convolution reverb's response, set by the page that lets the user pick one.
#pragma once

#include <span>

#include "common/engine/Transform.h"

namespace sonorith::effects {

// Interleaved frames at their own rate; E_INVALIDARG when it is too long (over 20 s) or
// not audio; E_NOINTERFACE when `effect` is not the convolution reverb. Takes effect at
// the next Init.
HRESULT SetConvolutionResponse(IAudioTransform* effect, std::span<const float> frames, LONG rate, int channels);
// Reads a WAV or FLAC file the user chose; the response is kept in the saved state.
HRESULT LoadConvolutionResponse(IAudioTransform* effect, const char* path);

}  // namespace sonorith::effects
