// The exports of libplugwell.so.
#include "platform/com/Factory.h"
#include "vsthost/PluginScanner.h"
#include "vsthost/VSTPages.h"
#include "vsthost/VSTTransform.h"

namespace {

// The library's AppID (also its type library's id).
constexpr const char* kAppId = "{71D5BF89-AEB4-2013-4DD3-51C39065A44E}";

// Built once on first use. Each entry pairs a class id with a name ending in ".6", a description,
// its factory, the same name without the suffix, and the shared AppID.
const std::vector<ComClassInfo>& PlugwellClasses() {
    static const std::vector<ComClassInfo> classes = {
        {CLSID_VSTTransform, "Plugwell.VSTTransform.6", "CVSTTransform Object",
         &CreateComInstance<plugwell::CVSTTransform>, "Plugwell.VSTTransform", kAppId},
        {CLSID_VSTParamProp, "Plugwell.VSTParamProp.6", "CVSTParamProp Object", &plugwell::CreateParamPage,
         "Plugwell.VSTParamProp", kAppId},
        {CLSID_VSTEditorProp, "Plugwell.VSTEditorProp.6", "CVSTEditorProp Object", &plugwell::CreateEditorPage,
         "Plugwell.VSTEditorProp", kAppId},
        {CLSID_VSTPluginScanner, "Plugwell.VSTPluginScanner.6", "CVSTPluginScanner Object",
         &CreateComInstance<plugwell::CVSTPluginScanner>, "Plugwell.VSTPluginScanner", kAppId},
    };
    return classes;
}

// An address inside this library, handed to the AppID registration and unregistration calls.
const void* Anchor() { return reinterpret_cast<const void*>(&PlugwellClasses); }
HRESULT RegisterAppId() { return ComRegisterAppId(kAppId, "Plugwell", Anchor()); }
HRESULT UnregisterAppId() { return ComUnregisterAppId(kAppId, Anchor()); }

}  // namespace

// Exports the class table together with the hooks that register and unregister the AppID.
COM_LIBRARY_EXPORTS(PlugwellClasses, &RegisterAppId, &UnregisterAppId)
