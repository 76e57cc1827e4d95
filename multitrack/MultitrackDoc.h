// A multitrack session (".msf") and its view.
#pragma once

#include "platform/ui/Document.h"

class CMultitrackDoc : public CDocument {};

class CMultitrackView : public CView {
public:
    void OnDestroy() override;
};
