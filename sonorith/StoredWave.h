// IWaveData over a fixed content: the waves a storage hands out and recovered audio.
#pragma once

#include "common/engine/Wave.h"
#include "sonorith/core/Cursors.h"

namespace sonorith {

class StoredWave final : public ComObject<StoredWave, IWaveData, ISonorithContent> {
public:
    explicit StoredWave(ContentPtr content) : content_(std::move(content)) {}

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

private:
    const ContentPtr content_;
    CursorTable cursors_;
};

}  // namespace sonorith
