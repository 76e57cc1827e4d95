// The two property pages of a hosted plug-in: the generic parameter page (a row per
// parameter with name, fader, value and unit; the value can be typed) and the page
// that shows the plug-in's own editor (an X11 window inside the page).
#pragma once

#include "platform/com/Com.h"
#include "platform/com/PropertyPages.h"
#include "vsthost/Export.h"

class wxWindow;

namespace plugwell {

PLUGWELL_TEST_API HRESULT CreateParamPage(REFIID iid, void** out);
PLUGWELL_TEST_API HRESULT CreateEditorPage(REFIID iid, void** out);

// The X11 window id of a wx window, made native and known to the server (a plug-in's
// editor draws on a connection of its own); 0 where the program does not run on X11.
PLUGWELL_TEST_API unsigned long NativeWindowOf(wxWindow* window);

// The page colour: white texts on it.
constexpr COLORREF kPageColour = 0xA76E34;

}  // namespace plugwell
