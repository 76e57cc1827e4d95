// A CD project (".cdp"): the tracks of one audio disc.
#pragma once

#include "platform/ui/Document.h"

class CCDProjectDoc : public CDocument {};

class CCDProjectView : public CView {};
