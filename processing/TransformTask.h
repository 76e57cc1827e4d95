// Pushes a section of audio through a list of effects into a sink, block by block.
// Channels outside the mask keep their input, also when an effect changes the length.
#pragma once

#include <vector>

#include "common/engine/Transform.h"
#include "processing/SectionTask.h"

class CTransformTask : public CSectionTask {
public:
    // `effect` is the first of the list; the caller keeps its own references.
    CTransformTask(IUnknown* data, IWaveSink* sink, IAudioTransform* effect, const CSection& section, DWORD mask);
    ~CTransformTask() override;
    // Appends an effect after those given so far (before Start).
    void AddEffect(IAudioTransform* effect);

    // The effect's name, or "Prozessiert" for a chain.
    std::string GetDescription() override;
    // Unless an effect of the list changes the time scale.
    bool KeepsTime() override;
    // Also ends a tail an effect is listening for.
    void Stop() override;
    bool TailCut() override;

    // Channels whose bit is clear take the unprocessed sample at the same index where
    // there is one, else 0.0.
    static void RestoreUnselectedChannels(float* block, std::int64_t frames, const float* unprocessed,
                                          std::int64_t unprocessedFrames, int channels, DWORD mask);

protected:
    bool Work(LONGLONG cursor) override;

private:
    // Effects from `first` on over `block` (in place or into new arrays), then the result
    // is written.
    bool PassOn(SAFEARRAY* block, std::size_t first, LONGLONG unprocessedCursor);
    bool Emit(SAFEARRAY* block, LONGLONG unprocessedCursor);
    void StopTails();

    std::vector<CComPtr<IAudioTransform>> m_effects;
    std::int64_t m_writePosition = 0;
    CAudioBlock m_unprocessed;
};
