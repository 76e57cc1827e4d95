// Resource ids of the multitrack sessions (resources/strings/multitrack.tsv,
// resources/dialogs/multitrack.dlg, resources/menus/multitrack.menu).
#pragma once

#include "editor/AudioDocIds.h"
#include "platform/win/WinTypes.h"

namespace mtids {
constexpr UINT IDS_IMPORT_FILE = 569;
constexpr UINT IDS_MASTER = 576;
constexpr UINT IDS_CROSSFADE_CHANGED = 577;
constexpr UINT IDS_TRACK_PROPERTIES_CHANGED = 578;
constexpr UINT IDS_UNTITLED = 598;
constexpr UINT IDS_FOLDER_NOT_CREATED = 599;
constexpr UINT IDS_FOLDER_MISSING = 600;
constexpr UINT IDS_CONFIRM_OVERWRITE = 609;
constexpr UINT IDS_MASTER_PROPERTIES = 610;
constexpr UINT IDS_TRACK_PROPERTIES = 611;
// Ours: what an open left out, and the clip files it did not find.
constexpr UINT IDS_LEFT_OUT = 64341;
constexpr UINT IDS_MISSING_CLIPS = 64342;
// A clip an open left out for a damaged value: its name and track, or its track alone.
constexpr UINT IDS_LEFT_OUT_CLIP = 64344;
constexpr UINT IDS_LEFT_OUT_DAMAGED_CLIP = 64345;

constexpr UINT IDR_MULTITRACK = 568;
constexpr UINT IDD_NEW_SESSION = 537;
constexpr UINT IDD_SESSION_PROPERTIES = 379;
constexpr UINT IDD_RENAME_TRACK = 358;
constexpr UINT IDD_TRACK_PROPERTIES = 365;
constexpr UINT IDD_SAVING_CLIPS = 408;
constexpr UINT IDD_CLIP_PROPERTIES = 409;
constexpr UINT IDD_EXPORT_OPTIONS = 384;
}  // namespace mtids
