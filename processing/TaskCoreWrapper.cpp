/*
 * Puts an engine task behind IAudioTask. Each call forwards to ICoreTask when there is one and
 * falls back to a quiet default otherwise. The end notice and the final status go through
 * ITaskEndNotice and ITaskResult, asked for by QueryInterface and used only when the task has
 * them.
 */
#include "processing/TaskCoreWrapper.h"

#include <utility>

#include "common/engine/TaskEnd.h"

namespace {
class EndSink final : public ComObject<EndSink, ITaskEndSink> {
public:
    explicit EndSink(std::function<void()> notice) : m_notice(std::move(notice)) {}
    // Runs the owner's notice on whatever thread the engine calls from; the sink keeps its own
    // copy of the function.
    HRESULT OnTaskEnded() override {
        m_notice();
        return S_OK;
    }

private:
    const std::function<void()> m_notice;
};
}  // namespace

CCoreTaskWrapper::CCoreTaskWrapper(ICoreTask* task) : m_task(task) {}

bool CCoreTaskWrapper::Start() {
    // The HRESULT of Start is kept so that GetResult can report a start that did not answer S_OK.
    m_startResult = m_task ? m_task->Start() : E_POINTER;
    return m_startResult == S_OK;
}

void CCoreTaskWrapper::Stop() {
    if (m_task) m_task->Stop();
}

bool CCoreTaskWrapper::IsRunning() {
    VARIANT_BOOL running = VARIANT_FALSE;
    if (m_task) m_task->IsRunning(&running);
    return running == VARIANT_TRUE;
}

float CCoreTaskWrapper::GetProgress() {
    float progress = 0.0f;
    if (m_task) m_task->GetProgress(&progress);
    return progress;
}

std::string CCoreTaskWrapper::GetDescription() {
    if (!m_task) return {};
    CComBSTR text;
    m_task->GetDescription(&text);
    return BstrToUtf8(text);
}

void CCoreTaskWrapper::SetEndNotice(std::function<void()> notice) {
    CComQIPtr<ITaskEndNotice> tells(m_task);
    if (!tells) return;
    CComPtr<ITaskEndSink> sink;
    // A null notice passes a null sink to SetEndSink.
    if (notice) sink = MakeComObject<EndSink>(std::move(notice)).p;
    tells->SetEndSink(sink);
}

HRESULT CCoreTaskWrapper::GetResult() {
    // A success code other than S_OK, such as S_FALSE, becomes E_FAIL, so it never reads as a
    // finished task.
    if (m_startResult != S_OK) return FAILED(m_startResult) ? m_startResult : E_FAIL;
    CComQIPtr<ITaskResult> result(m_task);
    if (!result) return S_OK;
    HRESULT status = E_FAIL;
    HRESULT hr = result->GetResult(&status);
    // A failed query takes precedence over the status; otherwise the engine's own status is
    // returned.
    return FAILED(hr) ? hr : status;
}
