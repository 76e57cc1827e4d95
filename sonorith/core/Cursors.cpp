/*
 * Keeps numbered read cursors over audio content and fills float arrays from them. CursorTable
 * maps each id to a content and a frame position, guarded by one mutex. Open hands out ids, Seek
 * sets the position, and Read copies the cursor out, reads without the lock, then advances it.
 * Close and CloseAll drop cursors.
 */
#include "sonorith/core/Cursors.h"

#include <cstring>
#include <limits>

namespace sonorith {

bool FloatArray(SAFEARRAY* array, float** data, std::size_t* count) {
    if (!array || SafeArrayGetDim(array) != 1) return false;
    VARTYPE vt = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(array, &vt)) || vt != VT_R4) return false;
    *count = SafeArrayElementCount(array);
    *data = static_cast<float*>(array->pvData);
    // An empty array passes whatever its data pointer; a non-empty one must have data.
    return *count == 0 || *data;
}

HRESULT CursorTable::Open(ContentPtr content, LONGLONG* cursor) {
    if (!cursor) return E_POINTER;
    std::lock_guard lock(mutex_);
    // Ids start at 1 and only grow, so a closed id is not handed out again by this table.
    const LONGLONG id = next_++;
    cursors_[id] = Cursor{std::move(content), 0};
    *cursor = id;
    return S_OK;
}

HRESULT CursorTable::Seek(LONGLONG cursor, LONGLONG frame) {
    std::lock_guard lock(mutex_);
    auto it = cursors_.find(cursor);
    if (it == cursors_.end()) return E_INVALIDARG;
    it->second.position = frame;
    return S_OK;
}

HRESULT CursorTable::Read(LONGLONG cursor, SAFEARRAY* block) {
    std::size_t count = 0;
    float* data = nullptr;
    if (!block) return E_POINTER;
    if (!FloatArray(block, &data, &count)) return E_INVALIDARG;
    Cursor c;
    {
        std::lock_guard lock(mutex_);
        auto it = cursors_.find(cursor);
        if (it == cursors_.end()) return E_INVALIDARG;
        // Copied out so the content is read without the mutex held.
        c = it->second;
    }
    const int channels = c.content->Channels();
    if (channels == 0) {
        if (count) std::memset(data, 0, count * sizeof(float));
        return S_OK;
    }
    if (count % std::size_t(channels) != 0) return E_INVALIDARG;
    // Example: 1024 floats over 2 channels make 512 frames; 1023 floats fail the check above.
    const std::int64_t frames = std::int64_t(count / std::size_t(channels));
    const bool ok = c.content->Read(c.position, frames, data);
    {
        std::lock_guard lock(mutex_);
        auto it = cursors_.find(cursor);
        if (it != cursors_.end()) {
            std::int64_t& p = it->second.position;
            // Advances by the frames asked even when the read failed, adding to whatever position
            // the cursor holds now, and stops at INT64_MAX instead of overflowing.
            p = p > std::numeric_limits<std::int64_t>::max() - frames ? std::numeric_limits<std::int64_t>::max()
                                                                       : p + frames;
        }
    }
    return ok ? S_OK : STG_E_READFAULT;
}

HRESULT CursorTable::Close(LONGLONG cursor) {
    // Declared before the lock, so the removed cursor and its content are destroyed after the
    // mutex is released.
    Cursor dropped;
    std::lock_guard lock(mutex_);
    auto it = cursors_.find(cursor);
    if (it == cursors_.end()) return E_INVALIDARG;
    dropped = std::move(it->second);
    cursors_.erase(it);
    return S_OK;
}

void CursorTable::CloseAll() {
    std::unordered_map<LONGLONG, Cursor> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(cursors_);
}

HRESULT ContentFormat(const ContentPtr& content, LONG* rate, SHORT* channels) {
    if (!rate || !channels) return E_POINTER;
    *rate = content->Rate();
    *channels = SHORT(content->Channels());
    return S_OK;
}

HRESULT ContentLength(const ContentPtr& content, LONGLONG* frames) {
    if (!frames) return E_POINTER;
    *frames = content->Length();
    return S_OK;
}

}  // namespace sonorith
