/*
 * Runs the MP3 settings dialog over a LameConfig. OnInitDialog fills the three bit rate lists and
 * the mode list from resource strings and shows the record. The two radio buttons switch which
 * controls are enabled. OnOK writes the chosen values back, keeping each old value where a control
 * has no usable choice.
 */
#include "mp3bridge/LameSettings.h"

#include <algorithm>
#include <cstdlib>

#include "mp3bridge/Resources.h"

namespace encodrel {

// The trackbar runs from "Maximale Komprimierung" (left) to "Maximale Qualität"
// (right), while LAME's quality 0 is its best: the bar shows 9 − quality.
namespace {
// Bar position = 9 − quality: quality 2 shows at position 7, and position 9 saves quality 0.
constexpr int kWorstQuality = 9;
}

CLameSettings::CLameSettings(LameConfig* config, CWnd* parent) : CDialog(IDD_LAME_SETTINGS, parent), config_(config) {
    SetTemplate(Resources().FindDialog(IDD_LAME_SETTINGS));
    ON_BN_CLICKED(kConstant, OnConstant);
    ON_BN_CLICKED(kVariable, OnVariable);
}

std::vector<std::string> CLameSettings::SplitList(const std::string& text) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        // find gives npos for the last entry, which is clamped to the end. "64;128;" gives 64 and
        // 128 with no empty last entry, "a;;b" keeps the empty middle entry, and empty text gives
        // none.
        const std::size_t end = std::min(text.find(';', start), text.size());
        entries.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

std::uint32_t CLameSettings::RateOf(const std::string& entry) {
    // strtol reads the leading number, so "128 kbit/s" gives 128. Text without digits gives 0, and
    // a negative number is clamped to 0.
    return std::uint32_t(std::max(0L, std::strtol(entry.c_str(), nullptr, 10)));
}

bool CLameSettings::OnInitDialog() {
    CDialog::OnInitDialog();
    const auto rates = SplitList(Resources().LoadString(IDS_BITRATES));
    for (int id : {kBitrate, kMinBitrate, kMaxBitrate})
        if (CWnd* list = GetDlgItem(id))
            for (const std::string& rate : rates) list->AddString(rate);
    SelectRate(kBitrate, config_->bitrate);
    // The constant and minimum lists both show bitrate, since in VBR mode it is the minimum. A
    // rate not in the list leaves that list without a selection.
    SelectRate(kMinBitrate, config_->bitrate);
    SelectRate(kMaxBitrate, config_->maxBitrate);

    if (CWnd* modes = GetDlgItem(kMode)) {
        for (const std::string& mode : SplitList(Resources().LoadString(IDS_MODES))) modes->AddString(mode);
        // Only modes 0 to 2 are selected. For kMono the list stays unselected, and OnOK then keeps
        // kMono.
        if (config_->mode <= kDualChannel) modes->SetCurSel(int(config_->mode));
    }

    const bool variable = config_->vbr != 0;
    CheckDlgButton(kConstant, variable ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(kVariable, variable ? BST_CHECKED : BST_UNCHECKED);
    EnableModes(variable);

    if (CWnd* quality = GetDlgItem(kQuality)) {
        quality->SetRange(0, kWorstQuality);
        quality->SetPos(kWorstQuality - int(std::min<std::uint32_t>(config_->vbrQuality, kWorstQuality)));
    }
    return true;
}

void CLameSettings::OnOK() {
    if (IsDlgButtonChecked(kConstant) == BST_CHECKED) {
        config_->vbr = 0;
        // Constant mode takes the rate from the single list and leaves maxBitrate alone; variable
        // mode takes both bounds.
        config_->bitrate = ChosenRate(kBitrate, config_->bitrate);
    } else {
        config_->vbr = 1;
        config_->bitrate = ChosenRate(kMinBitrate, config_->bitrate);
        config_->maxBitrate = ChosenRate(kMaxBitrate, config_->maxBitrate);
    }
    if (CWnd* modes = GetDlgItem(kMode); modes && modes->GetCurSel() >= 0 && modes->GetCurSel() <= int(kDualChannel))
        config_->mode = std::uint32_t(modes->GetCurSel());
    if (CWnd* quality = GetDlgItem(kQuality))
        config_->vbrQuality = std::uint32_t(kWorstQuality - std::clamp(quality->GetPos(), 0, kWorstQuality));
    EndDialog(IDOK);
}

void CLameSettings::OnConstant() {
    CheckDlgButton(kConstant, BST_CHECKED);
    CheckDlgButton(kVariable, BST_UNCHECKED);
    EnableModes(false);
}

void CLameSettings::OnVariable() {
    CheckDlgButton(kVariable, BST_CHECKED);
    CheckDlgButton(kConstant, BST_UNCHECKED);
    EnableModes(true);
}

void CLameSettings::EnableModes(bool variable) {
    if (CWnd* w = GetDlgItem(kBitrate)) w->EnableWindow(!variable);
    for (int id : {kMinBitrate, kMaxBitrate, kQuality})
        if (CWnd* w = GetDlgItem(id)) w->EnableWindow(variable);
}

void CLameSettings::SelectRate(int id, std::uint32_t rate) {
    CWnd* list = GetDlgItem(id);
    if (!list) return;
    list->SetCurSel(-1);
    for (int i = 0; i < list->GetCount(); ++i)
        if (RateOf(list->GetLBText(i)) == rate) {
            list->SetCurSel(i);
            break;
        }
}

std::uint32_t CLameSettings::ChosenRate(int id, std::uint32_t keep) const {
    CWnd* list = GetDlgItem(id);
    const int chosen = list ? list->GetCurSel() : -1;
    if (chosen < 0) return keep;
    const std::uint32_t rate = RateOf(list->GetLBText(chosen));
    // An entry whose text has no leading number gives 0, so the old rate is kept here too.
    return rate ? rate : keep;
}

}  // namespace encodrel
