// The filter classes of the engine and their registry lists.
#pragma once

#include <vector>

#include "platform/com/Factory.h"
#include "sonorith/Export.h"

namespace sonorith {
// Import filters (WAV, AIFF, FLAC, Ogg Vorbis/Opus, MP3) then export filters (WAV,
// FLAC, Ogg Vorbis), for the library's class table.
SONORITH_TEST_API const std::vector<ComClassInfo>& FiltersClasses();
// Lists every filter under the machine hive's "...\Import Filters" and "...\Export
// Filters" (value name: the ProgID, value data: the class identifier string), in the
// order of FiltersClasses. SELFREG_E_CLASS when the hive cannot be written.
SONORITH_TEST_API HRESULT RegisterFiltersLists();
// Removes this library's values from the two lists; other filters' values stay.
SONORITH_TEST_API HRESULT UnregisterFiltersLists();
// RegisterStaticClass for every filter class (programs and tests that link the engine).
SONORITH_TEST_API void RegisterFiltersStaticClasses();
}  // namespace sonorith
