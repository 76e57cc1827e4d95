/*
 * Holds the genre table as one constant array in offering order and looks numbers up by name with
 * a linear scan that ignores case. Each entry stores its own number rather than taking it from its
 * position, because the numbers skip values.
 */
#include "common/Id3Genres.h"

#include "platform/win/Text.h"

namespace {
// Fallback for a name that matches nothing; it equals the number stored with the "Other" entry.
constexpr int kOther = 12;

// Position and number part ways after index 45: "Instrumental Rock" sits at index 46 with number
// 47, and from "Cult" on the number is two above the index.
constexpr std::array<Id3Genre, 78> kGenres{{
    {"Blues", 0},          {"Classic Rock", 1},     {"Country", 2},        {"Dance", 3},
    {"Disco", 4},          {"Funk", 5},             {"Grunge", 6},         {"Hip-Hop", 7},
    {"Jazz", 8},           {"Metal", 9},            {"New Age", 10},       {"Oldies", 11},
    {"Other", 12},         {"Pop", 13},             {"R&B", 14},           {"Rap", 15},
    {"Reggae", 16},        {"Rock", 17},            {"Techno", 18},        {"Industrial", 19},
    {"Alternative", 20},   {"Ska", 21},             {"Death Metal", 22},   {"Pranks", 23},
    {"Soundtrack", 24},    {"Euro-Techno", 25},     {"Ambient", 26},       {"Trip-Hop", 27},
    {"Vocal", 28},         {"Jazz+Funk", 29},       {"Fusion", 30},        {"Trance", 31},
    {"Classical", 32},     {"Instrumental", 33},    {"Acid", 34},          {"House", 35},
    {"Game", 36},          {"Sound Clip", 37},      {"Gospel", 38},        {"Noise", 39},
    {"AlternRock", 40},    {"Bass", 41},            {"Soul", 42},          {"Punk", 43},
    {"Space", 44},         {"Meditative", 45},      {"Instrumental Rock", 47}, {"Ethnic", 48},
    {"Gothic", 49},        {"Darkwave", 50},        {"Techno-Industrial", 51}, {"Electronic", 52},
    {"Pop-Folk", 53},      {"Eurodance", 54},       {"Dream", 55},         {"Southern Rock", 56},
    {"Cult", 58},          {"Gangsta", 59},         {"Top 40", 60},        {"Christian Rap", 61},
    {"Pop/Funk", 62},      {"Jungle", 63},          {"Native American", 64}, {"Cabaret", 65},
    {"New Wave", 66},      {"Psychadelic", 67},     {"Rave", 68},          {"Showtunes", 69},
    {"Trailer", 70},       {"Lo-Fi", 71},           {"Tribal", 72},        {"Acid Punk", 73},
    {"Acid Jazz", 74},     {"Polka", 75},           {"Retro", 76},         {"Musical", 77},
    {"Rock & Roll", 78},   {"Hard Rock", 79},
}};
}  // namespace

// A reference to the static array, valid for the life of the program.
const std::array<Id3Genre, 78>& Id3Genres() { return kGenres; }

int Id3GenreNumber(std::string_view name) {
    // The first entry whose name matches wins.
    for (const Id3Genre& genre : kGenres)
        if (win::EqualsNoCase(name, genre.name)) return genre.number;
    return kOther;
}
