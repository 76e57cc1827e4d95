// "Audiospur von CD importieren" (394): the drives, the disc's tracks with titles from
// CD-Text or a CDDB lookup, the album fields, preview, and the import of the selected
// audio tracks into the caller's storage sink (one wave per whole track, in list order).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cd/CDDB.h"
#include "cd/ExtractionTask.h"
#include "common/engine/Devices.h"
#include "common/engine/Wave.h"
#include "platform/cdaudio/CdAudio.h"
#include "platform/ui/BaseDialog.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/UiHost.h"

class CExtractionDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 394;
    enum {
        kDrive = 1009, kTracks = 1008, kAlbum = 1255, kArtist = 1121, kGenre = 1124, kYear = 1123, kPreview = 1014,
        kProgress = 1045, kTrackText = 1046
    };
    static constexpr UINT_PTR kImportTimer = 100;
    static constexpr UINT_PTR kLookupTimer = 101;

    explicit CExtractionDlg(IWaveSink* storage, CWnd* parent = nullptr);
    ~CExtractionDlg() override;

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(UINT_PTR id) override;
    bool PreTranslateMessage(MSG* msg) override;
    void OnDestroy() override;

    // What the caller takes afterwards: every entry, with the imported flag set only for
    // tracks read to their end (the storage holds one wave for each, in list order).
    std::vector<CCDTrackInfo> m_tracks;
    std::string m_strAlbum, m_strArtist, m_strGenre, m_strYear;

    // The playback driver of previews (the program's when none is set).
    void SetPreviewDriver(IAudioOutputDriver* driver) { m_previewDriver = driver; }
    CListCtrl& List() { return m_list; }
    CCDDB& Client() { return *m_cddb; }
    bool IsLookingUp() const { return m_lookup != nullptr; }
    bool IsImporting() const { return m_bImporting; }

    // The rows of the list as texts, for the track list and the tests.
    static std::string TrackTypeText(const CCDTrackInfo& track);

private:
    struct Lookup;

    void FillDrives();
    void ShowDrives(const std::string& keep);
    void OnDriveChange();
    LRESULT OnDriveBoxFocus(WPARAM, LPARAM);
    void ReadDisc();
    void RefillList(int select);
    void ShowAlbumFields();
    LRESULT OnNotify(WPARAM, LPARAM lParam);
    void OnRowClick();
    void OnRename();
    void OnPreview();
    void StartPreview(int row);
    void StopPreview();
    void OnImportTick();
    void OnAlbumEdited();

    void StartLookup();
    void OnLookupTick();
    void EndLookup();
    void ApplyRecord(const CCDDBRecord& record);

    IWaveSink* m_pStorage;
    std::unique_ptr<CCDDB> m_cddb;
    std::vector<cdaudio::Drive> m_drives;
    std::string m_device;  // empty: none
    std::vector<std::uint8_t> m_tocRecord;  // of the disc shown; empty: none
    CListCtrl m_list;
    CCDReadTask m_previewTask, m_importTask;
    bool m_bPreviewPlaying = false;
    bool m_bImporting = false;
    bool m_bFilling = false;
    bool m_bOkEnabled = false;  // what a click on the list last allowed
    std::string m_strIdleText;  // the status line when nothing runs
    std::vector<int> m_importRows;  // list positions the import task reads, in order
    CComPtr<IAudioOutputDriver> m_previewDriver;
    std::unique_ptr<Lookup> m_lookup;
    std::optional<CWaitCursor> m_lookupCursor;
};
