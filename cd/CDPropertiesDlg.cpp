/*
 * Copies a CCDTextInfo's fields into the dialog's edit boxes and genre list when it opens, and
 * writes them back on OK. kEdits pairs each edit id with its field, so both directions walk the
 * same table. The genre is stored as a name from GenreNames and found again by prefix.
 */
#include "cd/CDPropertiesDlg.h"

#include <strings.h>

#include "cd/CDResources.h"

namespace {

using F = CCDTextInfo::Field;
// Both OnInitDialog and OnOK walk this table, so a field added here is both shown and written
// back.
constexpr std::pair<int, F> kEdits[] = {{1121, F::Mcn},      {1120, F::Title},    {1014, F::Performer},
                                        {1015, F::Songwriter}, {1016, F::Composer}, {1017, F::Arranger},
                                        {1018, F::Message},  {1227, F::UpcIsrc},  {1019, F::DiscId}};

}  // namespace

const std::array<const char*, 29>& CCDPropertiesDlg::GenreNames() {
    static const std::array<const char*, 29> names = {
        "Not used",       "Not defined",    "Adult Contemporary", "Alternative Rock", "Childrens Music",
        "Classical",      "Contemporary Christian", "Country",   "Dance",            "Easy Listening",
        "Erotic",         "Folk",           "Gospel",             "Hip Hop",          "Jazz",
        "Latin",          "Musical",        "New Age",            "Opera",            "Operetta",
        "Pop Music",      "RAP",            "Reggae",             "Rock Music",       "Rhythm & Blues",
        "Sound Effects",  "Spoken Word",    "World Music",        "Reserved"};
    return names;
}

int CCDPropertiesDlg::GenreIndex(const std::string& genre) {
    const auto& names = GenreNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (strncasecmp(names[i], genre.c_str(), genre.size()) == 0) return int(i);
    return 0;
}

CCDPropertiesDlg::CCDPropertiesDlg(CCDTextInfo* text) : CDialog(IDD_CD_PROPERTIES), text_(text) {}

bool CCDPropertiesDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    for (const auto& [id, field] : kEdits) SetDlgItemText(id, (*text_)[field]);
    if (CWnd* genres = GetDlgItem(kGenreList)) {
        genres->ResetContent();
        for (const char* name : GenreNames()) genres->AddString(name);
        genres->SetCurSel(GenreIndex((*text_)[F::Genre]));
    }
    return true;
}

void CCDPropertiesDlg::OnOK() {
    for (const auto& [id, field] : kEdits) (*text_)[field] = GetDlgItemText(id);
    if (CWnd* genres = GetDlgItem(kGenreList)) {
        const int chosen = genres->GetCurSel();
        (*text_)[F::Genre] = chosen >= 0 ? genres->GetLBText(chosen) : GenreNames()[0];
    }
    CDialog::OnOK();
}
