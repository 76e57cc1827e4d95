// The exports of libplugwell.so.
#include "platform/com/Factory.h"
#include "vsthost/PluginScanner.h"
#include "vsthost/VSTPages.h"
#include "vsthost/VSTTransform.h"

namespace {

const std::vector<ComClassInfo>& PlugwellClasses() {
    static const std::vector<ComClassInfo> classes = {
        {CLSID_VSTTransform, "Plugwell.VSTTransform.6", "CVSTTransform Object",
         &CreateComInstance<plugwell::CVSTTransform>},
        {CLSID_VSTParamProp, "Plugwell.VSTParamProp.6", "CVSTParamProp Object", &plugwell::CreateParamPage},
        {CLSID_VSTEditorProp, "Plugwell.VSTEditorProp.6", "CVSTEditorProp Object", &plugwell::CreateEditorPage},
        {CLSID_VSTPluginScanner, "Plugwell.VSTPluginScanner.6", "CVSTPluginScanner Object",
         &CreateComInstance<plugwell::CVSTPluginScanner>},
    };
    return classes;
}

}  // namespace

COM_LIBRARY_EXPORTS(PlugwellClasses, nullptr, nullptr)
