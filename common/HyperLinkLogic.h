// What a link control decides without a window: its text colour, its rectangle fitted
// to the text, the browser command it falls back to, and its error texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hyperlink {

// Colours as 0x00BBGGRR.
inline constexpr std::uint32_t kLinkColour = 0xEE0000;     // (0, 0, 238)
inline constexpr std::uint32_t kVisitedColour = 0x8B1A55;  // (85, 26, 139)
inline constexpr std::uint32_t kHoverColour = 0x0000FF;    // (255, 0, 0)

struct Colours {
    std::uint32_t link = kLinkColour, visited = kVisitedColour, hover = kHoverColour;
};
std::uint32_t TextColour(const Colours& colours, bool over, bool visited);

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect&) const = default;
};
// Alignment of the static text the link sits on.
enum class HAlign { Left, Center, Right };
// The window rectangle that fits a text of `textWidth` × `textHeight` with the frame the
// window has now (window minus client size); vertically centred when `centerImage`.
Rect FitToText(const Rect& window, const Rect& client, int textWidth, int textHeight, HAlign align, bool centerImage);

// A command line split into words as a shell-less caller would: blanks separate,
// double quotes group (and go).
std::vector<std::string> SplitCommandWords(const std::string& command);
// The words to run for `url` from a registered open command: everything before the
// word holding the first "%1", then the address as one word.
std::vector<std::string> BrowserCommand(const std::vector<std::string>& words, const std::string& url);

// The text of an opening failure code, and the whole message shown.
std::string ErrorText(int code);
std::string ErrorMessage(int code);

}  // namespace hyperlink
