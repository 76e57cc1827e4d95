// IAnalysisViews: where a finished analysis opens its result window. The application
// implements it; the task reaches it through the application object.
#pragma once

#include <memory>
#include <vector>

class ITaskDocument;
class CColorMap;
class CSection;
struct SpectrumData;

class IAnalysisViews {
public:
    virtual ~IAnalysisViews() = default;
    // The window of a finished spectrum (a copy of the values) or spectrogram and wavelet
    // analysis (the maps move into it), each a new document titled like `source`.
    virtual bool OpenSpectrumView(const CSection& section, ITaskDocument* source, const SpectrumData& data) = 0;
    virtual bool OpenColorMapView(ITaskDocument* source, const CSection& section,
                                  std::vector<std::unique_ptr<CColorMap>> maps, int kind, float minLevel,
                                  float maxLevel) = 0;
};
