// What the VST parameter page computes, apart from its windows: its size and rows, the
// scroll positions, and the search for a value the user typed in the plug-in's own
// units (bisection over a rising or falling display, else a sweep over the texts).
#pragma once

#include <functional>
#include <string>

#include "platform/vst/Vst.h"
#include "vsthost/Export.h"

namespace plugwell {

struct ParamPageLayout {
    int height = 0;      // the page's reported height in pixels
    int rows = 0;        // parameter rows shown
    bool scroll = false; // more parameters than rows
};

constexpr int kRowPitch = 22;
constexpr int kRowTop = 20;

// `templateHeight`: the page layout's height in pixels; `editorBottom`: the bottom of the
// plug-in's editor rectangle, or -1 when it has no editor (or gives no rectangle).
PLUGWELL_TEST_API ParamPageLayout LayOutParamPage(int numParams, int templateHeight, int editorBottom);

enum class ScrollCode { LineUp, LineDown, PageUp, PageDown, Position };
// The first parameter shown after a scroll.
PLUGWELL_TEST_API int ScrollFirst(ScrollCode code, int first, int rows, int numParams, int position = 0);

// The plug-in's parameter as the search sees it.
struct ParamAccess {
    std::function<void(float)> set;
    std::function<float()> get;
    std::function<std::string()> display;  // trimmed
};
// Sets the parameter to a value whose display matches `typed`; back to the value before
// when none does. True when one matched.
PLUGWELL_TEST_API bool ApplyTypedValue(const std::string& typed, const ParamAccess& param);
// The same for a parameter of a plug-in's effect record.
PLUGWELL_TEST_API bool ApplyTypedValue(const std::string& typed, vst::AEffect* effect, int index);

// A parameter's texts, cut as the page shows them.
PLUGWELL_TEST_API std::string ParamName(vst::AEffect* effect, int index);
PLUGWELL_TEST_API std::string ParamDisplay(vst::AEffect* effect, int index);
// A plain number printed with many decimals ("500.000000", as "%f" gives) without the
// zeros past the third decimal; any other text as it is.
PLUGWELL_TEST_API std::string ShortenDisplay(const std::string& text);
PLUGWELL_TEST_API std::string ParamLabel(vst::AEffect* effect, int index);

}  // namespace plugwell
