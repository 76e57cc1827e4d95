// Keeps the child controls of a resizable window anchored to its edges.
//
// Flags per control: 1 the left edge follows the left side, 2 the top edge the top,
// 4 the right edge the right side, 8 the bottom edge the bottom. An edge whose flag is
// clear follows the opposite side, so 1|2 keeps position and size, 1|4 stretches
// with the width, 4 alone moves with the right side, 2|8 stretches with the height.
#pragma once

#include <vector>

#include "platform/win/WinTypes.h"

class CWnd;

constexpr int ANCHOR_LEFT = 1;
constexpr int ANCHOR_TOP = 2;
constexpr int ANCHOR_RIGHT = 4;
constexpr int ANCHOR_BOTTOM = 8;

// One anchored control: edges that follow the near side (left, top) as coordinates,
// edges that follow the far side as distances to it (negative inside the window).
struct CAnchorInfo {
    int controlId = 0;
    int flags = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend constexpr bool operator==(const CAnchorInfo&, const CAnchorInfo&) = default;
};

// The anchor of a control at `control` (client coordinates) in a client area of
// width × height.
CAnchorInfo MakeAnchor(int controlId, int flags, const RECT& control, int width, int height);
// Where the control goes in a client area of width × height.
RECT AnchorTarget(const CAnchorInfo& anchor, int width, int height);
// Shown when it has an area and does not reach past the layout rectangle's right or bottom.
bool AnchorShows(const RECT& target, const RECT& layout);
// The layout rectangle: the client rectangle widened and heightened to the minimum size.
RECT AnchorLayoutRect(const RECT& client, SIZE minimum);

class CAnchorLogic {
public:
    void SetWindow(CWnd* window) { window_ = window; }
    void SetMinSize(SIZE size) { minimum_ = size; }
    // Records the control of child id `id` as it lies now; nothing when there is no
    // window or no such child.
    void AddAnchor(int id, int flags);
    // Moves the anchored controls to the window's client size (from its WM_SIZE).
    void Relayout();
    const std::vector<CAnchorInfo>& Anchors() const { return anchors_; }

private:
    SIZE minimum_{};
    int lastWidth_ = 0;
    int lastHeight_ = 0;
    std::vector<CAnchorInfo> anchors_;
    CWnd* window_ = nullptr;
};
