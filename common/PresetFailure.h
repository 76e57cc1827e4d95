// A user preset that could not be stored: the message's texts and the cause it names. The
// editor's effect and format presets and the cover's paper presets say it alike.
#pragma once

#include "platform/win/ComTypes.h"
#include "platform/win/Registry.h"

// "Die Voreinstellung „%1“ konnte nicht gespeichert werden: %2 …": the name and a cause.
constexpr UINT IDS_PRESET_NOT_SAVED = 64350;
constexpr UINT IDS_PRESET_DISK_FULL = 64351;
constexpr UINT IDS_PRESET_NO_PERMISSION = 64352;
constexpr UINT IDS_PRESET_READ_ONLY = 64353;
constexpr UINT IDS_PRESET_WRITE_FAILED = 64354;

// A registry write's status as the cause PresetFailureCauseId names.
inline HRESULT PresetFailureOfRegistry(LONG status) {
    switch (status) {
        case ERROR_SUCCESS: return S_OK;
        case ERROR_ACCESS_DENIED: return STG_E_ACCESSDENIED;
        case ERROR_DISK_FULL: return STG_E_MEDIUMFULL;
        case ERROR_NOT_ENOUGH_MEMORY:
        case -1: return E_OUTOFMEMORY;
        default: return STG_E_WRITEFAULT;
    }
}

// The cause's text for IDS_PRESET_NOT_SAVED.
inline UINT PresetFailureCauseId(HRESULT cause) {
    if (cause == STG_E_MEDIUMFULL) return IDS_PRESET_DISK_FULL;
    if (cause == STG_E_ACCESSDENIED || cause == E_ACCESSDENIED) return IDS_PRESET_NO_PERMISSION;
    if (cause == STG_E_DISKISWRITEPROTECTED) return IDS_PRESET_READ_ONLY;
    return IDS_PRESET_WRITE_FAILED;
}
