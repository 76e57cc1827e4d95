// What the restoration wizard's pages hand each other: how the source is connected and
// the transforms the export applies. The document keeps one; CAudioDoc::m_pWizardData
// points at its connection part, which the record page reads.
#pragma once

#include <vector>

#include "editor/RecordPage.h"
#include "platform/com/Com.h"

// How the audio source is connected.
enum RestorationSource : int {
    kSourceTurntableDirect = 0,  // record player straight into the sound card
    kSourceTurntableAmplified = 1,  // through a stereo system or a preamplifier
    kSourceTape = 2,
};

struct CRestorationData : RecordingConnection {
    // Counted references: the export must not outlive an effect removed meanwhile.
    std::vector<CComPtr<IUnknown>> m_transforms;
    int m_nSourceKind = kSourceTurntableDirect;

    void SetSourceKind(int kind) {
        m_nSourceKind = kind;
        turntable = kind != kSourceTape;
        phonoPreamplifier = kind == kSourceTurntableAmplified;
    }
};
