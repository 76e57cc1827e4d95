// Command, string, menu and timer numbers of the wave view and the zoom bar.
#pragma once

#include "platform/ui/CommandIds.h"
#include "platform/win/WinTypes.h"

// Transport.
constexpr UINT ID_TRANSPORT_RECORD_AUDIO = 1400;
constexpr UINT ID_TRANSPORT_PLAY = 1401;
constexpr UINT ID_TRANSPORT_PLAY_LOOP = 1402;
constexpr UINT ID_TRANSPORT_PLAY_ALL = 1403;
constexpr UINT ID_TRANSPORT_STOP = 1404;
constexpr UINT ID_TRANSPORT_PAUSE = 275;
constexpr UINT ID_TRANSPORT_REWIND = 252;
constexpr UINT ID_TRANSPORT_FAST_FORWARD = 239;

// Edit modes.
constexpr UINT ID_MODE_SELECT = 328;
constexpr UINT ID_MODE_ZOOM = 324;
constexpr UINT ID_MODE_SCRUB = 32856;

// What the display shows.
constexpr UINT ID_ZOOM_IN = 158;
constexpr UINT ID_ZOOM_OUT = 211;
constexpr UINT ID_VIEW_ALL = 1200;
constexpr UINT ID_VIEW_SELECTION = 1201;
constexpr UINT ID_VIEW_LAST = 1202;
constexpr UINT ID_TOOL_ALL = 304;
constexpr UINT ID_TOOL_BACK = 257;
constexpr UINT IDC_VERTICAL_ZOOM = 1098;

// Cursor.
constexpr UINT ID_CURSOR_START = 1203;
constexpr UINT ID_CURSOR_END = 1204;
constexpr UINT ID_CURSOR_SELECTION_START = 1209;
constexpr UINT ID_CURSOR_SELECTION_END = 1206;
constexpr UINT ID_CURSOR_NEXT_MARKER = 1207;
constexpr UINT ID_CURSOR_PREVIOUS_MARKER = 1208;

// Selection and channels.
constexpr UINT ID_SELECT_ALL = 1110;
constexpr UINT ID_SELECT_LAST = 1111;
constexpr UINT ID_SELECT_VIEW = 1112;
constexpr UINT ID_SELECT_NUMERIC = 1116;
constexpr UINT ID_SELECT_ZERO_CROSSINGS = 1117;
constexpr UINT ID_SELECTION_START_AT_CURSOR = 32872;
constexpr UINT ID_SELECTION_END_AT_CURSOR = 32873;
constexpr UINT ID_SELECT_ALL_CHANNELS = 512;
constexpr UINT ID_CHANNEL_FIRST = 32929;  // + channel position, up to 32936
constexpr UINT ID_CHANNEL_LAST = 32936;

// Editing.
constexpr UINT ID_EDIT_OVERWRITE = 1106;
constexpr UINT ID_EDIT_MIX_PASTE = 1107;
constexpr UINT ID_EDIT_DELETE = 1108;
constexpr UINT ID_EDIT_CROP = 1109;
constexpr UINT ID_EDIT_MUTE = 1300;
constexpr UINT ID_EDIT_NORMALIZE = 1301;
constexpr UINT ID_EDIT_REVERSE = 1119;
constexpr UINT ID_EDIT_REMOVE_DC = 1606;
constexpr UINT ID_EDIT_INTERPOLATE = 1600;
constexpr UINT ID_EDIT_INSERT_SILENCE = 32836;
// The document converts; the view says when it may (CAudioDoc::OnConvertSampleFormat).
constexpr UINT ID_EDIT_CONVERT_FORMAT = 1407;
constexpr UINT ID_EDIT_INSERT_FILES = 32954;
constexpr UINT ID_EDIT_SAVE_SELECTION = 32901;
constexpr UINT ID_EDIT_CD_FROM_REGIONS = 32918;
constexpr UINT ID_EDIT_STATISTICS = 32912;

// Strings.
constexpr UINT IDS_DELETE_NEEDS_ALL_CHANNELS = 130;
constexpr UINT IDS_STEREO = 139;
constexpr UINT IDS_UNDO_OVERWRITE = 143;   // "Überschreiben"
constexpr UINT IDS_MONO = 144;
constexpr UINT IDS_CHANNELS = 148;         // "%d Kanäle"
constexpr UINT IDS_MARKER_NAME = 182;      // "Marke %d"
constexpr UINT IDS_REGION_NAME = 183;      // "Bereich %d"
constexpr UINT IDS_INSERT_AUDIO_FILE = 187;
constexpr UINT IDS_UNDO_DELETE = 216;      // "Löschen"
constexpr UINT IDS_UNDO_ITEM = 220;        // "&Rückgängig %s\tStrg+Z"
constexpr UINT IDS_REDO_ITEM = 234;        // "&Wiederherstellen %s\tStrg+Y"
constexpr UINT IDS_UNDO_CROP = 319;
constexpr UINT IDS_UNDO_CUT = 327;         // "Ausschneiden"
constexpr UINT IDS_UNDO_PASTE = 344;       // "Einfügen"
constexpr UINT IDS_UNDO_RECORD = 376;      // "Aufnehmen"
constexpr UINT IDS_UNDO_MUTE = 500;        // "Stummschalten"
constexpr UINT IDS_FORMAT_TEXT = 502;      // "%d Hz, %d Bits, "
constexpr UINT IDS_UNDO_INSERT_SILENCE = 509;

// Menus and layouts.
constexpr UINT IDR_WAVE_CONTEXT = 380;
constexpr UINT IDD_ZOOM_BAR = 401;

// Bitmaps of the channel buttons.
constexpr UINT IDB_CHANNEL_FRONT_RIGHT = 329;
constexpr UINT IDB_CHANNEL_LFE = 330;
constexpr UINT IDB_CHANNEL_EXTRA_LEFT = 331;
constexpr UINT IDB_CHANNEL_EXTRA_RIGHT = 332;
constexpr UINT IDB_CHANNEL_REAR_LEFT = 333;
constexpr UINT IDB_CHANNEL_REAR_RIGHT = 334;
constexpr UINT IDB_CHANNEL_CENTRE = 335;
constexpr UINT IDB_CHANNEL_FRONT_LEFT = 336;

// Window timers of the view.
constexpr UINT_PTR kTaskTimer = 100;  // polls the document's task every 100 ms
constexpr UINT_PTR kWindTimer = 101;  // rewinding and fast forwarding, every 20 ms
constexpr UINT kTaskTimerMs = 100;
constexpr UINT kWindTimerMs = 20;

// The child id of the waveform display inside the view.
constexpr int IDC_WAVE_DISPLAY = 1027;
