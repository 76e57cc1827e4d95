/*
 * Returns the shell dialog texts for the three ids in ShellStrings.h; any other id yields an empty
 * string.
 */
#include "shell/ShellStrings.h"

std::string LoadShellString(UINT id) {
    switch (id) {
    case IDS_FILTER_ALL_FILES: return "Alle Dateien (*.*)|*.*|";
    case IDS_FILTER_ALL_AUDIO: return "Alle bekannte Audiodatei-Formate (%s)|%s|";
    case IDS_CHOOSE_FOLDER: return "Neues Verzeichnis wählen";
    default: return {};
    }
}
