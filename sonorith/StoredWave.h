// IWaveData over a fixed content: the waves a storage hands out and recovered audio.
#pragma once

#include <string>

#include "common/engine/Wave.h"
#include "sonorith/core/Cursors.h"

// Audio a crash recovery rebuilt from a journal: whatever wave takes it takes the
// document, and the journal goes with the files it names at the next clean end.
struct IRecoveredEdits : IUnknown {
    virtual std::string Journal() = 0;
};
COM_INTERFACE_ID(IRecoveredEdits, "{6D1B7C3E-2F4A-4E59-9B0D-8C2A7E5F1D34}");

namespace sonorith {

class StoredWave final : public ComObject<StoredWave, IWaveData, ISonorithContent, IRecoveredEdits> {
public:
    explicit StoredWave(ContentPtr content, std::string journal = {})
        : content_(std::move(content)), journal_(std::move(journal)) {}

    HRESULT Read(LONGLONG cursor, SAFEARRAY* block) override { return cursors_.Read(cursor, block); }
    HRESULT Seek(LONGLONG cursor, LONGLONG frame) override { return cursors_.Seek(cursor, frame); }
    HRESULT GetFormat(LONG* rate, SHORT* channels) override { return ContentFormat(content_, rate, channels); }
    HRESULT GetLength(LONGLONG* frames) override { return ContentLength(content_, frames); }
    HRESULT Open(LONGLONG* cursor) override { return cursors_.Open(content_, cursor); }
    HRESULT Close(LONGLONG cursor) override { return cursors_.Close(cursor); }
    HRESULT GetContent(ContentPtr* out) override {
        if (!out) return E_POINTER;
        *out = content_;
        return S_OK;
    }
    std::string Journal() override { return journal_; }

private:
    const ContentPtr content_;
    const std::string journal_;  // of recovered edits, else empty
    CursorTable cursors_;
};

}  // namespace sonorith
