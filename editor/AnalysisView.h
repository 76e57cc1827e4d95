// What a document window asks of the analysis views (spectrum and colour map): the
// text of their status pane and, for the colour map, what it shows (the window's title
// names it). Until those views exist their windows hold a stand-in that answers an
// empty text and "other".
#pragma once

#include <string>

#include "platform/ui/Document.h"

class IAnalysisView {
public:
    enum class Kind { Other, Spectrogram, Wavelet };
    virtual ~IAnalysisView() = default;
    virtual std::string GetCursorText() const = 0;
    virtual Kind GetAnalysisKind() const = 0;
};

class CAnalysisStandInView : public CView, public IAnalysisView {
public:
    std::string GetCursorText() const override { return {}; }
    Kind GetAnalysisKind() const override { return Kind::Other; }
};
