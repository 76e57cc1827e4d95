/*
 * Turns a disc layout into cue-sheet text. Each field is converted to ISO-8859-1 and put in
 * quotes, and sector positions become mm:ss:ff times. CueSheetText writes the disc's CD-Text, then
 * one FILE line, then each track with its text and INDEX lines. Both CueQuoted and AppendCdText
 * pass their text through ToLatin1.
 */
#include "platform/burner/CueSheet.h"

#include <cstdio>

namespace burner {

std::string ToLatin1(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The lead byte says how many continuation bytes follow. A stray continuation byte
        // (0x80–0xBF) or a byte from 0xF8 upward gives -1.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // A sequence cut off by the end of the text becomes one '?' per byte: only one byte is
        // skipped each time, and the bytes left over are then read as stray leads.
        if (extra < 0 || i + extra >= utf8.size()) {
            out += '?';
            ++i;
            continue;
        }
        // Example: "é" is C3 A9. C3 & 0x1F gives 3, and (3 << 6) | 0x29 gives 0xE9, its Latin-1
        // byte.
        uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(utf8[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out += '?';
            ++i;
            continue;
        }
        // Code points above 0xFF have no Latin-1 byte, so they become a single '?'.
        out += cp <= 0xFF ? static_cast<char>(cp) : '?';
        i += extra + 1;
    }
    return out;
}

std::string CueTime(int32_t sectors) {
    char text[32];
    // Example: 4500 sectors gives "01:00:00", and 359849 gives "79:57:74".
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(sectors / (75 * 60)), int(sectors / 75 % 60), int(sectors % 75));
    return text;
}

namespace {

// A cue line has no escapes: quotes and line breaks in a text would end the field or the
// line and let the text write lines of its own.
std::string CueQuoted(const std::string& utf8) {
    // Control characters are checked after the conversion and as unsigned, so Latin-1 bytes from
    // 0x80 up are kept and not taken for control characters.
    std::string text = ToLatin1(utf8);
    for (char& c : text) {
        if (c == '"')
            c = '\'';
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    return "\"" + text + "\"";
}

void AppendCdText(std::string& cue, const CdText& text, const char* indent) {
    // The fields keep a fixed order, and empty ones write no line.
    const std::pair<const char*, const std::string*> fields[] = {
        {"TITLE", &text.title}, {"PERFORMER", &text.performer}, {"SONGWRITER", &text.songwriter}, {"GENRE", &text.genre}};
    for (const auto& [key, value] : fields)
        if (!value->empty())
            cue += std::string(indent) + key + " " + CueQuoted(*value) + "\n";
}

}  // namespace

std::string CueSheetText(const DiscLayout& layout, const std::string& binFileName) {
    std::string cue;
    // The disc's text comes before the FILE line; each track's text comes under its TRACK line.
    AppendCdText(cue, layout.text, "");
    cue += "FILE " + CueQuoted(binFileName) + " BINARY\n";
    int number = 1;
    for (const LayoutTrack& track : layout.tracks) {
        char line[64];
        // Tracks are numbered 01, 02 … in layout order, whatever positions they hold.
        std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n", number++);
        cue += line;
        AppendCdText(cue, track.text, "    ");
        // INDEX 00 appears only when the track has a pause before its audio.
        if (track.audioStart > track.start)
            cue += "    INDEX 00 " + CueTime(track.start) + "\n";
        cue += "    INDEX 01 " + CueTime(track.audioStart) + "\n";
        int index = 2;
        for (int32_t sector : track.indexes) {
            std::snprintf(line, sizeof line, "    INDEX %02d ", index++);
            cue += line + CueTime(sector) + "\n";
        }
    }
    return cue;
}

}  // namespace burner
