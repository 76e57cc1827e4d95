// The settings dialog of the MP3 encoder: constant or variable bit rate, the rates,
// the VBR quality and the stereo mode. It edits the record it is given, on OK only.
#pragma once

#include <string>
#include <vector>

#include "mp3bridge/LameConfig.h"
#include "platform/ui/Dialog.h"

namespace encodrel {

class CLameSettings : public CDialog {
public:
    enum { kConstant = 207, kBitrate = 204, kVariable = 208, kQuality = 210, kMinBitrate = 206, kMaxBitrate = 209,
           kMode = 205 };

    CLameSettings(LameConfig* config, CWnd* parent);

    bool OnInitDialog() override;
    void OnOK() override;

    // The entries of a ";"-separated list (a short last entry included).
    static std::vector<std::string> SplitList(const std::string& text);
    // The number at the start of a bit rate entry; 0 when there is none.
    static std::uint32_t RateOf(const std::string& entry);

private:
    void OnConstant();
    void OnVariable();
    void EnableModes(bool variable);
    void SelectRate(int id, std::uint32_t rate);
    // The chosen entry's rate, or `keep` when the list has no selection.
    std::uint32_t ChosenRate(int id, std::uint32_t keep) const;

    LameConfig* config_;
};

}  // namespace encodrel
