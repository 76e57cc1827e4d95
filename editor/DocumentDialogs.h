// The dialogs that collect parameters for the audio document and the wave view. None
// of them changes the document: the caller sets their fields before showing them and
// reads them after OK. Edit fields are exchanged as text when the window exists, with
// the framework's number checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/engine/Filters.h"
#include "processing/Section.h"
#include "common/TimeString.h"
#include "platform/ui/BaseDialog.h"

// Automatic track splitting: target, minimum pause and track length, pause level.
class CTrackSplittingDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 226;
    enum { kRegions = 1122, kNewWindows = 1123, kMinPause = 1121, kMinTrack = 1221, kThreshold = 1124 };

    // Reads the settings of "Track Splitting". With regionsOnly the target is neither
    // offered nor stored.
    explicit CTrackSplittingDlg(bool regionsOnly, CWnd* parent = nullptr);
    bool OnInitDialog() override;
    // Takes the fields; a field that is no number keeps the dialog open and stores
    // nothing. Otherwise writes the settings and ends with IDOK.
    void OnOK() override;
    // The settings the fields give, as OnOK writes them.
    void WriteSettings() const;

    bool m_bRegionsOnly;
    int m_nTarget;       // 0 a region per track, 1 a new window per track
    float m_fMinPause;   // seconds
    float m_fMinTrack;   // seconds
    float m_fThreshold;  // dB
};

// Page 1 of the file properties: the five text tags.
class CMetaTagPage : public CPropertyPage {
public:
    static constexpr UINT IDD = 225;
    enum { kTitle = 1120, kArtist = 1121, kAlbum = 1122, kYear = 1123, kGenre = 1124 };

    CMetaTagPage();
    bool OnInitDialog() override;
    bool OnKillActive() override;

    // The genre box's entries: the ID3v1 genres 0 to 79 in list order, without
    // Instrumental Pop and Comedy (the box sorts them).
    static const std::vector<std::string>& GenreNames();

    std::string m_strTitle, m_strArtist, m_strAlbum, m_strYear, m_strGenre;
};

// Page 2 of the file properties: beats, tempo, key, time signature, sampler pitch.
class CTempoKeyPage : public CPropertyPage {
public:
    static constexpr UINT IDD = 235;
    enum {
        kNumerator = 1133, kTempo = 1134, kDenominator = 1135, kCalculate = 1136, kKey = 1137, kBeats = 1138,
        kRootNote = 1258, kFineTuneSpin = 1259, kFineTune = 1260
    };

    CTempoKeyPage(std::int64_t length, int sampleRate);
    bool OnInitDialog() override;
    // Checks the fields (fine tuning 0 to 99, root note 0 to 127); false keeps the page.
    bool OnKillActive() override;
    // Tempo from the beats and the length, into the tempo field as "%.3f"; the tempo
    // member follows at the next exchange.
    void OnCalculateTempo();
    // "C-1" … "G9": note `i` (0 to 127), C4 being 60.
    static std::string NoteName(int note);

    std::int64_t m_llLength;
    int m_nSampleRate;
    int m_nBeats = 0;
    float m_fTempo = 120.0f;
    int m_nKey = 0;  // index of the key box: "Nicht-tonaler Klang", then C to B
    std::string m_strNumerator = "4";
    std::string m_strDenominator = "4";
    int m_nFineTune = 0;  // cents upward, 0 to 99
    int m_nRootNote = 60;
};

// The selection entered as times (always hours:minutes:seconds:milliseconds).
class CSelectionDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 223;
    enum { kStart = 1113, kEnd = 1082 };

    explicit CSelectionDlg(int sampleRate, CWnd* parent = nullptr);
    bool OnInitDialog() override;
    // A text that does not parse gives 0; the order of the two is not checked.
    void OnOK() override;

    CSection m_section;
    CTimeString m_startText;
    CTimeString m_endText;
};

// Folder, file-name prefix and file type for saving every region as a file.
class CSaveRegionsDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 234;
    enum { kFolder = 1129, kBrowse = 1130, kFileType = 1131, kPrefix = 1132, kOptions = 1035 };

    // `fileTypes`: the export filters' "description|patterns|…" list.
    explicit CSaveRegionsDlg(const std::string& fileTypes, CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;

    // Makes type `index` (0-based) the chosen one: its extension and its export filter.
    void SelectFileType(int index);
    // The extension a file-type text names: after "*.", cut before ";" or ")"; empty
    // without "*.".
    static std::string ExtensionOfTypeText(const std::string& text);
    std::vector<std::string> FileTypeDescriptions() const;

    void OnFileTypeChange();
    void OnOptions();
    void OnBrowse();

    std::string m_fileTypes;
    std::string m_strFolder;
    std::string m_strExtension;
    std::string m_strPrefix;
    CComPtr<IExportFilter> m_pExportFilter;
    SHORT m_nResolution = 16;
    int m_nFileType = -1;
    bool m_bOptionsEnabled = false;

private:
    void ApplyTypeText(const std::string& text);
};

// The name of a new marker or region.
class CAddAnchorDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 359;
    enum { kName = 1048 };
    static constexpr UINT IDS_ADD_REGION_TITLE = 540;  // "Bereichsmarkierung hinzufügen"

    explicit CAddAnchorDlg(bool region, CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;

    bool m_bRegion;
    std::string m_strName;
};

// A new sampler loop: its repeats, the cross-fade and the sampler pitch.
class CAddLoopDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 360;
    enum {
        kRootNote = 1258, kFineTune = 1260, kInfinite = 1261, kCounted = 1262, kRepeats = 1263, kCrossfade = 1265,
        kCrossfadeLength = 1266, kConstantAmplitude = 1270, kConstantRms = 1271
    };

    explicit CAddLoopDlg(CWnd* parent = nullptr);
    bool OnInitDialog() override;
    // Checks the fields (repeats 1 to 999, cross-fade 0 to 100 %, cents 0 to 99, note 0 to
    // 127); a field out of range keeps the dialog open.
    void OnOK() override;
    void OnInfinite();
    void OnCounted();
    void OnCrossfade();

    int m_nLoopMode = 0;  // 0 infinite, 1 counted
    int m_nRepeats = 1;
    int m_nCrossfadeLength = 10;
    int m_nFineTune = 0;
    int m_nRootNote = 60;
    bool m_bCrossfade = false;
    int m_nCrossfadeType = 1;  // 0 constant amplitude, 1 constant RMS
};
