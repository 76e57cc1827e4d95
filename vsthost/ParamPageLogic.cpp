/*
 * Holds the parameter page's layout and scrolling arithmetic, the parameter text queries, and the
 * mapping of a typed value back to a 0 to 1 parameter value. For a plain number on a parameter
 * whose display rises or falls steadily, the mapping binary-searches the normalised value,
 * loosening the match over four attempts. Otherwise it scans the whole range for a display text
 * equal to what was typed. The search sets the parameter many times and sets the prior value back
 * when nothing matches.
 */
#include "vsthost/ParamPageLogic.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/win/Text.h"
#include "vsthost/PluginLoader.h"

namespace plugwell {
namespace {

constexpr float kStep = 0.0000001f;

constexpr std::string_view kBlanks = " \t\r\n";

// A plain number as the user types one: its value printed with the typed number of
// decimals matches the text over the text's length ("12" matches "12.00").
bool IsPlainNumber(const std::string& text, double value) {
    if (text.empty()) return false;
    if (value != 0.0) {
        const std::size_t point = text.rfind('.');
        const int width = point == std::string::npos ? -1 : static_cast<int>(point);
        const int decimals = static_cast<int>(text.size()) - width - 1;
        char printed[128];
        std::snprintf(printed, sizeof printed, "%*.*f", std::max(width, 0), std::max(decimals, 0), value);
        return std::string_view(printed).substr(0, text.size()) == text;
    }
    if (text.front() != '0' || text.back() != '0') return false;
    int points = 0;
    for (char c : text) {
        if (c == '.') ++points;
        else if (c != '0') return false;
    }
    return points <= 1;
}

double ValueOf(const std::string& display, bool first) {
    // A display of "-oo" at position 0 reads as -1000, so a parameter that starts at minus
    // infinity still probes as rising.
    if (first && display == "-oo") return -1000.0;
    return std::atof(display.c_str());
}

// Attempt 0 needs equality. For a positive target, attempt 1 needs agreement to a millionth of the
// target and attempts 2 and 3 allow 0.1 % and 0.2 %. With a target of 10, a shown 10.01 differs by
// 1000 and matches from attempt 2 on.
bool Matches(double target, double shown, int attempt) {
    if (attempt == 0) return shown == target;
    if (target > 0) {
        return std::fabs(std::trunc(target * 1e6 / target) - std::trunc(shown * 1e6 / target)) <= (attempt - 1) * 1000.0;
    }
    // At or below 0 there is no scale of the target's own: the distance counts, at
    // least in units of 1, within 0.1 % a try.
    return std::fabs(shown - target) <= attempt * 0.001 * std::max(1.0, std::fabs(target));
}

}  // namespace

ParamPageLayout LayOutParamPage(int numParams, int templateHeight, int editorBottom) {
    ParamPageLayout layout;
    numParams = std::max(numParams, 0);
    int a;
    if (editorBottom >= 0) {
        a = editorBottom;
        layout.height = templateHeight;
    } else {
        // Without an editor, more than 12 parameters cap the page at 304 pixels; fewer get a row
        // pitch each plus 40. With an editor the page keeps the template's height, while its rows
        // come from the taller of editor and template.
        a = numParams > 12 ? 304 : kRowPitch * numParams + 40;
        layout.height = a;
    }
    const int h = std::max(a, layout.height);
    layout.rows = std::min(numParams, (h - 30) / kRowPitch);
    layout.rows = std::max(layout.rows, 0);
    layout.scroll = layout.rows < numParams;
    return layout;
}

// With 12 parameters and 5 rows, PageDown goes from 0 to 5, then to 7 (12 - 5), then stays at 7.
// LineDown stops once the last row shows the last parameter.
int ScrollFirst(ScrollCode code, int first, int rows, int numParams, int position) {
    switch (code) {
    case ScrollCode::LineUp:
        return std::max(first - 1, 0);
    case ScrollCode::LineDown:
        return first + rows < numParams ? first + 1 : first;
    case ScrollCode::PageUp:
        return first < rows ? 0 : first - rows;
    case ScrollCode::PageDown:
        if (first + rows >= numParams) return first;
        return first + 2 * rows > numParams ? numParams - rows : first + rows;
    case ScrollCode::Position:
        return std::clamp(position, 0, std::max(numParams - rows, 0));
    }
    return first;
}

bool ApplyTypedValue(const std::string& typedText, const ParamAccess& param) {
    const std::string typed(win::Trim(typedText, kBlanks));
    const float before = param.get();
    const double target = std::atof(typed.c_str());
    auto shownAt = [&](float v, bool first) {
        param.set(v);
        return ValueOf(param.display(), first);
    };
    bool found = false;
    float match = before;
    if (IsPlainNumber(typed, target)) {
        double probe[5];
        // The display is probed at 0, 0.25, 0.5, 0.75 and 1 to tell whether it rises or falls
        // steadily.
        for (int k = 0; k < 5; ++k) probe[k] = shownAt(0.25f * static_cast<float>(k), k == 0);
        const bool rising = probe[0] < probe[1] && probe[1] < probe[2] && probe[2] < probe[3] && probe[3] < probe[4];
        const bool falling = probe[0] > probe[1] && probe[1] > probe[2] && probe[2] > probe[3] && probe[3] > probe[4];
        if (rising || falling) {
            for (int attempt = 0; attempt < 4 && !found; ++attempt) {
                float low = 0.0f, high = 1.0f;
                bool highClamped = false, lowClamped = false;
                while (high >= low && !found) {
                    const float v = (low + high) / 2;
                    const double shown = shownAt(v, false);
                    if (Matches(target, shown, attempt)) {
                        found = true;
                        match = v;
                    } else if ((rising && target < shown) || (falling && target > shown)) {
                        high = v - kStep;
                        // The first time a bound passes an end, it is set to exactly 0 or 1, so
                        // the ends themselves get tried once before the loop can stop.
                        if (high < kStep && !highClamped) {
                            high = 0.0f;
                            highClamped = true;
                        }
                    } else {
                        low = v + kStep;
                        if (low > 1.0f - kStep && !lowClamped) {
                            low = 1.0f;
                            lowClamped = true;
                        }
                    }
                }
            }
        }
        if (found) {
            param.set(match);
            return true;
        }
        // A steady numeric parameter with no match gives up without the text scan. Only numbers on
        // a non-steady display fall through to it.
        if (rising || falling) {
            param.set(before);
            return false;
        }
    }
    // Texts: the whole display first, then its beginning; coarse steps, then finer.
    for (int pass = 0; pass < 2 && !found; ++pass) {
        for (float step : {0.1f, 0.004f, 0.00016f}) {
            bool tookOne = false;
            for (float v = 0.0f; !found; v += step) {
                if (v > 1.0f) {
                    if (tookOne) break;
                    v = 1.0f;
                    tookOne = true;
                }
                param.set(v);
                std::string shown = param.display();
                if (pass == 1) shown = shown.substr(0, typed.size());
                if (!typed.empty() && win::EqualsNoCase(shown, typed)) {
                    found = true;
                    match = v;
                }
                if (v >= 1.0f) break;
            }
            if (found) break;
        }
    }
    param.set(found ? match : before);
    return found;
}

std::string ParamName(vst::AEffect* effect, int index) {
    // Names are cut by CutUtf8 with a limit of 12.
    return CutUtf8(AskString(effect, vst::effGetParamName, index, kNameBuffer - 1), 12);
}
std::string ShortenDisplay(const std::string& text) {
    const std::size_t point = text.find('.');
    // A display with no point, or with one at its start, is kept as it is.
    if (point == std::string::npos || point == 0) return text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!(std::isdigit(static_cast<unsigned char>(c)) || i == point || (i == 0 && (c == '-' || c == '+')))) return text;
    }
    std::size_t end = text.size();
    while (end > point + 4 && text[end - 1] == '0') --end;
    return text.substr(0, end);
}

std::string ParamDisplay(vst::AEffect* effect, int index) {
    return ShortenDisplay(std::string(win::Trim(AskString(effect, vst::effGetParamDisplay, index, kNameBuffer - 1), kBlanks)));
}
std::string ParamLabel(vst::AEffect* effect, int index) {
    return AskString(effect, vst::effGetParamLabel, index, kNameBuffer - 1);
}

bool ApplyTypedValue(const std::string& typed, vst::AEffect* effect, int index) {
    // Adapts the effect's parameter `index` to the get, set and display functions that the search
    // uses.
    ParamAccess access{
        [=](float v) { effect->setParameter(effect, index, v); },
        [=] { return effect->getParameter(effect, index); },
        [=] { return ParamDisplay(effect, index); },
    };
    return ApplyTypedValue(typed, access);
}

}  // namespace plugwell
