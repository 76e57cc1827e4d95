// A multitrack session (".msf") and its view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/Section.h"
#include "platform/ui/Document.h"

class CTimeString;

// Session files are neither read nor written yet, and the session has no mixer yet.
class CMultitrackDoc : public CDocumentWithoutFiles {
public:
    // The time string's set-up for this session: the user's mode, the session's rate
    // (1 when not above 0) and its beats.
    void InitTimeString(CTimeString& text) const;
    std::int32_t GetSampleRate() const { return m_nSampleRate; }
    // The descriptions of the undo and redo steps, oldest first: none until sessions
    // can be edited.
    void GetUndoDescriptions(std::vector<std::string>& list) const {}
    void GetRedoDescriptions(std::vector<std::string>& list) const {}

    float m_fTempo = 120.0f;  // beats per minute
    std::int32_t m_nBeatsPerBar = 4;
    std::int32_t m_nBeatUnit = 4;
    std::int32_t m_nSampleRate = 44100;
};

class CMultitrackView : public CView {
public:
    CMultitrackDoc* GetMultitrackDoc() const { return dynamic_cast<CMultitrackDoc*>(GetDocument()); }
    // The visible range of the session's display; {0, 0} while nothing is shown (there
    // is no multitrack display yet).
    CSection GetViewRange() const { return CSection(0, 0); }
    std::int64_t GetCursor() const { return 0; }
    void OnDestroy() override;
};
