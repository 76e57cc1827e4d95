#include "common/AudioResampler.h"

#include <algorithm>

bool CAudioResampler::Init(int inputRate, int outputRate, short inputChannels, short outputChannels) {
    if (ready_ && inputRate == inputRate_ && outputRate == outputRate_ && inputChannels == inputChannels_ &&
        outputChannels == outputChannels_)
        return true;
    ready_ = false;
    if (inputRate <= 0 || outputRate <= 0 || inputChannels < 1 || inputChannels > kMaxChannels ||
        outputChannels < 1 || outputChannels > kMaxChannels)
        return false;
    inputRate_ = inputRate;
    outputRate_ = outputRate;
    inputChannels_ = inputChannels;
    outputChannels_ = outputChannels;
    if (!converter_.Init(inputRate, outputRate, static_cast<unsigned>(outputChannels))) return false;
    BuildMatrix();
    ready_ = true;
    return true;
}

void CAudioResampler::BuildMatrix() {
    for (auto& row : matrix_) std::fill(std::begin(row), std::end(row), 0.0f);
    const int in = inputChannels_, out = outputChannels_;
    auto& m = matrix_;
    const float half = 0.7071f;
    auto diagonal = [&] {
        for (int i = 0; i < std::min(in, out); ++i) m[i][i] = 1.0f;
    };
    switch (in) {
    case 1:
        for (int o = 0; o < std::min(out, 2); ++o) m[0][o] = 1.0f;
        break;
    case 2:
        if (out == 1) m[0][0] = m[1][0] = half;
        else m[0][0] = m[1][1] = 1.0f;
        break;
    case 6:
        if (out == 1) {
            m[0][0] = m[1][0] = half;
            m[2][0] = 1.0f;
            m[4][0] = m[5][0] = 0.5f;
        } else if (out == 2) {
            m[0][0] = m[1][1] = 1.0f;
            m[2][0] = m[2][1] = half;
            m[4][0] = m[5][1] = half;
        } else {
            diagonal();
        }
        break;
    case 8:
        if (out == 1) {
            m[0][0] = m[1][0] = half;
            m[2][0] = 1.0f;
            m[4][0] = m[5][0] = m[6][0] = m[7][0] = 0.5f;
        } else if (out == 2) {
            m[0][0] = m[1][1] = 1.0f;
            m[2][0] = m[2][1] = half;
            m[4][0] = m[5][1] = m[6][0] = m[7][1] = 0.5f;
        } else if (out == 6) {
            m[0][0] = m[1][1] = m[2][2] = m[3][3] = 1.0f;
            m[4][4] = m[5][5] = m[6][4] = m[7][5] = half;
        } else {
            diagonal();
        }
        break;
    default:
        diagonal();
        break;
    }
}

void CAudioResampler::Write(SAFEARRAY* block) {
    if (!block) return;
    const ULONG count = SafeArrayElementCount(block);
    if (count == 0) return;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(block, &data)) || !data) return;
    input_.Write(static_cast<const float*>(data), static_cast<int>(count));
    SafeArrayUnaccessData(block);
}

void CAudioResampler::Convert(std::vector<float>& out, bool flush) {
    if (!ready_) return;
    const int inCh = inputChannels_, outCh = outputChannels_;
    const int64_t frames = input_.Unread() / inCh;
    if (frames > 0) {
        block_.resize(static_cast<size_t>(frames * inCh));
        input_.Read(block_.data(), static_cast<int>(block_.size()));
        const float* source = block_.data();
        if (inCh != outCh) {
            mixed_.assign(static_cast<size_t>(frames * outCh), 0.0f);
            for (int64_t f = 0; f < frames; ++f) {
                const float* frame = block_.data() + f * inCh;
                float* target = mixed_.data() + f * outCh;
                for (int o = 0; o < outCh; ++o) {
                    float sum = 0.0f;
                    for (int i = 0; i < inCh; ++i) sum += matrix_[i][o] * frame[i];
                    target[o] = sum;
                }
            }
            source = mixed_.data();
        }
        converter_.Process(source, static_cast<size_t>(frames), out);
    }
    if (flush) converter_.Flush(out);
}

namespace {
void HandBack(const std::vector<float>& samples, SAFEARRAY** result) {
    if (!result) return;
    *result = SafeArrayCreateVector(VT_R4, 0, static_cast<ULONG>(samples.size()));
    if (!*result || samples.empty()) return;
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(*result, &data)) && data) {
        std::copy(samples.begin(), samples.end(), static_cast<float*>(data));
        SafeArrayUnaccessData(*result);
    }
}
}  // namespace

void CAudioResampler::Read(SAFEARRAY** result) {
    std::vector<float> out;
    Convert(out, false);
    HandBack(out, result);
}

void CAudioResampler::Flush(SAFEARRAY** result) {
    std::vector<float> out;
    Convert(out, true);
    HandBack(out, result);
}
