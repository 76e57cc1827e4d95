/*
 * Builds the fixed 128-byte ID3v1 tag from UTF-8 texts. Each text is decoded one code point at a
 * time and written as one ISO-8859-1 byte per character into its zero-filled field, and the genre
 * text becomes its number in the last byte.
 */
#include "mp3bridge/Id3v1.h"

#include <cstring>

#include "common/Id3Genres.h"

namespace encodrel {
namespace {

// The next code point of `text` from `i` (advanced past it); a malformed or overlong
// sequence counts as one character and gives -1.
long NextCodePoint(const std::string& text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // The lead byte gives the count of continuation bytes: 0xxxxxxx none, 110xxxxx one, 1110xxxx
    // two, 11110xxx three. A stray continuation byte or 0xF8 and above gives -1.
    const int follow = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    if (follow == 0) {
        ++i;
        return lead;
    }
    if (follow < 0 || i + std::size_t(follow) >= text.size()) {
        ++i;
        return -1;
    }
    long cp = lead & (0x3F >> follow);
    for (int k = 1; k <= follow; ++k) {
        if ((byte(i + std::size_t(k)) & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (byte(i + std::size_t(k)) & 0x3F);
    }
    constexpr long kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms are rejected: C0 80 decodes to 0, but a two-byte sequence must give at least
    // 0x80.
    if (cp < kSmallest[follow]) {
        ++i;
        return -1;
    }
    i += std::size_t(follow) + 1;
    return cp;
}

void PutLatin1(std::uint8_t* field, std::size_t width, const std::string& text) {
    std::size_t written = 0;
    for (std::size_t i = 0; i < text.size() && written < width;) {
        const long cp = NextCodePoint(text, i);
        // C3 A9 decodes to 0xE9 and is written as that byte. E2 82 AC decodes to 0x20AC, above
        // 0xFF, and is written as '?'.
        field[written++] = cp >= 0 && cp <= 0xFF ? std::uint8_t(cp) : std::uint8_t('?');
    }
}

}  // namespace

std::array<std::uint8_t, 128> MakeId3v1Tag(const Tags& tags) {
    std::array<std::uint8_t, 128> tag{};
    std::memcpy(tag.data(), "TAG", 3);
    PutLatin1(tag.data() + 3, 30, tags.title);
    PutLatin1(tag.data() + 33, 30, tags.artist);
    PutLatin1(tag.data() + 63, 30, tags.album);
    PutLatin1(tag.data() + 93, 4, tags.year);
    tag[127] = std::uint8_t(Id3GenreNumber(tags.genre));
    return tag;
}

}  // namespace encodrel
