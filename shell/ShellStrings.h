// Texts and resource ids of the shell's file and folder dialogs.
#pragma once

#include <string>

#include "platform/com/ComTypes.h"

constexpr UINT IDS_FILTER_ALL_FILES = 311;  // "Alle Dateien (*.*)|*.*|"
constexpr UINT IDS_FILTER_ALL_AUDIO = 313;  // "Alle bekannte Audiodatei-Formate (%s)|%s|"
constexpr UINT IDS_CHOOSE_FOLDER = 361;     // "Neues Verzeichnis wählen"

std::string LoadShellString(UINT id);
