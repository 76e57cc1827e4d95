// Resource and command ids of the cover designer. Its resources share the program
// resource tree with the editor's, so they are numbered from 20000 (the designer's own
// numbers + 20000); command ids are the usual ones.
#pragma once

#include "platform/win/WinTypes.h"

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
// A cover file with a value out of bounds: the file, then what was wrong.
constexpr UINT IDS_FILE_OUT_OF_BOUNDS = kResourceBase + 906;
constexpr UINT IDS_BOUND_CANVAS_SIZE = kResourceBase + 907;
constexpr UINT IDS_BOUND_FOLD = kResourceBase + 908;
constexpr UINT IDS_BOUND_OBJECTS = kResourceBase + 909;
constexpr UINT IDS_BOUND_POSITION = kResourceBase + 910;
constexpr UINT IDS_BOUND_FONT = kResourceBase + 911;
constexpr UINT IDS_BOUND_HOLE = kResourceBase + 912;
constexpr UINT IDS_CANVAS_BOOKLET = kResourceBase + 913;
constexpr UINT IDS_CANVAS_BOOKLET_BACK = kResourceBase + 914;
constexpr UINT IDS_CANVAS_INLAY = kResourceBase + 915;
constexpr UINT IDS_CANVAS_DISC = kResourceBase + 916;
// A picture beyond the bounds: the file, its width and height, the bounds.
constexpr UINT IDS_IMAGE_TOO_LARGE = kResourceBase + 917;
constexpr UINT IDS_IMAGE_TOO_LARGE_PLACEHOLDER = kResourceBase + 918;  // "Bild zu groß (%1 × %2 Pixel): %s"
// A cover that is not there (a recent-list entry whose file was deleted): the path.
constexpr UINT IDS_COVER_NOT_FOUND = kResourceBase + 919;
// Printing: the pictures decoded at the printer's resolution, with a way to cancel.
constexpr UINT IDS_PRINT_DECODING = kResourceBase + 920;
constexpr UINT IDS_PRINT_WRITING = kResourceBase + 921;
constexpr UINT IDS_PRINT_CANCELLING = kResourceBase + 922;
constexpr UINT IDS_COLOUR_MORE = kResourceBase + 131;        // "Mehr"
constexpr UINT IDS_COLOUR_NONE = kResourceBase + 136;        // "Keine"
constexpr UINT IDS_TRACK_TITLE_COLUMN = kResourceBase + 139;
constexpr UINT IDS_COLUMN_ARTIST = kResourceBase + 140;
constexpr UINT IDS_COLUMN_PLAYTIME = kResourceBase + 141;
constexpr UINT IDS_CD_COVER = kResourceBase + 142;
constexpr UINT IDS_DVD_COVER = kResourceBase + 143;
constexpr UINT IDS_EMPTY_DOCUMENT = kResourceBase + 144;     // "Leeres Dokument"
constexpr UINT IDS_LABEL_USER = kResourceBase + 151;         // "Benutzer"
constexpr UINT IDS_LABEL_SHARED = kResourceBase + 152;       // "Anbieter"
constexpr UINT IDS_PRESET_BUILT_IN = kResourceBase + 155;
constexpr UINT IDS_PRESET_OVERWRITE = kResourceBase + 156;
constexpr UINT IDS_ABOUT_VERSION = kResourceBase + 159;      // "Version %d.%d (build %d)\n…"
constexpr UINT IDS_WEB_ADDRESS = kResourceBase + 161;

constexpr UINT IDD_ABOUT = kResourceBase + 100;
constexpr UINT IDD_TEXT = kResourceBase + 312;
constexpr UINT IDD_RECTANGLE = kResourceBase + 316;
constexpr UINT IDD_NEW_COVER = kResourceBase + 317;
constexpr UINT IDD_TRACK_INFO = kResourceBase + 318;
constexpr UINT IDD_TITLE_INFO = kResourceBase + 319;
constexpr UINT IDD_PAPER = kResourceBase + 321;
constexpr UINT IDD_SAVE_TEMPLATE = kResourceBase + 324;
constexpr UINT IDR_CONTEXT_MENU = kResourceBase + 119;       // "Bearbeiten"
constexpr UINT IDR_FIELDS_MENU = kResourceBase + 129;
constexpr UINT IDR_PAPER_PRESET_MENU = kResourceBase + 130;
constexpr UINT IDB_LAYOUTS = kResourceBase + 323;            // CD and DVD, 48 × 48 each
constexpr UINT IDB_ABOUT = kResourceBase + 339;

// Commands.
constexpr UINT ID_FILE_SAVE_TEMPLATE = 32825;
constexpr UINT ID_PAPER_SETUP = 32807;
constexpr UINT ID_EDIT_TITLE_INFO = 32824;
constexpr UINT ID_VIEW_CUSTOMIZE_TOOLBARS = 126;

}  // namespace cover
