// Texts and resource ids of the shell's filter strings and file and folder dialogs.
#pragma once

#include <string>

#include "platform/win/ComTypes.h"

constexpr UINT IDS_FILTER_ALL_FILES = 311;  // "Alle Dateien (*.*)|*.*|"
constexpr UINT IDS_FILTER_ALL_AUDIO = 313;  // "Alle bekannte Audiodatei-Formate (%s)|%s|"
constexpr UINT IDS_CHOOSE_FOLDER = 361;     // "Neues Verzeichnis wählen"
constexpr UINT IDS_FILE_NOT_FOUND = 62160;  // "%1\nDie Datei wurde nicht gefunden. …"
constexpr UINT IDS_FILE_EXISTS = 62161;     // "%1 ist bereits vorhanden.\nMöchten Sie die Datei ersetzen?"
constexpr UINT IDS_FOLDER_NOT_FOUND = 62162;

// The program's string `id`. The two entries every filter string is built around have
// their text here as well, so a missing resource tree cannot break the dialogs' filters.
std::string LoadShellString(UINT id);
