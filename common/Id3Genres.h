// The genre names of ID3v1 tags with their numbers: written into MP3 files and
// offered as choices wherever a genre is picked (file properties, CD extraction).
#pragma once

#include <array>
#include <string_view>

struct Id3Genre {
    const char* name;
    int number;
};

// The 78 names in the order they are offered; the numbers are not consecutive
// (46 and 57 are missing).
const std::array<Id3Genre, 78>& Id3Genres();

// The number of the genre named `name` (ASCII case ignored); 12 ("Other") for an
// unknown or empty name.
int Id3GenreNumber(std::string_view name);
