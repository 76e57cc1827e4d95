// A source filter whose output pins each stream on a thread of their own: OnThreadCreate,
// then get a buffer, FillBuffer, Deliver until FillBuffer answers S_FALSE (end of
// stream) or fails (the graph is told of the failure), then idle until the filter
// stops; OnThreadDestroy runs at the stop.
#pragma once

#include <condition_variable>
#include <memory>
#include <thread>
#include <vector>

#include "platform/dshow/BaseFilter.h"

class CSourceStream;

class CSource : public CBaseFilter {
public:
    explicit CSource(const CLSID& clsid) : CBaseFilter(clsid) {}
    ~CSource() override;
    int GetPinCount() override { return static_cast<int>(pins_.size()); }
    CBasePin* GetPin(int n) override;

protected:
    // The filter owns its pins.
    void AddPin(std::unique_ptr<CSourceStream> pin);

private:
    std::vector<std::unique_ptr<CSourceStream>> pins_;
};

class CSourceStream : public CBaseOutputPin {
public:
    CSourceStream(CSource* filter, std::string name) : CBaseOutputPin(filter, &filter->FilterLock(), std::move(name)) {}
    ~CSourceStream() override;

    HRESULT Active() override;
    // Decommits the allocator (waking a wait for a buffer) and joins the thread.
    HRESULT Inactive() override;

protected:
    virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    bool StopRequested();

private:
    void ThreadProc();
    void Join();

    std::thread thread_;
    std::mutex stopLock_;
    std::condition_variable stopped_;
    bool stop_ = false;
};
