// The 128-byte ID3v1 tag at the end of an MP3 file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace encodrel {

// The five texts as UTF-8.
struct Tags {
    std::string title, artist, album, year, genre;
};

// "TAG", title, artist, album (30 bytes each), year (4), a comment of 30 zero bytes and
// the genre number. Texts are written in ISO-8859-1: characters outside it become "?",
// and a text is cut at its field's width; a full field has no terminator.
std::array<std::uint8_t, 128> MakeId3v1Tag(const Tags& tags);

}  // namespace encodrel
