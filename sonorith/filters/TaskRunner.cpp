#include "sonorith/filters/TaskRunner.h"

#include <system_error>

namespace sonorith::filters {

HRESULT TaskRunner::Start(std::function<HRESULT()> work) {
    std::lock_guard lock(mutex_);
    if (running_.load(std::memory_order_acquire)) return E_UNEXPECTED;
    if (thread_.joinable()) thread_.join();  // the previous run has ended
    stop_.store(false, std::memory_order_release);
    ended_.store(false, std::memory_order_release);
    result_.store(E_UNEXPECTED, std::memory_order_release);
    progress_.store(0.0f, std::memory_order_relaxed);
    running_.store(true, std::memory_order_release);
    try {
        thread_ = std::thread([this, work = std::move(work)] {
            HRESULT hr;
            try {
                hr = work();
            } catch (const std::bad_alloc&) {
                hr = E_OUTOFMEMORY;
            } catch (...) {
                hr = E_FAIL;
            }
            result_.store(hr, std::memory_order_release);
            ended_.store(true, std::memory_order_release);
            running_.store(false, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        running_.store(false, std::memory_order_release);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT TaskRunner::GetResult(HRESULT* result) const {
    if (!result) return E_POINTER;
    if (!ended_.load(std::memory_order_acquire)) {
        *result = E_UNEXPECTED;
        return S_FALSE;
    }
    *result = result_.load(std::memory_order_acquire);
    return S_OK;
}

void TaskRunner::Join() {
    std::lock_guard lock(mutex_);
    if (running_.load(std::memory_order_acquire)) RequestStop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace sonorith::filters
