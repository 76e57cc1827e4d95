// Statistics of a section of audio (command 32912): per channel the RMS level, the
// extremes and where they are, the DC offset and the zero crossings, left as a table
// of texts that CStatisticsDlg shows.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/engine/Wave.h"
#include "platform/ui/BaseDialog.h"
#include "platform/ui/ListCtrl.h"
#include "processing/Task.h"

// Rows of texts: the first string of a row names it, the others are the values of
// channel 1, 2, …. The first row is the header ("Wert" and the channel names).
using StatisticsTable = std::vector<std::vector<std::string>>;

// What one pass gathers for one channel.
struct ChannelStatistics {
    double sum = 0;
    double squares = 0;
    double maximum = -1.0;
    double minimum = 1.0;
    std::int64_t crossings = 0;
    int previousSign = 0;
    std::int64_t maximumAt = 0;
    std::int64_t minimumAt = 0;

    // `at` is the frame's absolute position; an equal later value keeps the first.
    void Add(float x, std::int64_t at) {
        const double v = x;
        sum += v;
        squares += v * v;
        if (v > maximum) {
            maximum = v;
            maximumAt = at;
        }
        if (v < minimum) {
            minimum = v;
            minimumAt = at;
        }
        const int sign = x > 0 ? 1 : -1;
        if (previousSign + sign == 0) ++crossings;
        previousSign = sign;
    }
};

// The header row for a channel count: the speaker names of 1, 2, 6 and 8 channels,
// "Kanal n" for the others.
std::vector<std::string> StatisticsHeader(int channels);
// The eight value rows of the measured channels over `frames` frames at `rate`.
void AppendStatisticsRows(StatisticsTable& table, const std::vector<ChannelStatistics>& channels, std::int64_t frames,
                          LONG rate);

class CStatisticsTask : public CBaseTask {
public:
    // The table gets its header row at once; the task never owns it.
    CStatisticsTask(IUnknown* audio, StatisticsTable* results, const CSection& section);
    ~CStatisticsTask() override;
    float GetProgress() override;
    std::string GetDescription() override;

protected:
    void Run() override;

private:
    StatisticsTable* m_results;
    std::atomic<std::int64_t> m_position;
    CSection m_section;
    CComPtr<IWaveData> m_audio;
    SHORT m_channels = 0;
    LONG m_rate = 0;
};

// The result table in a list (template 236).
class CStatisticsDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 236;
    enum { kList = 1134 };

    explicit CStatisticsDlg(const StatisticsTable* results, CWnd* parent = nullptr);
    bool OnInitDialog() override;
    CListCtrl& List() { return m_list; }

private:
    const StatisticsTable* m_results;
    CListCtrl m_list;
};

// Command 32912 on a document's audio: the task under the progress dialog, then the
// table in the statistics dialog. False when cancelled or nothing could be started.
bool ShowStatistics(IUnknown* audio, const CSection& section, CWnd* parent);
