/*
 * Mixes interleaved float frames through an input × output gain matrix, then feeds a rate
 * converter whose output collects in pending_. Read and Flush copy pending_ into a new SAFEARRAY.
 * Whole frames are converted on arrival when nothing is queued. A trailing part-frame, or anything
 * written before Init succeeded, waits in a CAudioQueue until Read or Flush converts its whole
 * frames.
 */
#include "common/AudioResampler.h"

#include <algorithm>

bool CAudioResampler::Init(int inputRate, int outputRate, short inputChannels, short outputChannels) {
    if (ready_ && inputRate == inputRate_ && outputRate == outputRate_ && inputChannels == inputChannels_ &&
        outputChannels == outputChannels_)
        return true;
    // Not ready until all checks and the converter's Init pass, so a refused Init also stops
    // conversion of later blocks.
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
    // Rows are input channels, columns output channels; a gain not set below stays 0 and drops
    // that input from that output.
    for (auto& row : matrix_) std::fill(std::begin(row), std::end(row), 0.0f);
    const int in = inputChannels_, out = outputChannels_;
    auto& m = matrix_;
    const float half = 0.7071f;
    // Passes channel i to output i for shared channels only; 4 in, 2 out keeps inputs 0 and 1.
    auto diagonal = [&] {
        for (int i = 0; i < std::min(in, out); ++i) m[i][i] = 1.0f;
    };
    switch (in) {
    case 1:
        // Mono goes at full gain to the first one or two outputs; later outputs stay silent.
        for (int o = 0; o < std::min(out, 2); ++o) m[0][o] = 1.0f;
        break;
    case 2:
        if (out == 1) m[0][0] = m[1][0] = half;
        else m[0][0] = m[1][1] = 1.0f;
        break;
    // The 1- and 2-output down-mixes of six or eight inputs leave input 3 out of every sum.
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
    const auto* samples = static_cast<const float*>(data);
    // With a part-frame queued, the block must follow it in the queue; stereo with 7 floats on an
    // empty queue converts 3 frames and queues 1 float.
    if (ready_ && input_.Unread() == 0) {
        // Straight from the caller's block: the queue only holds what is not yet a frame.
        const int64_t frames = int64_t(count) / inputChannels_;
        Convert(samples, frames);
        const int64_t rest = int64_t(count) - frames * inputChannels_;
        if (rest > 0) input_.Write(samples + frames * inputChannels_, static_cast<int>(rest));
    } else {
        input_.Write(samples, static_cast<int>(count));
    }
    SafeArrayUnaccessData(block);
}

void CAudioResampler::Convert(const float* frames, int64_t count) {
    if (count <= 0) return;
    const int inCh = inputChannels_, outCh = outputChannels_;
    const float* source = frames;
    // Equal channel counts skip the mix; the matrix is then the identity.
    if (inCh != outCh) {
        mixed_.resize(static_cast<size_t>(count * outCh));
        for (int64_t f = 0; f < count; ++f) {
            const float* frame = frames + f * inCh;
            float* target = mixed_.data() + f * outCh;
            for (int o = 0; o < outCh; ++o) {
                float sum = 0.0f;
                for (int i = 0; i < inCh; ++i) sum += matrix_[i][o] * frame[i];
                target[o] = sum;
            }
        }
        source = mixed_.data();
    }
    converter_.Process(source, static_cast<size_t>(count), pending_);
}

void CAudioResampler::ConvertQueued() {
    if (!ready_) return;
    // Only whole frames leave the queue: 5 unread floats in stereo convert 2 frames and leave 1.
    const int64_t frames = input_.Unread() / inputChannels_;
    if (frames <= 0) return;
    block_.resize(static_cast<size_t>(frames * inputChannels_));
    input_.Read(block_.data(), static_cast<int>(block_.size()));
    Convert(block_.data(), frames);
}

void CAudioResampler::HandBack(SAFEARRAY** result) {
    if (result) {
        *result = SafeArrayCreateVectorUninit(VT_R4, 0, static_cast<ULONG>(pending_.size()));
        void* data = nullptr;
        if (*result && !pending_.empty() && SUCCEEDED(SafeArrayAccessData(*result, &data)) && data) {
            std::copy(pending_.begin(), pending_.end(), static_cast<float*>(data));
            SafeArrayUnaccessData(*result);
        }
    }
    pending_.clear();
    // One very large block must not keep its memory for the rest of the stream.
    if (pending_.capacity() > (size_t(1) << 22)) pending_.shrink_to_fit();
}

void CAudioResampler::Read(SAFEARRAY** result) {
    ConvertQueued();
    HandBack(result);
}

void CAudioResampler::Flush(SAFEARRAY** result) {
    ConvertQueued();
    // After the queued frames, the converter's held-back tail is appended.
    if (ready_) converter_.Flush(pending_);
    HandBack(result);
}
