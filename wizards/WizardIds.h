// Resource ids more than one wizard page uses: the bitmaps of their buttons
// (resources/bitmaps/) and their shared texts.
#pragma once

#include "platform/win/WinTypes.h"

// Button bitmaps.
constexpr UINT IDB_REMOVE = 283;
constexpr UINT IDB_STOP = 288;
constexpr UINT IDB_PREVIEW = 289;
constexpr UINT IDB_EDIT = 300;
constexpr UINT IDB_ADD = 301;
constexpr UINT IDB_BROWSE = 349;
constexpr UINT IDB_OPTIONS = 350;
constexpr UINT IDB_FOLDER_UP = 367;  // the file browsers' "one folder up"

// "Es gibt keine Einstellungen für das gewählte Format."
constexpr UINT IDS_NO_SETTINGS = 527;
