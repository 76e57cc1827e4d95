// The COM layer in one include.
#pragma once

#include "platform/win/ComTypes.h"
#include "platform/com/Unknown.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/com/Stream.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Factory.h"
