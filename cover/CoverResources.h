// Resource and command ids of the cover designer. Its resources share the program
// resource tree with the editor's, so they are numbered from 20000 (the designer's own
// numbers + 20000); command ids are the usual ones.
#pragma once

#include "platform/ui/WinTypes.h"

namespace cover {

constexpr UINT kResourceBase = 20000;
constexpr UINT IDR_INLAYRA = kResourceBase + 128;        // document string, menu, keys, standard toolbar
constexpr UINT IDR_DRAWING_TOOLBAR = kResourceBase + 310;
constexpr UINT IDR_VIEW_TOOLBAR = kResourceBase + 325;
constexpr UINT IDS_TOOLBAR_STANDARD = kResourceBase + 124;
constexpr UINT IDS_TOOLBAR_DRAWING = kResourceBase + 157;
constexpr UINT IDS_TOOLBAR_VIEW = kResourceBase + 158;
constexpr UINT IDS_PRESET_STANDARD = kResourceBase + 153;
constexpr UINT IDS_PRESET_AVERY = kResourceBase + 154;
constexpr UINT IDS_BAD_FORMAT = kResourceBase + 901;          // "Unerwartetes Dateiformat."
constexpr UINT IDS_BAD_TEMPLATE_NAME = kResourceBase + 902;
constexpr UINT IDS_REPLACE_TEMPLATE = kResourceBase + 903;
constexpr UINT IDS_MISSING_IMAGE = kResourceBase + 904;       // "Quellbilddatei fehlt: %s"
constexpr UINT IDS_PRINT_FAILED = kResourceBase + 905;        // "Befehl fehlgeschlagen."
constexpr UINT IDD_NEW_COVER = kResourceBase + 322;           // layouts come with the dialogs
constexpr UINT IDD_SAVE_TEMPLATE = kResourceBase + 323;

// Commands.
constexpr UINT ID_FILE_SAVE_TEMPLATE = 32825;
constexpr UINT ID_PAPER_SETUP = 32807;
constexpr UINT ID_EDIT_TITLE_INFO = 32824;
constexpr UINT ID_VIEW_CUSTOMIZE_TOOLBARS = 126;

}  // namespace cover
