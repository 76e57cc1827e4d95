// What a document window asks of the analysis views (spectrum and colour map): the
// text of their status pane and, for the colour map, what it shows (the window's title
// names it).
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
