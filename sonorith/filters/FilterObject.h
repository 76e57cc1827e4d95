// What import and export filters answer alike: the file-dialog entry and priority of
// their kind, the task's progress and description, and the WAVE-only anchor list and
// sampler pitch.
#pragma once

#include <mutex>
#include <new>
#include <string>

#include "common/engine/Filters.h"
#include "sonorith/filters/AnchorStore.h"
#include "sonorith/filters/Extras.h"
#include "sonorith/filters/Formats.h"
#include "sonorith/filters/TaskRunner.h"

namespace sonorith::filters {

// The interfaces list must name ICoreTask, IAnchorList, ISamplerInfo and IFileCoding, and the
// filter face that has GetFileTypes and GetPriority. Filters stop the runner in their
// destructor: its work reads their members, which go before these.
template <class Derived, class Kind, class... Interfaces>
class FilterObject : public RunnerTask<Derived, Interfaces...> {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        // Only WAVE keeps anchors, pitch and tempo; the program warns when a filter has no anchor list.
        if (kind_.family != Family::Wave && (iid == IID_IAnchorList || iid == IID_ISamplerInfo ||
                                             iid == IID_ITempoInfo || iid == IID_ITempoWriter)) {
            if (out) *out = nullptr;
            return E_NOINTERFACE;
        }
        return RunnerTask<Derived, Interfaces...>::QueryInterface(iid, out);
    }

    HRESULT GetFileTypes(BSTR* entry, BSTR* patterns) override {
        if (!entry || !patterns) return E_POINTER;
        *entry = SysAllocStringUtf8(kind_.entry);
        *patterns = SysAllocStringUtf8(kind_.patterns);
        return *entry && *patterns ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetPriority(SHORT* priority) override {
        if (!priority) return E_POINTER;
        *priority = kind_.priority;
        return S_OK;
    }

    HRESULT GetDescription(BSTR* description) override {
        if (!description) return E_POINTER;
        std::lock_guard lock(mutex_);
        *description = SysAllocStringUtf8(description_);
        return *description ? S_OK : E_OUTOFMEMORY;
    }

    // IAnchorList
    HRESULT Add(IUnknown* anchor, LONGLONG* position) override { return anchors_.Add(anchor, position); }
    HRESULT GetCount(REFGUID type, LONG* count) override { return anchors_.GetCount(type, count); }
    HRESULT GetHeadPosition(LONGLONG* position) override { return anchors_.GetHeadPosition(position); }
    HRESULT GetNext(LONGLONG* position) override { return anchors_.GetNext(position); }
    HRESULT GetAt(LONGLONG position, IBaseAnchor** anchor) override { return anchors_.GetAt(position, anchor); }
    HRESULT RemoveAt(LONGLONG position) override { return anchors_.RemoveAt(position); }
    HRESULT RemoveAll() override { return anchors_.RemoveAll(); }

    // ISamplerInfo
    HRESULT GetPitch(LONG* unityNote, ULONG* fineTune) override {
        if (!unityNote || !fineTune) return E_POINTER;
        std::lock_guard lock(mutex_);
        *unityNote = extras_.unityNote;
        *fineTune = extras_.fineTune;
        return S_OK;
    }
    HRESULT SetPitch(LONG unityNote, ULONG fineTune) override {
        if (unityNote < 0 || unityNote > 127) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        extras_.unityNote = unityNote;
        extras_.fineTune = fineTune;
        return S_OK;
    }

    // IFileCoding
    HRESULT GetFileCoding(LONG* coding) override {
        if (!coding) return E_POINTER;
        std::lock_guard lock(mutex_);
        *coding = (extras_.int32Samples ? FILE_CODING_INT32 : 0) | (extras_.utf8Text ? FILE_CODING_UTF8_TEXT : 0);
        return S_OK;
    }
    HRESULT SetFileCoding(LONG coding) override {
        std::lock_guard lock(mutex_);
        extras_.int32Samples = (coding & FILE_CODING_INT32) != 0;
        extras_.utf8Text = (coding & FILE_CODING_UTF8_TEXT) != 0;
        return S_OK;
    }

    // IFileTextCoding
    HRESULT GetWindows1252Texts(BSTR* texts) override {
        if (!texts) return E_POINTER;
        std::lock_guard lock(mutex_);
        std::u16string joined;
        for (const std::u16string& t : extras_.windows1252Texts) joined += t + u'\0';
        *texts = SysAllocStringLen(joined.data(), UINT(joined.size()));
        return *texts || joined.empty() ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT SetWindows1252Texts(BSTR texts) override {
        const std::u16string_view joined(texts ? texts : u"", SysStringLen(texts));
        std::vector<std::u16string> split;
        for (std::size_t at = 0; at < joined.size();) {
            const std::size_t end = std::min(joined.find(u'\0', at), joined.size());
            split.emplace_back(joined.substr(at, end - at));
            at = end + 1;
        }
        std::lock_guard lock(mutex_);
        extras_.windows1252Texts = std::move(split);
        return S_OK;
    }

protected:
    explicit FilterObject(const Kind& kind) : kind_(kind) {}

    const Kind& kind_;
    std::mutex mutex_;
    std::string description_;  // under mutex_
    Extras extras_;            // under mutex_: pitch, tags and tempo; the anchors are anchors_
    AnchorStore anchors_;
    using RunnerTask<Derived, Interfaces...>::runner_;
};

// A new filter of the kind (which must outlive it), asked for iid.
template <class Filter, class Kind>
HRESULT CreateFilter(const Kind& kind, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* filter = new (std::nothrow) Filter(kind);
    if (!filter) return E_OUTOFMEMORY;
    filter->AddRef();
    HRESULT hr = filter->QueryInterface(iid, out);
    filter->Release();
    return hr;
}

}  // namespace sonorith::filters
