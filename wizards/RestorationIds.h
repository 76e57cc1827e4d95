// The restoration wizard's page ids (their layout numbers) and the texts its pages share.
#pragma once

#include "platform/win/WinTypes.h"

namespace restoration {
constexpr int kImportPage = 109, kFilePage = 110, kExportPage = 112, kRestorationPage = 243, kRecordPage = 277,
              kConnectionPage = 404, kFileExportPage = 405;
constexpr UINT IDS_DEFAULT_ALBUM = 286;  // "Mein Album"
}  // namespace restoration
