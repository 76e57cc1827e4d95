// CLameExport: the MP3 export filter. One object is the filter (IExportFilter), the
// encoding task (ICoreTask, ITaskResult) and the receiver of the file's tags
// (IMetaDataWriter). The editor finds it through the "Export Filters" list only.
#pragma once

#include "platform/com/Com.h"

namespace encodrel {

inline constexpr CLSID CLSID_LameExport = MakeGuid("{AB473B9C-4EAC-BD97-C192-A0D3C9A027A2}");
inline constexpr const char* kProgId = "Encodrel.LameExport.6";
inline constexpr const char* kVersionIndependentProgId = "Encodrel.LameExport";

// A new export object, asked for `iid`.
HRESULT CreateLameExport(REFIID iid, void** out);

// For tests: objects created while this is set have no encoder, as where the encoder
// library is missing; they answer every call as such an object does.
void SetEncoderMissingForTesting(bool missing);

}  // namespace encodrel
