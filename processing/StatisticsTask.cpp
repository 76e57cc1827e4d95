/*
 * Measures a section in one pass and presents the results as a table of texts. The constructor
 * reads the format and puts the header row into the caller's table. Run, on the worker, opens a
 * cursor, reads blocks and feeds each sample to its channel's ChannelStatistics, then
 * AppendStatisticsRows turns the totals into formatted rows. ShowStatistics runs the task under a
 * progress dialog and then shows the same table in CStatisticsDlg, which sizes its columns from
 * the texts.
 */
#include "processing/StatisticsTask.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/TimeString.h"
#include "platform/ui/Resources.h"
#include "processing/ProgressDlg.h"
#include "processing/SectionTask.h"

namespace {

constexpr UINT IDS_CALCULATING_STATISTICS = 194;
constexpr UINT IDS_VALUE = 195;
constexpr UINT IDS_RMS_LEVEL = 190;
constexpr UINT IDS_MAXIMUM = 192;
constexpr UINT IDS_MINIMUM = 191;
constexpr UINT IDS_MAXIMUM_POSITION = 197;
constexpr UINT IDS_MINIMUM_POSITION = 198;
constexpr UINT IDS_DC_OFFSET = 193;
constexpr UINT IDS_ZERO_CROSSINGS = 196;
constexpr UINT IDS_ZERO_CROSSING_RATE = 199;
constexpr UINT IDS_CHANNEL_N = 24100;
// Frames per read in this pass, four times kTaskBlockFrames.
constexpr std::int64_t kBlockFrames = 65536;

// Formats one double into a 64-byte buffer; snprintf truncates longer text instead of overrunning
// it.
std::string Printf(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// 20·log10 with the floor of a 24-bit file's silence.
std::string Decibels(double amplitude) {
    // The threshold 10^-7.2 is where 20·log10 gives -144, so 0.5 prints -6.02 dB and 0 prints
    // -144.00 dB instead of minus infinity.
    return Printf("%.2f dB", amplitude > std::pow(10.0, -7.2) ? 20.0 * std::log10(amplitude) : -144.0);
}

}  // namespace

std::vector<std::string> StatisticsHeader(int channels) {
    std::vector<std::string> header{LoadResString(IDS_VALUE)};
    std::vector<UINT> names;
    switch (channels) {
    case 1: names = {163}; break;
    case 2: names = {161, 162}; break;
    case 6: names = {161, 162, 163, 164, 165, 166}; break;
    case 8: names = {161, 162, 163, 164, 165, 166, 167, 168}; break;
    default: break;
    }
    for (UINT id : names) header.push_back(LoadResString(id));
    // Any other channel count leaves names empty and falls through to numbered channel columns.
    if (names.empty()) {
        const std::string format = LoadResString(IDS_CHANNEL_N);
        // Channels count from 1 and go in as a double because Printf takes exactly one double
        // argument.
        for (int c = 1; c <= channels; ++c) header.push_back(Printf(format.c_str(), double(c)));
    }
    return header;
}

void AppendStatisticsRows(StatisticsTable& table, const std::vector<ChannelStatistics>& channels, std::int64_t frames,
                          LONG rate) {
    // An empty section measures nothing; it must not divide by zero.
    const double length = frames > 0 ? double(frames) : 0.0;
    // One CTimeString serves every position cell; each Format replaces its text before the string
    // is copied out.
    CTimeString time;
    time.m_mode = CTimeString::kHoursMinutesSeconds;
    // Kept at 1 or more, so the time text never gets a zero rate.
    time.m_sampleRate = std::max<LONG>(rate, 1);
    // Builds one row from the resource name followed by one cell per channel in channel order, so
    // each row lines up with the header's columns.
    auto row = [&](UINT name, auto value) {
        std::vector<std::string> r{LoadResString(name)};
        for (const ChannelStatistics& c : channels) r.push_back(value(c));
        table.push_back(std::move(r));
    };
    // RMS is sqrt(sum of squares / frames): a square wave of ±1 gives 1, which prints 0.00 dB.
    row(IDS_RMS_LEVEL, [&](const ChannelStatistics& c) { return Decibels(length > 0 ? std::sqrt(c.squares / length) : 0); });
    // Extremes print as the dB of their magnitude, so a minimum of -0.5 reads -6.02 dB.
    row(IDS_MAXIMUM, [](const ChannelStatistics& c) { return Decibels(std::fabs(c.maximum)); });
    row(IDS_MINIMUM, [](const ChannelStatistics& c) { return Decibels(std::fabs(c.minimum)); });
    row(IDS_MAXIMUM_POSITION, [&](const ChannelStatistics& c) {
        time.Format(c.maximumAt);
        return std::string(time);
    });
    row(IDS_MINIMUM_POSITION, [&](const ChannelStatistics& c) {
        time.Format(c.minimumAt);
        return std::string(time);
    });
    // DC offset is the mean as a percentage of full scale: a mean of 0.01 prints 1.000 %.
    row(IDS_DC_OFFSET, [&](const ChannelStatistics& c) { return Printf("%.3f %%", length > 0 ? c.sum / length * 100 : 0); });
    row(IDS_ZERO_CROSSINGS, [](const ChannelStatistics& c) { return std::to_string(c.crossings); });
    // Crossings per second: 1000 crossings over 48000 frames at 48000 Hz gives 1000.00 Hz.
    row(IDS_ZERO_CROSSING_RATE,
        [&](const ChannelStatistics& c) { return Printf("%.2f Hz", length > 0 ? double(c.crossings) * rate / length : 0); });
}

// The format is read here rather than in Run, so the header row exists even when Run fails at
// once.
CStatisticsTask::CStatisticsTask(IUnknown* audio, StatisticsTable* results, const CSection& section)
    : m_results(results), m_position(section.m_start), m_section(section), m_audio(CComQIPtr<IWaveData>(audio)) {
    if (m_audio) m_audio->GetFormat(&m_rate, &m_channels);
    if (m_results) m_results->push_back(StatisticsHeader(m_channels));
}

CStatisticsTask::~CStatisticsTask() = default;

float CStatisticsTask::GetProgress() {
    const std::int64_t length = m_section.GetLength();
    return length > 0 ? float(double(m_position.load() - m_section.m_start) / double(length)) : 1.0f;
}

std::string CStatisticsTask::GetDescription() { return LoadResString(IDS_CALCULATING_STATISTICS); }

void CStatisticsTask::Run() {
    LONGLONG cursor = 0;
    // A missing piece or a source that will not open fails before there is a cursor to close.
    if (!m_audio || !m_results || m_channels <= 0 || FAILED(m_audio->Open(&cursor))) {
        SetResult(E_FAIL);
        return;
    }
    // The cursor is placed at the section's first frame once; the loop seeks nowhere else.
    m_audio->Seek(cursor, m_section.m_start);
    CAudioBlock block(m_channels);
    // One accumulator per channel, indexed like the interleaved samples of a frame.
    std::vector<ChannelStatistics> stats(static_cast<std::size_t>(m_channels));
    const std::size_t channels = std::size_t(m_channels);
    std::int64_t position = m_section.m_start;
    while (!IsStopRequested() && position < m_section.m_end) {
        const std::int64_t frames = std::min(kBlockFrames, m_section.m_end - position);
        if (!block.Resize(frames) || FAILED(m_audio->Read(cursor, block.Get()))) {
            // Values of part of the section would pass for the whole: only the header stays.
            SetResult(E_FAIL);
            m_audio->Close(cursor);
            return;
        }
        const float* x = block.Data();
        // Frame i of the block starts at channels·i, and its absolute position, position + i, is
        // what maximumAt and minimumAt keep.
        for (std::int64_t i = 0; i < frames; ++i, x += channels)
            for (std::size_t c = 0; c < channels; ++c) stats[c].Add(x[c], position + i);
        position += frames;
        // Published after each block for GetProgress on the user-interface thread.
        m_position.store(position);
    }
    AppendStatisticsRows(*m_results, stats, m_section.GetLength(), m_rate);
    m_audio->Close(cursor);
}

CStatisticsDlg::CStatisticsDlg(const StatisticsTable* results, CWnd* parent)
    : CBaseDialog(IDD, parent), m_results(results) {}

bool CStatisticsDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    // The layout marks the list's place; the list itself is ours.
    RECT r{};
    // The list takes the placeholder's rectangle in client coordinates, and the placeholder is
    // destroyed so the list can take its id.
    if (CWnd* place = GetDlgItem(kList)) {
        r = place->GetWindowRect();
        ScreenToClient(r);
        place->DestroyWindow();
    }
    m_list.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL, r, this, kList);
    // Without a table the dialog shows an empty list with no columns.
    if (!m_results || m_results->empty()) return true;
    const std::vector<std::string>& header = m_results->front();
    // The row names read from the left, the numbers line up on the right; each column
    // as wide as its longest text.
    for (std::size_t c = 0; c < header.size(); ++c) {
        // Minimum widths are 140 for the names and 80 for values, and 20 is added to the widest
        // text as a margin.
        int width = c == 0 ? 140 : 80;
        for (const std::vector<std::string>& row : *m_results)
            if (c < row.size()) width = std::max(width, m_list.GetStringWidth(row[c]) + 20);
        m_list.InsertColumn(int(c), header[c], width, c == 0 ? LVCFMT_LEFT : LVCFMT_RIGHT);
    }
    // Row 0 became the columns, so data rows start at 1 and go in as item j - 1.
    for (std::size_t j = 1; j < m_results->size(); ++j) {
        const std::vector<std::string>& row = (*m_results)[j];
        if (row.empty()) continue;
        const int item = m_list.InsertItem(int(j - 1), row[0]);
        for (std::size_t c = 1; c < row.size(); ++c) m_list.SetItemText(item, int(c), row[c]);
    }
    return true;
}

bool ShowStatistics(IUnknown* audio, const CSection& section, CWnd* parent) {
    // The table is declared before the task and the dialogs, so it outlives both the task that
    // fills it and the dialog that reads it.
    StatisticsTable table;
    CStatisticsTask task(audio, &table, section);
    CProgressDlg progress(&task, parent);
    // Anything other than IDOK, such as a cancel, shows no table and returns false.
    if (progress.DoModal() != IDOK) return false;
    // A pass that could not read the audio leaves only the header: shown as it is.
    CStatisticsDlg dialog(&table, parent);
    dialog.DoModal();
    return true;
}
