/*
 * Makes the decisions a hyperlink control needs that involve no window. It picks the text colour
 * from the hover and visited state, and resizes a window rectangle around measured text while
 * keeping the current frame thickness. It also builds a fallback browser command from a registered
 * open-command line and turns an opening failure code into message text. No function keeps state.
 */
#include "common/HyperLinkLogic.h"

#include <cctype>

namespace hyperlink {

std::uint32_t TextColour(const Colours& colours, bool over, bool visited) {
    // Hover wins over visited, so a visited link under the mouse is drawn in the hover colour.
    if (over) return colours.hover;
    return visited ? colours.visited : colours.link;
}

Rect FitToText(const Rect& window, const Rect& client, int textWidth, int textHeight, HAlign align, bool centerImage) {
    Rect r = window;
    // The frame thickness (window size minus client size) is added to the text size: a window 30
    // tall with a client 26 tall and text 20 tall gives a height of 24.
    const int height = textHeight + (window.bottom - window.top) - (client.bottom - client.top);
    const int width = textWidth + (window.right - window.left) - (client.right - client.left);
    if (centerImage) {
        // Half of the change goes above the text: for 30 to 24, grow is −6 and top moves down 3;
        // integer division truncates, so a grow of 5 moves top up 2 and bottom down 3.
        const int grow = height - (window.bottom - window.top);
        r.top -= grow / 2;
        r.bottom = r.top + height;
    } else {
        r.bottom = r.top + height;
    }
    switch (align) {
        case HAlign::Center: {
            const int grow = width - (window.right - window.left);
            r.left -= grow / 2;
            r.right = r.left + width;
            break;
        }
        // Right keeps the right edge, and Left keeps the left edge.
        case HAlign::Right: r.left = r.right - width; break;
        case HAlign::Left: r.right = r.left + width; break;
    }
    return r;
}

std::vector<std::string> SplitCommandWords(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : command) {
        // A quote toggles grouping and is not copied, and it marks a word started, so an empty ""
        // still yields an empty word.
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no trailing blank to end it.
    if (inWord) words.push_back(word);
    return words;
}

std::vector<std::string> BrowserCommand(const std::vector<std::string>& words, const std::string& url) {
    std::vector<std::string> command;
    for (const std::string& word : words) {
        // The word holding "%1" and every word after it are dropped; if no word holds it, all
        // words are kept and the address is appended: [x.exe, -nohome, %1] gives [x.exe, -nohome,
        // url].
        if (word.find("%1") != std::string::npos) break;
        command.push_back(word);
    }
    command.push_back(url);
    return command;
}

std::string ErrorText(int code) {
    switch (code) {
        case 0: return "The operating system is out\nof memory or resources.";
        case 2: return "The specified file was not found.";
        case 3: return "The specified path was not found.";
        case 5: return "The operating system denied\naccess to the specified file.";
        case 8: return "There was not enough memory to complete the operation.";
        case 11: return "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
        case 26: return "A sharing violation occurred. ";
        case 27: return "The filename association is\nincomplete or invalid.";
        case 28: return "The DDE transaction could not\nbe completed because the request timed out.";
        case 29: return "The DDE transaction failed.";
        case 30:
            return "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.";
        case 31: return "There is no application associated\nwith the given filename extension.";
        case 32: return "The specified dynamic-link library was not found.";
        // Unlisted codes get a generic text that includes the number.
        default: return "Unknown Error (" + std::to_string(code) + ") occurred.";
    }
}

std::string ErrorMessage(int code) { return "Unable to open hyperlink:\n\n" + ErrorText(code); }

}  // namespace hyperlink
