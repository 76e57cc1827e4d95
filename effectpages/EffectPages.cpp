/*
 * Lists the two effect page classes with their names and factories, used for registration and for
 * in-process tables.
 */
#include "effectpages/EffectPages.h"

#include "common/engine/Effects.h"
#include "effectpages/CurvePage.h"
#include "effectpages/ParameterPage.h"

const std::vector<ComClassInfo>& EffectPageClasses() {
    static const std::vector<ComClassInfo> classes = {
        {CLSID_EffectParameterPage, "Sonorith.EffectParameterPage", "Effect parameter page",
         &CreateComInstance<effectpages::ParameterPage>},
        {CLSID_VolumeCurvePage, "Sonorith.VolumeCurvePage", "Volume curve page", &CreateComInstance<effectpages::CurvePage>},
    };
    return classes;
}

void EffectPagesRegisterStaticClasses() {
    // Every listed class goes into the in-process class table.
    for (const ComClassInfo& c : EffectPageClasses()) RegisterStaticClass(c.clsid, c.creator);
}

COM_LIBRARY_EXPORTS(EffectPageClasses, nullptr, nullptr)
