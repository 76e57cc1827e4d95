/*
 * An empty resource text counts as missing: only the two filter ids then fall back to built-in
 * text, and any other id gives an empty string.
 */
#include "services/ShellStrings.h"

#include "platform/ui/Resources.h"

std::string LoadShellString(UINT id) {
    std::string text = LoadResString(id);
    if (!text.empty()) return text;
    switch (id) {
    case IDS_FILTER_ALL_FILES: return "Alle Dateien (*.*)|*.*|";
    case IDS_FILTER_ALL_AUDIO: return "Alle bekannte Audiodatei-Formate (%s)|%s|";
    default: return {};
    }
}
