// The colour maps' palettes, the spectrum and colour-map views' geometry and read-outs,
// and the three settings dialogs, on the headless host.
#include <cmath>
#include <cstdio>

#include "DocTestSupport.h"
#include "editor/AnalysisDialogs.h"
#include "editor/ColorMapView.h"
#include "editor/FrequencyPlotView.h"
#include "platform/ui/ControlInterfaces.h"

namespace analysisviewstest {
namespace {

using namespace doctest;

// Colour channels as plain ints, so palette bytes and expected values compare without char
// promotion surprises.
struct Rgb {
    int r, g, b;
};

// Fills all 256 entries of the mode's palette on every call and returns entry i, which must lie in
// 0 … 255. RGBQUAD keeps its channels as rgbRed, rgbGreen and rgbBlue, so they are reordered here
// into r, g, b.
Rgb Entry(int mode, int i) {
    RGBQUAD entries[256];
    CColorMap::FillPalette(mode, entries);
    return {entries[i].rgbRed, entries[i].rgbGreen, entries[i].rgbBlue};
}

// Sample entries of palette modes 0 to 3. Mode 1 runs from black at 0 to 254 grey at 255, and mode
// 2 runs the other way, from white to 1.
TEST(ColorMapPalette, EntriesOfTheFourModes) {
    struct Case {
        int mode, index;
        Rgb rgb;
    } cases[] = {
        {0, 0, {64, 62, 124}},   {0, 128, {248, 194, 0}}, {0, 255, {103, 14, 0}},  {1, 0, {0, 0, 0}},
        {1, 255, {254, 254, 254}}, {2, 0, {255, 255, 255}}, {2, 255, {1, 1, 1}}, {3, 255, {254, 229, 199}},
        {3, 128, {127, 115, 100}},
    };
    // Each expectation streams the mode and index, so a failure names the entry it came from.
    for (const Case& c : cases) {
        const Rgb got = Entry(c.mode, c.index);
        EXPECT_EQ(got.r, c.rgb.r) << "mode " << c.mode << " entry " << c.index;
        EXPECT_EQ(got.g, c.rgb.g) << "mode " << c.mode << " entry " << c.index;
        EXPECT_EQ(got.b, c.rgb.b) << "mode " << c.mode << " entry " << c.index;
    }
    // The channel maxima of mode 0 over all 256 entries. Red 252 and green 210 lie above the
    // sampled entry 128 (248, 194), so they are searched for rather than read at a fixed index.
    int top[3] = {0, 0, 0};
    for (int i = 0; i < 256; ++i) {
        const Rgb e = Entry(0, i);
        top[0] = std::max(top[0], e.r);
        top[1] = std::max(top[1], e.g);
        top[2] = std::max(top[2], e.b);
    }
    EXPECT_EQ(top[0], 252);
    EXPECT_EQ(top[1], 210);
    EXPECT_EQ(top[2], 124);
}

// With width 5 the stride is 8, so bytes 5 … 7 and 13 … 15 (the 99s) are padding and must never
// come back as pixels.
TEST(ColorMapPicture, RowsArePaddedToFourBytesAndReadBottomUp) {
    // 5 × 2: the stride is 8; row 0 is the bottom line.
    const BYTE picture[16] = {1, 2, 3, 4, 5, 99, 99, 99, 10, 20, 30, 40, 50, 99, 99, 99};
    CColorMap map;
    ASSERT_TRUE(map.Create(CColorMap::kSepia, 5, 2, picture));
    EXPECT_EQ(map.GetWidth(), 5);
    EXPECT_EQ(map.GetHeight(), 2);
    EXPECT_EQ(map.GetHeader().biBitCount, 8);
    // A positive biHeight in a BITMAPINFOHEADER marks a bottom-up DIB, matching row 0 being the
    // first stored row.
    EXPECT_GT(map.GetHeader().biHeight, 0);
    // IndexAt(x, y) takes y as the stored row. (4, 0) is byte 4 = 5, (0, 1) is byte 8 = 10, and x
    // = 5 is past the width, giving 0 rather than the padding value 99.
    EXPECT_EQ(map.IndexAt(4, 0), 5);
    EXPECT_EQ(map.IndexAt(0, 1), 10);
    EXPECT_EQ(map.IndexAt(5, 0), 0) << "outside the picture";
    // Drawn top-down, the bottom row comes last.
    const std::vector<BYTE> rgb = map.ToTopDownRgb();
    // The output has no padding: 3 bytes per pixel, 15 per row. So rgb[15] starts the second
    // output row, which is stored row 0 (index 1), while rgb[0] comes from stored row 1 (index
    // 10). kSepia is compared against palette mode 3.
    const Rgb sepia10 = Entry(3, 10), sepia1 = Entry(3, 1);
    EXPECT_EQ(rgb[0], sepia10.r);
    EXPECT_EQ(rgb[5 * 3], sepia1.r);
    // A zero width makes Create fail.
    EXPECT_FALSE(map.Create(0, 0, 1, picture));
}

class AnalysisViewTest : public DocTest {
protected:
    // All values are zero, the rate is 44100 and levels run over −100 … 0 dB. Values are stored
    // channel by channel, so channel c's bin k is values[c·bins + k]. The read-out test shows a
    // value of 0.5 read as −6.0 dB and a value of 0 as the −100 dB floor.
    static SpectrumData Spectrum(int channels, int bins, float minFrequency, float maxFrequency, bool logarithmic) {
        SpectrumData d;
        d.channels = channels;
        d.bins = bins;
        d.sampleRate = 44100;
        d.minLevel = -100;
        d.maxLevel = 0;
        d.minFrequency = minFrequency;
        d.maxFrequency = maxFrequency;
        d.logarithmic = logarithmic;
        d.values.assign(std::size_t(channels) * std::size_t(bins), 0.0f);
        return d;
    }
};

TEST_F(AnalysisViewTest, SpectrumLayoutAndFrequencyAxis) {
    // For 600 × 400 with two channels, the strips are 166 high. The second strip starts at 194 =
    // 20 + 166 + 8, so an 8-pixel gap separates them, and the plot ends at 360 = 194 + 166.
    const auto layout = CSpectrumView::LayOut(600, 400, 2);
    EXPECT_EQ(layout.stripHeight, 166);
    EXPECT_EQ(layout.Strip(0).top, 20);
    EXPECT_EQ(layout.Strip(1).top, 194);
    EXPECT_EQ(layout.plot.bottom, 360);
    EXPECT_EQ(layout.plot.right, 580);

    CSpectrumView log;
    log.SetSpectrum(Spectrum(1, 2049, 20, 22050, true), CSection(0, 100));
    // On the logarithmic axis, the middle is the geometric mean of 20 and 22050: √441000 ≈ 664.1
    // Hz.
    EXPECT_NEAR(log.FrequencyAt(0.5f), 20.0 * std::pow(10.0, 0.5 * std::log10(1102.5)), 0.1);
    EXPECT_NEAR(log.FrequencyAt(0.0f), 20.0, 1e-3);
    CSpectrumView linear;
    linear.SetSpectrum(Spectrum(1, 2049, 0, 22050, false), CSection(0, 100));
    EXPECT_NEAR(linear.FrequencyAt(0.5f), 11025.0, 1e-2);
    // N = 2·bins − 2 = 4096: 11025 Hz is bin 1024 exactly, not 1024·4098/4096.
    EXPECT_EQ(linear.BinAt(11025.0f), 1024);
    // The top of the range, 22050 Hz, is the last bin, bins − 1 = 2048.
    EXPECT_EQ(linear.BinAt(22050.0f), 2048);
}

TEST_F(AnalysisViewTest, SpectrumColumnsKeepNarrowPeaksAndShowNothingPastTheLastBin) {
    // 65537 bins into 200 columns: a single bin must still reach the top of its column.
    SpectrumData d = Spectrum(1, 65537, 0, 22050, false);
    // A single full-scale bin among 65537. Each of the 200 columns covers 65536 / 200 = 327.68
    // bins.
    d.values[40000] = 1.0f;
    CSpectrumView view;
    view.SetSpectrum(d, CSection(0, 10));
    // Returns one fraction per column for channel 0. The expectations require each column to keep
    // the largest of its bins; an average over 328 bins would stay far below 1.
    const auto columns = view.ColumnFractions(0, 200);
    int peaks = 0;
    // Only the one column holding bin 40000 may reach 1.0 exactly.
    for (float u : columns) peaks += u == 1.0f;
    EXPECT_EQ(peaks, 1);
    // Column 122 ends at bin 39976, column 123 takes the bins up to 40304.
    EXPECT_EQ(columns[123], 1.0f);

    // A maximum above half the rate (a setting stored for another file): silence there.
    SpectrumData wide = Spectrum(1, 513, 0, 44100, false);
    // With maxFrequency 44100 and rate 44100, the 513 bins cover only 0 … 22050 Hz, the left half
    // of the axis. Column 10 (4410 Hz) is inside; column 60 (26460 Hz) is past the last bin, so it
    // stays 0.
    for (float& v : wide.values) v = 1.0f;
    CSpectrumView beyond;
    beyond.SetSpectrum(wide, CSection(0, 10));
    const auto half = beyond.ColumnFractions(0, 100);
    EXPECT_EQ(half[10], 1.0f);
    EXPECT_EQ(half[60], 0.0f);
    // Laid out at 600 × 400, the plot runs from x = 40 to 580. x = 575 is 535 of 540 pixels along
    // the axis, about 43691 Hz, beyond every bin, so the level is the −100 dB floor.
    beyond.OnSize(0, 600, 400);
    beyond.UpdateCursorText(POINT{575, 100});
    EXPECT_EQ(beyond.GetCursorText(), "Frequenz: " + std::to_string(int(535.0f / 540.0f * 44100.0f)) +
                                          " Hz, Intensität: -100.0 dB");
}

TEST_F(AnalysisViewTest, SpectrumReadOutFollowsTheLeftButton) {
    SpectrumData d = Spectrum(2, 2049, 0, 22050, false);
    // 440 Hz in the right channel: bin trunc(4096·440/44100) = 40, at half scale.
    d.values[2049 + 40] = 0.5f;
    CSpectrumView view;
    view.SetSpectrum(d, CSection(0, 10));
    // 2000 columns of 11.025 Hz: column 40 is 441 Hz, in bin 40 (430.7 … 441.4 Hz).
    view.OnSize(0, 2060, 400);
    const RECT plot = view.GetLayout().plot;
    // The plot is 2000 pixels wide here (2060 minus the same 40 + 20 margins), so offset 40 is 40
    // / 2000 · 22050 = 441 Hz.
    const int x = plot.left + 40;
    char expected[128];
    // The expected frequency is computed with the same float arithmetic as the read-out, so
    // truncation matches.
    std::snprintf(expected, sizeof expected, "Frequenz: %d Hz, Intensität: -6.0 dB",
                  int(float(x - plot.left) / float(plot.right - plot.left) * 22050.0f));
    view.OnMouseMove(0, POINT{x, 300});
    EXPECT_EQ(view.GetCursorText(), "") << "moving without the button changes nothing";
    // y = 300 falls in the second strip (194 … 360), the right channel, where bin 40 holds 0.5.
    view.OnLButtonDown(MK_LBUTTON, POINT{x, 300});
    EXPECT_EQ(view.GetCursorText(), expected);
    view.OnMouseMove(MK_LBUTTON, POINT{x, 100});
    // y = 100 is in the first strip. The left channel is all zeros, so only the level after the
    // first comma is compared.
    EXPECT_EQ(view.GetCursorText().substr(view.GetCursorText().find(',')), ", Intensität: -100.0 dB") << "left channel";
    // (5, 5) lies above and left of the plot (left 40, top 20).
    view.OnLButtonDown(MK_LBUTTON, POINT{5, 5});
    EXPECT_EQ(view.GetCursorText(), "") << "a click outside clears it";
}

// Maps whose pixel (x, y) is x + y (wrapped), over the given frequencies.
ColorMaps Maps(int channels, int width, int height, int minFrequency, int maxFrequency, bool logarithmic, int palette = 0) {
    ColorMaps maps;
    for (int c = 0; c < channels; ++c) {
        // Rows are Stride(width) bytes apart, so padding bytes stay zero. For width 641 the stride
        // exceeds the width.
        std::vector<BYTE> picture(std::size_t(CColorMap::Stride(width)) * std::size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) picture[std::size_t(y * CColorMap::Stride(width) + x)] = BYTE((x + y + 100 * c) & 0xFF);
        auto map = std::make_unique<CColorMap>();
        map->Create(palette, width, height, picture.data());
        // Frequency range and scale are set on the map's fields after Create; the view reads them
        // from each map.
        map->m_nMinFrequency = minFrequency;
        map->m_nMaxFrequency = maxFrequency;
        map->m_bLogarithmic = logarithmic;
        maps.push_back(std::move(map));
    }
    return maps;
}

// The frequency and level of a read-out text.
void ParseReadOut(const std::string& text, int* frequency, double* level) {
    const auto at = text.find("Frequenz: ");
    // ASSERT_* in a void helper returns only from the helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "Frequenz: %d Hz, Intensität %lf dB", frequency, level), 2) << text;
}

TEST_F(AnalysisViewTest, ColorMapLayoutAndReadOut) {
    // 700 × 500 with two channels: plot rows 31 … 448. 449 − 31 = 418 = 2 · 205 + 8, so the second
    // strip starts at 244.
    const auto layout = CColorMapView::LayOut(700, 500, 2);
    EXPECT_EQ(layout.stripHeight, 205);
    EXPECT_EQ(layout.plot.bottom, 449);
    EXPECT_EQ(layout.plot.top, 31);

    struct Case {
        const char* name;
        int kind, minFrequency, maxFrequency, width;
        int expectedMiddle;
    } cases[] = {
        {"spectrogram over 0 to 22050 Hz", CAnalysisTask::kSpectrogram, 0, 22050, 640, 11025},
        {"wavelet from 100 to 10000 Hz: the geometric middle", CAnalysisTask::kWavelet, 100, 10000, 641, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CColorMapView view;
        view.SetSection(CSection(0, 44100));
        view.SetData(Maps(2, c.width, 205, c.minFrequency, c.maxFrequency, c.kind == CAnalysisTask::kWavelet), 44100, 2,
                     c.kind, -100.0f, 0.0f);
        view.OnSize(0, 700, 500);
        const RECT plot = view.GetLayout().plot;
        // Second strip: rows from y = 244 (top) to 448 (bottom row 0).
        const int bottomRow = 448, x = plot.left + 100;
        int f = 0;
        double level = 0;
        // y = 346 is 103 pixels above the plot's bottom edge 449: row 103 of 205, about the middle
        // of the frequency range.
        view.OnLButtonDown(MK_LBUTTON, POINT{x, bottomRow - 102});
        ASSERT_NO_FATAL_FAILURE(ParseReadOut(view.GetCursorText(), &f, &level));
        EXPECT_NEAR(f, c.expectedMiddle, c.expectedMiddle * 0.02);
        // The pixel under the mouse, also in a width that is no multiple of four.
        const int column = (x - plot.left) * c.width / (plot.right - plot.left);
        const int row = 103 * 205 / 205;
        // The second channel adds 100 to each pixel, and index 0 … 255 maps linearly onto −100 … 0
        // dB. For example, (100 + 103 + 100) & 0xFF = 47 gives about −81.6 dB.
        EXPECT_NEAR(level, -100.0 + ((column + row + 100) & 0xFF) / 255.0 * 100.0, 0.05);
        EXPECT_EQ(view.GetCursorText().rfind("Position ", 0), 0u);

        const std::string before = view.GetCursorText();
        // y = 239 lies in the 8-pixel gap 236 … 243 between the strips.
        view.OnLButtonDown(MK_LBUTTON, POINT{x, 31 + 205 + 3});
        EXPECT_EQ(view.GetCursorText(), before) << "the gap between the strips";
        // y = 244 is 205 above 449, one past the last map row 204, so the read-out keeps its old
        // text.
        view.OnLButtonDown(MK_LBUTTON, POINT{x, 244});
        EXPECT_EQ(view.GetCursorText(), before) << "the top row of a strip";
        view.OnMouseMove(0, POINT{x, 300});
        EXPECT_EQ(view.GetCursorText(), before) << "no button held";
    }
}

TEST_F(AnalysisViewTest, ColorMapTitleAndLegendFollowTheAnalysis) {
    CColorMapView spectrogram;
    spectrogram.SetData(Maps(1, 10, 10, 0, 100, false), 44100, 1, CAnalysisTask::kSpectrogram, -100, 0);
    EXPECT_EQ(spectrogram.GetTitleSuffix(), " (Spektrogramm)");
    EXPECT_EQ(spectrogram.GetAnalysisKind(), IAnalysisView::Kind::Spectrogram);
    // The wavelet's pictures were drawn in sepia while the spectrogram setting is another.
    app->WriteProfileInt("Spectrogram", "Palette", 0);
    app->WriteProfileInt("Wavelet Transform", "Palette", 3);
    CColorMapView wavelet;
    wavelet.SetData(Maps(1, 10, 10, 100, 1000, true, 3), 44100, 1, CAnalysisTask::kWavelet, -100, 0);
    EXPECT_EQ(wavelet.GetTitleSuffix(), " (Wavelet-Analyse)");
    EXPECT_EQ(wavelet.GetLegend().GetPaletteMode(), 3);
    // One legend column per palette index, so column 200 holds index 200.
    EXPECT_EQ(wavelet.GetLegend().GetWidth(), 256);
    EXPECT_EQ(wavelet.GetLegend().IndexAt(200, 0), 200);

    ColorMaps maps = Maps(2, 10, 10, 0, 100, false, 2);
    // ResetMaps acts on the maps passed in, not on the view's: each becomes one pixel wide,
    // palette 0, index 0.
    wavelet.ResetMaps(maps);
    for (const auto& map : maps) {
        EXPECT_EQ(map->GetWidth(), 1);
        EXPECT_EQ(map->GetPaletteMode(), 0);
        EXPECT_EQ(map->IndexAt(0, 0), 0);
    }
}

class AnalysisDialogTest : public DocTest {
protected:
    // The default 12345 lets a test tell a missing entry from any stored value.
    int Setting(const char* section, const char* entry, int missing = 12345) {
        return int(app->GetProfileInt(section, entry, missing));
    }
};

TEST_F(AnalysisDialogTest, SpectrumDialogShowsAndStoresItsSettings) {
    app->WriteProfileInt("Spectrum", "FFTSize", 3000);
    // At 48000 Hz the proposed maximum is half the rate, 24000.
    CSpectrumDlg dialog(48000);
    ASSERT_TRUE(dialog.Create(CSpectrumDlg::IDD));
    // No combo item starts with 3000, so nothing is selected, and on OK the stored value is left
    // as it was.
    EXPECT_EQ(dialog.GetDlgItem(CSpectrumDlg::kFftSize)->GetCurSel(), CB_ERR) << "no item begins with 3000";
    EXPECT_EQ(dialog.GetDlgItemText(CSpectrumDlg::kMinFrequency), "20");
    EXPECT_EQ(dialog.GetDlgItemText(CSpectrumDlg::kMaxFrequency), "24000");
    EXPECT_EQ(dialog.GetDlgItemText(CSpectrumDlg::kMinAmplitude), "-100");
    EXPECT_EQ(dialog.IsDlgButtonChecked(CSpectrumDlg::kLogarithmic), BST_CHECKED);
    dialog.SetDlgItemText(CSpectrumDlg::kMaxFrequency, "8000");
    dialog.CheckDlgButton(CSpectrumDlg::kLogarithmic, BST_UNCHECKED);
    // A WM_COMMAND carrying IDOK runs the dialog's OK handling as a button press would.
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
    EXPECT_EQ(dialog.GetModalResult(), IDOK);
    EXPECT_EQ(Setting("Spectrum", "FFTSize"), 3000) << "nothing chosen leaves it";
    EXPECT_EQ(Setting("Spectrum", "MaximumFrequency"), 8000);
    EXPECT_EQ(Setting("Spectrum", "MinimumFrequency"), 20);
    EXPECT_EQ(Setting("Spectrum", "LogarithmicFrequency"), 0);
}

TEST_F(AnalysisDialogTest, DialogsRefuseWhatCannotBeAnalysed) {
    struct Case {
        const char* name;
        UINT dialog;
        int field;
        const char* text;
        UINT message;
    } cases[] = {
        {"spectrogram minimum at the maximum", CSpectrogramDlg::IDD, CSpectrogramDlg::kMinFrequency, "22050",
         CAnalysisSettingsDlg::IDS_FREQUENCY_ORDER},
        {"wavelet minimum above the maximum", CWaveletDlg::IDD, CWaveletDlg::kMinFrequency, "22000",
         CAnalysisSettingsDlg::IDS_FREQUENCY_ORDER},
        {"width out of range", CSpectrogramDlg::IDD, CSpectrogramDlg::kWidth, "5000", 61714},
        {"no number", CWaveletDlg::IDD, CWaveletDlg::kHeight, "hoch", 61712},
        {"wavelet too large", CWaveletDlg::IDD, CWaveletDlg::kCoherence, "100", CAnalysisSettingsDlg::IDS_WAVELET_TOO_LARGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The wavelet profile is reset before each case: range 1 … 20000 Hz and a 2000 × 2000
        // picture. 22000 then lies above the maximum, and coherence 100 at that size is refused as
        // too large.
        app->WriteProfileInt("Wavelet Transform", "MinimumFrequency", 1);
        app->WriteProfileInt("Wavelet Transform", "MaximumFrequency", 20000);
        app->WriteProfileInt("Wavelet Transform", "Width", 2000);
        app->WriteProfileInt("Wavelet Transform", "Height", 2000);
        std::unique_ptr<CAnalysisSettingsDlg> dialog;
        if (c.dialog == CSpectrogramDlg::IDD)
            dialog = std::make_unique<CSpectrogramDlg>(44100);
        else
            dialog = std::make_unique<CWaveletDlg>(44100, 2);
        ASSERT_TRUE(dialog->Create(c.dialog));
        // Cleared so that each case compares only the messages its own OK produced.
        prompt.Clear();
        dialog->SetDlgItemText(c.field, c.text);
        dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
        // A refused OK leaves the dialog without the IDOK result.
        EXPECT_NE(dialog->GetModalResult(), IDOK);
        EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{c.message});
        EXPECT_EQ(Setting("Spectrogram", "Width"), 12345) << "nothing stored";
        EXPECT_EQ(Setting("Wavelet Transform", "Coherence"), 12345) << "nothing stored";
    }
}

// A fresh profile proposes the lowest frequency the task itself would use (100 Hz), not
// 1 Hz, whose kernels take minutes.
TEST_F(AnalysisDialogTest, WaveletProposesTheTasksLowestFrequency) {
    struct Case {
        int stored;  // -1: none
        const char* shown;
    } cases[] = {{-1, "100"}, {0, "1"}, {250, "250"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        if (c.stored >= 0) app->WriteProfileInt("Wavelet Transform", "MinimumFrequency", c.stored);
        CWaveletDlg wavelet(44100, 1);
        ASSERT_TRUE(wavelet.Create(CWaveletDlg::IDD));
        EXPECT_EQ(wavelet.GetDlgItemText(CWaveletDlg::kMinFrequency), c.shown);
        // With nothing stored, the settings the task loads propose the same 100 Hz as the dialog.
        if (c.stored < 0) EXPECT_EQ(analysis::LoadWaveletSettings(44100).minFrequency, 100);
    }
}

TEST_F(AnalysisDialogTest, WaveletAndSpectrogramStoreTheirSettings) {
    CWaveletDlg wavelet(44100, 1);
    ASSERT_TRUE(wavelet.Create(CWaveletDlg::IDD));
    wavelet.SetDlgItemText(CWaveletDlg::kMinFrequency, "100");
    wavelet.GetDlgItem(CWaveletDlg::kPalette)->SetCurSel(3);
    wavelet.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
    EXPECT_EQ(wavelet.GetModalResult(), IDOK);
    EXPECT_EQ(Setting("Wavelet Transform", "Palette"), 3);
    EXPECT_EQ(Setting("Wavelet Transform", "MinimumFrequency"), 100);
    // Coherence was never typed in, so the value stored is the dialog's proposal.
    EXPECT_EQ(Setting("Wavelet Transform", "Coherence"), 20);

    CSpectrogramDlg spectrogram(44100);
    ASSERT_TRUE(spectrogram.Create(CSpectrogramDlg::IDD));
    // A fresh profile selects item 5, the 4096-point transform; item 10 is stored as 131072.
    EXPECT_EQ(spectrogram.GetDlgItem(CSpectrogramDlg::kFftSize)->GetCurSel(), 5) << "4096";
    spectrogram.GetDlgItem(CSpectrogramDlg::kFftSize)->SetCurSel(10);
    spectrogram.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
    EXPECT_EQ(Setting("Spectrogram", "FFTSize"), 131072);
    EXPECT_EQ(Setting("Spectrogram", "Width"), 640);
    EXPECT_EQ(Setting("Spectrogram", "MinimumFrequency"), 0);
    // The spectrogram's proposed range at 44100 Hz runs from 0 to half the rate.
    EXPECT_EQ(Setting("Spectrogram", "MaximumFrequency"), 22050);
}

}  // namespace
}  // namespace analysisviewstest
