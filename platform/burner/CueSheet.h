#pragma once
// The cue sheet of a disc image: one FILE, an AUDIO track per layout track with INDEX 00 at
// its start when it has a pause, INDEX 01 at its audio start, INDEX 02.. at its further
// indexes; CD-Text in ISO-8859-1, the encoding cue readers take.
#include "platform/burner/Burner.h"

namespace burner {

std::string CueSheetText(const DiscLayout& layout, const std::string& binFileName);
// mm:ss:ff of a sector count (75 frames a second).
std::string CueTime(int32_t sectors);
// UTF-8 to ISO-8859-1; characters outside it become '?', as do broken sequences.
std::string ToLatin1(const std::string& utf8);

}  // namespace burner
