// The engine's class table. Each class registers itself from its own source file:
//
//   SONORITH_CLASS(EditableWave, CLSID_EditableWave, "Sonorith.EditableWave",
//                  "Editable wave", &CreateComInstance<EditableWave>);
//
// A part with a list of its own adds it whole, and registry entries beyond the
// classes' own (filter lists …) come from hooks:
//
//   SONORITH_CLASS_LIST(Filters, FiltersClasses);        // const std::vector<ComClassInfo>& ()
//   SONORITH_REGISTRY_HOOK(Filters, RegisterFiltersLists, UnregisterFiltersLists);
//
// The table feeds DllGetClassObject, DllRegisterServer / DllUnregisterServer (which
// then run the hooks) and SonorithRegisterStaticClasses, so adding a class or a part
// touches no other file.
#pragma once

#include <vector>

#include "platform/com/Factory.h"

namespace sonorith {
const std::vector<ComClassInfo>& Classes();
struct ClassRegistration {
    explicit ClassRegistration(const ComClassInfo& info);
    explicit ClassRegistration(const std::vector<ComClassInfo>& infos);
};
struct RegistryHook {
    RegistryHook(HRESULT (*registerFn)(), HRESULT (*unregisterFn)());
};
HRESULT RunRegisterHooks();
HRESULT RunUnregisterHooks();
}  // namespace sonorith

#define SONORITH_CLASS(name, clsid, progId, description, creator) \
    static const ::sonorith::ClassRegistration sonorithClass_##name{ComClassInfo{clsid, progId, description, creator}}
#define SONORITH_CLASS_LIST(name, listFn) \
    static const ::sonorith::ClassRegistration sonorithClassList_##name{listFn()}
#define SONORITH_REGISTRY_HOOK(name, registerFn, unregisterFn) \
    static const ::sonorith::RegistryHook sonorithRegistryHook_##name{registerFn, unregisterFn}
