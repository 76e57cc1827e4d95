// Resource ids of the processing tasks and their dialogs.
#pragma once

#include "platform/ui/CommandIds.h"
#include "platform/win/WinTypes.h"

// Task descriptions (undo step names).
constexpr UINT IDS_TASK_CONVERT_FORMAT = 132;  // "Wandelt Abtastformat um"
constexpr UINT IDS_TASK_OVERWRITE = 143;       // "Überschreiben"
constexpr UINT IDS_TASK_MIX = 147;             // "Mischen"
constexpr UINT IDS_TASK_PROCESSED = 224;       // "Prozessiert"
constexpr UINT IDS_TASK_INSERT = 344;          // "Einfügen"
constexpr UINT IDS_TASK_REVERSE = 369;         // "Dreht um"
constexpr UINT IDS_TASK_NORMALIZE = 391;       // "Normalisieren"
constexpr UINT IDS_TASK_DC_OFFSET = 395;       // "DC-Fehlerkorrektur"
constexpr UINT IDS_TASK_MUTE = 500;            // "Stummschalten"

// Dialog texts and messages.
constexpr UINT IDS_FORMAT_HINT = 214;
constexpr UINT IDS_USER_PRESET = 335;            // "[Benutzer]"
constexpr UINT IDS_PRESET_EXISTS = 339;
constexpr UINT IDS_MIX_HEADER = 529;
constexpr UINT IDS_CANNOT_SAVE_FILE = 267;       // "Datei %s kann nicht gespeichert werden."
constexpr UINT IDS_SURROUND_NOT_AVAILABLE = 602;
// The command that opens the noise reduction (the analysis offers it when done).
constexpr UINT ID_NOISE_REDUCTION = 1604;

// Effect chain files, as the chain bar and the batch wizard load them.
constexpr UINT IDS_CHAIN_FILTER = 229;     // "Audioeffektketten-Datei (*.qfc)|*.qfc|"
constexpr UINT IDS_NOT_A_CHAIN = 414;      // "Die Datei %s is keine gültige Effektketten-Datei."
constexpr UINT IDS_CHAIN_LEFT_OUT = 40611; // the records a chain file named but that were not loaded
// "Load this plug-in library?" for a path a chain file names outside the known folders.
constexpr UINT IDS_CONFIRM_PLUGIN_PATH = 40610;
