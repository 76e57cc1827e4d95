// The engine's class table. Each class registers itself from its own source file:
//
//   SONORITH_CLASS(EditableWave, CLSID_EditableWave, "Sonorith.EditableWave",
//                  "Editable wave", &CreateComInstance<EditableWave>);
//
// The table feeds DllGetClassObject / DllRegisterServer and
// SonorithRegisterStaticClasses, so adding a class touches no other file.
#pragma once

#include <vector>

#include "platform/com/Factory.h"

namespace sonorith {
const std::vector<ComClassInfo>& Classes();
struct ClassRegistration {
    explicit ClassRegistration(const ComClassInfo& info);
};
}  // namespace sonorith

#define SONORITH_CLASS(name, clsid, progId, description, creator) \
    static const ::sonorith::ClassRegistration sonorithClass_##name{ComClassInfo{clsid, progId, description, creator}}
