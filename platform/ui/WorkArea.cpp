/*
 * Holds one installable work-area callback; GetWorkArea asks it, and answers an empty RECT while
 * none is installed.
 */
#include "platform/ui/WorkArea.h"

#include <utility>

namespace {
std::function<RECT(const CWnd&)>& Source() {
    static std::function<RECT(const CWnd&)> source;
    return source;
}
}  // namespace

RECT GetWorkArea(const CWnd& wnd) { return Source() ? Source()(wnd) : RECT{}; }

void SetWorkAreaSource(std::function<RECT(const CWnd&)> source) { Source() = std::move(source); }
