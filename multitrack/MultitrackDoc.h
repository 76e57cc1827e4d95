// A multitrack session (".msf") and its view.
#pragma once

#include "platform/ui/Document.h"

class CMultitrackDoc : public CDocument {
public:
    // Session files are neither read nor written yet: both say so instead of showing an
    // empty session or reporting a save that wrote nothing.
    bool OnOpenDocument(const std::string& path) override {
        ReportOpenFailure(path);
        return false;
    }
    bool OnSaveDocument(const std::string& path) override {
        ReportSaveFailure(path);
        return false;
    }
};

class CMultitrackView : public CView {
public:
    void OnDestroy() override;
};
