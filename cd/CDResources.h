// Resource ids of the CD project's window, toolbar and dialogs.
#pragma once

#include "platform/win/WinTypes.h"

constexpr UINT IDR_CDPROJECT = 136;
constexpr UINT IDR_CD_TOOLBAR = 342;
constexpr UINT IDD_CD_PROPERTIES = 407;

// Commands.
constexpr UINT IDC_CD_BURN = 389;
constexpr UINT IDC_CD_ERASE = 33087;
constexpr UINT IDC_CD_ADD_FILE = 32819;
constexpr UINT IDC_CD_REMOVE = 32816;
constexpr UINT IDC_CD_PLAY = 1401;
constexpr UINT IDC_CD_STOP = 1404;
constexpr UINT IDC_CD_PROPERTIES = 33001;
constexpr UINT IDC_CD_COVER = 33081;

// Strings.
constexpr UINT IDS_CD_COLUMN_TITLE = 238;
constexpr UINT IDS_CD_COLUMN_START = 250;
constexpr UINT IDS_CD_COLUMN_END = 253;
constexpr UINT IDS_CD_COLUMN_LENGTH = 256;
constexpr UINT IDS_CD_BUTTON_IMPORT = 258;
constexpr UINT IDS_CD_TRACKS_SELECTED = 303;
constexpr UINT IDS_CD_BUTTON_BURN = 330;
constexpr UINT IDS_CD_FORMAT_UNKNOWN = 501;
constexpr UINT IDS_CD_BUTTON_COVER = 585;
constexpr UINT IDS_CD_UNSAVED_AUDIO = 589;
constexpr UINT IDS_UNTITLED_TRACK = 598;
constexpr UINT IDS_CD_TRACK_TOO_LONG = 3360;
constexpr UINT IDS_CD_DISC_INFO_FAILED = 3361;
constexpr UINT IDS_CD_COVER_NOT_STARTED = 3362;
constexpr UINT IDS_CD_TRACK_EMPTY = 3363;
constexpr UINT IDS_CD_PROJECT_EMPTY_TRACKS = 3364;  // tracks of no length a project file held

// The track list and the reorder message it sends its parent.
constexpr int IDC_CD_TRACK_LIST = 1008;
constexpr UINT kTrackMovedCode = 100;  // WM_USER's wParam; lParam source × 65535 + target
