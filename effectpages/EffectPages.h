// The property pages of the built-in effects: the generic page of a parameter table
// (CLSID_EffectParameterPage) and the volume curve's editor (CLSID_VolumeCurvePage).
// Registered by sonavelle-regsvr like any component library; programs and tests that
// link the library put the classes in the in-process table instead.
#pragma once

#include <vector>

#include "effectpages/Export.h"
#include "platform/com/Factory.h"

const std::vector<ComClassInfo>& EffectPageClasses();
EFFECTPAGES_API void EffectPagesRegisterStaticClasses();
