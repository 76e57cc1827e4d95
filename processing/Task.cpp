#include "processing/Task.h"

#include <new>
#include <system_error>

CBaseTask::~CBaseTask() {
    if (m_thread.joinable()) {
        m_stop.store(true, std::memory_order_release);
        m_thread.join();
    }
}

bool CBaseTask::Start() {
    if (m_thread.joinable()) return false;
    m_stop.store(false, std::memory_order_release);
    m_result.store(S_OK, std::memory_order_release);
    m_running.store(true, std::memory_order_release);
    try {
        m_thread = std::thread(&CBaseTask::ThreadProc, this);
    } catch (const std::system_error&) {
        m_running.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

void CBaseTask::Stop() { m_stop.store(true, std::memory_order_release); }

bool CBaseTask::IsRunning() { return m_running.load(std::memory_order_acquire); }

HRESULT CBaseTask::GetResult() { return m_result.load(std::memory_order_acquire); }

void CBaseTask::ThreadProc() {
    // An exception must not take the program down with the worker; the task just
    // ends early and says it failed.
    try {
        Run();
    } catch (const std::bad_alloc&) {
        SetResult(E_OUTOFMEMORY);
    } catch (...) {
        SetResult(E_UNEXPECTED);
    }
    // Taken before the end is told: from then on the owner may destroy the task.
    const std::function<void()> notice = m_endNotice;
    m_running.store(false, std::memory_order_release);
    if (notice) notice();
}
