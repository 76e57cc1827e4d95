// A multitrack session (".msf"): the engine's mixer and session player, tempo and
// meter, the undo and redo history of whole-session snapshots and the session's files.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/engine/Filters.h"
#include "common/engine/Mixer.h"
#include "processing/Section.h"
#include "platform/com/Dispatch.h"
#include "platform/ui/Document.h"
#include "platform/ui/SavedUndoPosition.h"

class CTimeString;
class CCmdUI;
namespace sessionvalues {
struct RenderFormat;
}

// One undo or redo step: its text and a copy of the whole session.
class CMultitrackState {
public:
    // The snapshot is a copy of `live` as it is now; without an engine it stays empty.
    CMultitrackState(const std::string& description, IMixer* live);
    std::string m_strDescription;
    CComPtr<IMixer> m_pSnapshot;
};

class CMultitrackDoc : public CDocument {
public:
    // Commands of the document.
    static constexpr UINT ID_SESSION_PROPERTIES = 33078;
    static constexpr UINT ID_EXPORT_MIX = 33088;

    CMultitrackDoc();
    ~CMultitrackDoc() override;

    bool OnNewDocument() override;
    bool OnOpenDocument(const std::string& path) override;
    bool OnSaveDocument(const std::string& path) override;
    bool DoFileSave() override;
    void OnCloseDocument() override;
    // Set from outside the history (open, save, properties): undo and redo then leave the
    // session clean exactly at the position this made clean.
    void SetModifiedFlag(bool modified = true) override;

    IMixer* GetMixer() const { return m_pMixer; }
    ISessionPlayer* GetPlayer() const { return m_pPlayer; }
    // The render format's rate and channel count (read from the mixer each time; 0
    // when the session has none).
    std::int32_t GetSampleRate() const;
    short GetChannelCount() const;
    short GetBitsPerSample() const;
    // The time string's set-up for this session: the user's mode, the session's rate
    // (1 when not above 0), its beats, and samples per beat (1 when not above 0).
    void InitTimeString(CTimeString& text) const;
    // The descriptions of the undo and redo steps, oldest first.
    void GetUndoDescriptions(std::vector<std::string>& list) const;
    void GetRedoDescriptions(std::vector<std::string>& list) const;
    std::size_t GetUndoCount() const { return m_undo.size(); }
    std::size_t GetRedoCount() const { return m_redo.size(); }
    // The folder the session file and the clips written for it lie in.
    const std::string& GetSessionFolder() const { return m_strSessionFolder; }

    // Records one undo step from the mixer's event 2 (the event's object answers
    // IMixer with the step's text). The document hears the event itself.
    HRESULT StoreUndoState(IUnknown* event);
    // steps > 0 redoes, < 0 undoes that many steps (at most as many as there are).
    bool UndoRedo(int steps);
    HRESULT ImportFileAsClip(const std::string& path, LONGLONG position, LONG track, LONGLONG* length);
    HRESULT SetCrossfade(IKeyedValues* source, SHORT shape);
    // The views' hint that a source is watched: they tick (UpdateSources) until none is.
    static constexpr LPARAM kHintSourceWatched = 7;
    // Watches a clip source until its decoding has ended (UpdateSources).
    HRESULT AddSource(IUnknown* object);
    void UpdateSources();
    std::size_t GetWatchedSourceCount() const { return m_sources.size(); }
    // Renders the session through the master stage into `path` with `filter`; false
    // (a message shown where the user is to know why) when it was not written.
    bool ExportMix(const std::string& path, IExportFilter* filter);
    // Writes every clip whose audio lives only in memory into the session folder;
    // false when that was cancelled or a clip could not be written.
    bool SaveEditedClips();
    // One effect list (the mixer's or a track's) and the markers, each way. The readers
    // leave out what a file may not create and name it in `leftOut`; a damaged entry
    // fails them.
    HRESULT SaveEffects(IChunkWriter* writer, IKeyedValues* owner);
    HRESULT LoadEffects(IKeyedValues* owner, IChunkReader* reader, std::vector<std::string>& leftOut);
    HRESULT SaveMarkers(IChunkWriter* writer);
    HRESULT LoadMarkers(IChunkReader* reader, std::vector<std::string>& leftOut);
    HRESULT ReadClip(IChunkReader* reader, ITrack* track, const sessionvalues::RenderFormat& format,
                     std::vector<std::string>& missing, std::string* name);
    // The playback device changed: the session's player plays through `driver`.
    void SetOutputDriver(IUnknown* driver);

    // The session properties (33078) and the export command (33088).
    void OnSessionProperties();
    void OnExportMix();
    void OnUpdateExportMix(CCmdUI* ui);

    float m_fTempo = 120.0f;  // beats per minute
    std::int32_t m_nBeatsPerBar = 4;
    std::int32_t m_nBeatUnit = 4;

protected:
    // The writer a save goes through (tests put one in that fails on cue).
    virtual HRESULT CreateChunkWriter(CComPtr<IChunkWriter>& writer);

private:
    HRESULT WriteSession(const std::string& path);
    HRESULT ReadSession(const std::string& path, std::vector<std::string>& leftOut,
                        std::vector<std::string>& missing);
    void OnFileSaveCommand();
    void OnFileSaveAsCommand();
    // The save dialog (starting in "LastProjectDir"), then the save; false when cancelled.
    bool SaveAs();
    void OnMixerEvent(LONG code, IUnknown* object);
    void ClearHistory();
    void Fire(LONG code, IUnknown* object);

    CComPtr<IMixer> m_pMixer;
    CComPtr<ISessionPlayer> m_pPlayer;
    std::deque<std::unique_ptr<CMultitrackState>> m_undo;  // oldest first
    std::deque<std::unique_ptr<CMultitrackState>> m_redo;  // next to redo at the back
    std::vector<CComPtr<IWaveSource>> m_sources;
    std::string m_strSessionFolder;
    CComPtr<IDispatch> m_pSink;
    DWORD m_dwCookie = 0;
    bool m_bApplying = false;  // undo or redo is moving snapshots
    CSavedUndoPosition m_savedAt;
};

// The session's window.
#include "multitrack/MultitrackView.h"
