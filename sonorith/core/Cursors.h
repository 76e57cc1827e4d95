// Read cursors over contents, shared by every engine object that answers IWaveData.
#pragma once

#include <mutex>
#include <unordered_map>

#include "platform/com/Variant.h"
#include "sonorith/core/Content.h"

namespace sonorith {

// The floats of a one-dimensional VT_R4 array; false when it is something else.
bool FloatArray(SAFEARRAY* array, float** data, std::size_t* count);

class CursorTable {
public:
    // A cursor at frame 0 over `content`.
    HRESULT Open(ContentPtr content, LONGLONG* cursor);
    HRESULT Seek(LONGLONG cursor, LONGLONG frame);
    HRESULT Read(LONGLONG cursor, SAFEARRAY* block);
    HRESULT Close(LONGLONG cursor);
    void CloseAll();

private:
    struct Cursor {
        ContentPtr content;
        std::int64_t position = 0;
    };
    std::mutex mutex_;
    std::unordered_map<LONGLONG, Cursor> cursors_;
    LONGLONG next_ = 1;
};

// GetFormat / GetLength of a content, with the argument checks of IWaveData.
HRESULT ContentFormat(const ContentPtr& content, LONG* rate, SHORT* channels);
HRESULT ContentLength(const ContentPtr& content, LONGLONG* frames);

}  // namespace sonorith
