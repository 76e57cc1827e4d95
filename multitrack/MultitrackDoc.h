// A multitrack session (".msf") and its view.
#pragma once

#include "platform/ui/Document.h"

// Session files are neither read nor written yet.
class CMultitrackDoc : public CDocumentWithoutFiles {};

class CMultitrackView : public CView {
public:
    void OnDestroy() override;
};
