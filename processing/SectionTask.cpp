/*
 * Runs a section task on its worker thread. Run checks the pointers, initialises COM, takes the
 * format, opens the sink and then a source cursor, calls the derived Work and closes both.
 * StreamBlocks, available to Work, reads each block through the checked Read, lets a callback
 * change it in place and writes it, while m_position feeds GetProgress. Each failed engine call
 * stores its HRESULT through SetResult. GetResultSection reads m_complete, which Run stores with
 * release order at its end.
 */
#include "processing/SectionTask.h"

#include <algorithm>
#include <limits>

bool CAudioBlock::Resize(std::int64_t frames) {
    // Element counts past the ULONG range are refused; m_channels is at least 1 by the
    // constructor, so the division is defined.
    if (frames < 0 || frames > std::numeric_limits<ULONG>::max() / ULONG(m_channels)) return false;
    const ULONG elements = ULONG(frames) * ULONG(m_channels);
    // An unchanged element count keeps the array, so a run of equal blocks allocates once.
    if (m_array.get() && m_array.size() == elements) return true;
    m_array = CSafeArray(VT_R4, elements);
    return m_array.get() != nullptr;
}

std::int64_t BlockFrames(SAFEARRAY* block, int channels) {
    VARTYPE vt = VT_EMPTY;
    if (!block || channels <= 0 || SafeArrayGetDim(block) != 1 || FAILED(SafeArrayGetVartype(block, &vt)) ||
        vt != VT_R4)
        return -1;
    const ULONG elements = SafeArrayElementCount(block);
    // Elements that do not split into whole frames, such as 7 elements for 2 channels, give -1.
    if (elements % ULONG(channels) != 0) return -1;
    return std::int64_t(elements / ULONG(channels));
}

bool MaskCoversAll(DWORD mask, int channels) {
    // Shifting a 32-bit DWORD by 32 is undefined, so 32 or more channels need every bit set.
    if (channels >= 32) return mask == 0xFFFFFFFFu;
    const DWORD all = (DWORD(1) << channels) - 1;
    return (mask & all) == all;
}

CSectionTask::CSectionTask(IUnknown* source, IWaveSink* sink, const CSection& section, DWORD mask)
    : m_source(CComQIPtr<IWaveData>(source)), m_sink(sink), m_section(section), m_mask(mask),
      m_position(section.m_start) {}

bool CSectionTask::GetResultSection(CSection& section) {
    // The acquire load pairs with the release store at the end of Run; a run still going or an
    // empty section gives no result.
    if (!m_complete.load(std::memory_order_acquire) || IsRunning() || m_section.GetLength() <= 0) return false;
    section = m_section;
    return true;
}

double CSectionTask::Fraction(std::int64_t done, std::int64_t length) const {
    return length > 0 ? double(done) / double(length) : 1.0;
}

float CSectionTask::GetProgress() {
    return float(Fraction(m_position.load() - m_section.m_start, m_section.GetLength()));
}

void CSectionTask::TakeFormat() {
    m_source->GetFormat(&m_rate, &m_channels);
}

bool CSectionTask::Read(LONGLONG cursor, const CAudioBlock& block) {
    const HRESULT hr = m_source->Read(cursor, block.Get());
    if (FAILED(hr)) SetResult(hr);
    return SUCCEEDED(hr);
}

bool CSectionTask::Seek(LONGLONG cursor, std::int64_t frame) {
    const HRESULT hr = m_source->Seek(cursor, frame);
    if (FAILED(hr)) SetResult(hr);
    return SUCCEEDED(hr);
}

bool CSectionTask::Write(SAFEARRAY* block) {
    const HRESULT hr = m_sink->Write(block);
    if (FAILED(hr)) SetResult(hr);
    return SUCCEEDED(hr);
}

void CSectionTask::Run() {
    m_complete.store(false);
    if (!m_source || !m_sink) {
        SetResult(E_POINTER);
        return;
    }
    // An empty section returns before COM is initialised and before anything opens, so m_complete
    // stays false.
    if (m_section.GetLength() <= 0) return;
    CoInitialize(nullptr);
    TakeFormat();
    if (m_channels <= 0 || m_rate <= 0) {
        SetResult(E_FAIL);
        CoUninitialize();
        return;
    }
    m_sink->SetFormat(m_rate, m_channels);
    HRESULT hr = m_sink->Open();
    if (FAILED(hr)) {
        SetResult(hr);
        CoUninitialize();
        return;
    }
    LONGLONG cursor = 0;
    hr = m_source->Open(&cursor);
    if (FAILED(hr)) {
        SetResult(hr);
        // The sink is already open, so it is closed again when the source cannot open.
        m_sink->Close();
        CoUninitialize();
        return;
    }
    const bool complete = Work(cursor);
    m_source->Close(cursor);
    hr = m_sink->Close();
    if (FAILED(hr)) SetResult(hr);
    // Complete only when Work wrote everything, the sink closed, no call failed and no stop was
    // asked.
    m_complete.store(complete && SUCCEEDED(hr) && SUCCEEDED(GetResult()) && !IsStopRequested(),
                     std::memory_order_release);
    CoUninitialize();
}

bool CSectionTask::StreamBlocks(LONGLONG cursor, const std::function<void(CAudioBlock&)>& change) {
    CAudioBlock block(m_channels);
    m_position.store(m_section.m_start);
    while (m_position.load() < m_section.m_end) {
        if (IsStopRequested()) return false;
        // With 40000 frames left the blocks are 16384, 16384 and 7232.
        const std::int64_t frames = std::min(kTaskBlockFrames, m_section.m_end - m_position.load());
        if (!block.Resize(frames)) {
            SetResult(E_OUTOFMEMORY);
            return false;
        }
        if (!Read(cursor, block)) return false;
        change(block);
        if (!Write(block.Get())) return false;
        // Advanced only after a successful write, so progress counts written frames.
        m_position.fetch_add(frames);
    }
    return !IsStopRequested();
}

void PutStoredResult(ITaskDocument* doc, std::int64_t start, const std::string& description, bool replace) {
    CComPtr<IWaveData> result;
    if (!doc || doc->GetStorage()->GetWave(&result) != S_OK || !result) return;
    LONGLONG length = 0;
    result->GetLength(&length);
    IEditableWave* wave = doc->GetWave();
    CComBSTR text(description);
    // A result that runs past the document's end replaces what there is and goes on.
    LONGLONG end = replace ? start + length : start, available = 0;
    // Replacing at 100 with 50 frames on a 120-frame wave gives end = max(100, min(150, 120)) =
    // 120, so only the 20 existing frames are removed; an insert keeps end = start.
    if (CComQIPtr<IWaveData> data(wave); replace && data && SUCCEEDED(data->GetLength(&available)))
        end = std::max(start, std::min(end, available));
    // Removal and insert fall between one BeginEdit and EndEdit and are named by the description.
    wave->BeginEdit(1, text);
    doc->MoveAnchorsWith(CSection(start, end), [&] {
        if (end > start) wave->Remove(start, end);
        wave->Insert(start, result, 0, length);
    });
    wave->EndEdit();
}
